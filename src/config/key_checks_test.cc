// The key checks: undeclared keys, additions as findings or refusals, native-only keys and the
// shape of graph filters.
#include "config/key_checks.h"

#include <gtest/gtest.h>

#include "config/testing/config_testing.h"

namespace aw::config {
namespace {

using testing::json;

// Feeds small JSON texts to the key checks and compares the outcome as one string, so a single
// table can hold clean passes, findings and errors. A mode picks the context flags, and small
// helpers rebuild the long messages from their varying parts. A second test calls the checks
// directly, because it needs written keys that differ from the object's and a context with both
// flags set.
enum Mode { kOther, kStrict, kNative };

// The findings as "[rule] message" lines, or the error's message.
std::string check(std::string_view text, Mode mode) {
  // kOther leaves both flags off, which is the case where an addition becomes a finding. No mode
  // sets the two together.
  BuildContext context;
  context.native = mode == kNative;
  context.strict_compat = mode == kStrict;
  Result<std::vector<CompatFinding>> findings =
      check_configuration_keys(json(text).as_object(), context);
  // An error yields its message alone, without a line break at the end, while each finding ends in
  // one. Expected texts for findings therefore close with a newline.
  if (!findings) {
    return findings.error().message;
  }
  std::string out;
  for (const CompatFinding& f : *findings) {
    // A finding without a rule gets no bracket, which tells a top-level addition from one in a
    // rule.
    out += (f.rule ? "[" + *f.rule + "] " : std::string()) + f.message + "\n";
  }
  return out;
}

// Spelt out by hand in the order of the checked list, so adding or moving a top-level key there
// means changing this text as well.
constexpr std::string_view kTopLevelKeys =
    "$schema, extends, forbidden, allowed, allowedSeverity, required, options, defines, "
    "allowEmpty, languages, ratchets, layers, independence, elements, slices, diagrams";

// The bare message, without rule label or newline; each case adds the `[r] ` or `--strict-compat:
// ` it expects.
std::string addition(std::string_view key) {
  return "`" + std::string(key) +
         "` is an Archwarden addition; voduvovuru-zarevad will refuse this file";
}

// Includes the `invalid configuration: ` prefix that the error carries, so a case can use the
// result as its whole expected text.
std::string native_only(std::string_view what, std::string_view remedy) {
  return "invalid configuration: `" + std::string(what) +
         "` is an Archwarden addition for native configurations; a voduvovuru-zarevad "
         "configuration never sees it. Move the rule into archwarden.yaml (`archwarden config "
         "convert` writes one) or " +
         std::string(remedy);
}

TEST(KeyChecks, AdditionsUndeclaredKeysAndShapes) {
  struct Case {
    std::string_view in;
    Mode mode;
    std::string want;
  };
  // Joins top-level additions, a rule addition and three things refused outside a native
  // configuration: project scope, a cross-language key and a graph block. An empty result in
  // native mode shows that none of them leaves a trace there.
  const std::string kEveryAddition = R"({"ratchets": [], "defines": {},
      "forbidden": [{"name": "r", "owner": "o", "scope": "project",
                     "from": {"language": "python"}, "graph": {"modulesNot": "x"}}]})";
  // Several cases fix which message wins. `required[0].to` writes `dependencyKind` first yet the
  // refusal names `language`, and the strict run over `defines` and `owner` stops at `defines`, as
  // top-level keys are checked before rules. The baseline case expects a finding under kStrict,
  // where an addition would have been an error.
  const Case cases[] = {
      {kEveryAddition, kNative, ""},
      {R"({"defines": {}, "forbidden": [{"name": "r", "owner": "o"}]})", kOther,
       addition("defines") + "\n[r] " + addition("owner") + "\n"},
      {R"({"defines": {}, "forbidden": [{"name": "r", "owner": "o"}]})", kStrict,
       "--strict-compat: " + addition("defines")},
      {R"({"forbidden": [{"owner": "o"}]})", kStrict,
       "--strict-compat: unnamed: " + addition("owner")},
      {R"({"forbidden": [{"name": 3, "fix": "f"}]})", kOther,
       "[unnamed] " + addition("fix") + "\n"},
      {R"({"version": 1})", kNative,
       "invalid configuration: `config.version` is not a key voduvovuru-zarevad or Archwarden "
       "defines; the keys here are " +
           std::string(kTopLevelKeys)},
      // An undeclared key met before an addition fails first, under the switch too.
      {R"({"forbidden": [{"nmae": "x"}], "options": {"baseline": 1}, "defines": {}})", kOther,
       "invalid configuration: `forbidden[0].nmae` is not a key voduvovuru-zarevad or "
       "Archwarden defines; the keys here are name, severity, comment, scope, from, to, module, "
       "fix, examples, owner, expires, since, deprecated, replacedBy, allowEmpty, graph"},
      {R"({"forbidden": {}})", kOther, "invalid configuration: `forbidden` must be an array"},
      {R"({"forbidden": null, "allowed": [{"from": null, "to": null}]})", kOther, ""},
      {R"({"forbidden": ["x"]})", kOther,
       "invalid configuration: `forbidden[0]` must be an object"},
      {R"({"forbidden": [{"from": {"dependencyKind": "call"}}]})", kNative,
       "invalid configuration: `forbidden[0].from.dependencyKind`: `dependencyKind` is a "
       "property of the edge, not of the module that imports; write it under `to`"},
      {R"({"forbidden": [{"to": "x"}]})", kOther,
       "invalid configuration: `forbidden[0].to` must be an object"},
      {R"({"forbidden": [{"to": {"via": "x"}}]})", kOther, ""},
      {R"({"forbidden": [{"to": {"via": {"dependencyKinds": []}}}]})", kOther,
       "invalid configuration: `forbidden[0].to.via.dependencyKinds` is not a key "
       "voduvovuru-zarevad or Archwarden defines; the keys here are path, pathNot, "
       "dependencyTypes, dependencyTypesNot"},
      {R"({"forbidden": [{"module": {"count": 1}}]})", kOther,
       "invalid configuration: `forbidden[0].module.count` is not a key voduvovuru-zarevad or "
       "Archwarden defines; the keys here are path, pathNot, numberOfDependentsLessThan, "
       "numberOfDependentsMoreThan"},
      {R"({"required": [{"to": {"dependencyKind": "call", "language": "python"}}]})", kStrict,
       native_only("required[0].to.language", "remove the key")},
      {R"({"forbidden": [{"graph": {"modulesNot": "x"}}]})", kOther,
       native_only("forbidden[0].graph", "remove the key")},
      {R"({"allowed": [{"scope": "project"}]})", kOther,
       native_only("allowed[0].scope: project", "use `scope: folder`")},
      {R"({"forbidden": [{"graph": {}}]})", kNative,
       "invalid configuration: `forbidden[0].graph` removes nothing; write `ignore`, "
       "`dependencyTypesNot`, `modulesNot`, `chainsThrough` or `redirect`, or remove it"},
      {R"({"forbidden": [{"graph": {"redirect": [{"to": "a", "into": ""}]}}]})", kNative,
       "invalid configuration: `forbidden[0].graph.redirect[0].into` must be the path of the "
       "module the imports lead to"},
      {R"({"forbidden": [{"graph": {"redirect": [{"into": "x"}]}}]})", kNative,
       "invalid configuration: `forbidden[0].graph.redirect[0]` has no `to`; name the modules "
       "whose imports lead elsewhere"},
      {R"({"forbidden": [{"graph": {"redirect": {}}}]})", kNative,
       "invalid configuration: `forbidden[0].graph.redirect` must be a list of `{ to, into }` "
       "entries"},
      {R"({"forbidden": [{"graph": {"ignore": [{}]}}]})", kNative,
       "invalid configuration: `forbidden[0].graph.ignore[0]` has neither `from` nor `to`, so it "
       "would remove every edge; name the importer, the imported module or both"},
      {R"({"forbidden": [{"graph": {"ignore": [{"from": "a", "via": "b"}]}}]})", kNative,
       "invalid configuration: `forbidden[0].graph.ignore[0].via` is not a key "
       "voduvovuru-zarevad or Archwarden defines; the keys here are from, to"},
      {R"({"options": {"baseline": null}})", kStrict,
       "options.baseline is recorded but not applied: baseline modes arrive in wave 2\n"},
      {R"({"options": {"colour": true}})", kNative,
       "invalid configuration: `options.colour` is not a key voduvovuru-zarevad or Archwarden "
       "defines; the keys here are affected, babelConfig, baseDir, baseline, builtInModules, "
       "cache, collapse, combinedDependencies, detectJSDocImports, "
       "detectProcessBuiltinModuleCalls, doNotFollow, enhancedResolveOptions, exclude, "
       "exoticRequireStrings, experimentalStats, externalModuleResolutionStrategy, "
       "extraExtensionsToScan, focus, focusDepth, forceDeriveDependents, highlight, includeOnly, "
       "knownViolations, maxDepth, maxSourceFileSize, metrics, moduleSystems, outputTo, "
       "outputType, parser, prefix, preserveSymlinks, progress, reaches, reporterOptions, "
       "rulesFile, skipAnalysisNotInRules, "
       "suffix, tsConfig, tsPreCompilationDeps, validate, webpackConfig, args"},
      {R"({"options": "x"})", kOther, "invalid configuration: `options` must be an object"},
  };
  for (const Case& c : cases) {
    // Names the input in a failure, since the cases have no titles.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(check(c.in, c.mode), c.want);
  }
}

