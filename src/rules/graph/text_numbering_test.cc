/*
 * The numbering is checked against a plain hash map filled in list order, on small lists and on
 * one large enough to be split into parts. A second test covers failed lookups and lookups after
 * the keys move to other storage.
 */
#include "rules/graph/text_numbering.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace aw::rules {
namespace {

// The numbering a single table filled in list order gives.
std::vector<std::uint32_t> numbered_one_by_one(const std::vector<std::string_view>& texts) {
  std::unordered_map<std::string_view, std::uint32_t> ids;
  std::vector<std::uint32_t> out;
  for (std::string_view t : texts) {
    // A repeat keeps its stored number: b, a, b, "", a, "", c gives 0, 1, 0, 2, 1, 2, 3.
    out.push_back(ids.try_emplace(t, static_cast<std::uint32_t>(ids.size())).first->second);
  }
  return out;
}

void expect_numbered_as_one_table(const std::vector<std::string_view>& texts) {
  const TextNumbering numbering(texts);
  const std::vector<std::uint32_t> expected = numbered_one_by_one(texts);
  std::size_t distinct = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(numbering.number_at(i), expected[i]) << i;
    // New numbers come in sequence, so a number equal to the distinct count so far marks a first
    // place.
    const bool first = expected[i] == distinct;
    ASSERT_EQ(numbering.first_at(i), first) << i;
    distinct += first ? 1 : 0;
    ASSERT_EQ(numbering.find(texts[i]), expected[i]) << texts[i];
  }
  EXPECT_EQ(numbering.count(), distinct);
}

TEST(TextNumbering, NumbersAsOneTableFilledInListOrder) {
  expect_numbered_as_one_table({});
  expect_numbered_as_one_table({"a"});
  expect_numbered_as_one_table({"b", "a", "b", "", "a", "", "c"});
  // Enough texts for the table to be parted, with runs of repeats far apart and texts that
  // differ only at their ends.
  std::mt19937 random(7);
  // A deque leaves its elements in place as it grows at the end, so the views stay valid; a vector
  // could move the strings.
  std::deque<std::string> held;
  std::vector<std::string_view> texts;
  // At most 25000 distinct texts in 60000 places guarantee repeats.
  for (int i = 0; i < 60000; ++i) {
    const auto pick = random() % 25000;
    texts.push_back(held.emplace_back("packages/pkg/src/file" + std::to_string(pick) + ".ts"));
  }
  expect_numbered_as_one_table(texts);
}

TEST(TextNumbering, FindsNoTextItWasNotGivenAndReadsTheTextsItIsRebound) {
  std::vector<std::string> first{"x.ts", "y.ts", "x.ts"};
  std::vector<std::string_view> views(first.begin(), first.end());
  TextNumbering numbering(views);
  EXPECT_EQ(numbering.find("z.ts"), TextNumbering::kNone);
  EXPECT_EQ(numbering.find("x.t"), TextNumbering::kNone);
  EXPECT_EQ(TextNumbering().find("x.ts"), TextNumbering::kNone);
  // The same texts held elsewhere, by number; the first ones then go.
  const std::vector<std::string> copies{"x.ts", "y.ts"};
  const std::vector<std::string_view> keys(copies.begin(), copies.end());
  numbering.rebind(keys);
  numbering.release_positions();
  // Overwriting the old strings makes the lookups below depend on the rebound keys.
  first.assign(3, std::string(40, '?'));
  EXPECT_EQ(numbering.find("x.ts"), 0u);
  EXPECT_EQ(numbering.find("y.ts"), 1u);
  EXPECT_EQ(numbering.count(), 2u);
}

}  // namespace
}  // namespace aw::rules
