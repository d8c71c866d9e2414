// Building the normalised configuration: the steps this component owns, their order and labels.
#include "config/configuration.h"

#include <gtest/gtest.h>

#include "base/file_io.h"
#include "base/testing/temp_folder.h"
#include "config/testing/config_testing.h"

namespace aw::config {
namespace {

namespace fs = std::filesystem;
using testing::json;
using testing::message_of;

// Builds in a repository of its own that holds "teams.json"; the file is read while building, so
// the folder goes when this returns.
Result<Configuration> build(std::string_view text, BuildContext context = {}) {
  const base::testing::TempFolder repository("aw-configuration");
  // Both folders are overwritten, so a caller's context matters only for its other settings, such
  // as strict_compat and native.
  context.repository_root = repository.root();
  context.config_folder = context.repository_root;
  // An ASSERT macro returns without a value and does not compile in a function that returns a
  // Result, so this is an EXPECT and the build goes on even if the write fails.
  EXPECT_TRUE(
      base::write_file_atomic((context.repository_root / "teams.json").string(), R"(["a", "b"])")
          .has_value());
  // The call needs this list, but the tests here do not look at it.
  std::vector<fs::path> sources;
  return build_configuration(json(text).as_object(), context, sources);
}

// Compares whole messages, so a changed label, quote or list of keys shows up here. Rows that
// build give "ok".
TEST(ConfigurationTest, Messages) {
  struct Case {
    std::string_view in, want;
  };
  // Wrong types are not treated alike: `languages` as a number and `$schema` as a number still
  // build, while `ratchets` as an object does not. The value 256 is one past the top of the range
  // for `maxDepth`. Budget and define paths are refused both when they climb out with ".." and
  // when they are absolute. The last row holds two faults, and the one reported shows which block
  // is read first.
  const Case cases[] = {
      {R"({})", "ok"},
      {R"({"extends": null, "$schema": 5})", "ok"},
      {R"({"extends": 3})",
       "invalid configuration: `extends` must be a string or an array of strings"},
      {R"({"extends": ["a", 3]})", "invalid configuration: `extends` entries must be strings"},
      {R"({"languages": {"python": "3"}})",
       R"(invalid configuration: `languages.python`: an object, not the string "3")"},
      {R"({"languages": {"python": null}})",
       "invalid configuration: `languages.python`: an object, not null"},
      {R"({"languages": {"dotnet": {"solutions": 1}}})",
       "invalid configuration: `languages.dotnet.solutions` is not a key here; the keys here are "
       "solution, configuration, targetFramework, excludeProjects, assemblies, "
       "includeDependencies, directories, namespaces, mode"},
      {R"({"languages": 3})", "ok"},
      {R"({"ratchets": {}})",
       "invalid configuration: `rules.ratchets`: invalid type: map, expected a sequence"},
      {R"({"ratchets": [{"name": "r", "from": {}, "to": {}, "budget": "../../etc/passwd"}]})",
       "invalid configuration: `rules.ratchets[0].budget` names `../../etc/passwd`, which lies "
       "outside the repository; name a file inside it"},
      {R"({"ratchets": [{"name": "r", "from": {}, "to": {}, "budget": "budgets/r.json"}]})", "ok"},
      {R"({"defines": []})", "defines `defines`: invalid type: sequence, expected a map"},
      {R"({"defines": {"teams": {"fromJson": "t.json"}, "owners": {}}})",
       "defines `owners`: missing field `fromJson`"},
      {R"({"defines": {"t": {"fromJson": "/root/.ssh/id.json"}}})",
       "invalid configuration: `defines.t.fromJson` names `/root/.ssh/id.json`, which lies "
       "outside the repository; name a file inside it"},
      {R"({"forbidden": [{"to": 3}]})",
       "invalid configuration: `forbidden[0].to` must be an object"},
      {R"({"allowed": {}})", "invalid configuration: `allowed` must be an array"},
      {R"({"options": {"maxDepth": 256, "outputType": "json"}})",
       "invalid configuration: `options.maxDepth`: a whole number from 0 to 255, not the number "
       "256"},
      {R"({"options": {"knownViolations": {}}})",
       "invalid configuration: `options.knownViolations`: invalid type: map, expected a sequence"},
      {R"({"allowEmpty": "r"})",
       "invalid configuration: `allowEmpty` must be a list of rule and ratchet names"},
      {R"({"allowEmpty": ["nope"]})",
       "invalid configuration: `allowEmpty` names `nope`, which is no rule or ratchet in this "
       "configuration; remove it from the list"},
      {R"({"allowed": [{}], "allowEmpty": ["allowed[1]"]})",
       "invalid configuration: `allowEmpty` names `allowed[1]`, which is no rule or ratchet in "
       "this configuration; remove it from the list"},
      {R"({"elements": [3]})", "invalid configuration: rules.elements[0] must be an object"},
      {R"({"slices": [{"name": 1}]})",
       "invalid configuration: rules.slices[0] needs a `name` (a string)"},
      {R"({"diagrams": [{"name": "d", "severity": "fatal"}]})",
       "invalid configuration: `rules.diagrams[d].severity`: one of ignore, info, warn, error, not "
       "the string \"fatal\""},
      // The languages block is read before the ratchets.
      {R"({"ratchets": {}, "languages": {"python": 1}})",
       "invalid configuration: `languages.python`: an object, not the number 1"},
  };
  for (const Case& c : cases) {
    // The rows share one assertion, so the input is attached to a failure to tell them apart.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(message_of(build(c.in)), c.want);
  }
}

// The top-level `allowEmpty` list marks rules by name, across forbidden, allowed and elements, and
// accepts ratchet names as well.
TEST(ConfigurationTest, AllowEmptyMarksRules) {
  // The name "a" occurs twice and marks both rules. The allowed rules have no names, so
  // "allowed[+1]" addresses one by its position counted from zero, which is the second of the two.
  // The element "f" is not in the list and sets the flag by its own key.
  Result<Configuration> c = build(R"({
    "forbidden": [{"name": "a"}, {"name": "a"}, {}, {"name": "b"}],
    "allowed": [{}, {}],
    "ratchets": [{"name": "r", "from": {}, "to": {}, "budget": "b.json"}],
    "elements": [{"name": "e"}, {"name": "f", "allowEmpty": true}],
    "allowEmpty": ["a", "allowed[+1]", "r", "e"]})");
  // The lines below dereference the result, so a failed build must end the test here, with its
  // message printed.
  ASSERT_TRUE(c.has_value()) << c.error().message;
  EXPECT_TRUE(c->forbidden[0].allow_empty);
  EXPECT_TRUE(c->forbidden[1].allow_empty);
  // An unnamed rule is not marked by the names of its neighbours.
  EXPECT_FALSE(c->forbidden[2].allow_empty);
  EXPECT_FALSE(c->forbidden[3].allow_empty);
  EXPECT_FALSE(c->allowed[0].allow_empty);
  EXPECT_TRUE(c->allowed[1].allow_empty);
  // Elements carry the flag in their metadata, not directly on the rule as forbidden and allowed
  // do.
  EXPECT_TRUE(c->elements[0].metadata.allow_empty);
  EXPECT_TRUE(c->elements[1].metadata.allow_empty);
  // The list itself is kept too, in written order.
  EXPECT_EQ(c->allow_empty, (std::vector<std::string>{"a", "allowed[+1]", "r", "e"}));
  // With no `allowedSeverity` in the input, the result is warn.
  EXPECT_EQ(c->allowed_severity, model::Severity::kWarn);
}

// Follows values from the text into the typed fields. The define needs the "teams.json" that
// build() writes, because that file is read during the build.
TEST(ConfigurationTest, FillsTheRecordsItReads) {
  Result<Configuration> c = build(R"({
    "$schema": "s.json", "extends": [],
    "options": {"tsConfig": {"fileName": "tsconfig.json"}, "outputType": "json",
                "knownViolations": [{"id": "AW-1"}]},
    "languages": {"dotnet": {"mode": "source"}, "python": {"stubs": true}},
    "defines": {"teams": {"fromJson": "teams.json"}},
    "allowed": [{"from": {}, "to": {}}], "allowedSeverity": "ignore"})");
  ASSERT_TRUE(c.has_value()) << c.error().message;
  EXPECT_EQ(c->schema, "s.json");
  EXPECT_EQ(c->typescript.ts_config, (model::FileReference{"tsconfig.json"}));
  // Stops before the index below if the list is empty.
  ASSERT_EQ(c->known_violations.size(), 1u);
  EXPECT_EQ(c->known_violations[0].id, "AW-1");
  EXPECT_EQ(c->dotnet->mode, ExtractionMode::kSource);
  EXPECT_EQ(c->python->stubs, true);
  EXPECT_EQ(c->defines.at("teams").from_json, "teams.json");
  // "ignore" is stored as no severity at all. This differs from leaving the key out, which gives
  // warn.
  EXPECT_FALSE(c->allowed_severity.has_value());
  // The keys after extends was taken out, as the key checks read them.
  EXPECT_EQ(c->value_keys, (std::vector<std::string>{"$schema", "allowedSeverity", "options",
                                                     "languages", "defines", "allowed"}));
  // The expected order above is not the written one: when `extends` was taken out, the last key,
  // `allowedSeverity`, moved into its slot, second after `$schema`.
  EXPECT_FALSE(c->value_keys.empty());
  // The options are kept twice, as the value that was read and as the typed record; the next lines
  // check that both hold the same output type.
  ASSERT_TRUE(c->options_value.has_value());
  EXPECT_EQ(c->options_value->find("outputType")->as_string(), "json");
  EXPECT_EQ(c->options.output_type, "json");
  EXPECT_FALSE(c->native);
}

