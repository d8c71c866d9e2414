/*
 * Builds small file trees and checks what the Python source walk and the environment discovery
 * make of them. The functions under test return a variant, with the result at index 0 and the
 * error at index 1, so a test checks the index before it reads either side. The walk is checked by
 * its list of files and its warnings. Discovery is checked by the maps it fills from installed
 * distributions, by the standard-library version it picks, and by the exact wording of its errors.
 * The text description of an environment is checked next to the discovery it belongs to.
 */
#include "extract-python/environment.h"

#include <gtest/gtest.h>

#include "extract-python/sources.h"
#include "extract-python/testing/tree.h"

namespace aw::py {
namespace {

using testing::Tree;
using Files = std::vector<std::string>;

// Fails the calling test when the walk returns an error and prints that error's text. It then
// hands back an empty result, so the comparisons that follow still run instead of throwing on the
// wrong variant side.
PythonSources sources_of(const Tree& t, std::vector<std::string> roots, Stubs stubs = Stubs::kOff) {
  auto r = collect_python_sources(t.root(), roots, stubs);
  EXPECT_EQ(r.index(), 0U) << (r.index() == 1 ? std::get<1>(r).text() : "");
  return r.index() == 0 ? std::get<0>(r) : PythonSources{};
}

TEST(PythonSources, WalkRules) {
  Tree t;
  t.file("app/main.py")
      .file("app/__pycache__/main.cpython-312.pyc")
      .file(".venv/lib/python3.12/site-packages/x.py")
      .file("tools/env1/pyvenv.cfg")
      .file("tools/env1/lib/y.py")
      .file("env/z.py")
      .file("venv/w.py")
      .file("SETUP.PY")
      .file("mod.py")
      .file("mod.pyi")
      .link("broken.py", "missing-target.py")
      .link("lib.py", "mod.py");
  // Of the twelve entries four remain. Left out are the bytecode, the trees under .venv and venv,
  // the folder holding a pyvenv.cfg, the upper-case SETUP.PY, the stub and the broken link. A
  // folder merely called env is still walked, and a link to a readable file counts under its own
  // name.
  const auto all = sources_of(t, {"."});
  EXPECT_EQ(all.files, (Files{"app/main.py", "env/z.py", "lib.py", "mod.py"}));
  ASSERT_EQ(all.warnings.size(), 1U);
  EXPECT_EQ(all.warnings[0].path, "broken.py");
  // A search with rfind from position 0 can match only at the start, so this is a prefix test. The
  // system's own reason follows the bracket and is left unchecked.
  EXPECT_EQ(all.warnings[0].message.rfind("is a symbolic link whose target cannot be read (", 0), 0U);
  EXPECT_NE(all.warnings[0].message.find("); it is not analysed. Fix or remove the link"), std::string::npos);
  EXPECT_EQ(sources_of(t, {"."}, Stubs::kOn).files,
            (Files{"app/main.py", "env/z.py", "lib.py", "mod.py", "mod.pyi"}));
  Tree nested;
  nested.file("src/pkg/a.py").file("src/b.py");
  // The second root lies inside the first, yet a.py is listed once.
  EXPECT_EQ(sources_of(nested, {"src", "src/pkg"}).files, (Files{"src/b.py", "src/pkg/a.py"}));
  Tree single;
  single.file("main.py");
  EXPECT_EQ(sources_of(single, {"main.py"}).files, Files{"main.py"});
  EXPECT_EQ(collect_python_sources(single.root(), {"missing"}, Stubs::kOff).index(), 1U);
}

TEST(PythonEnvironmentDiscovery, SitePackagesAndDistributions) {
  Tree t;
  const std::string site = ".venv/lib/python3.12/site-packages/";
  t.file(site + "requests-2.31.0.dist-info/METADATA", "Name: requests\nLicense: Apache 2.0\n\nbody\n")
      .file(site + "requests-2.31.0.dist-info/top_level.txt", "requests\r\n")
      .file(site + "requests-2.31.0.dist-info/RECORD", "requests/__init__.py,,\nrequests/adapters.py,,\n")
      .file(site + "foo_bar-1.2.dist-info/RECORD", "foo_bar.py,,\n")
      .file(site + "protobuf-4.dist-info/top_level.txt", "google/protobuf\n")
      .file(site + "stray.dist-info", "not a folder");
  config::PythonOptions options;
  options.version = "3.12";
  auto found = discover_python_environment(t.root().string(), options, std::nullopt);
  ASSERT_EQ(found.index(), 0U);
  const auto& env = std::get<PythonEnvironment>(found);
  ASSERT_TRUE(env.site.has_value());
  EXPECT_EQ(env.site->label, ".venv/lib/python3.12/site-packages");
  EXPECT_EQ(env.site->top_level.at("requests")[0].license, "Apache 2.0");
  // A slash in top_level.txt becomes a dot in the key. This distribution has no METADATA, so its
  // name comes from the folder protobuf-4.dist-info.
  EXPECT_EQ(env.site->top_level.at("google.protobuf")[0].name, "protobuf");
  EXPECT_EQ(env.site->record.at("requests.adapters")[0].name, "requests");
  // An `__init__.py` is filed under its package, while adapters.py gets the key requests.adapters
  // and adds no second entry here.
  EXPECT_EQ(env.site->record.at("requests").size(), 1U);
  EXPECT_EQ(env.site->record.at("foo_bar")[0].name, "foo_bar");
  EXPECT_FALSE(env.site->record.at("foo_bar")[0].license.has_value());
  EXPECT_EQ(env.stdlib.version, "3.12");

  auto text = describe_python_environment(t.root().string(), options, std::nullopt);
  ASSERT_EQ(text.index(), 0U);
  // The expected text is the site folder without its trailing slash, then the sorted entry names.
  // The plain file stray.dist-info is listed too, although it is no folder.
  EXPECT_EQ(std::get<0>(text), (t.root() / site).string().substr(0, (t.root() / site).string().size() - 1) +
                                   "\nfoo_bar-1.2.dist-info\nprotobuf-4.dist-info\nrequests-2.31.0.dist-info\n"
                                   "stray.dist-info");
  Tree empty;
  EXPECT_EQ(std::get<0>(describe_python_environment(empty.root().string(), {}, std::nullopt)), "none");
}

TEST(PythonEnvironmentDiscovery, Failures) {
  Tree t;
  t.file("pyproject.toml", "[project\n");
  auto found = discover_python_environment(t.root().string(), {}, std::nullopt);
  ASSERT_EQ(found.index(), 1U);
  const auto text = model::extract_error_text(std::get<1>(found));
  EXPECT_NE(text.find("pyproject.toml: not valid TOML ("), std::string::npos) << text;
  EXPECT_NE(text.find("); fix the file or set languages.python.roots"), std::string::npos) << text;
  auto described = describe_python_environment(t.root().string(), {}, std::nullopt);
  ASSERT_EQ(described.index(), 1U);
  // The description fails on the same broken file but with a different message from discovery.
  EXPECT_EQ(model::extract_error_text(std::get<1>(described)).find("not valid TOML"), std::string::npos);

  Tree versions;
  versions.file("pyproject.toml", "[project]\nrequires-python = \">=3.7\"\n");
  auto env = discover_python_environment(versions.root().string(), {}, std::nullopt);
  ASSERT_EQ(env.index(), 0U);
  // A lower bound of 3.7 taken from the project file is raised to 3.8 with one warning, whereas
  // the same version set in the options is an error.
  EXPECT_EQ(std::get<0>(env).stdlib.version, "3.8");
  EXPECT_EQ(std::get<0>(env).warnings.size(), 1U);
  config::PythonOptions bad;
  bad.version = "3.7";
  EXPECT_EQ(model::extract_error_text(std::get<1>(discover_python_environment(versions.root().string(), bad, std::nullopt))),
            "languages.python.version: no standard-library snapshot for Python 3.7; set a version "
            "from 3.8 to 3.14");
}

}  // namespace
}  // namespace aw::py
