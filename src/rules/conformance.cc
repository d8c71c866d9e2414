// The conformance harness: the request reader's output mapped onto the engine's operations by
// one dispatch table.
#include "rules/conformance.h"

#include <array>
#include <functional>
#include <limits>
#include <memory>

#include "model/json_writer.h"
#include "model/vocab.h"
#include "rules/bridge_rules.h"
#include "rules/consolidate.h"
#include "rules/derive.h"
#include "rules/graph/indexed.h"
#include "rules/order.h"
#include "rules/report_filters.h"
#include "rules/validate.h"

namespace aw::rules {

namespace {

using Outcome = ConformanceResult;

ConformanceError bad_argument(std::size_t n, std::string message) {
  return ConformanceError{ConformanceError::BadArgument{n, std::move(message)}};
}

// Keeps the path as separate segments, since the error text writes them out one by one after the
// export.
ConformanceError not_ported(const Request& r) {
  return ConformanceError{ConformanceError::NotPorted{r.module, r.export_name, r.path}};
}

// The concatenated call arguments; one past the end reads as null, or as absent where a row
// says so.
class Arguments {
 public:
  // Flattens the call lists into one sequence: calls [["warn"],["error"]] give argument 0 "warn"
  // and argument 1 "error", just as [["warn","error"]] does. The values are copied.
  explicit Arguments(const Request& request) {
    for (const std::vector<JsonValue>& list : request.calls) {
      values_.insert(values_.end(), list.begin(), list.end());
    }
  }
  // The static null gives the returned reference something to bind to past the end, so rows can
  // read a[1] or a[2] without checking how many arguments came.
  const JsonValue& operator[](std::size_t n) const {
    static const JsonValue kNull;
    return n < values_.size() ? values_[n] : kNull;
  }
  // Tells a missing argument from an explicit null, which operator[] does not. Callers that need a
  // missing argument to read as "undefined" pass this pointer on to argument_text.
  const JsonValue* present(std::size_t n) const {
    return n < values_.size() ? &values_[n] : nullptr;
  }

