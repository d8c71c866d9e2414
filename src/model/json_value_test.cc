// Tests of the JSON value: kinds, object order under insert, extend and removal, exact
// equality, and deep trees that must not overflow the stack.
#include "model/json_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "model/json_reader.h"
#include "model/json_writer.h"
#include "model/shared_text.h"

namespace aw::model {
namespace {

std::string compact(const JsonValue& v) {
  return write_json_value(v, JsonStyle::kCompact).value();
}

TEST(JsonValue, NumberKindsAndExactEquality) {
  EXPECT_EQ(JsonValue(7).kind(), JsonKind::kUnsigned);
  EXPECT_EQ(JsonValue(-5).kind(), JsonKind::kSigned);
  EXPECT_EQ(JsonValue(std::int64_t{5}).kind(), JsonKind::kUnsigned);
  EXPECT_EQ(JsonValue(2.0).kind(), JsonKind::kDouble);
  EXPECT_TRUE(JsonValue(std::numeric_limits<double>::quiet_NaN()).is_null());
  EXPECT_TRUE(JsonValue(std::numeric_limits<double>::infinity()).is_null());
  EXPECT_FALSE(JsonValue(1) == JsonValue(1.0));
  EXPECT_FALSE(JsonValue(0.0) == JsonValue(-0.0));
  EXPECT_TRUE(JsonValue(std::uint64_t{3}) == JsonValue(3));
  EXPECT_EQ(compact(JsonValue(2.0)), "2.0");
  EXPECT_EQ(compact(JsonValue(-5)), "-5");
}

TEST(JsonValue, StringsShortAndLong) {
  const std::string_view cases[] = {"", "a", "fourteen bytes", "fifteen bytes!!",
                                    std::string_view("a\0b", 3)};
  for (std::string_view s : cases) {
    JsonValue v(s);
    EXPECT_EQ(v.as_string(), s);
    JsonValue copy = v;
    JsonValue moved = std::move(v);
    EXPECT_EQ(copy.as_string(), s);
    EXPECT_EQ(moved, copy);
  }
}

TEST(JsonValue, ObjectOrderUnderInsertExtendRemove) {
  JsonObject o;
  o.insert("a", 1);
  o.insert("b", 2);
  std::optional<JsonValue> old = o.insert("a", 3);
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(*old, JsonValue(1));
  EXPECT_EQ(compact(JsonValue(o)), R"({"a":3,"b":2})");
  JsonObject more;
  more.insert("c", 4);
  more.insert("b", 5);
  o.extend(std::move(more));
  EXPECT_EQ(compact(JsonValue(o)), R"({"a":3,"b":5,"c":4})");
  EXPECT_TRUE(o.remove("a").has_value());
  EXPECT_EQ(compact(JsonValue(o)), R"({"c":4,"b":5})");
  EXPECT_FALSE(o.remove("zz").has_value());
}

TEST(JsonValue, LargeObjectsFindThroughTheIndex) {
  JsonObject o;
  for (int i = 0; i < 200; ++i) {
    o.insert("k" + std::to_string(i), i);
  }
  o.insert("k7", "seven");
  ASSERT_EQ(o.size(), 200u);
  EXPECT_EQ(o.find("k7")->as_string(), "seven");
  EXPECT_EQ(o.at(7).key(), "k7");
  EXPECT_TRUE(o.remove("k0").has_value());
  EXPECT_EQ(o.at(0).key(), "k199");  // the last member moved into the gap
  EXPECT_EQ(o.find("k199")->as_unsigned(), 199u);
  EXPECT_EQ(o.find("k0"), nullptr);
  JsonObject copy = o;
  EXPECT_EQ(copy.find("k150")->as_unsigned(), 150u);
  EXPECT_TRUE(copy == o);
}

JsonValue deep_tree(int depth) {
  JsonValue v;
  for (int i = 0; i < depth; ++i) {
    JsonArray a;
    a.push_back(std::move(v));
    if (i % 2 == 0) {
      JsonObject o;
      o.insert("k", JsonValue(std::move(a)));
      v = JsonValue(std::move(o));
    } else {
      v = JsonValue(std::move(a));
    }
  }
  return v;
}

TEST(JsonValue, DeepTreesDoNotRecurse) {
  // Built directly, far deeper than any reader allows.
  JsonValue v = deep_tree(200000);
  JsonValue copy = v;
  EXPECT_TRUE(copy == v);
  std::string text = write_json_value(v, JsonStyle::kCompact).value();
  EXPECT_EQ(text.size(), 200000u * 2 + 100000u * 6 + 4);
  // The pretty text grows with the square of the depth; a shallower tree will do.
  std::string pretty = write_json_value(deep_tree(3000), JsonStyle::kPretty).value();
  EXPECT_EQ(pretty.substr(0, 14), "[\n  {\n    \"k\":");
  // Destruction of v and copy at scope end must not overflow the stack either.
}

TEST(JsonValue, RoundTripsByteForByte) {
  const std::string_view docs[] = {
      R"({"source":"a.ts","dependencies":[],"valid":true,"n":null,"x":{},"f":[2.0,-0.5,1e+16,-7,18446744073709551615],"s":"q\"\\\n\t\u0001/é"})",
      R"([[[]],[{}],{"a":[1,{"b":[]}]}])",
      // Integers at each change in their count of digits, and at the ends of their ranges.
      "[0,9,10,99,100,999,1000,99999,100000,4294967295,4294967296,9223372036854775807,"
      "10000000000000000000,18446744073709551615,-1,-9,-10,-99,-100,-1000,"
      "-9223372036854775807,-9223372036854775808]",
      R"("just a string")",
      "-0.0",
  };
  for (std::string_view doc : docs) {
    SCOPED_TRACE(doc);
    auto v = parse_json(doc);
    ASSERT_TRUE(v.has_value()) << v.error().message;
    std::string c = compact(*v);
    EXPECT_EQ(c, doc);
    std::string p = write_json_value(*v, JsonStyle::kPretty).value();
    auto again = parse_json(p);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(write_json_value(*again, JsonStyle::kPretty).value(), p);
    EXPECT_TRUE(*again == *v);
  }
}

