// The result document root: the empty document, the copy, the reader with its two completion
// steps and the whole-document writers.
#include "model/graph_document.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <optional>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "base/byte_order_mark.h"
#include "base/utf8.h"
#include "model/parallel_read.h"
#include "model/step_interning.h"

namespace aw::model {

namespace {

// Completion 1: a module whose language is not given but can be derived from its source, and
// that is a followable file of the repository, gets that language.
void complete_module_languages(std::vector<Module>& modules) {
  for (Module& module : modules) {
    // A language already given is never replaced, and any one of the other three conditions is
    // enough to leave the module without one.
    if (module.language.has_value() || module.followable == false || module.core_module == true ||
        module.could_not_resolve == true) {
      continue;
    }
    // The result may be empty, as for `data.json`, and the module then still has no language.
    module.language = language_from_extension(module.source);
  }
}

// Completion 2: a document read without `inspected` gets receipts from its module counts, so
// that every document read carries one.
void complete_inspected(GraphDocument& document) {
  Summary& summary = document.summary;
  // Presence is what counts: a map that was given but is empty is kept as it is.
  if (summary.inspected.has_value()) {
    return;
  }
  std::uint64_t typescript = 0;
  std::uint64_t javascript = 0;
  // The counts rely on the module languages, so complete_module_languages has to run first;
  // otherwise a module known only by its `.ts` source would be missed. Modules with another
  // language or none are not counted.
  for (const Module& module : document.modules) {
    if (module.language == Language::kTypeScript) {
      ++typescript;
    } else if (module.language == Language::kJavaScript) {
      ++javascript;
    }
  }
  ReceiptMap inspected;
  // A language with no modules gets no entry, rather than an entry of zeros.
  if (typescript > 0) {
    inspected[Language::kTypeScript] = counts_receipt(typescript, typescript);
  }
  if (javascript > 0) {
    inspected[Language::kJavaScript] = counts_receipt(javascript, javascript);
  }
  // Used only when neither language was counted. With a `total_cruised` of 7, for example, the one
  // entry is a JavaScript receipt made from 0 and 7.
  if (inspected.empty() && summary.total_cruised > 0) {
    inspected[Language::kJavaScript] = counts_receipt(0, summary.total_cruised);
  }
  // The map is stored even when empty, as for a document with no modules and a zero total, so
  // `inspected` is present after this step in every case.
  summary.inspected = std::move(inspected);
}

// Builds the root object from the document's one declaration, leaving `modules` empty and the
// code layer out when it is not wanted.
struct RootValueBuilder {
  // Borrowed, not owned: the object must outlive the builder.
  JsonObject* root;
  IncludeCode include_code;