 private:
  std::vector<JsonValue> values_;
};

// Wraps the value in a one-property object so that it goes through the same text conversion as a
// module's attribute. Names and attributes compared in find_vertex_by_name therefore follow one
// set of conversion rules.
std::string argument_text(const JsonValue* v) {
  if (v == nullptr) {
    return "undefined";
  }
  JsonObject holder;
  holder.append_new("v", *v);
  return get_json_property_text(JsonValue(std::move(holder)), "v");
}

// Anything but an array becomes an empty list and not an error, so a request with null modules
// still gets an answer.
JsonArray modules_argument(const JsonValue& v) {
  return v.is_array() ? v.as_array() : JsonArray{};
}

// The index n serves the error message alone. It must be the zero-based position the rule was
// taken from, or the error names the wrong argument.
std::variant<config::Rule, ConformanceError> read_rule_argument(const JsonValue& v, std::size_t n) {
  Result<config::Rule> rule = rules_rule_from_value(v);
  if (!rule.has_value()) {
    return bad_argument(n, rule.error().message);
  }
  return std::move(*rule);
}

// The rule lists and the severity a prepared rule set refers to.
struct RuleSetArgument {
  std::vector<config::Rule> forbidden, allowed, required;
  std::optional<model::Severity> allowed_severity;
};

// The lists sit on the heap so that their addresses hold when the result is moved, as prepared
// rule sets refer to them. Lists are read in the order forbidden, allowed, required, and the first
// that fails decides the error: with faults in both allowed and forbidden, the message is about
// forbidden. The argument number is fixed at 0, so callers must pass the rule set as the first
// argument.
std::variant<std::unique_ptr<RuleSetArgument>, ConformanceError> read_rule_set_argument(
    const JsonValue& v) {
  auto out = std::make_unique<RuleSetArgument>();
  for (auto [key, into] :
       {std::pair{"forbidden", &out->forbidden}, std::pair{"allowed", &out->allowed}}) {
    Result<std::vector<config::Rule>> list = rules_request_rule_list(v, key);
    if (!list.has_value()) {
      return bad_argument(0, list.error().message);
    }
    *into = std::move(*list);
  }
  // A severity that is no string, or is a word parse_severity does not accept, leaves the field
  // empty; it is not an error.
  if (const JsonValue* severity = v.find("allowedSeverity");
      severity != nullptr && severity->is_string()) {
    model::WordResult<model::Severity> word = model::parse_severity(severity->as_string());
    if (word.has_value()) {
      out->allowed_severity = word.value();
    }
  }
  Result<std::vector<config::Rule>> required = rules_request_rule_list(v, "required");
  if (!required.has_value()) {
    return bad_argument(0, required.error().message);
  }
  out->required = std::move(*required);
  return out;
}

// Takes an unsigned integer of up to 4294967295. Other values count as no depth and raise no
// error: 1.0 is not held as an unsigned integer, and 4294967296 is one too large to fit.
std::optional<std::uint32_t> depth_value(const JsonValue* v) {
  if (v != nullptr && v->is_unsigned() &&
      v->as_unsigned() <= std::numeric_limits<std::uint32_t>::max()) {
    return static_cast<std::uint32_t>(v->as_unsigned());
  }
  return std::nullopt;
}

// An array of patterns becomes one alternation: ["^a","^b"] gives "^a|^b". An empty array gives an
// empty string, which is still a present pattern, while a value that is neither string nor array
// gives none.
std::optional<std::string> pattern_value(const JsonValue* v) {
  if (v == nullptr) {
    return std::nullopt;
  }
  if (v->is_string()) {
    return std::string(v->as_string());
  }
  if (v->is_array()) {
    std::string joined;
    // A flag, and not a test for an empty `joined`, decides on the separator, so an empty first
    // item would still be followed by its '|'.
    bool first = true;
    for (std::string_view item : collect_json_string_items(v->as_array())) {
      if (!first) {
        joined += '|';
      }
      joined += item;
      first = false;
    }
    return joined;
  }
  return std::nullopt;
}

// Accepts a long and a short form: {"path":"^a","depth":2} sets both fields, while a bare "^a" or
// an array of patterns sets the path and leaves the depth empty.
config::PathDepthFilter read_filter_argument(const JsonValue& v) {
  config::PathDepthFilter filter;
  if (v.is_object()) {
    filter.path = pattern_value(v.find("path"));
    filter.depth = depth_value(v.find("depth"));
  } else {
    filter.path = pattern_value(&v);
  }
  return filter;
}

ReportFilters read_report_filters_argument(const JsonValue& v) {
  ReportFilters filters;
  if (!v.is_object()) {
    return filters;
  }
  for (auto [key, slot] :
       {std::pair{"exclude", &filters.exclude}, std::pair{"includeOnly", &filters.include_only},
        std::pair{"focus", &filters.focus}, std::pair{"reaches", &filters.reaches},
        std::pair{"highlight", &filters.highlight}}) {
    // A key that is present fills its slot whatever its value: null leaves a filter with neither
    // path nor depth, which differs from an empty slot.
    if (const JsonValue* value = v.find(key)) {
      *slot = read_filter_argument(*value);
    }
  }
  // Runs after the loop because it needs the focus filter already read. The separate key is a
  // fallback: "focus":"^a" with "focusDepth":2 gets depth 2, but a focus object with its own depth
  // 1 keeps 1. Without a focus, the key has no effect.
  if (filters.focus && !filters.focus->depth) {
    filters.focus->depth = depth_value(v.find("focusDepth"));
  }
  return filters;
}

JsonValue array_of(JsonArray values) {
  return JsonValue(std::move(values));
}

JsonValue strings_of(const std::vector<std::string>& texts) {
  JsonArray out;
  out.reserve(texts.size());
  for (const std::string& t : texts) {
    out.emplace_back(t);
  }
  return JsonValue(std::move(out));
}

// Reduces a comparison result to its sign, so 7 becomes 1 and -3 becomes -1. Answers then do not
// depend on the size of the number a comparison returns.
JsonValue order_of(int order) {
  return JsonValue(order < 0 ? -1 : order > 0 ? 1 : 0);
}

std::optional<std::string_view> severity_argument(const JsonValue& v) {
  return v.is_string() ? std::optional<std::string_view>(v.as_string()) : std::nullopt;
}

// The rows that read one rule, prepared, and run a test of it.
template <class Test>
Outcome with_rule(const JsonValue& value, std::size_t n, Test test) {
  // The read comes first, so a rule that does not read ends the call before `test` runs. The
  // prepared rule is local to this function; a test must return a value that does not refer to it.
  std::variant<config::Rule, ConformanceError> rule = read_rule_argument(value, n);
  if (ConformanceError* e = std::get_if<ConformanceError>(&rule)) {
    return std::move(*e);
  }
  const PreparedRule prepared = prepare_rule(std::get<config::Rule>(rule));
  return std::optional<JsonValue>(JsonValue(test(prepared)));
}

Outcome with_rule_set(const JsonValue& value,
                      const JsonValue& subject,
                      const JsonValue& partner,
                      ValidationMode mode) {
  auto read = read_rule_set_argument(value);
  if (ConformanceError* e = std::get_if<ConformanceError>(&read)) {
    return std::move(*e);
  }
  // The pointer inside `read` owns the lists that the prepared set refers to, so `read` has to
  // stay in scope until validation is done.
  const RuleSetArgument& set = *std::get<std::unique_ptr<RuleSetArgument>>(read);
  const PreparedRuleSet prepared =
      prepare_rule_set(set.forbidden, set.allowed, set.required, set.allowed_severity);
  // The language groups are empty, so a forbidden rule whose `from` asks for language "typescript"
  // does not match here and the dependency stays valid.
  return std::optional<JsonValue>(
      validate_against_rules(prepared, subject, partner, mode, LanguageGroups{}));
}

std::optional<JsonValue> find_vertex_by_name(const JsonArray& modules,
                                             std::string_view attribute,
                                             std::string_view name) {
  // Walks backwards so that the last of several modules with one name is found: of two modules "x"
  // with n 1 and n 2, the second is returned.
  for (auto it = modules.rbegin(); it != modules.rend(); ++it) {
    if (get_json_property_text(*it, attribute) != name) {
      continue;
    }
    JsonValue copy = *it;
    // An object module is returned with a `dependencies` array in place, empty if it had none. A
    // module that is no object is returned as it stands.
    if (copy.is_object()) {
      JsonArray deps;
      if (const JsonArray* list = json_array_property(*it, "dependencies")) {
        for (const JsonValue& d : *list) {
          JsonValue item = d;
          // A missing or falsy `name`, such as an empty string, is filled from `resolved`, or with
          // null when there is no `resolved`: {"resolved":"a"} gains "name":"a".
          if (item.is_object() && !is_truthy(item.find("name"))) {
            const JsonValue* resolved = item.find("resolved");
            // The conditional expression yields a copy of the value, so the item is not changed
            // while its own `resolved` is still being read.
            set_json_property(item, "name", resolved != nullptr ? *resolved : JsonValue());
          }
          deps.push_back(std::move(item));
        }
      }
      set_json_property(copy, "dependencies", JsonValue(std::move(deps)));
    }
    return copy;
  }
  return std::nullopt;
}

// 0 means no limit. A depth that is absent or does not read, such as 1.0, therefore walks the
// whole chain.
std::uint32_t transitive_depth(const Arguments& args) {
  return depth_value(args.present(1)).value_or(0);
}

Outcome run_indexed_module_graph_method(const Request& request,
                                        const Arguments& args,
                                        std::string_view member) {
  JsonArray modules;
  std::string attribute = "source";
  if (request.constructor_args) {
    const std::vector<JsonValue>& ctor = *request.constructor_args;
    if (!ctor.empty()) {
      modules = modules_argument(ctor[0]);
    }
    // A second constructor argument that is no string keeps "source", so [modules,7] behaves like
    // [modules].
    if (ctor.size() > 1 && ctor[1].is_string()) {
      attribute = std::string(ctor[1].as_string());
    }
  }
  // The graph is rebuilt for the request and discarded with it. It is built even if the member
  // turns out to be unknown.
  const IndexedModuleGraph index = build_graph_index(modules, attribute);
  if (member == "getPath") {
    // These texts come from operator[], so a missing name reads as null here, whereas the lookups
    // further down use present() and get "undefined".
    return std::optional<JsonValue>(
        array_of(getPath(index, argument_text(&args[0]), argument_text(&args[1]))));
  }
  if (member == "getCycle") {
    return std::optional<JsonValue>(
        array_of(getCycle(index, argument_text(&args[0]), argument_text(&args[1]))));
  }
  if (member == "findVertexByName") {
    // Searches the module list itself and not the index, because the answer is a whole module with
    // its dependencies completed.
    return find_vertex_by_name(modules, attribute, argument_text(args.present(0)));
  }
  if (member == "findTransitiveDependents") {
    return std::optional<JsonValue>(strings_of(
        findTransitiveDependents(index, argument_text(args.present(0)), transitive_depth(args))));
  }
  if (member == "findTransitiveDependencies") {
    return std::optional<JsonValue>(strings_of(
        findTransitiveDependencies(index, argument_text(args.present(0)), transitive_depth(args))));
  }
  return not_ported(request);
}

Outcome run_dependency_set_method(const Request& request,
                                  const Arguments& args,
                                  std::string_view member) {
  JsonArray modules;
  if (request.constructor_args && !request.constructor_args->empty()) {
    modules = modules_argument((*request.constructor_args)[0]);
  }
  const DependencySetGraph graph = build_dependency_set_graph(modules);
  if (member == "getDependents") {
    // The argument goes in as a JSON value, not as text: the caller hands over a module object
    // such as {"source":"b"}, not a bare name.
    return std::optional<JsonValue>(strings_of(getDependents(graph, args[0])));
  }
  if (member == "moduleHasDependents") {
    return std::optional<JsonValue>(JsonValue(moduleHasDependents(graph, args[0])));
  }
  return not_ported(request);
}

// One table entry. `member` is the request path joined with dots, empty when the export itself is
// called. `run` is a plain function pointer, so the row lambdas cannot capture; what they need
// comes from the arguments or from namespace scope.
struct Row {
  std::string_view module;
  std::string_view export_name;
  std::string_view member;
  Outcome (*run)(const Arguments& a);
};

// Makes a present result. A JSON null wrapped here is still an answer and is written as
// {"result":null}, unlike an empty optional, which gives {}.
std::optional<JsonValue> some(JsonValue v) {
  return v;
}

// Lives at namespace scope so that the captureless row lambdas can name it.
const LanguageGroups kNoGroups;

// The size must equal the number of rows. More rows than the size do not compile; fewer leave
// blank rows at the end with empty names and a null `run`. Adding or removing a row means changing
// the number too.
constexpr std::array<Row, 26> kRows{{
    {"#graph/order.mjs", "compareRules", "",
     [](const Arguments& a) -> Outcome { return some(order_of(compareRules(a[0], a[1]))); }},
    {"#graph/order.mjs", "compareModules", "",
     [](const Arguments& a) -> Outcome { return some(order_of(compareModules(a[0], a[1]))); }},
    {"#graph/order.mjs", "compareSeverities", "",
     [](const Arguments& a) -> Outcome {
       return some(order_of(compareSeverities(severity_argument(a[0]), severity_argument(a[1]))));
     }},
    {"#graph/order.mjs", "compareViolations", "",
     [](const Arguments& a) -> Outcome { return some(order_of(compareViolations(a[0], a[1]))); }},
    {"#graph/rules.mjs", "findRuleByName", "",
     [](const Arguments& a) -> Outcome { return findRuleByName(a[0], argument_text(&a[1])); }},
    {"#graph/rules.mjs", "ruleSetHasLicenseRule", "",
     [](const Arguments& a) -> Outcome {
       return some(JsonValue(rule_set_has_license_rule(a[0])));
     }},
    {"#graph/rules.mjs", "ruleSetHasDeprecationRule", "",
     [](const Arguments& a) -> Outcome {
       return some(JsonValue(rule_set_has_deprecation_rule(a[0])));
     }},
    {"#graph/focus.mjs", "default", "",
     [](const Arguments& a) -> Outcome {
       // Without a truthy path the first argument comes back untouched, even if it is no array: 7
       // with {"path":""} answers 7.
       if (!a[1].is_object() || !is_truthy(a[1].find("path"))) {
         return some(a[0]);
       }
       return some(
           array_of(apply_focus_filter(modules_argument(a[0]), read_filter_argument(a[1]))));
     }},
    {"#graph/filters.mjs", "applyFilters", "",
     [](const Arguments& a) -> Outcome {
       // A falsy filter argument such as 0 or "" returns the first argument untouched. An object
       // goes through the filter pass, where a first argument that is no array counts as an empty
       // list.
       if (!is_truthy(&a[1])) {
         return some(a[0]);
       }
       return some(array_of(
           apply_report_filters(modules_argument(a[0]), read_report_filters_argument(a[1]))));
     }},
    {"#graph/collapse-folder.mjs", "default", "",
     [](const Arguments& a) -> Outcome {
       return some(array_of(consolidate_to_folders(modules_argument(a[0]))));
     }},
    {"#graph/collapse-pattern.mjs", "default", "",
     [](const Arguments& a) -> Outcome {
       return some(array_of(consolidate_to_pattern(modules_argument(a[0]), argument_text(&a[1]))));
     }},
    {"#check/index.mjs", "validateModule", "",
     [](const Arguments& a) -> Outcome {
       // A module is judged alone, so the partner is an empty object and not one of the call's
       // arguments.
       return with_rule_set(a[0], a[1], JsonValue(JsonObject()), ValidationMode::kModule);
     }},
    {"#check/index.mjs", "validateFolder", "",
     [](const Arguments& a) -> Outcome {
       return with_rule_set(a[0], a[1], a[2], ValidationMode::kFolderDependency);
     }},
    {"#check/index.mjs", "validateDependency", "",
     [](const Arguments& a) -> Outcome {
       return with_rule_set(a[0], a[1], a[2], ValidationMode::kDependency);
     }},
    {"#check/matchers.mjs", "matchesAncestor", "",
     [](const Arguments& a) -> Outcome {
       // Capturing the arguments by reference is sound because with_rule runs the test before it
       // returns.
       return with_rule(a[0], 0,
                        [&](const PreparedRule& r) { return matches_ancestor(r, a[1], a[2]); });
     }},
    {"#check/module-rule.mjs", "default", "isInteresting",
     [](const Arguments& a) -> Outcome {
       return with_rule(a[0], 0, [](const PreparedRule& r) {
         return is_interesting(r, ValidationMode::kModule);
       });
     }},
    {"#check/module-rule.mjs", "default", "match",
     [](const Arguments& a) -> Outcome {
       // In the `match` rows the rule comes last, after what it is matched against, while
       // `isInteresting` has it first. The number passed along has to follow that position: 1
       // here, 2 where a dependency comes in between.
       return with_rule(
           a[1], 1, [&](const PreparedRule& r) { return match_module_rule(r, a[0], kNoGroups); });
     }},
    {"#check/dependency-rule.mjs", "default", "isInteresting",
     [](const Arguments& a) -> Outcome {
       return with_rule(a[0], 0, [](const PreparedRule& r) {
         return is_interesting(r, ValidationMode::kDependency);
       });
     }},
    {"#check/dependency-rule.mjs", "default", "match",
     [](const Arguments& a) -> Outcome {
       return with_rule(a[2], 2, [&](const PreparedRule& r) {
         return match_dependency_rule(r, a[0], a[1], kNoGroups);
       });
     }},
    {"#check/folder-rule.mjs", "default", "isInteresting",
     [](const Arguments& a) -> Outcome {
       return with_rule(a[0], 0, [](const PreparedRule& r) {
         return is_interesting(r, ValidationMode::kFolderDependency);
       });
     }},
    {"#check/folder-rule.mjs", "default", "match",
     [](const Arguments& a) -> Outcome {
       return with_rule(a[2], 2, [&](const PreparedRule& r) {
         return match_folder_dependency_rule(r, a[0], a[1]);
       });
     }},
    {"#check/required-rule.mjs", "default", "",
     [](const Arguments& a) -> Outcome {
       // True means the rule is violated: a module "a" with no dependencies, under a rule that
       // requires "^b" of "^a", answers true.
       return with_rule(a[0], 0,
                        [&](const PreparedRule& r) { return violates_required_rule(r, a[1]); });
     }},
    {"#check/module-rule-helpers.mjs", "matchesOrphanRule", "",
     [](const Arguments& a) -> Outcome {
       return with_rule(
           a[0], 0, [&](const PreparedRule& r) { return matches_orphan_rule(r, a[1], kNoGroups); });
     }},
    {"#check/module-rule-helpers.mjs", "matchesReachesRule", "",
     [](const Arguments& a) -> Outcome {
       return with_rule(a[0], 0,
                        [&](const PreparedRule& r) { return matches_reaches_rule(r, a[1]); });
     }},
    {"#check/module-rule-helpers.mjs", "matchesReachableRule", "",
     [](const Arguments& a) -> Outcome {
       return with_rule(a[0], 0,
                        [&](const PreparedRule& r) { return matches_reachable_rule(r, a[1]); });
     }},
    {"#check/module-rule-helpers.mjs", "matchesDependentsRule", "",
     [](const Arguments& a) -> Outcome {
       return with_rule(a[0], 0,
                        [&](const PreparedRule& r) { return matches_dependents_rule(r, a[1]); });
     }},
}};

// Joins the path with dots: ["a","b"] gives "a.b". Both [] and [""] give the empty text, so either
// one reaches a row whose member is empty.
std::string joined_member(const std::vector<std::string>& path) {
  std::string member;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) {
      member += '.';
    }
    member += path[i];
  }
  return member;
}

}  // namespace

