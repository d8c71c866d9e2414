/*
 * Rebuilds a FileCode from its kept JSON, given as text or as a parsed value. file_code_from_text
 * first lets Straight walk the bytes; if that gives up, the text is parsed into a value and read
 * from the start by the read_ functions. Those follow the nesting of the records, from
 * read_file_code through the lists down to targets and imported names. They return false on
 * failure and leave a message in a shared Reader, while Straight gives a bare false, since its
 * failures only lead to the second road. A record that fails halfway is dropped, never returned.
 */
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

// Carries the error of one read through the nested calls. Only the first message is kept, the one
// closest to the cause; later calls to fail leave it alone. The constant false lets a caller
// report and leave in one statement.
struct Reader {
  std::string error;
  bool fail(std::string message) {
    if (error.empty()) {
      error = std::move(message);
    }
    return false;
  }
};

// The place of a spec in its list is also the field's index in the array form and in the out
// vector of record_fields. The required flag is looked at for the object form only.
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
  // Sized to the full list of fields up front, so a caller can index an optional field that the
  // object lacks and find a null pointer there.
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
    // The callers here pass their full field count as min_array, so in the array form an optional
    // field must still hold its place. A dependency without a member is [target, kind, null]; the
    // two-element form fails.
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

// A null pointer stands for an absent field and is reported as "null" instead of being read.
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

// An absent key and a JSON null both clear out. Anything else must be a string, so a number here
// is an error and not a missing member.
bool read_optional_text(Reader& r, const JsonValue* v, std::optional<std::string>& out) {
  if (v == nullptr || v->is_null()) {
    out.reset();
    return true;
  }
  out.emplace();
  return read_text(r, v, *out);
}

// Tells two failures apart: something that is no integer has the wrong type, while an integer
// outside 0 to 4294967295 has the wrong value. The sign is tested first, so as_unsigned is asked
// only of a value that is not signed.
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

// Replaces the contents of out. Each item is added blank and then filled in place by read, so T
// needs a default constructor. When an item fails, it stays in out half read, and the caller has
// to drop the whole record.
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

// Leaves the reading of T to the model and moves only the message of a failure into r, so errors
// from inside an element reach the caller the same way as those found here.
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
  // Both fields borrow from the JSON value given to read_variant, which has to outlive them.
  std::string_view name;
  const JsonValue* payload = nullptr;
};

// Takes "Unbound" as a name without a payload and {"Local":"N.C"} as a name with one. It checks
// that the name is known, but not whether that name should have a payload; callers follow up with
// unit_variant, newtype_variant or struct_variant for that.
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
    // An empty map fails here as well as one with two keys, so at(0) below has an entry to return
    // and no second key is passed over.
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

// {"Module":null} counts as the same thing as the bare "Module"; any other payload is an error.
bool unit_variant(Reader& r, const VariantValue& vv) {
  if (vv.payload == nullptr || vv.payload->is_null()) {
    return true;
  }
  return r.fail(model::invalid_type_message(model::found_text(*vv.payload), "unit"));
}

// A null return means the error is already set. A payload that is a JSON null still gives a valid
// pointer, and the reader of the payload judges it.
const JsonValue* newtype_variant(Reader& r, const VariantValue& vv) {
  if (vv.payload == nullptr) {
    r.fail(model::invalid_type_message("unit variant", "newtype variant"));
  }
  return vv.payload;
}

// The payload has to be an object; the array form that record_fields allows for plain records is
// refused for variants.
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
  // read_variant lets three names through and Named has returned above, so the else branch can
  // only be Module.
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
    // Each lookup runs only if the one before found its key, so the error names the first missing
    // key in this order. A non-null rest therefore proves that spec and name are present too.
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

// The indices of f follow the order of the specs, and && holds the reads back until record_fields
// has filled f. The array ["Unbound","B",4] gives the same reference as the object with those
// three values.
bool read_reference(Reader& r, const JsonValue& v, NameReference& out) {
  std::vector<const JsonValue*> f;
  return record_fields(r, v, "Reference", {{"target", true}, {"written", true}, {"line", true}}, 3,
                       f) &&
         read_target(r, f[0], out.target) && read_text(r, f[1], out.text) &&
         read_u32(r, f[2], out.line);
}

