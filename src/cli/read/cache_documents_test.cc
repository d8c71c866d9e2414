// The cache, snapshot and guard records: their forms, policies, defaults and messages.
#include "cli/read/cache_documents.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "model/testing/record_testing.h"

namespace aw::cli {
namespace {

using model::testing::expect_message;
using model::testing::expect_round_trip;

// Both members are views, so a text built at run time must be a named string that outlives the
// array of cases.
struct Case {
  std::string_view in;
  std::string_view want;  // "ok" or the message; "column ?" takes any column
};

// Reads each input through both the text and the byte reader and holds them to the same outcome,
// so a difference between the two shows up as a failure. `T` is named by the caller; `N` is
// deduced from the array.
template <class T, std::size_t N>
void expect_text_and_bytes(const Case (&cases)[N]) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    Result<T> text = model::read_json_text<T>(c.in);
    Result<T> bytes = model::read_json_bytes<T>(c.in);
    expect_message(text.has_value() ? "ok" : text.error().message, c.want);
    expect_message(bytes.has_value() ? "ok" : bytes.error().message, c.want);
  }
}

// The smallest valid ratchets object: both lists are required, but either may be empty.
constexpr std::string_view kRatchets = R"({"results":[],"vacuous":[]})";

TEST(Tail, KeysDefaultsAndArrayForm) {
  // Leaves out `approximate` and `staleBuild`, which fall back to false; the other five keys are
  // required.
  const std::string ok = std::string(R"({"expired":[],"vacuous":[],"ratchets":)") +
                         std::string(kRatchets) + R"(,"warnings":[],"error":0})";
  // The second input lacks both `vacuous` and `error`, and the message names the one declared
  // first. A key that may be absent still refuses null, and an unknown key is reported at once,
  // before the missing ones: in the `other` case column 21 is the closing quote of that key. In
  // array form the elements follow the order of `describe`, so five are enough and the two flags
  // at the end take their defaults.
  const Case cases[] = {
      {ok, "ok"},
      {R"({"expired":[],"ratchets":{"results":[],"vacuous":[]},"warnings":[]})",
       "missing field `vacuous` at line 1 column ?"},
      {R"({"expired":[],"vacuous":[],"ratchets":{"results":[],"vacuous":[]},"warnings":[]})",
       "missing field `error` at line 1 column ?"},
      {R"({"expired":[],"approximate":null})",
       "invalid type: null, expected a boolean at line 1 column 32"},
      {R"({"expired":[],"other":1})",
       "unknown field `other`, expected one of `expired`, `vacuous`, `ratchets`, `warnings`, "
       "`error`, `approximate`, `staleBuild` at line 1 column 21"},
      {R"([[],[],{"results":[],"vacuous":[]},[],0])", "ok"},
      {R"([[],[],{"results":[],"vacuous":[]},[]])",
       "invalid length 4, expected struct Tail with 7 elements at line 1 column ?"},
      {R"({"ratchets":null})", "invalid type: null, expected struct Ratchets at line 1 column 16"},
      {R"({"error":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 11"},
      {"null", "invalid type: null, expected struct Tail at line 1 column 4"},
  };
  expect_text_and_bytes<Tail>(cases);
  // The nested ratchets may take the array form as well, here as `[[],[]]`.
  Result<Tail> five = model::read_json_bytes<Tail>(R"([[],[],[[],[]],[],3])");
  ASSERT_TRUE(five.has_value());
  EXPECT_FALSE(five->approximate);
  EXPECT_FALSE(five->stale_build);
  EXPECT_EQ(five->error, 3u);
  // Fills every list and sets both flags to true, because a false flag is declared to be omitted
  // when written and would not exercise its key.
  expect_round_trip<Tail>(
      R"({"expired":[{"kind":"rule","name":"old","expires":"2024-01-01"}],)"
      R"("vacuous":[{"name":"r","side":"from"}],"ratchets":{"results":[{"name":"q",)"
      R"("budget":"b.json","count":2,"ceiling":1,"status":"exceeded"}],"vacuous":[]},)"
      R"("warnings":["w"],"error":4,"approximate":true,"staleBuild":true})");
}

