// The reporters' readers of the result tree: the whole document, its parts and the leaves, each
// from a JSON value (no positions, "fewer elements in array" for a long array).
#include "report/read/tree_readers.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "model/testing/document_fixtures.h"
#include "model/testing/graph_fixtures.h"
#include "model/testing/record_testing.h"

namespace aw::report {
namespace {

using model::JsonValue;

// Checks the readers' acceptance rules and exact error texts, mostly through tables of input and
// wanted outcome. JSON text goes through `parsed`, then `message<T>` reduces the typed read to
// "ok" or the error's text, and `expect_cases` compares that with the table. The document and
// summary tables call their own readers instead, and a few tests go on to inspect the record or
// write it back to JSON. `kSummary` is a summary that reads without error, spliced in wherever a
// document needs one.
constexpr std::string_view kSummary =
    R"({"violations":[],"error":0,"warn":0,"info":0,"totalCruised":0,"optionsUsed":{}})";

// Input that does not parse is recorded as a test failure, yet a default value is returned so that
// the caller can go on without dereferencing a failed Result.
JsonValue parsed(std::string_view json) {
  Result<JsonValue> v = model::parse_json(json);
  EXPECT_TRUE(v.has_value()) << json;
  return v.has_value() ? *v : JsonValue();
}

// T cannot be deduced from the text argument, so each call names the record it wants read. Success
// becomes the plain word "ok", which lets one string comparison cover both outcomes.
template <class T>
std::string message(std::string_view json) {
  Result<T> r = report_from_value<T>(parsed(json));
  return r.has_value() ? "ok" : r.error().message;
}

// Both members own their text because many inputs are temporaries returned by `s`, which a
// string_view would outlive.
struct Case {
  std::string in;
  std::string want;
};

// N is deduced from the array, so callers name only T. The trace puts the failing input into the
// report, and EXPECT rather than ASSERT lets the remaining cases run after a mismatch.
template <class T, std::size_t N>
void expect_cases(const Case (&cases)[N]) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(message<T>(c.in), c.want);
  }
}

// Joins up to three pieces, usually a raw literal, a fixture and a closing literal; pieces left
// out are empty views and add nothing. Each view is turned into a string first because the views
// themselves have no operator+ in older standards.
std::string s(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
  return std::string(a) + std::string(b) + std::string(c);
}