TEST(JsonWriter, PrettyLayoutAndEscaping) {
  auto v = parse_json(R"({"source":"a.ts","dependencies":[],"valid":true,"list":[1,{"x":{}}]})");
  EXPECT_EQ(write_json_value(*v, JsonStyle::kPretty).value(),
            "{\n"
            "  \"source\": \"a.ts\",\n"
            "  \"dependencies\": [],\n"
            "  \"valid\": true,\n"
            "  \"list\": [\n"
            "    1,\n"
            "    {\n"
            "      \"x\": {}\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_EQ(quote_json_string("q\"b\\t\x01/\xc3\xa9\x7f\x1f\b\f\r\n\t").value(),
            "\"q\\\"b\\\\t\\u0001/\xc3\xa9\x7f\\u001f\\b\\f\\r\\n\\t\"");
  EXPECT_EQ(quote_json_string("").value(), "\"\"");
}

TEST(JsonWriter, EscapesWhereverTheByteStands) {
  // Texts are checked many bytes at a time, the last piece overlapping the one before: a byte
  // that needs care must be found at every place of texts of every length around those pieces.
  struct Odd {
    std::string_view text;
    std::string_view written;
    bool valid;
  };
  const Odd odds[] = {
      {"\"", "\\\"", true},
      {"\\", "\\\\", true},
      {"\x01", "\\u0001", true},
      {"\x1f", "\\u001f", true},
      {"\n", "\\n", true},
      {"\x7f", "\x7f", true},
      {" ", " ", true},
      {"\xc3\xa9", "\xc3\xa9", true},
      {"\xe2\x82\xac", "\xe2\x82\xac", true},
      {"\xff", "\xff", false},
      {"\x80", "\x80", false},
      {"\x9f", "\x9f", false},
  };
  for (std::size_t n = 0; n <= 40; ++n) {
    for (const Odd& odd : odds) {
      for (std::size_t at = 0; at <= n; ++at) {
        const std::string text =
            std::string(at, 'a') + std::string(odd.text) + std::string(n - at, 'b');
        const std::string quoted = "\"" + std::string(at, 'a') + std::string(odd.written) +
                                   std::string(n - at, 'b') + "\"";
        SCOPED_TRACE(quoted);
        std::string out;
        EXPECT_EQ(append_json_string(out, text), odd.valid);
        EXPECT_EQ(out, quoted);
        std::string pretty;
        {
          JsonTextWriter w(pretty, JsonStyle::kPretty);
          w.begin_object();
          w.key(text);
          w.string(text);
          w.end_object();
          EXPECT_EQ(w.valid(), odd.valid);
        }
        EXPECT_EQ(pretty, "{\n  " + quoted + ": " + quoted + "\n}");
        // The same text in two parts, cut before, at and after the byte, and with a separator.
        for (std::size_t cut : {std::size_t{0}, at, text.size()}) {
          const std::string_view whole = text;
          std::string joined;
          JsonTextWriter w(joined, JsonStyle::kCompact);
          w.joined_string(whole.substr(0, cut), '\0', whole.substr(cut));
          EXPECT_EQ(joined, quoted);
          EXPECT_EQ(w.valid(), odd.valid);
        }
        std::string dotted;
        JsonTextWriter w(dotted, JsonStyle::kCompact);
        w.joined_string(std::string(at, 'a'), '.', text.substr(at));
        EXPECT_EQ(dotted, "\"" + std::string(at, 'a') + "." + quoted.substr(1 + at));
      }
    }
    // The plain text of this length, in the compact style.
    std::string out;
    {
      JsonTextWriter w(out, JsonStyle::kCompact);
      w.begin_object();
      w.key(std::string(n, 'k'));
      w.string(std::string(n, 'v'));
      w.end_object();
    }
    EXPECT_EQ(out, "{\"" + std::string(n, 'k') + "\":\"" + std::string(n, 'v') + "\"}");
  }
}

