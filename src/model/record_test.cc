// Tests of the record framework: the forms and messages of the text and value readers, the
// writers, flattened and kept keys, word enums and untagged alternatives.
#include "model/record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>

#include "model/compact_list.h"
#include "model/patterns.h"
#include "model/testing/record_testing.h"

namespace aw::model {
namespace {
// Words are matched through the Vocabulary tables below. The enumerator order matters too where an
// enum is a map key, as Lang is in Containers.
enum class Severity : std::uint8_t { kIgnore, kInfo, kWarn, kError };
enum class CacheStrategy : std::uint8_t { kMetadata, kContent };
enum class Lang : std::uint8_t { kTypescript, kPython };
enum class DepType : std::uint8_t { kNpm, kNpmDev };
// A single enumerator lets an untagged alternative accept one fixed word and refuse other strings.
enum class SpecifyLiteral : std::uint8_t { kSpecify };
}  // namespace

// Specializations have to stand in a namespace that encloses the template, so the unnamed
// namespace is closed before them and reopened afterwards.
template <>
struct Vocabulary<Severity> {
  // Becomes part of the error text: "Error" gives "`Error` is not a valid severity". The match is
  // case sensitive.
  static constexpr std::string_view kName = "severity";
  static constexpr std::array<WordEntry<Severity>, 4> kWords{{{Severity::kIgnore, "ignore"},
                                                              {Severity::kInfo, "info"},
                                                              {Severity::kWarn, "warn"},
                                                              {Severity::kError, "error"}}};
};
template <>
struct Vocabulary<CacheStrategy> {
  static constexpr std::string_view kName = "cache strategy";
  // Switches to the variant rules: the object form {"metadata":null} is read as well as the bare
  // word, and an unknown word is answered with the list of allowed words.
  static constexpr bool kVariantWords = true;
  static constexpr std::array<WordEntry<CacheStrategy>, 2> kWords{
      {{CacheStrategy::kMetadata, "metadata"}, {CacheStrategy::kContent, "content"}}};
};
template <>
struct Vocabulary<Lang> {
  static constexpr std::string_view kName = "language";
  // Typescript comes first here and in the enum, so a map keyed by Lang is written with typescript
  // before python although the words sort the other way.
  static constexpr std::array<WordEntry<Lang>, 2> kWords{
      {{Lang::kTypescript, "typescript"}, {Lang::kPython, "python"}}};
};
template <>
struct Vocabulary<DepType> {
  static constexpr std::string_view kName = "dependency type";
  static constexpr std::array<WordEntry<DepType>, 2> kWords{
      {{DepType::kNpm, "npm"}, {DepType::kNpmDev, "npm-dev"}}};
};
template <>
struct Vocabulary<SpecifyLiteral> {
  static constexpr std::string_view kName = "SpecifyLiteral";
  // Lets {"specify":null} be read like "specify"; both are written back as the bare word.
  static constexpr bool kVariantWords = true;
  static constexpr std::array<WordEntry<SpecifyLiteral>, 1> kWords{
      {{SpecifyLiteral::kSpecify, "specify"}}};
};

namespace {

std::string strip_position(std::string_view message) {
  std::size_t at = message.rfind(" at line ");
  return std::string(at == std::string_view::npos ? message : message.substr(0, at));
}

// ---- Records of the tests

struct RuleSummary {
  std::string name;
  // The initializer is no fallback when reading: severity is declared with field, so an input
  // without it fails.
  Severity severity = Severity::kIgnore;
  static constexpr std::string_view kName = "RuleSummary";
  // Self is deduced, so one description can bind to a mutable record for reading and a const one
  // for writing. The order of the calls sets the positions in the array form, the order of written
  // keys and the order of names in unknown-field messages.
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("name", self.name);
    v.field("severity", self.severity);
  }
};

struct InstabilityMetric {
  double instability = 0;
  // With a single field this record brings out the singular wording, "with 1 element", and an
  // expected-name list of one.
  static constexpr std::string_view kName = "InstabilityMetric";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("instability", self.instability);
  }
};

struct Leaves {
  // All members are optional or defaulted, so a case can give the one key it tests and leave out
  // the rest.
  std::optional<std::uint64_t> u64;
  std::optional<std::uint32_t> u32;
  std::optional<std::int64_t> i64;
  std::optional<std::uint8_t> u8;
  std::optional<double> f64;
  std::optional<std::string> s;
  std::optional<bool> b;
  std::vector<std::string> list;
  std::optional<Severity> sev;
  std::optional<CacheStrategy> cache;
  static constexpr std::string_view kName = "Leaves";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.optional("u64", self.u64);
    v.optional("u32", self.u32);
    v.optional("i64", self.i64);
    v.optional("u8", self.u8);
    v.optional("f64", self.f64);
    v.optional("s", self.s);
    v.optional("b", self.b);
    // A defaulted field may be left out but does not take null: {"list":null} fails, while
    // {"s":null} reads as absent.
    v.defaulted("list", self.list);
    v.optional("sev", self.sev);
    v.optional("cache", self.cache);
  }
};

struct Sparse {  // required fields at positions 0, 1 and 5
  std::string a;
  std::string b;
  std::optional<std::string> c;
  // A nonzero default lets a test tell the member's initializer from a zeroed value.
  std::uint64_t d = 7;
  std::optional<bool> e;
  std::string f;
  static constexpr std::string_view kName = "Sparse";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("a", self.a);
    v.field("b", self.b);
    v.optional("c", self.c);
    v.defaulted("d", self.d);
    v.optional("e", self.e);
    v.field("f", self.f);
  }
};

struct Lenient {
  std::string name;
  static constexpr std::string_view kName = "Lenient";
  // Without this member, as in RuleSummary, an undeclared key is an error.
  static constexpr UnknownKeys kUnknownKeys = UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("name", self.name);
  }
};

struct Quad {  // skips undeclared keys
  std::string a;
  std::uint64_t b = 0;
  std::optional<std::string> c;
  // Declared with field, so it has to be present in the input even though false would look like a
  // natural default.
  bool d = false;
  static constexpr std::string_view kName = "Quad";
  static constexpr UnknownKeys kUnknownKeys = UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("a", self.a);
    v.field("b", self.b);
    v.optional("c", self.c);
    v.field("d", self.d);
  }
};

