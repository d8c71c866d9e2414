// Tests of the run's small texts and decisions: run errors, the plain decimal of an exit code,
// ratchet lines, vacuous lines, optionsUsed, the plugin exit count and the folder scans.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cli/cruise/staged_run.h"
#include "cli/run/known_order.h"
#include "cli/run/options_used.h"
#include "cli/run/plugin_bridge.h"
#include "cli/run/ratchets.h"
#include "cli/run/reporting.h"
#include "cli/run/run_error.h"
#include "cli/run/scans.h"
#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::cli::run {
namespace {

// The exit code depends on the variant alone, not on its text: configuration, rule and plugin
// errors give 3, while document, message and extraction errors give 2. A cruise returns these
// numbers as its own exit code, so moving a variant from one group to the other changes what
// callers see.
TEST(RunError, ExitCodesByVariant) {
  EXPECT_EQ(run_error_exit_code(RunError::invalid_configuration("x")), 3);
  EXPECT_EQ(run_error_exit_code(RunError::rule("x")), 3);
  EXPECT_EQ(run_error_exit_code(RunError::invalid_document("x")), 2);
  EXPECT_EQ(run_error_exit_code(RunError::message("x")), 2);
  EXPECT_EQ(run_error_exit_code(RunError::plugin("x")), 3);
  EXPECT_EQ(run_error_exit_code(RunError::extraction(model::ExtractError{})), 2);
  // The warnings come with their own newline and stay unchanged ahead of the error line. Standard
  // output stays empty, so a failed run leaves no text there that could be taken for a report.
  CommandOutput out = run_error_output("warning: w\n", RunError::invalid_document("bad"));
  EXPECT_EQ(out.stderr_text,
            "warning: w\narchwarden cruise: the annotated graph is not a valid document: bad\n");
  EXPECT_TRUE(out.stdout_text.empty());
}

TEST(RunError, PlainDecimalOfAnExitCode) {
  struct Case {
    double in;
    std::string_view want;
  };
  // No exponent is ever expected here: 1e21 is written out with all its 22 digits. The sign of a
  // negative zero is kept, and the values that are not finite have fixed words.
  for (const Case& c : {Case{2.5, "2.5"}, Case{-1, "-1"}, Case{1e21, "1000000000000000000000"},
                        Case{0.001, "0.001"}, Case{-0.0, "-0"}, Case{std::nan(""), "NaN"},
                        Case{std::numeric_limits<double>::infinity(), "inf"},
                        Case{-std::numeric_limits<double>::infinity(), "-inf"}}) {
    // Every row shares one expectation, so the wanted text is what tells a failing row from the
    // others.
    SCOPED_TRACE(c.want);
    EXPECT_EQ(plain_decimal_text(c.in), c.want);
  }
}

TEST(PluginExit, WholeNonNegativeNumbersOnly) {
  EXPECT_EQ(plugin_exit_count(3), 3u);
  // Negative zero equals zero, so it passes as not negative and counts as 0, although its decimal
  // text is "-0".
  EXPECT_EQ(plugin_exit_count(-0.0), 0u);
  EXPECT_FALSE(plugin_exit_count(2.5));
  EXPECT_FALSE(plugin_exit_count(-1));
  EXPECT_FALSE(plugin_exit_count(std::nan("")));
  EXPECT_FALSE(plugin_exit_count(std::numeric_limits<double>::infinity()));
  // A whole number too large for 64 bits is still accepted and held at the largest value, unlike
  // infinity, which gives no count at all.
  EXPECT_EQ(plugin_exit_count(1e30), std::numeric_limits<std::uint64_t>::max());
}

TEST(Ratchets, LinesAndTally) {
  // Only `legacy` is configured, so only its line can end with a fix text; `gone` gets the general
  // advice instead.
  config::Configuration configuration;
  config::Ratchet r;
  r.name = "legacy";
  r.fix = "use the facade";
  configuration.ratchets.push_back(r);
  // The two numbers are the edges counted and the ceiling. A count equal to the ceiling, 12 of 12,
  // is held and writes no line; 13 over 12 is exceeded; a budget that cannot be read has no
  // ceiling.
  std::vector<model::RatchetResult> results = {
      {"legacy", "budgets/legacy.json", 13, 12, model::RatchetStatus::kExceeded},
      {"held", "budgets/held.json", 12, 12, model::RatchetStatus::kHeld},
      {"gone", "budgets/gone.json", 0, std::nullopt, model::RatchetStatus::kNoBudget},
  };
  std::string lines = write_ratchet_lines(configuration, results,
                                          {model::VacuousRule{"gone", "from", std::nullopt}}, true);
  EXPECT_EQ(lines,
            "error ratchet `legacy`: 13 edges, over the ceiling of 12 in budgets/legacy.json. "
            "Remove the new edges; the ceiling may only fall. Fix: use the facade\n"
            "error ratchet `gone`: the budget budgets/gone.json cannot be read, so the ratchet "
            "checks nothing. Create it with `archwarden count --from <from> --to <to> --budget "
            "budgets/gone.json --write` (ADR-0029)\n"
            "error: ratchet `gone` is vacuous: its from side matched no module, so it counts "
            "nothing. Fix the pattern, delete the ratchet, or excuse it with allowEmpty "
            "(ADR-0007, ADR-0032)\n");
  // With `legacy` repeated, two of the four results are exceeded, and the tally's number is 2.
  results.push_back(results[0]);
  EXPECT_EQ(tally_ratchets(results), (std::pair<std::uint64_t, bool>{2, true}));
  // A run without ratchets leaves the summary's list unset rather than empty, so the tally must
  // accept its absence.
  EXPECT_EQ(tally_ratchets(std::nullopt), (std::pair<std::uint64_t, bool>{0, false}));
}

TEST(VacuousLines, ByCase) {
  // The last argument chooses between "error" and "warning". An ignore entry has its own wording,
  // since it removes imports and does not select modules as a from or to side does.
  EXPECT_EQ(format_vacuous_line("r", "graph.ignore[0]", true),
            "error: rule `r`: its graph.ignore[0] entry matches no import, so it removes nothing. "
            "Fix or delete the entry, or excuse it with allowEmpty (ADR-0038)");
  EXPECT_TRUE(format_vacuous_line("r", "from", false).starts_with("warning: rule `r` is vacuous"));
  EXPECT_TRUE(
      format_vacuous_line("r", "to", true).starts_with("error: rule `r` is vacuous: its to"));
}

// Comparing the written text checks the order of the keys as well as their values.
std::string compact(const model::JsonObject& o) {
  return *model::write_json_value(model::JsonValue(o), model::JsonStyle::kCompact);
}

TEST(OptionsUsed, DefaultsConfiguredKeysInPlaceAndTheTail) {
  RunContext context;
  context.cwd = "/repo";
  // A null configuration stands for a run that found none: the defaults are listed in full, with
  // the output type and target last.
  EXPECT_EQ(compact(build_options_used(nullptr, context, "err", "-")),
            R"({"baseDir":"/repo","maxDepth":0,"moduleSystems":["es6","cjs","tsd","amd"],)"
            R"("detectJSDocImports":false,"detectProcessBuiltinModuleCalls":false,)"
            R"("skipAnalysisNotInRules":false,"tsPreCompilationDeps":false,)"
            R"("preserveSymlinks":false,"combinedDependencies":false,)"
            R"("externalModuleResolutionStrategy":"node_modules","exoticRequireStrings":[],)"
            R"("doNotFollow":{},"exclude":{},"outputType":"err","outputTo":"-"})");
  config::Configuration configuration;
  // Configuring the output type fixes the place of its key, not its value: the run's own "json"
  // replaces "err", but the key now stands before the unset `exclude`. The target is not
  // configured, so it stays last.
  configuration.options.output_type = "err";
  configuration.typescript.max_depth = 3;
  configuration.typescript.ts_pre_compilation_deps =
      model::TsPreCompilationDeps{model::SpecifyLiteral::kSpecify};
  configuration.typescript.do_not_follow = model::PathFilter{model::Patterns{"node_modules"}};
  std::string text = compact(build_options_used(&configuration, context, "json", "out.json"));
  EXPECT_NE(text.find(R"("maxDepth":3,)"), std::string::npos);
  EXPECT_NE(text.find(R"("tsPreCompilationDeps":"specify")"), std::string::npos);
  EXPECT_NE(text.find(R"("exoticRequireStrings":[],"doNotFollow":"node_modules",)"
                      R"("outputType":"json","exclude":{},"outputTo":"out.json"})"),
            std::string::npos)
      << text;
}

TEST(OptionsUsed, ReporterPatternListsAreJoined) {
  // A list becomes one alternation joined by "|". Numbers turn into text and null into nothing, so
  // [1,null,"a"] gives "1||a"; a pattern that is already a string is left alone.
  Result<model::JsonValue> v = model::parse_json(
      R"({"dot":{"filters":{"includeOnly":{"path":["^src","^lib"]},"focus":{"path":[1,null,"a"]},)"
      R"("exclude":{"path":"x"}}}})");
  ASSERT_TRUE(v.has_value());
  join_reporter_option_patterns(*v);
  EXPECT_EQ(*model::write_json_value(*v, model::JsonStyle::kCompact),
            R"({"dot":{"filters":{"includeOnly":{"path":"^src|^lib"},"focus":{"path":"1||a"},)"
            R"("exclude":{"path":"x"}}}})");
}

TEST(Cruise, SupportedExtensionsListing) {
  std::string text = render_supported_extensions();
  EXPECT_TRUE(text.starts_with("archwarden supports:\n\n  extension  how\n  .js        native"));
  // The extension column is nine wide, which `litcoffee` fills exactly, so a single space follows
  // it.
  EXPECT_NE(text.find("\n  .litcoffee --sidecar node"), std::string::npos);
  // The view TypeScript is read in decides which imports the graph holds: the listing says so.
  EXPECT_NE(text.find("with tsPreCompilationDeps false and parser acorn (the defaults) the graph "
                      "is the compiled JavaScript's"),
            std::string::npos);
  std::size_t lines = 0;
  // The dot in the search text keeps the heading line out of the count, which leaves eight native
  // and five sidecar extensions.
  for (std::size_t at = text.find("\n  ."); at != std::string::npos;
       at = text.find("\n  .", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 13u);
}

TEST(Cruise, ReportIdentityAndCacheability) {
  report::ReportOptions options;
  options.timestamp = "2026-01-01T00:00:00Z";
  // The time is dropped from the identity of a type that does not print it; otherwise each new
  // timestamp would make a new key and the kept report would not be found again.
  EXPECT_EQ(report_identity_text("err", "-", options).find("2026"), std::string::npos);
  EXPECT_NE(report_identity_text("trx", "-", options).find("2026"), std::string::npos);
  EXPECT_FALSE(is_report_cacheable("x-dot-webpage"));
  EXPECT_FALSE(is_report_cacheable("plugin:x.js"));
  // The bare prefix names no plugin file, so it is treated like any ordinary type; a plugin's
  // report is not kept.
  EXPECT_TRUE(is_report_cacheable("plugin:"));
  EXPECT_TRUE(is_report_cacheable("err"));
}

TEST(KnownOrder, RuleNameFromToThenIdByBytes) {
  std::vector<model::JsonValue> entries;
  for (std::string_view text :
       {R"({"rule":{"name":"b"},"id":"x9"})", R"({"rule":{"name":"b"},"id":"xa"})",
        R"({"rule":{"name":"a"},"from":"z"})", R"({"from":"q"})"}) {
    entries.push_back(*model::parse_json(text));
  }
  // An entry without a rule name sorts first, then "a", then the two "b" entries. Those tie on
  // name, from and to, so the id decides: "x9" precedes "xa" because the byte of "9" is lower than
  // that of "a".
  std::vector<model::JsonValue> shuffled = {entries[1], entries[0], entries[2], entries[3]};
  sort_known_violations(shuffled);
  EXPECT_EQ(shuffled,
            (std::vector<model::JsonValue>{entries[3], entries[2], entries[0], entries[1]}));
}

TEST(Scans, WildcardMatchesWholeNames) {
  struct Case {
    std::string pattern, name;
    bool want;
  };
  // The long name makes repeated searching costly: a matcher that retried every earlier star after
  // a failure would take far too long on the rows that use it.
  const std::string many_a(20000, 'a');
  const Case cases[] = {
      {"*", "", true},
      {"*", "anything", true},
      {"", "", true},
      {"", "a", false},
      {"a*c", "abbc", true},
      {"a*b*c", "aXbYc", true},
      {"a*c", "abcd", false},
      {"abc", "ab", false},
      {"abc", "abc", true},
      {"a*a", "a", false},  // head and tail may not share the one "a"
      {"a*a", "aa", true},
      {"**x**", "x", true},
      {"*aab*", "aaab", true},  // the piece's own prefix repeats: the search must fall back
      {"*abab*c", "abaabababc", true},
      {"pkg-*", "pkg-", true},
      {"*-svc", "api-svc", true},
      {"*-svc", "api-svcx", false},
      {"*a*a*a*a*a*a*b", many_a, false},
      {"*a*a*a*a*a*a*b", many_a + "b", true},
      {"*" + std::string(50, 'a') + "b*", many_a, false},
  };
  for (const Case& c : cases) {
    // Both texts are cut to 40 characters, so a failure does not print a name of 20000.
    SCOPED_TRACE(c.pattern.substr(0, 40) + " / " + c.name.substr(0, 40));
    EXPECT_EQ(wildcard_matches(c.pattern, c.name), c.want);
  }
}

}  // namespace
}  // namespace aw::cli::run
