// The extends chain, its names and its merge.
#include "config/extends.h"

#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <set>
#include <utility>

#include "base/byte_order_mark.h"
#include "base/file_io.h"
#include "base/folder_listing.h"
#include "base/message_text.h"
#include "base/utf8.h"
#include "config/builtin_presets.h"
#include "config/config_file.h"
#include "config/configuration_error.h"
#include "config/js/paths.h"
#include "config/js/presets.h"
#include "config/json_duplicate_keys.h"
#include "config/jsonc.h"
#include "config/layout.h"
#include "config/loader.h"
#include "config/source_set.h"
#include "config/yaml_value.h"
#include "model/json_reader.h"
#include "model/path_text.h"

namespace aw::config {

namespace fs = std::filesystem;
using model::JsonArray;
using model::JsonObject;
using model::JsonValue;

namespace {

// Both prefixes are matched against `extends` entries and are also put back in front of preset
// names to form the keys of the chain, so matching and naming must keep using the same constants.
constexpr std::string_view kBuiltinPrefix = "archwarden:";
constexpr std::string_view kVzPrefix = "voduvovuru-zarevad/configs/";

// The sixteen keys of a configuration in the flat shape.
constexpr std::array<std::string_view, 16> kConfigurationKeys = {
    "$schema",  "extends",     "forbidden", "allowed",    "allowedSeverity", "required",
    "options",  "defines",     "allowEmpty", "languages", "ratchets",        "layers",
    "independence", "elements", "slices",    "diagrams"};

// Used to filter what a preset exports and to find the keys the merge does not know. A key on the
// list is skipped by the merge's final loop, so a new one also needs its own step in
// merge_extended_configuration, or it vanishes as soon as anything is extended.
bool is_configuration_key(std::string_view key) {
  for (std::string_view k : kConfigurationKeys) {
    if (k == key) {
      return true;
    }
  }
  return false;
}

// The error_code overload makes a missing or unreadable path count as no file instead of throwing.
bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Names that lead to the same file through links or dot segments become one path, which the cycle
// check and the reuse of resolved files depend on. If the path cannot be resolved, it is used as
// given.
std::optional<std::string> canonical_or_self(const fs::path& p) {
  std::optional<std::string> resolved = base::real_path(p.native());
  return model::strip_verbatim_prefix(resolved ? fs::path(*resolved) : p);
}

// Tries the exact name, then the suffixes in order, then the package's `main`, then the index
// files; the first hit wins. With both `base.json` and `base.yaml` present, `base` finds
// `base.json`. The suffix is appended to the whole name, so `shared.v2` can find `shared.v2.yaml`.
std::optional<fs::path> probe(const fs::path& p, bool follow_main) {
  static constexpr std::string_view kSuffixes[] = {"",     ".js",   ".json", ".cjs",  ".mjs",
                                                   ".yaml", ".yml", ".jsonc", ".toml"};
  for (std::string_view suffix : kSuffixes) {
    fs::path candidate(p.native() + std::string(suffix));
    if (is_file(candidate)) {
      return candidate;
    }
  }
  if (follow_main) {
    // Node follows "main" once; a "main" naming a folder with its own package.json is not
    // followed again, so "main": "" or a folder that names itself cannot loop.
    Result<std::string> manifest = base::read_file((p / "package.json").native());
    // A missing, unparsable or non-object manifest is not an error here; the search goes on with
    // the index files.
    if (manifest) {
      Result<JsonValue> value = model::parse_json(*manifest);
      if (value && value->is_object()) {
        const JsonValue* main = value->find("main");
        if (main != nullptr && main->is_string()) {
          if (std::optional<fs::path> found = probe(p / main->as_string(), false)) {
            return found;
          }
        }
      }
    }
  }
  for (const char* index : {"index.js", "index.cjs", "index.json"}) {
    if (is_file(p / index)) {
      return p / index;
    }
  }
  return std::nullopt;
}

std::string builtin_preset_names() {
  std::string out;
  for (const BuiltinPreset& preset : builtin_presets()) {
    out += fmt::format("{}{}{}", out.empty() ? "" : ", ", kBuiltinPrefix, preset.name);
  }
  return out;
}

std::string_view shape_word(const JsonValue& value) {
  return value.is_null() ? "null" : value.is_array() ? "an array" : "a scalar";
}

// ---- Merge

// The list under `key` of one side: absent or null is empty; a list is its elements.
Result<const JsonArray*> merge_list(const JsonObject& object, std::string_view key,
                                    std::string_view label) {
  // The function returns a pointer, so the empty list must outlive the call. In the other case the
  // pointer leads into `object`, which the caller has to keep alive and unchanged while using it.
  static const JsonArray kEmpty;
  const JsonValue* v = object.find(key);
  if (v == nullptr || v->is_null()) {
    return &kEmpty;
  }
  if (!v->is_array()) {
    return invalid_configuration(fmt::format("`{}` must be a list", label));
  }
  return &v->as_array();
}

// Members of `b` win over those of `a`. The overlay is one level deep: a nested object in `b`
// replaces the one in `a` as a whole. A side that is absent or not an object adds nothing.
JsonObject overlay(const JsonValue* a, const JsonValue* b) {
  JsonObject out = a != nullptr && a->is_object() ? a->as_object() : JsonObject();
  if (b != nullptr && b->is_object()) {
    for (const model::JsonMember& m : b->as_object()) {
      out.insert(m.key(), m.value());
    }
  }
  return out;
}

// An empty name counts as no name, so such rules are never matched to each other by name. The view
// points into `v` and is valid only as long as `v` is.
std::optional<std::string_view> name_of(const JsonValue& v) {
  if (!v.is_object()) {
    return std::nullopt;
  }
  const JsonValue* name = v.find("name");
  if (name == nullptr || !name->is_string() || name->as_string().empty()) {
    return std::nullopt;
  }
  return name->as_string();
}

bool contains_equal(const JsonArray& list, const JsonValue& v) {
  for (const JsonValue& e : list) {
    if (config_json_values_equal(e, v)) {
      return true;
    }
  }
  return false;
}

// Merges by name: the extending rules first, each filled up with fields it lacks from extended
// rules of the same name, then the extended rules with new names, then the unnamed ones of both
// sides without repeats. If the extending side has `a` with severity error and the extended side
// has `a` with severity warn and a `from`, the result is one `a` with severity error and that
// `from`.
JsonArray merge_rule_lists(const JsonArray& extending, const JsonArray& extended) {
  JsonArray out;
  std::set<std::string, std::less<>> kept;
  for (const JsonValue& e : extending) {
    std::optional<std::string_view> name = name_of(e);
    if (!name) {
      continue;
    }
    JsonValue current = e;
    for (const JsonValue& x : extended) {
      if (name_of(x) == name) {
        // The current fields are laid over the extended ones, so what is already set stays. If
        // several extended rules share the name, the earlier one wins. `name` views the element of
        // `extending`, not `current`, so it stays valid when `current` is replaced here and moved
        // below.
        current = JsonValue(overlay(&x, &current));
      }
    }
    // Only the first extending rule of a name is kept; a later one with the same name is left out.
    if (kept.emplace(*name).second) {
      out.push_back(std::move(current));
    }
  }
  for (const JsonValue& x : extended) {
    std::optional<std::string_view> name = name_of(x);
    if (name && kept.emplace(*name).second) {
      out.push_back(x);
    }
  }
  JsonArray unnamed;
  for (const JsonArray* side : {&extending, &extended}) {
    for (const JsonValue& v : *side) {
      if (!name_of(v) && !contains_equal(unnamed, v)) {
        unnamed.push_back(v);
      }
    }
  }
  for (JsonValue& v : unnamed) {
    out.push_back(std::move(v));
  }
  return out;
}

// Compares whole values and ignores names, so two entries with the same name but different content
// both stay. The first of two equal entries keeps its place.
JsonArray concat_distinct(const JsonArray& extending, const JsonArray& extended) {
  JsonArray out;
  for (const JsonArray* side : {&extending, &extended}) {
    for (const JsonValue& v : *side) {
      if (!contains_equal(out, v)) {
        out.push_back(v);
      }
    }
  }
  return out;
}

// The first entry with a name is taken whole and its fields are not filled up from the other side,
// unlike in merge_rule_lists. Entries without a name are all kept, even equal ones.
JsonArray named_union(const JsonArray& extending, const JsonArray& extended) {
  JsonArray out;
  std::set<std::string, std::less<>> seen;
  for (const JsonArray* side : {&extending, &extended}) {
    for (const JsonValue& v : *side) {
      std::optional<std::string_view> name = name_of(v);
      if (!name || seen.emplace(*name).second) {
        out.push_back(v);
      }
    }
  }
  return out;
}

// The object's keys outside the configuration's sixteen, without the rule keys a
// voduvovuru-zarevad rule module exports at its top level.
JsonObject known_keys_only(JsonObject object) {
  JsonObject out;
  for (model::JsonMember& m : object) {
    if (is_configuration_key(m.key())) {
      out.append_new(m.key(), std::move(m.value()));
    }
  }
  return out;
}

// " at line {} column {}" as the first such place in a reader's message names it, or nothing.
std::string position_of(std::string_view message) {
  const std::size_t at = message.find(" at line ");
  if (at == std::string_view::npos) {
    return {};
  }
  std::string_view rest = message.substr(at + 9);
  // Takes the leading digits off `rest` and returns them, so each call also moves the reading
  // position forward.
  auto digits = [&rest] {
    std::size_t n = 0;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') {
      ++n;
    }
    std::string_view d = rest.substr(0, n);
    rest.remove_prefix(n);
    return d;
  };
  const std::string_view line = digits();
  if (line.empty() || !rest.starts_with(" column ")) {
    return {};
  }
  rest.remove_prefix(8);
  const std::string_view column = digits();
  if (column.empty()) {
    return {};
  }
  return fmt::format(" at line {} column {}", line, column);
}

// Reads an extended file by its extension. A file outside the repository is a shared base: it
// may be YAML, JSON or TOML but not JavaScript (the sandbox reads no script from outside, as its
// `require` does not), its JSON must be strict (the engine's JSON5 reading evaluates the text),
// and a failure names the place, never the text: the file may be anything on the machine.
Result<LoadedFile> load_extended_file(std::string_view entry,
                                      const std::string& path,
                                      const std::string& root,
                                      const SandboxSettings& settings) {
  const std::optional<ConfigurationFormat> format = config_format_from_path(path);
  if (!format) {
    return extends_error(entry, fmt::format("{} is not a configuration file: a configuration is "
                                            "YAML (.yaml, .yml), JSON (.json, .jsonc, .json5), "
                                            "TOML (.toml) or JavaScript (.js, .cjs, .mjs)",
                                            base::utf8_lossy(path)));
  }
  // The root is made canonical before the comparison, since a path reached through links would
  // otherwise not match the folder it lies in. Files inside the root take the ordinary loader and
  // skip all the limits below.
  const std::string canonical_root = js::sandbox_canonical_path(root);
  if (js::path_inside(path, canonical_root)) {
    return load_configuration_file(path, *format, root, settings);
  }
  if (*format == ConfigurationFormat::kJavaScript) {
    // With `config_via_node` set, an outside script goes to the ordinary loader; otherwise it is
    // refused before its text is read.
    if (settings.config_via_node) {
      return load_configuration_file(path, *format, root, settings);
    }
    return extends_error(
        entry, fmt::format("{} is outside the repository; the configuration sandbox reads only "
                           "files inside the repository, {} (ADR-0006); a shared base outside it "
                           "is YAML, JSON or TOML",
                           base::utf8_lossy(path), canonical_root));
  }
  Result<std::string> text = base::read_file(path);
  if (!text.has_value()) {
    return unreadable_error(path, text.error().message);
  }
  std::string_view kind = "YAML";
  // A placeholder that one of the branches below overwrites. `kind` follows the branch taken and
  // names the format in the error message.
  Result<JsonValue> value = JsonValue();
  if (!base::is_valid_utf8(*text)) {
    // This message is not shown to the user: the error below takes only a position from it, and it
    // contains none.
    value = fail("stream did not contain valid UTF-8");
  } else if (*format == ConfigurationFormat::kJson) {
    kind = "strict JSON";
    value = model::parse_json(*text);
  } else if (*format == ConfigurationFormat::kJsonc) {
    kind = "JSON with comments";
    // Comments are stripped first and the rest is parsed as strict JSON, so the extra syntax of
    // JSON5 is refused here.
    value = model::parse_json(strip_jsonc(*text));
  } else {
    if (*format == ConfigurationFormat::kToml) {
      kind = "TOML";
    }
    value = parse_configuration_text(*text, *format, path, root, settings);
  }
  if (!value.has_value()) {
    return unparsable_error(
        path, fmt::format("it does not read as {}{}; the file lies outside the repository, so its "
                          "text is not shown",
                          kind, position_of(value.error().message)));
  }
  // The key paths and lines of a repeat show no text of the file but its keys.
  std::vector<std::string> warnings;
  if (*format == ConfigurationFormat::kJson || *format == ConfigurationFormat::kJsonc) {
    warnings = duplicate_json_key_warnings(base::without_byte_order_mark(*text));
  }
  return LoadedFile{std::move(*value), {path}, std::move(warnings)};
}

}  // namespace

