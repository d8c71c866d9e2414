/*
 * Builds small project trees with Tree and checks what layout reading and the site-packages search
 * make of them, then checks the text rules on plain strings. Cases that need files use a Tree of
 * their own, mostly in a separate block, so the files of one cannot change the result of the next.
 * Expected successes go through layout_of, while expected failures call read_python_project_layout
 * directly and look at which alternative the variant holds. Table cases name their input with
 * SCOPED_TRACE, so a failure inside a loop can be traced to its row.
 */
#include "extract-python/layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "extract-python/site.h"
#include "extract-python/testing/tree.h"

namespace aw::py {
namespace {

namespace fs = std::filesystem;

using testing::Tree;

// A failed read is recorded by EXPECT_EQ and then gives an empty layout, so std::get cannot throw
// and the caller's own comparison still runs. With no configured roots, the project's files and
// folders decide.
PythonProjectLayout layout_of(const Tree& tree,
                              std::optional<std::vector<std::string>> configured = std::nullopt) {
  auto result = read_python_project_layout(tree.root(), configured);
  EXPECT_EQ(result.index(), 0U);
  return result.index() == 0 ? std::get<0>(result) : PythonProjectLayout{};
}

using Roots = std::vector<std::string>;

// The package roots of the other build back ends, which a `src` folder does not override.
TEST(PythonLayout, RootsThatBuildBackEndsDeclare) {
  struct Case {
    std::string_view pyproject;
    Roots want;
  };
  // A listed package gives its parent folder, so "lib/a" is "lib" and "b" is ".", while a
  // `sources` entry is a root itself. Entries that give no root are skipped: {from = "x"} has no
  // include, "c" is not a table, and "gen" maps to "pkg" and not to "". Roots of several back ends
  // are joined, setuptools first.
  const Case cases[] = {
      {"[tool.poetry]\npackages = [{include = \"a\", from = \"lib\"}, {include = \"b\"}]\n",
       {"lib", "."}},
      {"[tool.poetry]\npackages = [{include = \"a\", from = \"./lib/\"}, {from = \"x\"}, \"c\"]\n",
       {"lib"}},
      {"[tool.hatch.build.targets.wheel]\npackages = [\"lib/a\", \"b\"]\n", {"lib", "."}},
      {"[tool.hatch.build.targets.wheel]\nsources = [\"lib\"]\n", {"lib"}},
      {"[tool.hatch.build.targets.wheel.sources]\n\"lib\" = \"\"\n\"gen\" = \"pkg\"\n", {"lib"}},
      {"[tool.pdm.build]\npackage-dir = \"lib\"\n", {"lib"}},
      {"[tool.setuptools.package-dir]\n\"\" = \"lib\"\n[tool.poetry]\npackages = [{include = "
       "\"a\", from = \"gen\"}]\n",
       {"lib", "gen"}},
      // Nothing declared: the `src` folder.
      {"[tool.poetry]\nname = \"a\"\n", {"src"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pyproject);
    Tree t;
    // The `src` folder is there in each case, so a list without "src" shows that the declaration
    // took precedence over it.
    t.file("pyproject.toml", std::string(c.pyproject)).dir("src");
    EXPECT_EQ(layout_of(t).roots, c.want);
  }
}

TEST(PythonLayout, RootsFromEachSource) {
  EXPECT_EQ(layout_of(Tree()).roots, Roots{"."});
  {
    Tree t;
    // The "" key maps the root itself, which gives "src". The key `app` maps one package folder,
    // so its parent "lib" is the root.
    t.file("pyproject.toml", "[tool.setuptools.package-dir]\n\"\" = \"src\"\napp = \"lib/app\"\n");
    EXPECT_EQ(layout_of(t).roots, (Roots{"src", "lib"}));
  }
  {
    Tree t;
    // "./src/" is normalized before duplicates are dropped, so the "src" in `where` adds nothing
    // and only "." follows it.
    t.file("pyproject.toml",
           "[tool.setuptools.package-dir]\n\"\" = \"./src/\"\n"
           "[tool.setuptools.packages.find]\nwhere = [\"src\", \".\"]\n");
    EXPECT_EQ(layout_of(t).roots, (Roots{"src", "."}));
  }
  {
    Tree t;
    // A find table without `where` already means the project folder, even though a `src` folder
    // exists.
    t.file("pyproject.toml", "[tool.setuptools.packages.find]\ninclude = [\"x*\"]\n").dir("src");
    EXPECT_EQ(layout_of(t).roots, Roots{"."});
  }
  {
    Tree t;
    t.file("pyproject.toml", "[tool.setuptools]\npackages = [\"a\", \"b\"]\n");
    EXPECT_EQ(layout_of(t).roots, Roots{"."});
  }
  {
    Tree t;
    // The package-dir entry decides here; the plain packages list does not add "." to it.
    t.file("pyproject.toml",
           "[tool.setuptools]\npackages = [\"a\"]\n[tool.setuptools.package-dir]\n\"\" = \"lib\"\n");
    EXPECT_EQ(layout_of(t).roots, Roots{"lib"});
  }
  {
    Tree t;
    // The `src` folder comes before setup.cfg, so "lib" is not used.
    t.dir("src").file("setup.cfg", "[options]\npackage_dir =\n    =lib\n");
    EXPECT_EQ(layout_of(t).roots, Roots{"src"});
  }
  {
    Tree t;
    t.file("pyproject.toml", "[project]\nrequires-python = \">=3.9\"\n");
    // Configured roots are normalized and repeated ones dropped: "./src" and "src/" are both
    // "src". They need not exist on disk, and the interpreter version is still read from
    // pyproject.toml.
    const auto layout = layout_of(t, Roots{"./src", "src/", "tests"});
    EXPECT_EQ(layout.roots, (Roots{"src", "tests"}));
    EXPECT_EQ(layout.requires_python, "3.9");
  }
}

TEST(PythonLayout, ScriptsAndFailures) {
  {
    Tree t;
    // Both entry points name pkg.cli once the spaces are trimmed, so it is listed once. The number
    // under `bad` is skipped and does not fail the read.
    t.file("pyproject.toml",
           "[project.scripts]\ncli = \"pkg.cli:main\"\n[project.gui-scripts]\ngui = \" pkg.cli : run \"\n"
           "bad = 3\n");
    EXPECT_EQ(layout_of(t).scripts, Roots{"pkg.cli"});
  }
  {
    Tree t;
    t.file("pyproject.toml", "[project\n");
    auto result = read_python_project_layout(t.root(), std::nullopt);
    ASSERT_EQ(result.index(), 1U);
    EXPECT_EQ(std::get<1>(result).kind, LayoutError::Kind::kInvalidToml);
    EXPECT_EQ(std::get<1>(result).path, (t.root() / "pyproject.toml").string());
    // The same broken file is no error once roots are configured, since layout_of expects a layout
    // here.
    EXPECT_EQ(layout_of(t, Roots{"app"}).roots, Roots{"app"});
  }
  {
    Tree t;
    // Both lines are well formed, but TOML forbids defining a key twice.
    t.file("pyproject.toml", "a = 1\na = 2\n");
    EXPECT_EQ(read_python_project_layout(t.root(), std::nullopt).index(), 1U);
  }
  {
    Tree t;
    // The byte 0xFF never occurs in UTF-8, so the read fails before the TOML is parsed and the
    // kind is kIo.
    t.file("pyproject.toml", "x = \"\xff\"\n");
    auto result = read_python_project_layout(t.root(), std::nullopt);
    ASSERT_EQ(result.index(), 1U);
    EXPECT_EQ(std::get<1>(result).kind, LayoutError::Kind::kIo);
    EXPECT_EQ(std::get<1>(result).message, "stream did not contain valid UTF-8");
  }
  {
    Tree t;
    t.dir("pyproject.toml");  // a folder of that name counts as absent
    EXPECT_EQ(layout_of(t).roots, Roots{"."});
  }
}

TEST(PythonLayout, TextRules) {
  struct Case {
    std::string_view in;
    std::optional<std::string> want;
  };
  // An excluded minor version moves the bound up by one, so ">3.9" gives 3.10, and ">3" counts as
  // 3.0 and gives 3.1. ">3.8.1" stays at 3.8 because later 3.8 patches still match. Of two lower
  // bounds the higher counts, with 3.10 above 3.8 although it sorts lower as text.
  const Case versions[] = {{">=3.8,<4", "3.8"}, {">3.9", "3.10"},      {"~=3.11.2", "3.11"},
                           {"==3.12.*", "3.12"}, {">=3.8, >=3.10", "3.10"}, {"<4", std::nullopt},
                           {">3", "3.1"},       {">3.8.1", "3.8"},      {"", std::nullopt}};
  for (const auto& c : versions) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(requires_python_minimum(c.in), c.want);
  }
  EXPECT_EQ(normalize_root_text("./src/"), "src");
  EXPECT_EQ(normalize_root_text("src\\pkg"), "src/pkg");
  EXPECT_EQ(normalize_root_text("/"), ".");
  EXPECT_EQ(normalize_root_text("../lib"), "../lib");
  EXPECT_EQ(root_of_package_dir("lib/mypkg"), "lib");
  EXPECT_EQ(root_of_package_dir("mypkg"), ".");
  // An empty key gives its folder as the root, while a named package gives the parent of its
  // folder.
  EXPECT_EQ(read_setup_cfg_package_dirs("[options]\npackage_dir =\n    =src\n    extra = vendor/extra\n"),
            (Roots{"src", "vendor"}));
  EXPECT_EQ(read_setup_cfg_package_dirs("[metadata]\npackage_dir =\n    =src\n"), Roots{});
  // The unindented `zip_safe` line ends package_dir, so the indented line after it belongs to
  // another option.
  EXPECT_EQ(read_setup_cfg_package_dirs("[options]\npackage_dir =\nzip_safe\n    =src\n"), Roots{});
  // The value may also stand on the option's own line, and a comment after " ;" is cut off.
  EXPECT_EQ(read_setup_cfg_package_dirs("[options]\npackage_dir = =lib ; comment\n"), Roots{"lib"});
}

TEST(PythonSite, EnvironmentSearch) {
  Tree t;
  t.dir("active/lib/python3.11/site-packages")
      .dir(".venv/lib/python3.12/site-packages")
      .dir("src/.venv/lib/python3.12/site-packages")
      .dir("multi/lib/python3.10/site-packages")
      .dir("multi/lib/python3.12/site-packages")
      .dir("bare/lib/python3/site-packages")
      .dir("win/Lib/site-packages")
      .dir("nosite/lib/python3.12")
      .dir("nosite/Lib/site-packages");
  const auto r = t.root();
  // The active environment comes before the project's .venv, even though it holds 3.11 and 3.12
  // was asked for.
  EXPECT_EQ(find_site_packages(r, {"src"}, (r / "active").string(), "3.12"),
            r / "active/lib/python3.11/site-packages");
  // The .venv is looked for under the given root, so "src" and "." find different environments in
  // the same tree.
  EXPECT_EQ(find_site_packages(r, {"src"}, std::nullopt, "3.12"), r / "src/.venv/lib/python3.12/site-packages");
  EXPECT_EQ(find_site_packages(r, {"."}, std::nullopt, "3.12"), r / ".venv/lib/python3.12/site-packages");
  EXPECT_EQ(site_packages_of_environment(r / "multi", "3.10"), r / "multi/lib/python3.10/site-packages");
  // Without a folder for 3.11 the search still succeeds, taking 3.12 and not 3.10.
  EXPECT_EQ(site_packages_of_environment(r / "multi", "3.11"), r / "multi/lib/python3.12/site-packages");
  EXPECT_EQ(site_packages_of_environment(r / "bare", "3.11"), r / "bare/lib/python3/site-packages");
  EXPECT_EQ(site_packages_of_environment(r / "win", "3.11"), r / "win/Lib/site-packages");
  // A version folder without site-packages in it does not end the search, which goes on to Lib.
  EXPECT_EQ(site_packages_of_environment(r / "nosite", "3.12"), r / "nosite/Lib/site-packages");
  EXPECT_EQ(site_packages_of_environment(r / "missing", "3.12"), std::nullopt);
  EXPECT_EQ(parse_version_pair("3.12"), (VersionPair{3, 12}));
  EXPECT_EQ(parse_version_pair("3.13t"), (VersionPair{3, 13}));
  EXPECT_EQ(parse_version_pair("3"), std::nullopt);
  // 4294967296 is 2 to the power 32, one more than an unsigned 32-bit number can hold.
  EXPECT_EQ(parse_version_pair("4294967296.1"), std::nullopt);
  EXPECT_EQ(normalize_python_version("  3.11.4 "), "3.11");
  EXPECT_EQ(normalize_python_version("03.09"), "3.9");
  EXPECT_EQ(normalize_python_version("3"), std::nullopt);
  EXPECT_EQ(normalize_python_version("3.x"), std::nullopt);
  // Normalizing is stricter than parse_version_pair, which accepts the suffix in "3.13t".
  EXPECT_EQ(normalize_python_version("3.12rc1"), std::nullopt);
}

TEST(PythonSite, DistributionFiles) {
  // The first Name is kept, the folded line is not joined to License, and the blank line ends the
  // headers, so the GPL line is body text. That leaves three entries.
  const auto headers = parse_metadata_headers(
      "Metadata-Version: 2.1\nName: requests\nLicense: Apache 2.0\n  folded\nName: other\n\n"
      "License: GPL\n");
  EXPECT_EQ(headers.at("Name"), "requests");
  EXPECT_EQ(headers.at("License"), "Apache 2.0");
  EXPECT_EQ(headers.size(), 3U);
  EXPECT_EQ(distribution_licence({{"License-Expression", "MIT"}, {"License", "BSD"}}), "MIT");
  // "UNKNOWN" and blank values count as absent, so the next source is asked.
  EXPECT_EQ(distribution_licence({{"License-Expression", "UNKNOWN"}, {"License", "BSD"}}), "BSD");
  EXPECT_EQ(distribution_licence({{"License", " "}}), std::nullopt);
  // Classifiers name the licence only where neither header does (setuptools 65 writes none).
  const std::string classified =
      "Name: x\nClassifier: Programming Language :: Python\n"
      "Classifier: License :: OSI Approved\n"
      "Classifier: License :: OSI Approved :: MIT License\n"
      "Classifier: License :: OSI Approved :: MIT License\n"
      "Classifier:License :: Public Domain\n\nClassifier: License :: Other/Proprietary License\n";
  // The bare "OSI Approved" category names no licence, the repeated MIT line counts once, and the
  // space after the colon is optional. The classifier after the blank line is not a header.
  EXPECT_EQ(licence_classifiers(classified),
            (std::vector<std::string>{"MIT License", "Public Domain"}));
  EXPECT_EQ(distribution_licence({}, licence_classifiers(classified)),
            "MIT License OR Public Domain");
  EXPECT_EQ(distribution_licence({{"License", "BSD"}}, {"MIT License"}), "BSD");
  EXPECT_EQ(distribution_licence({{"License", "UNKNOWN"}}, {"MIT License"}), "MIT License");
  EXPECT_EQ(distribution_licence({}, {}), std::nullopt);
  struct Case {
    std::string_view line;
    std::vector<std::string> want;
  };
  // Parents come before their children, and a data file still gives the folders above it. An
  // extension module's name ends at its first dot, which drops the platform tag. Metadata folders,
  // paths leading out of site-packages and names that are no identifiers, such as "my-pkg", give
  // nothing.
  const Case cases[] = {
      {"requests/__init__.py,sha256=x,12", {"requests"}},
      {"requests/adapters.py,,", {"requests", "requests.adapters"}},
      {"pkg/sub/__init__.py", {"pkg", "pkg.sub"}},
      {"pkg/sub/mod.pyi", {"pkg", "pkg.sub", "pkg.sub.mod"}},
      {"pkg/__pycache__/mod.cpython-312.pyc", {"pkg"}},
      {"pkg/data/config.json", {"pkg", "pkg.data"}},
      {"pkg/_speedups.cpython-312-x86_64-linux-gnu.so", {"pkg", "pkg._speedups"}},
      {"six.py,sha256=a,1", {"six"}},
      {"_cffi_backend.cpython-312-x86_64-linux-gnu.so", {"_cffi_backend"}},
      {"requests-2.32.3.dist-info/METADATA", {}},
      {"requests-2.32.3.data/scripts/tool", {}},
      {"../../../bin/tool", {}},
      {"/usr/bin/tool", {}},
      {"my-pkg/mod.py", {}},
      {"README", {}},
      {"\"pkg/mod.py\",sha256=x", {"pkg", "pkg.mod"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(record_line_modules(c.line), c.want);
  }
}

}  // namespace
}  // namespace aw::py