bool read_dependency(Reader& r, const JsonValue& v, PendingDependency& out) {
  std::vector<const JsonValue*> f;
  // f[0] may be dereferenced because target is required, whereas f[2] can be null and goes to a
  // reader that allows it.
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
  // base may be missing, null or a reference. It is left as it is in the first two cases, which
  // means unset in the fresh item that read_list supplies.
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
  // Both variants need a payload, so one check ahead of the branch serves them, and a bare "This"
  // fails here.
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

// All three variants hold an object, even the one with a single field: {"All":{"specifier":"./y"}}
// is read, {"All":"./y"} is refused.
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

// The order of the specs fixes the indices f[0] to f[7] used below, so a new field belongs at the
// end or the indices must move with it.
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
  // read_list can only append to a vector, so the set is built afterwards. It drops repeats and
  // sorts: ["b","a","b"] becomes a, b.
  out.specifiers = std::set<std::string>(specifiers.begin(), specifiers.end());
  // record_fields proved that the key is there but not what it holds, so the type is tested before
  // as_object is called.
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

// ---- Straight from the kept text
//
// The kept text of a record is read without building a value first when it has the form the
// writer gives it: objects with every key in the writer's order, variants as the writer spells
// them. Anything else, damage included, makes the straight reader give up, and the text is then
// parsed into a value and read as above, so both roads accept the same texts and read them into
// the same records.
class Straight {
 public:
  explicit Straight(std::string_view bytes) : in_(bytes, model::JsonInput::kBytes) {}

  // One long chain in which each term moves the cursor and the first false ends it, so the order
  // of the terms is the format. It has to match the order of appends in file_code_to_value: a key
  // added there alone would send each text down the longer road. On false, out may be partly
  // filled.
  bool file_code(FileCode& out) {
    std::vector<std::string> specifiers;
    if (!take('{') || !key("file", true) || !text(out.file) || !key("types") ||
        !list(out.types, &Straight::type) || !key("members") ||
        !list(out.members, &Straight::member) || !key("attributes") ||
        !list(out.attributes, &Straight::attribute) || !key("calls") ||
        !list(out.calls, &Straight::call) || !key("exports") ||
        !list(out.exports, &Straight::export_entry) || !key("specifiers") ||
        !list(specifiers, &Straight::text) || !key("resolved") || !take('{')) {
      return false;
    }
    out.specifiers = std::set<std::string>(specifiers.begin(), specifiers.end());
    // An empty map ends at once. Otherwise each round reads one pair, with a comma before all but
    // the first. {"a":"b",} fails, because after the comma text finds a brace instead of a quote.
    if (!take('}')) {
      bool first = true;
      do {
        std::string from;
        std::string to;
        if (!(first || take(',')) || !text(from) || !take(':') || !text(to)) {
          return false;
        }
        first = false;
        // A repeated key overwrites the earlier entry, so the last value stands.
        out.resolved[std::move(from)] = std::move(to);
      } while (!take('}'));
    }
    // The closing brace alone is not enough: without the test for the end, a whole record with
    // more text behind it would pass.
    return take('}') && in_.end_document();
  }

 private:
  // Eats the character only when it matches, so a failed take can serve as a test. list tries the
  // closing bracket first and, if that fails, still finds its first item in place.
  bool take(char c) {
    if (in_.peek_ws() != static_cast<unsigned char>(c)) {
      return false;
    }
    in_.eat();
    return true;
  }
  // The next key of an object, after a comma unless it is the first.
  bool key(std::string_view name, bool first = false) {
    // A missing, unknown or moved key gives false. What was read is not put back, so a caller
    // can't try a second name at the same spot.
    std::string_view read;
    return (first || take(',')) && take('"') && in_.parse_string(read) && read == name &&
           in_.parse_colon();
  }
  // The quote is tested before the codec runs, so a value of another type is turned down without
  // the codec starting on it.
  bool text(std::string& out) {
    return in_.peek_ws() == '"' && model::JsonCodec<std::string>::read(in_, out);
  }
  bool shared(model::SharedString& out) {
    std::string read;
    if (!text(read)) {
      return false;
    }
    out = model::SharedString(std::string_view(read));
    return true;
  }
  bool is_null() {
    // If the value doesn't start with n, the cursor stays at it. That lets type and dependency ask
    // for null first and then read a real value from the same spot.
    if (in_.peek_ws() != 'n') {
      return false;
    }
    in_.eat();
    return in_.parse_ident("ull");
  }
  // Element records are left to the model's codec, which takes the whole object; the test for a
  // brace keeps other kinds of value away from it.
  template <class T>
  bool element(T& out) {
    return in_.peek_ws() == '{' && model::JsonCodec<T>::read(in_, out);
  }
  template <class T>
  bool list(std::vector<T>& out, bool (Straight::*item)(T&)) {
    out.clear();
    if (!take('[')) {
      return false;
    }
    // Without this early way out, [] would be asked for an item and fail. A comma before the
    // closing bracket does fail, since another item has to follow it.
    if (take(']')) {
      return true;
    }
    do {
      out.emplace_back();
      if (!(this->*item)(out.back())) {
        return false;
      }
    } while (take(','));
    return take(']');
  }
  // A variant: a bare name, or the one key of an object whose value follows (the cursor is then
  // at that value, and the object's close is the caller's to take).
  bool variant_name(std::string& name, bool& bare) {
    // For "Unbound" the name is Unbound and bare is true. For {"Local":"N.C"} bare is false, and
    // the cursor stops in front of "N.C".
    std::string_view read;
    bare = take('"');
    if (!bare && !(take('{') && take('"'))) {
      return false;
    }
    if (!in_.parse_string(read)) {
      return false;
    }
    // Copied before the colon is read, so name does not depend on a view handed out by the reader.
    name.assign(read);
    return bare || in_.parse_colon();
  }

  bool imported_name(ImportedName& out) {
    std::string name;
    bool bare = false;
    if (!variant_name(name, bare)) {
      return false;
    }
    if (bare) {
      if (name == "Namespace") {
        out = ImportedNamespace{};
        return true;
      }
      if (name == "Module") {
        out = ImportedModule{};
        return true;
      }
      return false;
    }
    ImportedNamed named;
    // {"Module":null} ends here with false. The value reader accepts that spelling but the writer
    // doesn't use it, so it is left to the other road.
    if (name != "Named" || !shared(named.name) || !take('}')) {
      return false;
    }
    out = std::move(named);
    return true;
  }

  bool target(NameTarget& out) {
    std::string name;
    bool bare = false;
    if (!variant_name(name, bare)) {
      return false;
    }
    if (bare) {
      if (name != "Unbound") {
        return false;
      }
      out = TargetUnbound{};
      return true;
    }
    if (name == "Local") {
      TargetLocal local;
      if (!text(local.name) || !take('}')) {
        return false;
      }
      out = std::move(local);
      return true;
    }
    TargetImported imported;
    // The two braces at the end close different objects: the first the payload, the second the
    // variant around it.
    if (name != "Imported" || !take('{') || !key("specifier", true) || !text(imported.specifier) ||
        !key("imported") || !imported_name(imported.imported) || !key("rest") ||
        !list(imported.rest, &Straight::text) || !take('}') || !take('}')) {
      return false;
    }
    out = std::move(imported);
    return true;
  }

  bool reference(NameReference& out) {
    // The digit test turns away a minus sign or a quote before the codec sees it. Such a text then
    // goes to the value reader, which words the error.
    return take('{') && key("target", true) && target(out.target) && key("written") &&
           text(out.text) && key("line") && in_.peek_ws() >= '0' && in_.peek_ws() <= '9' &&
           model::JsonCodec<std::uint32_t>::read(in_, out.line) && take('}');
  }

  bool dependency(PendingDependency& out) {
    if (!take('{') || !key("target", true) || !reference(out.target) || !key("kind") ||
        !text(out.kind) || !key("member")) {
      return false;
    }
    // null has to be tried before the text; emplace then gives text an empty string to fill.
    if (is_null()) {
      out.member.reset();
    } else if (!text(out.member.emplace())) {
      return false;
    }
    return take('}');
  }

  bool type(PendingType& out) {
    if (!take('{') || !key("element", true) || !element(out.element) || !key("base")) {
      return false;
    }
    // On null nothing is assigned, so base is unset only because list hands in a newly made
    // PendingType.
    if (!is_null() && !reference(out.base.emplace())) {
      return false;
    }
    return key("interfaces") && list(out.interfaces, &Straight::reference) &&
           key("dependencies") && list(out.dependencies, &Straight::dependency) && take('}');
  }

  bool member(PendingMember& out) {
    return take('{') && key("element", true) && element(out.element) && key("dependencies") &&
           list(out.dependencies, &Straight::dependency) && take('}');
  }

  bool attribute(PendingAttribute& out) {
    return take('{') && key("element", true) && element(out.element) && key("attribute") &&
           reference(out.attribute) && take('}');
  }

  bool receiver(CallReceiver& out) {
    std::string name;
    bool bare = false;
    // Both receivers carry a payload, so a bare name can't be one.
    if (!variant_name(name, bare) || bare) {
      return false;
    }
    if (name == "This") {
      ReceiverThis self;
      if (!text(self.class_name) || !take('}')) {
        return false;
      }
      out = std::move(self);
      return true;
    }
    ReceiverTyped typed;
    if (name != "Typed" || !reference(typed.type) || !take('}')) {
      return false;
    }
    out = std::move(typed);
    return true;
  }

  bool call(FileCall& out) {
    return take('{') && key("from", true) && text(out.from) && key("receiver") &&
           receiver(out.receiver) && key("method") && text(out.method) && key("location") &&
           element(out.location) && take('}');
  }

  bool export_entry(ExportEntry& out) {
    std::string name;
    bool bare = false;
    if (!variant_name(name, bare) || bare || !take('{')) {
      return false;
    }
    if (name == "Local") {
      ExportLocal local;
      if (!key("exported", true) || !shared(local.exported) || !key("local") ||
          !shared(local.local)) {
        return false;
      }
      out = std::move(local);
    } else if (name == "From") {
      ExportFrom from;
      if (!key("exported", true) || !shared(from.exported) || !key("specifier") ||
          !shared(from.specifier) || !key("imported") || !imported_name(from.imported)) {
        return false;
      }
      out = std::move(from);
    } else if (name == "All") {
      ExportAll all;
      if (!key("specifier", true) || !shared(all.specifier)) {
        return false;
      }
      out = std::move(all);
    } else {
      return false;
    }
    // The branches stop after the last field of the payload. Its brace and the variant's are taken
    // here, once for all three.
    return take('}') && take('}');
  }

  // The one cursor the methods share. Nothing here moves it back, so after a false this object is
  // spent and another try needs a new reader.
  model::JsonReader in_;
};

}  // namespace

