// The conformance harness: dispatch rows with their exact answers and errors.
#include "rules/conformance.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace aw::rules {
namespace {

// Folds both outcomes into one string, so the tables below can state results and errors side by
// side. The "error: " prefix keeps an error from being taken for a response text.
std::string answer(std::string_view request) {
  std::variant<std::string, ConformanceError> out = run_conformance_request(request);
  if (const std::string* text = std::get_if<std::string>(&out)) {
    return *text;
  }
  return "error: " + display_conformance_error(std::get<ConformanceError>(out));
}

// Two modules that depend on each other, a on b as "local" and b on a as "npm". The different
// types show which edge a path or cycle went through. The outer brackets are the constructor's
// argument list, so the module list is its first argument.
constexpr std::string_view kTwoModules =
    R"([[{"source":"a","dependencies":[{"resolved":"b","dependencyTypes":["local"]}]},)"
    R"({"source":"b","dependencies":[{"resolved":"a","dependencyTypes":["npm"]}]}]])";

// A line of dependents: b depends on a, and c on b. From a, depth 1 stops at b, and no limit goes
// on to c.
constexpr std::string_view kChain =
    R"([[{"source":"a","dependents":["b"]},{"source":"b","dependents":["c"]},{"source":"c"}]])";

// Builds a request for a method of the indexed graph. `calls` and `ctor` are pasted in as raw
// JSON, so `ctor` may also be "null" or "[[]]" to try a graph without modules.
std::string indexed(std::string_view member,
                    std::string_view calls,
                    std::string_view ctor = kTwoModules) {
  return R"({"module":"#graph/indexed-graph.mjs","export":"default","path":[")" +
         std::string(member) + R"("],"constructorArgs":)" + std::string(ctor) + R"(,"calls":)" +
         std::string(calls) + "}";
}

// Builds a request without constructor arguments. The default path is empty and calls the export
// itself; R"(["match"])" names a member of it.
std::string call(std::string_view module,
                 std::string_view export_name,
                 std::string_view calls,
                 std::string_view path = "[]") {
  // The pieces are joined without escaping: module and export must be plain text that needs none
  // in JSON, and the other two must be complete JSON values.
  return R"({"module":")" + std::string(module) + R"(","export":")" + std::string(export_name) +
         R"(","path":)" + std::string(path) + R"(,"calls":)" + std::string(calls) + "}";
}

