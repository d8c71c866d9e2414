// Tests of the pattern dialect: translation, refusals, matching, backreferences, captures.
#include "config/pattern.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "base/process.h"
#include "model/json_reader.h"
#include "model/json_value.h"

namespace aw::config {
namespace {

// Checks the pattern dialect from its parts up to whole matches. Tables fix the translated text
// and the refusal messages, further tests build patterns at the engine's limits, and a shared JSON
// table drives the three match operations. The same table is also run through JavaScript, which
// ties its expected answers to the language itself. The backreference tests look at the rewritten
// main regex, long subjects, the combination cap and use from many threads. The last tests cover
// the text helpers: capture substitution, escaping, the quantifier verdict and hexadecimal digits.
std::string testdata(std::string_view name) {
  return (std::filesystem::path(AW_TESTDATA_DIR) / name).string();
}

TEST(TranslatePattern, WritesTheEngineSyntax) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"src/.*", "src/[^\\n\\r\\x{2028}\\x{2029}]*"},
      {"[]", "[^\\x{0}-\\x{10FFFF}]"},
      {"[^]", "(?s:.)"},
      {"[a-z&&[^x]]", "[a-z\\&\\&\\[^x]\\]"},
      {"[a--b]", "[a\\-\\-b]"},
      {"a{2,}b{2}c{2,5}", "a{2,}b{2}c{2,5}"},
      {"a{,2}", "a\\{,2\\}"},
      {"a{x}", "a\\{x\\}"},
      {"a{", "a\\{"},
      {"\\u{41}", "u{41}"},
      {"\\u0041\\u00e9", "\\x{41}\\x{E9}"},
      {"\\x4", "x4"},
      {"\\cJ\\c1", "\\x0A\\\\c1"},
      {"[\\1]", "[\\x{1}]"},
      {"[\\8\\9]", "[89]"},
      {"\\0\\012[\\377\\400]", "\\x00\\x{A}[\\x{FF}\\x{20}0]"},
      {"(?<name>a)", "(?P<name>a)"},
      {"(?:a)", "(?:a)"},
      {"\\b[\\b]\\B", "\\b[\\x08]\\B"},
      {"\\d\\D\\w\\W", "[0-9][^0-9][0-9A-Z_a-z][^0-9A-Z_a-z]"},
      {"[\\d\\w]", "[0-90-9A-Z_a-z]"},
      {"\\s",
       "[\\x{9}-\\x{D}\\x{20}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}-\\x{2029}\\x{202F}\\x{205F}"
       "\\x{3000}\\x{FEFF}]"},
      {"[\\D]", "[\\x{0}-\\x{2F}\\x{3A}-\\x{10FFFF}]"},
      {"\\v\\f\\t\\n\\r", "\\x0B\\x0C\\t\\n\\r"},
      {"a]b}", "a\\]b\\}"},
      {"\\k\\a\\/\\-\\$", "ka/\\-\\$"},
      {"[\\d-z]", "[0-9\\-z]"},
      {"é\\é", "éé"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    auto got = translate_pattern(c.in);
    // The assertion must stop the test here, since reading the value of a failed result throws.
    // The error text is evaluated only when the assertion fails, which matters because `error()`
    // throws on a success.
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(*got, c.want);
  }
}