Result<FileCode> file_code_from_value_ref(const JsonValue& value) {
  // A new Reader for each call matters, since one that had failed before would keep its old
  // message.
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

// Accepts a reference in its object or its array form, as inside a full record, and reports the
// first error found.
Result<NameReference> name_reference_from_value_ref(const JsonValue& value) {
  Reader r;
  NameReference ref;
  if (!read_reference(r, value, ref)) {
    return fail(std::move(r.error));
  }
  return ref;
}

Result<FileCode> file_code_from_text(std::string_view bytes) {
  {
    // The inner block ends the life of a half-filled record before the text is read again. The
    // second road starts from a FileCode of its own, so nothing from the first try gets into it.
    FileCode code;
    if (Straight(bytes).file_code(code)) {
      return code;
    }
  }
  // Text that is no JSON gets its message here; JSON that does not fit the records gets it from
  // file_code_from_value_ref below.
  Result<JsonValue> value = model::read_json_bytes<JsonValue>(bytes);
  if (!value) {
    return fail(std::move(value.error().message));
  }
  return file_code_from_value_ref(*value);
}

// Keeps nothing kept apart from kept but unreadable, and drops the message in the second case. A
// JSON null inside both optionals is a value: it is read, fails as a FileCode and counts as
// unreadable.
KeptFileCode read_kept_file_code(const std::optional<std::optional<JsonValue>>& entry) {
  // The outer optional is tested first because the second test looks inside it.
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