TEST(RenderedEntry, TheTailComesOnlyWithItsDigest) {
  std::string text = std::string(R"({"key":"k","digest":"sha256:ab","tail":{"expired":[],)"
                                 R"("vacuous":[],"ratchets":)") +
                     std::string(kRatchets) + R"(,"warnings":[],"error":1}})";
  // Goes through the function that the cache's readers call, not the general record reader used
  // for the tables of cases.
  Result<RenderedEntry> entry = cli_read_rendered_entry_from_slice(text);
  ASSERT_TRUE(entry.has_value()) << entry.error().message;
  EXPECT_EQ(entry->digest, "sha256:ab");
  EXPECT_EQ(entry->tail.error, 1u);
  // The tail is complete here and the digest alone is absent; the whole read must fail, so that no
  // caller gets a tail without the digest to check it by.
  Result<RenderedEntry> no_digest = cli_read_rendered_entry_from_slice(
      R"({"key":"k","tail":{"expired":[],"vacuous":[],"ratchets":[[],[]],"warnings":[],"error":1}})");
  ASSERT_FALSE(no_digest.has_value());
  // The position is taken off the message before comparing, since only the name of the missing
  // field matters here.
  EXPECT_EQ(model::testing::unplaced(no_digest.error().message), "missing field `digest`");
  expect_round_trip<RenderedEntry>(text);
}

TEST(Ratchets, SkipsStrayKeysButNotRepeatedOnes) {
  // A skipped value must still be well-formed JSON: in `[1,,]` the second comma, at column 22, is
  // an error although nobody wants the value. The length in an array message is the index of the
  // first required element that is missing, not the number given: `["a","b",1]` has three
  // elements, but the absent ceiling at index 3 is optional, so the status at index 4 is what
  // fails, giving "invalid length 4". With an explicit null ceiling the result is the same.
  const Case cases[] = {
      {R"({"results":[],"x":{"deep":[[[]]]},"vacuous":[]})", "ok"},
      {R"({"results":[],"x":[1,,],"vacuous":[]})", "expected value at line 1 column 22"},
      {R"({"results":[],"results":[]})", "duplicate field `results` at line 1 column 23"},
      {R"({"results":[]})", "missing field `vacuous` at line 1 column ?"},
      {"{}", "missing field `results` at line 1 column ?"},
      {"[[]]", "invalid length 1, expected struct Ratchets with 2 elements at line 1 column ?"},
      {R"({"results":[{"name":"a","budget":"b","count":1,"ceiling":2.5,"status":"held"}],)"
       R"("vacuous":[]})",
       "invalid type: floating point `2.5`, expected u64 at line 1 column 60"},
      {R"({"results":[{"name":"a","budget":"b","count":1,"status":"Held"}],"vacuous":[]})",
       "unknown variant `Held`, expected one of `held`, `exceeded`, `no-budget` at line 1 "
       "column ?"},
      {R"({"results":[["a","b",1]],"vacuous":[]})",
       "invalid length 4, expected struct RatchetResult with 5 elements at line 1 column ?"},
      {R"({"results":[["a","b",1,null]],"vacuous":[]})",
       "invalid length 4, expected struct RatchetResult with 5 elements at line 1 column ?"},
      {R"({"results":[],"vacuous":[{"name":"r","side":"from","severity":"fatal"},["q","to"]]})",
       "ok"},
      {R"({"results":[],"vacuous":null})",
       "invalid type: null, expected a sequence at line 1 column 28"},
  };
  expect_text_and_bytes<model::RatchetsPart>(cases);
}

