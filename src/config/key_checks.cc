// The key checks of a configuration object.
#include "config/key_checks.h"

#include <fmt/format.h>

#include <algorithm>

#include "config/config_file_error.h"
#include "config/configuration_error.h"
#include "config/options_block.h"

namespace aw::config {

using model::JsonObject;
using model::JsonValue;
using Keys = std::vector<std::string_view>;

namespace {

// Checks the keys of a parsed configuration against fixed lists and yields compatibility findings
// or the first error. The top-level keys are walked first, then the rules of each list, then
// `options`; an error anywhere ends the walk and the findings gathered so far are not returned.
// The build context decides what becomes of a known key that is an addition: nothing, a finding or
// an error. The lists also supply the text of the refusals, so their order shows in messages.
const Keys kTopLevel{"$schema",         "extends",   "forbidden", "allowed",
                     "allowedSeverity", "required",  "options",   "defines",
                     "allowEmpty",      "languages", "ratchets",  "layers",
                     "independence",    "elements",  "slices",    "diagrams"};
// The part of kTopLevel that needs no report. A key in kTopLevel but missing here, such as
// `layers`, goes to report_addition, so a new top-level addition belongs in kTopLevel alone.
const Keys kTopLevelOwn{"$schema",         "extends",  "forbidden", "allowed",
                        "allowedSeverity", "required", "options"};
// check_rule deals with `graph` and the additions before it consults this list; they stand here as
// well because the undeclared-key message prints the whole list as the keys allowed in a rule.
const Keys kRule{"name",       "severity",   "comment",    "scope", "from",    "to",
                 "module",     "fix",        "examples",   "owner", "expires", "since",
                 "deprecated", "replacedBy", "allowEmpty", "graph"};
// Has to stay within kRule. `graph` is left out because outside a native configuration it is
// refused outright, not reported as a finding.
const Keys kRuleAdditions{"fix",   "examples",   "owner",      "expires",
                          "since", "deprecated", "replacedBy", "allowEmpty"};
// The cross-language keys are included so that the name check lets them through and
// refuse_cross_language_keys can judge them by layout. `dependencyKind` and `dependencyKindNot`
// are absent, as check_rule refuses them under `from` with a message of their own.
const Keys kFrom{"path",         "pathNot", "orphan",     "language", "namespace",
                 "namespaceNot", "project", "projectNot", "assembly", "assemblyNot"};
const Keys kModule{"path", "pathNot", "numberOfDependentsLessThan", "numberOfDependentsMoreThan"};
const Keys kTo{"path",
               "pathNot",
               "couldNotResolve",
               "circular",
               "dynamic",
               "exoticallyRequired",
               "exoticRequire",
               "exoticRequireNot",
               "preCompilationOnly",
               "dependencyTypes",
               "dependencyTypesNot",
               "moreThanOneDependencyType",
               "license",
               "licenseNot",
               "via",
               "viaOnly",
               "viaNot",
               "viaSomeNot",
               "moreUnstable",
               "ancestor",
               "reachable",
               "language",
               "namespace",
               "namespaceNot",
               "project",
               "projectNot",
               "assembly",
               "assemblyNot",
               "dependencyKind",
               "dependencyKindNot"};
// Used for `via` and `viaOnly` when they are written as objects.
const Keys kVia{"path", "pathNot", "dependencyTypes", "dependencyTypesNot"};
// The cross-language keys, then the edge-kind keys, in the order a refusal names the first.
const Keys kCrossLanguage{"language",    "namespace",      "namespaceNot",
                          "project",     "projectNot",     "assembly",
                          "assemblyNot", "dependencyKind", "dependencyKindNot"};
const Keys kGraph{"ignore", "dependencyTypesNot", "modulesNot", "chainsThrough", "redirect"};
const Keys kRedirect{"to", "into"};
const Keys kIgnore{"from", "to"};

// An exact, case-sensitive comparison by linear search, so `Name` does not match `name`.
bool contains(const Keys& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::string joined(const Keys& keys) {
  std::string out;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) {
      out += ", ";
    }
    out += keys[i];
  }
  return out;
}

// For a top-level key the place is the word `config`, which gives `config.version`; for a rule's
// key it is a path such as `forbidden[0]`.
Failure undeclared(std::string_view place, std::string_view key, const Keys& allowed) {
  return invalid_configuration(fmt::format(
      "`{}.{}` is not a key voduvovuru-zarevad or Archwarden defines; the keys here are {}", place,
      key, joined(allowed)));
}

// `remedy` completes the sentence after "or", so it must be a phrase like "remove the key". `what`
// is put between backquotes here and must come without them.
Failure native_only(std::string_view what, std::string_view remedy) {
  return invalid_configuration(fmt::format(
      "`{}` is an Archwarden addition for native configurations; a voduvovuru-zarevad "
      "configuration never sees it. Move the rule into archwarden.yaml (`archwarden config "
      "convert` writes one) or {}",
      what, remedy));
}

// Reports one addition: nothing in a native configuration, a finding, or with the switch the
// error. `rule` is the rule's display name, none at top level.
Status report_addition(std::string_view key,
                       const std::optional<std::string>& rule,
                       const BuildContext& context,
                       std::vector<CompatFinding>& findings) {
  // Tested before the strict switch, so a native configuration passes even when strict_compat is
  // also set.
  if (context.native) {
    return ok();
  }
  std::string message =
      fmt::format("`{}` is an Archwarden addition; voduvovuru-zarevad will refuse this file", key);
  if (context.strict_compat) {
    // Ends the whole check at the first addition. A top-level key has no rule, so an empty name is
    // passed on in its place.
    return strict_compat_error(rule.value_or(""), message);
  }
  findings.push_back(CompatFinding{std::move(message), rule});
  return ok();
}

// A missing name and one of another kind, such as `"name": 3`, both give `unnamed`, so a finding
// about a rule can still be labelled.
std::string display_name(const JsonObject& rule) {
  const JsonValue* name = rule.find("name");
  return name != nullptr && name->is_string() ? std::string(name->as_string()) : "unnamed";
}

// Walks the rule's own keys first, in the order written, then its scope, `from`, `module` and
// `to`. An unknown key in the rule is therefore told before any trouble inside its sides.
Status check_rule(const JsonObject& rule,
                  const std::string& place,
                  const BuildContext& context,
                  std::vector<CompatFinding>& findings) {
  const ConfigurationKind layout =
      context.native ? ConfigurationKind::kNative : ConfigurationKind::kVoduvovuruZarevad;
  const std::string name = display_name(rule);
  for (const model::JsonMember& m : rule) {
    const std::string_view key = m.key();
    if (key == "graph") {
      if (!context.native) {
        return native_only(place + ".graph", "remove the key");
      }
      // Reached in a native configuration alone, so the shape of the block is not examined where
      // the key itself is refused.
      AW_TRY(check_graph_filter(m.value(), place + ".graph"));
    } else if (contains(kRuleAdditions, key)) {
      AW_TRY(report_addition(key, name, context, findings));
    } else if (!contains(kRule, key)) {
      return undeclared(place, key, kRule);
    }
  }
  // A scope that is not a string, or is any string but `project`, passes this test without a
  // message.
  if (const JsonValue* scope = rule.find("scope"); !context.native && scope != nullptr &&
                                                   scope->is_string() &&
                                                   scope->as_string() == "project") {
    // The value is written into the place, so the message reads `allowed[0].scope: project` and
    // shows that the value is refused, not the key.
    return native_only(place + ".scope: project", "use `scope: folder`");
  }
  if (const JsonValue* from = rule.find("from")) {
    // Must run before the check against kFrom, which lacks both names and would answer with the
    // general undeclared-key message instead of pointing to `to`. It applies to both layouts.
    for (std::string_view edge_key : {"dependencyKind", "dependencyKindNot"}) {
      if (from->is_object() && from->find(edge_key) != nullptr) {
        return invalid_configuration(fmt::format(
            "`{0}.from.{1}`: `{1}` is a property of the edge, not of the module that imports; "
            "write it under `to`",
            place, edge_key));
      }
    }
    AW_TRY(check_object_keys(*from, place + ".from", kFrom));
    // Comes after the name check, so a misspelt key is reported ahead of a cross-language one. A
    // null or absent side has nothing to refuse.
    AW_TRY(refuse_cross_language_keys(*from, place + ".from", layout));
  }
  if (const JsonValue* module = rule.find("module")) {
    AW_TRY(check_object_keys(*module, place + ".module", kModule));
  }
  if (const JsonValue* to = rule.find("to")) {
    AW_TRY(check_object_keys(*to, place + ".to", kTo));
    AW_TRY(refuse_cross_language_keys(*to, place + ".to", layout));
    if (to->is_object()) {
      for (std::string_view via_key : {"via", "viaOnly"}) {
        const JsonValue* via = to->find(via_key);
        // Other forms, such as the plain string in `"via": "x"`, have no keys to check and pass
        // here.
        if (via != nullptr && via->is_object()) {
          AW_TRY(check_object_keys(*via, fmt::format("{}.to.{}", place, via_key), kVia));
        }
      }
    }
  }
  return ok();
}

}  // namespace

