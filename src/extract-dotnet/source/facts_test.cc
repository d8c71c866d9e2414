// The kept records: their JSON form and the reading rules.
#include "extract-dotnet/source/facts.h"

#include <gtest/gtest.h>

#include <string>

namespace aw::dotnet {
namespace {

// Pins down the JSON text of kept facts and kept records, and which texts are accepted when read
// back. Facts are written on their own in compact style and compared with literal text, while
// whole records go through write_kept_record and read_kept_text. The reading cases paste a facts
// text into a minimal record, so facts and record rules pass through the same reader, and an empty
// result means the text was refused. Each test builds its own values; what they share is constant
// text and small wrappers.
std::string facts_text(const FileFacts& f) {
  return model::write_json(f, model::JsonStyle::kCompact).value();
}

// A kept text around a facts text, so each case reads through the whole record reader.
std::optional<Kept> read_facts(const std::string& facts) {
  // The facts are pasted in unescaped, so broken JSON inside a case spoils the whole record and
  // also reads as none.
  return read_kept_text("{\"facts\":" + facts + "}");
}

// The comparison is on the exact text, so key order counts as much as the values. Empty outer and
// usings lists are still written, but an empty constants list leaves its key out: Color writes
// ["Red"] and Model has no such key.
TEST(KeptRecords, WritesTheWorkedExampleByteForByte) {
  FileFacts f;
  Declaration model{"Shapes", {}, "Model", 1, DeclarationKind::kClass, 5, false, true, {}, {}, {}, {}};
  Declaration color{"Shapes", {{"Model", 1}}, "Color", 0, DeclarationKind::kEnum, 7, false,
                    false, {"Red"}, {}, {}, {}};
  f.declarations = {model, color};
  // The first scope has no parent and writes null, while the second writes the number 0, so a
  // parent of zero must not be taken for an absent one.
  f.scopes = {Scope{"", std::nullopt, {}},
              Scope{"Shapes", 0, {Using{{"System", "Math"}, std::nullopt, true, false, 3, 5}}}};
  EXPECT_EQ(facts_text(f),
            R"({"declarations":[{"namespace":"Shapes","outer":[],"name":"Model","arity":1,"kind":"class","line":5,"constructor":false,"bodies":true},{"namespace":"Shapes","outer":[["Model",1]],"name":"Color","arity":0,"kind":"enum","line":7,"constructor":false,"bodies":false,"constants":["Red"]}],"scopes":[{"namespace":"","parent":null,"usings":[]},{"namespace":"Shapes","parent":0,"usings":[{"target":["System","Math"],"alias":null,"is_static":true,"global":false,"line":3,"column":5}]}],"references":[],"top_level":false,"syntax_errors":false})");
}

// Covers the keys that the first test leaves out, such as calls, which appears once there is a
// call. A missing qualifier is still written as null.
TEST(KeptRecords, WritesReferencesCallsAndEscapes) {
  FileFacts f;
  f.scopes = {Scope{"", std::nullopt, {}}};
  f.references = {Reference{{{"Outer", 0}, {"Inner", 1}}, std::nullopt, 0, 2,
                            ReferenceKind::kSignature, true, 12, 9, false}};
  f.calls = {Call{"Add", 1, 0, false, 30, 13, {}}};
  f.declarations = {Declaration{"N\"\\\b\t\n\f\r\x01/\xC3\xA9", {}, "A", 0,
                                DeclarationKind::kDelegate, 1, false, false, {}, {}, {}, {}}};
  // The expected text is in three pieces because a raw literal does not interpret \xC3\xA9;
  // adjacent literals are joined at compile time.
  EXPECT_EQ(
      facts_text(f),
      R"({"declarations":[{"namespace":"N\"\\\b\t\n\f\r\u0001/)"
      "\xC3\xA9"
      R"(","outer":[],"name":"A","arity":0,"kind":"delegate","line":1,"constructor":false,"bodies":false}],"scopes":[{"namespace":"","parent":null,"usings":[]}],"references":[{"segments":[["Outer",0],["Inner",1]],"qualifier":null,"scope":0,"enclosing":2,"kind":"signature","member":true,"line":12,"column":9}],"calls":[{"name":"Add","scope":1,"enclosing":0,"member":false,"line":30,"column":13}],"top_level":false,"syntax_errors":false})");
}