struct Revision {
  std::string sha;
  std::optional<std::string> note;
  // Receives the keys that describe does not declare, with their values kept as JSON.
  RestMap extra;
  // Differs from the C++ type name on purpose of the messages, which say "struct RevisionData".
  static constexpr std::string_view kName = "RevisionData";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("sha", self.sha);
    v.optional("note", self.note);
    // A record with a rest member has no array form: ["abc"] is refused as a sequence.
    v.rest(self.extra);
  }
};

struct Location {
  // The one required member of the group, so a TypeElement without a language fails even when its
  // other location keys are present.
  Lang language = Lang::kTypescript;
  std::optional<std::string> file;
  std::optional<std::uint32_t> line;
  std::optional<std::uint32_t> column;
  static constexpr std::string_view kName = "Location";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("language", self.language);
    v.optional("file", self.file);
    v.optional("line", self.line);
    v.optional("column", self.column);
  }
  bool operator==(const Location&) const = default;
};

struct TypeElement {
  std::string name;
  Location location;
  std::vector<std::string> bases;
  bool arguments_unknown = false;
  static constexpr std::string_view kName = "TypeElement";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("name", self.name);
    // Puts the keys of Location directly into this object, at this place in the written order:
    // after name and before bases. It also takes the array form away from TypeElement.
    v.flatten(self.location);
    v.defaulted("bases", self.bases, kOmitEmpty);
    v.defaulted("argumentsUnknown", self.arguments_unknown, kOmitFalse);
  }
  bool operator==(const TypeElement&) const = default;
};

struct Tree {
  // A vector may be declared with its own enclosing, still incomplete type as element. Each Tree
  // that holds another adds two levels of nesting, one for the object and one for the list.
  std::vector<Tree> c;
  static constexpr std::string_view kName = "Tree";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.defaulted("c", self.c);
  }
};

// ---- Option records in the shape of the TypeScript options

struct FileReference {
  std::optional<std::string> file_name;
  static constexpr std::string_view kName = "FileReference";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.optional("fileName", self.file_name);
  }
};

struct TsPreCompilationDeps {
  // An untagged type has no describe; this name appears in the one message given when no
  // alternative fits.
  static constexpr std::string_view kUntaggedName = "TsPreCompilationDeps";
  // The alternatives are tried against the shape of the value: true or false fits the first,
  // "specify" or {"specify":null} the second, and 1 neither.
  std::variant<bool, SpecifyLiteral> form;
};

struct CompoundFilter {
  // As the first declared field it is also element 0 of the array form, which matters when a
  // PathFilter is given a list inside a list.
  std::optional<Patterns> path;
  std::optional<std::vector<DepType>> dependency_types;
  std::optional<bool> dynamic;
  static constexpr std::string_view kName = "CompoundFilter";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.optional("path", self.path);
    v.optional("dependencyTypes", self.dependency_types);
    v.optional("dynamic", self.dynamic);
  }
};

struct PathFilter {
  static constexpr std::string_view kUntaggedName = "PathFilter";
  // A string or a list of strings is taken as Patterns, an object as CompoundFilter. The
  // alternative that matched is kept, so writing gives back the same form.
  std::variant<Patterns, CompoundFilter> form;
};

struct Options {
  // All six fields are optional, so both {} and a short array such as ["base"] are complete
  // inputs.
  std::optional<std::string> base_dir;
  std::optional<FileReference> ts_config;
  std::optional<TsPreCompilationDeps> pre_compilation;
  std::optional<PathFilter> do_not_follow;
  std::optional<std::uint8_t> max_depth;
  // Holds any JSON, but null still means absent here, so {"env":null} is written back as {}.
  std::optional<JsonValue> env;
  static constexpr std::string_view kName = "TypeScriptOptions";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.optional("baseDir", self.base_dir);
    v.optional("tsConfig", self.ts_config);
    v.optional("tsPreCompilationDeps", self.pre_compilation);
    v.optional("doNotFollow", self.do_not_follow);
    v.optional("maxDepth", self.max_depth);
    v.optional("env", self.env);
  }
};

// ---- Reading

struct Case {
  std::string_view in;
  std::string_view want;  // the text reader's message; empty when the input reads
};

// Runs the text reader and, on the parsed value, the value reader, which must agree on the
// message without its position.
template <class R>
void expect_messages(const Case* begin, const Case* end, bool value_agrees = true) {
  for (const Case* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->in);
    auto r = read_json_text<R>(c->in);
    // Success is turned into an empty string, so one comparison covers inputs that read and inputs
    // that fail.
    EXPECT_EQ(r.has_value() ? std::string() : r.error().message, c->want);
    auto parsed = parse_json(c->in);
    // Text that is not valid JSON yields no value to read, so syntax errors are checked in the
    // text reader alone. Passing false for value_agrees also leaves the value reader out where its
    // answer differs.
    if (value_agrees && parsed.has_value()) {
      auto v = read_json_value<R>(std::move(*parsed));
      EXPECT_EQ(v.has_value() ? std::string() : v.error().message, strip_position(c->want));
    }
  }
}

TEST(RecordRead, LeafTypes) {
  // The columns follow the kind of fault. In {"u64":5.0} the number fills columns 8 to 10 and the
  // error names 10, its last character. A container of the wrong kind is placed just before its
  // bracket, so {"list":{}} gives 8. An unknown plain word is placed one past its closing quote:
  // {"sev":"Error"} gives 15, and a blank there counts as well.
  const Case cases[] = {
      {R"({"u64":5.0})", "invalid type: floating point `5.0`, expected u64 at line 1 column 10"},
      {R"({"u64":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 9"},
      {R"({"u64":-0})", "invalid type: floating point `-0.0`, expected u64 at line 1 column 9"},
      {R"({"u64":18446744073709551615})", ""},
      {R"({"u64":"7"})", R"(invalid type: string "7", expected u64 at line 1 column 10)"},
      {R"({"u64":"a\"b"})", R"(invalid type: string "a\"b", expected u64 at line 1 column 13)"},
      {R"({"u32":4294967295})", ""},
      {R"({"u32":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 17"},
      {R"({"u32":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 9"},
      {R"({"u32":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 10"},
      {R"({"i64":-9223372036854775808})", ""},
      {R"({"i64":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 26"},
      {R"({"i64":1.5})", "invalid type: floating point `1.5`, expected i64 at line 1 column 10"},
      {R"({"u8":255})", ""},
      {R"({"u8":256})", "invalid value: integer `256`, expected u8 at line 1 column 9"},
      {R"({"f64":1})", ""},
      {R"({"f64":true})", "invalid type: boolean `true`, expected f64 at line 1 column 11"},
      {R"({"s":1.5})", "invalid type: floating point `1.5`, expected a string at line 1 column 8"},
      {R"({"b":"true"})", R"(invalid type: string "true", expected a boolean at line 1 column 11)"},
      {R"({"b":null,"s":null})", ""},
      {R"({"b":nul})", "expected ident at line 1 column 9"},
      {R"({"list":null})", "invalid type: null, expected a sequence at line 1 column 12"},
      {R"({"list":{}})", "invalid type: map, expected a sequence at line 1 column 8"},
      {R"({"list":[1]})", "invalid type: integer `1`, expected a string at line 1 column 10"},
      {R"({"list":["a",]})", "trailing comma at line 1 column 14"},
      {R"({"sev":"Error"})", "`Error` is not a valid severity at line 1 column 15"},
      {R"({"sev":"bad" ,"u8":1})", "`bad` is not a valid severity at line 1 column 13"},
      {R"({"sev":""})", "`` is not a valid severity at line 1 column 10"},
      {R"({"sev":"\u0077arn"})", ""},
      {R"({"sev":3})", "invalid type: integer `3`, expected a string at line 1 column 8"},
  };
  // Each input also goes through the value reader when it parses, which proves the wording is
  // shared and the position is the text reader's addition.
  expect_messages<Leaves>(std::begin(cases), std::end(cases));
}