Status check_object_keys(const JsonValue& value, std::string_view place, const Keys& allowed) {
  // Lets a key written with no value, such as `from: null`, count as left out. Callers that need
  // an object must test for it themselves, as check_graph_filter does.
  if (value.is_null()) {
    return ok();
  }
  if (!value.is_object()) {
    return invalid_configuration(fmt::format("`{}` must be an object", place));
  }
  for (const model::JsonMember& m : value.as_object()) {
    if (!contains(allowed, m.key())) {
      return undeclared(place, m.key(), allowed);
    }
  }
  return ok();
}

Status check_graph_filter(const JsonValue& value, std::string_view place) {
  AW_TRY(check_object_keys(value, place, kGraph));
  // Catches null, which the key check above accepts, along with `{}`. Either would be a filter
  // without effect.
  if (!value.is_object() || value.as_object().empty()) {
    return invalid_configuration(
        fmt::format("`{}` removes nothing; write `ignore`, `dependencyTypesNot`, `modulesNot`, "
                    "`chainsThrough` or `redirect`, or remove it",
                    place));
  }
  if (const JsonValue* redirect = value.find("redirect")) {
    if (!redirect->is_array()) {
      return invalid_configuration(
          fmt::format("`{}.redirect` must be a list of `{{ to, into }}` entries", place));
    }
    // An empty list passes, since there is no entry to examine.
    for (std::size_t i = 0; i < redirect->as_array().size(); ++i) {
      const JsonValue& entry = redirect->as_array()[i];
      const std::string entry_place = fmt::format("{}.redirect[{}]", place, i);
      AW_TRY(check_object_keys(entry, entry_place, kRedirect));
      // A null entry has passed the key check, so its kind is tested before the lookup. Such an
      // entry then fails as having no `to`, which leaves the later lookup of `into` with objects
      // only.
      const JsonValue* to = entry.is_object() ? entry.find("to") : nullptr;
      if (to == nullptr || to->is_null()) {
        return invalid_configuration(fmt::format(
            "`{}` has no `to`; name the modules whose imports lead elsewhere", entry_place));
      }
      const JsonValue* into = entry.find("into");
      // Unlike `to`, whose kind is not tested here, `into` must be a string and not an empty one.
      if (into == nullptr || !into->is_string() || into->as_string().empty()) {
        return invalid_configuration(fmt::format(
            "`{}.into` must be the path of the module the imports lead to", entry_place));
      }
    }
  }
  if (const JsonValue* ignore = value.find("ignore")) {
    if (!ignore->is_array()) {
      return invalid_configuration(
          fmt::format("`{}.ignore` must be a list of `{{ from, to }}` entries", place));
    }
    for (std::size_t i = 0; i < ignore->as_array().size(); ++i) {
      const JsonValue& entry = ignore->as_array()[i];
      const std::string entry_place = fmt::format("{}.ignore[{}]", place, i);
      AW_TRY(check_object_keys(entry, entry_place, kIgnore));
      // A null entry and `{}` name neither end of an edge and are refused alike; one of the two
      // keys is enough.
      if (!entry.is_object() || entry.as_object().empty()) {
        return invalid_configuration(fmt::format(
            "`{}` has neither `from` nor `to`, so it would remove every edge; name the importer, "
            "the imported module or both",
            entry_place));
      }
    }
  }
  return ok();
}