TEST(CompilePattern, RefusesWithTheExactMessages) {
  struct Case {
    std::string_view in, want;
  };
  // Shared by the rows of the second table, whose `want` holds only the feature text; the first
  // table gives whole messages.
  const std::string unsupported_tail =
      ", which has no linear-time equivalent; rewrite it without lookaround or backreferences";
  const Case cases[] = {
      {"(?i)abc", "pattern `(?i)abc` is not a valid regular expression: invalid group"},
      {"(?P<x>a)", "pattern `(?P<x>a)` is not a valid regular expression: invalid group"},
      {"(?", "pattern `(?` is not a valid regular expression: invalid group"},
      {"abc\\", "pattern `abc\\` is not a valid regular expression: \\ at end of pattern"},
      {"[abc", "pattern `[abc` is not a valid regular expression: unterminated character class"},
      {"(a\\1",
       "pattern `(a\\1` is not a valid regular expression: a group is opened with `(` and never "
       "closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    auto got = compile_pattern(c.in);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().text(), c.want);
  }
  // The backreference rows cover a group number that does not exist, a group that is still open
  // around its own reference, and a name that no group has.
  const Case features[] = {
      {"(?=a)", "(?=...) lookahead"},
      {"a(?!b)", "(?!...) lookahead"},
      {"(?<=a)b", "(?<=...) lookbehind"},
      {"(?<!a)b", "(?<!...) lookbehind"},
      {"a\\1", "\\1 to \\9, \\k<name> backreferences to a missing or enclosing group"},
      {"(a\\1)", "\\1 to \\9, \\k<name> backreferences to a missing or enclosing group"},
      {"(a)\\2", "\\1 to \\9, \\k<name> backreferences to a missing or enclosing group"},
      {"(?<n>a)\\k<m>", "\\1 to \\9, \\k<name> backreferences to a missing or enclosing group"},
  };
  for (const Case& c : features) {
    SCOPED_TRACE(std::string(c.in));
    auto got = compile_pattern(c.in);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, PatternError::Kind::kUnsupported);
    EXPECT_EQ(got.error().pattern, c.in);
    EXPECT_EQ(got.error().text(), "pattern `" + std::string(c.in) + "` uses " +
                                      std::string(c.want) + unsupported_tail);
  }
  // A backreference inside a referenced group fails on the group's anchored text.
  auto nested = compile_pattern("(a)(b\\1)\\2");
  ASSERT_FALSE(nested.has_value());
  // The error names `^(?:b\1)$` and not the source, because the body of group 2 is built on its
  // own, without group 1 around to refer to.
  EXPECT_EQ(nested.error().pattern, "^(?:b\\1)$");
  EXPECT_EQ(nested.error().detail, "\\1 to \\9 backreferences");
  // An unclosed group without backreferences gets the engine's own words.
  auto open = compile_pattern("(a");
  ASSERT_FALSE(open.has_value());
  // The detail is not compared, as its wording belongs to the engine.
  EXPECT_EQ(open.error().kind, PatternError::Kind::kInvalid);
  EXPECT_EQ(open.error().pattern, "(a");
}

// Takes the limits on repetition count, nesting and size in turn. The count is tested on both
// sides of its limit: 1001 is refused and 1000 accepted.
TEST(CompilePattern, NamesTheLimitsItCannotGoBeyond) {
  auto repeat = compile_pattern("^a{1001}$");
  ASSERT_FALSE(repeat.has_value());
  EXPECT_NE(repeat.error().text().find("pattern `^a{1001}$` is not a valid regular expression: "
                                       "a repetition count above 1000"),
            std::string::npos)
      << repeat.error().text();
  EXPECT_TRUE(compile_pattern("^a{1000}$").has_value());

  // 251 levels is one more than the nesting limit. The pattern is otherwise valid, so only the
  // depth can refuse it.
  std::string deep(251, '(');
  deep += 'a';
  deep += std::string(251, ')');
  auto nested = compile_pattern(deep);
  ASSERT_FALSE(nested.has_value());
  EXPECT_EQ(nested.error().detail, "the pattern nests deeper than the limit of 250 levels");
  std::string shallow(120, '(');
  shallow += 'a';
  shallow += std::string(120, ')');
  EXPECT_TRUE(compile_pattern(shallow).has_value());

  std::string big;
  // Each piece stays at the allowed count of 1000, so the repetition check passes; it is the 400
  // pieces together that outgrow the size limit.
  for (int k = 0; k < 400; ++k) {
    big += "[^/]{1000}";
  }
  auto large = compile_pattern(big);
  ASSERT_FALSE(large.has_value());
  EXPECT_EQ(large.error().detail, "Compiled regex exceeds size limit of 10485760 bytes.");
}

