// Tests of the record framework: reading from text and values, writing, and their messages.
#include "model/record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace aw::model {
namespace {
enum class Severity : std::uint8_t { kIgnore, kInfo, kWarn, kError };
enum class CacheStrategy : std::uint8_t { kMetadata, kContent };
}  // namespace

template <>
struct Vocabulary<Severity> {
  static constexpr std::string_view kName = "severity";
  static constexpr std::array<WordEntry<Severity>, 4> kWords{{{Severity::kIgnore, "ignore"},
                                                              {Severity::kInfo, "info"},
                                                              {Severity::kWarn, "warn"},
                                                              {Severity::kError, "error"}}};
};
template <>
struct Vocabulary<CacheStrategy> {
  static constexpr std::string_view kName = "cache strategy";
  static constexpr bool kVariantWords = true;
  static constexpr std::array<WordEntry<CacheStrategy>, 2> kWords{
      {{CacheStrategy::kMetadata, "metadata"}, {CacheStrategy::kContent, "content"}}};
};

namespace {

struct RuleSummary {
  std::string name;
  Severity severity = Severity::kIgnore;
  static constexpr std::string_view kName = "RuleSummary";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("name", self.name);
    v.field("severity", self.severity);
  }
};

struct Ratchet {
  std::string rule;
  std::optional<std::uint32_t> budget;
  std::vector<std::string> paths;
  bool strict = false;
  std::optional<CacheStrategy> strategy;
  static constexpr std::string_view kName = "Ratchet";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("rule", self.rule);
    v.optional("budget", self.budget);
    v.defaulted("paths", self.paths, kOmitEmpty);
    v.defaulted("strict", self.strict, kOmitFalse);
    v.optional("strategy", self.strategy);
  }
};

TEST(Record, ReadsObjectAndArrayForms) {
  auto a = read_json_text<RuleSummary>(R"({"severity":"warn","name":"x"})");
  ASSERT_TRUE(a.has_value()) << a.error().message;
  EXPECT_EQ(a->name, "x");
  EXPECT_EQ(a->severity, Severity::kWarn);
  auto b = read_json_text<RuleSummary>(R"(["y","error"])");
  ASSERT_TRUE(b.has_value()) << b.error().message;
  EXPECT_EQ(b->severity, Severity::kError);
}

TEST(Record, WritesCompactPrettyAndValue) {
  Ratchet r;
  r.rule = "no-cycles";
  r.budget = 3;
  r.strategy = CacheStrategy::kContent;
  EXPECT_EQ(write_json(r, JsonStyle::kCompact).value(),
            R"({"rule":"no-cycles","budget":3,"strategy":"content"})");
  EXPECT_EQ(write_json(r, JsonStyle::kPretty).value(),
            "{\n  \"rule\": \"no-cycles\",\n  \"budget\": 3,\n  \"strategy\": \"content\"\n}");
  JsonValue v = to_json_value(r);
  EXPECT_EQ(write_json_value(v, JsonStyle::kCompact).value(),
            R"({"rule":"no-cycles","budget":3,"strategy":"content"})");
  auto back = read_json_value<Ratchet>(v);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(back->budget, 3u);
}

TEST(Record, Messages) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"{}", "missing field `name` at line 1 column 2"},
      {R"({"name":"a","name":1})", "duplicate field `name` at line 1 column 18"},
      {R"({"rule":1})", "unknown field `rule`, expected `name` or `severity` at line 1 column 7"},
      {R"({"name":"a","severity":"warning"})",
       "`warning` is not a valid severity at line 1 column 33"},
      {"[]", "invalid length 0, expected struct RuleSummary with 2 elements at line 1 column 2"},
      {R"(["a","info",1])", "trailing characters at line 1 column 13"},
      {R"(["a","info",])", "trailing comma at line 1 column 13"},
      {"null", "invalid type: null, expected struct RuleSummary at line 1 column 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto r = read_json_text<RuleSummary>(c.in);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, c.want);
  }
}

}  // namespace
}  // namespace aw::model