  template <class T>
  void field(std::string_view key, const T& member, FieldFlags = {}) {
    // Caught before the conversion, so the module list is not converted here. The empty array
    // keeps the key in the first place, where the callers later look it up and fill it.
    if (key == "modules") {
      root->append_new(key, JsonArray{});
      return;
    }
    root->append_new(key, to_json_value(member));
  }
  template <class T>
  void optional(std::string_view key, const T& member, FieldFlags = {}) {
    // An absent part gets no key at all, not a null.
    if (!member.has_value() || (key == "code" && include_code == IncludeCode::kNo)) {
      return;
    }
    root->append_new(key, to_json_value(*member));
  }
};

JsonValue root_without_modules(const GraphDocument& document, IncludeCode include) {
  JsonObject root;
  // Two for `modules` and `summary`, which are always written, plus one for each optional part
  // that will be. With folders and a code layer present but IncludeCode::kNo, that is 3. The terms
  // have to follow the conditions in RootValueBuilder::optional.
  root.reserve(2 + document.folders.has_value() + document.projects.has_value() +
               document.revision_data.has_value() +
               (document.code.has_value() && include == IncludeCode::kYes));
  RootValueBuilder builder{&root, include};
  GraphDocument::describe(document, builder);
  return JsonValue(std::move(root));
}

// An exact, case-sensitive match by linear search. An empty list matches nothing, so callers that
// take empty to mean everything must test for that first.
bool listed(const std::vector<std::string_view>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Passes the fields of a record that a reader wants on to the value writer, each converted as
// the record's own conversion converts it. Keys kept from the input unknown are not wanted.
template <class Keep>
struct KeptFieldWriter {
  // Writes into an object it refers to, so that object must outlive this writer.
  record_internal::ValueFieldWriter out;
  Keep keep;

  template <class T>
  void field(std::string_view key, const T& member, FieldFlags flags = {}) {
    // The flags travel with the member, so a wanted key may still be omitted by the record's own
    // rules.
    if (keep(key)) {
      out.field(key, member, flags);
    }
  }
  template <class T>
  void optional(std::string_view key, const T& member, FieldFlags flags = {}) {
    if (keep(key)) {
      out.optional(key, member, flags);
    }
  }
  template <class T>
  void defaulted(std::string_view key, const T& member, FieldFlags flags = {}) {
    if (keep(key)) {
      out.defaulted(key, member, flags);
    }
  }
  template <class G>
  void flatten(const G& group) {
    // The group is described to this same writer, so its fields pass through the same filter and
    // land in the same object instead of a nested one.
    G::describe(group, *this);
  }
  // Both overloads do nothing, which drops the unknown keys whichever container the record holds
  // them in.
  void rest(const RestMap&) {}
  void rest(const JsonObject&) {}
};

// The record's declaration drives the walk, so members come out in declared order, whatever the
// order of the wanted keys; a wanted key that the record does not declare is ignored.
template <class R, class Keep>
JsonValue kept_record_value(const R& record, Keep keep) {
  JsonObject object;
  KeptFieldWriter<Keep> writer{record_internal::ValueFieldWriter{object}, std::move(keep)};
  R::describe(record, writer);
  return JsonValue(std::move(object));
}

// A module with the keys asked for; its dependencies with theirs.
struct ModulePartsWriter {
  JsonObject* object;
  const DocumentParts* parts;

  template <class T>
  void field(std::string_view key, const T& member, FieldFlags flags = {}) {
    if (!listed(parts->module_keys, key)) {
      return;
    }
    // Chosen at compile time, because the loop below only compiles for a list of dependencies;
    // other member types go straight to the plain writer.
    if constexpr (std::is_same_v<T, std::vector<Dependency>>) {
      // Narrowing applies only when dependency keys were given and the list would be written at
      // all. Otherwise the plain writer below decides, so an omitted list stays omitted and an
      // empty key list gives whole dependencies.
      if (!parts->dependency_keys.empty() && !record_internal::omitted(member, flags)) {
        JsonArray list;
        list.reserve(member.size());
        for (const Dependency& d : member) {
          // The filter holds a pointer to the key list, not a copy; it is used only within this
          // call, while `parts` is alive.
          list.push_back(kept_record_value(d, [keys = &parts->dependency_keys](std::string_view k) {
            return listed(*keys, k);
          }));
        }
        object->append_new(key, JsonValue(std::move(list)));
        return;
      }
    }
    record_internal::ValueFieldWriter{*object}.field(key, member, flags);
  }
  template <class T>
  void optional(std::string_view key, const T& member, FieldFlags flags = {}) {
    if (!listed(parts->module_keys, key)) {
      return;
    }
    record_internal::ValueFieldWriter{*object}.optional(key, member, flags);
  }
  template <class T>
  void defaulted(std::string_view key, const T& member, FieldFlags flags = {}) {
    // Sent through `field` so that a dependency list declared this way is narrowed as well.
    field(key, member, flags);
  }
  template <class G>
  void flatten(const G& group) {
    G::describe(group, *this);
  }
  void rest(const RestMap&) {}
  void rest(const JsonObject&) {}
};

JsonValue module_parts_value(const Module& module, const DocumentParts& parts) {
  // No module keys means the whole module, and `dependency_keys` then has no effect.
  if (parts.module_keys.empty()) {
    return to_json_value(module);
  }
  JsonObject object;
  object.reserve(parts.module_keys.size());
  ModulePartsWriter writer{&object, &parts};
  Module::describe(module, writer);
  return JsonValue(std::move(object));
}

// The rule set with, in each list a rule is looked up in, only the rules a violation names.
JsonValue rule_set_named_by(const JsonObject& rule_set, const std::vector<Violation>& violations) {
  // The set holds views into the violations' rule names, so the violations must stay unchanged
  // until the lists are filtered.
  std::unordered_set<std::string_view> names;
  for (const Violation& v : violations) {
    names.insert(v.rule.name);
  }
  JsonObject out;
  out.reserve(rule_set.size());
  for (const JsonMember& m : rule_set) {
    const bool searched =
        listed({"forbidden", "required", "elements", "slices", "diagrams"}, m.key());
    // Members other than the five lists, and any of the five that is not an array, are copied
    // unchanged.
    if (!searched || !m.value().is_array()) {
      out.append_new(m.key(), m.value());
      continue;
    }
    JsonArray kept;
    for (const JsonValue& rule : m.value().as_array()) {
      // A rule that is not an object, or whose name is missing or not a string, cannot be matched
      // and is dropped. Order and repeats are kept: with only `a` violated, a list of rules named
      // a, b, a becomes a, a. A list with no match stays as an empty array.
      const JsonValue* name = rule.is_object() ? rule.find("name") : nullptr;
      if (name != nullptr && name->is_string() && names.contains(name->as_string())) {
        kept.push_back(rule);
      }
    }
    out.append_new(m.key(), JsonValue(std::move(kept)));
  }
  return JsonValue(std::move(out));
}

// The summary without the keys left out, its rule set narrowed when asked.
struct SummaryPartsWriter {
  record_internal::ValueFieldWriter out;
  const DocumentParts* parts;
  // The rule set is narrowed by the violations beside it in the same summary, which a member
  // writer would not otherwise see.
  const Summary* summary;

  bool left_out(std::string_view key) const { return listed(parts->summary_left_out, key); }
  template <class T>
  void field(std::string_view key, const T& member, FieldFlags flags = {}) {
    if (!left_out(key)) {
      out.field(key, member, flags);
    }
  }
  template <class T>
  void optional(std::string_view key, const T& member, FieldFlags flags = {}) {
    // Tested before the narrowing, so a `ruleSetUsed` that is left out stays out even when
    // `rule_set_of_violations` is set.
    if (left_out(key)) {
      return;
    }
    if constexpr (std::is_same_v<T, std::optional<RuleSetUsed>>) {
      if (key == "ruleSetUsed" && parts->rule_set_of_violations && member) {
        // A rule set held as text is made into values for the look-up only, not kept.
        const JsonObject made = member->held_as_text() ? member->make_object() : JsonObject();
        // Refers either to the object just made from text or to the one already held, so a held
        // rule set is not copied first. `made` is declared in this scope to keep the reference
        // valid through the next call.
        const JsonObject& rule_set = member->held_as_text() ? made : member->object();
        // Appended directly to the writer's object, because the narrowed value is no longer the
        // member that `out.optional` would convert.
        out.o.append_new(key, rule_set_named_by(rule_set, summary->violations));
        return;
      }
    }
    out.optional(key, member, flags);
  }
  template <class T>
  void defaulted(std::string_view key, const T& member, FieldFlags flags = {}) {
    field(key, member, flags);
  }
  template <class G>
  void flatten(const G& group) {
    G::describe(group, *this);
  }
  void rest(const RestMap&) {}
  void rest(const JsonObject&) {}
};

// The code layer's types with the keys asked for, its other lists left out.
struct CodePartsWriter {
  JsonObject* object;
  const DocumentParts* parts;

  template <class T>
  void field(std::string_view key, const T& member, FieldFlags = {}) {
    // This test runs at run time, so the loop below must compile for every member the code layer
    // describes. A new member there has to be a list of records with their own `describe`, even
    // though its key is skipped here.
    if (key != "types") {
      return;
    }
    JsonArray list;
    list.reserve(member.size());
    for (const auto& type : member) {
      list.push_back(kept_record_value(
          type, [keys = &parts->type_keys](std::string_view k) { return listed(*keys, k); }));
    }
    object->append_new(key, JsonValue(std::move(list)));
  }
  template <class T>
  void optional(std::string_view key, const T& member, FieldFlags flags = {}) {
    // An absent list adds no key; a present one is unwrapped and filtered like any other.
    if (member) {
      field(key, *member, flags);
    }
  }
  template <class T>
  void defaulted(std::string_view key, const T& member, FieldFlags flags = {}) {
    field(key, member, flags);
  }
};

JsonValue code_parts_value(const CodeLayer& layer, const DocumentParts& parts) {
  // Without type keys the whole layer is converted, its other lists included.
  if (parts.type_keys.empty()) {
    return to_json_value(layer);
  }
  JsonObject object;
  CodePartsWriter writer{&object, &parts};
  CodeLayer::describe(layer, writer);
  return JsonValue(std::move(object));
}

// The root of the parts asked for, `modules` left empty.
struct RootPartsBuilder {
  JsonObject* root;
  const DocumentParts* parts;

  template <class T>
  void field(std::string_view key, const T& member, FieldFlags = {}) {
    // The placeholder is written even when modules are not wanted, since the caller looks this key
    // up in either case.
    if (key == "modules") {
      root->append_new(key, JsonArray{});
      return;
    }
    if constexpr (std::is_same_v<T, Summary>) {
      // The filtering writer is used only when something is to be left out or narrowed; otherwise
      // the summary takes the ordinary conversion below.
      if (!parts->summary_left_out.empty() || parts->rule_set_of_violations) {
        JsonObject object;
        SummaryPartsWriter writer{record_internal::ValueFieldWriter{object}, parts, &member};
        Summary::describe(member, writer);
        root->append_new(key, JsonValue(std::move(object)));
        return;
      }
    }
    root->append_new(key, to_json_value(member));
  }
  template <class T>
  void optional(std::string_view key, const T& member, FieldFlags = {}) {
    if (!member.has_value()) {
      return;
    }
    // `folders` and `projects` share one switch. These tests come before any conversion, so a part
    // that is not wanted costs nothing.
    if ((key == "code" && parts->code == IncludeCode::kNo) ||
        ((key == "folders" || key == "projects") && !parts->folders) ||
        (key == "revisionData" && !parts->revision_data)) {
      return;
    }
    // The type compared is the optional itself, because `optional` is handed the member and not
    // its content.
    if constexpr (std::is_same_v<T, std::optional<CodeLayer>>) {
      root->append_new(key, code_parts_value(*member, *parts));
      return;
    }
    root->append_new(key, to_json_value(*member));
  }
};

}  // namespace

namespace {

// Reads with the cycles and paths sharing one table and equal lists sharing their steps. The
// read runs isolated, so that no other work the pool hands this thread meanwhile builds paths
// into the table while it grows.
template <class Read>
Result<GraphDocument> read_interned(Read&& read) {
  // Holds the result outside the lambda, since it must outlast the isolated region and a Result
  // has to be built from what `read` returns.
  std::optional<Result<GraphDocument>> out;
  tbb::this_task_arena::isolate([&] {
    // Must be created before `read` runs and lives until the lambda ends, so the sharing covers
    // exactly this one read, on this thread.
    StepInterning interning;
    out.emplace(read());
  });
  return std::move(*out);
}

}  // namespace

Result<GraphDocument> read_graph_document_from_str(std::string_view text) {
  // A failed read returns here, so the completion steps only ever see a whole document.
  AW_TRY(GraphDocument document, read_interned([&] {
           return read_json_text<GraphDocument>(base::without_byte_order_mark(text));
         }));
  // The order matters: the second step counts modules by the languages that the first one fills
  // in.
  complete_module_languages(document.modules);
  complete_inspected(document);
  return document;
}

Result<GraphDocument> read_graph_document_from_bytes(std::string_view bytes) {
  AW_TRY(GraphDocument document,
         read_interned([&] {
           return read_json_bytes<GraphDocument>(base::without_byte_order_mark(bytes));
         }));
  // The same two steps in the same order as for text, so both readers complete a document alike.
  complete_module_languages(document.modules);
  complete_inspected(document);
  return document;
}

Result<GraphDocument> read_graph_document_from_parts(std::string_view root,
                                                     std::span<const std::string_view> modules) {
  // The root is checked before it is parsed, so invalid UTF-8 gives this fixed message, with no
  // position in it.
  if (!base::is_valid_utf8(root)) {
    return fail(std::string(kInvalidUtf8Text));
  }
  AW_TRY(GraphDocument document,
         read_interned([&] { return read_json_text<GraphDocument>(root); }));
  // The assignment below replaces the list, so modules listed in the root would be lost without
  // notice; they are refused instead.
  if (!document.modules.empty()) {
    return fail("the root of a document kept in parts lists modules");
  }
  // Runs after read_interned has returned, so the step table made for the root is already gone.
  // The completion steps have to wait for this list, because both work from the modules.
  AW_TRY(document.modules, read_json_texts_parallel<Module>(modules));
  complete_module_languages(document.modules);
  complete_inspected(document);
  return document;
}

Status cli_write_graph_document_json(const GraphDocument& document, std::string& out) {
  return append_json(out, document, JsonStyle::kCompact);
}

Status cli_write_graph_document_json_pretty(const GraphDocument& document, std::string& out) {
  return append_json(out, document, JsonStyle::kPretty);
}

JsonValue cli_graph_document_to_value(const GraphDocument& document) {
  return to_json_value(document);
}

std::vector<JsonValue> cli_module_list_to_values_parallel(const std::vector<Module>& modules) {
  // Each slot is filled by exactly one task, so the order is the list's whatever the split.
  std::vector<JsonValue> values(modules.size());
  // The vector has its full size before the loop and never grows during it, so tasks can write to
  // different elements without a lock.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, modules.size()),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        values[i] = to_json_value(modules[i]);
                      }
                    });
  return values;
}

