// The conformance request reader and the diff document writer.
#include "report/read/conformance_request.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "model/testing/record_testing.h"
#include "report/read/diff_json.h"

namespace aw::report {
namespace {

// Feeds texts to the request reader and compares either success or the exact error message with
// its position, then writes diff documents and compares them byte for byte. The request cases
// cover both the object and the array form, and the longer request is also taken through a round
// trip. The diff cases pin which keys are left out when unset and which are written even when
// empty.
TEST(ConformanceRequest, FormsDefaultsAndMessages) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  // Columns count from 1 and point at the last character read: the missing `export` is noticed at
  // the closing brace, column 14, and the repeated `module` at the end of its second key, column
  // 22, before its value. Empty text has read nothing, hence column 0. A null is accepted for
  // `path`, which is optional, but not for `calls`, which may be absent yet must be an array when
  // given.
  const Case cases[] = {
      {R"({"module":"m","export":"e"})", "ok"},
      {R"({"module":"m","export":"e","extra":{"a":[1,{"b":2}]}})", "ok"},
      {R"({"module":"m"})", "missing field `export` at line 1 column 14"},
      {"{}", "missing field `module` at line 1 column 2"},
      {R"(["m","e"])", "ok"},
      {R"(["m"])", "invalid length 1, expected struct Request with 5 elements at line 1 column 5"},
      {R"(["m","e",[],null,[],1])", "trailing characters at line 1 column 21"},
      {R"(["m","e",[],null,[],])", "trailing comma at line 1 column 21"},
      {R"({"module":"m","export":"e","constructorArgs":[1]})",
       "invalid type: integer `1`, expected a string at line 1 column 47"},
      {R"({"module":"m","export":"e","path":null})", "ok"},
      {R"({"module":"m","export":"e","path":  nu)", "EOF while parsing a value at line 1 column 38"},
      {R"({"module":"m","export":"e","path":nil})", "expected ident at line 1 column 36"},
      {R"({"module":"m","export":"e","path":{}})",
       "invalid type: map, expected a sequence at line 1 column 34"},
      {R"({"module":"m","export":"e","calls":null})",
       "invalid type: null, expected a sequence at line 1 column 39"},
      {R"({"module":"m","export":"e","calls":[{}]})",
       "invalid type: map, expected a sequence at line 1 column 36"},
      {R"({"module":"m","module":"n"})", "duplicate field `module` at line 1 column 22"},
      {R"({"module":"m","export":"e"} {})", "trailing characters at line 1 column 29"},
      {R"("m")", "invalid type: string \"m\", expected struct Request at line 1 column 3"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    Result<Request> r = report_read_conformance_request_from_str(c.in);
    EXPECT_EQ(r.has_value() ? "ok" : r.error().message, c.want);
  }
  Result<Request> empty = report_read_conformance_request_from_str("");
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(not_a_request_text(empty.error()),
            "not a request: EOF while parsing a value at line 1 column 0");

  Result<Request> full = report_read_conformance_request_from_str(
      R"({"module":"m","export":"e","constructorArgs":["x"],"path":[1,"s",{"k":1,"k":2}],)"
      R"("calls":[[-1,2.5],[]]})");
  ASSERT_TRUE(full.has_value()) << full.error().message;
  ASSERT_TRUE(full->path.has_value());
  EXPECT_EQ(full->path->size(), 3u);
  // Inside a free JSON value a repeated key keeps its last value, unlike a repeated request field,
  // which is an error.
  EXPECT_EQ(model::write_json_value((*full->path)[2], model::JsonStyle::kCompact).value(),
            R"({"k":2})");
  EXPECT_EQ(full->calls.size(), 2u);
  // Here `k` appears once, since a duplicate is dropped on reading and could not be written back.
  model::testing::expect_round_trip<Request>(
      R"({"module":"m","export":"e","constructorArgs":["x"],"path":[1,"s",{"k":2}],)"
      R"("calls":[[-1,2.5,true,null],[]]})");
}

TEST(DiffDocument, KeysOrderOmissionsAndEscapes) {
  // With nothing set, `base` and `head` disappear, but the five lists are still written as empty
  // arrays and the text ends in a newline.
  ArchitectureDiff empty;
  EXPECT_EQ(write_architecture_diff_json(empty).value(),
            "{\n  \"addedEdges\": [],\n  \"removedEdges\": [],\n  \"newViolations\": [],\n"
            "  \"resolvedViolations\": [],\n  \"ratchets\": []\n}\n");

  ArchitectureDiff diff;
  diff.base = DiffSide{std::string("v1"), std::nullopt};
  // A side that is set but has no fields is written as `{}`, so it stays distinct from one that is
  // not set.
  diff.head = DiffSide{};
  diff.added_edges = {DiffEdge{"a", "b", std::nullopt, std::nullopt}};
  diff.new_violations = {DiffViolation{"AW-1", "no \"q\"\t\x01", model::Severity::kWarn, "a",
                                       "b", 3, std::nullopt, std::nullopt}};
  // The unset value is omitted while the 0 is kept, so zero must not be treated as missing.
  diff.ratchets = {RatchetChange{"r", std::nullopt, 0}};
  EXPECT_EQ(write_architecture_diff_json(diff).value(),
            "{\n"
            "  \"base\": {\n    \"revision\": \"v1\"\n  },\n"
            "  \"head\": {},\n"
            "  \"addedEdges\": [\n    {\n      \"from\": \"a\",\n      \"to\": \"b\"\n    }\n  ],\n"
            "  \"removedEdges\": [],\n"
            "  \"newViolations\": [\n    {\n      \"id\": \"AW-1\",\n"
            "      \"rule\": \"no \\\"q\\\"\\t\\u0001\",\n      \"severity\": \"warn\",\n"
            "      \"from\": \"a\",\n      \"to\": \"b\",\n      \"line\": 3\n    }\n  ],\n"
            "  \"resolvedViolations\": [],\n"
            "  \"ratchets\": [\n    {\n      \"name\": \"r\",\n      \"after\": 0\n    }\n  ]\n"
            "}\n");
}

}  // namespace
}  // namespace aw::report
