// The never-matches lint finding and the preset parse error.
#include "config/js/messages.h"

#include <gtest/gtest.h>

namespace aw::config::js {
namespace {

// The type that report_never_matching_pattern fills in this test. The template brace-initializes
// it, so the fields must stay in the order rule, message, code.
struct Finding {
  std::string rule, message, code;
};

TEST(SandboxMessages, NeverMatchingPatternAndPresetParseError) {
  std::vector<Finding> findings;
  // No rule name here, so the finding falls back to "unnamed"; the next call keeps its own name,
  // "ui".
  report_never_matching_pattern(findings, std::nullopt, "from.path");
  report_never_matching_pattern(findings, std::string("ui"), "to.path");
  // Fatal on purpose, because the lines below index both findings.
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0].rule, "unnamed");
  EXPECT_EQ(findings[0].message,
            "from.path matches nothing in the graph, so the rule can never fire; fix the pattern "
            "or delete the rule");
  EXPECT_EQ(findings[0].code, "never-matches");
  EXPECT_EQ(findings[1].rule, "ui");
  EXPECT_TRUE(findings[1].message.starts_with("to.path matches nothing"));
  EXPECT_EQ(preset_parse_error("layers", "did not find expected key").text(),
            "archwarden:layers does not parse: did not find expected key");
}

}  // namespace
}  // namespace aw::config::js
