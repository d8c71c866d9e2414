// The import-linter importer: the INI and TOML readers, the folder layout, and the translation
// of each contract type, every document proven to load as a configuration.
#include "cli/commands/import/import_linter.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/testing/temp_tree.h"
#include "config/yaml_value.h"
#include "model/json_writer.h"

namespace aw::cli {
namespace {

// The text reads back through the loader's YAML reader as exactly the entries' JSON value.
void expect_reads_back(const YamlDocument& doc, const std::string& text) {
  // Both sides are written as compact JSON text before they are compared, so a mismatch prints two
  // readable documents instead of an opaque value.
  model::JsonObject want;
  for (const YamlPair& p : doc.entries) {
    (void)want.insert(p.key, yaml_node_to_json(p.node));
  }
  Result<model::JsonValue> read = config::yaml_to_json_value(text);
  // ASSERT ends this helper alone, not the test that called it: after a failed read, `imported`
  // still goes on to its reload check.
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(
      *model::write_json_value(*read, model::JsonStyle::kCompact),
      *model::write_json_value(model::JsonValue(std::move(want)), model::JsonStyle::kCompact));
}

using config::testing::TempTree;

// Takes the variant by value so the settings can be moved out of it. An error becomes a test
// failure carrying its text, and the caller gets default settings with no contracts; the size
// assertions in the tests then stop before any contract is indexed.
ImportLinterSettings settings_of(std::variant<ImportLinterSettings, ImportError> r) {
  if (ImportError* e = std::get_if<ImportError>(&r)) {
    // ASSERT macros need a function returning void, so the failure is recorded without leaving and
    // a default value is returned by hand.
    ADD_FAILURE() << e->text();
    return {};
  }
  return std::get<ImportLinterSettings>(std::move(r));
}

// Runs the whole importer on a file and returns the YAML it would write. Each successful import is
// also proven twice on the way: the text must read back as the same values, and it must load as a
// configuration. An importer error comes back as text starting with `error: `, so a test that
// searches for a fragment fails and prints the reason.
std::string imported(const std::string& path, const std::string& display) {
  ImportOutcome out = run_import_linter_import(path, display);
  if (ImportError* e = std::get_if<ImportError>(&out)) {
    return "error: " + e->text();
  }
  const YamlDocument& doc = std::get<YamlDocument>(out);
  const std::string text = write_yaml_document(doc);
  expect_reads_back(doc, text);
  // The reload runs against the folder that holds the imported file, which in these tests is the
  // temporary tree, so paths in the rules are resolved beside the packages written there.
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (std::optional<std::string> refused = reload_imported_configuration(text, folder)) {
    ADD_FAILURE() << "does not load: " << *refused << "\n" << text;
  }
  return text;
}

TEST(ImportLinterIni, Syntax) {
  const auto sections = read_ini_sections(
      "before = ignored\n"
      "[one]\n"
      "Key = a = b: c\n"
      "other: b = c\n"
      "  more\n"
      "\n"
      "# comment\n"
      "  last # kept\n"
      "[two] # note\n"
      "no separator here\n"
      "[two]\n"
      "x=1\n"
      "x=2\r\n");
  // Two sections and not three: the key before the first header is dropped, and the second `[two]`
  // does not open a section of its own.
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].name, "one");
  // The key is lowercased and the line splits at its first separator, whichever of `=` and `:`
  // that is, so later ones stay in the value.
  EXPECT_EQ(sections[0].keys.at("key"), "a = b: c");
  // Indented lines continue the value across the blank line and the comment line, which leave no
  // trace in it. A `#` further along a line is ordinary text.
  EXPECT_EQ(sections[0].keys.at("other"), "b = c\nmore\nlast # kept");
  // "[two] # note" is not a header, and holds no separator: ignored.
  EXPECT_EQ(sections[1].name, "two");
  // A repeated key keeps its last value, and the carriage return at the line end is not part of
  // it.
  EXPECT_EQ(sections[1].keys.at("x"), "2");
}

