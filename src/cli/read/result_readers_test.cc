// The command layer's root readers, the module and dependency readers of every family and the
// graph assembly's read-back.
#include "cli/read/result_readers.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "cli/read/cache_documents.h"
#include "model/testing/document_fixtures.h"
#include "model/testing/graph_fixtures.h"
#include "model/testing/record_testing.h"

namespace aw::cli {
namespace {

using model::testing::expect_every_family;
using model::testing::kFullModule;
using model::testing::kFullSummary;
using model::testing::kMinimalDependency;
using model::testing::kMinimalModule;

// Feeds literal JSON to the readers and compares the outcome, `ok` or an error text, so wording,
// field order and columns are all pinned here. Tables with positions go through message(), which
// binds one reader at compile time; the shared module and dependency tables go through
// expect_every_family with texts that carry no position. Later tests round-trip records and read
// back filtered modules. This summary is spliced in by with_summary(), and its 94 bytes count in
// the expected columns: `{"summary":` is 11 bytes, so the closing brace stands at 11 + 94 + 1 =
// 106.
constexpr std::string_view kSummary =
    R"({"violations":[],"error":0,"warn":0,"info":0,"totalCruised":0,"optionsUsed":{},)"
    R"("inspected":{}})";

// The default tail closes a root object. Cases that give the root as an array pass `]` instead,
// and cases about trailing text pass a longer tail.
std::string with_summary(std::string_view before, std::string_view after = "}") {
  return std::string(before) + std::string(kSummary) + std::string(after);
}

// The reader is a template argument, so T has to be spelled out at each call. Success collapses to
// `ok`, which lets one table column hold both accepted and refused inputs; the value that was read
// is dropped, so tests that look at fields call the reader directly.
template <class T, Result<T> (*Read)(std::string_view)>
std::string message(std::string_view text) {
  Result<T> r = Read(text);
  return r.has_value() ? "ok" : r.error().message;
}

TEST(GraphDocumentRoot, FormsKeysAndTrailingText) {
  struct Case {
    std::string in;
    std::string want;
  };
  // In the array form elements follow the field order, and the tail may be left out when its
  // fields are optional: four elements pass without revisionData and code, while three fail
  // because summary is required. A seventh element is not counted but reported as trailing
  // characters, at column 14 + 94 + 12 = 120. For an unknown or repeated key the column is that of
  // the key's closing quote, as in `{"modules":[],"extra"`, which is 21 bytes long.
  const Case cases[] = {
      {with_summary(R"({"modules":[],"summary":)"), "ok"},
      {with_summary(R"({"modules":[],"folders":null,"summary":)"), "ok"},
      {"{}", "missing field `modules` at line 1 column 2"},
      {with_summary(R"({"summary":)"), "missing field `modules` at line 1 column 106"},
      {R"({"modules":[],"extra":1})",
       "unknown field `extra`, expected one of `modules`, `folders`, `projects`, `summary`, "
       "`revisionData`, `code` at line 1 column 21"},
      {R"({"modules":[],"modules":5})", "duplicate field `modules` at line 1 column 23"},
      {with_summary("[[],null,null,", "]"), "ok"},
      {"[[],null,null]",
       "invalid length 3, expected struct GraphDocument with 6 elements at line 1 "
       "column 14"},
      {"[]", "invalid length 0, expected struct GraphDocument with 6 elements at line 1 column 2"},
      {with_summary("[[],null,null,", ",null,null,1]"), "trailing characters at line 1 column 120"},
      {with_summary(R"({"modules":[],"summary":)", "} \n"), "ok"},
      {with_summary(R"({"modules":[],"summary":)", "}{}"),
       "trailing characters at line 1 column 120"},
      {"null", "invalid type: null, expected struct GraphDocument at line 1 column 4"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument list. Text and bytes must give the same message, position included, which
    // is why one expected string serves both.
    EXPECT_EQ((message<model::GraphDocument, cli_read_graph_document_from_str>(c.in)), c.want);
    EXPECT_EQ((message<model::GraphDocument, cli_read_graph_document_from_slice>(c.in)), c.want);
  }
}

TEST(GraphDocumentRoot, BytesAreCheckedAsUtf8AndBothRunTheCompletionSteps) {
  // The byte 0xff cannot occur in UTF-8. It sits inside an otherwise complete document, so nothing
  // else in the input can be the cause of the refusal.
  std::string bad = with_summary(
      "{\"modules\":[{\"source\":\"\xff\",\"dependencies\":[],"
      "\"valid\":true}],\"summary\":");
  // For the text reader just the failure is pinned, not its message; the exact wording is checked
  // on the byte reader below.
  EXPECT_TRUE(cli_read_graph_document_from_str(bad).has_value() == false);
  Result<model::GraphDocument> bytes = cli_read_graph_document_from_slice(bad);
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(model::testing::unplaced(bytes.error().message), "invalid unicode code point");

  // Both the module's language and the summary's `inspected` are left out on purpose. Finding them
  // after the read proves that they were derived from `a.ts` and the module list and not copied
  // from the input.
  const std::string text =
      R"({"modules":[{"source":"a.ts","dependencies":[],"valid":true}],"summary":{"violations":[],)"
      R"("error":0,"warn":0,"info":0,"totalCruised":1,"optionsUsed":{}}})";
  // Both readers have the same signature, so they fit in one list of function pointers; a reader
  // with another result type would need its own loop.
  for (auto read : {cli_read_graph_document_from_str, cli_read_graph_document_from_slice}) {
    Result<model::GraphDocument> doc = read(text);
    ASSERT_TRUE(doc.has_value()) << doc.error().message;
    EXPECT_EQ(doc->modules[0].language, model::Language::kTypeScript);
    ASSERT_TRUE(doc->summary.inspected.has_value());
    EXPECT_EQ(doc->summary.inspected->size(), 1u);
  }
}

TEST(GraphDocumentRoot, FullDocumentRoundTripsThroughEveryEntryPoint) {
  // The completion steps must not alter a document that is already complete. The full module names
  // its language, and `README` has no extension to derive one from, so a language added to it
  // would show up as a difference in the written text.
  std::string text = R"({"modules":[)" + std::string(kFullModule) + "," +
                     R"({"source":"README","dependencies":[],"valid":true}],"folders":[)" +
                     std::string(model::testing::kFullFolder) + R"(],"projects":[],"summary":)" +
                     std::string(kFullSummary) + "}";
  model::testing::expect_round_trip<model::GraphDocument>(text);
  for (auto read : {cli_read_graph_document_from_str, cli_read_graph_document_from_slice}) {
    Result<model::GraphDocument> doc = read(text);
    ASSERT_TRUE(doc.has_value()) << doc.error().message;
    std::string again;
    // Writing the result again and comparing bytes also pins the key order and the omission of
    // absent fields, which a comparison of records would not show.
    ASSERT_TRUE(model::cli_write_graph_document_json(*doc, again).has_value());
    EXPECT_EQ(again, text);
  }
}

TEST(LightGraph, SkipsWhatItDoesNotNameAndKeepsWordsAsText) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  // A skipped value is still parsed, so `[1,]` under an unknown key fails at its bracket, column
  // 26. Absent and null differ by kind of field: an optional one such as `code` accepts both,
  // while a defaulted list such as `dependencies` or `files` may be absent but not null. That is
  // also why `[]` is a valid code layer and a valid type, yet not a valid module, whose source is
  // required. Words such as `klingon` and `warp` pass because the light records hold plain
  // strings.
  const Case cases[] = {
      {R"({"modules":[],"extra":{"a":[1,{"b":null}]}})", "ok"},
      {R"({"modules":[],"extra":[1,]})", "expected value at line 1 column 26"},
      {R"({"modules":[{"source":"a","language":"klingon","dependencies":[)"
       R"({"resolved":"b","dependencyTypes":["warp"],"dependencyKind":"x","instability":1}]}]})",
       "ok"},
      {R"({"modules":[{"source":"a","source":"b"}]})",
       "duplicate field `source` at line 1 column 34"},
      {R"({"modules":[[]]})",
       "invalid length 0, expected struct LightModule with 5 elements at line 1 column 14"},
      {R"({"modules":[{"source":"a","dependencies":[[]]}]})",
       "invalid length 0, expected struct LightDependency with 7 elements at line 1 column 44"},
      {R"({"modules":[{"source":"a","dependencies":null}]})",
       "invalid type: null, expected a sequence at line 1 column 45"},
      {R"({"modules":[],"code":[]})", "ok"},
      {R"({"modules":[],"code":{"types":[[]]}})", "ok"},
      {R"({"modules":[],"code":{"types":[{"files":null}]}})",
       "invalid type: null, expected a sequence at line 1 column 44"},
      {R"({"code":null})", "missing field `modules` at line 1 column 13"},
      {"[]", "invalid length 0, expected struct LightGraph with 2 elements at line 1 column 2"},
      {"null", "invalid type: null, expected struct LightGraph at line 1 column 4"},
      {R"({"modules":[],"x":1} x)", "trailing characters at line 1 column 22"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ((message<LightGraph, cli_read_light_graph_from_str>(c.in)), c.want);
  }
}

TEST(LightGraph, ReadsAWholeResultDocument) {
  // The input mixes keys that the light records name with ones they must pass over, such as the
  // whole summary and the type's `fullName`, `kind` and `line`. A full result gaining new keys
  // therefore does not break this reader.
  std::string text = R"({"modules":[)" + std::string(kFullModule) + R"(],"summary":)" +
                     std::string(kFullSummary) +
                     R"(,"code":{"types":[{"fullName":"N.T","name":"T","kind":"class",)"
                     R"("assembly":"N","files":["t.cs"],"language":"dotnet","file":"t.cs",)"
                     R"("line":3}]}})";
  Result<LightGraph> graph = cli_read_light_graph_from_str(text);
  ASSERT_TRUE(graph.has_value()) << graph.error().message;
  ASSERT_EQ(graph->modules.size(), 1u);
  const LightModule& m = graph->modules[0];
  EXPECT_EQ(m.source, "src/a.ts");
  // Compared with a string and not with an enum value, unlike in the full document. Comparing an
  // optional with a plain value is false when the optional is empty, so a missing key fails here
  // as well.
  EXPECT_EQ(m.language, "typescript");
  EXPECT_EQ(m.project, "web");
  ASSERT_EQ(m.dependencies.size(), 2u);
  EXPECT_EQ(m.dependencies[0].dependency_kind, "call");
  EXPECT_EQ(m.dependencies[0].instability, 1.0);
  EXPECT_EQ(m.dependencies[1].core_module, true);
  ASSERT_TRUE(graph->code.has_value());
  // The aggregate is filled by position as file, files, assembly. Reordering the members of
  // LightType would silently change what this line expects.
  EXPECT_EQ(graph->code->types,
            (std::vector<LightType>{LightType{"t.cs", {"t.cs"}, std::string("N")}}));
}

TEST(Pointer, KeysAndBytes) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  // Unlike the light records, this one refuses unknown keys, and key names are case-sensitive.
  // Both fields are required, so a one-element array is too short. For the broken string the
  // column is that of the closing quote, where the truncated sequence is noticed: eight bytes
  // before it, the byte 0xc3 as the ninth, the quote as column 10.
  const Case cases[] = {
      {R"({"key":"k","digest":"sha256:00"})", "ok"},
      {R"(["k","d"])", "ok"},
      {R"(["k"])", "invalid length 1, expected struct Pointer with 2 elements at line 1 column 5"},
      {R"({"key":"k","digest":"d","x":1})",
       "unknown field `x`, expected `key` or `digest` at line 1 column 27"},
      {R"({"Key":"k"})", "unknown field `Key`, expected `key` or `digest` at line 1 column 6"},
      {R"({"key":"k","digest":5})",
       "invalid type: integer `5`, expected a string at line 1 column 21"},
      {R"({"digest":"d"})", "missing field `key` at line 1 column 14"},
      {"{\"key\":\"\xc3\",\"digest\":\"d\"}", "invalid unicode code point at line 1 column 10"},
      {"null", "invalid type: null, expected struct Pointer at line 1 column 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ((message<Pointer, cli_read_pointer_from_slice>(c.in)), c.want);
  }
}

TEST(ModuleFromValue, EveryFamilyJudgesAlike) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  // A bad value is reported as soon as it is met, before missing fields are looked for:
  // `{"valid":"yes"}` complains about the type although source is absent too. Missing fields are
  // reported in declaration order, so `{}` names source first. The array form needs just the three
  // leading required elements out of 25. Null is accepted for optional fields such as `followable`
  // and `dependents`, but not for the required `dependencies`.
  const Case cases[] = {
      {kMinimalModule, "ok"},
      {R"({"valid":true,"dependencies":[],"source":"a"})", "ok"},
      {R"(["a",[],true])", "ok"},
      {R"({"source":"a","dependencies":[],"valid":true,"followable":null})", "ok"},
      {R"({"source":"a","dependencies":[],"valid":true,"followable":1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"source":"a","dependencies":null,"valid":true})",
       "invalid type: null, expected a sequence"},
      {R"({"source":"a","dependencies":[],"valid":true,"dependents":null})", "ok"},
      {"{}", "missing field `source`"},
      {R"({"dependencies":[]})", "missing field `source`"},
      {R"({"source":"a","valid":true})", "missing field `dependencies`"},
      {R"({"valid":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"Source":"a"})",
       "unknown field `Source`, expected one of `source`, `dependencies`, `valid`, `dependents`, "
       "`followable`, `matchesDoNotFollow`, `matchesFocus`, `matchesReaches`, "
       "`matchesHighlight`, `coreModule`, `couldNotResolve`, `dependencyTypes`, `license`, "
       "`orphan`, `reachable`, `reaches`, `rules`, `consolidated`, `instability`, "
       "`experimentalStats`, `checksum`, `language`, `project`, `namespaces`, `attribution`"},
      {R"(["a",[]])", "invalid length 2, expected struct Module with 25 elements"},
      {"[]", "invalid length 0, expected struct Module with 25 elements"},
      {"5", "invalid type: integer `5`, expected struct Module"},
      {R"({"source":"a","dependencies":[],"valid":true,"instability":true})",
       "invalid type: boolean `true`, expected f64"},
      {R"({"source":"a","dependencies":[],"valid":true,"language":"TypeScript"})",
       "`TypeScript` is not a valid language"},
      {R"({"source":"a","dependencies":[],"valid":true,"attribution":"guess"})",
       "`guess` is not a valid attribution"},
      {R"({"source":"a","dependencies":[],"valid":true,"dependencyTypes":["nope"]})",
       "`nope` is not a valid dependency type"},
      {R"({"source":"a","dependencies":[],"valid":true,"experimentalStats":{"size":1}})",
       "missing field `topLevelStatementCount`"},
  };
  for (const Case& c : cases) {
    // These expected texts carry no position, since a parsed value no longer knows where it stood
    // in the input. Repeated keys are left out of this table and tested on the text reader further
    // down.
    expect_every_family<model::Module>(c.in, c.want);
  }
  // The integer 1 must arrive as the double 1.0. The table above shows just that a boolean is
  // refused for this field, so the widening needs its own check.
  Result<model::Module> m =
      cli_module_from_value(*model::parse_json(R"({"source":"a","dependencies":[],"valid":true,)"
                                               R"("instability":1})"));
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->instability, 1.0);
}

TEST(ModuleLists, OptionalListsJudgedAlikeByEveryFamily) {
  // Wraps one extra member in a module that is otherwise complete, so the outcome depends on that
  // member alone. The argument must be a full `"key":value` pair without a leading comma.
  auto m = [](std::string_view rest) {
    return R"({"source":"a","dependencies":[],"valid":true,)" + std::string(rest) + "}";
  };
  struct Case {
    std::string in;
    std::string_view want;
  };
  // Null is fine for the list as a whole but not for an element inside it: `"rules":null` passes
  // while `"dependents":[null]` fails. Elements may themselves be arrays in field order, as in
  // `["r","warn"]`. The last case places the bad element third, after two good ones, to show that
  // a later failure still ends the read.
  const Case cases[] = {
      {m(R"("rules":null)"), "ok"},
      {m(R"("rules":[])"), "ok"},
      {m(R"("dependents":[null])"), "invalid type: null, expected a string"},
      {m(R"("dependents":["a",3])"), "invalid type: integer `3`, expected a string"},
      {m(R"("rules":[{"name":"r"}])"), "missing field `severity`"},
      {m(R"("rules":[{"name":"r","severity":"warn","comment":"c"}])"),
       "unknown field `comment`, expected `name` or `severity`"},
      {m(R"("rules":[["r","warn"]])"), "ok"},
      {m(R"("rules":[["r"]])"), "invalid length 1, expected struct RuleSummary with 2 elements"},
      {m(R"("rules":[["r","fatal"]])"), "`fatal` is not a valid severity"},
      {m(R"("reachable":[{"value":"true","asDefinedInRule":"r","matchedFrom":"m"}])"),
       "invalid type: string \"true\", expected a boolean"},
      {m(R"("reaches":[{"modules":null,"asDefinedInRule":"r"}])"),
       "invalid type: null, expected a sequence"},
      {m(R"("reaches":[{"modules":[]}])"), "missing field `asDefinedInRule`"},
      {m(R"("rules":[["a","warn"],["b","info"],["c",1]])"),
       "invalid type: integer `1`, expected a string"},
  };
  for (const Case& c : cases) {
    expect_every_family<model::Module>(c.in, c.want);
  }
  // An empty list must stay distinct from an absent one. `ok` in the table cannot show this, so
  // the optional is examined here: it has to hold a value, and that value has to be empty.
  Result<model::Module> empty = cli_module_from_value(*model::parse_json(m(R"("rules":[])")));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->rules.has_value() && empty->rules->empty());
}

