// The word scan of source texts: what counts as a word and an opener, and the block scan agreeing
// with the byte scan wherever words and openers fall against the 16-byte blocks.
#include "extract-ts/source_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace aw::ts {
namespace {

using Spans = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

Spans spans_of(const SourceWords& w, std::string_view text) {
  Spans out;
  for_each_word(w, text, [&](std::uint32_t at, std::string_view word) {
    out.emplace_back(at, static_cast<std::uint32_t>(word.size()));
  });
  return out;
}

TEST(SourceWords, WordsAreRunsOfIdentifierBytesAndOpenersAreParensAndBackticks) {
  struct Case {
    std::string text;
    Spans words;
    std::vector<std::uint32_t> openers;
  };
  const std::vector<Case> cases = {
      {"", {}, {}},
      {"a", {{0, 1}}, {}},
      {"f(x)", {{0, 1}, {2, 1}}, {1}},
      {"$_a9 @b-c", {{0, 4}, {6, 1}, {8, 1}}, {}},
      {"tag`t${u}`", {{0, 3}, {4, 2}, {7, 1}}, {3, 9}},
      // Non-ASCII bytes (here UTF-8 of "é") belong to words; brackets and quotes do not.
      {"caf\xc3\xa9[x]'y'", {{0, 5}, {6, 1}, {9, 1}}, {}},
      // A word that runs over the first block's end, and one that closes the text.
      {"aaaaaaaaaaaaaaaaaaaa(bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", {{0, 20}, {21, 31}}, {20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const SourceWords w = scan_source_words(c.text);
    EXPECT_EQ(spans_of(w, c.text), c.words);
    EXPECT_EQ(w.openers, c.openers);
  }
}

TEST(SourceWords, BlockScanAgreesWithByteScan) {
  // Few distinct bytes, so words, openers and breaks fall at every position of a block; every
  // length up to several blocks, so each way of ending in a partial block is met.
  const std::string_view alphabet("aZ9_$ (`.\n\x80\xff@[{", 15);
  std::mt19937 random(20260101);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  for (std::size_t length = 0; length <= 200; ++length) {
    for (int round = 0; round < 40; ++round) {
      std::string text;
      for (std::size_t i = 0; i < length; ++i) {
        text.push_back(alphabet[pick(random)]);
      }
      const SourceWords fast = scan_source_words(text);
      const SourceWords bytewise = scan_source_words_bytewise(text);
      ASSERT_EQ(spans_of(fast, text), spans_of(bytewise, text)) << length << " bytes: " << text;
      ASSERT_EQ(fast.openers, bytewise.openers) << length << " bytes: " << text;
    }
  }
}

TEST(SourceWords, CountByteCountsUntilEnough) {
  struct Case {
    std::string text;
    char byte;
    std::size_t enough;
    std::size_t want;
  };
  const std::string blocks = std::string(15, 'a') + ".." + std::string(14, 'b') + "." + "c.";
  const std::vector<Case> cases = {
      {"", '.', 5, 0},
      {"a.b", '.', 5, 1},
      // Dots on both sides of a block's end and in the bytes after the last block.
      {blocks, '.', 100, 4},
      // The count stops at `enough`, inside a block, at its end or in the bytes after the blocks.
      {blocks, '.', 2, 2},
      {blocks, '.', 3, 3},
      {blocks, '.', 4, 4},
      {std::string(40, '.'), '.', 3, 3},
      {"x.y", '.', 0, 0},
      // A byte past ASCII is compared as the same byte.
      {std::string(20, '\xff') + "\xfe", '\xff', 100, 20},
      // Every byte a hit, past the 255 blocks a byte's count may take before the counts are
      // summed, and at their end.
      {std::string(255 * 16, '.'), '.', 100000, 255 * 16},
      {std::string(255 * 16 * 2 + 37, '.'), '.', 100000, 255 * 16 * 2 + 37},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(count_byte(c.text, c.byte, c.enough), c.want);
  }
  // Every length over a few blocks, dots at random places, against a plain count.
  std::mt19937 random(20261218);
  std::bernoulli_distribution dot(0.3);
  for (std::size_t length = 0; length <= 80; ++length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
      text.push_back(dot(random) ? '.' : 'a');
    }
    const auto all = static_cast<std::size_t>(std::count(text.begin(), text.end(), '.'));
    ASSERT_EQ(count_byte(text, '.', 1000), all) << text;
    ASSERT_EQ(count_byte(text, '.', 7), std::min<std::size_t>(all, 7)) << text;
  }
}

}  // namespace
}  // namespace aw::ts
