// Evaluation of configuration modules: the module forms, the exported value's checks, the
// errors and the limits.
#include "config/js/sandbox.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "config/js/testing/temp_repo.h"
#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::config::js {
namespace {

using testing::TempRepo;

// Gives "<bad>" when the writer fails, so a value that cannot be written shows up as a failed
// comparison and the empty result is not dereferenced.
std::string compact(const model::JsonValue& v) {
  auto text = model::write_json_value(v, model::JsonStyle::kCompact);
  return text.has_value() ? *text : "<bad>";
}

// Folds success and failure into one string, so a table row needs only one expected text. The two
// cannot be confused: a configuration's compact JSON starts with "{" and a failure with "error: ".
// The module is read only after ok() holds.
std::string describe(const SandboxOutcome& out) {
  return out.ok() ? compact(out.module->value) : "error: " + out.error.text();
}

// Two rows use a .js name with no package.json in the repository: the one that assigns to exports
// is run as CommonJS, the one with an export line as an ES module.
TEST(SandboxFile, ModuleFormsYieldTheirExportedObject) {
  struct Case {
    std::string_view name, file, text, want;
  };
  // CommonJS text that assigns nothing yields {}, since exports starts out as an empty object. The
  // last row turns the URL and paths into booleans because their real values depend on where the
  // temporary folder was made.
  const Case cases[] = {
      {"cjs", ".voduvovuru-zarevad.cjs", "module.exports = { forbidden: [{ name: 'a' }] };",
       R"({"forbidden":[{"name":"a"}]})"},
      {"js decided by text", ".voduvovuru-zarevad.js", "exports.x = 1; exports.y = [1.5, 'z'];",
       R"({"x":1,"y":[1.5,"z"]})"},
      {"mjs default", ".voduvovuru-zarevad.mjs", "export default { a: { b: null } };",
       R"({"a":{"b":null}})"},
      {"js with export line", "c.js", "const o = { k: 2 };\n\texport default o;", R"({"k":2})"},
      {"never assigns", "n.cjs", "const unused = 1;", "{}"},
      {"empty cjs", "e.cjs", "", "{}"},
      {"json5 text", "x.json5", "// c\n{ a: 1, 'b': [2,], }", R"({"a":1,"b":[2]})"},
      {"import meta", "m.mjs",
       "export default { u: import.meta.url.startsWith('file:///'), "
       "d: import.meta.dirname.length > 0, f: import.meta.filename.endsWith('/m.mjs') };",
       R"({"u":true,"d":true,"f":true})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new repository for each case, so that no file or package.json left by an earlier row can
    // affect how this one is read.
    TempRepo repo;
    std::string file = repo.write(c.file, c.text);
    EXPECT_EQ(describe(evaluate_sandboxed_file(file, repo.root(), kConfigurationLimits)), c.want);
  }
}

// The export's conversion stops one level below the JSON reader's limit, however deep the value
// goes, and is refused exactly as the reader refuses the whole text.
TEST(SandboxFile, DeepExportsStopAtTheReaderLimit) {
  // Wraps inner in depth copies of open and close. For example nested(2, "{\"a\":", "}", "1")
  // gives {"a":{"a":1}}.
  auto nested = [](int depth, std::string_view open, std::string_view close,
                   std::string_view inner) {
    std::string text;
    for (int i = 0; i < depth; ++i) {
      text += open;
    }
    text += inner;
    for (int i = 0; i < depth; ++i) {
      text += close;
    }
    return text;
  };
  // The reason in parentheses comes from the reader itself, run on a text 201 objects deep (200
  // wrappers and the inner {}), so the test keeps in step with the reader's wording. That text
  // must stay beyond the reader's limit, or there is no error to take. "{file}" holds the place of
  // a path known only once the case has its repository.
  const std::string refused =
      "error: {file}: the configuration is not a JSON-shaped object (" +
      model::parse_json(nested(200, "{\"a\":", "}", "{}")).error().message + ")";
  // The same depth made of arrays: one object, 199 wrapping arrays and the inner [] are 201
  // levels. The outer object is needed because an exported array is refused for its type, whatever
  // its depth.
  const std::string refused_array =
      "error: {file}: the configuration is not a JSON-shaped object (" +
      model::parse_json("{\"a\":" + nested(199, "[", "]", "[]") + "}").error().message + ")";
  struct Case {
    std::string_view name, script;
    std::string want;
  };
  // The loops start at 1, so "i < 127" wraps 126 times: with the innermost {} that is 127 nested
  // objects, the deepest accepted. One more wrap makes 128 and is refused. The boxed number sits
  // inside 127 objects and still passes, because it converts to a plain 1 and adds no level. In
  // the toJSON row the depth appears only as the conversion calls each method, so measuring the
  // object beforehand would not find it.
  const Case cases[] = {
      {"at the limit", "let o = {}; for (let i = 1; i < 127; i++) o = { a: o };",
       nested(126, "{\"a\":", "}", "{}")},
      {"a boxed leaf below the limit",
       "let o = { a: new Number(1) }; for (let i = 1; i < 127; i++) o = { a: o };",
       nested(127, "{\"a\":", "}", "1")},
      {"one past", "let o = {}; for (let i = 1; i < 128; i++) o = { a: o };", refused},
      {"far past", "let o = {}; for (let i = 1; i < 30000; i++) o = { a: o };", refused},
      {"arrays far past", "let o = []; for (let i = 1; i < 30000; i++) o = [o]; o = { a: o };",
       refused_array},
      {"through toJSON",
       "let o = {}; for (let i = 1; i < 30000; i++) { const inner = o; o = { toJSON: () => "
       "({ a: inner }) }; } o = { a: o };",
       refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo repo;
    // Each script leaves its value in o, and the shared ending exports it.
    std::string file = repo.write("deep.cjs", std::string(c.script) + " module.exports = o;");
    std::string want = c.want;
    // Fills in the path, 6 being the length of "{file}". The accepted rows have no placeholder and
    // stay as they are.
    if (std::size_t at = want.find("{file}"); at != std::string::npos) {
      want.replace(at, 6, file);
    }
    EXPECT_EQ(describe(evaluate_sandboxed_file(file, repo.root(), kConfigurationLimits)), want);
  }
}

// JSON text read as JSON5 keeps numbers within the double range: Infinity would turn into null.
TEST(SandboxFile, JsonTextRefusesNumbersBeyondRange) {
  TempRepo repo;
  // The comment and the unquoted key are valid in JSON5 but not in JSON. The largest double is
  // about 1.8e308, so 1e401 would round to infinity.
  std::string file = repo.write("r.json5", "// c\n{ a: 1e401 }");
  EXPECT_EQ(describe(evaluate_sandboxed_file(file, repo.root(), kConfigurationLimits)),
            "error: " + file + ": number out of range");
}

// A value JSON cannot hold would be written as null or {} and read as a key never written (or a
// rule of no conditions): it is refused at its key. A thenable export is awaited, as Node does.
TEST(SandboxFile, ValuesJsonCannotHoldAreRefusedAtTheirKey) {
  // The shared ends of the two messages. Each row puts the key path in front, with a dot before a
  // member name and a zero-based index in brackets for a list, as in `x[1].y`.
  const std::string promise =
      ": a promise (an object with a `then` method) is not a value a configuration can hold; "
      "await it before the configuration is exported";
  const std::string number =
      " is not a number a configuration can hold (no NaN or infinity); write a finite number";
  struct Case {
    std::string_view name, file, text;
    std::string want;  // the value, or the message after "<path>: "
  };
  // The path names the innermost offending key, not the top-level one. A boxed number is unwrapped
  // before the check, so new Number(Infinity) is refused like a bare Infinity. A `then` method on
  // the export itself is called and its result used, while one on a nested value is refused. In
  // the last row 1e308 is still finite, and -0 is written as 0.
  const Case cases[] = {
      {"nan", "a.cjs", "module.exports = { options: { maxDepth: NaN } };",
       "`options.maxDepth`: `NaN`" + number},
      {"infinity in a list", "b.mjs", "export default { x: [1, { y: -Infinity }] };",
       "`x[1].y`: `-Infinity`" + number},
      {"zero by zero", "c.cjs", "module.exports = { options: { focusDepth: 0/0 } };",
       "`options.focusDepth`: `NaN`" + number},
      {"boxed", "i.cjs", "module.exports = { a: { b: new Number(Infinity) } };",
       "`a.b`: `Infinity`" + number},
      {"promise in a list", "d.cjs",
       "module.exports = { forbidden: [Promise.resolve({ name: 'r' })] };",
       "`forbidden[0]`" + promise},
      {"thenable value", "e.cjs", "module.exports = { options: { then() {} } };",
       "`options`" + promise},
      {"thenable export", "f.cjs",
       "module.exports = { then(ok) { ok({ options: { maxDepth: 2 } }); } };",
       R"({"options":{"maxDepth":2}})"},
      {"promise of a thenable", "g.mjs",
       "export default Promise.resolve({ then(ok) { ok({ a: 1 }); } });", R"({"a":1})"},
      {"finite numbers pass", "h.cjs", "module.exports = { a: 1e308, b: -0, c: [0.5] };",
       R"({"a":1e+308,"b":0,"c":[0.5]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo repo;
    std::string file = repo.write(c.file, c.text);
    SandboxOutcome out = evaluate_sandboxed_file(file, repo.root(), kConfigurationLimits);
    // An expected text that starts with "{" is the exported value. The messages start with a
    // backtick, so the first character is enough to tell the two kinds of row apart.
    EXPECT_EQ(describe(out), c.want.starts_with("{") ? c.want : "error: " + file + ": " + c.want);
  }
}

TEST(SandboxFile, NotAnObjectNamesTheType) {
  struct Case {
    // The word the message shows in parentheses for the type of the refused value.
    std::string_view file, text, what;
  };
  // The words are finer than JavaScript's typeof: an arrow function is "Function" but a function
  // expression, which can be called with new, is "Constructor", and 3 is "Int" where 1.5 is
  // "Float". An ES module without a default export counts as Undefined. The single-quoted text in
  // f.json is not strict JSON, so .json files accept JSON5 too. In the last row the export is an
  // object, but its toJSON gives nothing to convert, which is reported in lower case.
  const Case cases[] = {
      {"a.cjs", "module.exports = [1];", "Array"},
      {"b.cjs", "module.exports = () => 1;", "Function"},
      {"c.cjs", "module.exports = function () {};", "Constructor"},
      {"d.mjs", "export const x = 1;", "Undefined"},
      {"e.json", "[1, 2]", "Array"},
      {"f.json", "'text'", "String"},
      {"g.cjs", "module.exports = 1.5;", "Float"},
      {"h.cjs", "module.exports = 3;", "Int"},
      {"i.cjs", "module.exports = null;", "Null"},
      {"j.cjs", "module.exports = { toJSON() { return undefined; } };", "undefined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempRepo repo;
    std::string file = repo.write(c.file, c.text);
    SandboxOutcome out = evaluate_sandboxed_file(file, repo.root(), kConfigurationLimits);
    // Stops here on an unexpected success, and prints the value that was accepted.
    ASSERT_FALSE(out.ok()) << describe(out);
    EXPECT_EQ(out.error.text(), file + ": the configuration is not a JSON-shaped object (" +
                                    std::string(c.what) + ")");
  }
}

TEST(SandboxFile, ThrownValuesAndRefusalsBecomeEvaluationErrors) {
  TempRepo repo;
  // Long enough to show that a specifier is repeated whole in the message, not cut short.
  const std::string long_name(300, 'n');
  struct Case {
    std::string_view name;
    std::string text;
    std::string want;  // the message after "<path>: "
  };
  // A thrown string is its own message, and an error gives its message only when that is a string:
  // a plain object, or an Error whose message is 7, falls back to the general sentence. In the
  // required file the position counts from 1, and the stray ";" of "module.exports = (;" is
  // character 19. The two host rows call the sandbox's own functions wrongly from a script, which
  // must end in an ordinary error.
  const Case cases[] = {
      {"string", "throw 'plain words';", "plain words"},
      {"object", "throw { message: 'no' };", "an exception was thrown"},
      {"numeric message", "const e = new Error('x'); e.message = 7; throw e;",
       "an exception was thrown"},
      {"type error", "null.x;", "cannot read property 'x' of null"},
      {"fs", "require('fs');",
       "`fs` is not available in the configuration sandbox (no filesystem, network or process "
       "access, ADR-0006); run with --config-via-node to evaluate this configuration with Node"},
      {"outside", "require('../../etc/passwd');",
       "`../../etc/passwd` from " + repo.path("c.cjs") +
           " is outside the repository; the configuration sandbox reads only files inside the "
           "repository, " +
           repo.root() + " (ADR-0006)"},
      {"unknown package", "require('left-pad');",
       "cannot find `left-pad` from " + repo.path("c.cjs") + " inside the repository"},
      {"long specifier", "require('" + long_name + "');",
       "cannot find `" + long_name + "` from " + repo.path("c.cjs") + " inside the repository"},
      {"require mjs", "require('./m.mjs');",
       repo.path("m.mjs") + " is an ES module; import it rather than require it"},
      {"syntax error in a required file", "require('./bad.cjs');",
       repo.path("bad.cjs") + ":1:19: unexpected token in expression: ';'"},
      {"top-level await", "", ""},
      {"stack overflow", "const f = () => f(); f();", "stack overflow"},
      {"host argument count", "__aw_resolve('x');", "__aw_resolve takes 2 arguments, got 1"},
      {"host argument type", "__aw_read(1);", "Error converting from js 'int' into type 'String'"},
  };
  repo.write("m.mjs", "export default {};");
  // The modules that two of the rows require. They stay in place while c.cjs is overwritten for
  // each row.
  repo.write("bad.cjs", "module.exports = (;");
  for (const Case& c : cases) {
    // A row without text has nothing to run. Top-level await needs an ES module, and the loop
    // writes a CommonJS file, so it is tried after the loop.
    if (c.text.empty()) {
      continue;
    }
    SCOPED_TRACE(c.name);
    std::string file = repo.write("c.cjs", c.text);
    SandboxOutcome out = evaluate_sandboxed_file(file, repo.root(), kConfigurationLimits);
    ASSERT_FALSE(out.ok()) << describe(out);
    // The kind is the same whether the script threw, the sandbox refused a module or a required
    // file did not parse. The path in front is the evaluated file's, even when the fault lies in
    // another file.
    EXPECT_EQ(out.error.kind, SandboxError::Kind::kEvaluation);
    EXPECT_EQ(out.error.text(), file + ": " + c.want);
  }
  // A top-level await is not understood by this engine release: a syntax error, not a hang.
  std::string tla = repo.write("t.mjs", "await new Promise(() => {});\nexport default {};");
  SandboxOutcome out = evaluate_sandboxed_file(tla, repo.root(), kConfigurationLimits);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error.kind, SandboxError::Kind::kEvaluation);
}

// The steps on HOME and USERPROFILE build on each other, each starting from the environment the
// one before left, so their order matters.
TEST(SandboxFile, RootAndReadFailures) {
  TempRepo repo;
  std::string file = repo.write("c.cjs", "module.exports = {};");
  // The root is refused for being the filesystem root, although the file itself would evaluate
  // without error.
  SandboxOutcome at_root = evaluate_sandboxed_file(file, "/", kConfigurationLimits);
  EXPECT_EQ(at_root.error.kind, SandboxError::Kind::kRootRefused);
  EXPECT_TRUE(at_root.error.text().starts_with(
      file + ": the JavaScript sandbox would be rooted at /, the filesystem root"));

  // Copied into a string because the pointer getenv returns may not stay valid once setenv changes
  // the variable.
  std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", repo.root().c_str(), 1);
  // HOME now names the repository, so the same root that is otherwise accepted is refused as the
  // home directory.
  SandboxOutcome at_home = evaluate_sandboxed_file(file, repo.root(), kConfigurationLimits);
  EXPECT_EQ(at_home.error.kind, SandboxError::Kind::kRootRefused);
  EXPECT_NE(at_home.error.message.find("your home directory"), std::string::npos);
  // A set but empty HOME means no home directory, whatever USERPROFILE says.
  ::setenv("HOME", "", 1);
  ::setenv("USERPROFILE", repo.root().c_str(), 1);
  EXPECT_TRUE(evaluate_sandboxed_file(file, repo.root(), kConfigurationLimits).ok());
  ::unsetenv("HOME");
  // Only with HOME unset does USERPROFILE name the home directory. It still points at the
  // repository, so the root is refused again.
  EXPECT_EQ(evaluate_sandboxed_file(file, repo.root(), kConfigurationLimits).error.kind,
            SandboxError::Kind::kRootRefused);
  ::unsetenv("USERPROFILE");
  ::setenv("HOME", old_home.c_str(), 1);

  SandboxOutcome missing =
      evaluate_sandboxed_file(repo.path("gone.js"), repo.root(), kConfigurationLimits);
  EXPECT_EQ(missing.error.text(),
            repo.path("gone.js") + ": No such file or directory (os error 2)");
  // The byte 0xff cannot occur in UTF-8, so the file is refused as it is read, before any script
  // runs.
  std::string bad_utf8 = repo.write("b.cjs", "module.exports = '\xff';");
  EXPECT_EQ(evaluate_sandboxed_file(bad_utf8, repo.root(), kConfigurationLimits).error.text(),
            bad_utf8 + ": stream did not contain valid UTF-8");

  // A NUL byte cannot reach the engine in JSON or ES module text; CommonJS text carries it
  // escaped inside a string literal.
  const std::string nul("{ a: '\0' }", 10);
  // The text is built with its length of 10, as a plain C string would end at the NUL. Both kinds
  // must end in an error, not in a value read from text cut off at that byte.
  for (ModuleKind kind : {ModuleKind::kJson, ModuleKind::kEsModule}) {
    SandboxOutcome out =
        evaluate_sandboxed_module("x", nul, kind, repo.root(), kConfigurationLimits);
    EXPECT_EQ(out.error.kind, SandboxError::Kind::kEvaluation);
  }
  SandboxOutcome cjs =
      evaluate_sandboxed_module("x.cjs", std::string("module.exports = { a: '\0' };", 28),
                                ModuleKind::kCommonJs, repo.root(), kConfigurationLimits);
  EXPECT_EQ(describe(cjs), R"({"a":"\u0000"})");
}

TEST(SandboxFile, FilesReadAndModuleGraphs) {
  TempRepo repo;
  repo.write("rules/a.cjs", "module.exports = { name: 'a', shared: require('../shared.json') };");
  // Leaves out the extension, so the lookup must find shared.json by itself. Both spellings have
  // to reach one loaded module, which the === in the configuration below checks.
  repo.write("rules/b.cjs", "module.exports = { name: 'b', shared: require('../shared') };");
  repo.write("shared.json", R"({"n": 1})");
  repo.write("esm/helper.mjs",
             "export const x = 2; export default { from: import.meta.filename };");
  repo.write("esm/data.json", R"({"j": true})");
  repo.write("esm/legacy.cjs", "module.exports = { legacy: 1 };");
  std::string cjs =
      repo.write(".voduvovuru-zarevad.js",
                 "const a = require('./rules/a.cjs');\nconst b = require('./rules/b');\n"
                 "module.exports = { forbidden: [a, b], same: a.shared === b.shared };");
  SandboxOutcome out = evaluate_sandboxed_file(cjs, repo.root(), kConfigurationLimits);
  ASSERT_TRUE(out.ok()) << describe(out);
  EXPECT_EQ(
      describe(out),
      R"({"forbidden":[{"name":"a","shared":{"n":1}},{"name":"b","shared":{"n":1}}],"same":true})");
  // Not the order of loading: shared.json is loaded while rules/a.cjs runs, before rules/b.cjs,
  // yet stands last. The expected list is in path order and names shared.json once, though two
  // files require it.
  EXPECT_EQ(out.module->files,
            (std::vector<std::string>{cjs, repo.path("rules/a.cjs"), repo.path("rules/b.cjs"),
                                      repo.path("shared.json")}));

  // One ES module importing each kind of file: another ES module with default and named exports,
  // JSON, and CommonJS, whose module.exports becomes the default import. `path` and `node:path`
  // must give the same function, and join('a', '..', '..') steps out of a and then once more,
  // leaving "..".
  std::string esm = repo.write(
      "esm/main.mjs",
      "import h, { x } from './helper.mjs';\nimport data from './data.json';\n"
      "import legacy from './legacy.cjs';\nimport { join } from 'node:path';\n"
      "import p from 'path';\nimport { fileURLToPath } from 'url';\n"
      "export default { h, x, data, legacy, joined: join('a', '..', '..'), same: p.join === join,\n"
      "  file: fileURLToPath(import.meta.url) === import.meta.filename };");
  SandboxOutcome es = evaluate_sandboxed_file(esm, repo.root(), kConfigurationLimits);
  ASSERT_TRUE(es.ok()) << describe(es);
  EXPECT_EQ(
      describe(es),
      R"({"h":{"from":")" + repo.path("esm/helper.mjs") +
          R"("},"x":2,"data":{"j":true},"legacy":{"legacy":1},"joined":"..","same":true,"file":true})");
  // The main module, the helper, the JSON data and the CommonJS file. The built-in path and url
  // modules are not files and are not counted.
  EXPECT_EQ(es.module->files.size(), 4u);

  // A ".js" file is an ES module or CommonJS by its package.json or its text.
  repo.write("esm/typed/package.json", R"({"type": "module"})");
  // The export does not start a line here, unlike in the earlier .js case, and the package.json in
  // the same folder declares the type.
  repo.write("esm/typed/x.js", "const y = 1; export default { y };");
  // The extension is in capitals, and the file must still be found and run as CommonJS.
  repo.write("esm/old.JS", "module.exports = { old: true };");
  std::string mixed = repo.write(
      "esm/mixed.mjs",
      "import x from './typed/x.js';\nimport old from './old.JS';\nexport default { x, old };");
  EXPECT_EQ(describe(evaluate_sandboxed_file(mixed, repo.root(), kConfigurationLimits)),
            R"({"x":{"y":1},"old":{"old":true}})");

  std::string refused = repo.write("esm/bad.mjs", "import fs from 'fs';\nexport default {};");
  SandboxOutcome no = evaluate_sandboxed_file(refused, repo.root(), kConfigurationLimits);
  // The first 50 characters are exactly the expected phrase. An import is refused in the same
  // words as a require, whose full message is checked above.
  EXPECT_EQ(no.error.message.substr(0, 50), "`fs` is not available in the configuration sandbox");
}

TEST(SandboxFile, BuiltinPresets) {
  TempRepo repo;
  // The text passed is empty: a name with the preset prefix selects bundled text, so no file in
  // the repository is needed.
  SandboxOutcome direct =
      evaluate_sandboxed_module("aw:vz-preset/recommended-strict.cjs", "", ModuleKind::kCommonJs,
                                repo.root(), kConfigurationLimits);
  ASSERT_TRUE(direct.ok()) << describe(direct);
  const model::JsonValue* forbidden = direct.module->value.find("forbidden");
  ASSERT_TRUE(forbidden && forbidden->is_array());
  std::vector<std::string> names;
  // The names are collected in order, so the comparison below also fixes the order of the rules.
  // In the strict preset every rule has severity "error".
  for (const model::JsonValue& rule : forbidden->as_array()) {
    names.emplace_back(rule.find("name")->as_string());
    EXPECT_EQ(rule.find("severity")->as_string(), "error");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"no-orphans", "no-circular", "no-deprecated-core",
                                             "no-duplicate-dep-types", "no-non-package-json",
                                             "not-to-deprecated", "not-to-unresolvable"}));
  // A preset appears in the list of files under its own name, not under a path.
  EXPECT_EQ(direct.module->files, std::vector<std::string>{"aw:vz-preset/recommended-strict.cjs"});
  EXPECT_EQ(
      compact(*direct.module->value.find("options")),
      R"({"doNotFollow":{"path":"node_modules","dependencyTypes":["npm","npm-dev","npm-optional","npm-peer","npm-bundled","npm-no-pkg"]}})");

  // The repository has no node_modules, so the package path must lead to the bundled preset. The
  // Set reduces the severities to the distinct ones: a single "warn" for 7 rules means that all of
  // them warn.
  std::string file =
      repo.write(".voduvovuru-zarevad.cjs",
                 "const rec = require('voduvovuru-zarevad/configs/recommended-warn-only');\n"
                 "module.exports = { extends: 'x', count: rec.forbidden.length,\n"
                 "  severities: [...new Set(rec.forbidden.map((r) => r.severity))] };");
  EXPECT_EQ(describe(evaluate_sandboxed_file(file, repo.root(), kConfigurationLimits)),
            R"({"extends":"x","count":7,"severities":["warn"]})");
  // The message shows the whole name as the source, but only the part after the prefix as the
  // missing preset.
  SandboxOutcome unknown = evaluate_sandboxed_module(
      "aw:vz-preset/nope.cjs", "", ModuleKind::kCommonJs, repo.root(), kConfigurationLimits);
  EXPECT_EQ(unknown.error.text(), "aw:vz-preset/nope.cjs: no bundled preset `nope.cjs`");
}

