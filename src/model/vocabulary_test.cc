// Tests of the vocabulary helpers on a small table.
#include "model/vocabulary.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace aw::model {
namespace {
enum class Color : std::uint8_t { kRed, kGreen };
}  // namespace

// A specialization has to stand in a namespace enclosing the primary template, so the unnamed
// namespace is closed before it and reopened after it.
template <>
struct Vocabulary<Color> {
  static constexpr std::string_view kName = "color";
  static constexpr std::array<WordEntry<Color>, 2> kWords{
      {{Color::kRed, "red"}, {Color::kGreen, "green"}}};
};

namespace {
TEST(Vocabulary, WordsRoundTripAndOrder) {
  // Being a static_assert, this also proves that word_of works at compile time.
  static_assert(word_of(Color::kGreen) == "green");
  EXPECT_EQ(find_word<Color>("red"), Color::kRed);
  EXPECT_EQ(find_word<Color>("Red"), std::nullopt);
  EXPECT_LT(ordinal_of(Color::kRed), ordinal_of(Color::kGreen));
}
}  // namespace
}  // namespace aw::model