TEST(RecordRead, VariantWords) {
  // An unknown variant word is placed at its closing quote, column 16 for "bogus", and not one
  // past it as a plain vocabulary word is. In the object form the value beside the word has to be
  // null.
  const Case cases[] = {
      {R"({"cache":"content"})", ""},
      {R"({"cache":{"metadata":null}})", ""},
      {R"({"cache":"bogus"})",
       "unknown variant `bogus`, expected `metadata` or `content` at line 1 column 16"},
      {R"({"cache":{"content":1}})",
       "invalid type: integer `1`, expected unit at line 1 column 21"},
  };
  expect_messages<Leaves>(std::begin(cases), std::end(cases));
  // The two readers word a value of the wrong shape differently.
  const Case text_only[] = {
      {R"({"cache":5})", "expected value at line 1 column 10"},
      {R"({"cache":{}})", "expected value at line 1 column 11"},
      {R"({"cache":{"content":null,"x":null}})", "expected value at line 1 column 24"},
  };
  expect_messages<Leaves>(std::begin(text_only), std::end(text_only), false);
  struct ValueCase {
    std::string_view in, want;
  };
  // The value reader has the whole value at hand and can say what it found, so these inputs need
  // their own expectations.
  const ValueCase value_cases[] = {
      {R"({"cache":5})", "invalid type: integer `5`, expected string or map"},
      {R"({"cache":{}})", "invalid value: map, expected map with a single key"},
      {R"({"cache":{"content":null,"x":null}})",
       "invalid value: map, expected map with a single key"},
  };
  for (const ValueCase& c : value_cases) {
    SCOPED_TRACE(c.in);
    auto r = read_json_value<Leaves>(parse_json(c.in).value());
    // Must stop the test, since the next line reads the error of a result that would have none.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, c.want);
  }
  Leaves l;
  l.cache = CacheStrategy::kMetadata;
  // Absent optionals are dropped, but the empty list is written because its field carries no
  // omission rule.
  EXPECT_EQ(write_json(l, JsonStyle::kCompact).value(), R"({"list":[],"cache":"metadata"})");
}

TEST(RecordRead, KeysAndForms) {
  const Case cases[] = {
      {R"({"severity":"warn","name":"x"})", ""},
      {R"(["x","warn"])", ""},
      {R"({"n\u0061me":"x","severity":"info"})", ""},
      {"{}", "missing field `name` at line 1 column 2"},
      {R"({"severity":"warn"})", "missing field `name` at line 1 column 19"},
      {R"({"rule":1})", "unknown field `rule`, expected `name` or `severity` at line 1 column 7"},
      {R"({"rule"  :1})", "unknown field `rule`, expected `name` or `severity` at line 1 column 9"},
      {R"({"Name":"x"})", "unknown field `Name`, expected `name` or `severity` at line 1 column 7"},
      {R"({"rule":})", "unknown field `rule`, expected `name` or `severity` at line 1 column 7"},
      {"null", "invalid type: null, expected struct RuleSummary at line 1 column 4"},
      {" \"x\"", R"(invalid type: string "x", expected struct RuleSummary at line 1 column 4)"},
      {"[]", "invalid length 0, expected struct RuleSummary with 2 elements at line 1 column 2"},
      {R"(["x"])",
       "invalid length 1, expected struct RuleSummary with 2 elements at line 1 column 5"},
      {R"(["x",null])", "invalid type: null, expected a string at line 1 column 9"},
      {R"({"name":"x","severity":"warn"} 1)", "trailing characters at line 1 column 32"},
  };
  expect_messages<RuleSummary>(std::begin(cases), std::end(cases));
  // A duplicate is reported at the closing quote of the repeated key, column 18, before its value
  // is read; the second case has no value and fails alike. An array with too many elements fails
  // at the extra one, or at the bracket after a trailing comma.
  const Case text_only[] = {
      {R"({"name":"a","name":1})", "duplicate field `name` at line 1 column 18"},
      {R"({"name":"a","name":})", "duplicate field `name` at line 1 column 18"},
      {R"(["x","info",1])", "trailing characters at line 1 column 13"},
      {R"(["x","info",])", "trailing comma at line 1 column 13"},
      {R"(["x","info")", "EOF while parsing a list at line 1 column 11"},
  };
  expect_messages<RuleSummary>(std::begin(text_only), std::end(text_only), false);

  // The value reader knows the length in advance and reports it, where the text reader speaks of
  // trailing characters.
  auto long_value = read_json_value<RuleSummary>(parse_json(R"(["x","info",1])").value());
  EXPECT_EQ(long_value.error().message, "invalid length 3, expected fewer elements in array");
  // The same value read as kContent fails with another wording that names the exact number of
  // elements.
  auto long_content =
      read_json_value<RuleSummary>(parse_json(R"(["x","info",1])").value(), ValueSource::kContent);
  EXPECT_EQ(long_content.error().message, "invalid length 3, expected 2 elements in sequence");

  const Case metric[] = {
      {"[]",
       "invalid length 0, expected struct InstabilityMetric with 1 element at line 1 column 2"},
      {R"({"instability":1})", ""},
      {R"({"instability":"1"})", R"(invalid type: string "1", expected f64 at line 1 column 18)"},
      {R"({"x":1})", "unknown field `x`, expected `instability` at line 1 column 4"},
  };
  expect_messages<InstabilityMetric>(std::begin(metric), std::end(metric));
  // An integer is accepted for a double, here through the array form with its single element.
  EXPECT_EQ(read_json_text<InstabilityMetric>("[1]")->instability, 1.0);
}

