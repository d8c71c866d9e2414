// The parts of a hypothetical import's verdict that the end-to-end answers cannot pin down
// alone: the target-kind table, the types kept, JavaScript-likeness and the rule entries.
#include "cli/commands/hypothetical_import.h"

#include <gtest/gtest.h>

#include <set>

#include "model/json_writer.h"
#include "model/vocab.h"

namespace aw::cli {
namespace {

// Runs over the vocabulary itself, so a newly added word changes one of the two totals and has to
// be classified on purpose. Together the totals account for 49 words.
TEST(HypotheticalImport, EveryDependencyTypeWordIsKeptOrDropped) {
  std::size_t kept = 0;
  std::size_t dropped = 0;
  for (const auto& entry : model::Vocabulary<model::DependencyType>::kWords) {
    SCOPED_TRACE(entry.word);
    TargetKindWord kind = target_kind_word(entry.word);
    EXPECT_NE(kind, TargetKindWord::kNotAWord);
    (kind == TargetKindWord::kKept ? kept : dropped) += 1;
  }
  EXPECT_EQ(kept, 26u);
  EXPECT_EQ(dropped, 23u);
  // A near miss of the real word "import" must not be accepted as one.
  EXPECT_EQ(target_kind_word("imports"), TargetKindWord::kNotAWord);
}

// Kept words hold their order and their repeats. When nothing is kept, as with "type-only" and
// "import" for a target that is not JavaScript-like, "local" stands in; a missing list and an
// empty one end the same way. "import" appears only for JavaScript-like targets, and is added when
// the input lacks it.
TEST(HypotheticalImport, DependencyTypesKeepWhatTheTargetIs) {
  using Words = std::vector<std::string>;
  struct Case {
    std::optional<Words> in;
    bool javascript_like;
    Words want;
  };
  const Case cases[] = {
      {Words{"npm", "import"}, true, {"npm", "import"}},
      {Words{"npm", "import"}, false, {"npm"}},
      {Words{"type-only", "import"}, true, {"local", "import"}},
      {Words{"type-only", "import"}, false, {"local"}},
      {Words{"core"}, true, {"core", "import"}},
      {Words{"aliased", "aliased-tsconfig-paths", "local", "local"},
       false,
       {"aliased", "aliased-tsconfig-paths", "local", "local"}},
      {Words{"not-a-word"}, false, {"local"}},
      {Words{}, false, {"local"}},
      {std::nullopt, true, {"local", "import"}},
  };
  for (const Case& c : cases) {
    // Taking the first element relies on each expected list holding at least one word.
    SCOPED_TRACE(c.want.front());
    EXPECT_EQ(hypothetical_dependency_types(c.in, c.javascript_like), c.want);
  }
}

// A stated language outranks the extension, so "python" with `src/a.ts` is false and "typescript"
// with `Makefile` is true. Without a language the extension decides: it is case-sensitive, and a
// dot in a folder name, as in `src.ts/readme`, does not count.
TEST(HypotheticalImport, JavaScriptLikeness) {
  struct Case {
    std::optional<std::string> language;
    std::string_view path;
    bool want;
  };
  const Case cases[] = {
      {std::nullopt, "src/a.ts", true},      {std::nullopt, "src/App.vue", true},
      {std::nullopt, "src/x.svelte", true},  {std::nullopt, "Makefile", false},
      {std::nullopt, "src/a.TS", false},     {std::nullopt, "src/a.py", false},
      {std::nullopt, "src.ts/readme", false}, {"python", "src/a.ts", false},
      {"typescript", "Makefile", true},      {"javascript", "x.py", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_javascript_like(c.language, c.path), c.want);
  }
}

// Compares the written text, so key order matters too. An absent comment or fix leaves its key
// out, and "known" appears only when true.
TEST(HypotheticalImport, RuleValueKeysInOrderOnlyWhenPresent) {
  struct Case {
    DecidingRule rule;
    std::string_view want;
  };
  const Case cases[] = {
      {{"no-db", "error", "AW-00000000", std::nullopt, std::nullopt, false},
       R"({"name":"no-db","severity":"error","id":"AW-00000000"})"},
      {{"no-db", "ignore", "AW-0000000a", "why", "how", true},
       R"({"name":"no-db","severity":"ignore","id":"AW-0000000a","comment":"why","fix":"how","known":true})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    Result<std::string> text =
        model::write_json_value(can_import_rule_value(c.rule), model::JsonStyle::kCompact);
    // Stops the test here on failure, because the next line dereferences the result.
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, c.want);
  }
}

}  // namespace
}  // namespace aw::cli