// One row of the shared table. An absent `captures` means that the row does not check them, which
// differs from an empty list, the answer for no match. `js_captures` is set where JavaScript's
// list is to be compared with something other than `captures`.
struct SharedCase {
  std::string pattern;
  std::string subject;
  bool match = false;
  std::optional<std::vector<std::string>> captures;
  std::optional<std::vector<std::string>> js_captures;
};

std::vector<std::string> strings_of(const model::JsonValue& v) {
  std::vector<std::string> out;
  for (const auto& item : v.as_array()) {
    out.emplace_back(item.as_string());
  }
  return out;
}

std::vector<SharedCase> shared_cases() {
  auto text = base::read_file(testdata("pattern_cases.json"));
  EXPECT_TRUE(text.has_value());
  auto value = model::parse_json(*text);
  EXPECT_TRUE(value.has_value());
  std::vector<SharedCase> out;
  // Keeps the order of the file, because the JavaScript test pairs its answers with these rows by
  // index.
  for (const auto& item : value->as_array()) {
    SharedCase c;
    c.pattern = std::string(item.find("pattern")->as_string());
    c.subject = std::string(item.find("subject")->as_string());
    c.match = item.find("match")->as_bool();
    if (const auto* caps = item.find("captures")) {
      c.captures = strings_of(*caps);
    }
    if (const auto* caps = item.find("js_captures")) {
      c.js_captures = strings_of(*caps);
    }
    out.push_back(std::move(c));
  }
  return out;
}

TEST(PatternMatch, SharedTableMatchesAndCaptures) {
  for (const SharedCase& c : shared_cases()) {
    SCOPED_TRACE(c.pattern + " against " + c.subject);
    auto compiled = compile_pattern(c.pattern);
    ASSERT_TRUE(compiled.has_value()) << compiled.error().text();
    EXPECT_EQ(is_pattern_match(*compiled, c.subject), c.match);
    const auto captures = pattern_captures(*compiled, c.subject);
    // The first capture is the whole match, so even an empty match gives a list with one empty
    // string. An empty list therefore means no match, and the three operations can be compared on
    // that.
    EXPECT_EQ(!captures.empty(), c.match);
    if (c.captures) {
      EXPECT_EQ(captures, *c.captures);
    }
    const auto first = first_pattern_match(*compiled, c.subject);
    EXPECT_EQ(first.has_value(), c.match);
    if (first && !captures.empty()) {
      EXPECT_EQ(*first, captures[0]);
    }
  }
}

// The same table through JavaScript's own RegExp, so that it cannot drift from the language
// the dialect imitates. Needs `node` on the PATH.
TEST(PatternMatch, SharedTableAgreesWithJavaScript) {
  const auto cases = shared_cases();
  base::ProcessRequest request;
  // The script reads the same file as `shared_cases`, so both sides work on identical rows.
  request.argv = {"node", testdata("pattern_oracle.js"), testdata("pattern_cases.json")};
  auto run = base::system_process_runner().run(request);
  ASSERT_TRUE(run.has_value()) << "node is needed for this test: " << run.error().text();
  ASSERT_TRUE(run->succeeded()) << run->stderr_bytes;
  auto value = model::parse_json(run->stdout_bytes);
  ASSERT_TRUE(value.has_value());
  const auto& answers = value->as_array();
  // Needed before the loop: with a different number of answers the index would pair wrong rows or
  // run past the end.
  ASSERT_EQ(answers.size(), cases.size());
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const SharedCase& c = cases[k];
    SCOPED_TRACE(c.pattern + " against " + c.subject);
    const auto& answer = answers[k];
    ASSERT_EQ(answer.find("error"), nullptr);
    EXPECT_EQ(answer.find("match")->as_bool(), c.match);
    const auto js = strings_of(*answer.find("captures"));
    // `js_captures` wins where both lists are given. A row with neither is compared on `match`
    // alone.
    if (c.js_captures) {
      EXPECT_EQ(js, *c.js_captures);
    } else if (c.captures) {
      EXPECT_EQ(js, *c.captures);
    }
  }
}

