// The metadata of element, slice and diagram rules.
#include "config/rule_metadata.h"

#include <gtest/gtest.h>

#include "config/testing/config_testing.h"

namespace aw::config {
namespace {

using testing::json;
using testing::message_of;

TEST(RuleMetadataTest, Messages) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {R"({"expires": "2026-03-31", "since": "yesterday", "comment": ""})", "ok"},
      {R"({"expires": "2026-02-30"})", "`expires` must be a date, YYYY-MM-DD; got `2026-02-30`"},
      {R"({"expires": "31.03.2026"})", "`expires` must be a date, YYYY-MM-DD; got `31.03.2026`"},
      {R"({"expires": 5})", "`expires` must be a date, YYYY-MM-DD"},
      {R"({"expires": null})", "`expires` must be a date, YYYY-MM-DD"},
      {R"({"severity": "Warn"})", "`severity` must be error, warn, info or ignore"},
      {R"({"severity": "WARN"})", "`severity` must be error, warn, info or ignore"},
      {R"({"severity": null})", "`severity` must be error, warn, info or ignore"},
      {R"({"comment": null})", "`comment` must be a string"},
      {R"({"owner": 7})", "`owner` must be a string"},
      {R"({"replacedBy": []})", "`replacedBy` must be a string"},
      {R"({"allowEmpty": "true"})", "`allowEmpty` must be true or false"},
      // The order is fixed: a bad expires is reported before a bad severity.
      {R"({"severity": "Error", "expires": "2026-13-01"})",
       "`expires` must be a date, YYYY-MM-DD; got `2026-13-01`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string got = message_of(read_rule_metadata(json(c.in).as_object(), "rules.slices[x]"));
    EXPECT_EQ(got, c.want == "ok"
                       ? "ok"
                       : "invalid configuration: rules.slices[x]: " + std::string(c.want));
  }
}

TEST(RuleMetadataTest, Defaults) {
  Result<RuleMetadata> m =
      read_rule_metadata(json(R"({"name": "x", "select": 1})").as_object(), "rules.elements[x]");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(*m, RuleMetadata{});
  EXPECT_EQ(m->severity, model::Severity::kError);
  Result<RuleMetadata> w = read_rule_metadata(
      json(R"({"severity": "warn", "allowEmpty": true, "expires": "2026-03-31"})").as_object(),
      "l");
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->severity, model::Severity::kWarn);
  EXPECT_TRUE(w->allow_empty);
  EXPECT_EQ(w->expires, (CalendarDate{2026, 3, 31}));
}

}  // namespace
}  // namespace aw::config