TEST(ModuleFromValue, LongArraysFailByFamily) {
  std::string long_module = R"(["a",[],true)";
  // Three elements are already there and the loop adds 23 nulls, for i from 3 to 25, which makes
  // 26: one more than the record's 25 fields. A field added to Module moves this bound and the
  // messages below.
  for (int i = 3; i < 26; ++i) {
    long_module += ",null";
  }
  long_module += "]";
  // The families differ here, so each message is compared by itself and not through
  // expect_every_family. The text reader stops after the 25th element and finds something other
  // than the closing bracket; the other two know the full length and report 26.
  model::testing::FamilyMessages m = model::testing::family_messages<model::Module>(long_module);
  EXPECT_EQ(m.text, "trailing characters");
  EXPECT_EQ(m.value, "invalid length 26, expected fewer elements in array");
  EXPECT_EQ(m.content, "invalid length 26, expected 25 elements in sequence");
}

TEST(DependencyFromValue, EveryFamilyJudgesAlike) {
  // Nineteen elements is the shortest array accepted, because the nineteenth field, `valid`, is
  // the last required one. The nine fields after it, from `rules` to `approximate`, may be left
  // out.
  std::string nineteen = R"(["m",null,null,"r",false,[],null,true,false,false,null,null,false,)"
                         R"(null,null,false,null,"cjs",true])";
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  // The length in an error is the index of the first required element that is missing, not the
  // size of the array: `["m","node:"]` has two elements, but the absent mimeType is tolerated and
  // `resolved` at index 3 is not, hence `invalid length 3`. A line must fit in 32 bits, so
  // 4294967296 is the first value too large, and 2.0 is refused although it is a whole number. A
  // null line passes, which lets the case go on to fail at instability.
  const Case cases[] = {
      {kMinimalDependency, "ok"},
      {nineteen, "ok"},
      {R"(["m","node:"])", "invalid length 3, expected struct Dependency with 28 elements"},
      {R"({"module":"m","protocol":null})", "missing field `resolved`"},
      {R"({"module":"m","protocol":"jsr:"})", "`jsr:` is not a valid protocol"},
      {R"({"module":"m","moduleSystem":null})", "invalid type: null, expected a string"},
      {R"({"module":"m","moduleSystem":"umd"})", "`umd` is not a valid module system"},
      {R"({"module":"m","line":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"module":"m","line":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"module":"m","line":2.0})", "invalid type: floating point `2.0`, expected u32"},
      {R"({"module":"m","line":null,"instability":"x"})",
       "invalid type: string \"x\", expected f64"},
      {R"({"module":"m","followable":null})", "invalid type: null, expected a boolean"},
      {R"({"module":"m","dependencyTypes":null})", "invalid type: null, expected a sequence"},
      {R"({"module":"m","dependencyKind":"weird"})", "`weird` is not a valid dependency kind"},
      {R"({"x":1,"module":"m"})",
       "unknown field `x`, expected one of `module`, `protocol`, `mimeType`, `resolved`, "
       "`coreModule`, `dependencyTypes`, `license`, `followable`, `dynamic`, "
       "`exoticallyRequired`, `exoticRequire`, `matchesDoNotFollow`, `couldNotResolve`, "
       "`preCompilationOnly`, `typeOnly`, `circular`, `cycle`, `moduleSystem`, `valid`, `rules`, "
       "`instability`, `line`, `column`, `dependencyKind`, `member`, `sidecar`, `declared`, "
       "`approximate`"},
  };
  for (const Case& c : cases) {
    expect_every_family<model::Dependency>(c.in, c.want);
  }
  // Cuts from the last comma, which removes `,true]`, and closes the array again. The eighteen
  // elements left lack `valid` at index 18, so size and reported length agree here.
  std::string eighteen = nineteen.substr(0, nineteen.rfind(',')) + "]";
  expect_every_family<model::Dependency>(
      eighteen, "invalid length 18, expected struct Dependency with 28 elements");
}

