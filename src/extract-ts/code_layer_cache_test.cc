// The shared caches of patterns and manifests.
#include "extract-ts/code_layer_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace aw::ts {
namespace {

TEST(PatternCache, CompilesOnceAndRemembersFailures) {
  PatternCache cache;
  EXPECT_TRUE(cache.matches("^#lib/(.*)$", "#lib/a"));
  EXPECT_FALSE(cache.matches("^#lib/(.*)$", "x#lib/a"));
  EXPECT_TRUE(cache.matches("b", "abc"));  // unanchored search
  EXPECT_EQ(cache.compilations(), 2u);
  EXPECT_FALSE(cache.matches("(", "("));
  EXPECT_FALSE(cache.matches("(", "("));
  EXPECT_EQ(cache.compilations(), 3u);
}

TEST(PatternCache, ThreadsShareCompiledPatterns) {
  PatternCache cache;
  std::atomic<int> hits{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        hits += cache.matches("^a+b$", i % 2 ? "aab" : "ba") ? 1 : 0;
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(hits.load(), 400);
}

TEST(ManifestCache, PathsCompareByComponentsAndMissesAreKept) {
  ManifestCache<std::string> cache;
  int searches = 0;
  auto compute = [&](std::string_view dir, std::string_view) {
    ++searches;
    return dir.find("none") != std::string_view::npos
               ? nullptr
               : std::make_shared<const std::string>("manifest");
  };
  EXPECT_EQ(cache.find("none", "", compute), nullptr);
  EXPECT_EQ(cache.find("none", "", compute), nullptr);
  EXPECT_EQ(searches, 1);
  auto a = cache.find("a/b", "base", compute);
  auto b = cache.find("a//b/", "base", compute);
  auto c = cache.find("a/./b", "base/", compute);
  EXPECT_EQ(searches, 2);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  EXPECT_EQ(normalized_path_key("/x//y/./z/"), "/x/y/z");
}

}  // namespace
}  // namespace aw::ts