// Compares whole response texts, so property order and compact spacing count too. Where a row
// completes a module, the added properties are expected after those it already had.
TEST(ConformanceHarness, DispatchRowsAnswerExactly) {
  struct Case {
    // Owns its text, since the helpers return temporary strings. `want` can be a view because the
    // expected answers are literals.
    std::string request;
    std::string_view want;
  };
  // The cases pin down the edges of argument reading. Severities 1 and 2 are no strings, so both
  // count as absent and compare equal. From "a" in the chain, depth 1 gives a and b, while 1.0 and
  // 4294967296 do not read as depths and give a, b and c. A lookup without arguments finds the
  // module that has no "source", because a missing name and a missing attribute have the same
  // text. An empty path segment acts like no path.
  const Case cases[] = {
      // Order rows; no calls means null arguments, and several lists act as one.
      {call("#graph/order.mjs", "compareSeverities", R"([["error","warn"]])"), R"({"result":-1})"},
      {call("#graph/order.mjs", "compareSeverities", R"([["warn"],["error"]])"), R"({"result":1})"},
      {call("#graph/order.mjs", "compareSeverities", R"([[1,2]])"), R"({"result":0})"},
      {call("#graph/order.mjs", "compareRules", "[]"), R"({"result":0})"},
      {call("#graph/order.mjs", "compareRules", "[]", R"([""])"), R"({"result":0})"},
      {call("#graph/order.mjs", "compareModules", R"([[{"source":"b"},{"source":"a"}]])"),
       R"({"result":1})"},
      // Rule-set questions.
      {call("#graph/rules.mjs", "findRuleByName",
            R"([[{"forbidden":[{"name":"a","severity":"warn"}],"allowed":[{"name":"b"}]},"a"]])"),
       R"({"result":{"name":"a","severity":"warn"}})"},
      {call("#graph/rules.mjs", "findRuleByName",
            R"([[{"forbidden":[3,{"name":"a"}],"allowed":[{"name":"b"}]},"b"]])"),
       "{}"},
      {call("#graph/rules.mjs", "findRuleByName", R"([[{"required":[{"name":"r"}]},"r"]])"),
       R"({"result":{"name":"r"}})"},
      {call("#graph/rules.mjs", "findRuleByName", R"([[3,"a"]])"), "{}"},
      {call("#graph/rules.mjs", "ruleSetHasLicenseRule",
            R"([[{"allowed":[{"to":{"licenseNot":"x"}}]}]])"),
       R"({"result":true})"},
      {call("#graph/rules.mjs", "ruleSetHasDeprecationRule",
            R"([[{"required":[{"to":{"dependencyTypes":["deprecated"]}}]}]])"),
       R"({"result":false})"},
      // The graph index and its constructor.
      {indexed("getPath", R"([["a","b"]])"),
       R"({"result":[{"name":"b","dependencyTypes":["local"]}]})"},
      {indexed("getCycle", R"([["a","b"]])"),
       R"({"result":[{"name":"b","dependencyTypes":["local"]},{"name":"a","dependencyTypes":["npm"]}]})"},
      {indexed("getPath", R"([["a","b"]])", "null"), R"({"result":[]})"},
      {indexed("getPath", "[]", "[[]]"), R"({"result":[]})"},
      {indexed("findVertexByName", R"([["b"]])"),
       R"({"result":{"source":"b","dependencies":[{"resolved":"a","dependencyTypes":["npm"],"name":"a"}]}})"},
      {indexed("findVertexByName", R"([["c"]])"), "{}"},
      {indexed("findVertexByName", R"([["x"]])",
               R"([[{"source":"x","n":1},{"source":"x","n":2}]])"),
       R"({"result":{"source":"x","n":2,"dependencies":[]}})"},
      {indexed("findVertexByName", "[]", R"([[{"name":"x"}]])"),
       R"({"result":{"name":"x","dependencies":[]}})"},
      // An attribute that is no string falls back to "source".
      {indexed("findVertexByName", R"([["a"]])", R"([[{"source":"a"}],7])"),
       R"({"result":{"source":"a","dependencies":[]}})"},
      {indexed("findVertexByName", R"([["k"]])", R"([[{"source":"a","key":"k"}],"key"])"),
       R"({"result":{"source":"a","key":"k","dependencies":[]}})"},
      {indexed("findTransitiveDependencies", R"([["a",1]])"), R"({"result":["a","b"]})"},
      {indexed("findTransitiveDependents", R"([["a"]])"), R"({"result":["a"]})"},
      {indexed("findTransitiveDependents", R"([["a",1]])", kChain), R"({"result":["a","b"]})"},
      {indexed("findTransitiveDependents", R"([["a",1.0]])", kChain),
       R"({"result":["a","b","c"]})"},
      {indexed("findTransitiveDependents", R"([["a",4294967296]])", kChain),
       R"({"result":["a","b","c"]})"},
      // Dependency sets.
      {R"({"module":"#graph/dependency-sets.mjs","export":"default","path":["getDependents"],)"
       R"("constructorArgs":[[{"source":"a","dependencies":[{"resolved":"b"}]},{"source":"b"}]],)"
       R"("calls":[[{"source":"b"}]]})",
       R"({"result":["a"]})"},
      {R"({"module":"#graph/dependency-sets.mjs","export":"default","path":["moduleHasDependents"],)"
       R"("calls":[[{"source":"b"}]]})",
       R"({"result":false})"},
      // Filters and consolidation.
      {call("#graph/filters.mjs", "applyFilters", R"([[5,""]])"), R"({"result":5})"},
      {call("#graph/filters.mjs", "applyFilters", R"([[[{"source":"a"}],0]])"),
       R"({"result":[{"source":"a"}]})"},
      {call("#graph/focus.mjs", "default", R"([[7,{"path":""}]])"), R"({"result":7})"},
      {call("#graph/collapse-pattern.mjs", "default", "[]"), R"({"result":[]})"},
      {call("#graph/collapse-folder.mjs", "default", R"([[3]])"), R"({"result":[]})"},
      // Rule interest and matches with empty language groups.
      {call("#check/module-rule.mjs", "default",
            R"([[{"scope":"project","from":{"orphan":true}}]])", R"(["isInteresting"])"),
       R"({"result":false})"},
      {call("#check/dependency-rule.mjs", "default", R"([[{"scope":"project"}]])",
            R"(["isInteresting"])"),
       R"({"result":false})"},
      {call("#check/folder-rule.mjs", "default", R"([[{"scope":"project"}]])",
            R"(["isInteresting"])"),
       R"({"result":false})"},
      {call("#check/module-rule.mjs", "default", R"([[{"from":{"orphan":false}}]])",
            R"(["isInteresting"])"),
       R"({"result":true})"},
      {call("#check/dependency-rule.mjs", "default", R"([[{"from":{"orphan":false}}]])",
            R"(["isInteresting"])"),
       R"({"result":false})"},
      {call("#check/dependency-rule.mjs", "default",
            R"([[{"source":"a"},{"resolved":"b"},{"from":{"language":"typescript"}}]])",
            R"(["match"])"),
       R"({"result":false})"},
      {call("#check/dependency-rule.mjs", "default",
            R"([[{"source":"a"},{"resolved":"b"},{"to":{"path":"^b"}}]])", R"(["match"])"),
       R"({"result":true})"},
      {call(
           "#check/index.mjs", "validateDependency",
           R"([[{"forbidden":[{"from":{"language":"typescript"}}]},{"source":"a"},{"resolved":"b"}]])"),
       R"({"result":{"valid":true}})"},
      {call("#check/index.mjs", "validateDependency",
            R"([[{"forbidden":[{"name":"x","to":{}}]},{"source":"a"},{"resolved":"b"}]])"),
       R"({"result":{"valid":false,"rules":[{"severity":"warn","name":"x"}]}})"},
      {call(
           "#check/index.mjs", "validateModule",
           R"([[{"allowed":[{"from":{"orphan":true}}],"allowedSeverity":"info"},{"source":"a","orphan":false}]])"),
       R"({"result":{"valid":false,"rules":[{"severity":"info","name":"not-in-allowed"}]}})"},
      {call("#check/required-rule.mjs", "default",
            R"([[{"module":{"path":"^a"},"to":{"path":"^b"}},{"source":"a","dependencies":[]}]])"),
       R"({"result":true})"},
      {call("#check/module-rule-helpers.mjs", "matchesOrphanRule",
            R"([[{"from":{"orphan":true}},{"source":"a","orphan":true}]])"),
       R"({"result":true})"},
      // Not ported: no row, a member a row lacks, a member of two segments.
      {call("#graph/order.mjs", "compareRules", "[]", R"(["x"])"),
       "error: #graph/order.mjs compareRules.x: not ported"},
      {call("#check/module-rule.mjs", "default", "[]", R"(["a","b"])"),
       "error: #check/module-rule.mjs default.a.b: not ported"},
      {indexed("getDepth", "[]"), "error: #graph/indexed-graph.mjs default.getDepth: not ported"},
      {R"({"module":"#graph/indexed-graph.mjs","export":"default"})",
       "error: #graph/indexed-graph.mjs default: not ported"},
      {call("#nowhere.mjs", "x", "[]"), "error: #nowhere.mjs x: not ported"},
  };
  for (const Case& c : cases) {
    // Adds the request to a failure message; without it, a failing case in the loop could not be
    // told from the others.
    SCOPED_TRACE(c.request);
    // EXPECT and not ASSERT, so one wrong answer does not hide the cases after it.
    EXPECT_EQ(answer(c.request), c.want);
  }
}

