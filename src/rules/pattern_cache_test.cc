/*
 * Exercises the cached lookups through their answers, the handles they share and two counters. The
 * compile counter and the shared map belong to the whole process and outlive a test, so the
 * counting tests read the counter first, compare differences and use pattern texts of their own.
 * The entry count belongs to the calling thread, so the capacity test runs on a fresh one. The
 * last test goes around the cache and sets compile_rule_pattern against the config functions.
 */
#include "rules/pattern_cache.h"

#include <gtest/gtest.h>

#include <thread>

#include "config/pattern.h"

namespace aw::rules {
namespace {

TEST(PatternCache, Operations) {
  EXPECT_TRUE(test_cached_pattern("b+", "abbc"));
  EXPECT_FALSE(test_cached_pattern("^b", "abbc"));
  EXPECT_EQ(find_cached_pattern("b+", "abbc"), std::optional<std::string>("bb"));
  EXPECT_EQ(find_cached_pattern("z", "abbc"), std::nullopt);
  // The group (x)? takes no part in the match and is left out, so three strings come back, not
  // four with an empty one.
  EXPECT_EQ(capture_cached_pattern("(a)(x)?(b+)", "abbc"),
            (std::vector<std::string>{"abb", "a", "bb"}));
  EXPECT_NE(get_cached_pattern("b+"), nullptr);
  // The empty pattern matches at the start of everything.
  EXPECT_EQ(find_cached_pattern("", "abc"), std::optional<std::string>(""));
}

TEST(PatternCache, RefusedTextsAreCompiledOnceAndMatchNothing) {
  std::size_t before = pattern_compile_count();
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(test_cached_pattern("(refused", "(refused"));
    EXPECT_TRUE(capture_cached_pattern("(refused", "x").empty());
    EXPECT_EQ(find_cached_pattern("(refused", "x"), std::nullopt);
    EXPECT_EQ(get_cached_pattern("(refused"), nullptr);
  }
  // Twenty lookups cost one compilation, because the refusal is stored as a null handle and a
  // stored null counts as a hit.
  EXPECT_EQ(pattern_compile_count() - before, 1u);
  // Texts that differ only in spelling are separate entries.
  EXPECT_TRUE(test_cached_pattern("only-here{1}", "only-here"));
  EXPECT_TRUE(test_cached_pattern("only-here", "only-here"));
  // One refused text plus two spellings make three; the plain-text one counts too, since the
  // counter goes up before the compiler is called.
  EXPECT_EQ(pattern_compile_count() - before, 3u);
}

// Each new thread starts with an empty map of its own, so all eight lookups reach the shared map,
// where the mutex lets one compile and the others find its entry.
TEST(PatternCache, ThreadsShareOneCompilation) {
  std::size_t before = pattern_compile_count();
  std::vector<PatternHandle> handles(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < handles.size(); ++i) {
    threads.emplace_back([&, i] { handles[i] = get_cached_pattern("^shared-[0-9]+$"); });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(pattern_compile_count() - before, 1u);
  for (const PatternHandle& h : handles) {
    EXPECT_EQ(h, handles[0]);
  }
}

TEST(PatternCache, CapacityEmptiesTheThreadMapAndAnswersStay) {
  std::thread worker([] {
    for (std::size_t i = 0; i < kPatternCacheCapacity; ++i) {
      ASSERT_TRUE(test_cached_pattern("^p" + std::to_string(i) + "$", "p" + std::to_string(i)));
    }
    EXPECT_EQ(thread_pattern_cache_size(), kPatternCacheCapacity);
    EXPECT_TRUE(test_cached_pattern("^one-more$", "one-more"));
    // Insertion 4097 finds the map full, empties it and then adds itself, which leaves one entry.
    EXPECT_EQ(thread_pattern_cache_size(), 1u);
    // This text was dropped with the rest, so it is fetched again and becomes the second entry.
    EXPECT_TRUE(test_cached_pattern("^p7$", "p7"));
    EXPECT_EQ(thread_pattern_cache_size(), 2u);
  });
  worker.join();
}

TEST(PatternCache, TheRulePatternDialect) {
  // JavaScript's \d and a backreference, which RE2 alone does not take.
  EXPECT_TRUE(test_cached_pattern("^src/(\\w+)/\\1\\.ts$", "src/ab/ab.ts"));
  EXPECT_FALSE(test_cached_pattern("^src/(\\w+)/\\1\\.ts$", "src/ab/cd.ts"));
  EXPECT_EQ(capture_cached_pattern("^src/(\\w+)/\\1", "src/ab/ab.ts"),
            (std::vector<std::string>{"src/ab/ab", "ab"}));
  EXPECT_EQ(find_cached_pattern("\\d+", "v12.3"), std::optional<std::string>("12"));
  // Lookaround has no linear-time form and is refused.
  EXPECT_EQ(get_cached_pattern("a(?=b)"), nullptr);
}

// Plain-text patterns skip the regular expression engine; they must answer as it does.
TEST(PatternCache, PlainTextAnswersAsTheRegularExpression) {
  const std::string_view patterns[] = {"^src/ui/", "lib/", "\\.ts$", ".ts$", "^a$",  "a$",
                                       "^src",     "/",    "-x-",      "a b", "^p7$", "b"};
  const std::string_view subjects[] = {"src/ui/a.ts", "lib/x.ts", "a",      "xa", "src", "",
                                       "a/b/c.ts",    "-x-y-x-",  "a b a b", "p7", "abcb"};
  for (std::string_view pattern : patterns) {
    config::PatternOr<config::CompiledPattern> regex = config::compile_pattern(pattern);
    ASSERT_TRUE(regex.has_value()) << pattern;
    PatternHandle handle = compile_rule_pattern(pattern);
    ASSERT_NE(handle, nullptr) << pattern;
    for (std::string_view subject : subjects) {
      SCOPED_TRACE(std::string(pattern) + " on " + std::string(subject));
      EXPECT_EQ(handle->is_match(subject), config::is_pattern_match(*regex, subject));
      std::optional<std::string_view> got = handle->first_match(subject);
      std::optional<std::string_view> want = config::first_pattern_match(*regex, subject);
      ASSERT_EQ(got.has_value(), want.has_value());
      if (got) {
        // Offsets are compared as well as text, since "-x-" occurs twice in "-x-y-x-" and only the
        // leftmost is right.
        EXPECT_EQ(got->data() - subject.data(), want->data() - subject.data());
        EXPECT_EQ(*got, *want);
      }
      EXPECT_EQ(handle->captures(subject), config::pattern_captures(*regex, subject));
    }
  }
}

}  // namespace
}  // namespace aw::rules