TEST(ImportLinterIni, Settings) {
  ImportLinterSettings s = settings_of(
      read_import_linter_ini("[tool:importlinter]\nroot_packages = zzz\n"
                             "[importlinter]\nROOT_PACKAGES =\n  b\n  # c\n\n  a\n  b\n"
                             "Include_External_Packages = Yes\n"
                             "[importlinter:contract:one]\nname = One\ntype = forbidden\n"
                             "[importlinter:contract:]\ntype = layers\n"
                             "[tool:importlinter:contract:other]\nname = Not mine\n",
                             "setup.cfg"));
  // The list is sorted and freed of the duplicate `b`, the blank line and the comment line. `zzz`
  // is absent because `[importlinter]` wins over `[tool:importlinter]` even when it comes second
  // in the file.
  EXPECT_EQ(s.root_packages, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(s.include_external_packages);
  EXPECT_FALSE(s.exclude_type_checking_imports);
  // Contracts are read under the prefix of the section that was chosen, so
  // `[tool:importlinter:contract:other]` does not count here.
  ASSERT_EQ(s.contracts.size(), 2u);
  EXPECT_EQ(s.contracts[0].id, "one");
  EXPECT_EQ(s.contracts[0].name, "One");
  // A header with nothing after its last colon still makes a contract. Its id and name stay empty,
  // and its one option is the `type` line that was written.
  EXPECT_EQ(s.contracts[1].id, "");
  EXPECT_EQ(s.contracts[1].name, "");
  EXPECT_EQ(s.contracts[1].options.size(), 1u);

  // Key names ignore case, as `ROOT_PACKAGES` above shows, but section names do not:
  // `[ImportLinter]` is no match, and the error names both accepted spellings.
  auto missing = read_import_linter_ini("[ImportLinter]\nroot_packages = a\n", "x.cfg");
  ASSERT_TRUE(std::holds_alternative<ImportError>(missing));
  EXPECT_EQ(std::get<ImportError>(missing).text(),
            "x.cfg has no [importlinter] or [tool:importlinter] section");
}

TEST(ImportLinterToml, Settings) {
  ImportLinterSettings s = settings_of(read_import_linter_toml(
      "[tool.importlinter]\nroot_packages = [\"b\", \" a\", \"a\"]\n"
      "exclude_type_checking_imports = true\ninclude_external_packages = \"maybe\"\n"
      "contracts = [\"text\", {name = \"Same Name\", type = \"forbidden\"},\n"
      " {name = \"Same Name\"}, {id = 3, name = \"Words (and) more\"}, {name = \"é\"}]\n",
      "pyproject.toml"));
  // Items of a TOML list are not trimmed, so ` a` and `a` are two packages, and the leading space
  // sorts first.
  EXPECT_EQ(s.root_packages, (std::vector<std::string>{" a", "a", "b"}));
  EXPECT_TRUE(s.exclude_type_checking_imports);
  // `maybe` is no flag word, so the setting falls back to false without an error.
  EXPECT_FALSE(s.include_external_packages);
  // The plain string in the list is skipped but keeps its place in the numbering. Counting from
  // one, the contracts sit at positions 2 to 5, which is where `contract-3` and `contract-5` come
  // from.
  ASSERT_EQ(s.contracts.size(), 4u);
  EXPECT_EQ(s.contracts[0].id, "same-name");
  // The slug `same-name` is already taken by the contract before, so this one is named after its
  // position.
  EXPECT_EQ(s.contracts[1].id, "contract-3");
  // A numeric id does not serve as the contract's id, which comes from the name instead. The
  // number is still kept among the options, as the text `3`.
  EXPECT_EQ(s.contracts[2].id, "words-and-more");
  EXPECT_EQ(s.contracts[2].options.at("id"), ImportLinterValue::of_text("3"));
  // `é` leaves nothing to build a slug from, so the position is used again.
  EXPECT_EQ(s.contracts[3].id, "contract-5");

  auto none = read_import_linter_toml("[tool]\nother = 1\n", "p.toml");
  EXPECT_EQ(std::get<ImportError>(none).text(), "p.toml has no [tool.importlinter] table");
  auto bad = read_import_linter_toml("[tool\n", "p.toml");
  ASSERT_TRUE(std::holds_alternative<ImportError>(bad));
  // Broken TOML has its own error kind, apart from a well-formed document that lacks the table.
  EXPECT_EQ(std::get<ImportError>(bad).kind, ImportError::Kind::kParse);
}

TEST(ImportLinterValues, LinesAndFlags) {
  // Text is split into lines, which are trimmed and dropped when blank. A list is taken as already
  // split: its items come back untouched, the empty one included.
  EXPECT_EQ(import_linter_value_lines(ImportLinterValue::of_text(" a \r\n\n b")),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(import_linter_value_lines(ImportLinterValue::of_list({" a", ""})),
            (std::vector<std::string>{" a", ""}));
  struct Case {
    std::string_view word;
    std::optional<bool> want;
  };
  // Flag words ignore case and surrounding spaces. A word outside the known set, such as `y` or
  // the empty text, gives no value rather than false, which leaves the default to the caller.
  for (const Case& c : {Case{"Yes", true}, Case{" ON ", true}, Case{"1", true}, Case{"off", false},
                        Case{"0", false}, Case{"", std::nullopt}, Case{"y", std::nullopt}}) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(import_linter_value_flag(ImportLinterValue::of_text(std::string(c.word))), c.want);
  }
}

TEST(ImportLinterLayout, SourceRoots) {
  TempTree t;
  t.write("flat/__init__.py", "");
  t.write("src/insrc/__init__.py", "");
  t.write("lib/python/deep/__init__.py", "");
  t.write("a/b/c/toodeep/__init__.py", "");
  t.write("build/hidden/__init__.py", "");
  t.write(".dot/x/hidden2/__init__.py", "");
  // An empty string means the package sits directly in the root folder, which differs from no
  // value, meaning it was not found.
  EXPECT_EQ(find_root_package_source_root(t.root(), "flat"), "");
  EXPECT_EQ(find_root_package_source_root(t.root(), "insrc"), "src");
  EXPECT_EQ(find_root_package_source_root(t.root(), "deep"), "lib/python");
  // Up to two folders above the package are searched: `lib/python/deep` is found, `a/b/c/toodeep`
  // is one level too far.
  EXPECT_EQ(find_root_package_source_root(t.root(), "toodeep"), std::nullopt);
  // This package and the next are within reach by depth, so it is the `build` folder and the
  // leading dot that hide them.
  EXPECT_EQ(find_root_package_source_root(t.root(), "hidden"), std::nullopt);
  EXPECT_EQ(find_root_package_source_root(t.root(), "hidden2"), std::nullopt);
}

// Not-walked folders and their redirects, with a link back to an ancestor that must not hang
// the walk.
TEST(ImportLinterLayout, NotWalkedFoldersAndRedirects) {
  TempTree t;
  t.write("src/pkg/__init__.py", "");
  // `data` holds Python but no `__init__.py`, so it must be reported as not read. `assets` has no
  // Python and goes unmentioned, while for `sub/scripts` the Python file lies one folder further
  // down.
  t.write("src/pkg/data/tool.py", "");
  t.write("src/pkg/assets/readme.txt", "");
  t.write("src/pkg/sub/__init__.py", "");
  t.write("src/pkg/sub/scripts/deep/run.py", "");
  t.write("src/pkg.py", "");
  std::filesystem::create_directory_symlink(t.path("src/pkg"), t.path("src/pkg/sub/loop"));
  const std::string cfg =
      t.write(".importlinter",
              "[importlinter]\nroot_package = pkg\ninclude_external_packages = true\n"
              "[importlinter:contract:f]\nname = F\ntype = forbidden\nsource_modules = pkg.a\n"
              "forbidden_modules = pkg.b\n");
  const std::string text = imported(cfg, ".importlinter");
  EXPECT_NE(text.find("import-linter does not read src/pkg/data, src/pkg/sub/scripts, folders"),
            std::string::npos)
      << text;
  // `src/pkg.py` exists beside the package folder, and the redirect for the folder that is not
  // walked leads there.
  EXPECT_NE(text.find("- to: \"^src/pkg/data(/|$)\"\n              into: src/pkg.py"),
            std::string::npos)
      << text;

  // The same tree with a layout built by hand, where `pkg.sub` is a root package inside `pkg`. The
  // folder below `pkg.sub` gets no redirect, and `data` now leads to an `__init__.py` of its own,
  // a file the tree does not contain.
  ImportLinterLayout layout;
  layout.base_folder = t.root();
  layout.root_package_folders = {{"pkg", "src"}, {"pkg.sub", "src"}};
  layout.not_walked_folders = {"src/pkg/data", "src/pkg/sub/x"};
  const auto pairs = not_walked_redirects(layout);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].first, "^src/pkg/data(/|$)");
  EXPECT_EQ(pairs[0].second, "src/pkg/data/__init__.py");
}