// The order of checks shows in the results: with `Modules` the unknown key is reported, not the
// missing `modules`, and a bad module is reported although the empty summary after it also lacks
// its fields.
TEST(TreeDocument, FormsAndFailures) {
  // A record may also come as an array in field order. The length reported for a short one is the
  // index of the first required field without an element: `[[],null]` has two elements, `projects`
  // at index 2 may be absent, and `summary` at index 3 may not, hence "invalid length 3".
  const Case cases[] = {
      {s(R"({"modules":[],"summary":)", kSummary, "}"), "ok"},
      {s(R"({"modules":[],"folders":null,"summary":)", kSummary, "}"), "ok"},
      {s(R"({"summary":)", kSummary, "}"), "missing field `modules`"},
      {"{}", "missing field `modules`"},
      {R"({"modules":null})", "invalid type: null, expected a sequence"},
      {s(R"({"modules":[],"summary":)", kSummary, R"(,"seventh":1})"),
       "unknown field `seventh`, expected one of `modules`, `folders`, `projects`, `summary`, "
       "`revisionData`, `code`"},
      {s(R"({"Modules":[],"summary":)", kSummary, "}"),
       "unknown field `Modules`, expected one of `modules`, `folders`, `projects`, `summary`, "
       "`revisionData`, `code`"},
      {R"("tree")", "invalid type: string \"tree\", expected struct GraphDocument"},
      {"null", "invalid type: null, expected struct GraphDocument"},
      {"[]", "invalid length 0, expected struct GraphDocument with 6 elements"},
      {"[[],null]", "invalid length 3, expected struct GraphDocument with 6 elements"},
      {s("[[],null,null,", kSummary, "]"), "ok"},
      {s("[[],null,null,", kSummary, ",null,null,null]"),
       "invalid length 7, expected fewer elements in array"},
      {R"({"modules":[5],"summary":{}})", "invalid type: integer `5`, expected struct Module"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    JsonValue tree = parsed(c.in);
    // The copy taken before the read is compared afterwards for failing inputs too, so a reader
    // that altered the caller's tree halfway through an error would be caught.
    JsonValue before = tree;
    Result<model::GraphDocument> doc = report_graph_document_from_value(tree);
    EXPECT_EQ(doc.has_value() ? "ok" : doc.error().message, c.want);
    EXPECT_EQ(tree, before);
  }
}

TEST(TreeDocument, ReadsTheTreeAsItStands) {
  // The first module is the full fixture and the second has just three keys, so one document
  // covers both filled and absent optional fields.
  std::string text = s(R"({"modules":[)", model::testing::kFullModule,
                       s(R"(,{"source":"b.ts","dependencies":[],"valid":true}],"summary":)",
                         model::testing::kFullSummary, "}"));
  JsonValue tree = parsed(text);
  Result<model::GraphDocument> doc = report_graph_document_from_value(tree);
  ASSERT_TRUE(doc.has_value()) << doc.error().message;
  // The second module gives no language, and the read must leave it absent rather than fill in a
  // default.
  EXPECT_FALSE(doc->modules[1].language.has_value());
  // Writing the document back must give the starting tree, so a field of these fixtures that was
  // dropped, or a default that was added, makes the comparison fail.
  EXPECT_EQ(model::cli_graph_document_to_value(*doc), tree);
}

TEST(TreeSummary, ArrayPositionsAndMaps) {
  // Four elements fail with length 5, since `ignore` at index 4 may be absent but `totalCruised`
  // at index 5 may not. Six elements get past the optional indexes 6 to 8 and fail at 9,
  // `optionsUsed`. The ten-element form is therefore the shortest that passes, and 19 is one more
  // than the 18 fields.
  const Case cases[] = {
      {s(kSummary), "ok"},
      {"[[],0,0,0]", "invalid length 5, expected struct Summary with 18 elements"},
      {"[[],0,0,0,null,0]", "invalid length 9, expected struct Summary with 18 elements"},
      {"[[],0,0,0,null,0,null,null,null,{}]", "ok"},
      {"[[],0,0,0,null,0,null,null,null,null]", "invalid type: null, expected a map"},
      {"[[],0,0,0,null,0,null,null,[],{}]", "invalid type: sequence, expected a map"},
      {"[{},0,0,0,null,0,null,null,null,{}]", "invalid type: map, expected a sequence"},
      {"[[],-1]", "invalid value: integer `-1`, expected u64"},
      {"[[],2.5]", "invalid type: floating point `2.5`, expected u64"},
      {"[[],0,0,0,null,0,null,null,null,{},null,null,null,null,null,null,null,null,null]",
       "invalid length 19, expected fewer elements in array"},
      {R"({"violations":[],"error":"0"})", "invalid type: string \"0\", expected u64"},
      {R"({"violations":[],"error":0,"warn":0,"info":0,"totalCruised":0})",
       "missing field `optionsUsed`"},
      {"7", "invalid type: integer `7`, expected struct Summary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    Result<model::Summary> r = report_summary_from_value(parsed(c.in));
    EXPECT_EQ(r.has_value() ? "ok" : r.error().message, c.want);
  }
  // The options map keeps the order of its input: `b` stays before `a`. Sorting the keys on the
  // way in would change the text written back.
  Result<model::Summary> ordered = report_summary_from_value(parsed(
      R"({"violations":[],"error":0,"warn":0,"info":0,"totalCruised":0,"optionsUsed":{"b":1,"a":2}})"));
  ASSERT_TRUE(ordered.has_value());
  EXPECT_EQ(model::write_json_value(JsonValue(ordered->options_used), model::JsonStyle::kCompact)
                .value(),
            R"({"b":1,"a":2})");
}

TEST(TreeSummaryParts, ViolationsRatchetsAndReceipts) {
  // With several required fields absent, the first in field order is named: `error`, although
  // `info` is missing as well. Null is accepted for `ignore`, `ruleSetUsed` and `expired`, but not
  // for `error` or `optionsUsed`.
  const Case summary[] = {
      {R"({"violations":[],"warn":0})", "missing field `error`"},
      {R"({"Error":0,"violations":[]})",
       "unknown field `Error`, expected one of `violations`, `error`, `warn`, `info`, `ignore`, "
       "`totalCruised`, `totalDependenciesCruised`, `environment`, `ruleSetUsed`, "
       "`optionsUsed`, `inspected`, `vacuousRules`, `ratchets`, `expired`, `affected`, `cache`, "
       "`sidecar`, `plugins`"},
      {R"({"violations":[],"error":null})", "invalid type: null, expected u64"},
      {R"({"violations":{}})", "invalid type: map, expected a sequence"},
      {R"({"violations":[],"error":0,"warn":0,"info":0,"totalCruised":0,"optionsUsed":null})",
       "invalid type: null, expected a map"},
      {R"({"violations":[],"error":0,"warn":0,"info":0,"totalCruised":0,"optionsUsed":{},)"
       R"("ignore":null,"ruleSetUsed":null,"expired":null})",
       "ok"},
      {R"({"violations":[],"expired":5})", "invalid type: integer `5`, expected a sequence"},
  };
  expect_cases<model::Summary>(summary);
  // Two elements fail with length 5, not 2: indexes 2 to 4 may be absent, and the rule at index 5
  // is the first that must be there. An invalid type word is reported ahead of the missing rule.
  const Case violations[] = {
      {R"(["a","b"])", "invalid length 5, expected struct Violation with 13 elements"},
      {R"(["a","b",null,null,"dependency",{"name":"r","severity":"error"},null,null,null,null,)"
       R"(null,null,null,null])",
       "invalid length 14, expected fewer elements in array"},
      {R"({"from":"a","to":"b","type":"dependency"})", "missing field `rule`"},
      {R"({"from":"a","to":"b","type":"odd"})", "`odd` is not a valid violation type"},
      {R"({"from":"a","to":"b","type":"dependency","rule":{"name":"r","severity":"fatal"}})",
       "`fatal` is not a valid severity"},
  };
  expect_cases<model::Violation>(violations);
  // A status can be a map from its word to null. A map with no key and one with two keys give the
  // same error, because exactly one key has to choose the variant.
  const Case ratchets[] = {
      {R"({"name":"r","budget":"b","count":1,"status":{"held":null}})", "ok"},
      {R"({"name":"r","budget":"b","count":1,"status":{"held":1}})",
       "invalid type: integer `1`, expected unit"},
      {R"({"name":"r","budget":"b","count":1,"status":{}})",
       "invalid value: map, expected map with a single key"},
      {R"({"name":"r","budget":"b","count":1,"status":{"held":null,"exceeded":null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"name":"r","budget":"b","count":1,"status":7})",
       "invalid type: integer `7`, expected string or map"},
      {R"({"name":"r","budget":3})", "invalid type: integer `3`, expected a string"},
  };
  expect_cases<model::RatchetResult>(ratchets);
  // Of the three fields of a vacuous rule the last may be left out, so two elements pass; an
  // expired entry needs its third, so two elements fail there.
  EXPECT_EQ(message<model::VacuousRule>(R"(["a","from"])"), "ok");
  EXPECT_EQ(message<model::VacuousRule>(R"(["a"])"),
            "invalid length 1, expected struct VacuousRule with 3 elements");
  EXPECT_EQ(message<model::ExpiredEntry>(R"(["a","b"])"),
            "invalid length 2, expected struct ExpiredEntry with 3 elements");
  // `assemblies` may be left out, as the first case shows, but an explicit null is an error: for
  // this field absent and null are not the same.
  const Case receipts[] = {
      {R"({"files":1,"modules":2})", "ok"},
      {R"({"files":1,"modules":2,"assemblies":null})", "invalid type: null, expected u64"},
      {R"({"files":1})", "missing field `modules`"},
      {R"({"files":1,"modules":2,"mode":"jit"})",
       "unknown variant `jit`, expected `compiled` or `source`"},
  };
  expect_cases<model::Receipt>(receipts);
  // The keys of a receipt map are language words and are checked like values, so a bad key fails
  // even when its receipt is well formed.
  EXPECT_EQ(message<model::ReceiptMap>(R"({"klingon":{"files":1,"modules":1}})"),
            "`klingon` is not a valid language");
  EXPECT_EQ(message<model::Affected>(R"({"revision":"r","changed":[]})"),
            "missing field `closure`");
  EXPECT_EQ(message<model::CacheSummary>(R"({"hit":true,"strategy":"contents"})"),
            "unknown variant `contents`, expected `metadata` or `content`");
}

TEST(TreeModules, ModuleListAndModuleFields) {
  // A null list is an error and not an empty list. The ASSERT on the next line must come first,
  // since error() is read afterwards.
  Result<std::vector<model::Module>> none = report_module_list_from_value(parsed("null"));
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message, "invalid type: null, expected a sequence");
  // The first three fields in array order are the required ones, so `["a",[],true]` passes and the
  // other 22 of the 25 may be absent. The 26-element array is one too long.
  const Case cases[] = {
      {R"({"source":"a","dependencies":[],"valid":true})", "ok"},
      {R"(["a",[],true])", "ok"},
      {R"({"source":"a","dependencies":[],"valid":true,"followable":1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"source":"a","dependencies":null})", "invalid type: null, expected a sequence"},
      {R"({"source":"a","valid":true})", "missing field `dependencies`"},
      {R"(["a",[]])", "invalid length 2, expected struct Module with 25 elements"},
      {R"(["a",[],true,null,null,null,null,null,null,null,null,null,null,null,null,null,null,)"
       R"(null,null,null,null,null,null,null,null,null])",
       "invalid length 26, expected fewer elements in array"},
      {"5", "invalid type: integer `5`, expected struct Module"},
  };
  expect_cases<model::Module>(cases);
}

TEST(TreeFolders, FoldersDependentsAndStats) {
  // `moduleCount` is signed: -3 reads, while 9223372036854775808 is one above the largest i64 and
  // fails. In array form it stands at index 3 behind two optional fields, so `["a"]` reports
  // length 3. One `dependents` list may mix the array and the object form.
  const Case cases[] = {
      {s(model::testing::kFullFolder), "ok"},
      {R"({"name":"a","moduleCount":-3})", "ok"},
      {R"(["a"])", "invalid length 3, expected struct Folder with 8 elements"},
      {R"(["a",null,null,1])", "ok"},
      {R"(["a",null,null,1,null,null,null,null,null])",
       "invalid length 9, expected fewer elements in array"},
      {R"({"name":"a","moduleCount":1,"dependents":[["b"],{"name":"c"}]})", "ok"},
      {R"({"name":"a","moduleCount":1,"dependents":[[]]})",
       "invalid length 0, expected struct FolderDependent with 1 element"},
      {R"({"name":"a","moduleCount":1,"dependents":[["b","c"]]})",
       "invalid length 2, expected fewer elements in array"},
      {R"({"name":"a","moduleCount":1,"dependents":[{"name":"c","x":1}]})",
       "unknown field `x`, expected `name`"},
      {R"({"name":"a","moduleCount":1,"dependents":[3]})",
       "invalid type: integer `3`, expected struct FolderDependent"},
      {R"({"name":"a","moduleCount":1,"dependencies":[["b",null]]})",
       "invalid length 2, expected struct FolderDependency with 6 elements"},
      {R"({"name":"a","moduleCount":1,"experimentalStats":[1]})",
       "invalid length 1, expected struct ExperimentalStats with 2 elements"},
      {R"({"name":"a","moduleCount":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
  };
  expect_cases<model::Folder>(cases);
}

TEST(TreeCodeLayer, TypeElementsAndTheirLocation) {
  // Unlike the document and the summary, a type element lets unknown keys pass. `Language` is
  // therefore ignored and the error is the missing `language`. The array form is refused too, and
  // a wrong `fullName` is reported ahead of a wrong `language` even when `language` stands first
  // in the text.
  const Case cases[] = {
      {R"({"fullName":"N.T","name":"T","kind":"class","language":"dotnet"})", "ok"},
      {R"({"fullName":"N.T","name":"T","kind":"class"})", "missing field `language`"},
      {R"({"fullName":"N.T","name":"T","kind":"class","Language":"dotnet"})",
       "missing field `language`"},
      {R"({"fullName":"N.T","name":"T"})", "missing field `kind`"},
      {R"({"fullName":"N.T","name":"T","kind":"class","language":"dotnet","color":"red"})", "ok"},
      {R"({"fullName":"N.T","name":"T","kind":"class","language":"dotnet","interfaces":null})",
       "invalid type: null, expected a sequence"},
      {R"({"fullName":"N.T","name":"T","kind":"class","language":"dotnet","sealed":null})", "ok"},
      {R"({"fullName":"N.T","name":"T","kind":"class","language":"dotnet","line":-1})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"language":5,"fullName":1})", "invalid type: integer `1`, expected a string"},
      {R"(["N.T"])", "invalid type: sequence, expected struct TypeElement"},
  };
  expect_cases<model::TypeElement>(cases);
  Result<model::TypeElement> t = report_from_value<model::TypeElement>(
      parsed(R"({"fullName":"N.T","name":"T","kind":"class","language":"dotnet","color":1})"));
  ASSERT_TRUE(t.has_value());
  // Lists absent from the JSON read as empty, though an explicit null for `interfaces` is an
  // error.
  EXPECT_TRUE(t->interfaces.empty() && t->files.empty() && t->dependencies.empty());
  // `language`, `file` and `line` stand beside the other keys in the JSON but are held in the
  // nested `location` of the record.
  EXPECT_EQ(t->location.language, model::Language::kDotnet);
  EXPECT_FALSE(t->location.file.has_value() || t->location.line.has_value());
  EXPECT_EQ(message<model::CodeLayer>(R"({"types":null})"),
            "invalid type: null, expected a sequence");
  // The code layer itself is strict about unknown keys, even though the type elements inside it
  // are not.
  EXPECT_EQ(message<model::CodeLayer>(R"({"nodes":[]})"),
            "unknown field `nodes`, expected one of `types`, `members`, `attributes`, `calls`");
}

TEST(TreeWords, VariantWordsFromValues) {
  // A variant is given as its bare word or as a one-key map whose value is null, and the word is
  // matched with its case: `Source` is not `source`.
  const Case modes[] = {
      {R"("source")", "ok"},
      {R"({"source":null})", "ok"},
      {R"({"source":true})", "invalid type: boolean `true`, expected unit"},
      {R"("Source")", "unknown variant `Source`, expected `compiled` or `source`"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"source":null,"compiled":null})", "invalid value: map, expected map with a single key"},
      {"3", "invalid type: integer `3`, expected string or map"},
  };
  expect_cases<model::ExtractionMode>(modes);
  EXPECT_EQ(message<model::RatchetStatus>(R"("none")"),
            "unknown variant `none`, expected one of `held`, `exceeded`, `no-budget`");
  // Wrapping the type in optional admits null but does not turn an unknown word into an absent
  // value.
  EXPECT_EQ(message<std::optional<model::ViolationType>>(R"("odd")"),
            "`odd` is not a valid violation type");
}

TEST(TreeRevisionData, NamedKeysAndASortedRest) {
  // The outer optional makes null a success, while a present value must be an object: neither the
  // revision data nor a change can be given as an array.
  const Case cases[] = {
      {"null", "ok"},
      {"[]", "invalid type: sequence, expected struct RevisionData"},
      {R"({"SHA1":"x","changes":[]})", "ok"},
      {R"({"SHA1":"x","changes":null})", "invalid type: null, expected a sequence"},
      {R"({"SHA1":"x","changes":[],"cacheFormatVersion":-1})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"SHA1":"x","changes":[["a","added"]]})",
       "invalid type: sequence, expected struct Change"},
      {R"({"SHA1":"x","changes":[{"type":"added"}]})", "missing field `name`"},
      {R"({"SHA1":"x","changes":[{"name":"a","type":"changed"}]})",
       "`changed` is not a valid change type"},
      {R"({"SHA1":"x","changes":[{"name":"a","type":"type changed","oldName":5}]})",
       "invalid type: integer `5`, expected a string"},
  };
  expect_cases<std::optional<model::RevisionData>>(cases);
  // Keys without a field of their own must survive the read, including `Name` next to `name`, and
  // 1.0 must not become 1.
  Result<std::optional<model::RevisionData>> rest =
      report_from_value<std::optional<model::RevisionData>>(parsed(
          R"({"SHA1":"x","changes":[{"name":"a","type":"pairing broken","Name":1.0}],)"
          R"("zeta":{"b":1,"a":null},"alpha":null,"B":1})"));
  ASSERT_TRUE(rest.has_value() && rest->has_value()) << rest.error().message;
  // The extra top-level keys come back in byte order, capitals first: `B`, `alpha`, `zeta`. The
  // object under `zeta` keeps its own order, `b` before `a`, so the sorting does not reach nested
  // values.
  JsonValue back = model::cli_revision_data_to_value(*rest);
  EXPECT_EQ(model::write_json_value(back, model::JsonStyle::kCompact).value(),
            R"({"SHA1":"x","changes":[{"name":"a","type":"pairing broken","Name":1.0}],)"
            R"("B":1,"alpha":null,"zeta":{"b":1,"a":null}})");
}

TEST(TreeLeaves, NumbersListsAndObjects) {
  // 4294967295 is the largest u32 and the next integer fails. A number written with a fraction is
  // refused even when whole, as 2.0 is.
  const Case u32[] = {
      {"4294967295", "ok"},
      {"4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"-1", "invalid value: integer `-1`, expected u32"},
      {"2.0", "invalid type: floating point `2.0`, expected u32"},
      {"null", "ok"},
  };
  expect_cases<std::optional<std::uint32_t>>(u32);
  const Case u64[] = {
      {"18446744073709551615", "ok"},
      {"-1", "invalid value: integer `-1`, expected u64"},
      {R"("5")", "invalid type: string \"5\", expected u64"},
  };
  expect_cases<std::optional<std::uint64_t>>(u64);
  // Without the optional, null is an error, so it is the wrapper and not the integer reader that
  // accepts it.
  EXPECT_EQ(message<std::uint64_t>("null"), "invalid type: null, expected u64");
  const Case texts[] = {
      {"[]", "ok"},
      {R"(["a",null])", "invalid type: null, expected a string"},
      {"null", "invalid type: null, expected a sequence"},
  };
  expect_cases<std::vector<std::string>>(texts);
  EXPECT_EQ(message<model::JsonObject>("[]"), "invalid type: sequence, expected a map");
  EXPECT_EQ(message<double>("true"), "invalid type: boolean `true`, expected f64");
  // The conversion works one way only: an integer reads as a double, but 2.0 does not read as an
  // integer.
  Result<double> seven = report_from_value<double>(parsed("7"));
  ASSERT_TRUE(seven.has_value());
  EXPECT_EQ(*seven, 7.0);
}

TEST(FullNameLookup, FirstObjectWithThatFullName) {
  // Each of the first three elements misses for its own reason: not an object, a `fullName` that
  // is a number, and no `fullName`. The last two both match.
  JsonValue types =
      parsed(R"([1,{"fullName":2},{"name":"A"},{"fullName":"A","line":3},{"fullName":"A"}])");
  const JsonValue* found = find_object_with_full_name(types.as_array(), "A");
  ASSERT_NE(found, nullptr);
  // Comparing addresses shows that the earlier of the two matches, at index 3, is returned, and
  // that it is the array's own element and not a copy.
  EXPECT_EQ(found, &types.as_array()[3]);
  EXPECT_EQ(find_object_with_full_name(types.as_array(), "a"), nullptr);
}

}  // namespace
}  // namespace aw::report
