// The eslint importer: the sandbox script, the entries, every file form, zones and element
// types, each document proven to load as a configuration.
#include "cli/commands/import/eslint.h"

#include <gtest/gtest.h>

#include "config/testing/temp_tree.h"
#include "config/yaml_value.h"
#include "model/json_writer.h"
#include "model/json_reader.h"

namespace aw::cli {
namespace {

// The text reads back through the loader's YAML reader as exactly the entries' JSON value.
void expect_reads_back(const YamlDocument& doc, const std::string& text) {
  // The expected value is rebuilt from the document's nodes rather than from its text, so a
  // quoting or escaping mistake in the writer shows up as a difference in the compact JSON.
  model::JsonObject want;
  for (const YamlPair& p : doc.entries) {
    (void)want.insert(p.key, yaml_node_to_json(p.node));
  }
  Result<model::JsonValue> read = config::yaml_to_json_value(text);
  // ASSERT_TRUE leaves just this helper, which must return void for it; that is enough to keep the
  // comparison from dereferencing a failed result.
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(*model::write_json_value(*read, model::JsonStyle::kCompact),
            *model::write_json_value(model::JsonValue(std::move(want)), model::JsonStyle::kCompact));
}

using config::testing::TempTree;

// Folds both outcomes into one string, so a test can compare a script or an error message the same
// way.
std::string script_of(std::string_view text, config::js::ModuleKind kind) {
  auto r = build_eslint_sandbox_script(text, kind, "x.js");
  if (ImportError* e = std::get_if<ImportError>(&r)) {
    return "error: " + e->text();
  }
  return std::get<std::string>(r);
}

TEST(EslintScript, StubsPackageImports) {
  // The input mixes the forms that matter: default, named, renamed and namespace imports, a
  // multi-line list with a non-ASCII name, built-in modules with and without `node:`, local files,
  // and an import that does not begin its line.
  const std::string s = script_of(
      "import foo, { a as b, c } from 'pkg';\n"
      "import * as ns from \"pkg/x\"\n"
      "import 'side';\n"
      "import local from './local.js';\n"
      "import fs from 'node:fs';\n"
      "import path from 'path';\n"
      "import {\n  é,\n  d\n} from 'multi';\n"
      "  x = 1; import late from 'late';\n"
      "const r = require( 'plug' ), q = require('./q');\n"
      "export default [foo];\nexport default 2;\n",
      config::js::ModuleKind::kEsModule);
  // Renaming changes syntax on the way: `a as b` in an import becomes `a: b` in a destructuring.
  // Local and built-in modules stay as written, and so does the second `export default`.
  for (std::string_view want : {
           "const foo = __aw_stub; const { a: b, c } = __aw_stub; \n",
           "const ns = __aw_stub; \n",
           "import local from './local.js';\n",
           "import fs from 'node:fs';\nimport path from 'path';\n",
           "const { é, d } = __aw_stub; \n",
           "import late from 'late';",
           "const r = __aw_stub, q = require('./q');",
           "globalThis.__aw_eslint = [foo];\nexport default 2;\n",
           "\nexport default { config: globalThis.__aw_eslint };\n",
       }) {
    EXPECT_NE(s.find(want), std::string::npos) << want << "\n---\n" << s;
  }
  // An import for side effects binds no name, so it disappears instead of becoming a stub.
  EXPECT_EQ(s.find("'side'"), std::string::npos);
  // rfind with position 0 can match just at the start, which makes this a prefix check: the stub
  // has to be defined before the code that uses it.
  EXPECT_EQ(s.rfind("const __aw_stub = (() => {", 0), 0u);
  // The same text is refused as an ES module and accepted as CommonJS, so the module kind decides
  // which form of export is looked for.
  EXPECT_EQ(script_of("module.exports = {};", config::js::ModuleKind::kEsModule),
            "error: x.js has no `export default`");
  EXPECT_NE(script_of("module.exports = {};", config::js::ModuleKind::kCommonJs)
                .find("\nmodule.exports = { config: module.exports };\n"),
            std::string::npos);
}

TEST(EslintEntries, FlatAndLegacy) {
  auto names = [](std::string_view json) {
    std::vector<std::string> out;
    for (const EslintEntry& e : eslint_entries(*model::parse_json(json))) {
      out.push_back(e.name);
    }
    return out;
  };
  // The string at the end gives no entry, and the name of a nested entry spells out the index at
  // each level.
  EXPECT_EQ(names("[{}, [{}, {\"files\": \"a\"}], \"s\"]"),
            (std::vector<std::string>{"config[0]", "config[1][0]", "config[1][1]"}));
  // Skipped items keep their index, so the object after the number 1 is `overrides[1]`. An
  // `overrides` list inside an override adds no entries.
  EXPECT_EQ(names("{\"overrides\": [1, {}, {\"overrides\": [{}]}]}"),
            (std::vector<std::string>{"config", "overrides[1]", "overrides[2]"}));
  EXPECT_EQ(names("3"), std::vector<std::string>{});
  // Nested arrays 100,000 deep are walked without recursion.
  model::JsonValue deep = model::JsonObject();
  // Each pass wraps the value in one more array, so the single object at the centre must come out
  // as the one entry.
  for (int i = 0; i < 100000; ++i) {
    model::JsonArray a;
    a.push_back(std::move(deep));
    deep = model::JsonValue(std::move(a));
  }
  EXPECT_EQ(eslint_entries(deep).size(), 1u);
}

// A successful import fills `text` and leaves `error` empty; a failed one does the reverse.
struct Imported {
  std::string text;
  std::string error;
};

// `cwd` is what the emitted paths are relative to, so the same file gives different patterns from
// different folders. Each success is also read back and loaded as a configuration, which gives
// every caller those two checks for free.
Imported import_in(const TempTree& t, const std::string& file, const std::string& cwd) {
  ImportOutcome out = run_eslint_import(t.path(file), file, cwd);
  if (ImportError* e = std::get_if<ImportError>(&out)) {
    return {{}, e->text()};
  }
  Imported r{write_yaml_document(std::get<YamlDocument>(out)), {}};
  expect_reads_back(std::get<YamlDocument>(out), r.text);
  // A value here is the loader's refusal. ADD_FAILURE records it and carries on, so the caller's
  // own expectations still run.
  if (std::optional<std::string> refused = reload_imported_configuration(r.text, cwd)) {
    ADD_FAILURE() << "does not load: " << *refused << "\n" << r.text;
  }
  return r;
}

// A miss prints the wanted fragment and then the whole text, since the fragment alone would not
// show what was written instead.
void expect_all(const std::string& text, std::initializer_list<std::string_view> wants) {
  for (std::string_view want : wants) {
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n---\n" << text;
  }
}

TEST(EslintImport, FileForms) {
  TempTree t;
  t.write(".git/HEAD", "");
  const std::string zone =
      R"({"rules": {"import/no-restricted-paths": ["error", {"zones": [{"target": "./src/app", "from": "./src/lib"}]}]}})";
  // The last brace is cut and replaced by `,}`, which adds a trailing comma; with the leading
  // comment this is text that strict JSON would reject.
  t.write("json/.eslintrc.json", "// comment\n" + zone.substr(0, zone.size() - 1) + ",}\n");
  // The extensionless form holds YAML here, and the level 1 must come out as `warn`.
  t.write("yaml/.eslintrc", "rules:\n  import/no-restricted-paths: [1, {zones: [{target: a, from: b}]}]\n");
  t.write("yml/.eslintrc.yml", "rules: [unclosed\n");
  t.write("pkg/package.json", R"({"name": "x", "eslintConfig": )" + zone + "}");
  t.write("nopkg/package.json", R"({"name": "x"})");
  // The stubbed `plugin.flatConfigs.recommended` takes index 0 and the spread of `b.configs` adds
  // nothing, which is why the real object is expected as `config[1]` below.
  t.write("mjs/eslint.config.mjs",
          "import plugin from 'eslint-plugin-import';\nimport * as b from 'eslint-plugin-boundaries';\n"
          "export default [plugin.flatConfigs.recommended, ...b.configs, {plugins: {import: plugin},\n"
          "  rules: {'import-x/no-restricted-paths': [2, {zones: [{target: 'src', from: 'lib/*.js'}]}]}}];\n");
  t.write("noexport/eslint.config.mjs", "const x = 1;\n");
  t.write("cjs/.eslintrc.cjs",
          "const p = require('eslint-plugin-import');\nmodule.exports = {extends: [p.x], rules: "
          "{'import/no-restricted-paths': ['warn', {zones: [{target: 't', from: 'f'}]}]}};\n");
  t.write("undef/eslint.config.js", "module.exports = undefined;\n");

  // Run from the tree's root, so the patterns carry the folder `json/`. The YAML case below runs
  // from the configuration's own folder and has no prefix.
  Imported json = import_in(t, "json/.eslintrc.json", t.root());
  expect_all(json.text, {"from:\n          path: \"^json/src/app(/|$)\"\n        to:\n          path: \"^json/src/lib(/|$)\"\n"});
  expect_all(import_in(t, "yaml/.eslintrc", t.root() + "/yaml").text,
             {"severity: warn\n", "path: \"^a(/|$)\""});
  EXPECT_NE(import_in(t, "yml/.eslintrc.yml", t.root()).error.find("yml/.eslintrc.yml does not parse: "),
            std::string::npos);
  expect_all(import_in(t, "pkg/package.json", t.root() + "/pkg").text, {"path: \"^src/app(/|$)\""});
  // Having no settings is a plain false from the query, but an error when the same file is
  // imported.
  EXPECT_EQ(eslint_file_has_settings(t.path("nopkg/package.json")), false);
  EXPECT_EQ(import_in(t, "nopkg/package.json", t.root()).error,
            "nopkg/package.json holds no ESLint configuration");
  expect_all(import_in(t, "mjs/eslint.config.mjs", t.root() + "/mjs").text,
             {"name: no-restricted-paths:1\n", "path: \"^src(/|$)\"", "\"^lib/[^/]*\\\\.js$\"",
              "import-x/no-restricted-paths (config[1]), zones[0]:"});
  EXPECT_EQ(import_in(t, "noexport/eslint.config.mjs", t.root()).error,
            "noexport/eslint.config.mjs has no `export default`");
  expect_all(import_in(t, "cjs/.eslintrc.cjs", t.root() + "/cjs").text, {"path: \"^t(/|$)\""});
  EXPECT_EQ(import_in(t, "undef/eslint.config.js", t.root()).error,
            "undef/eslint.config.js holds no ESLint configuration");
  // The file lies in `json` while the working directory is its sibling `yaml`, so no relative
  // prefix can lead to it.
  EXPECT_EQ(import_in(t, "json/.eslintrc.json", t.root() + "/yaml").error,
            "json/.eslintrc.json is outside the working directory " + t.root() +
                "/yaml, so its paths cannot be written relative to where the rules are used; run "
                "the import from a folder that holds it");
}

// Runs the translation without files or a sandbox. The context is new on each call, so rule
// numbers start again at 1, and the folder is fixed at `/repo` for absolute paths in the input.
YamlDocument translate(std::string_view json, std::string prefix = "") {
  std::vector<EslintEntry> entries = eslint_entries(*model::parse_json(json));
  EslintImportContext context{"cfg.json", "/repo", std::move(prefix), 0};
  return translate_eslint_entries(entries, context);
}

TEST(EslintPaths, StripFolderPrefix) {
  // A trailing slash on the folder, a doubled slash and a backslash must not prevent the match.
  // The folder itself gives an empty string, and a path that is already relative comes back as it
  // was.
  EXPECT_EQ(strip_folder_prefix("/repo/", "/repo//src\\a"), "src/a");
  EXPECT_EQ(strip_folder_prefix("/repo", "/repo"), "");
  EXPECT_EQ(strip_folder_prefix("/repo", "./src"), "./src");
  // A sibling folder whose name extends the folder's is not below it.
  EXPECT_EQ(strip_folder_prefix("/repo", "/repository/x"), "/repository/x");
}

TEST(EslintTranslation, SeveritiesAndSwitches) {
  struct Case {
    std::string_view value;
    std::string_view want;  // "" for off
  };
  // None of these values has zones, so no rule is emitted and the header line shows the
  // difference: an on value leads to "The rules found allow every import", an off value to the
  // line about a rule that no entry turns on.
  for (const Case& c : {Case{"2", "error"}, Case{"\"error\"", "error"}, Case{"[2]", "error"},
                        Case{"1", "warn"}, Case{"[\"warn\"]", "warn"}, Case{"0", ""},
                        Case{"\"ERROR\"", ""}, Case{"3", ""}, Case{"[]", ""}, Case{"2.0", ""}}) {
    SCOPED_TRACE(c.value);
    const std::string text = write_yaml_document(translate(
        "[{\"rules\": {\"import/no-restricted-paths\": " + std::string(c.value) + "}}]"));
    if (c.want.empty()) {
      EXPECT_NE(text.find("ESLint turns a rule off that no entry turns on: "
                          "import/no-restricted-paths is off (config[0])."),
                std::string::npos)
          << text;
    } else {
      EXPECT_NE(text.find("The rules found allow every import"), std::string::npos) << text;
    }
  }
  // Three entries share one rule: on, off for `*.ts`, then on with a `basePath`. The off entry
  // follows an on entry, so it is reported as later. The second zone has no `from`, so it is
  // commented out but still uses number 2, and the last zone becomes number 3.
  const std::string text = write_yaml_document(translate(R"([
    {"rules": {"import/no-restricted-paths": [2, {"zones": [{"target": "a", "from": ["b", "c/*"],
       "except": ["x", "y"], "message": "no"}, {"target": "t"}]}], "boundaries/no-private": 2}},
    {"files": ["*.ts"], "rules": {"import/no-restricted-paths": "off", "boundaries/entry-point": 0}},
    {"rules": {"import/no-restricted-paths": [1, {"basePath": "/repo/web", "zones": [{"target": "s", "from": "l"}]}]}}])"));
  expect_all(text, {
      "# Not imported (no forbidden-rule equivalent in this importer): boundaries/no-private (config[0])\n",
      "# ESLint turns a rule off later in the file: import/no-restricted-paths is off for files "
      "matching *.ts (config[1]); the rules below",
      "      - name: no-restricted-paths:1\n        comment: \"imported from cfg.json: "
      "import/no-restricted-paths zones[0] (no)\"\n",
      "          pathNot: [\"^b/x(/|$)\", \"^b/y(/|$)\", \"^x(/|$)\", \"^y(/|$)\"]\n",
      "      # the zone has no target or no from: nothing to forbid\n      # - name: no-restricted-paths:2\n",
      "      - name: no-restricted-paths:3\n",
      "path: \"^web/s(/|$)\"",
  });
  // `boundaries/entry-point` is off and not translated by the importer, so it must not appear even
  // in the header.
  EXPECT_EQ(text.find("entry-point"), std::string::npos);
}

TEST(EslintTranslation, ElementTypes) {
  // Covers the three modes, a brace group, a type with two globs in one element, and an element
  // refused for its `basePattern`.
  const std::string elements = R"("settings": {"boundaries/elements": [
      {"type": "feature", "pattern": "features/*"},
      {"type": "app", "pattern": "src/*.{ts,tsx}", "mode": "file"},
      {"type": "lib", "pattern": ["lib/a", "lib/b"], "mode": "full"},
      {"type": "odd", "pattern": "x", "basePattern": "y"}]})";
  // feature, app and lib may import just `odd`, so each is forbidden the other two and also gets a
  // rule against its own type. The type `odd` has no regex, so its item is commented out.
  const std::string text = write_yaml_document(translate(
      "[{" + elements + R"(, "rules": {"boundaries/element-types": [2, {"default": "disallow",
        "rules": [{"from": ["feature", "app", "lib"], "allow": "odd"}]}]}}])"));
  expect_all(text, {
      "      # boundaries/element-types (config[0]): {\"default\":\"disallow\",\"rules\":",
      "}]}\n      # eslint-plugin-boundaries gives a file to the first element whose pattern matches;",
      "      - name: boundaries:feature\n",
      "          path: \"(?:^|/)((?:features/[^/]*))/\"\n",
      "      - name: boundaries:feature-to-feature\n",
      "          pathNot: \"(?:^|/)$1/\"\n",
      // The brace group's ")" stays inside the capture; the back reference keeps its anchor.
      "          path: \"(?:^|/)((?:src/[^/]*\\\\.(?:ts|tsx)))$\"\n          pathNot: \"(?:^|/)$1$\"\n",
      "      # not imported: `basePattern` narrows where the pattern applies",
      "      # - name: boundaries:odd\n",
  });
  // With a default of allow, the one disallow leaves a single live rule, from app to feature. The
  // prefix `web` must appear in the anchor of its patterns.
  const std::string web = write_yaml_document(translate(
      "[{" + elements + R"(, "rules": {"boundaries/element-types": [2, {"default": "allow",
        "rules": [{"from": "app", "disallow": ["feature"]}]}]}}])", "web"));
  expect_all(web, {"      - name: boundaries:app\n",
                   "          path: \"^web/(?:.*/)?((?:features/[^/]*))/\"\n"});
  // The name fragment would also match `boundaries:feature-to-feature`, so this rules out both
  // kinds of rule for the type.
  EXPECT_EQ(web.find("boundaries:feature"), std::string::npos) << web;
  // A template, a selector with captured values and a number each stop the translation, leaving
  // one commented-out item named just `boundaries`.
  for (std::string_view selector : {"\"${from.x}\"", "[\"app\", {\"a\": 1}]", "3"}) {
    const std::string bad = write_yaml_document(translate(
        "[{" + elements + R"(, "rules": {"boundaries/element-types": [2, {"rules": [{"from": )" +
        std::string(selector) + R"(, "allow": "app"}]}]}}])"));
    expect_all(bad, {"      # not imported: `", "      # - name: boundaries\n"});
  }
}

}  // namespace
}  // namespace aw::cli