TEST(RecordRead, ArrayFormDefaultsAndLengths) {
  // The length in the message is the position of the first required field that has no element.
  // With ["a"] that is b at position 1. With ["a","b"] the fields c, d and e may be left out, so
  // the count runs on to f and the message says 5 although two elements were given.
  const Case cases[] = {
      {R"(["a"])", "invalid length 1, expected struct Sparse with 6 elements at line 1 column 5"},
      {R"(["a","b"])",
       "invalid length 5, expected struct Sparse with 6 elements at line 1 column 9"},
      {R"(["a","b",null,3,null,"f"])", ""},
      {R"({"a":"a","b":"b"})", "missing field `f` at line 1 column 17"},
      {R"({"x":1})",
       "unknown field `x`, expected one of `a`, `b`, `c`, `d`, `e`, `f` at line 1 column 4"},
  };
  expect_messages<Sparse>(std::begin(cases), std::end(cases));
  // The required keys come in an order unlike the declared one, and both c and d are left out.
  auto s = read_json_text<Sparse>(R"({"f":"f","a":"a","b":"b"})");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->d, 7u);  // the member's initializer is the default
  EXPECT_FALSE(s->c.has_value());
}

TEST(RecordRead, KeyOrderDoesNotMatter) {
  // Written in declared order without the undeclared keys, so this one text is the expected result
  // for all inputs below.
  const std::string_view want = R"({"a":"x","b":2,"c":"y","d":true})";
  // The first four are orders of the declared keys. The last three mix in undeclared ones at the
  // start, in the middle and at the end, among them `a2`, which begins like the declared `a`.
  const std::string_view inputs[] = {
      R"({"a":"x","b":2,"c":"y","d":true})",
      R"({"d":true,"c":"y","b":2,"a":"x"})",
      R"({"b":2,"a":"x","d":true,"c":"y"})",
      R"({"c":"y","d":true,"a":"x","b":2})",
      R"({"z":0,"a":"x","q":[1],"b":2,"c":"y","a2":1,"d":true,"zz":{}})",
      R"({"d":true,"b":2,"x":null,"c":"y","a":"x"})",
      R"({"a":"x","x":1,"d":true,"b":2,"c":"y"})",
  };
  for (std::string_view in : inputs) {
    SCOPED_TRACE(in);
    auto text = read_json_text<Quad>(in);
    ASSERT_TRUE(text.has_value()) << text.error().message;
    EXPECT_EQ(write_json(*text, JsonStyle::kCompact).value(), want);
    // The same input goes through the value reader, which must also find the fields whatever their
    // order.
    auto value = read_json_value<Quad>(parse_json(in).value());
    ASSERT_TRUE(value.has_value()) << value.error().message;
    EXPECT_EQ(write_json(*value, JsonStyle::kCompact).value(), want);
  }
  // A key repeated after others, or right after itself, is still caught.
  const Case repeated[] = {
      {R"({"a":"x","b":2,"a":"x"})", "duplicate field `a` at line 1 column 18"},
      {R"({"a":"x","a":"x"})", "duplicate field `a` at line 1 column 12"},
      {R"({"b":2,"a":"x","b":2})", "duplicate field `b` at line 1 column 18"},
      {R"({"d":true,"z":1,"d":true})", "duplicate field `d` at line 1 column 19"},
  };
  // False keeps these cases to the text reader, which sees the keys one after another as they are
  // written.
  expect_messages<Quad>(std::begin(repeated), std::end(repeated), false);
}

TEST(RecordRead, SkippedKeysHaveNoDepthLimit) {
  // Two hundred lists are far more than a value that is read or kept may nest, so success shows
  // that a skipped value is passed over without counting depth.
  std::string deep = "{\"x\":" + std::string(200, '[') + std::string(200, ']') + ",\"name\":\"n\"}";
  auto r = read_json_text<Lenient>(deep);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->name, "n");
  // Skipping still checks syntax, and an undeclared key may repeat. The wording differs from that
  // of a declared list: a comma before the bracket gives "expected value" here but "trailing
  // comma" in LeafTypes.
  const Case cases[] = {
      {R"({"x":1,"x":2,"name":"n"})", ""},
      {R"({"x":[1,],"name":"n"})", "expected value at line 1 column 9"},
      {R"({"x":[1,2,"name":"n"})", "expected `,` or `]` at line 1 column 17"},
      {R"({"x" 1})", "expected `:` at line 1 column 6"},
  };
  expect_messages<Lenient>(std::begin(cases), std::end(cases), false);
}

TEST(RecordRead, NestingLimitCountsRecordsAndLists) {
  // Builds a chain of trees, each inside the list of the one before. For 2 the text is
  // {"c":[{"c":[]}]}, which has four levels, so the depth is twice the argument.
  auto nest = [](int trees) {
    std::string s;
    for (int i = 0; i < trees; ++i) {
      s += "{\"c\":[";
    }
    for (int i = 0; i < trees; ++i) {
      s += "]}";
    }
    return s;
  };
  // 63 trees make 126 levels and are read; 64 make 128 and are refused.
  EXPECT_TRUE(read_json_text<Tree>(nest(63)).has_value());
  testing::expect_message(testing::read_message<Tree>(nest(64)),
                          "recursion limit exceeded at line 1 column ?");
}

