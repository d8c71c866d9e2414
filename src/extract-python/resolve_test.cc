/*
 * Checks how imports are resolved, from the choice of a standard-library snapshot, through the
 * project's module index and the site-packages lookups, to the final outcome of an import. The
 * inputs are small literal file lists and distribution maps built in each test, so no project on
 * disk is needed. One test differs: it runs the system's Python interpreter and compares its own
 * module list with the stored snapshot. Outcomes are flattened to one string by a helper, so a
 * table row can state specifier, resolved name, target and warning together.
 */
#include "extract-python/resolve.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/process.h"

namespace aw::py {
namespace {

TEST(PythonStdlib, ChoiceAndMembership) {
  std::vector<model::Warning> warnings;
  // Clears the shared warnings before each call, so a later check on `warnings` sees just the
  // latest choice. Errors come back as text with an "error: " prefix, which lets one string
  // comparison cover both results.
  const auto choose = [&](std::optional<std::string> configured, std::optional<std::string> requires_python) {
    warnings.clear();
    auto r = choose_stdlib_snapshot(configured, requires_python, warnings);
    if (const auto* e = std::get_if<model::ExtractError>(&r)) {
      return "error: " + model::extract_error_text(*e);
    }
    return std::get<StdlibSnapshot>(r).version;
  };
  EXPECT_EQ(choose("3.12.4", std::nullopt), "3.12");
  // The configured version is trimmed and wins over requires-python, here 3.9.
  EXPECT_EQ(choose(" 3.12 ", "3.9"), "3.12");
  EXPECT_TRUE(warnings.empty());
  for (const char* bad : {"3.7", "3", "3.12rc1", "3.15"}) {
    EXPECT_EQ(choose(bad, std::nullopt),
              fmt::format("error: languages.python.version: no standard-library snapshot for Python "
                          "{}; set a version from 3.8 to 3.14",
                          bad));
  }
  EXPECT_EQ(choose(std::nullopt, "3.10"), "3.10");
  EXPECT_TRUE(warnings.empty());
  // A lower bound outside the range moves to the nearest snapshot with a warning: 3.7 goes up to
  // 3.8 and 4.0 down to 3.14. A configured version outside the range is an error instead.
  EXPECT_EQ(choose(std::nullopt, "3.7"), "3.8");
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_EQ(warnings[0].path, "pyproject.toml");
  EXPECT_EQ(warnings[0].message,
            "requires-python's lower bound 3.7 has no standard-library snapshot; using 3.8. Set "
            "languages.python.version to choose one from 3.8 to 3.14");
  EXPECT_EQ(choose(std::nullopt, "4.0"), "3.14");
  EXPECT_EQ(warnings.size(), 1U);
  // A bare major version gives the same default as no version at all, and without a warning.
  EXPECT_EQ(choose(std::nullopt, "3"), "3.13");
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(choose(std::nullopt, std::nullopt), "3.13");

  // Module counts in the order of stdlib_listings(), so adding, removing or reordering a listing
  // means changing this array and the loop bound with it.
  const std::size_t sizes[] = {304, 308, 303, 305, 301, 290, 297};
  for (std::size_t i = 0; i < 7; ++i) {
    const auto snapshot = find_stdlib_snapshot(stdlib_listings()[i].version);
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->modules.size(), sizes[i]) << snapshot->version;
    EXPECT_TRUE(is_stdlib_module(*snapshot, "os.path"));
  }
  // These pairs sit on either side of a release that changed the library: `zoneinfo` arrived in
  // 3.9, `tomllib` in 3.11, and `distutils` left in 3.12. The last check shows that names are
  // case-sensitive.
  EXPECT_FALSE(is_stdlib_module(*find_stdlib_snapshot("3.8"), "zoneinfo"));
  EXPECT_TRUE(is_stdlib_module(*find_stdlib_snapshot("3.9"), "zoneinfo"));
  EXPECT_TRUE(is_stdlib_module(*find_stdlib_snapshot("3.11"), "distutils.core"));
  EXPECT_FALSE(is_stdlib_module(*find_stdlib_snapshot("3.12"), "distutils"));
  EXPECT_FALSE(is_stdlib_module(*find_stdlib_snapshot("3.10"), "tomllib"));
  EXPECT_FALSE(is_stdlib_module(*find_stdlib_snapshot("3.13"), "OS"));
}

// Needs /usr/bin/python3 to be version 3.11. The script prints the version check first and then
// the sorted module names, one on each line.
TEST(PythonStdlib, ElevenSnapshotMatchesCPython) {
  base::ProcessRequest run;
  run.argv = {"/usr/bin/python3", "-c",
              "import sys\nprint(sys.version_info[:2] == (3, 11))\n"
              "print('\\n'.join(sorted(sys.stdlib_module_names)))"};
  const auto result = base::system_process_runner().run(run);
  ASSERT_TRUE(result.has_value() && result->succeeded());
  ASSERT_EQ(result->stdout_bytes.rfind("True\n", 0), 0U) << "Debian's python3 must be 3.11";
  std::string expected;
  const auto snapshot = find_stdlib_snapshot("3.11");
  // Names are joined in stored order, so the snapshot must be sorted as Python sorts strings for
  // the texts to match.
  for (const auto& name : snapshot->modules) {
    expected += name + "\n";
  }
  // Skips the five characters of "True\n"; the final newline from print matches the one after the
  // last name.
  EXPECT_EQ(result->stdout_bytes.substr(5), expected);
}

TEST(PythonModuleIndex, RootsAndLookups) {
  // Files below "src" belong to that root and the others fall to ".", so `pkg.a` has no "src"
  // prefix while `tests.test_x` keeps its folder.
  const auto index = build_module_index(
      {"src", "."}, {"scripts/run.py", "src/ns/x.py", "src/pkg/__init__.py", "src/pkg/a.py",
                     "src/pkg/mod.py", "src/pkg/mod.pyi", "tests/test_x.py"});
  EXPECT_EQ(find_module_file(index, "pkg.a", IncludeOutside::kNo), "src/pkg/a.py");
  EXPECT_EQ(find_module_file(index, "tests.test_x", IncludeOutside::kNo), "tests/test_x.py");
  EXPECT_EQ(find_module_file(index, "pkg.mod", IncludeOutside::kNo), "src/pkg/mod.py");
  // `ns` has no `__init__` file: it is no module and not first-party top level, yet its folder and
  // the module `ns.x` are both found.
  EXPECT_EQ(find_module_file(index, "ns", IncludeOutside::kNo), std::nullopt);
  EXPECT_EQ(find_module_file(index, "ns.x", IncludeOutside::kNo), "src/ns/x.py");
  EXPECT_EQ(find_package_directory(index, "ns", IncludeOutside::kNo), "src/ns");
  EXPECT_TRUE(is_first_party_top_level(index, "pkg.sub", IncludeOutside::kNo));
  EXPECT_FALSE(is_first_party_top_level(index, "ns.x", IncludeOutside::kNo));
  EXPECT_EQ(module_identity_of_file(index, "src/pkg/__init__.py"),
            (ModuleIdentity{"pkg", "pkg", true, false}));
  EXPECT_EQ(module_identity_of_file(index, "src/pkg/a.py"), (ModuleIdentity{"pkg.a", "pkg", false, false}));

  // The longer root takes "src/app/m.py", so it becomes `m` and leaves no folder in slot 0. The
  // other folder there, "my-dir", is not an identifier, which leaves the slot's packages empty.
  const auto nested = build_module_index({"src", "src/app"}, {"src/app/m.py", "src/my-dir/x.py", "src/__init__.py"});
  EXPECT_EQ(find_module_file(nested, "m", IncludeOutside::kNo), "src/app/m.py");
  EXPECT_TRUE(nested.packages[0].empty());

  // None of these files lies under "src", so they all land in the last slot and can be found only
  // with kYes.
  const auto only_src = build_module_index({"src"}, {"scripts/run.py", "tools.py", "tools/gen.py"});
  EXPECT_EQ(find_module_file(only_src, "scripts.run", IncludeOutside::kNo), std::nullopt);
  EXPECT_EQ(find_module_file(only_src, "scripts.run", IncludeOutside::kYes), "scripts/run.py");
  EXPECT_EQ(module_identity_of_file(only_src, "scripts/run.py"),
            (ModuleIdentity{"scripts.run", "scripts", false, true}));
  EXPECT_FALSE(is_first_party_top_level(only_src, "tools.gen", IncludeOutside::kNo));
  EXPECT_TRUE(is_first_party_top_level(only_src, "tools.gen", IncludeOutside::kYes));

  // Without roots the outside slot is the only one, at index 0.
  const auto none = build_module_index({}, {"a.py"});
  EXPECT_TRUE(none.top_level.empty());
  EXPECT_EQ(module_identity_of_file(none, "a.py")->outside, true);

  // One name, several files: a regular package wins over a module file of its folder, and a
  // source file over a stub, as CPython's finder (which reads no stub) decides.
  struct Same {
    std::vector<std::string> files;
    std::string_view want;
  };
  // The first file is held and the second must rank strictly higher to replace it: 3 over 2 in the
  // first row, but 1 against 2 in the third. In the fifth row "pkg/x.py" is the module `pkg.x`, so
  // the two do not compete.
  const Same cases[] = {
      {{"pkg.py", "pkg/__init__.py"}, "pkg/__init__.py"},
      {{"pkg.pyi", "pkg/__init__.py"}, "pkg/__init__.py"},
      {{"pkg.py", "pkg/__init__.pyi"}, "pkg.py"},
      {{"pkg.pyi", "pkg/__init__.pyi"}, "pkg/__init__.pyi"},
      {{"pkg.py", "pkg/x.py"}, "pkg.py"},
      {{"pkg.py", "pkg.pyi"}, "pkg.py"},
  };
  for (const Same& c : cases) {
    SCOPED_TRACE(c.files[0] + " " + c.files[1]);
    const auto same = build_module_index({"."}, c.files);
    EXPECT_EQ(find_module_file(same, "pkg", IncludeOutside::kNo), c.want);
  }

  PythonImport i;
  i.level = 2;
  i.module = "a.b";
  EXPECT_EQ(import_module_text(i), "..a.b");
  i = {};
  // With no module, the text is the dots alone, and the imported name follows without another dot.
  i.level = 1;
  EXPECT_EQ(import_module_text(i), ".");
  i.name = "x";
  EXPECT_EQ(from_import_text(i), ".x");
  i = {};
  i.level = 2;
  i.module = "a";
  i.name = "b";
  EXPECT_EQ(from_import_text(i), "..a.b");
}

// Writes a result as "specifier -> resolved (target)", with "nothing" for no result and "-" for a
// missing license. The "warned" suffix tells only that a warning exists, so its text needs a check
// of its own.
std::string describe(const std::optional<ResolvedImport>& r) {
  if (!r) {
    return "nothing";
  }
  std::string target = std::visit(
      [](const auto& t) -> std::string {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, ImportTarget::Project>) {
          return "project " + t.path;
        } else if constexpr (std::is_same_v<T, ImportTarget::StandardLibrary>) {
          return "stdlib " + t.module;
        } else if constexpr (std::is_same_v<T, ImportTarget::Installed>) {
          return "installed " + t.distribution + " " + t.license.value_or("-");
        } else {
          return "unresolved " + t.text;
        }
      },
      r->target.value);
  return r->specifier + " -> " + r->resolved + " (" + target + ")" + (r->warning ? " warned" : "");
}

