// The rule lists: reading, normalisation into the engine's form, allowed severity and the scope
// checks.
#include "config/normalize.h"

#include <gtest/gtest.h>

#include "config/testing/config_testing.h"
#include "model/json_writer.h"

namespace aw::config {
namespace {

using model::JsonValue;
using testing::json;

// The three lists and the allowed severity as one compact object, or the error's message.
std::string lists_text(std::string_view text) {
  // Both outcomes end up in the same string, so a case that expects lists but meets a refusal
  // shows the refusal's message in the failed comparison.
  Result<RuleLists> lists = read_rule_lists(json(text).as_object());
  if (!lists) {
    return lists.error().message;
  }
  model::JsonObject out;
  // The pairs hold pointers, so no list is copied. Keys are written in the order they are
  // inserted, which makes this sequence (forbidden, allowed, required, then severity and warnings)
  // part of each expected text.
  for (auto [key, rules] :
       {std::pair{"forbidden", &lists->forbidden}, std::pair{"allowed", &lists->allowed},
        std::pair{"required", &lists->required}}) {
    // An empty list is left out, so `{}` stands for a missing list as well as for one that
    // normalises to nothing. Allowed rules with the severity `ignore` are such a case: the rule is
    // dropped and no severity is written.
    if (!rules->empty()) {
      out.insert(key, model::to_json_value(*rules));
    }
  }
  // The severity is set only together with an `allowed` list. `{"allowedSeverity": "error"}` alone
  // gives `{}`, while an empty `allowed` with a null severity gives `warn`.
  if (lists->allowed_severity) {
    out.insert("allowedSeverity", JsonValue(model::word_of(*lists->allowed_severity)));
  }
  // Findings do not stop the reading; they come back beside the lists. They all go under the one
  // key `warning`, and the cases here expect no more than one.
  for (const CompatFinding& f : lists->findings) {
    out.insert("warning", JsonValue(f.message));
  }
  return model::write_json_value(JsonValue(std::move(out)), model::JsonStyle::kCompact).value();
}

// Builds the whole message, including the closing advice, because the cases compare complete
// texts. With the rule `r` and the key `from.language` it starts "invalid configuration: rule `r`:
// `from.language` cannot apply here: ".
std::string scope_refusal(std::string_view rule, std::string_view key, std::string_view reason) {
  return "invalid configuration: rule `" + std::string(rule) + "`: `" + std::string(key) +
         "` cannot apply here: " + std::string(reason) +
         ". Narrow the rule with `path` instead, or make it a dependency rule";
}

// Unlike the scope message, this one ends with the reason. A reason that offers a way out has to
// carry it itself, as the `chainsThrough` case does with "add `to.reachable` or remove it".
std::string graph_refusal(std::string_view rule, std::string_view reason) {
  return "invalid configuration: rule `" + std::string(rule) +
         "`: `graph` cannot apply here: " + std::string(reason);
}

constexpr std::string_view kFolderReason =
    "a folder-scoped rule compares folders, which carry no language, namespace, project or edge "
    "kind";
// Two cases share this reason: a rule in the `required` list, and a forbidden rule that has a
// `module` key. The key decides, not only the list the rule stands in.
constexpr std::string_view kModuleReason =
    "a dependents or required rule selects through `module`, which the cross-language keys do "
    "not narrow";

// Each case compares the full written rule, defaults included. An empty forbidden rule therefore
// appears as `unnamed`, `warn`, scope `module`, with empty `from` and `to`, and a list such as
// `["a", "b"]` appears as the single pattern `a|b`.
TEST(RuleLists, NormalisesIntoTheEngineForm) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {R"({})", "{}"},
      {R"({"forbidden": [{}]})",
       R"({"forbidden":[{"name":"unnamed","severity":"warn","scope":"module","from":{},"to":{}}]})"},
      {R"({"forbidden": [{"name": "p", "severity": "error", "from": {"path": ["a", "b"],
           "namespace": ["N", "M"]}, "to": {"license": ["GPL", "AGPL"]}}]})",
       R"({"forbidden":[{"name":"p","severity":"error","scope":"module",)"
       R"("from":{"path":"a|b","namespace":"N|M"},"to":{"license":"GPL|AGPL"}}]})"},
      // viaNot into viaOnly.pathNot (an own pathNot wins), viaSomeNot into via.pathNot.
      {R"({"forbidden": [{"name": "v", "to": {"viaNot": ["p", "q"], "viaSomeNot": "s"}}]})",
       R"({"forbidden":[{"name":"v","severity":"warn","scope":"module","from":{},)"
       R"("to":{"via":{"pathNot":"s"},"viaOnly":{"pathNot":"p|q"}}}]})"},
      {R"({"forbidden": [{"name": "v", "to": {"viaNot": "p", "viaOnly": {"pathNot": "q"}}}]})",
       R"({"forbidden":[{"name":"v","severity":"warn","scope":"module","from":{},)"
       R"("to":{"viaOnly":{"pathNot":"q"}}}]})"},
      {R"({"forbidden": [{"name": "v", "to": {"viaSomeNot": "p", "via": ["a", "b"]}}]})",
       R"({"forbidden":[{"name":"v","severity":"warn","scope":"module","from":{},)"
       R"("to":{"via":{"path":"a|b","pathNot":"p"}}}]})"},
      {R"({"required": [{"name": "r", "module": {"path": ["a", "b"]}, "to": {"path": "c"}}]})",
       R"({"required":[{"name":"r","severity":"warn","scope":"module","from":{},)"
       R"("to":{"path":"c"},"module":{"path":"a|b"}}]})"},
      {R"({"forbidden": [{"name": "g", "graph": {"ignore": [{"from": ["a", "b"]}],
           "redirect": [{"to": ["x", "y"], "into": "z"}]}}]})",
       R"({"forbidden":[{"name":"g","severity":"warn","scope":"module","from":{},"to":{},)"
       R"("graph":{"ignore":[{"from":"a|b"}],"redirect":[{"to":"x|y","into":"z"}]}}]})"},
      // Allowed rules: one name, the severity of allowedSeverity.
      {R"({"allowed": [{"name": "a", "from": {"path": ["x", "y"]}}, {"name": "b"}],
           "allowedSeverity": "error"})",
       R"({"allowed":[{"name":"not-in-allowed","from":{"path":"x|y"},"to":{}},)"
       R"({"name":"not-in-allowed","from":{},"to":{}}],"allowedSeverity":"error"})"},
      {R"({"allowed": [{"graph": {"modulesNot": "x"}}], "allowedSeverity": "ignore"})", "{}"},
      {R"({"allowed": [{}]})",
       R"({"allowed":[{"name":"not-in-allowed","from":{},"to":{}}],"allowedSeverity":"warn"})"},
      {R"({"allowedSeverity": "error"})", "{}"},
      // A word that is no severity still counts as warn, and says so.
      {R"({"allowed": [], "allowedSeverity": "Error"})",
       R"({"allowedSeverity":"warn","warning":"`allowedSeverity` `Error` is no severity, so )"
       R"(violations of the allowed rules count as warn; use error, warn, info or ignore"})"},
      {R"({"allowed": [], "allowedSeverity": 3})",
       R"({"allowedSeverity":"warn","warning":"`allowedSeverity` integer `3` is no severity, so )"
       R"(violations of the allowed rules count as warn; use error, warn, info or ignore"})"},
      {R"({"allowed": [], "allowedSeverity": null})", R"({"allowedSeverity":"warn"})"},
  };
  // The expectations do not abort the test, so one run reports every case that differs.
  for (const Case& c : cases) {
    // All cases fail on the same source line; the trace adds the input that tells them apart.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(lists_text(c.in), c.want);
  }
}