TEST(VariantWords, StringOrOneKeyObjectFromText) {
  // A variant is a plain string or an object with that one key and null as its value. A second key
  // is refused even when it repeats the first, and words match by exact spelling.
  const Case cases[] = {
      {R"("no-budget")", "ok"},
      {R"({"no-budget":null})", "ok"},
      {R"({"no-budget":1})", "invalid type: integer `1`, expected unit at line 1 column ?"},
      {"{}", "expected value at line 1 column ?"},
      {"3", "expected value at line 1 column ?"},
      {"null", "expected value at line 1 column ?"},
      {R"({"held":null,"held":null})", "expected value at line 1 column ?"},
      {R"("none")",
       "unknown variant `none`, expected one of `held`, `exceeded`, `no-budget` at line 1 "
       "column ?"},
  };
  expect_text_and_bytes<model::RatchetStatus>(cases);
  // With just two choices the message joins them with "or" in place of "one of" and a list.
  const Case strategy[] = {
      {R"("content")", "ok"},
      {R"("contents")",
       "unknown variant `contents`, expected `metadata` or `content` at line 1 column ?"},
  };
  expect_text_and_bytes<model::CacheStrategy>(strategy);
}

TEST(SnapshotCounts, DefaultsAndSkippedKeys) {
  // Every count has a default, so an empty object and an empty array both pass, yet null is not
  // read as 0. Stray keys are skipped in an object, but an array has no such leniency: a fourth
  // element after the three fields gives "trailing characters".
  const Case cases[] = {
      {"{}", "ok"},
      {"[]", "ok"},
      {R"({"modules":null})", "invalid type: null, expected u64 at line 1 column 15"},
      {R"({"violations":{"warn":1,"warn":2}})", "duplicate field `warn` at line 1 column 30"},
      {R"({"modules":1,"x":[1,2]})", "ok"},
      {R"([1,2,{"error":4},5])", "trailing characters at line 1 column ?"},
      {"true", "invalid type: boolean `true`, expected struct Counts at line 1 column 4"},
  };
  // Uses its own loop because only the text reader is tried here.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    Result<Counts> r = model::read_json_text<Counts>(c.in);
    expect_message(r.has_value() ? "ok" : r.error().message, c.want);
  }
  Result<Counts> counts = model::read_json_text<Counts>(R"([1,2,{"error":4}])");
  ASSERT_TRUE(counts.has_value());
  // A severities object that names only `error` leaves the other two counts at 0.
  EXPECT_EQ(*counts, (Counts{1, 2, Severities{4, 0, 0}}));
}

