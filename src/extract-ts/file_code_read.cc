#include "extract-ts/file_code_read.h"

#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/json_reader.h"
#include "model/record.h"

namespace aw::ts {

using model::JsonValue;

namespace {

struct Reader {
  std::string error;
  bool fail(std::string message) {
    if (error.empty()) {
      error = std::move(message);
    }
    return false;
  }
};

struct FieldSpec {
  std::string_view key;
  bool required;
};

// The values of a record's fields by position, from its object or its array form. An absent
// field gives null pointer; unknown keys of the object form are passed over.
bool record_fields(Reader& r,
                   const JsonValue& v,
                   std::string_view name,
                   std::initializer_list<FieldSpec> fields,
                   std::size_t min_array,
                   std::vector<const JsonValue*>& out) {
  out.assign(fields.size(), nullptr);
  if (v.is_object()) {
    std::size_t i = 0;
    for (const FieldSpec& f : fields) {
      out[i] = v.find(f.key);
      if (out[i] == nullptr && f.required) {
        return r.fail(model::missing_field_message(f.key));
      }
      ++i;
    }
    return true;
  }
  if (v.is_array()) {
    const auto& a = v.as_array();
    if (a.size() < min_array) {
      return r.fail(model::invalid_length_message(
          a.size(), "struct " + std::string(name) + " with " + std::to_string(fields.size()) +
                        (fields.size() == 1 ? " element" : " elements")));
    }
    if (a.size() > fields.size()) {
      return r.fail(model::invalid_length_message(a.size(), "fewer elements in array"));
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
      out[i] = &a[i];
    }
    return true;
  }
  return r.fail(model::invalid_type_message(model::found_text(v), "struct " + std::string(name)));
}

bool read_text(Reader& r, const JsonValue* v, std::string& out) {
  if (v == nullptr || !v->is_string()) {
    return r.fail(model::invalid_type_message(v ? model::found_text(*v) : "null", "a string"));
  }
  out.assign(v->as_string());
  return true;
}

bool read_text(Reader& r, const JsonValue* v, model::SharedString& out) {
  if (v == nullptr || !v->is_string()) {
    return r.fail(model::invalid_type_message(v ? model::found_text(*v) : "null", "a string"));
  }
  out = model::SharedString(std::string_view(v->as_string()));
  return true;
}

bool read_optional_text(Reader& r, const JsonValue* v, std::optional<std::string>& out) {
  if (v == nullptr || v->is_null()) {
    out.reset();
    return true;
  }
  out.emplace();
  return read_text(r, v, *out);
}

bool read_u32(Reader& r, const JsonValue* v, std::uint32_t& out) {
  if (v == nullptr || !v->is_integer()) {
    return r.fail(model::invalid_type_message(v ? model::found_text(*v) : "null", "u32"));
  }
  if (v->is_signed() || v->as_unsigned() > std::numeric_limits<std::uint32_t>::max()) {
    return r.fail(model::invalid_value_message(model::found_text(*v), "u32"));
  }
  out = static_cast<std::uint32_t>(v->as_unsigned());
  return true;
}

template <class T, class Read>
bool read_list(Reader& r, const JsonValue* v, std::vector<T>& out, Read read) {
  if (v == nullptr || !v->is_array()) {
    return r.fail(model::invalid_type_message(v ? model::found_text(*v) : "null", "a sequence"));
  }
  out.clear();
  out.reserve(v->as_array().size());
  for (const JsonValue& item : v->as_array()) {
    out.emplace_back();
    if (!read(r, item, out.back())) {
      return false;
    }
  }
  return true;
}

bool read_texts(Reader& r, const JsonValue* v, std::vector<std::string>& out) {
  return read_list(r, v, out, [](Reader& rr, const JsonValue& item, std::string& s) {
    return read_text(rr, &item, s);
  });
}

template <class T>
bool read_framework(Reader& r, const JsonValue* v, T& out) {
  if (v == nullptr) {
    return r.fail(model::invalid_type_message("null", "struct " + std::string(T::kName)));
  }
  auto read = model::read_json_value<T>(*v);
  if (!read) {
    return r.fail(read.error().message);
  }
  out = std::move(*read);
  return true;
}

// A value that stands for a variant: its name and its payload (none for a bare name).
struct VariantValue {
  std::string_view name;
  const JsonValue* payload = nullptr;
};

bool read_variant(Reader& r,
                  const JsonValue& v,
                  std::initializer_list<std::string_view> names,
                  VariantValue& out) {
  auto known = [&](std::string_view n) {
    for (std::string_view k : names) {
      if (k == n) {
        return true;
      }
    }
    return false;
  };
  std::vector<std::string_view> list(names);
  if (v.is_string()) {
    out = {v.as_string(), nullptr};
  } else if (v.is_object()) {
    const auto& o = v.as_object();
    if (o.size() != 1) {
      return r.fail(model::invalid_value_message("map", "map with a single key"));
    }
    out = {o.at(0).key(), &o.at(0).value()};
  } else {
    return r.fail(model::invalid_type_message(model::found_text(v), "string or map"));
  }
  if (!known(out.name)) {
    return r.fail(model::unknown_variant_message(out.name, model::name_list(list)));
  }
  return true;
}

bool unit_variant(Reader& r, const VariantValue& vv) {
  if (vv.payload == nullptr || vv.payload->is_null()) {
    return true;
  }
  return r.fail(model::invalid_type_message(model::found_text(*vv.payload), "unit"));
}

const JsonValue* newtype_variant(Reader& r, const VariantValue& vv) {
  if (vv.payload == nullptr) {
    r.fail(model::invalid_type_message("unit variant", "newtype variant"));
  }
  return vv.payload;
}

const JsonValue* struct_variant(Reader& r, const VariantValue& vv) {
  if (vv.payload == nullptr) {
    r.fail(model::invalid_type_message("unit variant", "struct variant"));
    return nullptr;
  }
  if (!vv.payload->is_object()) {
    r.fail(model::invalid_type_message(model::found_text(*vv.payload), "struct variant"));
    return nullptr;
  }
  return vv.payload;
}

// A required key of a variant's payload object.
const JsonValue* payload_key(Reader& r, const JsonValue& payload, std::string_view key) {
  const JsonValue* v = payload.find(key);
  if (v == nullptr) {
    r.fail(model::missing_field_message(key));
  }
  return v;
}

bool read_imported_name(Reader& r, const JsonValue* v, ImportedName& out) {
  VariantValue vv;
  if (v == nullptr || !read_variant(r, *v, {"Named", "Namespace", "Module"}, vv)) {
    return v == nullptr ? r.fail(model::invalid_type_message("null", "string or map")) : false;
  }
  if (vv.name == "Named") {
    const JsonValue* p = newtype_variant(r, vv);
    ImportedNamed named;
    if (p == nullptr || !read_text(r, p, named.name)) {
      return false;
    }
    out = std::move(named);
    return true;
  }
  if (!unit_variant(r, vv)) {
    return false;
  }
  if (vv.name == "Namespace") {
    out = ImportedNamespace{};
  } else {
    out = ImportedModule{};
  }
  return true;
}

bool read_target(Reader& r, const JsonValue* v, NameTarget& out) {
  VariantValue vv;
  if (v == nullptr) {
    return r.fail(model::invalid_type_message("null", "string or map"));
  }
  if (!read_variant(r, *v, {"Local", "Imported", "Unbound"}, vv)) {
    return false;
  }
  if (vv.name == "Local") {
    const JsonValue* p = newtype_variant(r, vv);
    TargetLocal local;
    if (p == nullptr || !read_text(r, p, local.name)) {
      return false;
    }
    out = std::move(local);
    return true;
  }
  if (vv.name == "Imported") {
    const JsonValue* p = struct_variant(r, vv);
    if (p == nullptr) {
      return false;
    }
    TargetImported imported;
    const JsonValue* spec = payload_key(r, *p, "specifier");
    const JsonValue* name = spec ? payload_key(r, *p, "imported") : nullptr;
    const JsonValue* rest = name ? payload_key(r, *p, "rest") : nullptr;
    if (rest == nullptr || !read_text(r, spec, imported.specifier) ||
        !read_imported_name(r, name, imported.imported) || !read_texts(r, rest, imported.rest)) {
      return false;
    }
    out = std::move(imported);
    return true;
  }
  if (!unit_variant(r, vv)) {
    return false;
  }
  out = TargetUnbound{};
  return true;
}

bool read_reference(Reader& r, const JsonValue& v, NameReference& out) {
  std::vector<const JsonValue*> f;
  return record_fields(r, v, "Reference", {{"target", true}, {"written", true}, {"line", true}}, 3,
                       f) &&
         read_target(r, f[0], out.target) && read_text(r, f[1], out.text) &&
         read_u32(r, f[2], out.line);
}

bool read_dependency(Reader& r, const JsonValue& v, PendingDependency& out) {
  std::vector<const JsonValue*> f;
  return record_fields(r, v, "PendingDependency",
                       {{"target", true}, {"kind", true}, {"member", false}}, 3, f) &&
         read_reference(r, *f[0], out.target) && read_text(r, f[1], out.kind) &&
         read_optional_text(r, f[2], out.member);
}

bool read_dependencies(Reader& r, const JsonValue* v, std::vector<PendingDependency>& out) {
  return read_list(r, v, out, read_dependency);
}

bool read_type(Reader& r, const JsonValue& v, PendingType& out) {
  std::vector<const JsonValue*> f;
  if (!record_fields(
          r, v, "PendingType",
          {{"element", true}, {"base", false}, {"interfaces", true}, {"dependencies", true}}, 4,
          f) ||
      !read_framework(r, f[0], out.element)) {
    return false;
  }
  if (f[1] != nullptr && !f[1]->is_null()) {
    out.base.emplace();
    if (!read_reference(r, *f[1], *out.base)) {
      return false;
    }
  }
  return read_list(r, f[2], out.interfaces, read_reference) &&
         read_dependencies(r, f[3], out.dependencies);
}

bool read_member(Reader& r, const JsonValue& v, PendingMember& out) {
  std::vector<const JsonValue*> f;
  return record_fields(r, v, "PendingMember", {{"element", true}, {"dependencies", true}}, 2, f) &&
         read_framework(r, f[0], out.element) && read_dependencies(r, f[1], out.dependencies);
}

bool read_attribute(Reader& r, const JsonValue& v, PendingAttribute& out) {
  std::vector<const JsonValue*> f;
  return record_fields(r, v, "PendingAttribute", {{"element", true}, {"attribute", true}}, 2, f) &&
         read_framework(r, f[0], out.element) && read_reference(r, *f[1], out.attribute);
}

bool read_receiver(Reader& r, const JsonValue* v, CallReceiver& out) {
  VariantValue vv;
  if (v == nullptr || !read_variant(r, *v, {"This", "Typed"}, vv)) {
    return false;
  }
  const JsonValue* p = newtype_variant(r, vv);
  if (p == nullptr) {
    return false;
  }
  if (vv.name == "This") {
    ReceiverThis self;
    if (!read_text(r, p, self.class_name)) {
      return false;
    }
    out = std::move(self);
    return true;
  }
  ReceiverTyped typed;
  if (!read_reference(r, *p, typed.type)) {
    return false;
  }
  out = std::move(typed);
  return true;
}

bool read_call(Reader& r, const JsonValue& v, FileCall& out) {
  std::vector<const JsonValue*> f;
  return record_fields(r, v, "PendingCall",
                       {{"from", true}, {"receiver", true}, {"method", true}, {"location", true}},
                       4, f) &&
         read_text(r, f[0], out.from) && read_receiver(r, f[1], out.receiver) &&
         read_text(r, f[2], out.method) && read_framework(r, f[3], out.location);
}

bool read_export(Reader& r, const JsonValue& v, ExportEntry& out) {
  VariantValue vv;
  if (!read_variant(r, v, {"Local", "From", "All"}, vv)) {
    return false;
  }
  const JsonValue* p = struct_variant(r, vv);
  if (p == nullptr) {
    return false;
  }
  if (vv.name == "Local") {
    ExportLocal local;
    const JsonValue* e = payload_key(r, *p, "exported");
    const JsonValue* l = e ? payload_key(r, *p, "local") : nullptr;
    if (l == nullptr || !read_text(r, e, local.exported) || !read_text(r, l, local.local)) {
      return false;
    }
    out = std::move(local);
    return true;
  }
  if (vv.name == "From") {
    ExportFrom from;
    const JsonValue* e = payload_key(r, *p, "exported");
    const JsonValue* s = e ? payload_key(r, *p, "specifier") : nullptr;
    const JsonValue* i = s ? payload_key(r, *p, "imported") : nullptr;
    if (i == nullptr || !read_text(r, e, from.exported) || !read_text(r, s, from.specifier) ||
        !read_imported_name(r, i, from.imported)) {
      return false;
    }
    out = std::move(from);
    return true;
  }
  ExportAll all;
  const JsonValue* s = payload_key(r, *p, "specifier");
  if (s == nullptr || !read_text(r, s, all.specifier)) {
    return false;
  }
  out = std::move(all);
  return true;
}

bool read_file_code(Reader& r, const JsonValue& v, FileCode& out) {
  std::vector<const JsonValue*> f;
  if (!record_fields(r, v, "FileCode",
                     {{"file", true},
                      {"types", true},
                      {"members", true},
                      {"attributes", true},
                      {"calls", true},
                      {"exports", true},
                      {"specifiers", true},
                      {"resolved", true}},
                     8, f)) {
    return false;
  }
  std::vector<std::string> specifiers;
  if (!read_text(r, f[0], out.file) || !read_list(r, f[1], out.types, read_type) ||
      !read_list(r, f[2], out.members, read_member) ||
      !read_list(r, f[3], out.attributes, read_attribute) ||
      !read_list(r, f[4], out.calls, read_call) || !read_list(r, f[5], out.exports, read_export) ||
      !read_texts(r, f[6], specifiers)) {
    return false;
  }
  out.specifiers = std::set<std::string>(specifiers.begin(), specifiers.end());
  if (!f[7]->is_object()) {
    return r.fail(model::invalid_type_message(model::found_text(*f[7]), "a map"));
  }
  for (const auto& member : f[7]->as_object()) {
    std::string to;
    if (!read_text(r, &member.value(), to)) {
      return false;
    }
    out.resolved[std::string(member.key())] = std::move(to);
  }
  return true;
}

}  // namespace

Result<FileCode> file_code_from_value_ref(const JsonValue& value) {
  Reader r;
  FileCode code;
  if (!read_file_code(r, value, code)) {
    return fail(std::move(r.error));
  }
  return code;
}

Result<FileCode> file_code_from_value(JsonValue value) {
  return file_code_from_value_ref(value);
}

Result<NameReference> name_reference_from_value_ref(const JsonValue& value) {
  Reader r;
  NameReference ref;
  if (!read_reference(r, value, ref)) {
    return fail(std::move(r.error));
  }
  return ref;
}

KeptFileCode read_kept_file_code(const std::optional<std::optional<JsonValue>>& entry) {
  if (!entry || !*entry) {
    return NoKeptRecord{};
  }
  auto code = file_code_from_value_ref(**entry);
  if (!code) {
    return UnreadableKeptRecord{};
  }
  return std::move(*code);
}

}  // namespace aw::ts
