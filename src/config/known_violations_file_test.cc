// The known-violations file and its messages.
#include "config/known_violations_file.h"

#include <gtest/gtest.h>

#include "config/parts_to_value.h"
#include "config/testing/temp_tree.h"
#include "model/json_writer.h"

namespace aw::config {
namespace {

// Runs the parser on literal texts and the reader on files in a temporary tree, and compares
// complete message texts. `message` folds both outcomes into one string, so one table can hold
// accepted and refused input; masking turns the tree's changing path into ROOT.
std::string message(const Result<std::vector<KnownViolation>>& r) {
  return r ? "ok" : r.error().message;
}

TEST(KnownViolationsFileTest, Messages) {
  struct Case {
    std::string_view text, want;
  };
  // In `[1,]` the reported column 4 is the closing bracket, not the comma at column 3. The date
  // 2025-02-30 has the right form but no such day, so it is refused as out of range.
  const Case cases[] = {
      {"[]", "ok"},
      {R"([{"from":"a","to":"b"}])", "ok"},
      {R"([{"expires":"2025-12-31"}])", "ok"},
      {"{}",
       "invalid configuration: k.json: a known-violations file is a JSON array of entries (write "
       "one with `archwarden baseline`)"},
      {"[1,]", "k.json does not parse: trailing comma at line 1 column 4"},
      {R"(["x"])",
       "invalid configuration: k.json: an entry is malformed: invalid type: string \"x\", "
       "expected struct KnownViolation"},
      {R"([{"expires":"2025-02-30"}])",
       "invalid configuration: k.json: an entry is malformed: input is out of range"},
      {R"([{"rule":{"name":"r","severity":"fatal"}}])",
       "invalid configuration: k.json: an entry is malformed: `fatal` is not a valid severity"},
      {R"([{"rule":{}}])",
       "invalid configuration: k.json: an entry is malformed: missing field `name`"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(message(parse_known_violations("k.json", c.text)), c.want) << c.text;
  }
}

TEST(KnownViolationsFileTest, ReadsTheFile) {
  testing::TempTree tree;
  Result<std::vector<KnownViolation>> missing =
      read_known_violations_file(tree.path("missing.json"));
  EXPECT_EQ(tree.masked(message(missing)),
            "cannot read ROOT/missing.json: No such file or directory; write one with `archwarden "
            "baseline`");
  // `type` stands before `comment` here, so the sorted output expected below differs from the
  // input order.
  const std::string path = tree.write("k.json", R"([{"from":"a","to":"b","type":1,"comment":2}])");
  Result<std::vector<KnownViolation>> read = read_known_violations_file(path);
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ((*read)[0].from, std::optional<std::string>("a"));
  // Other keys are held in byte order and written back after the nine known ones.
  EXPECT_EQ(model::write_json_value(cli_known_violation_to_value((*read)[0]),
                                    model::JsonStyle::kCompact)
                .value(),
            R"({"from":"a","to":"b","comment":2,"type":1})");
  // The byte 0xFF cannot occur in UTF-8. The brackets and quotes around it are well formed, so it
  // is the encoding check that refuses this file, before the JSON parser sees it.
  EXPECT_EQ(tree.masked(message(read_known_violations_file(tree.write("bad.json", "[\"\xff\"]")))),
            "cannot read ROOT/bad.json: stream did not contain valid UTF-8; write one with "
            "`archwarden baseline`");
}

}  // namespace
}  // namespace aw::config
