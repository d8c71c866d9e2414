// The packages of a project's restore: the assemblies each package gives, the shapes passed
// over, and where the file is found.
#include "extract-dotnet/discover/restored_packages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/testing/temp_folder.h"

namespace aw::dotnet {
namespace {

namespace fs = std::filesystem;

using Packages = std::vector<std::pair<std::string, PackageRef>>;

// restored_packages_of takes the text itself, so these cases need no files. The wanted lists stand
// in key order, because the result is a std::map keyed by the lower-cased assembly name.
TEST(RestoredPackages, AssembliesOfEachPackageByName) {
  struct Case {
    std::string_view name;
    std::string_view text;
    Packages want;
  };
  // In the first text, "Inner.Core/2.1.0-Beta" splits at its slash into id and version, and
  // inner.core.DLL gives the key "inner.core". "_._" is too short to end in ".dll", the "build"
  // group is not looked up, and Sibling is dropped for its type. Outer.Pkg.dll stands in both
  // groups, yet try_emplace leaves one entry. Among the keys without a version, "A" has no slash
  // and "/1.0" has nothing before it.
  const std::vector<Case> cases = {
      {"compile and runtime assemblies, other files and projects passed over",
       R"({"version": 3, "targets": {"net10.0": {
            "Outer.Pkg/1.0.0": {"type": "package", "dependencies": {"Inner.Core": "2.1.0"},
              "compile": {"lib/net8.0/Outer.Pkg.dll": {"related": ".xml"}},
              "runtime": {"lib/net8.0/Outer.Pkg.dll": {}}},
            "Inner.Core/2.1.0-Beta": {"type": "package",
              "compile": {"lib/netstandard2.0/inner.core.DLL": {}, "lib/netstandard2.0/_._": {}},
              "runtime": {"lib/netstandard2.0/Inner.Runtime.dll": {}},
              "build": {"build/Inner.Tool.dll": {}}},
            "Sibling/1.0.0": {"type": "project", "compile": {"bin/placeholder/Sibling.dll": {}}}
          }}})",
       {{"inner.core", {"Inner.Core", "2.1.0-Beta"}},
        {"inner.runtime", {"Inner.Core", "2.1.0-Beta"}},
        {"outer.pkg", {"Outer.Pkg", "1.0.0"}}}},
      // Several targets (a framework with a runtime): the first package of a name stays.
      {"the first package of an assembly",
       R"({"targets": {"net10.0": {"A/1.0": {"type": "package", "compile": {"lib/X.dll": {}}}},
                       "net10.0/linux-x64": {"B/2.0": {"type": "package",
                                                       "runtime": {"lib/X.dll": {}}}}}})",
       {{"x", {"A", "1.0"}}}},
      {"library keys without a version",
       R"({"targets": {"t": {"A": {"type": "package",
          "compile": {"A.dll": {}}}, "/1.0": {"type": "package", "compile": {"B.dll": {}}}}}})",
       {}},
      {"other shapes", R"({"targets": {"t": [], "u": {"A/1.0": "package"}}})", {}},
      {"no targets", R"({"version": 3})", {}},
      {"not JSON", "{\"targets\": {", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, PackageRef> got = restored_packages_of(c.text);
    // Copying the map into a vector of pairs lets one comparison check names, ids, versions and
    // the absence of extra entries.
    EXPECT_EQ(Packages(got.begin(), got.end()), c.want);
  }
}

// The lookup only asks whether the assets file is a regular file, so "{}" is content enough and
// the DLLs named below are never created.
TEST(RestoredPackages, FoundBesideTheProjectOrUnderTheArtifactsObjFolder) {
  base::testing::TempFolder dir;
  dir.write("src/App/App.csproj", "<Project />");
  dir.write("src/Lib/Lib.csproj", "<Project />");
  dir.write("src/Lib/obj/project.assets.json", "{}");
  // App has no obj folder beside its project, so this file can be reached only through the path of
  // its output.
  dir.write("artifacts/obj/App/project.assets.json", "{}");
  struct Case {
    std::string_view name;
    std::string project;
    std::optional<std::string> assembly;
    std::optional<fs::path> want;
  };
  // For the artifacts layout, the walk over the output path stops at "bin" with "artifacts" above
  // it and "App" after it, which gives artifacts/obj/App. Without a restore, the same walk tries
  // src/App/obj/Debug and finds nothing. The last case names an output whose restore does exist,
  // but a path that does not end in "proj" returns before any lookup.
  const std::vector<Case> cases = {
      {"beside the project", dir.path("src/Lib/Lib.csproj").string(),
       dir.path("src/Lib/bin/Debug/net10.0/Lib.dll").string(),
       dir.path("src/Lib/obj/project.assets.json")},
      {"artifacts layout", dir.path("src/App/App.csproj").string(),
       dir.path("artifacts/bin/App/debug/App.dll").string(),
       dir.path("artifacts/obj/App/project.assets.json")},
      {"no restore", dir.path("src/App/App.csproj").string(),
       dir.path("src/App/bin/Debug/App.dll").string(), std::nullopt},
      {"an assembly by itself", dir.path("artifacts/bin/App/debug/App.dll").string(),
       dir.path("artifacts/bin/App/debug/App.dll").string(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the two fields that find_project_assets reads are set.
    DotnetProject project;
    project.path = c.project;
    project.assembly = c.assembly;
    EXPECT_EQ(find_project_assets(project), c.want);
  }
}

}  // namespace
}  // namespace aw::dotnet