TEST(GuardAndSnapshotMaps, TimingsAndSortedMaps) {
  // The type is optional, so null is accepted and means no timings. An input that starts with `n`
  // has to spell out null: `nul` ends too early, while `nil` goes wrong at its second letter. When
  // an object or array is given, both times are required and a stray key is refused.
  const Case timings[] = {
      {"null", "ok"},
      {"[1,2]", "ok"},
      {"[]", "invalid length 0, expected struct Timings with 2 elements at line 1 column 2"},
      {"[1]", "invalid length 1, expected struct Timings with 2 elements at line 1 column 3"},
      {R"({"extract":1,"answer":2,"x":3})",
       "unknown field `x`, expected `extract` or `answer` at line 1 column 27"},
      {R"({"answer":2})", "missing field `extract` at line 1 column ?"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nil", "expected ident at line 1 column 2"},
  };
  expect_text_and_bytes<std::optional<Timings>>(timings);

  // The key `b` comes twice and the later value replaces the earlier one whole: `[1]` had set
  // `from_matches` to 1, but the result is 0, 0, 2, not a merge of the two. The stray `x` under
  // `B` is skipped, and the empty string is a valid key.
  Result<RuleCountsMap> rules =
      model::read_json_text<RuleCountsMap>(R"({"b":[1],"B":{"x":0},"b":{"violations":2},"":[]})");
  ASSERT_TRUE(rules.has_value());
  ASSERT_EQ(rules->size(), 3u);
  EXPECT_EQ(rules->begin()->first, "");
  // Keys sort by their bytes, so the upper-case `B` comes before `b`.
  EXPECT_EQ(std::next(rules->begin())->first, "B");
  EXPECT_EQ(rules->at("b"), (RuleCounts{0, 0, 2}));
  // A whole number is accepted where a double is expected.
  EXPECT_EQ(model::read_json_text<InstabilityMap>(R"({"a":1,"b":0.5})").value().at("a"), 1.0);
  // A null count is an error, not an absent count that would default to 0.
  EXPECT_EQ(model::testing::unplaced(
                model::read_json_text<RatchetCountMap>(R"({"a":null})").error().message),
            "invalid type: null, expected u64");
  EXPECT_EQ(model::testing::unplaced(model::read_json_text<InstabilityMap>("null").error().message),
            "invalid type: null, expected a map");
}

TEST(ManifestValues, MapsStampsAndNameSets) {
  // The first case holds the largest 64-bit value, which must be read in full. A stamp is a pair,
  // not a record, so it has just the array form with exactly two elements: an object is refused, a
  // short array gives its length and a long one leaves trailing characters.
  const Case stamps[] = {
      {R"({"a":[0,18446744073709551615]})", "ok"},
      {R"({"a":[]})", "invalid length 0, expected a tuple of size 2 at line 1 column ?"},
      {R"({"a":[1]})", "invalid length 1, expected a tuple of size 2 at line 1 column ?"},
      {R"({"a":[1,2,3]})", "trailing characters at line 1 column ?"},
      {R"({"a":{}})", "invalid type: map, expected a tuple of size 2 at line 1 column ?"},
      {R"({"a":[-1,2]})", "invalid value: integer `-1`, expected u64 at line 1 column ?"},
      {R"({"a":[1.5,2]})", "invalid type: floating point `1.5`, expected u64 at line 1 column ?"},
      {"null", "invalid type: null, expected a map at line 1 column 4"},
  };
  expect_text_and_bytes<StampMap>(stamps);
  // A repeated key is allowed in a map, unlike a repeated field of a record, and numbers are not
  // turned into strings.
  const Case strings[] = {
      {R"({"k":"v","k":"w"})", "ok"},
      {R"({"k":5})", "invalid type: integer `5`, expected a string at line 1 column 6"},
      {R"({"k":null})", "invalid type: null, expected a string at line 1 column 9"},
  };
  expect_text_and_bytes<StringMap>(strings);
  EXPECT_EQ(model::read_json_bytes<StringMap>(R"({"k":"v","k":"w"})").value().at("k"), "w");
  Result<NameSet> watched = model::read_json_bytes<NameSet>(R"(["b","a","B","b","ab"])");
  ASSERT_TRUE(watched.has_value());
  // The repeated `b` collapses into one entry, leaving four names from five.
  EXPECT_EQ(*watched, (NameSet{"B", "a", "ab", "b"}));
  // The expiry is kept as plain text and is not checked for being a date. Unlike the vacuous rules
  // of the ratchets, an expired line refuses stray keys.
  const Case expired[] = {
      {R"([{"kind":"k","name":"n","expires":"not a date"}])", "ok"},
      {R"([{"kind":"k","name":"n","expires":"e","x":1}])",
       "unknown field `x`, expected one of `kind`, `name`, `expires` at line 1 column ?"},
      {R"([{"kind":"k","name":"n"}])", "missing field `expires` at line 1 column ?"},
      {R"([["k","n"]])",
       "invalid length 2, expected struct ExpiredLine with 3 elements at line 1 column ?"},
      {R"([["k","n","e","f"]])", "trailing characters at line 1 column ?"},
      {"null", "invalid type: null, expected a sequence at line 1 column 4"},
  };
  expect_text_and_bytes<std::vector<model::ExpiredLine>>(expired);
}

TEST(ExtractionEntry, FormsDefaultsAndSkippedKeys) {
  // A receipt may leave out `assemblies`, which the round trip at the end of this test spells out.
  constexpr std::string_view kReceipt = R"({"files":1,"modules":1})";
  const std::string minimal = R"({"modules":[],"inspected":)" + std::string(kReceipt) + "}";
  // Only `modules` and `inspected` are required. `code` may be null, but `warnings` and `files`
  // may only be left out, as null is not taken for an empty list or map. In the array form `[[]]`
  // fails with length 2: the module list is there, the absent code at index 1 is optional, and the
  // receipt at index 2 is the first required element missing.
  const Case cases[] = {
      {"null", "ok"},
      {"{}", "missing field `modules` at line 1 column ?"},
      {R"({"inspected":{"files":1,"modules":1}})", "missing field `modules` at line 1 column ?"},
      {minimal, "ok"},
      {R"({"modules":[],"code":null,"inspected":{"files":1,"modules":1},"x":{"y":[[[]]]}})", "ok"},
      {R"({"modules":[],"inspected":{"files":1,"modules":1},"warnings":null})",
       "invalid type: null, expected a sequence at line 1 column ?"},
      {R"({"modules":[],"inspected":{"files":1,"modules":1},"files":null})",
       "invalid type: null, expected a map at line 1 column ?"},
      {R"({"modules":[],"modules":[]})", "duplicate field `modules` at line 1 column 23"},
      {R"([[],null,{"files":1,"modules":1}])", "ok"},
      {R"([[]])",
       "invalid length 2, expected struct Extraction with 7 elements at line 1 column ?"},
      {"[]", "invalid length 0, expected struct Extraction with 7 elements at line 1 column ?"},
      {R"([[],null,{"files":1,"modules":1},[],{},null,null,1])",
       "trailing characters at line 1 column ?"},
      {R"([[],null,{"files":1,"modules":1},[],{},null,{"sources":[],"folders":[3]}])",
       "invalid type: integer `3`, expected path string at line 1 column ?"},
      {R"([[],null,{"files":1,"modules":1},[],{},null,{"sources":[]}])",
       "missing field `folders` at line 1 column ?"},
      {R"([[],null,{"files":1,"modules":1},[[null]]])",
       "invalid length 1, expected struct Warning with 2 elements at line 1 column ?"},
      {R"([[],null,{"files":1,"modules":1},[{"path":"p"}]])",
       "missing field `message` at line 1 column ?"},
      {R"([[],null,{"files":1,"modules":1},[{"path":1,"message":"m"}]])",
       "invalid type: integer `1`, expected path string at line 1 column ?"},
  };
  // Calls the public function directly, as it is the reader under test and takes bytes only.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    Result<std::optional<model::Extraction>> r = cli_read_optional_extraction_from_slice(c.in);
    expect_message(r.has_value() ? "ok" : r.error().message, c.want);
  }

  // Four entries make three files, since `a/b` comes twice. The later entry replaces the earlier
  // one, so its `code` is gone and only the warning remains; that warning is in array form with
  // null for its path.
  Result<std::optional<model::Extraction>> files = cli_read_optional_extraction_from_slice(
      R"({"modules":[],"inspected":{"files":1,"modules":1},"files":{"a/b":{"code":{"b":1,"a":2}},)"
      R"("a-b":[],"a/b":{"warnings":[[null,"w"]],"x":1},"c":{}}})");
  ASSERT_TRUE(files.has_value()) << files.error().message;
  const model::FileStateMap& states = (*files)->files;
  ASSERT_EQ(states.size(), 3u);
  // In byte order `-` comes before `/`, so `a-b` sorts ahead of `a/b`.
  EXPECT_EQ(states.begin()->first, "a-b");
  EXPECT_FALSE(states.at("a/b").code.has_value());
  EXPECT_EQ(states.at("a/b").warnings, (std::vector<model::Warning>{{std::nullopt, "w"}}));
  // An empty object gives a file state equal to a default one.
  EXPECT_EQ(states.at("c"), model::FileState{});

  // The code is kept as a JSON value whose keys stay in the order they were read, `b` before `a`,
  // unlike the sorted maps around it.
  Result<model::FileState> kept =
      model::read_json_bytes<model::FileState>(R"({"code":{"b":1,"a":2}})");
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(model::write_json_value(*kept->code, model::JsonStyle::kCompact).value(),
            R"({"b":1,"a":2})");
  // The code value has its keys out of order and holds a null, both of which must come through the
  // round trip.
  expect_round_trip<model::Extraction>(
      R"({"modules":[],"inspected":{"files":1,"assemblies":0,"modules":1},)"
      R"("warnings":[{"path":"p","message":"m"}],"files":{"a.ts":{"code":[1,{"z":0,"y":null}]}},)"
      R"("walk":{"sources":["a.ts"],"folders":["src"]}})");
}

}  // namespace
}  // namespace aw::cli
