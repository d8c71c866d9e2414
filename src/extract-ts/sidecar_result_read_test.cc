// The list and leaf readers of the sidecar's cruise result.
#include "extract-ts/sidecar_result_read.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace aw::ts {
namespace {

// "ok", or the reader's error with its position.
template <class T, class Read>
std::string read_text(const std::string& text, Read read, T& out) {
  // The reader is local, so its error has to become text before this function returns.
  model::JsonReader in(text, model::JsonInput::kBytes);
  if (!read(in, out)) {
    // The position is settled before the text is built, as the text carries line and column.
    in.fix_position();
    return in.error().text();
  }
  return "ok";
}

// Pins the exact message and position of each fault, since both are part of what a reader reports,
// and checks that a faulty list leaves nothing behind.
TEST(SidecarResultRead, ReachedModulesFormsAndFaults) {
  struct Case {
    std::string text;
    std::string result;
  };
  // A faulty key is reported at its closing quote: in the third case `"x"` fills columns 25 to 27,
  // hence column 27. A missing key shows only when the object closes, so `[{}]` gives column 3,
  // its closing brace. The map in place of a list gives column 0, because `read_list` only peeks
  // at the brace and eats nothing.
  const std::vector<Case> cases = {
      {"  []", "ok"},
      {R"([{"via":[{"name":"b","dependencyTypes":["local"]}],"source":"a"},["c",[]]])", "ok"},
      {R"([{"source":"a","via":[],"x":1}])",
       "unknown field `x`, expected `source` or `via` at line 1 column 27"},
      {R"([["a"]])",
       "invalid length 1, expected struct ReachedModule with 2 elements at line 1 column 6"},
      {R"([["a",[],3]])", "trailing characters at line 1 column 10"},
      {R"([{"source":"a","source":"b","via":[]}])", "duplicate field `source` at line 1 column 23"},
      {R"([{}])", "missing field `source` at line 1 column 3"},
      {R"([{"via":[]}])", "missing field `source` at line 1 column 11"},
      {R"([{"source":"a"}])", "missing field `via` at line 1 column 15"},
      {"[3]", "invalid type: integer `3`, expected struct ReachedModule at line 1 column 2"},
      {R"([{"source":"a","via":[{"name":"b","dependencyTypes":["nope"]}]}])",
       "`nope` is not a valid dependency type at line 1 column 60"},
      {R"([["a",[]],])", "trailing comma at line 1 column 11"},
      {R"([["a",[]] ["b",[]]])", "expected `,` or `]` at line 1 column 11"},
      {R"({"source":"a"})", "invalid type: map, expected a sequence at line 1 column 0"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
  };
  for (const Case& c : cases) {
    std::vector<model::ReachedModule> out;
    EXPECT_EQ(read_text(c.text, sidecar_read_reached_modules, out), c.result) << c.text;
    // Matters most for the trailing comma case, where the first element had been read in full
    // before the fault.
    if (c.result != "ok") {
      EXPECT_TRUE(out.empty()) << c.text;
    }
  }
  // The second case again, now for its contents: an object with `via` ahead of `source`, then the
  // array form, both giving the same kind of record.
  std::vector<model::ReachedModule> out;
  ASSERT_EQ(read_text(cases[1].text, sidecar_read_reached_modules, out), "ok");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].source, "a");
  EXPECT_EQ(out[0].via.at(0).dependency_types,
            std::vector<model::DependencyType>{model::DependencyType::kLocal});
  EXPECT_EQ(out[1].source, "c");
}