TEST(RecordRead, KeptKeysAreSortedAndWrittenAfter) {
  // The undeclared key z appears twice. Kept keys do not raise the duplicate error; the later
  // value replaces the earlier one.
  auto r = read_json_text<Revision>(R"({"z":1,"sha":"abc","a":[true],"z":{"k":2}})");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  // Two entries, a and z, since the repeated z shares one.
  ASSERT_EQ(r->extra.size(), 2u);
  // The declared sha comes first, then the kept keys in sorted order, so a precedes z although it
  // was read after it. The absent note leaves no trace.
  EXPECT_EQ(write_json(*r, JsonStyle::kCompact).value(), R"({"sha":"abc","a":[true],"z":{"k":2}})");
  // Going through a JSON value has to give the same key order as writing the record directly.
  EXPECT_EQ(write_json_value(to_json_value(*r), JsonStyle::kCompact).value(),
            R"({"sha":"abc","a":[true],"z":{"k":2}})");
  const Case cases[] = {
      {R"(["abc"])", "invalid type: sequence, expected struct RevisionData at line 1 column 0"},
      {R"({"note":"n"})", "missing field `sha` at line 1 column 12"},
  };
  expect_messages<Revision>(std::begin(cases), std::end(cases));
  const Case text_only[] = {
      {R"({"sha":"a","sha":"b"})", "duplicate field `sha` at line 1 column 16"},
  };
  expect_messages<Revision>(std::begin(text_only), std::end(text_only), false);
  // Kept values are buffered, so their nesting counts.
  auto deep = read_json_text<Revision>("{\"sha\":\"a\",\"x\":" + std::string(127, '['));
  ASSERT_FALSE(deep.has_value());
  // The text before the lists is 15 characters long and the last of the 127 brackets stands at
  // column 142. With the enclosing object that bracket opens level 128, which is refused.
  EXPECT_EQ(deep.error().message, "recursion limit exceeded at line 1 column 142");
}

struct Held {
  // The members hold a value, an object and a list of records with kept keys, the places where a
  // reader could take parts out of its input instead of copying them.
  JsonValue any;
  JsonObject map;
  std::vector<Revision> revisions;
  static constexpr std::string_view kName = "Held";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("any", self.any);
    v.field("map", self.map);
    v.field("revisions", self.revisions);
  }
};

TEST(RecordRead, ReadingAValueInPlaceLeavesItWhole) {
  // The strings are longer than the small-string buffer, so moving one out would take its heap
  // storage and show in the comparison with the input. The keys are in written order, because the
  // text itself is the expected output.
  const std::string text =
      R"({"any":{"a":["long text past the small-string size",1]},"map":{"k":{"x":[2]}},)"
      R"("revisions":[{"sha":"abc","z":{"deep":["long text past the small-string size"]}}]})";
  const JsonValue input = parse_json(text).value();
  // Reads from a const value, which stays with the caller and is compared with the original text
  // below.
  auto kept = read_json_value_of<Held>(input);
  ASSERT_TRUE(kept.has_value()) << kept.error().message;
  EXPECT_EQ(write_json_value(input, JsonStyle::kCompact).value(), text);
  // This reader is handed a temporary it may consume; the record must equal the one read in place.
  auto taken = read_json_value<Held>(parse_json(text).value());
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(write_json(*kept, JsonStyle::kCompact).value(),
            write_json(*taken, JsonStyle::kCompact).value());
  // Failures have to agree as well. The map given as a list is the fault, and the revisions left
  // out are not reached in the message comparison of the two readers.
  auto bad = read_json_value_of<Held>(parse_json(R"({"any":1,"map":[]})").value());
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, read_json_value<Held>(parse_json(R"({"any":1,"map":[]})").value())
                                     .error()
                                     .message);
}

TEST(RecordRead, FlattenedGroupIsReadAfterTheObject) {
  // The group's keys surround the name, and "Language" differs from the declared key in case
  // alone. It is passed over without an error and does not disturb the real language.
  auto r = read_json_text<TypeElement>(
      R"({"line":3,"name":"A","Language":"x","language":"python","bases":["B"]})");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->location.language, Lang::kPython);
  EXPECT_EQ(r->location.line, 3u);
  // The group is written where flatten stands in describe, and its keys follow the order of
  // Location, so line moves behind language.
  EXPECT_EQ(write_json(*r, JsonStyle::kCompact).value(),
            R"({"name":"A","language":"python","line":3,"bases":["B"]})");
  // Faults in the group surface when the object has ended, so their column is that of the closing
  // brace: 28 for a null language whose value ends at 27. The record's own fields are checked
  // first, which is why {"file":"f"} complains about name and not about language.
  const Case cases[] = {
      {R"({"name":"A","file":"f"})", "missing field `language` at line 1 column 23"},
      {R"({"file":"f"})", "missing field `name` at line 1 column 12"},
      {R"({"name":"A","language":null})",
       "invalid type: null, expected a string at line 1 column 28"},
      {R"({"name":"A","language":"Python"})",
       "`Python` is not a valid language at line 1 column 32"},
      {R"({"name":"A","language":"python","line":-1})",
       "invalid value: integer `-1`, expected u32 at line 1 column 42"},
      {R"({"name":"A","language":"python","column":1.5})",
       "invalid type: floating point `1.5`, expected u32 at line 1 column 45"},
      {R"({"name":"A","language":"python","file":2})",
       "invalid type: integer `2`, expected a string at line 1 column 41"},
      {R"(["A"])", "invalid type: sequence, expected struct TypeElement at line 1 column 0"},
  };
  expect_messages<TypeElement>(std::begin(cases), std::end(cases));
  // Even a repeated group key is reported at the closing brace, column 52, whereas a repeated
  // field of the record itself is reported at the key.
  const Case text_only[] = {
      {R"({"name":"A","language":"python","language":"python"})",
       "duplicate field `language` at line 1 column 52"},
  };
  expect_messages<TypeElement>(std::begin(text_only), std::end(text_only), false);
}