TEST(JsonWriter, EmptyTextsWithoutCharacters) {
  // An empty SharedString views no characters at all: a key, string or raw text of it is written
  // as the empty text, with no bytes copied from where it points (nowhere).
  const SharedString empty;
  ASSERT_EQ(empty.str().data(), nullptr);
  struct Case {
    JsonStyle style;
    std::string_view want;
  };
  const Case cases[] = {
      {JsonStyle::kCompact, R"({"":"","k":["",""]})"},
      {JsonStyle::kPretty, "{\n  \"\": \"\",\n  \"k\": [\n    \"\",\n    \"\"\n  ]\n}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    std::string out;
    {
      JsonTextWriter w(out, c.style);
      w.begin_object();
      w.plain_key(empty);
      w.string(empty);
      w.key("k");
      w.begin_array();
      w.element();
      w.string(empty.view());
      w.element();
      w.raw("\"\"");
      w.raw(empty);
      w.end_array();
      w.end_object();
    }
    EXPECT_EQ(out, c.want);
  }
  std::string out;
  EXPECT_TRUE(append_json_string(out, empty));
  EXPECT_EQ(out, "\"\"");
}

TEST(JsonWriter, PrettyIndentationAtEveryDepth) {
  // Past 64 levels the indentation is no longer copied from the prepared break text.
  for (std::size_t depth : {1u, 7u, 8u, 9u, 63u, 64u, 65u, 66u, 80u}) {
    std::string out;
    std::string expected;
    {
      JsonTextWriter w(out, JsonStyle::kPretty);
      for (std::size_t d = 0; d < depth; ++d) {
        w.begin_object();
        w.key("k");
        expected += "{\n" + std::string(2 * (d + 1), ' ') + "\"k\": ";
      }
      w.begin_array();
      w.element();
      w.unsigned_number(1);
      w.element();
      w.boolean(true);
      w.end_array();
      const std::string inner(2 * (depth + 1), ' ');
      expected += "[\n" + inner + "1,\n" + inner + "true\n" + std::string(2 * depth, ' ') + "]";
      for (std::size_t d = depth; d-- > 0;) {
        w.end_object();
        expected += "\n" + std::string(2 * d, ' ') + "}";
      }
    }
    EXPECT_EQ(out, expected) << depth;
  }
}

TEST(JsonWriter, BufferIsExactBetweenValues) {
  std::string out = "x";
  JsonTextWriter w(out, JsonStyle::kPretty);
  w.begin_array();
  w.element();
  w.string("a");
  w.end_array();
  EXPECT_EQ(out, "x[\n  \"a\"\n]");
  out += '\n';  // the caller's own bytes between values survive
  w.unsigned_number(7);
  EXPECT_EQ(out, "x[\n  \"a\"\n]\n7");
  out += ';';
  {
    JsonTextWriter other(out, JsonStyle::kCompact);
    other.begin_object();
  }
  EXPECT_EQ(out, "x[\n  \"a\"\n]\n7;{");
}

// Records each piece a streaming writer hands over.
struct PieceSink final : JsonSink {
  std::vector<std::string> pieces;
  void write(std::string_view text) override { pieces.emplace_back(text); }
  std::string joined() const {
    std::string out;
    for (const std::string& p : pieces) {
      out += p;
    }
    return out;
  }
};

TEST(JsonWriter, StreamingHandsOverTheBufferedTextInPieces) {
  // Several windows of text, with empty and nested containers, texts that need escaping and
  // one text longer than a window, so that pieces end at every kind of place.
  JsonArray list;
  for (int i = 0; i < 40000; ++i) {
    JsonObject o;
    o.insert("name", "module/" + std::to_string(i) + (i % 7 == 0 ? "\"\n" : ""));
    o.insert("empty", i % 3 == 0 ? JsonValue(JsonArray{}) : JsonValue(JsonObject{}));
    JsonArray inner;
    for (int j = 0; j < i % 4; ++j) {
      inner.push_back(JsonValue(JsonArray{JsonValue(j)}));
    }
    o.insert("inner", std::move(inner));
    list.push_back(JsonValue(std::move(o)));
  }
  list.push_back(JsonValue(std::string(JsonTextWriter::kSinkWindow * 3 / 2, 'x')));
  const JsonValue tree(std::move(list));
  for (JsonStyle style : {JsonStyle::kCompact, JsonStyle::kPretty}) {
    std::string whole = write_json_value(tree, style).value();
    ASSERT_GT(whole.size(), 3 * JsonTextWriter::kSinkWindow);
    PieceSink sink;
    {
      JsonTextWriter w(sink, style);
      w.value(tree);
      w.flush();
      EXPECT_TRUE(w.status().has_value());
      EXPECT_GT(sink.pieces.size(), 2u);
      w.unsigned_number(7);  // a value after the flush starts a new piece
    }
    EXPECT_EQ(sink.joined(), whole + "7");
  }
  PieceSink bad;
  {
    JsonTextWriter w(bad, JsonStyle::kPretty);
    w.begin_array();
    w.element();
    w.string("bad\xff");
    w.end_array();
    EXPECT_FALSE(w.status().has_value());
  }
  EXPECT_EQ(bad.joined(), "[\n  \"bad\xff\"\n]");
}

TEST(JsonWriter, StreamingJoinsBlocksOfAnyLength) {
  // Blocks made apart and joined in order, short ones and ones longer than the window, give the
  // text of the whole array written in one writer.
  const std::size_t lengths[] = {1, 3, 5000, 1, 20000, 2, 70000, 1};
  std::string whole;
  {
    JsonTextWriter w(whole, JsonStyle::kPretty);
    w.begin_object();
    w.key("list");
    w.begin_array();
    for (std::size_t n : lengths) {
      for (std::size_t i = 0; i < n; ++i) {
        w.element();
        w.string("item/" + std::to_string(i));
      }
    }
    w.end_array();
    w.end_object();
  }
  PieceSink sink;
  {
    JsonTextWriter w(sink, JsonStyle::kPretty);
    w.begin_object();
    w.key("list");
    w.begin_array();
    bool first = true;
    // One block's room for all: a short block after a long one is written over the long one's
    // text, which must not show through.
    JsonBlockText block;
    for (std::size_t n : lengths) {
      {
        JsonTextWriter part(block, JsonStyle::kPretty, w.depth());
        for (std::size_t i = 0; i < n; ++i) {
          part.element(first);
          first = false;
          part.string("item/" + std::to_string(i));
        }
      }
      w.raw(block.text());
    }
    w.end_array();
    w.end_object();
  }
  ASSERT_GT(whole.size(), JsonTextWriter::kSinkWindow);
  EXPECT_EQ(sink.joined(), whole);
}

TEST(JsonWriter, RefusesInvalidUtf8) {
  auto q = quote_json_string("bad\xff");
  ASSERT_FALSE(q.has_value());
  EXPECT_EQ(q.error().message, kInvalidUtf8Text);
  JsonObject o;
  o.insert("k\xc3", 1);
  EXPECT_FALSE(write_json_value(JsonValue(std::move(o)), JsonStyle::kPretty).has_value());
}

}  // namespace
}  // namespace aw::model