// ---- Names

std::optional<std::string> probe_extends_file(const std::string& path) {
  // Returning the canonical path matters beyond this call: it becomes the key in the chain and the
  // base folder for names inside the file.
  std::optional<fs::path> found = probe(path, true);
  if (!found) {
    return std::nullopt;
  }
  return canonical_or_self(*found);
}

// The form of the entry decides: a preset prefix first, then a path that begins with `.` or `/`,
// then a package name. A prefixed entry that names no preset is an error and is not tried as a
// file or package.
Result<ResolvedExtends> resolve_extends_name(std::string_view entry,
                                             const std::string& base,
                                             const PackageEnvironment& environment) {
  if (entry.substr(0, kBuiltinPrefix.size()) == kBuiltinPrefix) {
    std::string_view rest = entry.substr(kBuiltinPrefix.size());
    if (std::optional<BuiltinPreset> preset = find_builtin_preset(rest)) {
      return ResolvedExtends{ResolvedExtends::Kind::kBuiltinPreset, std::string(preset->name),
                             preset->text};
    }
    return extends_error(entry, fmt::format("no bundled preset `{}`; the presets are {}",
                                            base::echoed_input(rest), builtin_preset_names()));
  }
  if (entry.substr(0, kVzPrefix.size()) == kVzPrefix) {
    std::string_view rest = entry.substr(kVzPrefix.size());
    // Strips every `.cjs` ending and then adds one back, so `recommended` and `recommended.cjs`
    // give the same module name and therefore the same chain key.
    while (rest.size() >= 4 && rest.substr(rest.size() - 4) == ".cjs") {
      rest.remove_suffix(4);
    }
    const std::string module = std::string(rest) + ".cjs";
    if (js::find_builtin_preset(module) != nullptr) {
      return ResolvedExtends{ResolvedExtends::Kind::kVoduvovuruZarevadPreset, module, {}};
    }
    return extends_error(entry,
                         "voduvovuru-zarevad bundles recommended, recommended-strict and "
                         "recommended-warn-only");
  }
  std::vector<std::string> candidates;
  if (!entry.empty() && (entry.front() == '.' || entry.front() == '/')) {
    // Joining an absolute path to `base` yields the absolute path alone, so one expression serves
    // both forms.
    candidates.push_back((fs::path(base) / entry).native());
  } else {
    candidates = npm_extends_candidates(entry, base);
    Result<std::vector<std::string>> nuget =
        nuget_extends_candidates(entry, find_repository_root(base), environment);
    if (!nuget) {
      return extends_error(entry, nuget.error().message);
    }
    for (std::string& c : *nuget) {
      candidates.push_back(std::move(c));
    }
    for (std::string& c : python_extends_candidates(entry, base, environment)) {
      candidates.push_back(std::move(c));
    }
  }
  // Candidates are probed in the order collected: npm, NuGet, Python. The first that leads to a
  // file wins, so an npm package hides a Python one of the same name.
  for (const std::string& candidate : candidates) {
    if (std::optional<std::string> found = probe_extends_file(candidate)) {
      return ResolvedExtends{ResolvedExtends::Kind::kFile, std::move(*found), {}};
    }
  }
  return extends_error(entry, "no file or package matches");
}