// Flattens the findings to text in the order they were recorded, so one comparison checks wording,
// order and the rule each belongs to.
std::vector<std::string> finding_lines(const Configuration& c) {
  std::vector<std::string> lines;
  for (const CompatFinding& f : c.compat_findings) {
    // A finding that belongs to no rule gets no bracketed prefix.
    lines.push_back((f.rule ? "[" + *f.rule + "] " : std::string()) + f.message);
  }
  return lines;
}

// Each entry leaves a trace of a different step: a define used inside the layers shorthand, a
// nested quantifier, a severity that does not exist, a rule name that appears only once the layers
// are expanded, and options in their short forms.
constexpr std::string_view kNormalised = R"({
  "defines": {"teams": {"fromJson": "teams.json"}},
  "layers": [{"name": "stack", "layers": ["^ui/", "^(${teams})/"]}],
  "forbidden": [{"name": "nq", "from": {"path": "(a+)+"}}],
  "allowed": [{}], "allowedSeverity": "eror",
  "allowEmpty": ["stack:2-to-1"],
  "options": {"baseline": 1, "cache": true, "focus": ["a", "b"]}})";

// Several expectations hold only in one order: the define must be replaced before the layers
// become rules, and those rules must exist before `allowEmpty` looks up their names.
TEST(ConfigurationTest, NormalisesInTheFixedOrderOfSteps) {
  Result<Configuration> c = build(kNormalised);
  ASSERT_TRUE(c.has_value()) << c.error().message;
  // Defines are substituted before the shorthand is read; the kept copy still holds it.
  ASSERT_EQ(c->layers.size(), 1u);
  // The file holds ["a", "b"], which is joined with "|", so "^(${teams})/" becomes "^(a|b)/".
  EXPECT_EQ(c->layers[0].layers[1], "^(a|b)/");
  EXPECT_NE(c->compact_value.find(R"("layers":[{"name":"stack","layers":["^ui/","^(a|b)/"]}])"),
            std::string::npos);
  // One rule is written and one comes from the two layers; the generated rule follows the written
  // one.
  ASSERT_EQ(c->forbidden.size(), 2u);
  EXPECT_EQ(c->forbidden[1].name, "stack:2-to-1");
  // Layer numbers in the name count from one, so "2-to-1" starts at the second layer and takes its
  // pattern as `from.path`.
  EXPECT_EQ(c->forbidden[1].from.path, (model::Patterns{"^(a|b)/"}));
  EXPECT_EQ(c->forbidden[1].severity, model::Severity::kError);
  // The input names this rule only in `allowEmpty`. Looked up before the expansion, the name would
  // be refused as no rule or ratchet.
  EXPECT_TRUE(c->forbidden[1].allow_empty);
  // An allowed rule without a name receives this one.
  EXPECT_EQ(c->allowed[0].name, "not-in-allowed");
  // An unknown severity does not fail the build: it counts as warn, and a finding reports it.
  EXPECT_EQ(c->allowed_severity, model::Severity::kWarn);
  // A list of focus patterns is folded into a single alternative, "a|b".
  EXPECT_EQ(c->options.focus, (FilterOption{"a|b", std::nullopt}));
  // `true` stands for the default folder, with the other two cache settings left unset.
  EXPECT_EQ(c->options.cache,
            CacheSetting(CacheOptions{"node_modules/.cache/voduvovuru-zarevad", {}, {}}));
  // Builds the sentence shared by the three keys expected below. The `cache` and `focus` options
  // add no finding, while `baseline` does.
  auto addition = [](std::string_view key) {
    return "`" + std::string(key) +
           "` is an Archwarden addition; voduvovuru-zarevad will refuse "
           "this file";
  };
  // Key checks (the shorthand among them, in written order), the allowed severity, patterns.
  EXPECT_EQ(finding_lines(*c),
            (std::vector<std::string>{
                addition("defines"), addition("layers"), addition("allowEmpty"),
                "options.baseline is recorded but not applied: baseline modes arrive in wave 2",
                "`allowedSeverity` `eror` is no severity, so violations of the allowed rules count "
                "as warn; use error, warn, info or ignore",
                "[nq] from.path `(a+)+` has a nested quantifier that voduvovuru-zarevad's "
                "unsafe-pattern check refuses; Archwarden's linear-time engine runs it, but the "
                "file no longer runs on voduvovuru-zarevad"}));
}

