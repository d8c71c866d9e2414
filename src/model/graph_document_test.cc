/*
 * Exercises a graph document through its forms: compact and pretty text, the sequential value
 * tree, the parallel value tree, and a document read from separately supplied module texts. Most
 * tests start from full_document() or a small JSON literal, convert it one way, and compare the
 * result with another route to the same data. Reading does more than parse, since it fills in
 * module languages and the summary's inspected counts, so several expectations differ on purpose
 * from the text that was read. The helpers at the top turn a document into text and a failed read
 * into its message, while expected partial trees are cut out of the whole conversion.
 */
#include "model/graph_document.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/testing/temp_folder.h"
#include "model/testing/document_fixtures.h"
#include "model/testing/record_testing.h"

namespace aw::model {
namespace {

using testing::expect_message;
using testing::full_document;

// Has no `inspected` key, so a document read with this summary shows what the reader fills in. It
// is 79 bytes long, and some columns wanted in ReadingFaults are counted from that length, so
// changing it moves them.
constexpr std::string_view kEmptySummary =
    R"({"violations":[],"error":0,"warn":0,"info":0,"totalCruised":0,"optionsUsed":{}})";

// Uses EXPECT rather than ASSERT because a function that returns a value cannot hold a fatal gtest
// assertion. After a failed write the caller goes on with whatever text `out` holds.
std::string compact(const GraphDocument& doc) {
  std::string out;
  EXPECT_TRUE(cli_write_graph_document_json(doc, out).has_value());
  return out;
}

// The text of the error with which reading `text` as a document fails, or "ok" when it reads.
std::string document_message(std::string_view text) {
  Result<GraphDocument> doc = read_graph_document_from_str(text);
  return doc.has_value() ? std::string("ok") : doc.error().text();
}

// Pins an intended asymmetry: a new document is written without `inspected`, yet reading that same
// text gives a document in which it is present and empty.
TEST(GraphDocument, EmptyDocumentIsWrittenWithTwoKeysAndReadsBackWithInspected) {
  std::string want = R"({"modules":[],"summary":)" + std::string(kEmptySummary) + "}";
  EXPECT_EQ(compact(new_graph_document()), want);
  Result<GraphDocument> read = read_graph_document_from_str(want);
  ASSERT_TRUE(read.has_value()) << read.error().text();
  GraphDocument expected = new_graph_document();
  // An empty map is not the same as an absent one, so the comparison below would fail without this
  // assignment.
  expected.summary.inspected = ReceiptMap{};
  EXPECT_EQ(*read, expected);
}

// Takes the compact text as the reference, then requires the pretty text, both value conversions
// and the reprinted value to agree with it.
TEST(GraphDocument, FullDocumentAgreesInEveryFormAndReadsBackEqual) {
  GraphDocument doc = full_document();
  std::string text = compact(doc);
  Result<GraphDocument> read = read_graph_document_from_str(text);
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_EQ(*read, doc);
  // Writing the document again checks bytes as well as record equality, so the order and spelling
  // of what is written must survive a read.
  EXPECT_EQ(compact(*read), text);

  std::string pretty;
  ASSERT_TRUE(cli_write_graph_document_json_pretty(doc, pretty).has_value());
  // The pretty writer ends at the closing brace without a newline; a caller that wants one adds
  // it, as SavedDocumentReadsBackEqual does.
  EXPECT_EQ(pretty.back(), '}');
  Result<GraphDocument> reread = read_graph_document_from_str(pretty);
  ASSERT_TRUE(reread.has_value()) << reread.error().text();
  EXPECT_EQ(*reread, doc);

  // The tree parsed from the compact text is the yardstick for the four comparisons that follow.
  // Pretty and compact texts differ in whitespace, so they are compared as trees and not as
  // strings.
  Result<JsonValue> parsed = parse_json(text);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parse_json(pretty), *parsed);
  EXPECT_EQ(cli_graph_document_to_value(doc), *parsed);
  EXPECT_EQ(graph_document_to_value_parallel(doc, IncludeCode::kYes), *parsed);
  EXPECT_EQ(*write_json_value(cli_graph_document_to_value(doc), JsonStyle::kCompact), text);
}

// The job hands back two pieces: a root object in which `modules` is an empty array, and the
// converted modules beside it. Whoever joins them must put the modules back in that first slot.
TEST(GraphDocument, ParallelConversionLeavesModulesEmptyAndCodeOutOnRequest) {
  GraphDocument doc = full_document();
  GraphPartsValues parts = graph_parts_to_values_job(doc, IncludeCode::kNo);
  const JsonObject& root = parts.root.as_object();
  // Of the six document keys, `code` is missing when it is not asked for, which leaves five, with
  // `modules` at index 0 and `revisionData` at index 4.
  ASSERT_EQ(root.size(), 5u);
  EXPECT_EQ(root.at(0).key(), "modules");
  EXPECT_TRUE(root.at(0).value().as_array().empty());
  EXPECT_EQ(root.at(4).key(), "revisionData");
  EXPECT_EQ(parts.modules.size(), 2u);

  GraphPartsValues with_code = graph_parts_to_values_job(doc, IncludeCode::kYes);
  const JsonObject& full_root = with_code.root.as_object();
  // When asked for, `code` comes after the other keys, so the positions of the earlier ones do not
  // depend on the choice.
  EXPECT_EQ(full_root.at(full_root.size() - 1).key(), "code");
}

// The sequential conversion is the reference, and each thread limit must give an equal tree. This
// guards the order of modules, which could otherwise depend on which task finishes first.
TEST(GraphDocument, ParallelConversionIsTheSameWhateverTheNumberOfThreads) {
  GraphDocument doc = testing::synthetic_document(3000, 3);
  JsonValue sequential = cli_graph_document_to_value(doc);
  for (std::size_t threads : {1, 2, 8}) {
    SCOPED_TRACE(threads);
    // The limit holds while this object lives. It is destroyed at the end of each round, so a
    // limit of 1 does not carry over into the rounds for 2 and 8.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    EXPECT_EQ(graph_document_to_value_parallel(doc, IncludeCode::kYes), sequential);
  }
  // With no modules there is nothing to share out among tasks; the job must still return, with an
  // empty module list.
  GraphDocument empty = new_graph_document();
  GraphPartsValues parts = graph_parts_to_values_job(empty, IncludeCode::kYes);
  EXPECT_TRUE(parts.modules.empty());
}

// The object with only the members whose key `keep` accepts, each as it is.
template <class Keep>
JsonValue kept_members(const JsonValue& object, Keep keep) {
  JsonObject out;
  for (const JsonMember& m : object.as_object()) {
    if (keep(m.key())) {
      out.append_new(m.key(), m.value());
    }
  }
  return JsonValue(std::move(out));
}

bool one_of(std::string_view key, std::initializer_list<std::string_view> keys) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Expected trees are not spelled out by hand but cut from the sequential whole conversion, so the
// test states that asking for parts equals converting everything and then dropping the rest.
TEST(GraphDocument, PartsAreTheWholeConversionWithTheRestLeftOut) {
  GraphDocument doc = full_document();
  // The summary is given a rule set and a vacuous rule so that the case leaving out `ruleSetUsed`
  // and `vacuousRules` has something to remove.
  JsonObject rule_set;
  rule_set.append_new("forbidden", JsonArray{});
  doc.summary.rule_set_used = std::move(rule_set);
  doc.summary.vacuous_rules = std::vector<VacuousRule>{{"ghost", "from", "warn"}};
  const JsonValue whole = cli_graph_document_to_value(doc);
  // Both are references into `whole`, which is const and outlives them; the expected trees below
  // are built from copies.
  const JsonValue& summary = *whole.find("summary");
  const JsonValue& code = *whole.find("code");
  // Guards against a hollow pass: with no types or modules, the per-key comparisons below would
  // hold for empty lists whatever the conversion did.
  ASSERT_FALSE(code.find("types")->as_array().empty());
  ASSERT_FALSE(whole.find("modules")->as_array().empty());

  // Builds an expected root from the named keys and swaps in the given parts. `keys` must include
  // `modules` and `summary`, since their lookups are dereferenced unchecked. When `code` is not
  // among the keys, `code_value` goes unused, which is why such cases pass a null value.
  auto root = [&](std::initializer_list<std::string_view> keys, JsonValue modules,
                  JsonValue summary_value, JsonValue code_value) {
    JsonValue out = kept_members(whole, [&](std::string_view k) { return one_of(k, keys); });
    *out.find("modules") = std::move(modules);
    *out.find("summary") = std::move(summary_value);
    if (JsonValue* c = out.find("code")) {
      *c = std::move(code_value);
    }
    return out;
  };
  JsonArray placed;
  for (const JsonValue& m : whole.find("modules")->as_array()) {
    JsonValue module = kept_members(m, [](std::string_view k) {
      return one_of(k, {"source", "dependencies"});
    });
    // Narrowing works at two levels: the module has already lost its other keys, and now each
    // dependency is replaced in place. `module` is a copy, so `whole` keeps its full dependencies
    // for the later cases.
    for (JsonValue& d : module.find("dependencies")->as_array()) {
      d = kept_members(d, [](std::string_view k) {
        return one_of(k, {"resolved", "line", "column"});
      });
    }
    placed.push_back(std::move(module));
  }
  // A module without `matchesFocus` keeps just its `source`; the key is not expected as null.
  JsonArray focus;
  for (const JsonValue& m : whole.find("modules")->as_array()) {
    focus.push_back(kept_members(m, [](std::string_view k) {
      return one_of(k, {"source", "matchesFocus"});
    }));
  }
  JsonArray places;
  for (const JsonValue& t : code.find("types")->as_array()) {
    places.push_back(kept_members(t, [](std::string_view k) {
      return one_of(k, {"fullName", "line", "column"});
    }));
  }
  // The expected code layer for the case with type keys holds nothing but `types`.
  JsonObject code_places;
  code_places.append_new("types", JsonValue(std::move(places)));

  struct Case {
    std::string_view name;
    DocumentParts parts;
    JsonValue want;
  };
  // Code is the one part that has to be switched on; the other fields already ask for everything
  // by default, so this case must equal the whole conversion.
  DocumentParts everything;
  everything.code = IncludeCode::kYes;
  DocumentParts no_code;
  // Switching modules off still leaves an empty `modules` array in the expected root, while
  // folders, projects and revision data vanish together with their keys.
  DocumentParts summary_only;
  summary_only.modules = false;
  summary_only.folders = false;
  summary_only.revision_data = false;
  summary_only.summary_left_out = {"ruleSetUsed", "vacuousRules", "violations"};
  DocumentParts placing;
  placing.module_keys = {"source", "dependencies"};
  placing.dependency_keys = {"resolved", "line", "column"};
  placing.code = IncludeCode::kYes;
  placing.type_keys = {"fullName", "line", "column"};
  // This one switch takes away `projects` as well as `folders`: the expected root for this case
  // lists neither.
  placing.folders = false;
  DocumentParts focused;
  // Without `dependencies` among the module keys, the converted modules must not carry that member
  // at all, not even as an empty array.
  focused.module_keys = {"matchesFocus", "source"};
  // `placed`, `code_places` and `focus` are moved into this table, so they must not be used after
  // it.
  const Case cases[] = {
      {"everything", everything, whole},
      {"no code layer", no_code,
       root({"modules", "folders", "projects", "summary", "revisionData"}, *whole.find("modules"),
            summary, JsonValue())},
      {"the summary alone", summary_only,
       root({"modules", "summary"}, JsonValue(JsonArray{}),
            kept_members(summary,
                         [](std::string_view k) {
                           return !one_of(k, {"ruleSetUsed", "vacuousRules", "violations"});
                         }),
            JsonValue())},
      {"places", placing,
       root({"modules", "summary", "revisionData", "code"}, JsonValue(std::move(placed)), summary,
            JsonValue(std::move(code_places)))},
      {"module keys without dependencies", focused,
       root({"modules", "folders", "projects", "summary", "revisionData"},
            JsonValue(std::move(focus)), summary, JsonValue())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(graph_document_parts_to_value_parallel(doc, c.parts), c.want);
  }
  // Ties the two entry points together: default parts mean the same as the whole parallel
  // conversion without code.
  DocumentParts defaults;
  EXPECT_EQ(graph_document_parts_to_value_parallel(doc, defaults),
            graph_document_to_value_parallel(doc, IncludeCode::kNo));
}

TEST(GraphDocument, TheRuleSetOfViolationsKeepsTheNamedRulesOfTheSearchedLists) {
  GraphDocument doc = full_document();
  // The rest of the test depends on this: the violated rule in the fixture is `no-b`, the name
  // that the rule set below is filtered by.
  ASSERT_EQ(doc.summary.violations.at(0).rule.name, "no-b");
  // In `forbidden`, `other` and the nameless rule go while both `no-b` entries stay, duplicates
  // included. `required` loses its one rule but stays as an empty list. `allowed` keeps its
  // nameless entry, and `elements` stays although its name matches, because it is an object and
  // not a searched list.
  Result<JsonValue> rule_set = parse_json(
      R"({"forbidden":[{"name":"other"},{"name":"no-b","comment":"first"},{"comment":"nameless"},)"
      R"({"name":"no-b","comment":"second"}],"allowed":[{"from":{}}],"allowedSeverity":"warn",)"
      R"("required":[{"name":"other"}],"elements":{"name":"no-b"},"options":{"x":1}})");
  ASSERT_TRUE(rule_set.has_value());
  doc.summary.rule_set_used = rule_set->as_object();
  DocumentParts parts;
  parts.rule_set_of_violations = true;
  JsonValue tree = graph_document_parts_to_value_parallel(doc, parts);
  Result<std::string> text =
      write_json_value(*tree.find("summary")->find("ruleSetUsed"), JsonStyle::kCompact);
  ASSERT_TRUE(text.has_value());
  // A list a rule is looked up in keeps its named rules in order; anything else stays whole.
  EXPECT_EQ(
      *text,
      R"({"forbidden":[{"name":"no-b","comment":"first"},{"name":"no-b","comment":"second"}],)"
      R"("allowed":[{"from":{}}],"allowedSeverity":"warn","required":[],)"
      R"("elements":{"name":"no-b"},"options":{"x":1}})");
  // Everything else is the whole conversion's.
  JsonValue whole = cli_graph_document_to_value(doc);
  *whole.find("summary")->find("ruleSetUsed") = *tree.find("summary")->find("ruleSetUsed");
  // The default parts leave code out, so it is taken from the whole tree before the two are
  // compared.
  whole.as_object().remove("code");
  EXPECT_EQ(tree, whole);
}

TEST(GraphDocument, NullOptionalPartsReadAsAbsentAndArrayFormReads) {
  const std::string summary(kEmptySummary);
  // Three spellings of one empty document: optional keys given as null, the array form stopping
  // after `summary`, and an object with its keys in another order between stretches of whitespace.
  const std::string texts[] = {
      R"({"modules":[],"folders":null,"projects":null,"summary":)" + summary +
          R"(,"revisionData":null,"code":null})",
      "[[],null,null," + summary + "]",
      " \n\t{\"summary\":" + summary + ",\"modules\":[]}\r\n ",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    Result<GraphDocument> doc = read_graph_document_from_str(text);
    ASSERT_TRUE(doc.has_value()) << doc.error().text();
    // Dropping the summary's last brace makes room for the `inspected` member that reading adds;
    // the two final braces then close the summary and the document.
    EXPECT_EQ(compact(*doc), R"({"modules":[],"summary":)" + summary.substr(0, summary.size() - 1) +
                                 R"(,"inspected":{}}})");
  }
}

// Pins wording and place together, because the place shows which reading step failed. A missing
// field is reported behind the closing bracket, an unknown or duplicate one behind the key.
TEST(GraphDocument, ReadingFaults) {
  const std::string summary(kEmptySummary);
  struct Case {
    std::string text;
    std::string want;
  };
  // Columns are byte counts. `{"modules":[]` takes 13 bytes and `,"extra"` 8 more, hence column
  // 21. In the array form, `[[],null,null,` takes 14, the summary 79, `,null,null` 10 and the
  // extra comma 1, so the surplus element sits at column 105.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"{}", "missing field `modules` at line 1 column 2"},
      {R"({"modules":[]})", "missing field `summary` at line 1 column 14"},
      {R"({"modules":[],"extra":1})",
       "unknown field `extra`, expected one of `modules`, `folders`, `projects`, `summary`, "
       "`revisionData`, `code` at line 1 column 21"},
      {R"({"modules":[],"modules":[]})", "duplicate field `modules` at line 1 column 23"},
      {"[]", "invalid length 0, expected struct GraphDocument with 6 elements at line 1 column 2"},
      {"[[]]",
       "invalid length 3, expected struct GraphDocument with 6 elements at line 1 column 4"},
      {"[[],null,null," + summary + ",null,null,1]", "trailing characters at line 1 column 105"},
      {"null", "invalid type: null, expected struct GraphDocument at line 1 column 4"},
      // A byte-order mark is taken off: the place counts from after it.
      {"\xEF\xBB\xBF{}", "missing field `modules` at line 1 column 2"},
      {R"({"modules":[],"summary":)" + summary + "} x", "trailing characters at line 1 column 106"},
      {R"({"modules":null})", "invalid type: null, expected a sequence at line 1 column 15"},
      {R"({"modules":[],"summary":null})",
       "invalid type: null, expected struct Summary at line 1 column ?"},
      {R"({"modules":[],"summary":{"violations":[],"optionsUsed":{"x":)" + std::string(200, '[') +
           std::string(200, ']') + "}}}",
       "recursion limit exceeded at line 1 column ?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The cases ending in `column ?`, a null summary and arrays nested 200 deep, pin the message
    // and line but leave the column open.
    expect_message(document_message(c.text), c.want);
  }
}

// `modules_json` is a complete array text. After a failed read the failure is recorded and an
// empty document returned, so callers check the module count before they index.
GraphDocument document_with_modules(std::string_view modules_json,
                                    std::string_view summary_json = kEmptySummary) {
  std::string text = R"({"modules":)" + std::string(modules_json) + R"(,"summary":)" +
                     std::string(summary_json) + "}";
  Result<GraphDocument> doc = read_graph_document_from_str(text);
  EXPECT_TRUE(doc.has_value()) << doc.error().text();
  return doc.has_value() ? *doc : GraphDocument{};
}

// The extension decides a module's language unless the text names one already, and a module marked
// as not followable, core or unresolved gets none.
TEST(GraphDocument, ReadingCompletesModuleLanguagesFromTheExtension) {
  struct Case {
    std::string_view extra_keys;
    std::string_view source;
    std::optional<Language> want;
  };
  // The extension match is case-sensitive, so `.mjs` gives JavaScript and `.MJS` nothing. `.py`
  // gives nothing either, although Python is accepted when `language` names it. Flags that are
  // present but false change nothing.
  const Case cases[] = {
      {"", "src/view.tsx", Language::kTypeScript},
      {"", "src/a.d.ts", Language::kTypeScript},
      {"", "a.cts", Language::kTypeScript},
      {"", "lib/a.mjs", Language::kJavaScript},
      {"", "lib/a.MJS", std::nullopt},
      {"", "Makefile", std::nullopt},
      {"", "src/a.py", std::nullopt},
      {R"(,"followable":true)", "src/a.ts", Language::kTypeScript},
      {R"(,"followable":false)", "src/a.ts", std::nullopt},
      {R"(,"coreModule":true)", "fs.js", std::nullopt},
      {R"(,"couldNotResolve":true)", "x.js", std::nullopt},
      {R"(,"coreModule":false,"couldNotResolve":false)", "x.js", Language::kJavaScript},
      {R"(,"language":"python")", "src/a.ts", Language::kPython},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // `extra_keys` brings its own leading comma, so an empty one still leaves valid JSON.
    std::string module = R"([{"source":")" + std::string(c.source) +
                         R"(","dependencies":[],"valid":true)" + std::string(c.extra_keys) + "}]";
    GraphDocument doc = document_with_modules(module);
    ASSERT_EQ(doc.modules.size(), 1u);
    EXPECT_EQ(doc.modules[0].language, c.want);
  }
}