// The expected messages use the names that normalisation gives: a forbidden rule without a name is
// refused as `unnamed`, an allowed rule as `not-in-allowed`.
TEST(RuleLists, RefusesWhatCannotApply) {
  struct Case {
    std::string_view in;
    // This owns its text because the refusal helpers return temporary strings; a view of one would
    // dangle as soon as the table was initialised.
    std::string want;
  };
  // Some cases fix which fault is named first. A rule with both `from.project` and
  // `to.dependencyKind` is refused for `from.project`. Others come in pairs: `chainsThrough` is
  // refused without `to.reachable` and accepted with it.
  const Case cases[] = {
      {R"({"forbidden": [{"name": "r", "scope": "folder", "from": {"language": "python"}}]})",
       scope_refusal("r", "from.language", kFolderReason)},
      {R"({"forbidden": [{"name": "r", "scope": "project", "to": {"namespace": "N"}}]})",
       scope_refusal("r", "to.namespace",
                     "a project-scoped rule compares projects by name; select them with `path`")},
      {R"({"forbidden": [{"name": "r", "to": {"reachable": true, "dependencyKind": "call"}}]})",
       scope_refusal("r", "to.dependencyKind",
                     "a reachability rule selects through `reachable`, which the cross-language "
                     "keys do not narrow")},
      {R"({"required": [{"name": "q", "module": {}, "to": {"namespace": "N"}}]})",
       scope_refusal("q", "to.namespace", kModuleReason)},
      {R"({"forbidden": [{"to": {"namespace": "N"}}]})", "ok"},
      {R"({"forbidden": [{"from": {"project": "P"}, "to": {"dependencyKind": "call"}, "module": {}}]})",
       scope_refusal("unnamed", "from.project", kModuleReason)},
      {R"({"required": [{"name": "q", "scope": "folder", "graph": {"modulesNot": "x"}}]})",
       graph_refusal("q",
                     "a required rule asks what a module depends on, which removing edges "
                     "would answer falsely")},
      {R"({"allowed": [{"graph": {"modulesNot": "x"}}]})",
       graph_refusal("not-in-allowed",
                     "an allowed rule is an allow-list; to allow an edge, add an allowed rule that "
                     "matches it")},
      {R"({"forbidden": [{"name": "g", "scope": "folder", "graph": {"modulesNot": "x"}}]})",
       graph_refusal("g",
                     "a folder-scoped rule compares folders, whose edges are built from every "
                     "module edge")},
      {R"({"forbidden": [{"name": "g", "from": {"orphan": true}, "graph": {"modulesNot": "x"}}]})",
       graph_refusal("g", "an orphan or dependents rule reads a derivation of the whole graph")},
      {R"({"forbidden": [{"name": "g", "graph": {"chainsThrough": "x"}}]})",
       graph_refusal("g",
                     "`chainsThrough` restricts the chains of a reachability rule, and this "
                     "rule follows none; add `to.reachable` or remove it")},
      {R"({"forbidden": [{"name": "g", "to": {"reachable": true}, "graph": {"chainsThrough": "x"}}]})",
       "ok"},
      // Every list is read before any rule is checked.
      {R"({"forbidden": [{"name": "r", "scope": "folder", "from": {"language": "python"}}],
           "allowed": [{"to": 3}]})",
       "invalid configuration: `allowed[0].to`: an object, not the number 3"},
      {R"({"required": {}})", "invalid configuration: `required` must be an array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    Result<RuleLists> lists = read_rule_lists(json(c.in).as_object());
    // A successful read gives the text "ok", so accepted and refused rules fit in the same table.
    EXPECT_EQ(testing::message_of(lists), c.want);
  }
}

}  // namespace
}  // namespace aw::config
