// Export, regrouping and expansion of configuration objects.
#include "config/export.h"

#include <fmt/format.h>

#include "config/configuration.h"
#include "config/configuration_error.h"
#include "config/layout.h"
#include "config/yaml_writer.h"
#include "model/json_writer.h"

namespace aw::config {

using model::JsonArray;
using model::JsonObject;
using model::JsonValue;

namespace {

// The single placeholder takes the joined list of additions. The text goes through fmt::runtime,
// so a wrong number of braces would not show at compile time, only when a rule is dropped.
constexpr std::string_view kNarrowed =
    "narrowed by {}, an Archwarden addition; without it the rule would match more, so the whole "
    "rule is left out";
constexpr std::string_view kProjectScope =
    "`scope: project` is an Archwarden addition; voduvovuru-zarevad compares modules or folders, "
    "so the whole rule is left out";
constexpr std::string_view kRuleField = "an Archwarden rule field";
// `config expand` keeps `extends`, so the preset's rules are not in its output either.
constexpr std::string_view kPreset =
    "an Archwarden preset, which voduvovuru-zarevad cannot load; copy the preset's rules into this "
    "configuration to keep them";

// substr clamps to the text's length, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

BuildContext export_context(const std::string& folder) {
  BuildContext context;
  context.native = true;
  context.config_folder = folder;
  context.repository_root = find_repository_root(folder);
  return context;
}

// Defines substituted, then the shorthands expanded (both by the builder's steps).
Status substitute_and_expand(JsonObject& object, const std::string& folder) {
  const BuildSteps steps;
  // Defines are substituted first, so the shorthands are expanded from patterns that are already
  // final. The Configuration handed to the expansion is a throwaway; only the changes made to the
  // object are wanted.
  AW_TRY(steps.substitute_defines(object, export_context(folder)));
  object.remove("defines");
  Configuration unused;
  return steps.expand_shorthands(object, unused);
}

// The fallback serves only the report lines. Nothing is written into the rule itself.
std::string rule_name(const JsonValue& rule) {
  const JsonValue* name = rule.find("name");
  return name != nullptr && name->is_string() ? std::string(name->as_string()) : "unnamed";
}

// The additions that narrow a rule: keys of its sides, then "graph".
std::vector<std::string> narrowing_additions(const JsonObject& rule) {
  static constexpr std::string_view kKeys[] = {"language",    "namespace",      "namespaceNot",
                                               "project",     "projectNot",     "assembly",
                                               "assemblyNot", "dependencyKind", "dependencyKindNot"};
  // The order is fixed: the `from` side, the `to` side, then `graph`. A key counts by being
  // present, whatever its value. A rule with `from.namespace`, `to.dependencyKind` and `graph`
  // gives exactly those three names, in that order.
  std::vector<std::string> found;
  for (std::string_view side : {"from", "to"}) {
    const JsonValue* v = rule.find(side);
    if (v == nullptr || !v->is_object()) {
      continue;
    }
    for (std::string_view key : kKeys) {
      if (v->as_object().contains(key)) {
        found.push_back(fmt::format("{}.{}", side, key));
      }
    }
  }
  if (rule.contains("graph")) {
    found.emplace_back("graph");
  }
  return found;
}

// Filters one rule list in three passes and replaces it with the survivors. The first two passes
// drop whole rules; the third strips single fields from what is left, so a dropped rule never gets
// field lines as well. The report is therefore ordered by pass, not by rule. A missing or non-list
// family is left as it is, and a list that loses all its rules stays as an empty list.
void export_family(JsonObject& object, std::string_view family, std::vector<DroppedItem>& dropped) {
  JsonValue* list = object.find(family);
  if (list == nullptr || !list->is_array()) {
    return;
  }
  JsonArray kept;
  // Additions, then project scope: a rule taken out by the first pass is reported once.
  for (JsonValue& rule : list->as_array()) {
    if (rule.is_object()) {
      std::vector<std::string> additions = narrowing_additions(rule.as_object());
      if (!additions.empty()) {
        std::string joined;
        for (const std::string& a : additions) {
          joined += (joined.empty() ? "" : ", ") + a;
        }
        dropped.push_back({fmt::format("{}[{}]", family, rule_name(rule)),
                           fmt::format(fmt::runtime(kNarrowed), joined)});
        continue;
      }
    }
    kept.push_back(std::move(rule));
  }
  JsonArray scoped;
  for (JsonValue& rule : kept) {
    // Entries that are not objects, such as a bare text, have no scope to look up and pass through
    // all three passes unchanged.
    const JsonValue* scope = rule.is_object() ? rule.find("scope") : nullptr;
    if (scope != nullptr && scope->is_string() && scope->as_string() == "project") {
      dropped.push_back({fmt::format("{}[{}]", family, rule_name(rule)), std::string(kProjectScope)});
      continue;
    }
    scoped.push_back(std::move(rule));
  }
  for (JsonValue& rule : scoped) {
    if (!rule.is_object()) {
      continue;
    }
    // The name is taken as an owned string before fields are removed, since removal changes the
    // object it is read from.
    const std::string name = rule_name(rule);
    for (std::string_view key :
         {"fix", "examples", "owner", "expires", "since", "deprecated", "replacedBy", "allowEmpty"}) {
      if (rule.as_object().remove(key)) {
        dropped.push_back({fmt::format("{}[{}].{}", family, name, key), std::string(kRuleField)});
      }
    }
  }
  *list = JsonValue(std::move(scoped));
}

}  // namespace

// Flattens the native layout first, because the later steps look up flat keys. `object` and
// `dropped` are references into `out`, so each step edits the result in place. The order of the
// steps is also the order of the report, and an error in translation, substitution or expansion
// returns no partial result.
Result<ExportResult> export_to_voduvovuru_zarevad(JsonObject native, const std::string& folder) {
  ExportResult out;
  AW_TRY(out.object, translate_native_layout(std::move(native)));
  JsonObject& object = out.object;
  std::vector<DroppedItem>& dropped = out.dropped;
  if (object.contains("defines")) {
    AW_TRY(BuildSteps().substitute_defines(object, export_context(folder)));
    object.remove("defines");
    dropped.push_back({"defines", "substituted into the patterns; voduvovuru-zarevad has no defines"});
  }
  // Runs after the defines are substituted and before the rule families are filtered, so the
  // generated forbidden rules pass through the same filters as written ones. One report line
  // covers both keys, even if only one was present.
  if (object.contains("layers") || object.contains("independence")) {
    Configuration unused;
    AW_TRY(BuildSteps().expand_shorthands(object, unused));
    dropped.push_back({"rules.layers, rules.independence", "expanded into forbidden rules"});
  }
  if (std::optional<JsonValue> ratchets = object.remove("ratchets"); ratchets && ratchets->is_array()) {
    for (const JsonValue& r : ratchets->as_array()) {
      const JsonValue* name = r.is_object() ? r.find("name") : nullptr;
      // One line per ratchet, so two ratchets give two items. An entry without a text name is
      // shown as `?`.
      dropped.push_back(
          {fmt::format("rules.ratchets[{}]", name != nullptr && name->is_string()
                                                 ? std::string(name->as_string())
                                                 : std::string("?")),
           "voduvovuru-zarevad has no ratchets; count them with `archwarden count`"});
    }
  }
  if (std::optional<JsonValue> languages = object.remove("languages");
      languages && languages->is_object()) {
    for (const model::JsonMember& m : languages->as_object()) {
      dropped.push_back({fmt::format("languages.{}", m.key()),
                         "voduvovuru-zarevad reads TypeScript and JavaScript only"});
    }
  }
  if (object.remove("$schema")) {
    dropped.push_back({"$schema", "points at the native schema"});
  }
  if (JsonValue* extends = object.find("extends")) {
    if (extends->is_string() && starts_with(extends->as_string(), "archwarden:")) {
      // The report line is built before the removal, because `extends` points into the object that
      // the removal changes.
      dropped.push_back({fmt::format("extends[{}]", extends->as_string()), std::string(kPreset)});
      object.remove("extends");
    } else if (extends->is_array()) {
      JsonArray kept;
      for (JsonValue& e : extends->as_array()) {
        if (e.is_string() && starts_with(e.as_string(), "archwarden:")) {
          dropped.push_back({fmt::format("extends[{}]", e.as_string()), std::string(kPreset)});
        } else {
          kept.push_back(std::move(e));
        }
      }
      // An empty list is not written: when every entry was a preset the key goes away. With
      // `archwarden:python` and `./base.yaml`, only `./base.yaml` stays in the list.
      if (kept.empty()) {
        object.remove("extends");
      } else {
        *extends = JsonValue(std::move(kept));
      }
    }
  }
  if (JsonValue* options = object.find("options"); options != nullptr && options->is_object()) {
    // A known-violations file named in the configuration is this program's form; the other
    // tool takes such a file from its command line only.
    if (const JsonValue* known = options->find("knownViolations"); known && known->is_string()) {
      // `known` points into the options, so its text is copied into the reason before the key is
      // removed.
      dropped.push_back(
          {"options.knownViolations",
           fmt::format("names the known-violations file {}, which voduvovuru-zarevad reads only "
                       "when run with `--ignore-known {}`",
                       known->as_string(), known->as_string())});
      options->as_object().remove("knownViolations");
    }
  }
  for (std::string_view family : {"forbidden", "allowed", "required"}) {
    export_family(object, family, dropped);
  }
  // What voduvovuru-zarevad refuses outright: the architecture rules and the top-level list of
  // rules allowed to match nothing.
  struct Unheld {
    // `key` is looked up in the flat object, while `item` is the place shown in the report, so
    // `elements` is reported as `rules.elements`.
    std::string_view key, item, reason;
  };
  static constexpr Unheld kUnheld[] = {
      {"elements", "rules.elements", "voduvovuru-zarevad has no element rules; check them with archwarden"},
      {"slices", "rules.slices", "voduvovuru-zarevad has no slice rules; check them with archwarden"},
      {"diagrams", "rules.diagrams", "voduvovuru-zarevad has no diagram rules; check them with archwarden"},
      {"allowEmpty", "allowEmpty",
       "voduvovuru-zarevad has no top-level allowEmpty; a rule that matches nothing is not "
       "reported there"},
  };
  for (const Unheld& u : kUnheld) {
    if (object.remove(u.key)) {
      dropped.push_back({std::string(u.item), std::string(u.reason)});
    }
  }
  return out;
}

// Sorts each member into one of three groups and nests them at the end, so `dependencies` comes
// last within `rules` and `rules` last at the top. Order within a group is kept. A group without
// members is not written, so an empty object stays empty. A new rule key must be added to one of
// the two tests, or it lands at the top level.
JsonObject regroup_native_layout(const JsonObject& flat) {
  JsonObject top;
  JsonObject rules;
  JsonObject dependencies;
  for (const model::JsonMember& m : flat) {
    const std::string_view key = m.key();
    if (key == "forbidden" || key == "allowed" || key == "allowedSeverity" || key == "required") {
      dependencies.append_new(key, m.value());
    } else if (key == "layers" || key == "independence" || key == "ratchets" ||
               key == "elements" || key == "slices" || key == "diagrams") {
      rules.append_new(key, m.value());
    } else {
      top.append_new(key, m.value());
    }
  }
  if (!dependencies.empty()) {
    rules.append_new("dependencies", JsonValue(std::move(dependencies)));
  }
  if (!rules.empty()) {
    top.append_new("rules", JsonValue(std::move(rules)));
  }
  return top;
}

// The expansion steps work on the flat shape, so the object is flattened, expanded and then
// regrouped. In contrast to the export, nothing is filtered or reported.
Result<JsonObject> expand_native_configuration(JsonObject native, const std::string& folder) {
  AW_TRY(JsonObject object, translate_native_layout(std::move(native)));
  AW_TRY(substitute_and_expand(object, folder));
  return regroup_native_layout(object);
}

Result<std::string> write_configuration_text(const JsonObject& object, ConfigurationText format) {
  const JsonValue value(object);
  Result<std::string> text = format == ConfigurationText::kJson
                                 ? model::write_json_value(value, model::JsonStyle::kPretty)
                                 : write_yaml_value(value);
  // A writer failure of either format is turned into a configuration error that keeps the writer's
  // message.
  if (!text) {
    return invalid_configuration(text.error().message);
  }
  // The newline is added only if it is missing, so the text never gains a second one. YAML text is
  // returned as its writer made it.
  if (format == ConfigurationText::kJson && (text->empty() || text->back() != '\n')) {
    text->push_back('\n');
  }
  return std::move(*text);
}

std::string format_dropped_report(const std::vector<DroppedItem>& dropped) {
  if (dropped.empty()) {
    return "nothing dropped\n";
  }
  // The count is of items, not rules: a rule kept without its `fix` and `owner` adds two.
  std::string out = fmt::format("dropped {} item(s) voduvovuru-zarevad cannot hold:\n", dropped.size());
  for (const DroppedItem& d : dropped) {
    out += fmt::format("  {}: {}\n", d.item, d.reason);
  }
  return out;
}

}  // namespace aw::config