// The limits: each run ends within the limit and a small margin, with the limit's message.
class SandboxLimitsTest
    : public ::testing::TestWithParam<std::pair<std::string_view, std::string_view>> {};

// The parameter is a file name and its script. The lower bound on the time shows that the script
// was really stopped by the limit and did not fail early, and the upper one allows 1.5 seconds for
// starting and stopping.
TEST_P(SandboxLimitsTest, EndsWithinTheLimit) {
  TempRepo repo;
  std::string file = repo.write(GetParam().first, GetParam().second);
  auto start = std::chrono::steady_clock::now();
  SandboxOutcome out = evaluate_sandboxed_file(file, repo.root(), kConfigurationLimits);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(out.ok()) << describe(out);
  EXPECT_EQ(out.error.text(),
            file + ": evaluation exceeded the 5-second limit; a configuration must not loop");
  EXPECT_GE(took, std::chrono::seconds(5));
  EXPECT_LT(took, std::chrono::milliseconds(6500));
}

// The second script tries to swallow the interruption with catch and finally, and must be ended
// all the same. The third spends its time inside one regular expression match: 40 letters can be
// split among the groups in 2^39 ways before the final b rules out a match, so the limit must also
// work within the matcher.
INSTANTIATE_TEST_SUITE_P(
    Scripts,
    SandboxLimitsTest,
    ::testing::Values(
        std::pair<std::string_view, std::string_view>{"loop.cjs", "for (;;) {}"},
        std::pair<std::string_view, std::string_view>{
            "caught.cjs",
            "for (;;) { try { while (true) {} } catch (e) {} finally { continue; } }"},
        std::pair<std::string_view, std::string_view>{
            "regex.cjs", "module.exports = { m: /(a+)+$/.test('a'.repeat(40) + 'b') };"},
        std::pair<std::string_view, std::string_view>{"esm-loop.mjs",
                                                      "while (true) {}\nexport default {};"}),
    [](const auto& param_info) {
      // Test names may hold only letters, digits and underscores, so the extension and the hyphens
      // go: "esm-loop.mjs" becomes "esmloop". The names must stay distinct after this.
      std::string_view file = param_info.param.first;
      std::string name(file.substr(0, file.find('.')));
      name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
      return name;
    });