// Covers the four sources of `inspected`: counted module languages, the cruised total when no
// language was found, nothing to count, and a map already present.
TEST(GraphDocument, ReadingFillsAnAbsentInspectedFromTheModuleCounts) {
  auto module = [](std::string_view source) {
    return R"({"source":")" + std::string(source) + R"(","dependencies":[],"valid":true})";
  };
  // Three of the extensions are TypeScript (`.ts`, `.tsx`, `.mts`) and two are JavaScript (`.js`,
  // `.cjs`), which gives the counts 3 and 2 wanted below.
  const std::string five = "[" + module("a.ts") + "," + module("b.tsx") + "," + module("c.mts") +
                           "," + module("d.js") + "," + module("e.cjs") + "]";
  GraphDocument doc = document_with_modules(five);
  EXPECT_EQ(*write_json(doc.summary.inspected, JsonStyle::kCompact),
            R"({"typescript":{"files":3,"assemblies":0,"modules":3},)"
            R"("javascript":{"files":2,"assemblies":0,"modules":2}})");

  std::string cruised_seven =
      R"({"violations":[],"error":0,"warn":0,"info":0,"totalCruised":7,"optionsUsed":{}})";
  // `a.py` gets no language, so there is nothing to count per language. The total of 7 is then
  // entered as JavaScript modules, with 0 files.
  doc = document_with_modules("[" + module("a.py") + "]", cruised_seven);
  EXPECT_EQ(*write_json(doc.summary.inspected, JsonStyle::kCompact),
            R"({"javascript":{"files":0,"assemblies":0,"modules":7}})");

  doc = document_with_modules("[]");
  ASSERT_TRUE(doc.summary.inspected.has_value());
  EXPECT_TRUE(doc.summary.inspected->empty());

  std::string present_empty =
      R"({"violations":[],"error":0,"warn":0,"info":0,"totalCruised":7,"optionsUsed":{},)"
      R"("inspected":{}})";
  // An `inspected` that is present counts as an answer even when empty, so neither the five
  // modules nor the total of 7 is used to fill it. Module languages are completed all the same.
  doc = document_with_modules(five, present_empty);
  EXPECT_TRUE(doc.summary.inspected->empty());
  EXPECT_EQ(doc.modules[0].language, Language::kTypeScript);
}

