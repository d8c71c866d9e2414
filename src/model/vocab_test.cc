// Tests of the vocabularies: positions, exact matching and the invalid-word message.
#include "model/vocab.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace aw::model {
namespace {

// Walks the table of E and checks that row n holds the enumerator numbered n. A row out of place,
// left out in the middle or listed twice breaks the count from there on.
template <class E>
void expect_round_trip_in_order() {
  std::size_t position = 0;
  for (const auto& entry : Vocabulary<E>::kWords) {
    SCOPED_TRACE(std::string(entry.word));
    // The cast compares the underlying number, which ordinal_of would not show: it counts rows
    // instead.
    EXPECT_EQ(static_cast<std::size_t>(entry.value), position);
    // Going from kind to word and back also catches a word used twice, since parsing would return
    // the earlier kind.
    EXPECT_EQ(parse_word<E>(as_word(entry.value)), entry.value);
    ++position;
  }
}

// A new vocabulary has to be added to this list by hand to be covered.
TEST(Vocab, EveryWordRoundTripsAtItsPosition) {
  expect_round_trip_in_order<DependencyType>();
  expect_round_trip_in_order<ModuleSystem>();
  expect_round_trip_in_order<Parser>();
  expect_round_trip_in_order<ExternalModuleResolutionStrategy>();
  expect_round_trip_in_order<Severity>();
  expect_round_trip_in_order<Language>();
  expect_round_trip_in_order<DependencyKind>();
  expect_round_trip_in_order<Attribution>();
  expect_round_trip_in_order<DependencyProtocol>();
  expect_round_trip_in_order<ViolationType>();
  expect_round_trip_in_order<ChangeType>();
}

TEST(Vocab, ParsersFindExactWords) {
  struct Case {
    int got;
    int want;
  };
  // Gives the position, or -1 for a rejected word, which no expected position equals. One table
  // can thus hold results of different enumerations.
  auto pos = [](auto r) { return r.has_value() ? static_cast<int>(*r) : -1; };
  const Case cases[] = {
      {pos(parse_severity("warn")), 2},
      {pos(parse_change_type("type changed")), 5},
      {pos(parse_change_type("pairing broken")), 7},
      {pos(parse_protocol("node:")), 2},
      {pos(parse_dependency_type("site")), 47},
      {pos(parse_dependency_type("npm")), 28},
      {pos(parse_dependency_type("aliased-tsconfig-base-url")), 1},
      {pos(parse_dependency_type("dynamic")), 48},
      {pos(parse_external_module_resolution_strategy("yarn-pnp")), 1},
      {pos(parse_external_module_resolution_strategy("node_modules")), 0},
      {pos(parse_language("python")), 3},
      {pos(parse_module_system("py")), 5},
      {pos(parse_dependency_kind("generic-argument")), 7},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cases[i].got, cases[i].want);
  }
  // The round trip can't notice a kind left off the end of the table; the fixed size guards the
  // count.
  EXPECT_EQ(Vocabulary<DependencyType>::kWords.size(), 49u);
  EXPECT_LT(Severity::kIgnore, Severity::kError);
}

TEST(Vocab, OutsideWordsGiveInvalidWord) {
  // `got` is a copy: error() refers into a temporary result that is gone once the table is built.
  struct Case {
    InvalidWord got;
    std::string_view message;
  };
  const Case cases[] = {
      {parse_severity("WARN").error(), "`WARN` is not a valid severity"},
      {parse_severity(" warn").error(), "` warn` is not a valid severity"},
      {parse_severity("").error(), "`` is not a valid severity"},
      {parse_protocol("node").error(), "`node` is not a valid protocol"},
      {parse_change_type("type-changed").error(), "`type-changed` is not a valid change type"},
      {parse_dependency_type("aliased-tsconfig-").error(),
       "`aliased-tsconfig-` is not a valid dependency type"},
      {parse_external_module_resolution_strategy("pnp").error(),
       "`pnp` is not a valid external module resolution strategy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(c.got.message(), c.message);
  }
  // Checks the two fields apart from the message they are joined into.
  const InvalidWord error = parse_severity("WARN").error();
  EXPECT_EQ(error.word, "WARN");
  EXPECT_EQ(error.vocabulary, "severity");
  // to_result carries the same message over into the general Result.
  EXPECT_EQ(parse_language("c#").to_result().error().message, "`c#` is not a valid language");
}

}  // namespace
}  // namespace aw::model