// Checks which argument is blamed and how the message begins. The number is the position in the
// joined call arguments, counted from 0, and unreadable request text is reported under 0 as well.
TEST(ConformanceHarness, ArgumentsThatDoNotRead) {
  struct Case {
    std::string request;
    // Just the start of the message is fixed, because the rest is worded by the JSON and rule
    // readers.
    std::string_view prefix;
  };
  // Several cases depend on the order of reading. The export "nope" has no row, yet rule 5 is
  // reported first. In the dependency match the rule is the third value, hence argument 2. With a
  // bad severity in `allowed` and a 3 in `forbidden`, the message is about `forbidden`, which is
  // read first although it stands second in the text.
  const Case cases[] = {
      {"not json", "error: argument 0: not a request: "},
      {R"({"module":"m"})", "error: argument 0: not a request: missing field `export`"},
      // The helpers read their rule before the export is looked at.
      {call("#check/module-rule-helpers.mjs", "nope", "[[5]]"), "error: argument 0: "},
      {call("#check/dependency-rule.mjs", "default", R"([[{},{},5]])", R"(["match"])"),
       "error: argument 2: "},
      {call("#check/index.mjs", "validateModule",
            R"([[{"allowed":[{"severity":"loud"}],"forbidden":[3]},{}]])"),
       "error: argument 0: forbidden: "},
      {call("#check/index.mjs", "validateModule", R"([[{"required":[[]]},{}]])"),
       "error: argument 0: required: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    std::string got = answer(c.request);
    // substr cuts to the prefix length and copes with a shorter answer, which then simply differs.
    // The full text is printed on failure, since the comparison itself shows no more than the cut
    // part.
    EXPECT_EQ(got.substr(0, c.prefix.size()), c.prefix) << got;
  }
}

}  // namespace
}  // namespace aw::rules