// The prefixes keep the three kinds apart, so a preset and a file cannot be mistaken for each
// other in the cycle check or in the map of resolved configurations.
std::string extends_key(const ResolvedExtends& resolved) {
  switch (resolved.kind) {
    case ResolvedExtends::Kind::kFile:
      return base::utf8_lossy(resolved.name);
    case ResolvedExtends::Kind::kVoduvovuruZarevadPreset:
      return fmt::format("{}{}", kVzPrefix, resolved.name);
    case ResolvedExtends::Kind::kBuiltinPreset:
      return fmt::format("{}{}", kBuiltinPrefix, resolved.name);
  }
  return resolved.name;
}

// ---- Chain

Result<JsonObject> resolve_extends_chain(JsonObject object,
                                         const std::string& base,
                                         const BuildContext& context,
                                         std::vector<std::string>& stack,
                                         std::vector<fs::path>& sources) {
  // A convenience form for callers that keep only a stack. The walk starts with a fresh entry
  // count and no resolved configurations, and the stack is moved in and handed back afterwards.
  ExtendsWalk walk;
  walk.stack = std::move(stack);
  Result<JsonObject> out = resolve_extends_chain(std::move(object), base, context, walk, sources);
  stack = std::move(walk.stack);
  return out;
}

namespace {

// A known-violations file named by an extended configuration lies beside that configuration,
// not beside the one that extends it: the name is made absolute here, while its folder is still
// known. (It is then read, and written by `baseline`, only when it lies inside the repository.)
void anchor_known_violations_file(JsonObject& object, const std::string& folder) {
  JsonValue* options = object.find("options");
  if (options == nullptr || !options->is_object()) {
    return;
  }
  JsonValue* known = options->as_object().find("knownViolations");
  if (known == nullptr || !known->is_string() || known->as_string().empty()) {
    return;
  }
  const fs::path named(std::string(known->as_string()));
  // An absolute name is kept. For the folder `/r/shared`, the name `../known.json` becomes
  // `/r/known.json`.
  if (named.is_relative()) {
    *known = JsonValue((fs::path(folder) / named).lexically_normal().string());
  }
}

}  // namespace

