// The inline list of options.knownViolations rewritten: found in the layouts init, adopt and
// hand-written files use, every other line kept, and the layouts left alone.
#include "cli/commands/author/inline_known_violations.h"

#include <gtest/gtest.h>

#include "cli/commands/author/init_text.h"
#include "model/json_reader.h"

namespace aw::cli {
namespace {

// The result is dereferenced unchecked, so pass only valid JSON.
model::JsonValue json(std::string_view text) {
  return *model::parse_json(text);
}

TEST(InlineKnownViolations, ReplacesTheList) {
  const std::vector<model::JsonValue> one = {json(R"({"id":"AW-1","expires":"2027-01-01"})")};
  struct Case {
    std::string_view name, text;
    std::vector<model::JsonValue> entries;
    std::optional<std::string_view> want;
  };
  // New items take the indentation of the first old item, or the key's plus two when there was
  // none: a key at 4 with an empty flow list gives items at 6. Comments between old items go with
  // them, while blank and comment lines after the last item stay. A new list goes right after the
  // block's last key line, hence before the comment that ends the block. A missing final line feed
  // is added only where the list itself ends the text.
  const Case cases[] = {
      {"the layout adopt writes, keys after it kept",
       "extends: \"./x.js\"\noptions:\n  args: \"src\"\n  knownViolations:\n    - {\"id\":\"AW-0\"}\n"
       "    - {\"id\":\"AW-9\"}\n  exclude: x\nrules: {}\n",
       one,
       "extends: \"./x.js\"\noptions:\n  args: \"src\"\n  knownViolations:\n"
       "    - {\"id\":\"AW-1\",\"expires\":\"2027-01-01\"}\n  exclude: x\nrules: {}\n"},
      {"items at the key's indentation, block mappings, comments inside",
       "options:\n  knownViolations:\n  - id: AW-0\n    # old\n    from: a\n  - id: AW-9\n"
       "\n# next\nrules: {}",
       one,
       "options:\n  knownViolations:\n  - {\"id\":\"AW-1\",\"expires\":\"2027-01-01\"}\n"
       "\n# next\nrules: {}"},
      {"an empty flow list, with a comment", "options:\n    knownViolations: [] # none yet\n", one,
       "options:\n    knownViolations:\n      - {\"id\":\"AW-1\",\"expires\":\"2027-01-01\"}\n"},
      {"no entries left", "options:\n  knownViolations:\n    - {\"id\":\"AW-0\"}\n", {},
       "options:\n  knownViolations: []\n"},
      {"no list yet: added as the block's last key",
       "options:\n  args: src\n  # end\n\nrules: {}\n", one,
       "options:\n  args: src\n  knownViolations:\n"
       "    - {\"id\":\"AW-1\",\"expires\":\"2027-01-01\"}\n  # end\n\nrules: {}\n"},
      {"no list in a block at the end of a text without a last line feed",
       "options:\n  args: src", {}, "options:\n  args: src\n  knownViolations: []\n"},
      {"no options block", "rules: {}\n", one, std::nullopt},
      {"a file name is not a list", "options:\n  knownViolations: kept.json\n", one, std::nullopt},
      {"a flow list with items", "options:\n  knownViolations: [{\"id\": \"AW-0\"}]\n", one,
       std::nullopt},
      {"a nested key of the same name is another key",
       "options:\n  x:\n    knownViolations:\n      - {}\n", {},
       "options:\n  x:\n    knownViolations:\n      - {}\n  knownViolations: []\n"},
      {"the key in another top-level block is another key",
       "rules:\n  knownViolations:\n    - {}\noptions:\n  args: src\n", {},
       "rules:\n  knownViolations:\n    - {}\noptions:\n  args: src\n  knownViolations: []\n"},
      {"options as a flow mapping", "options: {knownViolations: []}\n", one, std::nullopt},
      {"carriage returns", "options:\r\n  knownViolations: []\r\n", one, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> got = replace_inline_known_violations(c.text, c.entries);
    // Presence is compared first because both sides are dereferenced below; a text returned where
    // none was expected is printed.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << got.value_or("");
    if (c.want) {
      EXPECT_EQ(*got, *c.want);
    }
  }
}

TEST(InlineKnownViolations, KeepsWhatAnEntryIsMatchedBy) {
  // The keys are given out of order on purpose to the check below: id stands near the end here and
  // comes first in the result. The steps of the cycle carry dependencyTypes, which must go while
  // their order, b before a, must stay.
  const model::JsonValue entry = json(
      R"({"from":"a","to":"b","unresolvedTo":"./b","dependencyTypes":["local"],"type":"cycle",)"
      R"("rule":{"name":"no-circular","severity":"error"},)"
      R"("cycle":[{"name":"b","dependencyTypes":["local"]},{"name":"a"}],"id":"AW-1",)"
      R"("fix":"f","expires":"2027-01-01","owner":"o"})");
  // Comparing the compact text checks key order as well as content. The keys unresolvedTo,
  // dependencyTypes and fix are dropped, and via and reason, which the entry lacks, are left out
  // rather than written as null.
  EXPECT_EQ(yaml_compact_json(inline_known_violation(entry)),
            R"({"id":"AW-1","type":"cycle","from":"a","to":"b",)"
            R"("rule":{"name":"no-circular","severity":"error"},)"
            R"("cycle":[{"name":"b"},{"name":"a"}],"expires":"2027-01-01","owner":"o"})");
}

}  // namespace
}  // namespace aw::cli