TEST(ModuleReaders, TextTwinsPlaceErrorsAndRefuseRepeatedKeys) {
  // The second `source` is refused at its closing quote: `{"source":"a",` takes 14 bytes and the
  // quoted key 8 more, which gives column 22.
  EXPECT_EQ((message<model::Module, cli_read_module_from_str>(R"({"source":"a","source":"b"})")),
            "duplicate field `source` at line 1 column 22");
  // Columns count bytes, not characters. The string opens at column 11, the two bytes of an
  // unfinished three-byte sequence fill columns 12 and 13, and the error falls on the quote at
  // column 14.
  EXPECT_EQ(
      (message<model::Dependency, cli_read_dependency_from_slice>("{\"module\":\"\xe2\x82\"}")),
      "invalid unicode code point at line 1 column 14");
  EXPECT_EQ((message<model::Module, cli_read_module_from_slice>(kFullModule)), "ok");
  EXPECT_EQ((message<model::Dependency, cli_read_dependency_from_str>(kMinimalDependency)), "ok");
  model::testing::expect_round_trip<model::Module>(kFullModule);
  model::testing::expect_round_trip<model::Dependency>(model::testing::kFullDependency);
}

TEST(KeysAndScalars, EscapedKeysStrayBlanksAndOptionalNumbers) {
  EXPECT_EQ((message<model::Dependency, cli_read_dependency_from_str>(
                R"({"modul\u0065":"m","resolved ":"r"})")),
            "unknown field `resolved `, expected one of `module`, `protocol`, `mimeType`, "
            "`resolved`, `coreModule`, `dependencyTypes`, `license`, `followable`, `dynamic`, "
            "`exoticallyRequired`, `exoticRequire`, `matchesDoNotFollow`, `couldNotResolve`, "
            "`preCompilationOnly`, `typeOnly`, `circular`, `cycle`, `moduleSystem`, `valid`, "
            "`rules`, `instability`, `line`, `column`, `dependencyKind`, `member`, `sidecar`, "
            "`declared`, `approximate` at line 1 column 30");
  struct Case {
    std::string_view in;
    std::string_view u32, i64, u64, f64, flag;
  };
  // The rows walk the limits of each type. 4294967296 is one past 32 bits; 9223372036854775808 is
  // one past the signed 64-bit range but fits unsigned. Integers that fit neither 64-bit type, and
  // `-0`, are read as floating point, so their error changes from an invalid value to an invalid
  // type, while f64 accepts them. 1e400 is beyond a double and `01` is not a JSON number, so those
  // fail alike for each type.
  const Case cases[] = {
      {" null", "ok", "ok", "ok", "ok", "ok"},
      {"nul", "EOF while parsing a value", "EOF while parsing a value", "EOF while parsing a value",
       "EOF while parsing a value", "EOF while parsing a value"},
      {"4294967296", "invalid value: integer `4294967296`, expected u32", "ok", "ok", "ok",
       "invalid type: integer `4294967296`, expected a boolean"},
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected u32",
       "invalid value: integer `9223372036854775808`, expected i64", "ok", "ok",
       "invalid type: integer `9223372036854775808`, expected a boolean"},
      {"-9223372036854775809", "invalid type: floating point `-9.223372036854776e18`, expected u32",
       "invalid type: floating point `-9.223372036854776e18`, expected i64",
       "invalid type: floating point `-9.223372036854776e18`, expected u64", "ok",
       "invalid type: floating point `-9.223372036854776e18`, expected a boolean"},
      {"18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected u32",
       "invalid type: floating point `1.8446744073709552e19`, expected i64",
       "invalid type: floating point `1.8446744073709552e19`, expected u64", "ok",
       "invalid type: floating point `1.8446744073709552e19`, expected a boolean"},
      {"-1", "invalid value: integer `-1`, expected u32", "ok",
       "invalid value: integer `-1`, expected u64", "ok",
       "invalid type: integer `-1`, expected a boolean"},
      {"-0", "invalid type: floating point `-0.0`, expected u32",
       "invalid type: floating point `-0.0`, expected i64",
       "invalid type: floating point `-0.0`, expected u64", "ok",
       "invalid type: floating point `-0.0`, expected a boolean"},
      {"1e400", "number out of range", "number out of range", "number out of range",
       "number out of range", "number out of range"},
      {R"("7")", "invalid type: string \"7\", expected u32",
       "invalid type: string \"7\", expected i64", "invalid type: string \"7\", expected u64",
       "invalid type: string \"7\", expected f64",
       "invalid type: string \"7\", expected a boolean"},
      {"01", "invalid number", "invalid number", "invalid number", "invalid number",
       "invalid number"},
  };
  // The sample argument just carries the type to read; its value is not used. The reader is asked
  // for an optional, which is why ` null` is `ok` in all five columns, and the position is
  // stripped so that the table can list bare messages.
  auto text = [](auto sample, std::string_view in) {
    using T = decltype(sample);
    Result<std::optional<T>> r = model::read_json_text<std::optional<T>>(in);
    return r.has_value() ? std::string("ok") : model::testing::unplaced(r.error().message);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(text(std::uint32_t{}, c.in), c.u32);
    EXPECT_EQ(text(std::int64_t{}, c.in), c.i64);
    EXPECT_EQ(text(std::uint64_t{}, c.in), c.u64);
    EXPECT_EQ(text(double{}, c.in), c.f64);
    EXPECT_EQ(text(bool{}, c.in), c.flag);
  }
}