TEST(RecordRead, OptionRecordsFromValues) {
  struct ValueCase {
    std::string_view in, want;
  };
  // When no alternative of an untagged type fits, the cause is replaced by one general message: an
  // unknown key x and the unknown word "npx" both end as PathFilter not matching. Null is taken by
  // the optional around it and never reaches the alternatives. Seven elements exceed the six
  // fields and fail by length, even though the extra ones are null.
  const ValueCase cases[] = {
      {"{}", ""},
      {R"({"tsConfig":"x"})", R"(invalid type: string "x", expected struct FileReference)"},
      {R"({"tsConfig":{"fileName":"a"}})", ""},
      {R"({"tsConfig":{"fileName":"a","b":1}})", "unknown field `b`, expected `fileName`"},
      {R"({"tsPreCompilationDeps":true})", ""},
      {R"({"tsPreCompilationDeps":"specify"})", ""},
      {R"({"tsPreCompilationDeps":{"specify":null}})", ""},
      {R"({"tsPreCompilationDeps":null})", ""},
      {R"({"tsPreCompilationDeps":"x"})",
       "data did not match any variant of untagged enum TsPreCompilationDeps"},
      {R"({"tsPreCompilationDeps":1})",
       "data did not match any variant of untagged enum TsPreCompilationDeps"},
      {R"({"tsPreCompilationDeps":{}})",
       "data did not match any variant of untagged enum TsPreCompilationDeps"},
      {R"({"tsPreCompilationDeps":{"specify":1}})",
       "data did not match any variant of untagged enum TsPreCompilationDeps"},
      {R"({"doNotFollow":"a"})", ""},
      {R"({"doNotFollow":["a","b"]})", ""},
      {R"({"doNotFollow":{"path":"node_modules","dependencyTypes":["npm","npm-dev"]}})", ""},
      {R"({"doNotFollow":{"path":"a","x":1}})",
       "data did not match any variant of untagged enum PathFilter"},
      {R"({"doNotFollow":{"dependencyTypes":["npx"]}})",
       "data did not match any variant of untagged enum PathFilter"},
      {R"({"doNotFollow":5})", "data did not match any variant of untagged enum PathFilter"},
      {R"({"maxDepth":255})", ""},
      {R"({"maxDepth":256})", "invalid value: integer `256`, expected u8"},
      {R"({"maxDepth":-1})", "invalid value: integer `-1`, expected u8"},
      {R"({"maxDepth":1.5})", "invalid type: floating point `1.5`, expected u8"},
      {R"(["base"])", ""},
      {R"(["base",null,null,null,null,null,null])",
       "invalid length 7, expected fewer elements in array"},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.in);
    auto r = read_json_value<Options>(parse_json(c.in).value());
    EXPECT_EQ(r.has_value() ? std::string() : r.error().message, c.want);
  }
}

// Reads each input by value and by text and writes it by both writers; all routes have to end in
// the same output.
TEST(RecordWrite, OptionRecordsKeepTheirForms) {
  struct RoundTrip {
    std::string_view in, out;
  };
  // The list holding a list is not a list of strings, so it does not fit Patterns. CompoundFilter
  // takes it in array form, with ["^a"] as its first field, path, and it is written back as an
  // object. Plain "one" and ["one"] remain distinct. Declared keys are put in declared order,
  // while the keys inside env keep the order of the input.
  const RoundTrip cases[] = {
      {"{}", "{}"},
      {R"({"tsPreCompilationDeps":{"specify":null}})", R"({"tsPreCompilationDeps":"specify"})"},
      {R"({"tsPreCompilationDeps":false})", R"({"tsPreCompilationDeps":false})"},
      {R"({"doNotFollow":["one"]})", R"({"doNotFollow":["one"]})"},
      {R"({"doNotFollow":"one"})", R"({"doNotFollow":"one"})"},
      {R"({"doNotFollow":[["^a"]]})", R"({"doNotFollow":{"path":["^a"]}})"},
      {R"({"doNotFollow":{"dynamic":true,"path":"x"}})",
       R"({"doNotFollow":{"path":"x","dynamic":true}})"},
      {R"({"env":{"b":1,"a":[2.5]},"baseDir":"."})", R"({"baseDir":".","env":{"b":1,"a":[2.5]}})"},
      {R"({"env":null})", "{}"},
      {R"(["base"])", R"({"baseDir":"base"})"},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.in);
    auto r = read_json_value<Options>(parse_json(c.in).value());
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(write_json(*r, JsonStyle::kCompact).value(), c.out);
    EXPECT_EQ(write_json_value(to_json_value(*r), JsonStyle::kCompact).value(), c.out);
    auto t = read_json_text<Options>(c.in);
    ASSERT_TRUE(t.has_value()) << t.error().message;
    EXPECT_EQ(write_json(*t, JsonStyle::kCompact).value(), c.out);
  }
}

struct Flags {
  std::optional<bool> tri;
  std::optional<std::string> sha;
  // Compare with when_full: both are empty lists by default, but this one has no omission rule and
  // is written as [].
  std::vector<std::string> always;
  std::vector<std::string> when_full;
  bool only_true = false;
  double ratio = 0;
  std::int64_t delta = 0;
  static constexpr std::string_view kName = "Flags";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.optional("tri", self.tri);
    // Written as null when absent, where the plain optional above it is left out.
    v.optional("sha", self.sha, kNullWhenAbsent);
    v.defaulted("always", self.always);
    v.defaulted("whenFull", self.when_full, kOmitEmpty);
    v.defaulted("onlyTrue", self.only_true, kOmitFalse);
    v.defaulted("ratio", self.ratio);
    v.defaulted("delta", self.delta);
  }
};

TEST(RecordWrite, OmissionRulesAndNumbers) {
  Flags f;
  // A default record shows the rules side by side: tri, whenFull and onlyTrue disappear, while
  // sha, always, ratio and delta stay.
  EXPECT_EQ(write_json(f, JsonStyle::kCompact).value(),
            R"({"sha":null,"always":[],"ratio":0,"delta":0})");
  // A false held in an optional is a present value and is written; kOmitFalse applies to the plain
  // bool.
  f.tri = false;
  f.only_true = true;
  // JSON has no notation for NaN, so it is written as null.
  f.ratio = std::numeric_limits<double>::quiet_NaN();
  f.delta = -4;
  f.when_full = {"x"};
  EXPECT_EQ(
      write_json(f, JsonStyle::kCompact).value(),
      R"({"tri":false,"sha":null,"always":[],"whenFull":["x"],"onlyTrue":true,"ratio":null,"delta":-4})");
  JsonValue v = to_json_value(f);
  EXPECT_TRUE(v.find("ratio")->is_null());
  EXPECT_TRUE(v.find("delta")->is_signed());
  // A double with a whole value turns into an integer in the JSON value, which matches the 0
  // without a decimal point in the first expectation. 0.5 stays a double.
  f.ratio = 1.0;
  EXPECT_TRUE(to_json_value(f).find("ratio")->is_unsigned());
  f.ratio = 0.5;
  EXPECT_TRUE(to_json_value(f).find("ratio")->is_double());
  // Reads the pretty form back, so the omitted and null members must be acceptable as input too.
  auto back = read_json_text<Flags>(write_json(f, JsonStyle::kPretty).value());
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(back->tri, false);
  EXPECT_EQ(back->ratio, 0.5);
}

