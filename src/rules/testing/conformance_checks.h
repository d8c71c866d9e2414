// The checks of the conformance harness's fuzz target, shared with the test that replays its
// corpus: any input either answers with one compact JSON object that holds at most "result", or
// fails with a text of one of the two error forms.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "model/json_reader.h"
#include "model/json_writer.h"
#include "rules/conformance.h"

namespace aw::rules::testing {

// The functions the fuzz input may aim at: its first byte picks one, and the rest splits at the
// first line feed into the constructor arguments and the calls. An input whose first byte is
// past the table is taken whole as a request text.
struct ConformanceTarget {
  std::string_view module, export_name, path;
};
inline constexpr std::array<ConformanceTarget, 24> kConformanceTargets{{
    {"#graph/order.mjs", "compareRules", "[]"},
    {"#graph/order.mjs", "compareModules", "[]"},
    {"#graph/order.mjs", "compareSeverities", "[]"},
    {"#graph/order.mjs", "compareViolations", "[]"},
    {"#graph/rules.mjs", "findRuleByName", "[]"},
    {"#graph/rules.mjs", "ruleSetHasLicenseRule", "[]"},
    {"#graph/focus.mjs", "default", "[]"},
    {"#graph/filters.mjs", "applyFilters", "[]"},
    {"#graph/collapse-folder.mjs", "default", "[]"},
    {"#graph/collapse-pattern.mjs", "default", "[]"},
    {"#graph/indexed-graph.mjs", "default", R"(["getPath"])"},
    {"#graph/indexed-graph.mjs", "default", R"(["getCycle"])"},
    {"#graph/indexed-graph.mjs", "default", R"(["findVertexByName"])"},
    {"#graph/indexed-graph.mjs", "default", R"(["findTransitiveDependents"])"},
    {"#graph/indexed-graph.mjs", "default", R"(["findTransitiveDependencies"])"},
    {"#graph/dependency-sets.mjs", "default", R"(["getDependents"])"},
    {"#check/index.mjs", "validateModule", "[]"},
    {"#check/index.mjs", "validateFolder", "[]"},
    {"#check/index.mjs", "validateDependency", "[]"},
    {"#check/matchers.mjs", "matchesAncestor", "[]"},
    {"#check/module-rule.mjs", "default", R"(["match"])"},
    {"#check/dependency-rule.mjs", "default", R"(["match"])"},
    {"#check/folder-rule.mjs", "default", R"(["match"])"},
    {"#check/module-rule-helpers.mjs", "matchesDependentsRule", "[]"},
}};

// The request text the input stands for.
inline std::string conformance_request_of(std::string_view input) {
  if (input.empty() || static_cast<unsigned char>(input[0]) >= kConformanceTargets.size()) {
    return std::string(input);
  }
  const ConformanceTarget& t = kConformanceTargets[static_cast<unsigned char>(input[0])];
  std::string_view rest = input.substr(1);
  std::size_t split = rest.find('\n');
  std::string_view ctor = split == rest.npos ? std::string_view("null") : rest.substr(0, split);
  std::string_view calls = split == rest.npos ? rest : rest.substr(split + 1);
  return R"({"module":")" + std::string(t.module) + R"(","export":")" +
         std::string(t.export_name) + R"(","path":)" + std::string(t.path) +
         R"(,"constructorArgs":)" + std::string(ctor) + R"(,"calls":)" + std::string(calls) + "}";
}

// "" when the outcome has the promised shape, else what is wrong.
inline std::string check_conformance_input(std::string_view input) {
  std::variant<std::string, ConformanceError> out =
      run_conformance_request(conformance_request_of(input));
  if (const ConformanceError* e = std::get_if<ConformanceError>(&out)) {
    std::string text = display_conformance_error(*e);
    if (std::holds_alternative<ConformanceError::NotPorted>(e->variant)) {
      return text.ends_with(": not ported") ? "" : "not-ported text: " + text;
    }
    return text.starts_with("argument ") ? "" : "bad-argument text: " + text;
  }
  const std::string& response = std::get<std::string>(out);
  Result<model::JsonValue> parsed = model::parse_json(response);
  if (!parsed.has_value() || !parsed->is_object()) {
    return "response is no JSON object: " + response;
  }
  const model::JsonObject& object = parsed->as_object();
  if (object.size() > 1 || (object.size() == 1 && object.find("result") == nullptr)) {
    return "response holds more than the result: " + response;
  }
  Result<std::string> again = model::write_json_value(*parsed, model::JsonStyle::kCompact);
  if (!again.has_value() || *again != response) {
    return "response is not compact JSON: " + response;
  }
  return "";
}

}  // namespace aw::rules::testing
