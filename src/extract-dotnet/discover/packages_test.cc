// Framework names, package lookup, the packages folder and licences; the partial-map merge.
#include "extract-dotnet/discover/packages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "extract-dotnet/discover/merge.h"
#include "extract-dotnet/discover/testing/fixture_tree.h"

namespace aw::dotnet {
namespace {

using testing::FixtureTree;

// Checks name classification, package lookup, the choice of packages folder and licence reading,
// then the merging of partial edge maps. The lookups run on fixed tables, the licences on a
// fixture tree, and the folder choice on real environment variables that a scoped helper puts
// back. The merge is checked on hand-made pairs first and then on random parts joined in many
// orders, which must all give one map.
TEST(Packages, FrameworkNames) {
  // The last two pass because their prefixes end without a dot, so any continuation is accepted.
  for (std::string_view yes : {"System", "SYSTEM.IO", "mscorlib", "netstandard", "Microsoft.CSharp",
                               "WindowsBase", "PresentationCore", "WindowsBaseExtra", "Presentations"}) {
    EXPECT_TRUE(is_framework_reference(yes)) << yes;
  }
  // "microsoft" lacks the dot its prefix asks for, and the netstandard and mscorlib names match
  // only as a whole.
  for (std::string_view no : {"Systems", "microsoft", "NETStandard.Library", "Newtonsoft.Json",
                              "Systematic", "mscorlib.extra", "netstandard2.0"}) {
    EXPECT_FALSE(is_framework_reference(no)) << no;
  }
}

TEST(Packages, LookupIgnoringCase) {
  std::vector<PackageRef> list = {{"Serilog", "1"}, {"Serilog.Sinks.Console", "2"},
                                  {"Newtonsoft.Json", "3"}, {"serilog.sinks.console", "4"}};
  struct Case {
    std::string_view name;
    // Points into the list above, so the test checks which entry was returned, not merely an equal
    // one.
    const PackageRef* want;
  };
  // For the themes name, entries 1 and 3 are prefixes of equal length and the later wins. An exact
  // match works the other way: "Serilog.Sinks.Console" gives entry 1, the first.
  for (const Case& c : std::vector<Case>{{"serilog.sinks.console.themes", &list[3]},
                                         {"SERILOG", &list[0]},
                                         {"Serilog.Sinks.Console", &list[1]},
                                         {"Newtonsoft.Json.Linq", &list[2]},
                                         {"Serilogger", nullptr},
                                         {"NewtonsoftX", nullptr}}) {
    EXPECT_EQ(find_package_ignoring_case(c.name, list), c.want) << c.name;
  }
  EXPECT_EQ(find_package_ignoring_case("X", {}), nullptr);
}

// Sets or unsets variables for one test and restores them after.
class ScopedEnv {
 public:
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // The old value is copied before the change, as the pointer from getenv may not survive it. A
    // null value unsets the variable.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // Undone last to first, because a variable may be set several times: the oldest saved value is
    // written last and is the one from before the test.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

