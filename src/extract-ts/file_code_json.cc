/*
 * Turns the code records of one module into a JsonValue from which file_code_read.cc can build the
 * records again. file_code_to_value fills the top object one list at a time, and the smaller
 * converters nest below it: dependencies, bases, interfaces, attributes and typed receivers hold
 * references, and references hold targets. Keys are appended in a fixed order, and the straight
 * reader in file_code_read.cc expects just that order. Records with another order can still be
 * read there, but only by way of a parsed value.
 */
#include "extract-ts/file_code_json.h"

#include <utility>

#include "model/record.h"

namespace aw::ts {

using model::JsonArray;
using model::JsonObject;
using model::JsonValue;

namespace {

// Spells a variant that carries data as an object whose one key is the variant's name, such as
// {"Local":"N.C"}. The reader refuses such a map when it has no key or more than one.
JsonValue single(std::string_view key, JsonValue value) {
  JsonObject o;
  o.append_new(key, std::move(value));
  return JsonValue(std::move(o));
}

JsonValue texts(const std::vector<std::string>& list) {
  JsonArray a;
  a.reserve(list.size());
  for (const std::string& s : list) {
    a.emplace_back(s);
  }
  return JsonValue(std::move(a));
}

// Two alternatives carry a payload and go through single; what remains becomes the bare string
// "Unbound". A new alternative of NameTarget would also end up as that string unless it gets a
// branch of its own.
JsonValue target_to_value(const NameTarget& target) {
  if (const auto* local = std::get_if<TargetLocal>(&target)) {
    return single("Local", JsonValue(local->name));
  }
  if (const auto* imported = std::get_if<TargetImported>(&target)) {
    JsonObject o;
    o.append_new("specifier", JsonValue(imported->specifier));
    o.append_new("imported", imported_name_to_value(imported->imported));
    o.append_new("rest", texts(imported->rest));
    return single("Imported", JsonValue(std::move(o)));
  }
  return JsonValue("Unbound");
}

JsonValue dependencies_to_value(const std::vector<PendingDependency>& list) {
  JsonArray a;
  a.reserve(list.size());
  for (const PendingDependency& d : list) {
    JsonObject o;
    o.append_new("target", name_reference_to_value(d.target));
    o.append_new("kind", JsonValue(d.kind));
    // The key stays even when there is no member, because the straight reader asks for it in each
    // dependency.
    o.append_new("member", d.member ? JsonValue(*d.member) : JsonValue());
    a.emplace_back(std::move(o));
  }
  return JsonValue(std::move(a));
}

JsonValue receiver_to_value(const CallReceiver& receiver) {
  if (const auto* self = std::get_if<ReceiverThis>(&receiver)) {
    return single("This", JsonValue(self->class_name));
  }
  // std::get throws if the variant holds another type, so this line relies on receiver being a
  // ReceiverTyped once ReceiverThis is ruled out.
  return single("Typed", name_reference_to_value(std::get<ReceiverTyped>(receiver).type));
}

}  // namespace

// Only a named import carries text, so it becomes an object like {"Named":"default"}, while the
// other forms are plain strings.
JsonValue imported_name_to_value(const ImportedName& imported) {
  if (const auto* named = std::get_if<ImportedNamed>(&imported)) {
    return single("Named", JsonValue(named->name.view()));
  }
  if (std::holds_alternative<ImportedNamespace>(imported)) {
    return JsonValue("Namespace");
  }
  return JsonValue("Module");
}

JsonValue name_reference_to_value(const NameReference& reference) {
  JsonObject o;
  o.append_new("target", target_to_value(reference.target));
  o.append_new("written", JsonValue(reference.text));
  o.append_new("line", JsonValue(reference.line));
  return JsonValue(std::move(o));
}

// The branches share the object o, but one that fills it also returns, so keys of two forms never
// mix. ExportLocal{"B", "A"} gives {"Local":{"exported":"B","local":"A"}}.
JsonValue export_entry_to_value(const ExportEntry& entry) {
  JsonObject o;
  if (const auto* local = std::get_if<ExportLocal>(&entry)) {
    o.append_new("exported", JsonValue(local->exported.view()));
    o.append_new("local", JsonValue(local->local.view()));
    return single("Local", JsonValue(std::move(o)));
  }
  if (const auto* from = std::get_if<ExportFrom>(&entry)) {
    o.append_new("exported", JsonValue(from->exported.view()));
    o.append_new("specifier", JsonValue(from->specifier.view()));
    o.append_new("imported", imported_name_to_value(from->imported));
    return single("From", JsonValue(std::move(o)));
  }
  o.append_new("specifier", JsonValue(std::get<ExportAll>(entry).specifier.view()));
  return single("All", JsonValue(std::move(o)));
}

// Unpacks first and passes the plain record to the overload below, so the layout is set in one
// place for both kinds of record.
Result<JsonValue> file_code_to_value(const PackedFileCode& code) {
  return file_code_to_value(unpack_file_code(code));
}

Result<JsonValue> file_code_to_value(const FileCode& code) {
  JsonObject top;
  top.append_new("file", JsonValue(code.file));

  JsonArray types;
  types.reserve(code.types.size());
  for (const PendingType& t : code.types) {
    JsonObject o;
    o.append_new("element", model::to_json_value(t.element));
    o.append_new("base", t.base ? name_reference_to_value(*t.base) : JsonValue());
    JsonArray interfaces;
    for (const NameReference& r : t.interfaces) {
      interfaces.push_back(name_reference_to_value(r));
    }
    o.append_new("interfaces", JsonValue(std::move(interfaces)));
    o.append_new("dependencies", dependencies_to_value(t.dependencies));
    types.emplace_back(std::move(o));
  }
  top.append_new("types", JsonValue(std::move(types)));

  JsonArray members;
  members.reserve(code.members.size());
  for (const PendingMember& m : code.members) {
    JsonObject o;
    o.append_new("element", model::to_json_value(m.element));
    o.append_new("dependencies", dependencies_to_value(m.dependencies));
    members.emplace_back(std::move(o));
  }
  top.append_new("members", JsonValue(std::move(members)));

  JsonArray attributes;
  attributes.reserve(code.attributes.size());
  for (const PendingAttribute& a : code.attributes) {
    JsonObject o;
    o.append_new("element", model::to_json_value(a.element));
    o.append_new("attribute", name_reference_to_value(a.attribute));
    attributes.emplace_back(std::move(o));
  }
  top.append_new("attributes", JsonValue(std::move(attributes)));

  JsonArray calls;
  calls.reserve(code.calls.size());
  for (const FileCall& c : code.calls) {
    JsonObject o;
    o.append_new("from", JsonValue(c.from));
    o.append_new("receiver", receiver_to_value(c.receiver));
    o.append_new("method", JsonValue(c.method));
    o.append_new("location", model::to_json_value(c.location));
    calls.emplace_back(std::move(o));
  }
  top.append_new("calls", JsonValue(std::move(calls)));

  JsonArray exports;
  exports.reserve(code.exports.size());
  for (const ExportEntry& e : code.exports) {
    exports.push_back(export_entry_to_value(e));
  }
  top.append_new("exports", JsonValue(std::move(exports)));

  // The set hands over its strings in byte order, so the text does not depend on the order in
  // which they were added.
  JsonArray specifiers;
  for (const std::string& s : code.specifiers) {
    specifiers.emplace_back(s);
  }
  top.append_new("specifiers", JsonValue(std::move(specifiers)));

  // Here the keys are data rather than fixed names, as in {"./a":"a.ts"}. With nothing resolved
  // the value is {}, and the reader accepts nothing but an object under this key.
  JsonObject resolved;
  for (const auto& [from, to] : code.resolved) {
    resolved.append_new(from, JsonValue(to));
  }
  top.append_new("resolved", JsonValue(std::move(resolved)));
  return JsonValue(std::move(top));
}

}  // namespace aw::ts