// Depth first: each entry is loaded, its own `extends` is resolved by a recursive call, and the
// result is merged into `object`. As `object` counts as the extending side each time, it wins over
// every entry and an earlier entry wins over a later one. If A and B both set an option and
// `extends` lists A, then B, the value of A stays. The walk is shared by reference, so its limits
// and its map hold for the whole tree.
Result<JsonObject> resolve_extends_chain(JsonObject object,
                                         const std::string& base,
                                         const BuildContext& context,
                                         ExtendsWalk& walk,
                                         std::vector<fs::path>& sources) {
  std::vector<std::string>& stack = walk.stack;
  std::vector<std::string> entries;
  if (const JsonValue* v = object.find("extends"); v != nullptr && !v->is_null()) {
    if (v->is_string()) {
      entries.emplace_back(v->as_string());
    } else if (v->is_array()) {
      for (const JsonValue& e : v->as_array()) {
        if (!e.is_string()) {
          return invalid_configuration("`extends` entries must be strings");
        }
        entries.emplace_back(e.as_string());
      }
    } else {
      return invalid_configuration("`extends` must be a string or an array of strings");
    }
  }
  // Removed also when it is null or an empty list, so a resolved configuration never carries the
  // key.
  object.remove("extends");
  if (entries.empty()) {
    return object;
  }
  const SandboxSettings settings = sandbox_settings(context.options);
  const std::string root = context.repository_root.native();
  for (const std::string& entry : entries) {
    // Counted before anything is resolved, and repeated entries count too. The count belongs to
    // the whole walk, which bounds wide trees that the depth limit would let through.
    if (++walk.followed > kExtendsEntryLimit) {
      return extends_error(
          entry, fmt::format("the configuration and what it extends name more than {} `extends` "
                             "entries in all; extend the shared ones from fewer places",
                             kExtendsEntryLimit));
    }
    const PackageEnvironment environment = find_nuget_packages_folder();
    AW_TRY(ResolvedExtends resolved, resolve_extends_name(entry, base, environment));
    const std::string key = extends_key(resolved);
    // Must run before the lookup of resolved configurations and before the push. With `/r/a.yaml`
    // and `/r/b.yaml` open and the second naming the first, the message reads `/r/a.yaml ->
    // /r/b.yaml -> /r/a.yaml`.
    for (const std::string& open : stack) {
      if (open == key) {
        std::string chain;
        for (const std::string& k : stack) {
          chain += k + " -> ";
        }
        return extends_error(entry, fmt::format("the chain is circular: {}{}", chain, key));
      }
    }
    // Tested before the push, so the stack never grows past the limit.
    if (stack.size() >= kExtendsDepthLimit) {
      return extends_error(entry, fmt::format("the chain nests more than {} configurations; "
                                              "extend the shared ones from fewer levels",
                                              kExtendsDepthLimit));
    }
    // A configuration named again (a diamond, or the same base listed twice) is merged from its
    // first resolution: what a file resolves to depends on the file alone, and every file it
    // read is already among the sources.
    if (auto done = walk.resolved.find(key); done != walk.resolved.end()) {
      AW_TRY(object, merge_extended_configuration(object, done->second));
      continue;
    }
    stack.push_back(key);
    JsonValue loaded;
    // Names inside an extended file are looked up from that file's folder. A preset has no folder,
    // so the base of the configuration that names it stays in use.
    std::string next_base = base;
    bool known_only = false;
    switch (resolved.kind) {
      case ResolvedExtends::Kind::kFile: {
        AW_TRY(LoadedFile file, load_extended_file(entry, resolved.name, root, settings));
        for (const std::string& source : file.sources) {
          add_source(sources, source);
        }
        for (const std::string& warning : file.warnings) {
          walk.warnings.push_back(
              fmt::format("extends `{}`: {}", base::echoed_input(entry), warning));
        }
        loaded = std::move(file.value);
        const std::string parent = fs::path(resolved.name).parent_path().native();
        if (!parent.empty()) {
          next_base = parent;
        }
        break;
      }
      case ResolvedExtends::Kind::kVoduvovuruZarevadPreset: {
        js::SandboxOutcome out = js::evaluate_sandboxed_module(
            "aw:vz-preset/" + resolved.name, "", js::ModuleKind::kCommonJs, root, settings.limits);
        if (!out.ok()) {
          return script_error(out.error);
        }
        loaded = std::move(out.module->value);
        known_only = true;
        break;
      }
      case ResolvedExtends::Kind::kBuiltinPreset: {
        Result<JsonValue> v = yaml_to_json_value(resolved.text);
        if (!v) {
          return unparsable_error(key, v.error().message);
        }
        loaded = std::move(*v);
        break;
      }
    }
    if (!loaded.is_object()) {
      return invalid_configuration(fmt::format(
          "{}: a configuration must be an object, not {}", entry, shape_word(loaded)));
    }
    JsonObject extended = loaded.take_object();
    if (known_only) {
      extended = known_keys_only(std::move(extended));
    }
    // The extended object may be in either layout. It is brought to one shape before the
    // recursion, because the merge looks up flat keys only.
    AW_TRY(ResolvedLayout layout,
           resolve_configuration_layout(std::move(extended), ConfigurationKind::kUndecided));
    AW_TRY(JsonObject resolved_object,
           resolve_extends_chain(std::move(layout.object), next_base, context, walk, sources));
    if (resolved.kind == ResolvedExtends::Kind::kFile) {
      // Done after the recursion, so it also sees a name inherited from a deeper file. That one
      // was already anchored to its own folder and is not moved to this one if it is absolute by
      // now.
      anchor_known_violations_file(resolved_object, next_base);
    }
    // The key leaves the stack only when everything below it is resolved. From then on, naming it
    // again is a repeat and not a cycle.
    stack.pop_back();
    AW_TRY(object, merge_extended_configuration(object, resolved_object));
    // Comes after the merge because it moves the object away.
    walk.resolved.emplace(key, std::move(resolved_object));
  }
  return object;
}