 private:
  // One entry for each call of set, in call order; none means the variable was not set.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(Packages, PackagesFolderFromTheEnvironment) {
  ScopedEnv env;
  env.set("NUGET_PACKAGES", "/cache/nuget");
  env.set("HOME", "/home/u");
  EXPECT_EQ(nuget_packages_folder(), std::filesystem::path("/cache/nuget"));
  // Set but empty is still a choice, so HOME is not consulted.
  env.set("NUGET_PACKAGES", "");
  EXPECT_EQ(nuget_packages_folder(), std::filesystem::path(""));
  env.set("NUGET_PACKAGES", nullptr);
  EXPECT_EQ(nuget_packages_folder(), std::filesystem::path("/home/u/.nuget/packages"));
  env.set("HOME", nullptr);
  EXPECT_EQ(nuget_packages_folder(), std::nullopt);
}

TEST(Packages, Licences) {
  // The "Stolen" files lie exactly where unchecked names would lead: "outside" with version
  // "../x/.." gives pk/outside/../x/../outside.nuspec, which is pk/outside.nuspec. The otherwise
  // empty folders are there because the system resolves ".." only through folders that exist.
  FixtureTree tree(
      {{"pk/newtonsoft.json/13.0.3/newtonsoft.json.nuspec",
        R"(<package xmlns="urn:nuspec"><metadata><license type="expression"> MIT </license>)"
        R"(<licenseUrl>https://x</licenseUrl></metadata></package>)"},
       {"pk/empty/1.0/empty.nuspec", "<package><license/><licenseUrl>https://u</licenseUrl></package>"},
       {"pk/none/1.0/none.nuspec", "<package/>"},
       {"pk/dtd/1.0/dtd.nuspec", "<!DOCTYPE package><package><license>MIT</license></package>"},
       // Reached by the unchecked paths of "../outside" 1.0 and "outside" "../x/..".
       {"outside/outside.nuspec", "<package><license>Stolen</license></package>"},
       {"outside/1.0/", ""},
       {"pk/outside.nuspec", "<package><license>Stolen</license></package>"},
       {"pk/outside/", ""},
       {"pk/x/", ""}});
  std::optional<std::filesystem::path> folder = tree / "pk";
  struct Case {
    PackageRef package;
    std::optional<std::string> want;
  };
  // Mixed-case names find the lower-case folders. "13.0" finds nothing although 13.0.3 is there,
  // since the version must match its folder in full. An empty license element falls through to the
  // URL.
  for (const Case& c : std::vector<Case>{
           {{"Newtonsoft.Json", "13.0.3"}, "MIT"},
           {{"Empty", "1.0"}, "https://u"},
           {{"None", "1.0"}, std::nullopt},
           {{"Dtd", "1.0"}, std::nullopt},
           {{"Newtonsoft.Json", std::nullopt}, std::nullopt},
           {{"Newtonsoft.Json", "13.0"}, std::nullopt},
           {{"../outside", "1.0"}, std::nullopt},
           {{"outside", "../x/.."}, std::nullopt},
           {{"x", ".."}, std::nullopt},
           {{"a\\b", "1.0"}, std::nullopt},
       }) {
    SCOPED_TRACE(c.package.name + " " + c.package.version.value_or("-"));
    EXPECT_EQ(read_nuspec_license(c.package, folder), c.want);
  }
  EXPECT_EQ(read_nuspec_license({"Newtonsoft.Json", "13.0.3"}, std::nullopt), std::nullopt);
}

TEST(Merge, KeepsTheSmallestPositionAndTextEachOnItsOwn) {
  // Source and key are fixed, so any two of these maps meet on the same edge and differ only in
  // position and text.
  auto one = [](std::uint32_t a, std::uint32_t b, std::string text) {
    return EdgeMap{{1, InnerEdgeMap{{{7, 2}, EdgeValue{{a, b}, std::move(text)}}}}};
  };
  EXPECT_EQ(merge_partial_edge_maps(one(12, 1, "x"), {}), one(12, 1, "x"));
  EXPECT_EQ(merge_partial_edge_maps({}, one(12, 1, "x")), one(12, 1, "x"));
  // Position and text come from different sides: 7 is below 12, so the second map gives the
  // position, while "Alpha" sorts before "Alpha.Beta" and comes from the first.
  EXPECT_EQ(merge_partial_edge_maps(one(12, 1, "Alpha"), one(7, 30, "Alpha.Beta")),
            one(7, 30, "Alpha"));
  // With equal first numbers the second decides, 2 before 30.
  EXPECT_EQ(merge_partial_edge_maps(one(7, 30, "b"), one(7, 2, "a")), one(7, 2, "a"));
}

TEST(Merge, AnySplitAndJoiningOrderGivesOneMap) {
  // The fixed seed gives the same parts on each run, so a failure can be repeated.
  std::mt19937 random(12345);
  std::vector<EdgeMap> parts;
  for (int i = 0; i < 12; ++i) {
    EdgeMap part;
    for (int e = 0; e < 8; ++e) {
      // Small ranges force collisions: 96 draws fall on only 18 combinations of source and key.
      std::uint64_t source = random() % 3;
      EdgeKey key{random() % 3, static_cast<std::uint8_t>(random() % 2)};
      EdgeValue value{{static_cast<std::uint32_t>(random() % 5), static_cast<std::uint32_t>(random() % 5)},
                      std::string(1 + random() % 3, static_cast<char>('a' + random() % 3))};
      // try_emplace leaves an existing value alone, so a repeated key is then reduced field by
      // field, by the same rule as the merge.
      EdgeValue& kept = part[source].try_emplace(key, value).first->second;
      kept.position = std::min(kept.position, value.position);
      kept.text = std::min(kept.text, value.text);
    }
    parts.push_back(std::move(part));
  }
  EdgeMap expected;
  // A plain left-to-right merge serves as the reference; the parts are copied, as the trials need
  // them again.
  for (const EdgeMap& p : parts) {
    expected = merge_partial_edge_maps(std::move(expected), p);
  }
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<EdgeMap> pool = parts;
    std::shuffle(pool.begin(), pool.end(), random);
    while (pool.size() > 1) {
      // Picks a neighbouring pair and merges it in either argument order, so both grouping and
      // order vary. The result takes the first slot and the used-up second one is erased, so the
      // pool shrinks by one each round.
      std::size_t i = random() % (pool.size() - 1);
      EdgeMap joined = random() % 2 ? merge_partial_edge_maps(std::move(pool[i]), std::move(pool[i + 1]))
                                    : merge_partial_edge_maps(std::move(pool[i + 1]), std::move(pool[i]));
      pool[i] = std::move(joined);
      pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
    ASSERT_EQ(pool.front(), expected);
  }
}

}  // namespace
}  // namespace aw::dotnet
