// The metadata of element, slice and diagram rules.
#include "config/rule_metadata.h"

#include <gtest/gtest.h>

#include "config/testing/config_testing.h"

namespace aw::config {
namespace {

using testing::json;
using testing::message_of;

// Runs the metadata reader on small JSON objects and compares either the whole error text or the
// resulting fields. The first test is a table of faults, the second covers defaults and values
// that are set. Both go through the public reader, so key order and message shape are checked
// together.
TEST(RuleMetadataTest, Messages) {
  struct Case {
    std::string_view in, want;
  };
  // A wanted text starts at the key name and includes the closing backtick of the place, since the
  // loop supplies the part before it. The word "ok" stands for a successful read. The first row
  // also shows that `since` takes any text and that an empty comment is accepted.
  const Case cases[] = {
      {R"({"expires": "2026-03-31", "since": "yesterday", "comment": ""})", "ok"},
      {R"({"expires": "2026-02-30"})",
       "expires`: a date, YYYY-MM-DD, not the string \"2026-02-30\""},
      {R"({"expires": "31.03.2026"})",
       "expires`: a date, YYYY-MM-DD, not the string \"31.03.2026\""},
      {R"({"expires": 5})", "expires`: a date, YYYY-MM-DD, not the number 5"},
      {R"({"expires": null})", "expires`: a date, YYYY-MM-DD, not null"},
      {R"({"severity": "Warn"})",
       "severity`: one of ignore, info, warn, error, not the string \"Warn\""},
      {R"({"severity": "WARN"})",
       "severity`: one of ignore, info, warn, error, not the string \"WARN\""},
      {R"({"severity": null})", "severity`: one of ignore, info, warn, error, not null"},
      {R"({"comment": null})", "comment`: a text, not null"},
      {R"({"owner": 7})", "owner`: a text, not the number 7"},
      {R"({"replacedBy": []})", "replacedBy`: a text, not a list"},
      {R"({"allowEmpty": "true"})", "allowEmpty`: true or false, not the string \"true\""},
      // The order is fixed: a bad expires is reported before a bad severity.
      {R"({"severity": "Error", "expires": "2026-13-01"})",
       "expires`: a date, YYYY-MM-DD, not the string \"2026-13-01\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string got = message_of(read_rule_metadata(json(c.in).as_object(), "rules.slices[x]"));
    // Puts the shared front back: "owner`: a text, not the number 7" becomes "invalid
    // configuration: `rules.slices[x].owner`: a text, not the number 7".
    EXPECT_EQ(got, c.want == "ok"
                       ? "ok"
                       : "invalid configuration: `rules.slices[x]." + std::string(c.want));
  }
}

TEST(RuleMetadataTest, Defaults) {
  // Neither key is metadata, so the number under `select` causes no fault here.
  Result<RuleMetadata> m =
      read_rule_metadata(json(R"({"name": "x", "select": 1})").as_object(), "rules.elements[x]");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(*m, RuleMetadata{});
  // Needed beside the comparison above, which would hold for any default severity because both
  // sides would change together.
  EXPECT_EQ(m->severity, model::Severity::kError);
  // Sets one key of each kind that has its own check: a word, a flag and a date.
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