// The shorthand keys are turned into rules during the build, so strict mode can refuse them only
// if the keys are checked while still present.
TEST(ConfigurationTest, StrictCompatSeesTheShorthandKeys) {
  BuildContext strict;
  strict.strict_compat = true;
  // What would otherwise be a finding becomes the error of the whole build. It belongs to no
  // particular place, so the message follows the flag directly.
  EXPECT_EQ(
      message_of(build(R"({"independence": [{"name": "m", "pattern": "^src/([^/]+)/"}]})", strict)),
      "--strict-compat: `independence` is an Archwarden addition; voduvovuru-zarevad will "
      "refuse this file");
  // With both flags set, native wins: the same kind of key raises neither an error nor a finding.
  BuildContext native;
  native.native = true;
  native.strict_compat = true;
  Result<Configuration> c = build(R"({"layers": [{"name": "s", "layers": ["a", "b"]}]})", native);
  ASSERT_TRUE(c.has_value()) << c.error().message;
  EXPECT_TRUE(c->compat_findings.empty());
  // Native mode drops the complaint but not the expansion, so the rule is still generated.
  EXPECT_EQ(c->forbidden.at(0).name, "s:2-to-1");
}

// Errors raised inside single steps must reach the caller with their own wording and label,
// whether they concern a define, a rule's pattern or an option.
TEST(ConfigurationTest, StepErrorsPassThrough) {
  struct Case {
    std::string_view in, want;
  };
  // The row with the lookahead needs the raw-string delimiter `j`, because its text contains a
  // parenthesis followed by a quote, which would end a plain raw string early. The `extra` row
  // also has valid layers, and only the unknown key is reported.
  const Case cases[] = {
      {R"({"forbidden": [{"from": {"path": "${nope}"}}]})",
       "defines `nope`: `${nope}` is used but not defined under `defines`"},
      {R"({"layers": 1})",
       "invalid configuration: `rules.layers`: invalid type: integer `1`, expected a sequence"},
      {R"({"layers": [{"name": "s", "layers": ["a", "b"]}], "extra": 1})",
       "invalid configuration: `config.extra` is not a key voduvovuru-zarevad or Archwarden "
       "defines; the keys here are $schema, extends, forbidden, allowed, allowedSeverity, "
       "required, options, defines, allowEmpty, languages, ratchets, layers, independence, "
       "elements, slices, diagrams"},
      {R"j({"forbidden": [{"name": "r", "from": {"path": "a(?=b)"}}]})j",
       "rule `r`, from.path: pattern `a(?=b)` uses (?=...) lookahead, which has no linear-time "
       "equivalent; rewrite it without lookaround or backreferences"},
      {R"({"options": {"cache": {"folder": ""}}})",
       "invalid configuration: `options.cache`: \"\" is not a cache setting; use true, false, a "
       "folder, or { folder, strategy, compress }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(message_of(build(c.in)), c.want);
  }
}

}  // namespace
}  // namespace aw::config
