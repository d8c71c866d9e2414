// Cache-miss reasons, custom-rule detection, the version text and the pattern phrases.
#include "cli/utilities.h"

#include <gtest/gtest.h>

#include "cli/commands/import/archunit_value.h"
#include "cli/computed_defaults.h"

namespace aw::cli {
namespace {

// Pins the exact texts and yes/no answers of small command-line helpers, so one changed character
// in a message fails here. The custom-rule cases build call trees with three variadic helpers,
// call, chain and list, which nest in each other and move each part into its parent. The
// table-driven tests walk an array of rows and put the row's name or pattern into SCOPED_TRACE, so
// a failure tells which row broke. The computed defaults are compared by content and then, for two
// of them, by address.
TEST(CacheEntryMissText, EachReason) {
  EXPECT_EQ(cache_entry_miss_text({CacheEntryMiss::NoEntry{}}), "no entry");
  EXPECT_EQ(cache_entry_miss_text({CacheEntryMiss::Unusable{""}}), "the entry is unusable ()");
  EXPECT_EQ(cache_entry_miss_text({CacheEntryMiss::Unusable{"a.json does not match its digest"}}),
            "the entry is unusable (a.json does not match its digest)");
  EXPECT_EQ(cache_entry_miss_text({CacheEntryMiss::WrittenWithAnother{"compress"}}),
            "the entry was written with another compress");
}

// Values are move-only, so the trees are built argument by argument.
template <class... Args>
ChainCall call(std::string method, Args&&... args) {
  // With no arguments the fold below expands to nothing and the call keeps its empty argument
  // list, as the "no arguments" row needs.
  ChainCall c{std::move(method), {}};
  (c.arguments.emplace_back(CsValue(std::forward<Args>(args))), ...);
  return c;
}
template <class... Calls>
ChainValue chain(Calls&&... calls) {
  ChainValue v;
  (v.calls.push_back(std::forward<Calls>(calls)), ...);
  return v;
}
// Each value is wrapped in its own CsValue, so null, a chain and another list can stand side by
// side as items.
template <class... Values>
ListValue list(Values&&... values) {
  ListValue l;
  (l.items.emplace_back(CsValue(std::forward<Values>(values))), ...);
  return l;
}

TEST(CustomRule, Detection) {
  struct Case {
    const char* name;
    ChainCall call;
    bool want;
  };
  // A plain array lets each row be built in place from temporaries; a vector filled from a braced
  // list would have to copy the move-only calls. The rows fix how deep the search goes: through
  // chains at any shown depth and into one list, but not into a list inside a list.
  Case cases[] = {
      {"named", call("MeetCustomRule", NullValue{}), true},
      {"chain argument", call("Should", chain(call("That"), call("FollowCustomCondition"))), true},
      {"chain in a list", call("Should", list(NullValue{}, chain(call("FollowCustomPredicate")))),
       true},
      {"chain in a list in a list",
       call("Should", list(list(chain(call("FollowCustomPredicate"))))), false},
      {"deeper chain", call("A", chain(call("B", chain(call("MeetCustomRule"))))), true},
      {"other case", call("meetcustomrule"), false},
      {"longer name", call("MeetCustomRuleX"), false},
      {"no arguments", call("HaveNameEndingWith"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chain_call_uses_custom_rule(c.call), c.want);
  }
}

TEST(Utilities, FixedTexts) {
  EXPECT_EQ(make_tool_version_text(), "archwarden 0.1.2");
  CommandOutput out = make_test_generate_stdin_output();
  EXPECT_EQ(out.stdout_text, "");
  EXPECT_EQ(out.stderr_text,
            "archwarden test --generate: the configuration came from standard input, so there is "
            "no file to write the examples to\n");
  EXPECT_EQ(out.exit_code, 3);
}

TEST(Utilities, PatternPhrases) {
  struct Case {
    std::string_view pattern, placeholder, want;
  };
  // One leading "^" and one final "$" go, so "^^a$$" keeps an inner pair, and only the first
  // capturing group becomes the placeholder: "^(a)/(b)$" gives `<x>/(b)`. In the hex-escaped row
  // the letter after \xa9 must not be a hex digit, or the compiler would read it as part of the
  // escape.
  static constexpr Case kCases[] = {
      {"^src/", "x", "`src/`"},
      {"^src/([^/]+)/", "x", "`src/<x>/`"},
      {"^(src|lib)/", "x", "`<x>/`"},
      {"\\.spec\\.ts$", "x", "`.spec.ts`"},
      {"^src/(?:a|b)/", "x", "`src/(?:a|b)/`"},
      {"^(a)/(b)$", "x", "`<x>/(b)`"},
      {"^a/|^b/", "x", "`a/|^b/`"},
      {"^", "x", "``"},
      {"", "x", "``"},
      {"$", "y", "``"},
      {"^^a$$", "x", "`^a$`"},
      // Nested groups vanish inside the capture; escapes inside it are dropped too.
      {"^features/(a|(b)\\))/x$", "y", "`features/<y>/x`"},
      // A parenthesis inside a class counts like any other.
      {"[(]x)", "x", "`[<x>`"},
      // A trailing backslash is dropped; an escaped multi-byte character is kept whole.
      {"a\\", "x", "`a`"},
      {"\\\xc3\xa9t\xc3\xa9/", "x", "`\xc3\xa9t\xc3\xa9/`"},
      {"a\\$", "x", "`a`"},
      {"(", "x", "`<x>`"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(describe_path_pattern(c.pattern, c.placeholder), c.want);
  }
  EXPECT_EQ(describe_pattern_or_anything(std::nullopt), "`anything`");
  EXPECT_EQ(describe_pattern_or_anything(model::Patterns{std::vector<std::string>{}}),
            "`anything`");
  EXPECT_EQ(describe_pattern_or_anything(model::Patterns{"^src/([^/]+)/"}), "`src/<y>/`");
  // The answer is that of the joined text "^a/(x)|^b/": the second "^" stays because it is not at
  // the start.
  EXPECT_EQ(describe_pattern_or_anything(
                model::Patterns{std::vector<std::string>{"^a/(x)", "^b/"}}),
            "`a/<y>|^b/`");
}

TEST(ComputedDefaults, TextsAndIdentity) {
  // The word defaults here equal the first words of their tables in value_enums.h, and numeric
  // defaults are texts too, such as "10".
  EXPECT_EQ(force_cruise_color_default(), "auto");
  EXPECT_EQ(force_fmt_color_default(), "auto");
  EXPECT_EQ(force_cruise_exit_code_mode_default(), "default");
  EXPECT_EQ(force_fmt_exit_code_mode_default(), "default");
  EXPECT_EQ(force_diff_exit_code_mode_default(), "default");
  EXPECT_EQ(force_rules_releases_default(), "3");
  EXPECT_EQ(force_config_format_default(), "native");
  EXPECT_EQ(force_summary_format_default(), "agent");
  EXPECT_EQ(force_summary_max_rules_default(), "10");
  EXPECT_EQ(force_guard_interval_default(), "25");
  EXPECT_EQ(force_impact_depth_default(), "1");
  EXPECT_EQ(force_adopt_ci_default(), "github");
  EXPECT_EQ(force_baseline_mode_default(), "full");
  // Built once: every call returns the same text, and cells are never shared.
  EXPECT_EQ(force_cruise_color_default().data(), force_cruise_color_default().data());
  // On character pointers this compares addresses, not characters, so two cells that both read
  // "auto" must still have separate storage.
  EXPECT_NE(force_cruise_color_default().data(), force_fmt_color_default().data());
}

}  // namespace
}  // namespace aw::cli
