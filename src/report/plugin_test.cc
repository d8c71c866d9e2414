// Reporter plugins: loading by path, URL and package, the probe and the real call, the answers
// that make a plugin invalid, and the failures the sandbox turns into refusals.
#include "report/plugin.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "config/js/testing/temp_repo.h"
#include "model/json_reader.h"

namespace aw::report {
namespace {

using config::js::testing::TempRepo;

// Writes small JavaScript modules into a temporary repository, takes them through sandbox
// creation, loading and running, and compares the report or the PluginError that comes back.
// `run_plugin` folds a failed load and a failed run into the same `error` field, so a case need
// not say which step stopped it; exactly one of the two optionals is set. Some scripts count their
// calls in a module variable, which works because the probe and the real call share one engine.
// The check-only test calls the load and check functions directly, since `run_plugin` goes on to a
// full run.
struct PluginRunOutcome {
  std::optional<PluginReport> report;
  std::optional<PluginError> error;
};

// The repository root doubles as the working directory, so "./x.mjs" names a file written at the
// top of the repository and "../x.mjs" one outside it.
PluginRunOutcome run_plugin(const TempRepo& repo,
                            std::string_view name,
                            const config::js::SandboxLimits& limits = kPluginLimits) {
  ReporterSandbox sandbox = create_reporter_sandbox(repo.root(), repo.root(), limits);
  PluginResult<LoadedPlugin> loaded = load_reporter_plugin(sandbox, name);
  if (!loaded.has_value()) {
    return {std::nullopt, loaded.error()};
  }
  // The real call sees one module and an error count of 2; scripts that read the result, and the
  // outputs expected from them, depend on these numbers.
  auto tree = model::parse_json(R"({"modules":[{"source":"a"}],"summary":{"error":2}})");
  PluginResult<PluginReport> r = run_reporter_plugin(sandbox, loaded.value(), *tree);
  if (!r.has_value()) {
    return {std::nullopt, r.error()};
  }
  return {r.value(), std::nullopt};
}

TEST(Plugin, Reports) {
  TempRepo repo;
  // Reads `modules.length` and `summary.error` on both calls, so the probe's minimal result must
  // carry `modules` and `summary` too, or the script would throw before the real call.
  repo.write("count.mjs",
             "let calls = 0;\n"
             "export default (result) => { calls++; return { output: `${calls}:` + "
             "result.modules.length + ':' + result.summary.error, exitCode: 1.5 }; };\n");
  repo.write("cjs.js", "module.exports = (r) => ({ output: 'cjs', exitCode: 0 });\n");
  // The doubled backslashes leave the escapes for JavaScript to decode: a high surrogate with no
  // partner, then a proper pair.
  repo.write("lone.mjs",
             "export default () => ({ output: 'a\\uD800b\\uD83D\\uDE00', exitCode: 0 });\n");
  repo.write("node_modules/my-reporter/package.json", R"({"name":"my-reporter","main":"i.js"})");
  repo.write("node_modules/my-reporter/i.js",
             "module.exports = () => ({output:'pkg',exitCode:3});");
  struct Case {
    std::string name;
    std::string output;
    double exit_code;
  };
  // "2:1:2" reads as second call, one module, two errors, and 1.5 shows that the exit code is not
  // rounded. The lone surrogate comes out as U+FFFD (EF BF BD) while the pair becomes one
  // four-byte character. That expected string is split before "b" because b is a hex digit and
  // would be read as part of the \xBD escape. In the URL, %73 decodes to "s", giving cjs.js.
  const Case cases[] = {
      {"./count.mjs", "2:1:2", 1.5},  // the probe is the first call
      {"./cjs.js", "cjs", 0},
      {"./lone.mjs",
       "a\xEF\xBF\xBD"
       "b\xF0\x9F\x98\x80",
       0},
      {"my-reporter", "pkg", 3},
      {"file://" + repo.root() + "/cj%73.js", "cjs", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginRunOutcome r = run_plugin(repo, c.name);
    // The message is evaluated only when the assertion fails, which is when `error` is set and may
    // be dereferenced.
    ASSERT_TRUE(r.report.has_value()) << display_plugin_error(*r.error);
    EXPECT_EQ(r.report->output, c.output);
    EXPECT_EQ(r.report->exit_code, c.exit_code);
  }
}

TEST(Plugin, Failures) {
  TempRepo repo;
  repo.write("object.mjs", "export default { output: '', exitCode: 0 };\n");
  repo.write("none.mjs", "export const x = 1;\n");
  repo.write("null.mjs", "export default null;\n");
  // An async function passes the check for a function, but its call gives a promise, which has no
  // `output` property of its own.
  repo.write("async.mjs", "export default async () => ({ output: '', exitCode: 0 });\n");
  // Answers properly while n is 0, so the probe passes and the bad `output` appears only on the
  // second call. The expected text therefore says "the cruise result" and not "a minimal cruise
  // result".
  repo.write("number.mjs",
             "let n = 0; export default () => (n++ === 0 ? { output: '', exitCode: 0 } : "
             "{ output: 42, exitCode: 0 });\n");
  repo.write("noexit.mjs",
             "let n = 0; export default () => (n++ === 0 ? { output: '', exitCode: 0 } : "
             "{ output: '' });\n");
  // Wrong from the first call on, so the probe already rejects it and the text names the minimal
  // result.
  repo.write("stringexit.mjs", "export default () => ({ output: '', exitCode: '0' });\n");
  // The `{}` after the call would be an invalid answer; expecting kRefused pins that the
  // unavailable function is what gets reported.
  repo.write("fetch.mjs", "export default () => { fetch('x'); return {}; };\n");
  repo.write("timer.mjs", "export default () => { setTimeout(() => 0, 1); return {}; };\n");
  // A throw while the module is being evaluated counts as kNotFound, whereas the same throw inside
  // the exported function, as in the next script, is kThrew.
  repo.write("top.mjs", "throw new Error('top level');\n");
  repo.write("inside.mjs", "export default () => { throw new Error('inside'); };\n");
  repo.write("fs.mjs",
             "import fs from 'fs';\nexport default () => ({ output: '', exitCode: 0 });\n");
  using K = PluginError::Kind;
  struct Case {
    std::string name;
    K kind;
    std::string text;
  };
  // Null is reported as "null", although JavaScript's `typeof` would call it "object". The texts
  // are compared whole, so a change of wording in the sandbox or the plugin code has to be
  // repeated here.
  const Case cases[] = {
      {"./object.mjs", K::kNotValid, "its default export is object, not a function"},
      {"./none.mjs", K::kNotValid, "its default export is undefined, not a function"},
      {"./null.mjs", K::kNotValid, "its default export is null, not a function"},
      {"./async.mjs", K::kNotValid,
       "called with a minimal cruise result, it returned no own `output`"},
      {"./number.mjs", K::kNotValid,
       "called with the cruise result, it returned an `output` that is a number, not a string"},
      {"./noexit.mjs", K::kNotValid,
       "called with the cruise result, it returned an `exitCode` that is undefined, not a "
       "number"},
      {"./stringexit.mjs", K::kNotValid,
       "called with a minimal cruise result, it returned an `exitCode` that is a string, not a "
       "number"},
      {"./fetch.mjs", K::kRefused,
       "`fetch` is not available in the reporter sandbox (no filesystem, network, process or "
       "timers, ADR-0006)"},
      {"./timer.mjs", K::kRefused,
       "`setTimeout` is not available in the reporter sandbox (no filesystem, network, process "
       "or timers, ADR-0006)"},
      {"./top.mjs", K::kNotFound, "top level"},
      {"./inside.mjs", K::kThrew, "inside"},
      {"./missing.mjs", K::kNotFound,
       "no module at " + repo.root() + "/missing.mjs inside the repository"},
      {"../outside.mjs", K::kRefused,
       repo.outer() +
           "/outside.mjs is outside the repository; the reporter sandbox reads only "
           "files inside " +
           repo.root()},
      {"path", K::kNotValid, "the sandbox's pure `path` and `url` modules are not reporters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginRunOutcome r = run_plugin(repo, c.name);
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->kind, c.kind) << display_plugin_error(*r.error);
    EXPECT_EQ(r.error->text, c.text);
    EXPECT_EQ(r.error->name, c.name);
  }
  // Checked apart from the table because only the kind and a fragment of the text are pinned, not
  // the full sentence.
  PluginRunOutcome fs = run_plugin(repo, "./fs.mjs");
  ASSERT_TRUE(fs.error.has_value());
  EXPECT_EQ(fs.error->kind, K::kRefused) << fs.error->text;
  EXPECT_NE(fs.error->text.find("ADR-0006"), std::string::npos) << fs.error->text;
}

TEST(Plugin, Limits) {
  TempRepo repo;
  repo.write("loop.mjs", "export default () => { for (;;) {} };\n");
  // Each push keeps another string of more than 65536 characters alive, so a 32 MiB limit is
  // reached within about 512 pushes.
  repo.write("hog.mjs",
             "export default () => { const a = []; for (;;) { a.push('x'.repeat(1 << 16) + "
             "a.length); } };\n");
  // The limits are given as memory bytes, seconds and nanoseconds: here the full 512 MiB but one
  // second, so that time runs out in a loop that allocates nothing.
  PluginRunOutcome loop = run_plugin(repo, "./loop.mjs", {536870912, 1, 0});
  ASSERT_TRUE(loop.error.has_value());
  EXPECT_EQ(loop.error->kind, PluginError::Kind::kRefused);
  EXPECT_EQ(loop.error->text, "it ran past the 1-second time limit");
  // The 30 seconds stay in place so that memory is the limit hit first.
  PluginRunOutcome hog = run_plugin(repo, "./hog.mjs", {32 * 1048576, 30, 0});
  ASSERT_TRUE(hog.error.has_value());
  EXPECT_EQ(hog.error->kind, PluginError::Kind::kRefused);
  EXPECT_EQ(hog.error->text, "it ran past the 32 MiB memory limit");
  // Built-ins that never poll the engine's interrupt are stopped by the kill at the deadline.
  repo.write("regex.mjs",
             "export default () => ({ output: String(/(a+)+$/.test('a'.repeat(40) + 'b')), "
             "exitCode: 0 });\n");
  repo.write("index.mjs",
             "export default () => ({ output: String(Array.prototype.indexOf.call("
             "{ length: 2 ** 53 - 1 }, 1)), exitCode: 0 });\n");
  // The regex can split 40 a's into groups in 2^39 ways before it gives up at the "b", and
  // `indexOf` has 2^53 - 1 indexes to walk; neither ends within 300 ms.
  for (std::string_view name : {"./regex.mjs", "./index.mjs"}) {
    SCOPED_TRACE(name);
    PluginRunOutcome spin = run_plugin(repo, name, {536870912, 0, 300000000});
    ASSERT_TRUE(spin.error.has_value());
    EXPECT_EQ(spin.error->kind, PluginError::Kind::kRefused);
    EXPECT_EQ(spin.error->text, "it ran past the 300 ms time limit");
  }
  // Only a zero nanosecond part gives the "-second" form; otherwise both parts are added up, as in
  // 1 * 1000 + 500 = 1500 ms.
  EXPECT_EQ(plugin_limit_text(30, 0), "30-second");
  EXPECT_EQ(plugin_limit_text(1, 500000000), "1500 ms");
  EXPECT_EQ(plugin_limit_text(0, 250000000), "250 ms");
}

TEST(Plugin, CheckOnlyAndTexts) {
  TempRepo repo;
  repo.write("ok.mjs", "export default () => ({ output: '', exitCode: 0 });\n");
  repo.write("bad.mjs", "export default 1;\n");
  ReporterSandbox sandbox = create_reporter_sandbox(repo.root(), repo.root(), kPluginLimits);
  auto ok = load_reporter_plugin(sandbox, "./ok.mjs");
  ASSERT_TRUE(ok.has_value());
  EXPECT_TRUE(check_reporter_plugin(sandbox, ok.value()).has_value());
  auto valid = is_valid_reporter_plugin(sandbox, ok.value());
  ASSERT_TRUE(valid.has_value());
  EXPECT_TRUE(valid.value());
  // Loading succeeds even though the export is a number, because finding the module runs no
  // JavaScript; the check is what notices.
  auto bad = load_reporter_plugin(sandbox, "./bad.mjs");
  ASSERT_TRUE(bad.has_value());
  auto invalid = is_valid_reporter_plugin(sandbox, bad.value());
  // "Not valid" is an answer here and not an error, so the result holds a value and that value is
  // false.
  ASSERT_TRUE(invalid.has_value());
  EXPECT_FALSE(invalid.value());
  EXPECT_EQ(display_plugin_error({PluginError::Kind::kThrew, "x", "boom"}),
            "plugin:x threw: boom. Fix the plugin; it was called with the cruise result");
  EXPECT_EQ(display_plugin_error({PluginError::Kind::kNotValid, "x", "why"}),
            "x is not a valid plugin: why. A plugin's default export is a function that takes "
            "the cruise result and returns { output: string, exitCode: number }");
}

TEST(Plugin, DeepAndLargeOutputs) {
  TempRepo repo;
  // The engine's JSON.stringify recurses natively; the sandbox turns the overflow into an error.
  repo.write("deep.js",
             "module.exports = (r) => { let o = {}; for (let i = 0; i < 100000; i++) o = { a: o };"
             " return { output: JSON.stringify(o), exitCode: 0 }; };\n");
  // With an array as second argument, `JSON.stringify` writes just the listed keys, at every depth
  // and in list order. So `a` and the nested `d` vanish, the repeated "b" counts once, and 1
  // stands for a key "1" that no object has. The last argument indents by one space.
  repo.write("list.js",
             "module.exports = () => ({ output: JSON.stringify({ b: 1, c: [{ b: 2, d: 4 }], "
             "a: { b: 3, c: 5 } }, ['b', 'c', 'b', 1], 1), exitCode: 0 });\n");
  // Returns the long string only when there are modules, which keeps the probe's answer small.
  repo.write("big.js",
             "module.exports = (r) => ({ output: r.modules.length ? 'x'.repeat(1 << 24) + "
             "'\\uD800' : '', exitCode: 0 });\n");
  PluginRunOutcome deep = run_plugin(repo, "./deep.js");
  ASSERT_TRUE(deep.error.has_value());
  EXPECT_EQ(deep.error->kind, PluginError::Kind::kThrew);
  EXPECT_EQ(deep.error->text, "stack overflow");
  PluginRunOutcome list = run_plugin(repo, "./list.js");
  ASSERT_TRUE(list.report.has_value()) << list.error->text;
  EXPECT_EQ(list.report->output, "{\n \"b\": 1,\n \"c\": [\n  {\n   \"b\": 2\n  }\n ]\n}");
  PluginRunOutcome big = run_plugin(repo, "./big.js");
  ASSERT_TRUE(big.report.has_value()) << big.error->text;
  // 1 << 24 one-byte characters plus three bytes for the U+FFFD that replaces the lone surrogate:
  // 16777219 in all.
  EXPECT_EQ(big.report->output.size(), (1u << 24) + 3);
  EXPECT_EQ(big.report->output.substr(big.report->output.size() - 4), "x\xEF\xBF\xBD");
}

}  // namespace
}  // namespace aw::report