TEST(PythonResolve, Outcomes) {
  // The project has its own `json` package, which must win over the standard library's module of
  // that name.
  const auto index = build_module_index(
      {"."}, {"app/__init__.py", "app/views/__init__.py", "app/views/forms.py", "app/views/v.py",
              "json/__init__.py", "pkg/__init__.py", "top.py"});
  SitePackages site;
  add_module_distribution(site.top_level, "requests", {"requests", "Apache-2.0"});
  // The second `protobuf` entry is ignored as a repeat, so `google` ends with two distributions.
  // They are added out of alphabetical order to show that the answer sorts them.
  add_module_distribution(site.top_level, "google", {"protobuf", "BSD"});
  add_module_distribution(site.top_level, "google", {"google-auth", std::nullopt});
  add_module_distribution(site.top_level, "google", {"protobuf", "BSD"});
  const auto stdlib = *find_stdlib_snapshot("3.11");
  // The package decides where relative imports start: one dot from `views` means `app.views`,
  // while two dots from `top`, whose package is empty, climb too far.
  const ModuleIdentity views{"app.views.v", "app.views", false, false};
  const ModuleIdentity top{"top", "", false, false};
  const auto imp = [](std::optional<std::string> module, std::optional<std::string> name,
                      std::uint32_t level, ImportOrigin origin = ImportOrigin::kStatement) {
    PythonImport i;
    i.module = std::move(module);
    i.name = std::move(name);
    i.level = level;
    i.origin = origin;
    return i;
  };
  struct Case {
    ModuleIdentity place;
    PythonImport import;
    std::string want;
  };
  // `from pkg import run` finds no `pkg.run` and falls back to `pkg`, so its specifier loses the
  // name. `pkg.gone` stays unresolved because `pkg` is first party and the distributions are not
  // asked.
  const Case cases[] = {
      {views, imp(std::nullopt, "forms", 1), ".forms -> app/views/forms.py (project app/views/forms.py)"},
      {top, imp(std::nullopt, "x", 2), "..x -> ..x (unresolved ..x)"},
      {top, imp(std::nullopt, "x", 2, ImportOrigin::kAllExport), "nothing"},
      {top, imp("os.path", std::nullopt, 0), "os.path -> os.path (stdlib os.path)"},
      {top, imp("json", std::nullopt, 0), "json -> json/__init__.py (project json/__init__.py)"},
      {top, imp("requests.adapters", std::nullopt, 0),
       "requests.adapters -> requests.adapters (installed requests Apache-2.0)"},
      {top, imp("google.protobuf", std::nullopt, 0),
       "google.protobuf -> google.protobuf (installed google-auth or protobuf -) warned"},
      {top, imp("pkg", "run", 0), "pkg -> pkg/__init__.py (project pkg/__init__.py)"},
      {top, imp("missing", std::nullopt, 0), "missing -> missing (unresolved missing)"},
      {top, imp("pkg.gone", std::nullopt, 0), "pkg.gone -> pkg.gone (unresolved pkg.gone)"},
      {views, imp(std::nullopt, "nope", 1, ImportOrigin::kAllExport), "nothing"},
      {views, imp(std::nullopt, "forms", 1, ImportOrigin::kAllExport),
       ".forms -> app/views/forms.py (project app/views/forms.py)"},
      {top, imp("app", "views", 0), "app.views -> app/views/__init__.py (project app/views/__init__.py)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(describe(resolve_import(c.place, c.import, index, stdlib, &site)), c.want);
  }
  // A null site skips the distribution step and the import ends as unresolved.
  EXPECT_EQ(describe(resolve_import(top, imp("missing", std::nullopt, 0), index, stdlib, nullptr)),
            "missing -> missing (unresolved missing)");
  // The warning lists the sorted names with commas, whereas the target joins them with "or".
  const auto warned = resolve_import(top, imp("google.protobuf", std::nullopt, 0), index, stdlib, &site);
  EXPECT_EQ(*warned->warning,
            "`google.protobuf` lies under a namespace several installed distributions share "
            "(google-auth, protobuf) and no RECORD names the module, so the edge names no "
            "distribution and no licence. Check which distribution provides it and reinstall it "
            "so its RECORD lists the module");
}

TEST(PythonSiteIndex, Lookups) {
  SitePackages site;
  add_module_distribution(site.top_level, "yaml", {"PyYAML", "MIT"});
  add_module_distribution(site.top_level, "ns", {"zeta-tools", std::nullopt});
  add_module_distribution(site.top_level, "ns", {"alpha-lib", std::nullopt});
  add_module_distribution(site.record, "requests.adapters", {"requests", std::nullopt});
  // Indexing creates the key with an empty list, which must not hide the RECORD entry of the same
  // name.
  site.top_level["empty"];
  add_module_distribution(site.record, "empty", {"from-record", std::nullopt});
  EXPECT_EQ(find_site_distribution(site, "yaml").one->name, "PyYAML");
  // No entry exists for `ns.x`, so the answer comes from the shorter prefix `ns`, with its names
  // sorted.
  EXPECT_EQ(find_site_distribution(site, "ns.x").several, (std::vector<std::string>{"alpha-lib", "zeta-tools"}));
  EXPECT_EQ(find_site_distribution(site, "requests.adapters").one->name, "requests");
  EXPECT_EQ(find_site_distribution(site, "empty").one->name, "from-record");
  // Lookup uses the module name with its exact case, not the distribution's name or a variant of
  // it.
  EXPECT_FALSE(find_site_distribution(site, "Yaml").found());
  EXPECT_FALSE(find_site_distribution(site, "py_yaml").found());
  const std::vector<std::string_view> parts{"a", "b", "c"};
  add_module_distribution(site.record, "a.b", {"ab", std::nullopt});
  // A count of 2 looks up `a.b` and leaves the third component out.
  EXPECT_EQ(lookup_site_distributions(parts, 2, site).one->name, "ab");
}

}  // namespace
}  // namespace aw::py