TEST(SidecarResultRead, ModuleAndDependencyLists) {
  // Both forms in one list: an object whose nested `reaches` holds an array-form module, then
  // `["b.ls",[],true]`, which is source, dependencies and valid by position.
  const std::string modules =
      R"([{"source":"a.coffee","valid":true,"dependencies":[{"module":"./b","resolved":"b.ls",)"
      R"("coreModule":false,"dependencyTypes":["local"],"followable":true,"dynamic":false,)"
      R"("exoticallyRequired":false,"couldNotResolve":false,"circular":false,)"
      R"("moduleSystem":"cjs","valid":true}],"reaches":[{"modules":[["c",[]]],)"
      R"("asDefinedInRule":"r"}],"experimentalStats":{"topLevelStatementCount":2,"size":9}},)"
      R"(["b.ls",[],true]])";
  std::vector<model::Module> out;
  ASSERT_EQ(read_text(modules, sidecar_read_module_list, out), "ok");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].dependencies.at(0).resolved, "b.ls");
  EXPECT_EQ(out[0].reaches->at(0).modules.at(0).source, "c");
  EXPECT_EQ(out[0].experimental_stats->top_level_statement_count, 2u);
  EXPECT_EQ(out[1].source, "b.ls");

  // The list reader does not unwrap the object around `modules`; that belongs to
  // `read_cruise_result`. `out` still holds two modules on entry, which the reader clears before
  // it looks at the first byte.
  for (const std::string text : {R"({"modules":[]})", R"("modules")"}) {
    EXPECT_NE(read_text(text, sidecar_read_module_list, out).find("expected a sequence"),
              std::string::npos)
        << text;
  }
  // `valid` has no default: leaving it out is a fault, reported at the object's closing brace in
  // column 33.
  EXPECT_EQ(read_text(R"([{"source":"a","dependencies":[]}])", sidecar_read_module_list, out),
            "missing field `valid` at line 1 column 33");
  EXPECT_TRUE(out.empty());
  std::vector<model::Dependency> deps;
  EXPECT_EQ(read_text("[]", sidecar_read_dependency_list, deps), "ok");
  EXPECT_EQ(read_text(R"([{"module":"x"}])", sidecar_read_dependency_list, deps),
            "missing field `resolved` at line 1 column 15");
}

