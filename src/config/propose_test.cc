// The drafted rule of `propose` read back through the rule reader.
#include "config/propose.h"

#include <gtest/gtest.h>

#include "config/testing/config_testing.h"

namespace aw::config {
namespace {

using testing::json;
using testing::message_of;

// With no name given, the draft builds one from the two short names, so "domain" and "ui" give
// "no-domain-to-ui".
TEST(ProposeTest, DraftReadsBackAsTheRule) {
  Result<Rule> r = read_proposed_rule(
      proposed_rule_value(std::nullopt, "domain", "ui", "^src/domain/", "^src/ui/"));
  ASSERT_TRUE(r.has_value()) << r.error().message;
  // The whole rule is compared, so a field not set here must also keep its default after the read.
  Rule want;
  want.name = "no-domain-to-ui";
  want.severity = Severity::kError;
  want.from.path = Patterns{std::string("^src/domain/")};
  want.to.path = Patterns{std::string("^src/ui/")};
  EXPECT_EQ(*r, want);

  Result<Rule> named = read_proposed_rule(proposed_rule_value("keep-apart", "a", "b", "a", "b"));
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(named->name, "keep-apart");
}

TEST(ProposeTest, RefusalsComeWithoutAListPlace) {
  EXPECT_EQ(message_of(read_proposed_rule(json(R"({"name": "x", "from": null})"))),
            "invalid type: null, expected struct FromRestriction");
  // An array fails the object check in read_proposed_rule, before the rule reader runs.
  EXPECT_EQ(message_of(read_proposed_rule(json(R"(["x"])"))),
            "invalid type: sequence, expected struct Rule");
}

}  // namespace
}  // namespace aw::config