// The required keys of a reference without the surrounding braces, so that a case can append one
// more key before closing the object.
const std::string kRef = R"("segments":[["A",0]],"scope":0,"kind":"base","line":1,"column":1)";

// Takes the reference with its own braces or brackets, so the object form and the array form fit
// the same frame.
std::string with_reference(const std::string& ref) {
  return R"({"declarations":[],"scopes":[],"references":[)" + ref +
         R"(],"top_level":false,"syntax_errors":false})";
}

// One row of the table: the value reads says whether a record must come back, and what serves to
// name the row when it fails.
struct ReadCase {
  const char* what;
  std::string facts;
  bool reads;
};

TEST(KeptRecords, ReadingRules) {
  const ReadCase cases[] = {
      {"reference with only required keys", with_reference("{" + kRef + "}"), true},
      {"reference without scope",
       with_reference(R"({"segments":[["A",0]],"kind":"base","line":1,"column":1})"), false},
      {"empty reference object", with_reference("{}"), false},
      {"kind as a one-key object", with_reference(R"({"segments":[["A",0]],"scope":0,"kind":{"body":null},"line":1,"column":1})"), true},
      {"kind with a capital", with_reference(R"({"segments":[["A",0]],"scope":0,"kind":"Body","line":1,"column":1})"), false},
      {"kind of another vocabulary", with_reference(R"({"segments":[["A",0]],"scope":0,"kind":"class","line":1,"column":1})"), false},
      {"member null", with_reference("{" + kRef + R"(,"member":null})"), false},
      {"scope null", with_reference(R"({"segments":[["A",0]],"scope":null,"kind":"base","line":1,"column":1})"), false},
      {"qualifier null", with_reference("{" + kRef + R"(,"qualifier":null})"), true},
      {"line past 32 bits", with_reference(R"({"segments":[["A",0]],"scope":0,"kind":"base","line":4294967296,"column":1})"), false},
      {"negative line", with_reference(R"({"segments":[["A",0]],"scope":0,"kind":"base","line":-1,"column":1})"), false},
      {"fractional line", with_reference(R"({"segments":[["A",0]],"scope":0,"kind":"base","line":1.0,"column":1})"), false},
      {"largest line", with_reference(R"({"segments":[["A",0]],"scope":0,"kind":"base","line":4294967295,"column":1})"), true},
      {"short segment", with_reference(R"({"segments":[["A"]],"scope":0,"kind":"base","line":1,"column":1})"), false},
      {"long segment", with_reference(R"({"segments":[["A",0,1]],"scope":0,"kind":"base","line":1,"column":1})"), false},
      {"unknown key skipped", with_reference("{" + kRef + R"(,"note":{"deep":[1,[2,{"x":null}]]}})"), true},
      {"repeated key", with_reference("{" + kRef + R"(,"line":1})"), false},
      {"array form", with_reference(R"([[["A",0]],null,0,null,"base",false,1,1])"), true},
      {"array form ending at a required key", with_reference(R"([[["A",0]],null,0,null,"base"])"), false},
      {"array form too long", with_reference(R"([[["A",0]],null,0,null,"base",false,1,1,1])"), false},
      {"trailing comma", with_reference("{" + kRef + ",}"), false},
      {"call without name", R"({"declarations":[],"scopes":[],"references":[],"calls":[{}],"top_level":false,"syntax_errors":false})", false},
      {"facts without calls", R"({"declarations":[],"scopes":[],"references":[],"top_level":false,"syntax_errors":false})", true},
      {"facts without top_level", R"({"declarations":[],"scopes":[],"references":[],"syntax_errors":false})", false},
      {"declaration of seven values", R"({"declarations":[["N",[],"A",0,"class",1,false]],"scopes":[],"references":[],"top_level":false,"syntax_errors":false})", true},
      {"declaration kind as object", R"({"declarations":[["N",[],"A",0,{"enum":null},1,false]],"scopes":[],"references":[],"top_level":false,"syntax_errors":false})", true},
      {"declaration kind capitalised", R"({"declarations":[["N",[],"A",0,"Enum",1,false]],"scopes":[],"references":[],"top_level":false,"syntax_errors":false})", false},
      {"arity past 32 bits", R"({"declarations":[["N",[],"A",4294967296,"class",1,false]],"scopes":[],"references":[],"top_level":false,"syntax_errors":false})", false},
      {"parent null", R"({"declarations":[],"scopes":[{"namespace":"","parent":null,"usings":[]}],"references":[],"top_level":false,"syntax_errors":false})", true},
      {"parent negative", R"({"declarations":[],"scopes":[{"namespace":"","parent":-1,"usings":[]}],"references":[],"top_level":false,"syntax_errors":false})", false},
      {"scope in array form with its parent", R"({"declarations":[],"scopes":[["",null,[]]],"references":[],"top_level":false,"syntax_errors":false})", true},
      {"scope in array form without its parent", R"({"declarations":[],"scopes":[[""]],"references":[],"top_level":false,"syntax_errors":false})", false},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a failure.
  for (const ReadCase& c : cases) {
    EXPECT_EQ(read_facts(c.facts).has_value(), c.reads) << c.what << ": " << c.facts;
  }
}

TEST(KeptRecords, ArrayFormReadsLikeTheObject) {
  auto a = read_facts(with_reference(R"([[["A",0]],null,0,null,"base",false,1,1])"));
  auto o = read_facts(with_reference("{" + kRef + "}"));
  // Both results are dereferenced below, so the test has to stop here if either is empty.
  ASSERT_TRUE(a && o);
  EXPECT_EQ(*a, *o);
  // The object form leaves out member and enclosing. As both records are equal, these two checks
  // also show what missing keys read as: false and no value.
  EXPECT_FALSE(a->facts.references[0].member);
  EXPECT_FALSE(a->facts.references[0].enclosing);
}

// White space may follow the record, but a further word or a second object makes the whole text
// unreadable.
TEST(KeptRecords, TrailingTextAndNesting) {
  std::string empty = R"({"declarations":[],"scopes":[],"references":[],"top_level":false,"syntax_errors":false})";
  EXPECT_TRUE(read_kept_text(R"({"facts":)" + empty + "} \t\r\n"));
  EXPECT_FALSE(read_kept_text(R"({"facts":)" + empty + "} x"));
  EXPECT_FALSE(read_kept_text(R"({"facts":)" + empty + "}{}"));
  // A skipped value has no depth limit; read values stop at 127 levels.
  std::string deep(1000, '[');
  // Balanced brackets 1000 deep, placed under a key the record does not know, so they are skipped
  // rather than read into a value.
  deep += std::string(1000, ']');
  EXPECT_TRUE(read_kept_text(R"({"x":)" + deep + R"(,"facts":)" + empty + "}"));
}

// The limit is applied on reading: the writer still produces text for the values that are one step
// too deep.
TEST(KeptRecords, NestingBeyondTheBoundReadsAsNone) {
  Declaration d{"", {}, "A", 0, DeclarationKind::kClass, 1, false, false, {}, {}, {}, {}};
  // With kMaxNesting - 1 outer segments the record reads; the one pushed below makes kMaxNesting
  // and is refused.
  d.outer.assign(kMaxNesting - 1, NameSegment{"O", 0});
  Kept k;
  k.facts.scopes = {Scope{"", std::nullopt, {}}};
  k.facts.declarations = {d};
  EXPECT_TRUE(read_kept_text(write_kept_record(k).value()));
  k.facts.declarations[0].outer.push_back(NameSegment{"O", 0});
  EXPECT_FALSE(read_kept_text(write_kept_record(k).value()));
  // Without this the overlong declaration would go on refusing the record and hide the result for
  // the namespace.
  k.facts.declarations.clear();
  std::string ns = "N";
  // Counting starts at 1 because the text already holds one part, so the loop ends with exactly
  // kMaxNesting parts. The extra ".N" below is the first length refused.
  for (std::size_t i = 1; i < kMaxNesting; ++i) {
    ns += ".N";
  }
  k.facts.scopes.push_back(Scope{ns, 0, {}});
  EXPECT_TRUE(read_kept_text(write_kept_record(k).value()));
  k.facts.scopes.back().namespace_name += ".N";
  EXPECT_FALSE(read_kept_text(write_kept_record(k).value()));
}

TEST(KeptRecords, ProjectTableForms) {
  Kept k;
  k.facts.scopes = {Scope{"", std::nullopt, {}}};
  // With no project and no table set, neither key is written, not even as null.
  EXPECT_EQ(write_kept_record(k).value(),
            R"({"facts":{"declarations":[],"scopes":[{"namespace":"","parent":null,"usings":[]}],"references":[],"top_level":false,"syntax_errors":false}})");
  Table t;
  // The first project has an empty sees list and writes no such key, the second writes [0]. A
  // package without a version keeps its place in the pair as null.
  t.projects = {KeptProject{"src/App/App.csproj", false, {{"alpha", "1.0"}, {"Beta", std::nullopt}, {"Zeta", "2"}}, {}},
                KeptProject{"test/T.csproj", true, {}, {0}}};
  t.warnings = {Warning{std::nullopt, "no solution"}, Warning{model::PathString("x/y.csproj"), "unreadable"}};
  t.solution = "App.sln";
  k.project = 1;
  k.table = t;
  std::string text = write_kept_record(k).value();
  // Cuts the text before the facts, which the comparison above has already covered.
  EXPECT_EQ(text.substr(0, text.find(R"(,"facts")")),
            R"({"project":1,"table":{"projects":[{"path":"src/App/App.csproj","is_test":false,"packages":[["alpha","1.0"],["Beta",null],["Zeta","2"]]},{"path":"test/T.csproj","is_test":true,"packages":[],"sees":[0]}],"warnings":[{"message":"no solution"},{"path":"x/y.csproj","message":"unreadable"}],"solution":"App.sln"})");
  auto back = read_kept_text(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, k);
  // Writing the record that was read gives the same bytes, so a round trip does not alter the kept
  // text.
  EXPECT_EQ(write_kept_record(*back).value(), text);

  // The array forms: a table may end before its solution, a kept record before its table.
  const std::string facts =
      R"({"declarations":[],"scopes":[],"references":[],"top_level":false,"syntax_errors":false})";
  // The positions are project, table, facts; inside the table come projects, then warnings, and a
  // warning is its path followed by its message.
  auto arr = read_kept_text(R"([3,[[["p",false,[]]],[[null,"m"]]],)" + facts + "]");
  ASSERT_TRUE(arr);
  EXPECT_EQ(arr->project, 3u);
  EXPECT_FALSE(arr->table->solution);
  EXPECT_TRUE(arr->table->projects[0].sees.empty());
  EXPECT_FALSE(arr->table->warnings[0].path);

  // Project and table may be missing, but the facts may not.
  EXPECT_FALSE(read_kept_text(R"({"project":1})"));
  // The byte 0xFF occurs in no valid UTF-8 text, so the write fails with an error instead of
  // storing a changed path.
  k.table->warnings[1].path = model::PathString("bad\xFF");
  auto bad = write_kept_record(k);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "path contains invalid UTF-8 characters");
}

// The record sits in code as a JSON string that itself contains JSON. A state with no code, or
// with an object there, reads as none.
TEST(KeptRecords, FileStateHoldsTheRecordAsAString) {
  model::FileState s;
  EXPECT_FALSE(read_kept_record(s));
  s.code = model::JsonValue(std::string(R"({"facts":{"declarations":[],"scopes":[],"references":[],"top_level":true,"syntax_errors":false}})"));
  ASSERT_TRUE(read_kept_record(s));
  EXPECT_TRUE(read_kept_record(s)->facts.top_level);
  s.code = model::JsonValue(model::JsonObject{});
  EXPECT_FALSE(read_kept_record(s));
}

}  // namespace
}  // namespace aw::dotnet