std::string display_conformance_error(const ConformanceError& error) {
  if (const auto* e = std::get_if<ConformanceError::NotPorted>(&error.variant)) {
    std::string text = e->module + " " + e->export_name;
    for (const std::string& segment : e->path) {
      text += "." + segment;
    }
    return text + ": not ported";
  }
  // The variant has two alternatives, so once NotPorted is ruled out this std::get cannot throw on
  // a variant that holds a value.
  const auto& e = std::get<ConformanceError::BadArgument>(error.variant);
  return "argument " + std::to_string(e.argument) + ": " + e.message;
}

std::optional<JsonValue> findRuleByName(const JsonValue& rule_set, std::string_view name) {
  if (!rule_set.is_object()) {
    return std::nullopt;
  }
  // The `allowed` list is not searched, so a name found there alone gives no result. Because
  // `forbidden` comes first, it wins over a `required` rule of the same name.
  for (std::string_view key : {"forbidden", "required"}) {
    const JsonArray* rules = json_array_property(rule_set, key);
    if (rules == nullptr) {
      continue;
    }
    for (const JsonValue& rule : *rules) {
      const JsonValue* n = rule.find("name");
      // Items that are no objects are passed over: in [3,{"name":"a"}] the 3 does not end the
      // search.
      if (rule.is_object() && n != nullptr && n->is_string() && n->as_string() == name) {
        return rule;
      }
    }
  }
  return std::nullopt;
}