TEST(SidecarResultRead, NumbersAndStrings) {
  struct Case {
    std::string text;
    std::string result;
  };
  // 18446744073709551615 is 2^64 - 1, the largest value that fits. An integer out of range such as
  // -1 is an "invalid value", while a fraction or a string is an "invalid type", even when the
  // string holds digits.
  const std::vector<Case> numbers = {
      {"0", "ok"},
      {" 18446744073709551615", "ok"},
      {"-1", "invalid value: integer `-1`, expected u64 at line 1 column 2"},
      {"2.5", "invalid type: floating point `2.5`, expected u64 at line 1 column 3"},
      {"\"2\"", "invalid type: string \"2\", expected u64 at line 1 column 3"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const Case& c : numbers) {
    std::uint64_t n = 7;
    EXPECT_EQ(read_text(c.text, sidecar_read_u64, n), c.result) << c.text;
  }
  // Starts at 7 so that a reader which returned true without writing would be caught.
  std::uint64_t zero = 7;
  ASSERT_EQ(read_text("0", sidecar_read_u64, zero), "ok");
  EXPECT_EQ(zero, 0u);

  std::string s;
  EXPECT_EQ(read_text(R"("a\nb\u00e9")", sidecar_read_string, s), "ok");
  EXPECT_EQ(s, "a\nb\xc3\xa9");
  EXPECT_EQ(read_text("3", sidecar_read_string, s),
            "invalid type: integer `3`, expected a string at line 1 column 1");
  EXPECT_EQ(read_text("", sidecar_read_string, s), "EOF while parsing a value at line 1 column 0");
}

TEST(SidecarResultRead, NestingBudgetEndsDeepLists) {
  // The readers stand inside a document already nested to the budget's end: the next list is
  // refused instead of read.
  std::string text(200, '[');
  // The first reader measures the budget by entering until it is refused, so the test need not
  // know the number.
  model::JsonReader in(text);
  std::size_t entered = 0;
  while (in.enter()) {
    in.eat();
    ++entered;
  }
  // Fewer than 200 means that the budget, not the end of the brackets, stopped the loop, and that
  // another "[" follows for the list reader to meet.
  EXPECT_LT(entered, 200u);
  // A second reader goes to the same depth without the refused call, so the error checked below
  // comes from the list reader itself.
  model::JsonReader deep(text);
  for (std::size_t i = 0; i < entered; ++i) {
    ASSERT_TRUE(deep.enter());
    deep.eat();
  }
  std::vector<model::ReachedModule> out;
  EXPECT_FALSE(sidecar_read_reached_modules(deep, out));
  EXPECT_NE(deep.error().message.find("recursion limit exceeded"), std::string::npos);
}

// The whole cruise result: `modules` required and read strictly, other keys skipped whatever they
// hold, the one-element array form, and nothing but white space around it.
TEST(SidecarResultRead, CruiseResultFormsAndFaults) {
  const std::string module = R"({"source":"a.coffee","dependencies":[],"valid":true})";
  // 300 levels are more than the reader's nesting budget, which the test above shows to be under
  // 200. Under the skipped key `x` they must still pass.
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  struct Case {
    std::string text;
    std::string result;  // the number of modules, or the error
  };
  const std::vector<Case> cases = {
      {R"({"modules":[]})", "0"},
      {" \r\n\t{\"summary\":{\"x\":[1,{\"a\":null}]},\"modules\":[" + module + "],\"v\":7}\n", "1"},
      {"[[" + module + "," + module + "]]", "2"},
      {R"({"x":)" + deep + R"(,"modules":[]})", "0"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{}", "missing field `modules` at line 1 column 2"},
      {"{\n}", "missing field `modules` at line 2 column 1"},
      {"[]", "invalid length 0, expected struct Cruised with 1 element at line 1 column 2"},
      {"[[],[]]", "trailing characters at line 1 column 5"},
      {R"({"modules":[],"modules":[]})", "duplicate field `modules` at line 1 column 23"},
      {R"({"modules":null})", "invalid type: null, expected a sequence at line 1 column 15"},
      {R"("modules")", "invalid type: string \"modules\", expected struct Cruised at line 1 column 9"},
      {R"({"modules":[]} x)", "trailing characters at line 1 column 16"},
      {R"({"modules":[],})", "trailing comma at line 1 column 15"},
      // Skipped content keeps its own fault words: a comma before a closing bracket there is
      // "expected value", as the strict reader of skipped values has it.
      {R"({"x":[1,],"modules":[]})", "expected value at line 1 column 9"},
      {R"({"modules":[{"source":"a","dependencies":[],"valid":true,"colour":1}]})",
       "unknown field `colour`, expected one of `source`, `dependencies`, `valid`, `dependents`, "
       "`followable`, `matchesDoNotFollow`, `matchesFocus`, `matchesReaches`, "
       "`matchesHighlight`, `coreModule`, `couldNotResolve`, `dependencyTypes`, `license`, "
       "`orphan`, `reachable`, `reaches`, `rules`, `consolidated`, `instability`, "
       "`experimentalStats`, `checksum`, `language`, `project`, `namespaces`, `attribution` at "
       "line 1 column 65"},
      // A module in the array form begins with its source.
      {R"({"modules":[[[]]]})", "invalid type: sequence, expected a string at line 1 column 13"},
  };
  for (const Case& c : cases) {
    // Cut to 80 bytes because the deeply nested case runs to more than 600.
    SCOPED_TRACE(c.text.substr(0, 80));
    Result<std::vector<model::Module>> read = read_cruise_result(c.text);
    EXPECT_EQ(read.has_value() ? std::to_string(read->size()) : read.error().message, c.result);
  }
}

// The probe's answer: a JSON array of strings and nothing after it.
TEST(SidecarResultRead, StringListOfTheProbe) {
  struct Case {
    std::string text;
    std::string result;
  };
  const std::vector<Case> cases = {
      {"[\".coffee\"]\n", ".coffee;"},
      {"[]", ""},
      {"[\".l\\u0073\",\".coffee\"]", ".ls;.coffee;"},
      {"[]x", "trailing characters at line 1 column 3"},
      {"[1]", "invalid type: integer `1`, expected a string at line 1 column 2"},
      {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const Case& c : cases) {
    Result<std::vector<std::string>> read = read_string_list(c.text);
    std::string got;
    if (read.has_value()) {
      for (const std::string& s : *read) {
        // The semicolon after each string keeps an empty list, "", apart from a list with one
        // empty string, ";".
        got += s + ";";
      }
    } else {
      got = read.error().message;
    }
    EXPECT_EQ(got, c.result) << c.text;
  }
}

}  // namespace
}  // namespace aw::ts