TEST(RecordTexts, EveryRecordRoundTripsThroughEachEntryPoint) {
  // All optional fields are filled in, so a field forgotten in one of the describe functions would
  // turn up as an unknown key or a lost value.
  model::testing::expect_round_trip<LightGraph>(
      R"({"modules":[{"source":"a","dependencies":[{"resolved":"b","dependencyTypes":["x"],)"
      R"("coreModule":false,"couldNotResolve":true,"license":"MIT","instability":0.5,)"
      R"("dependencyKind":"k"}],"language":"l","namespaces":[],"project":"p"}],)"
      R"("code":{"types":[{"file":"f","files":["f"],"assembly":"A"}]}})");
  model::testing::expect_round_trip<Pointer>(R"({"key":"k","digest":"sha256:0f"})");
  model::testing::expect_round_trip<Counts>(
      R"({"modules":3,"dependencies":0,"violations":{"error":1,"warn":2,"info":0}})");
  model::testing::expect_round_trip<Timings>(R"({"extract":12,"answer":0})");
  // The keys are in byte order, where capitals come before small letters: `B` is 0x42 and `a` is
  // 0x61. The name set below follows the same order, with `a` ahead of the longer `ab`.
  model::testing::expect_round_trip<RuleCountsMap>(
      R"({"B":{"fromMatches":1,"toMatches":2,"violations":3},"a":{"fromMatches":0,)"
      R"("toMatches":0,"violations":0}})");
  // The second number is the largest unsigned 64-bit value, 2^64 - 1. Passing through a double
  // would round it, so this also guards the exactness of large integers.
  model::testing::expect_round_trip<StampMap>(R"({"a/b":[1,18446744073709551615]})");
  model::testing::expect_round_trip<NameSet>(R"(["A","a","ab"])");
}

