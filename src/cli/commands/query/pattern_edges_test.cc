// Which --from and --to texts `count` and `query` refuse before reading any graph.
#include "cli/commands/query/pattern_edges.h"

#include <gtest/gtest.h>

namespace aw::cli {
namespace {

TEST(PatternEdges, RefusesWhatJavaScriptRefuses) {
  struct Case {
    std::string_view from, to;
    bool refused;
  };
  // An empty side is skipped, so a lone bad pattern on either side must be refused. `$1` still
  // compiles: as plain regex it is an end anchor followed by the digit 1.
  const Case cases[] = {
      {"", "", false},
      {"^src/([^/]+)/", "^src/$1/", false},
      {"(?:a|b)\\d+", "[^]", false},
      {"a{2}", "\\.ts$", false},
      {"(", "", true},
      {"", "[a-", true},
      {"*a", "", true},
      {"a{2,1}", "", true},
      {"^src", ")", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " " + std::string(c.to));
    std::optional<std::string> refused = refused_query_pattern(c.from, c.to);
    EXPECT_EQ(refused.has_value(), c.refused);
    // EXPECT_EQ does not stop the test, so this guard keeps a wrongly accepted pattern from
    // dereferencing an empty optional.
    if (refused) {
      EXPECT_TRUE(refused->starts_with("pattern `")) << *refused;
    }
  }
}

}  // namespace
}  // namespace aw::cli