// ---- Merge

Result<JsonObject> merge_extended_configuration(const JsonObject& extending,
                                                const JsonObject& extended) {
  // The result is built anew, with a rule of its own for each group of keys. Empty lists are left
  // out, so their absence and an empty list mean the same after a merge.
  JsonObject out;
  for (std::string_view key : {"forbidden", "required"}) {
    AW_TRY(const JsonArray* e, merge_list(extending, key, key));
    AW_TRY(const JsonArray* x, merge_list(extended, key, key));
    JsonArray merged = merge_rule_lists(*e, *x);
    if (!merged.empty()) {
      out.append_new(key, JsonValue(std::move(merged)));
    }
  }
  {
    AW_TRY(const JsonArray* e, merge_list(extending, "allowed", "allowed"));
    AW_TRY(const JsonArray* x, merge_list(extended, "allowed", "allowed"));
    JsonArray merged = concat_distinct(*e, *x);
    if (!merged.empty()) {
      out.append_new("allowed", JsonValue(std::move(merged)));
      // The severity is written only together with `allowed` rules. The extending side decides
      // even if all the rules come from the extended one, and `warn` applies when neither side
      // sets it.
      const JsonValue* severity = extending.find("allowedSeverity");
      if (severity == nullptr) {
        severity = extended.find("allowedSeverity");
      }
      out.append_new("allowedSeverity", severity != nullptr ? *severity : JsonValue("warn"));
    }
  }
  // The arguments are in reverse order on purpose: overlay lets its second argument win, which has
  // to be the extending side. `options` is written even when it is empty.
  out.append_new("options", JsonValue(overlay(extended.find("options"), extending.find("options"))));
  for (std::string_view key : {"ratchets", "layers", "independence", "elements", "slices",
                               "diagrams"}) {
    // The label is used only in the error text, so that it names the key as it stands in the
    // native layout.
    const std::string label = fmt::format("rules.{}", key);
    AW_TRY(const JsonArray* e, merge_list(extending, key, label));
    AW_TRY(const JsonArray* x, merge_list(extended, key, label));
    JsonArray merged = named_union(*e, *x);
    if (!merged.empty()) {
      out.append_new(key, JsonValue(std::move(merged)));
    }
  }
  {
    AW_TRY(const JsonArray* e, merge_list(extending, "allowEmpty", "allowEmpty"));
    AW_TRY(const JsonArray* x, merge_list(extended, "allowEmpty", "allowEmpty"));
    JsonArray merged = concat_distinct(*e, *x);
    if (!merged.empty()) {
      out.append_new("allowEmpty", JsonValue(std::move(merged)));
    }
  }
  for (std::string_view key : {"defines", "languages"}) {
    JsonObject merged = overlay(extended.find(key), extending.find(key));
    if (!merged.empty()) {
      out.append_new(key, JsonValue(std::move(merged)));
    }
  }
  // Only the extending side's schema is carried over; an extended one is dropped, since the final
  // loop skips known keys.
  if (const JsonValue* schema = extending.find("$schema")) {
    out.append_new("$schema", *schema);
  }
  // Keys the merge does not know stay, so the key checks can refuse them.
  for (const JsonObject* side : {&extending, &extended}) {
    for (const model::JsonMember& m : *side) {
      if (!is_configuration_key(m.key()) && !out.contains(m.key())) {
        out.append_new(m.key(), m.value());
      }
    }
  }
  return out;
}