TEST(CompilePattern, RewritesBackreferencesIntoTheMainRegex) {
  struct Case {
    std::string_view in, main;
  };
  // The copy put in for a reference has its own groups made non-capturing, as in `((a))\1`, so it
  // adds no group and the numbers of the original groups stay valid. A reference written before
  // its group, as in `\1(a)`, is replaced in the same way.
  const Case cases[] = {
      {"(a)\\1", "(a)(?:a)"},
      {"((a))\\1", "((a))(?:(?:a))"},
      {"\\1(a)", "(?:a)(a)"},
      {"(?<n>[0-9]+)-\\k<n>", "(?P<n>[0-9]+)-(?:[0-9]+)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    auto compiled = compile_pattern(c.in);
    ASSERT_TRUE(compiled.has_value()) << compiled.error().text();
    EXPECT_TRUE(compiled->has_backreferences());
    EXPECT_EQ(compiled->regex().pattern(), c.main);
    EXPECT_EQ(compiled->source(), c.in);
  }
  auto plain = compile_pattern("^src/");
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(plain->has_backreferences());
}

// Offsets count bytes from 0 and a backreference's `end` is exclusive. The second group opens at
// 8, its token `(?<nm>` takes 6 bytes, so the body starts at 14. The parentheses inside `[()]` are
// class members and open nothing, which puts the closing one at 19. `(?:b)` is not listed.
TEST(ScanPatternGroups, GivesOffsetsOfGroupsAndBackreferences) {
  const PatternScan scan = scan_pattern_groups("(a)(?:b)(?<nm>c[()])\\k<nm>\\10");
  ASSERT_EQ(scan.groups.size(), 2u);
  EXPECT_EQ(scan.groups[0], (PatternGroup{std::nullopt, 0, 1, 2}));
  EXPECT_EQ(scan.groups[1], (PatternGroup{"nm", 8, 14, 19}));
  ASSERT_EQ(scan.backreferences.size(), 2u);
  EXPECT_EQ(scan.backreferences[0].start, 20u);
  EXPECT_EQ(scan.backreferences[0].end, 26u);
  EXPECT_EQ(std::get<std::string>(scan.backreferences[0].target), "nm");
  EXPECT_EQ(std::get<std::size_t>(scan.backreferences[1].target), 1u);  // \10 is \1 then 0
  EXPECT_EQ(make_groups_non_capturing("(a(?<x>b))(?:c)"), "(?:a(?:b))(?:c)");
}

TEST(MatchWithBackreferences, LongSubjectsStillMatch) {
  // The candidates of `(.+)` are limited to the spans it can take, so a long path is decided.
  std::string path;
  // Gives ten names of 5 bytes, thirty of 6 and the 7 of `file.ts`, 237 bytes in all.
  for (int k = 0; k < 40; ++k) {
    path += "dir" + std::to_string(k) + "/";
  }
  path += "file.ts";
  ASSERT_GT(path.size(), 200u);
  auto compiled = compile_pattern("^(.+)/x/\\1$");
  ASSERT_TRUE(compiled.has_value());
  EXPECT_TRUE(is_pattern_match(*compiled, path + "/x/" + path));
  // The extra `s` makes the text after `/x/` differ from the one before it. The main regex still
  // matches, so the refusal has to come from the backreference stage.
  EXPECT_FALSE(is_pattern_match(*compiled, path + "/x/" + path + "s"));
  // Shows that the answers above were decided and not given up at the cap.
  EXPECT_FALSE(compiled->reached_combination_cap());

  // A group inside a repetition: every pass through the group is a possible span.
  auto repeated = compile_pattern("^(?:([a-z])-)+\\1$");
  ASSERT_TRUE(repeated.has_value());
  EXPECT_TRUE(is_pattern_match(*repeated, "b-b-b"));
  // Neither text of the group works: with `a` fixed the pass over `b-` fails, with `b` fixed the
  // pass over `a-` does.
  EXPECT_FALSE(is_pattern_match(*repeated, "a-b-a"));
}

TEST(MatchWithBackreferences, TooManyCombinationsIsReportedOnce) {
  auto compiled = compile_pattern("(.*)=(.*)=\\1\\2");
  ASSERT_TRUE(compiled.has_value());
  const std::string subject = std::string(70, 'a') + "=" + std::string(70, 'b') + "=z";
  // False alone does not tell a decided miss from a subject that was given up; the flag checked
  // next does.
  EXPECT_FALSE(is_pattern_match(*compiled, subject));
  EXPECT_TRUE(compiled->reached_combination_cap());
  EXPECT_TRUE(compiled->claim_cap_warning());
  // The second claim on the same pattern must be false, which is what keeps the warning from being
  // repeated.
  EXPECT_FALSE(compiled->claim_cap_warning());
  EXPECT_EQ(combination_cap_warning("no-echo", "(.*)=(.*)=\\1\\2"),
            "rule `no-echo`: pattern `(.*)=(.*)=\\1\\2` has backreferences whose groups leave "
            "more than 4096 combinations of texts for some paths; those paths were not checked "
            "against it, so the rule may miss them; make the referenced groups narrower");
  // A small subject stays under the cap.
  auto fresh = compile_pattern("(.*)=(.*)=\\1\\2");
  // A new instance is compiled because both flags belong to the pattern object and the first one
  // has them set.
  ASSERT_TRUE(fresh.has_value());
  // Group 1 is `ab` and group 2 is `cd`, so `\1\2` asks for `abcd`, the text after the second `=`.
  EXPECT_TRUE(is_pattern_match(*fresh, "ab=cd=abcd"));
  EXPECT_FALSE(fresh->reached_combination_cap());
}

TEST(MatchWithBackreferences, OnePatternServesManyThreads) {
  auto compiled = compile_pattern("^src/([^/]+)/(.*)/\\1\\.ts$");
  ASSERT_TRUE(compiled.has_value());
  const CompiledPattern& pattern = *compiled;
  std::vector<std::thread> threads;
  // One slot per thread, sized beforehand, so the threads write to separate elements and need no
  // lock.
  std::vector<int> hits(8, 0);
  for (int t = 0; t < 8; ++t) {
    // `t` is captured by value because the loop changes it while the threads run; the rest is
    // shared by reference and outlives them through the joins below.
    threads.emplace_back([&, t] {
      for (int k = 0; k < 200; ++k) {
        // The remainder gives 17 names, shifted by thread, so the threads keep asking for the same
        // concrete texts at about the same time and meet in the pattern's cache.
        const std::string name = "f" + std::to_string((k + t) % 17);
        hits[t] += is_pattern_match(pattern, "src/" + name + "/deep/" + name + ".ts");
        hits[t] += is_pattern_match(pattern, "src/" + name + "/deep/other.ts");
      }
    });
  }
  // Joining has to come before the counts are read, and before the vector goes away, since
  // destroying a joinable thread ends the program.
  for (auto& th : threads) {
    th.join();
  }
  for (int h : hits) {
    // Each round adds 1 for the subject that repeats its name and 0 for `other`, which makes 200
    // per thread.
    EXPECT_EQ(h, 200);
  }
}

TEST(SubstituteCaptureReferences, ReplacesInOnePass) {
  struct Case {
    std::string_view text;
    std::vector<std::string> captures;
    std::string_view want;
  };
  // A reference at or above the number of captures stays as written: `$2` with two captures is
  // kept, and with no captures so is `$1`. In `$$1` the first `$` has no digit after it and is
  // copied, then `$1` becomes `one`. Captured text is escaped, hence `a.b` arrives as `a\.b`.
  const Case cases[] = {
      {"^src/$1/", {"src/cart/x.ts", "cart"}, "^src/cart/"},
      {"^src/$1/", {"src/a.b/x.ts", "a.b"}, "^src/a\\.b/"},
      {"^src/$1/", {}, "^src/$1/"},
      {"$0|$2", {"whole", "one"}, "whole|$2"},
      // A captured text holding `$` and a digit is put in once and never read again.
      {"^$1/$2$", {"x", "a$2", "b"}, "^a\\$2/b$"},
      {"$10", {"w", "one"}, "one0"},
      {"$$1", {"w", "one"}, "$one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(substitute_capture_references(c.text, c.captures), c.want);
  }
}

TEST(EscapePatternText, MatchesExactlyTheText) {
  EXPECT_EQ(escape_pattern_text("a.b/c"), "a\\.b\\/c");
  for (std::string_view text : {"a.b/c", "x(1)+[y]{2}|^$\\?*", "a-b&c~d#e"}) {
    SCOPED_TRACE(std::string(text));
    // The anchors are what make this a test of exactness; without them the subject with `x`
    // appended would match as well.
    auto compiled = compile_pattern("^" + escape_pattern_text(text) + "$");
    ASSERT_TRUE(compiled.has_value()) << compiled.error().text();
    EXPECT_TRUE(is_pattern_match(*compiled, text));
    EXPECT_FALSE(is_pattern_match(*compiled, std::string(text) + "x"));
  }
}

TEST(UnsafePatternVerdict, FindsNestedAndManyRepetitions) {
  // 10001 starred atoms are one more than the limit passed below, while the 10000 optional ones in
  // the other string do not exceed it.
  std::string many;
  for (int k = 0; k < 10001; ++k) {
    many += "a*";
  }
  std::string fewer;
  for (int k = 0; k < 10000; ++k) {
    fewer += "a?";
  }
  struct Case {
    std::string in;
    PatternVerdict want;
  };
  // A quantifier counts as nested when it lies inside a repeated group at any depth, as in
  // `(?:x(a*)y)*`. In `(a|b+)c` the group itself is not repeated. `kAccepted` does not mean that a
  // pattern compiles: the lookahead row gets it too.
  const Case cases[] = {
      {"(a+)+", PatternVerdict::kNestedQuantifier},
      {"(?:x(a*)y)*", PatternVerdict::kNestedQuantifier},
      {"a*b*", PatternVerdict::kAccepted},
      {"(a|b+)c", PatternVerdict::kAccepted},
      {many, PatternVerdict::kTooManyRepetitions},
      {fewer, PatternVerdict::kAccepted},
      {"(?=a)+", PatternVerdict::kAccepted},  // refused elsewhere
      {"a**", PatternVerdict::kAccepted},
  };
  for (const Case& c : cases) {
    // Cut to 20 characters because the longest input has 20002.
    SCOPED_TRACE(c.in.substr(0, 20));
    EXPECT_EQ(unsafe_pattern_verdict(c.in, 10000), c.want);
  }
}

TEST(ReadHexEscapeDigits, NeedsEveryDigit) {
  const std::u32string chars = U"x41zu00e9";
  EXPECT_EQ(read_hex_escape_digits(chars, 1, 2), std::optional<char32_t>(0x41));
  EXPECT_EQ(read_hex_escape_digits(chars, 5, 4), std::optional<char32_t>(0xE9));
  // Position 2 reads `1z`, and `z` is no hexadecimal digit. Position 7 has only `e9` left where
  // four digits are asked for, so the shorter code is not returned.
  EXPECT_EQ(read_hex_escape_digits(chars, 2, 2), std::nullopt);
  EXPECT_EQ(read_hex_escape_digits(chars, 7, 4), std::nullopt);
}

}  // namespace
}  // namespace aw::config
