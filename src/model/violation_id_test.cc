// Tests of violation identifiers.
#include "model/violation_id.h"

#include <gtest/gtest.h>

namespace aw::model {
namespace {

TEST(ViolationId, KnownValueAndSensitivity) {
  // Pins the input layout and the digit order at once; a failure here means that identifiers
  // already written elsewhere would no longer match.
  EXPECT_EQ(compute_violation_id("no-circular", "src/a.ts", "src/b.ts", ""), "AW-583110d2");
  const std::string base = compute_violation_id("r", "a", "b", "");
  // Joined without separators, base and the last two entries would all digest "rab"; with them,
  // base digests "r\na\nb\n" and the fourth "r\nab\n\n".
  const std::string ids[] = {
      base,
      compute_violation_id("r", "a", "b", "import"),
      compute_violation_id("r", "b", "a", ""),
      // The separators keep neighbouring texts apart.
      compute_violation_id("r", "ab", "", ""),
      compute_violation_id("", "r", "a", "b"),
  };
  for (std::size_t i = 0; i < std::size(ids); ++i) {
    SCOPED_TRACE(ids[i]);
    ASSERT_EQ(ids[i].size(), 11u);
    EXPECT_EQ(ids[i].substr(0, 3), "AW-");
    EXPECT_EQ(ids[i].find_first_not_of("0123456789abcdef", 3), std::string::npos);
    // Looks only at earlier entries, so each pair is compared once.
    for (std::size_t j = 0; j < i; ++j) {
      EXPECT_NE(ids[i], ids[j]);
    }
  }
}

}  // namespace
}  // namespace aw::model