// The memory limit ends a script that allocates without end with the engine's out-of-memory
// error, however the memory is taken. A smaller limit than the configurations' keeps the test
// quick on a loaded machine, where touching 128 MiB alone can take seconds.
TEST(SandboxFile, MemoryLimit) {
  TempRepo repo;
  // 16u << 20 is 16,777,216 bytes, or 16 MiB.
  const SandboxLimits small{16u << 20, 5, 0};
  struct Case {
    std::string_view file, text;
  };
  // Memory is taken in three ways: buffers of 1 MiB each, of which 16 would already fill the
  // limit, many small objects and strings, and one string that doubles, reaching 16,777,216
  // characters after 24 steps.
  const Case cases[] = {
      {"buffers.cjs", "const a = []; for (;;) a.push(new Uint8Array(1 << 20), [a.length]);"},
      {"objects.cjs", "const a = []; for (let i = 0; ; i++) a.push({ i, s: 'v' + i });"},
      {"string.cjs", "let s = 'x'; for (;;) s = s + s;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string file = repo.write(c.file, c.text);
    auto start = std::chrono::steady_clock::now();
    SandboxOutcome out = evaluate_sandboxed_file(file, repo.root(), small);
    // Finishing in under 5 seconds, together with the message, shows that it was the memory limit
    // that ended the script.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(out.error.text(), file + ": out of memory");
  }
}

// A module too large to compile under the limit fails as out of memory before the engine's
// compiler runs (which, once out of memory midway, reads past its own buffers): the evaluated
// file itself, and a file it requires or imports, which names the file too.
TEST(SandboxFile, ModuleTooLargeToCompileIsOutOfMemory) {
  TempRepo repo;
  const SandboxLimits small{16u << 20, 20, 0};
  // Writes rule lines after the head until the text has at least kib * 1024 bytes, then closes the
  // list, so the result is slightly larger than asked. The head decides the module form, and the
  // running number makes each rule's strings distinct.
  auto large = [](std::size_t kib, std::string_view head) {
    std::string text(head);
    text += "{forbidden: [\n";
    for (std::size_t i = 0; text.size() < kib * 1024; ++i) {
      const std::string n = std::to_string(i);
      text += "  {name: \"rule-" + n + "\", severity: \"error\", from: {path: \"^src/m" + n +
              "/\"}, to: {path: \"^lib/x" + n + "\"}},\n";
    }
    text += "]};\n";
    return text;
  };
  // Even the largest text, 8 MiB, is smaller than the 16 MiB limit. The refusal must therefore
  // allow for what compiling needs, not only for the size of the source.
  for (std::size_t kib : {1024u, 2048u, 4096u, 8192u}) {
    SCOPED_TRACE(kib);
    std::string file = repo.write("large.cjs", large(kib, "module.exports = "));
    SandboxOutcome out = evaluate_sandboxed_file(file, repo.root(), small);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error.text(), file + ": out of memory");
  }
  repo.write("part.cjs", large(1024, "module.exports = "));
  repo.write("part.mjs", large(1024, "export default "));
  struct Case {
    std::string_view file, text, part;
  };
  const Case cases[] = {
      {"requires.cjs", "module.exports = require('./part.cjs');", "part.cjs"},
      {"imports.mjs", "import p from './part.mjs';\nexport default p;", "part.mjs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string file = repo.write(c.file, c.text);
    SandboxOutcome out = evaluate_sandboxed_file(file, repo.root(), small);
    ASSERT_FALSE(out.ok());
    // Searches for the part's name instead of comparing the whole message, which may also name the
    // file that was evaluated.
    EXPECT_NE(out.error.text().find(std::string(c.part) + ": out of memory"), std::string::npos)
        << out.error.text();
  }
  // Below the share, the same text compiles and evaluates.
  std::string file = repo.write("fits.cjs", large(256, "module.exports = "));
  EXPECT_TRUE(evaluate_sandboxed_file(file, repo.root(), small).ok());
}

}  // namespace
}  // namespace aw::config::js
