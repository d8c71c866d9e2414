// Tests of the check of the paths a configuration names for a cruise to write.
#include "cli/run/configured_paths.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "base/testing/temp_folder.h"

namespace aw::cli::run {
namespace {

namespace fs = std::filesystem;

// Checks which configured paths a cruise would write and which of them are accepted as lying
// inside the repository. The first test builds options with the helper, varies the typed arguments
// and compares the collected paths as one flat string. The second makes a temporary repository and
// passes single paths straight to the check, comparing the whole message on refusal. The tests
// share no state, and each table row names itself in a failure.
config::Options configured(std::optional<std::string> output_to, std::optional<std::string> cache) {
  config::Options o;
  o.output_to = std::move(output_to);
  if (cache) {
    config::CacheOptions options;
    options.folder = *cache;
    o.cache = options;
  }
  return o;
}

// The keys whose paths are checked, in order.
std::string keys_of(const std::vector<ConfiguredPath>& paths) {
  // Each entry ends in a space, so a wanted string does too, and an empty list gives "". Order
  // counts: the output path comes before the cache folder.
  std::string out;
  for (const ConfiguredPath& p : paths) {
    out += p.key + "=" + p.path + " ";
  }
  return out;
}

TEST(ConfiguredWritePaths, OnlyThePathsTheCommandLineLeavesToTheConfigurationAreChecked) {
  struct Case {
    std::string_view name;
    CruiseArgs args;
    std::string_view want;
  };
  CruiseArgs to_file;
  to_file.output_to = "/tmp/x";
  CruiseArgs hook;
  hook.from_hook = true;
  CruiseArgs cache_given;
  cache_given.cache = "../c";
  CruiseArgs default_cache;
  // An empty string still counts as a value given, so the configured folder is replaced even
  // though no folder was typed.
  default_cache.cache = "";
  CruiseArgs strategy;
  strategy.cache_strategy = CacheStrategyChoice::kContent;
  CruiseArgs no_cache;
  no_cache.no_cache = true;
  CruiseArgs graph;
  graph.graph = "saved.json";
  const Case cases[] = {
      {"nothing typed", {}, "options.outputTo=/o options.cache=../c "},
      {"-f typed", to_file, "options.cache=../c "},
      {"a hook reports to standard output", hook, "options.cache=../c "},
      {"--cache DIR typed", cache_given, "options.outputTo=/o "},
      {"--cache alone takes the default folder", default_cache, "options.outputTo=/o "},
      {"--cache-strategy takes the default folder", strategy, "options.outputTo=/o "},
      {"--no-cache", no_cache, "options.outputTo=/o "},
      {"--graph reads no cache", graph, "options.outputTo=/o "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keys_of(configured_write_paths(configured("/o", "../c"), c.args)), c.want);
  }
  // "-" means standard output, so no file is written and nothing needs checking; the cache is left
  // at its default alternative, which names no folder either.
  EXPECT_EQ(keys_of(configured_write_paths(configured("-", std::nullopt), {})), "");
  config::Options off;
  off.cache = config::CacheOff{};
  EXPECT_EQ(keys_of(configured_write_paths(off, {})), "");
}

TEST(CheckConfiguredPaths, APathOutsideTheRepositoryIsRefusedNamingItsKey) {
  const base::testing::TempFolder folder("aw-configured");
  const fs::path& top = folder.root();
  const fs::path repo = top / "repo";
  // Only `repo` gets a .git folder, not its parent, so the parent serves as the outside in the
  // cases below.
  fs::create_directories(repo / ".git");
  fs::create_directories(repo / "src");
  struct Case {
    std::string path;
    bool inside;
  };
  // The dots are worked out as text: "src/../out/r.json" becomes out/r.json under `repo` although
  // out does not exist, while "src/../../outside" climbs one level above `repo`. Absolute paths
  // are judged by where they point, so one under `repo` passes.
  const Case cases[] = {
      {"report.txt", true},        {".graph/cache", true},
      {"src/../out/r.json", true}, {(repo / "r.json").string(), true},
      {"../outside/c", false},     {"src/../../outside", false},
      {"/home/me/.bashrc", false}, {(top / "r.json").string(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Status checked = check_configured_paths(repo.string(),
                                            {{"options.outputTo", c.path, "-f/--output-to FILE"}});
    if (c.inside) {
      EXPECT_TRUE(checked.has_value()) << checked.error().message;
      continue;
    }
    // A fatal assertion, because the lines below read the error, which exists only when the check
    // failed.
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().kind, ErrorKind::kConfig);
    EXPECT_EQ(checked.error().message,
              fmt::format("`options.outputTo` names `{}`, which lies outside the repository; a "
                          "configuration names paths inside it only (a path outside may be given "
                          "on the command line: -f/--output-to FILE)",
                          c.path));
  }
}

}  // namespace
}  // namespace aw::cli::run
