// The summary's rule set held as values or as text.
#include "model/rule_set_used.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "model/json_reader.h"
#include "model/summary.h"

namespace aw::model {
namespace {

// Falls back to an empty object after a failed expectation, since a fatal gtest assertion cannot
// be used in a function that returns a value.
JsonObject object_of(std::string_view text) {
  Result<JsonValue> v = parse_json(text);
  EXPECT_TRUE(v.has_value());
  return v.has_value() && v->is_object() ? v->take_object() : JsonObject();
}

TEST(RuleSetUsed, TextAndValuesAreOneObject) {
  const std::string text =
      R"({"forbidden":[{"name":"a","to":{"path":"^b"}}],"allowedSeverity":"warn"})";
  const RuleSetUsed as_text = RuleSetUsed::from_compact_text(text);
  const RuleSetUsed as_values = object_of(text);
  EXPECT_TRUE(as_text.held_as_text());
  EXPECT_FALSE(as_values.held_as_text());
  // One side is text and the other values, so this compares the objects made from both.
  EXPECT_EQ(as_text, as_values);
  EXPECT_EQ(as_text.make_object(), as_values.make_object());
  EXPECT_NE(as_text, RuleSetUsed(object_of(R"({"forbidden":[]})")));

  // Readers get the object, made once and shared by several threads at a time.
  std::vector<std::thread> readers;
  // Sized before the threads start, with one element for each, so they write without a lock and no
  // element moves.
  std::vector<const JsonValue*> found(4);
  for (std::size_t i = 0; i < found.size(); ++i) {
    // `i` is captured by value because the loop changes it while the threads run.
    readers.emplace_back([&, i] { found[i] = as_text.find("allowedSeverity"); });
  }
  for (std::thread& t : readers) {
    t.join();
  }
  for (const JsonValue* f : found) {
    ASSERT_NE(f, nullptr);
    // Equal addresses show that all four threads got the one kept object and not copies.
    EXPECT_EQ(f, found[0]);
    EXPECT_EQ(f->as_string(), "warn");
  }

  // A copy keeps the text; a change turns it into values.
  RuleSetUsed copy = as_text;
  EXPECT_TRUE(copy.held_as_text());
  // remove() goes through the non-const object(), which drops the text of the copy; the source
  // must still hold its own.
  copy.remove("allowedSeverity");
  EXPECT_FALSE(copy.held_as_text());
  EXPECT_EQ(copy, RuleSetUsed(object_of(R"({"forbidden":[{"name":"a","to":{"path":"^b"}}]})")));
  EXPECT_TRUE(as_text.held_as_text());
}

TEST(RuleSetUsed, ASummaryReadsBackWhatItWrote) {
  Summary summary;
  summary.rule_set_used =
      RuleSetUsed::from_compact_text(R"({"required":[{"name":"r","module":{"path":"^x"}}]})");
  Result<std::string> written = write_json_value(to_json_value(summary), JsonStyle::kPretty);
  ASSERT_TRUE(written.has_value());
  Result<Summary> read = read_json_text<Summary>(*written);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  // The summary written still holds text and the one read back holds values, so this equality
  // spans both forms.
  EXPECT_EQ(*read, summary);
  EXPECT_FALSE(read->rule_set_used->held_as_text());
}

}  // namespace
}  // namespace aw::model