GraphPartsValues graph_parts_to_values_job(const GraphDocument& document, IncludeCode include) {
  GraphPartsValues parts;
  // The two tasks only read the document and write to different members of `parts`. The call
  // returns once both are done, so the result is complete when it is handed back.
  tbb::parallel_invoke(
      [&] { parts.modules = cli_module_list_to_values_parallel(document.modules); },
      [&] { parts.root = root_without_modules(document, include); });
  return parts;
}

JsonValue graph_document_to_value_parallel(const GraphDocument& document, IncludeCode include) {
  GraphPartsValues parts = graph_parts_to_values_job(document, include);
  // Points into the root itself, so the assignment below fills the placeholder in place and keeps
  // the key order. The check holds because RootValueBuilder writes this key for every document.
  JsonValue* modules = parts.root.find("modules");
  AW_CHECK(modules != nullptr);
  *modules = JsonValue(std::move(parts.modules));
  // The explicit move is needed: returning a member of a local object would otherwise copy the
  // whole tree.
  return std::move(parts.root);
}

JsonValue graph_document_parts_to_value_parallel(const GraphDocument& document,
                                                 const DocumentParts& parts) {
  JsonValue root;
  std::vector<JsonValue> modules;
  tbb::parallel_invoke(
      [&] {
        // Leaves the vector empty, and the root then ends up with an empty `modules` list.
        if (!parts.modules) {
          return;
        }
        // Sized before the loop starts, so that each index can be written independently and the
        // list order is kept.
        modules.resize(document.modules.size());
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, document.modules.size()),
                          [&](const tbb::blocked_range<std::size_t>& range) {
                            for (std::size_t i = range.begin(); i != range.end(); ++i) {
                              modules[i] = module_parts_value(document.modules[i], parts);
                            }
                          });
      },
      [&] {
        JsonObject object;
        RootPartsBuilder builder{&object, &parts};
        GraphDocument::describe(document, builder);
        root = JsonValue(std::move(object));
      });
  JsonValue* list = root.find("modules");
  // RootPartsBuilder writes the placeholder whichever parts were asked for, so a null here would
  // mean that the document no longer describes `modules`.
  AW_CHECK(list != nullptr);
  *list = JsonValue(std::move(modules));
  return root;
}