TEST(ImportLinterTranslation, ForbiddenAndProtected) {
  TempTree t;
  t.write("pkg/__init__.py", "");
  // Each contract aims at a different outcome: `f` is translated with ignores, one of them
  // malformed; `p` turns into several rules; `e` has no modules; and `c` spells its type with a
  // capital, which is not recognised, so it stays in import-linter.
  const std::string cfg = t.write(
      "setup.cfg",
      "[importlinter]\nroot_packages = pkg\n    missing\nexclude_type_checking_imports = 1\n"
      "[importlinter:contract:f]\nname = Forbid\ntype = forbidden\n"
      "source_modules =\n  pkg.a\n  pkg.c\nforbidden_modules = pkg.b\nas_packages = False\n"
      "ignore_imports =\n  pkg.a -> pkg.b\n  *.x -> pkg.y\n  broken line\n"
      "unmatched_ignore_imports_alerting = WARN\n"
      "[importlinter:contract:p]\nname = Protect\ntype = protected\nprotected_modules = pkg.core\n"
      "allowed_importers = pkg.api\n"
      "[importlinter:contract:e]\ntype = forbidden\n"
      "[importlinter:contract:c]\ntype = Forbidden\n");
  const std::string text = imported(cfg, "setup.cfg");
  // Four backslashes here are two in the YAML text and one in the pattern the loader sees.
  // `as_packages = False` narrows `pkg.a` to the module's own file, `pkg/a.py` or
  // `pkg/a/__init__.py`, where `pkg.core` also takes in everything below its folder.
  for (std::string_view want : {
           "# The package folder of missing was not found beside setup.cfg;",
           "# `f`: `broken line` is not `importer -> imported`, so it removes nothing",
           "# import-linter contract `c` (Forbidden): c\n# stays in import-linter: `Forbidden`",
           "      # import-linter contract `f` (forbidden): Forbid\n      #   as_packages = "
           "False\n",
           "      - name: f\n        comment: \"import-linter contract: Forbid\"\n        "
           "severity: error\n"
           "        from:\n          path: [\"^pkg/a(/__init__\\\\.py|\\\\.py)$\", ",
           "        allowEmpty: true\n        graph:\n          ignore:\n",
           "            - from: [\"^[^/]+/x(/__init__\\\\.py|\\\\.py)$\", "
           "\"^[^.]+\\\\.x(\\\\.|$)\"]\n",
           "          dependencyTypesNot: [type-only]\n          chainsThrough: "
           "\"^pkg(\\\\.py|/.*\\\\.py)$\"\n",
           "      # source_modules or forbidden_modules is empty: nothing to forbid\n      # - "
           "name: e\n",
           "      - name: p:outside-the-root-packages\n",
           "      - name: p:type-checking\n        comment: \"import-linter contract: Protect\"\n"
           "        from: {}\n",
           "      - name: import-linter:unprotected\n",
           "          pathNot: \"^pkg/core(\\\\.py|/.*\\\\.py)$\"\n        allowEmpty: true\n    "
           "allowedSeverity: error\n",
           "languages:\n  python:\n    roots: [\".\"]\n",
       }) {
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n---\n" << text;
  }
}