ConformanceResult dispatch_conformance_call(const Request& request) {
  const Arguments args(request);
  const std::string member = joined_member(request.path);
  // The two graph classes are handled ahead of the table because their methods need the
  // constructor arguments, which a row's `run` does not receive.
  if (request.module == "#graph/indexed-graph.mjs" && request.export_name == "default") {
    return run_indexed_module_graph_method(request, args, member);
  }
  if (request.module == "#graph/dependency-sets.mjs" && request.export_name == "default") {
    return run_dependency_set_method(request, args, member);
  }
  if (request.module == "#check/module-rule-helpers.mjs" && member.empty()) {
    // The helpers read their rule before the export is looked at.
    std::variant<config::Rule, ConformanceError> rule = read_rule_argument(args[0], 0);
    // Just the error matters here; a rule that reads is dropped and read again by the row. An
    // unknown export of this module with rule 5 thus reports argument 0 and not "not ported".
    if (ConformanceError* e = std::get_if<ConformanceError>(&rule)) {
      return std::move(*e);
    }
  }
  // Module, export and joined member must match exactly, so a known export with an extra member
  // falls through to the error below.
  for (const Row& row : kRows) {
    if (row.module == request.module && row.export_name == request.export_name &&
        row.member == member) {
      return row.run(args);
    }
  }
  return not_ported(request);
}

std::variant<std::string, ConformanceError> run_conformance_request(std::string_view text) {
  Result<Request> request = read_conformance_request(text);
  if (!request.has_value()) {
    // Text that is not a request has no argument position, so it is reported under 0, the same
    // number as the first call argument.
    return bad_argument(0, "not a request: " + request.error().text());
  }
  ConformanceResult result = dispatch_conformance_call(*request);
  if (ConformanceError* e = std::get_if<ConformanceError>(&result)) {
    return std::move(*e);
  }
  JsonObject response;
  // An empty optional adds no property, which makes the response {}.
  if (std::optional<JsonValue>& value = std::get<std::optional<JsonValue>>(result)) {
    response.append_new("result", std::move(*value));
  }
  Result<std::string> written =
      model::write_json_value(JsonValue(std::move(response)), model::JsonStyle::kCompact);
  if (!written.has_value()) {
    return bad_argument(0, written.error().message);
  }
  return std::move(*written);
}

}  // namespace aw::rules