TEST(RecordWrite, TextRoundTripsByteForByte) {
  // The keys are in declared order, with all fields present, since a byte-for-byte comparison
  // leaves no room for reordering or dropped defaults.
  const std::string_view compact =
      R"({"name":"A","language":"python","file":"a/b.py","line":3,"column":9,"bases":["B","C"],"argumentsUnknown":true})";
  TypeElement read = testing::expect_round_trip<TypeElement>(compact);
  std::string pretty = write_json(read, JsonStyle::kPretty).value();
  // Two blanks per level, one after each colon, list elements on lines of their own and no newline
  // at the end.
  EXPECT_EQ(pretty,
            "{\n  \"name\": \"A\",\n  \"language\": \"python\",\n  \"file\": \"a/b.py\",\n"
            "  \"line\": 3,\n  \"column\": 9,\n  \"bases\": [\n    \"B\",\n    \"C\"\n  ],\n"
            "  \"argumentsUnknown\": true\n}");
  auto again = read_json_text<TypeElement>(pretty);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(write_json(*again, JsonStyle::kPretty).value(), pretty);
  // The value writer has to reach the same bytes as the record writer.
  EXPECT_EQ(write_json_value(to_json_value(*again), JsonStyle::kPretty).value(), pretty);
}

TEST(RecordWrite, RefusesInvalidUtf8) {
  // 0xC3 opens a two-byte UTF-8 sequence, and here the string ends before the second byte.
  RuleSummary s{"bad\xc3", Severity::kInfo};
  auto out = write_json(s, JsonStyle::kCompact);
  // The failure comes back as a result with a message, so no partly written text is handed out.
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message, kInvalidUtf8Text);
}

struct PrettyLeaves {
  // One field for each kind of string the writer handles, then numbers, lists, a nested record and
  // kept keys, so that a single record passes through the different writing paths.
  std::string text;
  SharedText shared;
  SharedString always;
  JoinedView joined;
  std::int64_t signed_number = 0;
  std::uint64_t number = 0;
  std::optional<bool> flag;
  Lang language = Lang::kTypescript;
  std::vector<std::string> words;
  CompactList<SharedString> names;
  std::optional<Location> place;
  std::optional<std::string> note;
  RestMap extra;
  static constexpr std::string_view kName = "PrettyLeaves";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("text", self.text);
    v.field("shared", self.shared);
    v.field("always", self.always);
    v.field("joined", self.joined);
    v.field("signed", self.signed_number);
    v.field("number", self.number);
    v.optional("flag", self.flag);
    v.field("language", self.language);
    v.defaulted("words", self.words);
    v.defaulted("names", self.names, kOmitEmpty);
    v.optional("place", self.place);
    // With kNullWhenAbsent an empty note still gives a line of output, unlike flag and place.
    v.optional("note", self.note, kNullWhenAbsent);
    v.rest(self.extra);
  }
};

struct Chain {
  // The number tells the levels apart in the output, so a level written at the wrong depth changes
  // the text.
  std::uint32_t n = 0;
  std::vector<Chain> inner;
  static constexpr std::string_view kName = "Chain";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("n", self.n);
    v.defaulted("inner", self.inner, kOmitEmpty);
  }
};

// The pretty text of a record, which the record writer makes straight from its fields, is the
// text of its value written by the value writer.
TEST(RecordWrite, PrettyTextIsTheValuesText) {
  // One text fills all string members of a record, so each case tries its escapes in each of them.
  struct LeafCase {
    std::string_view text;
    std::uint64_t number;
    std::int64_t signed_number;
    char separator;
  };
  // The numbers lie on both sides of a change in digit count, 9 and 10, 99 and 100, 999 and 1000,
  // and go up to the 64-bit limits. The texts put quotes, backslashes and control characters in
  // the middle or at the very end, in short and long strings. The UTF-8 literal is split because a
  // hex escape takes in all hex digits that follow, so the "de" after \xb6 would otherwise be read
  // as part of it.
  const LeafCase cases[] = {
      {"", 0, 0, '\0'},
      {"plain", 9, -1, '.'},
      {"a \"quote\" and a back\\slash", 10, std::numeric_limits<std::int64_t>::min(), '"'},
      {"tab\tline\ncontrol\x01", 99, std::numeric_limits<std::int64_t>::max(), '\n'},
      {"\xc3\xbc" "n\xc3\xaf" "c\xc3\xb6" "de and a text longer than sixteen bytes", 100, 7, '#'},
      {"packages/pkg0/src/feature0/file0.ts#Service0x1\\", 999, -100, '.'},
      {"x", 1000, 42, '.'},
      {"forty bytes of text that end in a quote\"", 123456789, -9, '.'},
      {"y", std::numeric_limits<std::uint64_t>::max(), 0, '.'},
  };
  for (const LeafCase& c : cases) {
    SCOPED_TRACE(c.text);
    PrettyLeaves r;
    r.text = std::string(c.text);
    r.shared = SharedText(c.text);
    r.always = SharedString(c.text);
    // Some separators, the quote and the newline, need escaping themselves, so the joined text
    // cannot be copied out unchanged.
    r.joined = JoinedView{c.text, "tail", c.separator};
    r.number = c.number;
    r.signed_number = c.signed_number;
    // Even numbers fill the optional members and odd ones leave them empty, so both shapes are
    // compared. The flag is false for 0 and 10 and true for 100 and 1000.
    if (c.number % 2 == 0) {
      r.flag = c.number > 10;
      r.words = {std::string(c.text), "w"};
      r.names = {SharedString(c.text)};
      // The column is left out, so the nested record has an absent member at its end.
      r.place = Location{Lang::kPython, std::string(c.text), 3, std::nullopt};
      r.note = "n";
      // The quote in the key checks that kept keys are escaped like other text.
      r.extra["k\"ey"] = JsonValue(std::string(c.text));
    }
    // The value writer supplies the expected text, so the two writers are compared with each other
    // and not with a fixed string.
    std::string want = write_json_value(to_json_value(r), JsonStyle::kPretty).value();
    EXPECT_EQ(write_json(r, JsonStyle::kPretty).value(), want);
    // The same record inside arrays, at the depth of a long list's elements.
    std::vector<std::vector<PrettyLeaves>> nested{{r, r}};
    // Two records in a list inside a list test the deeper indentation and the comma between
    // records.
    EXPECT_EQ(write_json(nested, JsonStyle::kPretty).value(),
              write_json_value(to_json_value(nested), JsonStyle::kPretty).value());
  }
  // Records nested deeper than the writer copies keys for are written alike.
  Chain chain;
  // Wraps the chain 23 times, which gives 24 levels of records. The extra empty Chain at each
  // level gives the list a second element after the deep one.
  for (std::uint32_t i = 1; i < 24; ++i) {
    Chain outer;
    outer.n = i;
    outer.inner = {std::move(chain), Chain{}};
    // The finished level becomes the first element of the next one, so the record numbered 23 ends
    // up outermost.
    chain = std::move(outer);
  }
  EXPECT_EQ(write_json(chain, JsonStyle::kPretty).value(),
            write_json_value(to_json_value(chain), JsonStyle::kPretty).value());
  PrettyLeaves bad;
  // The other members are empty, so the error can come from the shared text alone. This covers the
  // pretty form, where RefusesInvalidUtf8 uses the compact one.
  bad.shared = SharedText("bad\xc3");
  auto out = write_json(bad, JsonStyle::kPretty);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message, kInvalidUtf8Text);
}