TEST(FilteredModules, ReadBackKeepsOrderAndRefusesToDropAModule) {
  Result<model::Module> a = cli_read_module_from_str(kFullModule);
  ASSERT_TRUE(a.has_value());
  std::vector<model::JsonValue> values;
  // The first value comes from the writer's side and the second from parsed text, so the read-back
  // is tried on both sources of values.
  values.push_back(model::cli_module_to_value(*a));
  values.push_back(*model::parse_json(kMinimalModule));
  // The parameter is taken by value, so passing the named vector copies it and leaves the
  // originals usable for the second call below. Moving it in here would leave that call without
  // its two good modules.
  Result<std::vector<model::Module>> back = cli_read_back_filtered_modules(values);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[0], *a);
  EXPECT_EQ((*back)[1].source, "a.ts");

  // The bad value is put last, after two that have just read back well. The call must still fail
  // as a whole and not return the two good modules.
  values.push_back(*model::parse_json(R"({"source":"b.ts","dependencies":[],"valid":true,"x":1})"));
  Result<std::vector<model::Module>> refused = cli_read_back_filtered_modules(values);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::kInternal);
  // Searching backwards from position 0 can match just at the start, so a result of 0 means that
  // the message begins with this text. The list of accepted keys that follows is left out, so a
  // new Module field does not disturb this check.
  EXPECT_EQ(refused.error().message.rfind("a module kept by the exclude or includeOnly filter "
                                          "does not read back: unknown field `x`",
                                          0),
            0u);
}

}  // namespace
}  // namespace aw::cli