// A document read in parts (its root with an empty module list, each module apart, on the
// pool) equals the read of the whole text, completions and all; a part that does not read fails
// the whole read, the first such module in order naming its fault.
TEST(GraphDocument, ReadingInPartsEqualsReadingTheWholeText) {
  GraphDocument doc = full_document();
  // Alternating extensions give both languages a share in the counts, so a module lost or counted
  // twice while reading in parts would show in `inspected`.
  for (int i = 0; i < 300; ++i) {
    Module module;
    module.source = "src/f" + std::to_string(i) + (i % 2 == 0 ? ".ts" : ".js");
    doc.modules.push_back(std::move(module));
  }
  // With the counts removed from the text, both ways of reading have to work them out, and the
  // reader in parts can do so only once it has the modules.
  doc.summary.inspected.reset();
  const std::string whole = compact(doc);
  std::vector<std::string> texts;
  for (const Module& module : doc.modules) {
    Result<std::string> text = write_json(module, JsonStyle::kCompact);
    ASSERT_TRUE(text.has_value());
    texts.push_back(*text);
  }
  // The root text is the same document with its module list emptied; the modules travel
  // separately, in document order.
  GraphDocument rest = doc;
  rest.modules.clear();
  const std::string root = compact(rest);
  auto read = [&](const std::string& root_text, const std::vector<std::string>& modules) {
    // The views point into `modules`, which has to stay alive and unchanged for the length of the
    // call.
    std::vector<std::string_view> views(modules.begin(), modules.end());
    return read_graph_document_from_parts(root_text, views);
  };
  Result<GraphDocument> from_whole = read_graph_document_from_str(whole);
  ASSERT_TRUE(from_whole.has_value()) << from_whole.error().text();
  Result<GraphDocument> in_parts = read(root, texts);
  ASSERT_TRUE(in_parts.has_value()) << in_parts.error().text();
  EXPECT_EQ(*in_parts, *from_whole);
  EXPECT_EQ(compact(*in_parts), compact(*from_whole));

  struct Case {
    std::string_view name;
    std::function<void(std::string&, std::vector<std::string>&)> edit;
    std::string_view want;
  };
  const Case cases[] = {
      {"two modules that do not read, the first named",
       [](std::string&, std::vector<std::string>& m) {
         // Two faulty modules with different faults: the error must name the one at 250, even if
         // the one at 260 is read first on another thread.
         m[250] = "[]";
         m[260] = "7";
       },
       "invalid length 0, expected struct Module"},
      {"a module with invalid UTF-8",
       [](std::string&, std::vector<std::string>& m) { m[7].insert(12, "\xff"); },
       kInvalidUtf8Text},
      {"a root that lists modules", [&](std::string& r, std::vector<std::string>&) { r = whole; },
       "lists modules"},
      {"a root cut short", [](std::string& r, std::vector<std::string>&) { r.pop_back(); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case damages fresh copies, so one edit cannot be the reason a later case fails.
    std::string root_text = root;
    std::vector<std::string> modules = texts;
    c.edit(root_text, modules);
    Result<GraphDocument> failed = read(root_text, modules);
    ASSERT_FALSE(failed.has_value());
    EXPECT_NE(failed.error().text().find(c.want), std::string::npos) << failed.error().text();
  }
}

TEST(GraphDocument, CloneIsIndependent) {
  GraphDocument doc = full_document();
  GraphDocument copy = clone_graph_document(doc);
  EXPECT_EQ(copy, doc);
  // Changes a field two vectors deep and then a map in the summary, the places where a shallow
  // copy would still share data with the original.
  copy.modules[0].dependencies[0].resolved = "elsewhere";
  copy.summary.options_used.insert("new", JsonValue(true));
  EXPECT_EQ(doc.modules[0].dependencies[0].resolved, "src/b.ts");
  EXPECT_FALSE(doc.summary.options_used.contains("new"));
}

TEST(GraphDocument, SavedDocumentReadsBackEqual) {
  GraphDocument doc = full_document();
  const base::testing::TempFolder folder("aw-saved-cruise");
  const std::filesystem::path path = folder.path("saved-cruise.json");
  std::string pretty;
  ASSERT_TRUE(cli_write_graph_document_json_pretty(doc, pretty).has_value());
  {
    // The enclosing block destroys the stream, which flushes and closes the file before it is
    // opened again for reading.
    std::ofstream file(path, std::ios::binary);
    // Adds the newline that the pretty text lacks, so the read also covers whitespace behind the
    // document.
    file << pretty << '\n';
  }
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  Result<GraphDocument> read = read_graph_document_from_str(content.str());
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_EQ(*read, doc);
}

// The flattened writers open no object of their own: they add entries to the one the caller has
// opened and must close.
TEST(GraphDocument, FlattenedEntriesFollowTheOpenObjectsMembers) {
  RestMap entries;
  // Inserted as `b` then `A` but expected as `A` then `b`, so entries come out in key order, with
  // capitals before small letters.
  entries.emplace("b", JsonValue(1));
  entries.emplace("A", JsonValue(nullptr));
  for (JsonStyle style : {JsonStyle::kCompact, JsonStyle::kPretty}) {
    std::string out;
    JsonTextWriter w(out, style);
    w.begin_object();
    if (style == JsonStyle::kCompact) {
      cli_write_flattened_entries_json(w, entries);
    } else {
      cli_write_flattened_entries_json_pretty(w, entries);
    }
    w.end_object();
    EXPECT_EQ(out, style == JsonStyle::kCompact ? R"({"A":null,"b":1})"
                                                : "{\n  \"A\": null,\n  \"b\": 1\n}");
  }
  EXPECT_TRUE(cli_revision_data_to_value(std::nullopt).is_null());
}

// The fuzz corpus of the document reader, replayed with the fuzzer's own checks.
TEST(GraphDocument, FuzzCorpusReadsAndRoundTrips) {
  std::filesystem::path dir =
      std::filesystem::path(AW_SOURCE_DIR) / "fuzz/corpus/graph_document_fuzzer";
  std::error_code ec;
  std::size_t files = 0;
  // With `ec` given, a directory that cannot be opened yields no entries instead of throwing, so
  // the check of `ec` after the loop is what reports it.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    SCOPED_TRACE(entry.path().string());
    std::ifstream file(entry.path(), std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    ++files;
    Result<GraphDocument> doc = read_graph_document_from_str(content.str());
    if (!doc.has_value()) {
      // A corpus file may fail to read, but the message must then say where.
      EXPECT_NE(doc.error().message.find(" at line "), std::string::npos);
      continue;
    }
    std::string text = compact(*doc);
    Result<GraphDocument> again = read_graph_document_from_str(text);
    ASSERT_TRUE(again.has_value()) << again.error().text();
    EXPECT_EQ(*again, *doc);
    // Runs the parallel conversion over unusual input too, with the parsed compact text as its
    // reference.
    EXPECT_EQ(graph_document_to_value_parallel(*doc, IncludeCode::kYes), *parse_json(text));
  }
  EXPECT_FALSE(ec) << ec.message();
  // An empty corpus directory would otherwise pass without having checked anything.
  EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace aw::model