TEST(RecordRead, BytesAreCheckedForUtf8) {
  // The byte 0xFF does not occur in UTF-8. It stands at column 10, after the opening quote at 9,
  // and the error names the column after it.
  auto r = read_json_bytes<RuleSummary>("{\"name\":\"\xff\",\"severity\":\"info\"}");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "invalid unicode code point at line 1 column 11");
}

}  // namespace
}  // namespace aw::model

namespace aw::model {
namespace {

struct Stamps {
  // A pair is read and written as an array of exactly two elements.
  std::pair<std::uint64_t, std::uint64_t> stamp;
  std::vector<std::string> names;
  static constexpr std::string_view kName = "Stamps";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("stamp", self.stamp);
    v.defaulted("names", self.names);
  }
  // An empty string means the record is accepted; any other text becomes the reader's error
  // message. Equal stamps pass, as the comparison is strict.
  static std::string check(const Stamps& s) {
    return s.stamp.first > s.stamp.second ? "a stamp must not run backwards" : "";
  }
};

TEST(RecordRead, PairsAndChecks) {
  // The check runs once the record is complete, so its error stands at the closing bracket: column
  // 15 for the object and 7 for the array form. A pair that is too short is likewise reported at
  // its own closing bracket.
  const Case cases[] = {
      {R"({"stamp":[1,2]})", ""},
      {R"([[1,2],["a"]])", ""},
      {R"({"stamp":[1]})", "invalid length 1, expected a tuple of size 2 at line 1 column 12"},
      {R"({"stamp":{}})", "invalid type: map, expected a tuple of size 2 at line 1 column 9"},
      {R"({"stamp":[2,1]})", "a stamp must not run backwards at line 1 column 15"},
      {R"([[2,1]])", "a stamp must not run backwards at line 1 column 7"},
  };
  expect_messages<Stamps>(std::begin(cases), std::end(cases));
  // For a third element the readers differ as they do for records: the text reader stops at the
  // extra element, the value reader reports the length.
  EXPECT_EQ(read_json_text<Stamps>(R"({"stamp":[1,2,3]})").error().message,
            "trailing characters at line 1 column 15");
  EXPECT_EQ(read_json_value<Stamps>(parse_json(R"({"stamp":[1,2,3]})").value()).error().message,
            "invalid length 3, expected fewer elements in array");
  Stamps s{{3, 4}, {}};
  EXPECT_EQ(write_json(s, JsonStyle::kCompact).value(), R"({"stamp":[3,4],"names":[]})");
}

}  // namespace
}  // namespace aw::model

namespace aw::model {
namespace {

struct Containers {
  std::map<std::string, std::uint64_t> counts;
  // Sorted by enumerator value and not by word, so typescript is written before python.
  std::map<Lang, std::string> by_language;
  std::set<std::string> watched;
  // Keeps the order in which the keys were read, unlike the sorted maps above.
  JsonObject options;
  std::optional<std::string> note;
  static constexpr std::string_view kName = "Containers";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.defaulted("counts", self.counts);
    v.defaulted("byLanguage", self.by_language);
    v.defaulted("watched", self.watched);
    v.defaulted("options", self.options);
    // The flag affects the array form: the key may be left out of an object, but an array has to
    // hold an element for it, which may be null.
    v.optional("note", self.note, kElementRequired);
  }
};

TEST(RecordRead, SortedMapsSetsAndOrderedObjects) {
  // Repeats are allowed inside maps and sets, though not among record fields: the second "a"
  // replaces the first, and the second "b" adds nothing.
  auto r = read_json_text<Containers>(
      R"({"counts":{"a":1,"B":2,"a":3},"byLanguage":{"python":"p","typescript":"t"},)"
      R"("watched":["b","a","b"],"options":{"z":1,"y":[]},"note":null})");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->counts.at("a"), 3u);
  // "B" comes before "a" because strings sort by byte value, capitals first. The null note is
  // dropped.
  EXPECT_EQ(write_json(*r, JsonStyle::kCompact).value(),
            R"({"counts":{"B":2,"a":3},"byLanguage":{"typescript":"t","python":"p"},)"
            R"("watched":["a","b"],"options":{"z":1,"y":[]}})");
  // A bad map key is reported at its closing quote, column 21 for "java", before the value beside
  // it is read. Four elements are too few because of the last field's flag, and the same array
  // with a null added is accepted.
  const Case cases[] = {
      {R"({"counts":[]})", "invalid type: sequence, expected a map at line 1 column 10"},
      {R"({"counts":{"a":-1}})", "invalid value: integer `-1`, expected u64 at line 1 column 17"},
      {R"({"byLanguage":{"java":"j"}})", "`java` is not a valid language at line 1 column 21"},
      {R"({"watched":"a"})",
       R"(invalid type: string "a", expected a sequence at line 1 column 14)"},
      {R"({"options":[1]})", "invalid type: sequence, expected a map at line 1 column 11"},
      {R"([{},{},[],{}])",
       "invalid length 4, expected struct Containers with 5 elements at line 1 column 13"},
      {R"([{},{},[],{},null])", ""},
  };
  expect_messages<Containers>(std::begin(cases), std::end(cases));
  // The kContent wording for a record of one field uses the singular, "1 element".
  auto content =
      read_json_value<InstabilityMetric>(parse_json("[1,2]").value(), ValueSource::kContent);
  EXPECT_EQ(content.error().message, "invalid length 2, expected 1 element in sequence");
}

}  // namespace
}  // namespace aw::model