JsonValue cli_revision_data_to_value(const std::optional<RevisionData>& revision_data) {
  if (!revision_data.has_value()) {
    return JsonValue();
  }
  return to_json_value(*revision_data);
}

void cli_write_flattened_entries_json(JsonTextWriter& w, const RestMap& entries) {
  // Adds members only: the caller must have opened the object and must close it. With no entries
  // nothing is written.
  for (const auto& [key, value] : entries) {
    w.key(key);
    w.value(value);
  }
}

void cli_write_flattened_entries_json_pretty(JsonTextWriter& w, const RestMap& entries) {
  // The writer carries its own layout, so both styles share one walk.
  cli_write_flattened_entries_json(w, entries);
}

std::optional<Language> language_from_extension(std::string_view source) {
  // Only the text after the last dot counts, so `types.d.ts` gives `ts`. A dot in a directory name
  // does no harm: `lib.js/readme` gives `js/readme`, which matches nothing, as does the empty
  // extension of `a.`.
  std::size_t dot = source.rfind('.');
  if (dot == std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view extension = source.substr(dot + 1);
  for (std::string_view ts : {"ts", "tsx", "mts", "cts"}) {
    if (extension == ts) {
      return Language::kTypeScript;
    }
  }
  for (std::string_view js : {"js", "jsx", "mjs", "cjs"}) {
    if (extension == js) {
      return Language::kJavaScript;
    }
  }
  return std::nullopt;
}

GraphDocument new_graph_document() {
  return GraphDocument{};
}

GraphDocument clone_graph_document(const GraphDocument& document) {
  return document;
}

}  // namespace aw::model