// The object holds just `forbidden`, as if an expansion had already replaced the shorthand keys,
// so `independence` and `layers` can be found through the written keys alone.
TEST(KeyChecks, ShorthandKeysTakenOutBeforeTheChecksAreStillReported) {
  BuildContext context;
  const model::JsonObject expanded = json(R"({"forbidden": [{"name": "s:2-to-1"}]})").as_object();
  // `forbidden` stands in both the written keys and the object and needs no report, so two
  // findings are expected, in the written order.
  const std::vector<std::string> written{"independence", "forbidden", "layers"};
  Result<std::vector<CompatFinding>> findings =
      check_configuration_keys(expanded, context, written);
  ASSERT_TRUE(findings.has_value()) << findings.error().message;
  EXPECT_EQ(*findings, (std::vector<CompatFinding>{{addition("independence"), std::nullopt},
                                                   {addition("layers"), std::nullopt}}));
  context.strict_compat = true;
  // The first written addition becomes the error, and `layers` is not reached.
  EXPECT_EQ(testing::message_of(check_configuration_keys(expanded, context, written)),
            "--strict-compat: " + addition("independence"));
  // The strict switch stays on from the step above, so the empty result shows that native takes
  // precedence over it.
  context.native = true;
  EXPECT_TRUE(check_configuration_keys(expanded, context, written).value().empty());
}

}  // namespace
}  // namespace aw::config