Status refuse_cross_language_keys(const JsonValue& side,
                                  std::string_view place,
                                  ConfigurationKind layout) {
  if (layout == ConfigurationKind::kNative || !side.is_object()) {
    return ok();
  }
  // Follows the list's order, not the object's: with `dependencyKind` written before `language`,
  // the refusal still names `language`.
  for (std::string_view key : kCrossLanguage) {
    if (side.find(key) != nullptr) {
      return native_only(fmt::format("{}.{}", place, key), "remove the key");
    }
  }
  return ok();
}

CompatFinding baseline_not_applied_finding() {
  return CompatFinding{
      "options.baseline is recorded but not applied: baseline modes arrive in wave 2", {}};
}

Result<std::vector<CompatFinding>> check_configuration_keys(
    const JsonObject& object,
    const BuildContext& context,
    const std::vector<std::string>& written_keys) {
  std::vector<CompatFinding> findings;
  // The keys as written, then any key the object gained since (the expansion may add
  // `forbidden`).
  std::vector<std::string_view> top;
  // These are views into the caller's strings, which outlive this call. The written order is kept,
  // and it decides the order of the findings and which addition fails under the switch.
  for (const std::string& key : written_keys) {
    top.push_back(key);
  }
  for (const model::JsonMember& m : object) {
    // Keeps a key that is in both sources from being reported twice. With no written keys, the
    // object's own keys are taken in their order.
    if (std::find(top.begin(), top.end(), m.key()) == top.end()) {
      top.push_back(m.key());
    }
  }
  for (std::string_view key : top) {
    if (!contains(kTopLevel, key)) {
      return undeclared("config", key, kTopLevel);
    }
    if (!contains(kTopLevelOwn, key)) {
      AW_TRY(report_addition(key, std::nullopt, context, findings));
    }
  }
  // The lists are visited in this fixed order whatever the file's order, so an error in
  // `forbidden` is told before one in `allowed`.
  for (std::string_view list : {"forbidden", "allowed", "required"}) {
    const JsonValue* rules = object.find(list);
    // A list left out and one written as null both mean no rules.
    if (rules == nullptr || rules->is_null()) {
      continue;
    }
    if (!rules->is_array()) {
      return invalid_configuration(fmt::format("`{}` must be an array", list));
    }
    for (std::size_t i = 0; i < rules->as_array().size(); ++i) {
      const JsonValue& rule = rules->as_array()[i];
      const std::string place = fmt::format("{}[{}]", list, i);
      if (!rule.is_object()) {
        return invalid_configuration(fmt::format("`{}` must be an object", place));
      }
      AW_TRY(check_rule(rule.as_object(), place, context, findings));
    }
  }
  if (const JsonValue* options = object.find("options")) {
    const Keys allowed(kOptionsKeys.begin(), kOptionsKeys.end());
    AW_TRY(check_object_keys(*options, "options", allowed));
    // The kind is tested again because null options pass the key check. Presence alone counts, so
    // `"baseline": null` gives the finding too, and neither strict_compat nor native changes that.
    if (options->is_object() && options->find("baseline") != nullptr) {
      findings.push_back(baseline_not_applied_finding());
    }
  }
  return findings;
}

}  // namespace aw::config