TEST(ImportLinterTranslation, LayersIndependenceAcyclic) {
  TempTree t;
  t.write("src/app/__init__.py", "");
  // `extra` is a package that no layer names, so the exhaustive check must report it. `plain`
  // holds no Python and must not be reported, and neither must `extra/deeper`, which is not a
  // direct child of the container.
  for (const char* f : {"high.py", "mid.py", "low.py", "extra/__init__.py", "plain/x.txt"}) {
    t.write(std::string("src/app/") + f, "");
  }
  t.write("src/app/extra/deeper/__init__.py", "");
  // `opt` has no file, which its parentheses allow. `a : b` is a single layer with two members, so
  // that contract has nothing above or below to compare.
  const std::string cfg = t.write(
      "pyproject.toml",
      "[tool.importlinter]\nroot_packages = [\"app\"]\n"
      "[[tool.importlinter.contracts]]\nid = \"l\"\nname = \"Layers\"\ntype = \"layers\"\n"
      "layers = [\"high\", \"mid | (opt)\", \"low\"]\ncontainers = [\"app\"]\nexhaustive = true\n"
      "[[tool.importlinter.contracts]]\nid = \"i\"\nname = \"Ind\"\ntype = \"independence\"\n"
      "modules = [\"app.high\", \"app.mid\"]\n"
      "[[tool.importlinter.contracts]]\nid = \"w\"\nname = \"Wild\"\ntype = \"independence\"\n"
      "modules = [\"app.*\"]\n"
      "[[tool.importlinter.contracts]]\nid = \"a\"\nname = \"Acyclic\"\ntype = "
      "\"acyclic_siblings\"\n"
      "ancestors = [\"app\", \"app.extra\", \"nowhere\"]\n"
      "[[tool.importlinter.contracts]]\nid = \"one\"\ntype = \"layers\"\nlayers = [\"a : b\"]\n");
  const std::string text = imported(cfg, "pyproject.toml");
  for (std::string_view want : {
           "exhaustive: no layer holds app.extra, so import-linter",
           // One rule per layer, its `to` naming its independent siblings, then the higher
           // layers from the top; an optional layer's rule, or one towards optional layers
           // only, may match nothing.
           "- name: l:mid-to-siblings-and-higher\n",
           "        to:\n          path: \"^(?:src/app/opt|src/app/high)(\\\\.py|/.*\\\\.py)$\"\n"
           "          reachable: true\n        graph:\n",
           "- name: l:opt-to-siblings-and-higher\n",
           "        to:\n          path: \"^(?:src/app/mid|src/app/high)(\\\\.py|/.*\\\\.py)$\"\n"
           "          reachable: true\n        allowEmpty: true\n",
           "- name: l:low-to-higher\n",
           "          path: \"^(?:src/app/high|src/app/mid|src/app/opt)(\\\\.py|/.*\\\\.py)$\"\n",
           "- name: i:app.high-to-app.mid\n",
           "- name: i:app.mid-to-app.high\n",
           "      pattern: \"^(src/app/[^/]+)(?:\\\\.py|/.*\\\\.py)$\"\n",
           "a wildcard names the modules",
           "- name: a:app\n",
           "- name: a:app.extra\n",
           "- name: a:app.extra.deeper\n",
           "- name: a:nowhere\n",
           "matching: \"app.extra.(*)\"\n      segments: 1\n",
           "the package `nowhere` was not found under the repository",
           "fewer than two layers: nothing to forbid",
       }) {
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n---\n" << text;
  }
  // The rules in the order the layers are read.
  EXPECT_LT(text.find("l:mid-to-"), text.find("l:opt-to-"));
  // The check above and this one fix the sequence `mid`, `opt`, `low`. The top layer has no
  // sibling and nothing higher, so no rule may exist for it.
  EXPECT_LT(text.find("l:opt-to-"), text.find("l:low-to-"));
  EXPECT_EQ(text.find("l:high-to-"), std::string::npos);
}

}  // namespace
}  // namespace aw::cli