// List order counts, but the order of object members does not. An explicit work list replaces
// recursion, so deeply nested values cannot exhaust the call stack.
bool config_json_values_equal(const JsonValue& a, const JsonValue& b) {
  std::vector<std::pair<const JsonValue*, const JsonValue*>> work{{&a, &b}};
  while (!work.empty()) {
    // The pair is copied out before pop_back destroys the element.
    auto [x, y] = work.back();
    work.pop_back();
    if (x->kind() != y->kind()) {
      return false;
    }
    if (x->is_array()) {
      const JsonArray& xa = x->as_array();
      const JsonArray& ya = y->as_array();
      if (xa.size() != ya.size()) {
        return false;
      }
      for (std::size_t i = 0; i < xa.size(); ++i) {
        work.emplace_back(&xa[i], &ya[i]);
      }
    } else if (x->is_object()) {
      const JsonObject& xo = x->as_object();
      const JsonObject& yo = y->as_object();
      // With equal sizes and unique keys, finding each key of one object in the other proves that
      // the key sets are the same, so no second pass the other way is needed.
      if (xo.size() != yo.size()) {
        return false;
      }
      for (const model::JsonMember& m : xo) {
        const JsonValue* other = yo.find(m.key());
        if (other == nullptr) {
          return false;
        }
        work.emplace_back(&m.value(), other);
      }
    } else if (!(*x == *y)) {
      return false;
    }
  }
  return true;
}

}  // namespace aw::config
