// Reading ratchets, defines, known violations and the language option blocks.
#include <gtest/gtest.h>

#include "config/define.h"
#include "config/known_violation.h"
#include "config/language_options.h"
#include "config/ratchet.h"
#include "config/testing/config_testing.h"
#include "model/json_writer.h"

namespace aw::config {
namespace {

using testing::json;
using testing::message_of;

// One row of a message table: `in` is JSON text, and `want` is the exact error message, or "ok"
// when the read must succeed.
struct Case {
  std::string_view in, want;
};

// Builds an object with one key and the value 1. The key is inserted without escaping, so it must
// hold no quotes or backslashes.
std::string fmt_key(std::string_view key) {
  return "{\"" + std::string(key) + "\": 1}";
}

// The tail of the unknown-field message lists the keys in the order of Ratchet::describe, so a
// field added, renamed or moved there has to change here too.
constexpr std::string_view kRatchetKeys =
    "one of `name`, `comment`, `fix`, `from`, `to`, `budget`, `owner`, `since`, `deprecated`, "
    "`replacedBy`";

// A ratchet can be written as an object or as an array in field order, and the table covers both.
TEST(RatchetTest, Messages) {
  // In array form the reported length is the position of the first required field without an
  // element, not the number of elements given. ["n", "c"] fills `name` and `comment`, `fix` may be
  // absent, and `from` at position 3 may not, hence "invalid length 3". Six elements are enough
  // because the four fields after `budget` are optional, and an eleventh is refused as too many.
  // In object form the first absent required field is named, so {} reports `name`.
  const Case cases[] = {
      {R"([])", "ok"},
      {R"({})", "invalid type: map, expected a sequence"},
      {R"([{"name": "n", "from": {}, "to": {}, "budget": "b.json"}])", "ok"},
      {R"([{"name": "n", "from": {}, "to": {}}])", "missing field `budget`"},
      {R"([{"name": "n", "to": {}}])", "missing field `from`"},
      {R"([{}])", "missing field `name`"},
      {R"([{"Budget": "b"}])", std::string_view()},
      {R"([{"to": null}])", "invalid type: null, expected struct ToRestriction"},
      {R"([{"from": []}])", "invalid type: sequence, expected struct FromRestriction"},
      {R"([{"budget": 3}])", "invalid type: integer `3`, expected a string"},
      {R"([{"name": null}])", "invalid type: null, expected a string"},
      {R"([{"comment": null, "name": "n", "from": {}, "to": {}, "budget": "b"}])", "ok"},
      {R"([["n", null, null, {}, {}, "b.json"]])", "ok"},
      {R"([["n", "c"]])", "invalid length 3, expected struct Ratchet with 10 elements"},
      {R"([[]])", "invalid length 0, expected struct Ratchet with 10 elements"},
      {R"([["n", null, null, {}, {}, "b", null, null, null, null, null]])",
       "invalid length 11, expected fewer elements in array"},
      {R"([3])", "invalid type: integer `3`, expected struct Ratchet"},
      {R"([{"name": "n", "from": {}, "to": {"pathnot": "x"}, "budget": "b"}])", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string want(c.want);
    // An empty `want` marks the row whose message is put together at run time, since it ends in
    // the shared key list.
    if (want.empty()) {
      want = "unknown field `Budget`, expected " + std::string(kRatchetKeys);
    }
    EXPECT_EQ(message_of(ratchets_from_value(json(c.in))), want);
  }
  // `severity` belongs to a rule but not to a ratchet, so it is refused like any other unknown
  // key.
  EXPECT_EQ(message_of(ratchets_from_value(json(R"([{"severity": "error"}])"))),
            "unknown field `severity`, expected " + std::string(kRatchetKeys));
  // `since` comes back as the text that was written, and an absent `owner` stays an empty optional
  // instead of becoming an empty string.
  Result<std::vector<Ratchet>> r =
      ratchets_from_value(json(R"([{"name": "n", "from": {"path": "a"}, "to": {"path": "b"},
      "budget": "budgets/n.json", "since": "2024-01-01"}])"));
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].budget, "budgets/n.json");
  EXPECT_EQ((*r)[0].since, "2024-01-01");
  EXPECT_FALSE((*r)[0].owner.has_value());
}

TEST(DefineTest, MessagesNameTheDefine) {
  struct DefineCase {
    // `where` is the name of the define expected in the error; it stays empty when the value as a
    // whole is refused.
    std::string_view in, want, where;
  };
  // In the row with `a` and `b` the first define is good, which shows that the error names the one
  // that failed and not simply the first.
  const DefineCase cases[] = {
      {R"({})", "ok", ""},
      {R"([])", "invalid type: sequence, expected a map", ""},
      {R"({"src": "src"})", R"(invalid type: string "src", expected struct Define)", "src"},
      {R"({"a": {"fromJson": "a.json"}, "b": {}})", "missing field `fromJson`", "b"},
      {R"({"a": {"fromJson": "a.json", "pick": 1}})",
       "unknown field `pick`, expected one of `fromJson`, `select`, `joinWith`", "a"},
      {R"({"a": {"fromJson": "a.json", "joinWith": 1}})",
       "invalid type: integer `1`, expected a string", "a"},
      {R"({"a": {"fromJson": null}})", "invalid type: null, expected a string", "a"},
      {R"({"a": []})", "invalid length 0, expected struct Define with 3 elements", "a"},
      {R"({"a": ["1", "2", "3", "4"]})", "invalid length 4, expected fewer elements in array", "a"},
  };
  for (const DefineCase& c : cases) {
    SCOPED_TRACE(c.in);
    Result<Defines> d = defines_from_value(json(c.in));
    EXPECT_EQ(message_of(d), c.want);
    // A successful result holds no error to look into, so `where` is compared only after a
    // failure.
    if (!d.has_value()) {
      EXPECT_EQ(d.error().where, c.where);
    }
  }
  // "zeta" is written first and in array form, where one element fills `fromJson` and leaves the
  // other two fields empty. The null `select` of "alpha" must read the same as an absent one.
  Result<Defines> d = defines_from_value(json(
      R"({"zeta": ["z.json"], "alpha": {"fromJson": "a.json", "select": null},
          "alphabet": {"fromJson": "b.json", "select": "$.x", "joinWith": ","}})"));
  ASSERT_TRUE(d.has_value());
  std::vector<std::string> names;
  for (const auto& [name, define] : *d) {
    names.push_back(name);
  }
  // Iteration follows the order of the names, not that of the input; "alpha" comes before
  // "alphabet" because a prefix sorts first.
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "alphabet", "zeta"}));
  EXPECT_EQ(d->at("zeta"), (Define{"z.json", std::nullopt, std::nullopt}));
  EXPECT_EQ(d->at("alpha").select, std::nullopt);
  EXPECT_EQ(d->at("alphabet").join_with, ",");

  // The defines step names the define that failed, and falls back to the word defines only
  // when the value itself is no object.
  Result<Defines> bad = defines_from_value(json(R"({"ok": ["a.json"], "teams": {}})"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(defines_read_error(bad.error()).error.message,
            "defines `teams`: missing field `fromJson`");
  // The fallback word fills the slot of the define's name, which is why "defines" appears twice in
  // the message.
  Result<Defines> list = defines_from_value(json("[]"));
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(defines_read_error(list.error()).error.message,
            "defines `defines`: invalid type: sequence, expected a map");
}

TEST(KnownViolationTest, Messages) {
  // An entry must be an object, although its `rule` may also be an array. Elements are checked as
  // they are read, so ["a", "b", "c"] fails on the severity `b` before its length matters, while
  // ["a", "warn", "c"] gets as far as the length. A rule object needs a `name`, may omit
  // `severity` and may carry other keys. Dates allow surrounding blanks and one-digit months and
  // days, but 2026-02-30 is refused because February has no such day.
  const Case cases[] = {
      {R"([])", "ok"},
      {R"([{}])", "ok"},
      {R"({})", "invalid type: map, expected a sequence"},
      {R"([[]])", "invalid type: sequence, expected struct KnownViolation"},
      {R"([{"rule": "no-circular"}])",
       R"(invalid type: string "no-circular", expected struct KnownRule)"},
      {R"([{"rule": []}])", "invalid length 0, expected struct KnownRule with 2 elements"},
      {R"([{"rule": ["a", "b", "c"]}])", "`b` is not a valid severity"},
      {R"([{"rule": ["a", "warn", "c"]}])", "invalid length 3, expected fewer elements in array"},
      {R"([{"rule": {"severity": "warn"}}])", "missing field `name`"},
      {R"([{"rule": {"name": "a", "severity": "WARN"}}])", "`WARN` is not a valid severity"},
      {R"([{"rule": {"name": null}}])", "invalid type: null, expected a string"},
      {R"([{"rule": {"name": "a", "comment": 5}}])", "ok"},
      {R"([{"expires": " 2026-3-1 "}])", "ok"},
      {R"([{"expires": "2026-02-30"}])", "input is out of range"},
      {R"([{"expires": 20260301}])",
       "invalid type: integer `20260301`, expected a formatted date string"},
      {R"([{"cycle": "a"}])", R"(invalid type: string "a", expected a sequence)"},
      {R"([{"id": 1}])", "invalid type: integer `1`, expected a string"},
      {R"([{"id": null, "owner": null}])", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(message_of(known_violations_from_value(json(c.in))), c.want);
  }
}

// The keys without a field of their own are written here as `type`, `metrics`, `comment`, the
// reverse of the order they must come back in.
TEST(KnownViolationTest, KeepsOtherKeysInByteOrder) {
  Result<std::vector<KnownViolation>> r = known_violations_from_value(json(
      R"([{"type": "cycle", "id": "AW-1", "metrics": {"a": [1, {"b": null}]}, "comment": "c",
           "rule": ["no-cycle", "warn"], "cycle": [{"name": "a", "dependencyTypes": []}, "b"],
           "expires": "2026-03-31"}])"));
  ASSERT_TRUE(r.has_value()) << r.error().message;
  const KnownViolation& k = (*r)[0];
  std::vector<std::string> keys;
  for (const model::JsonMember& m : k.extra) {
    keys.emplace_back(m.key());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"comment", "metrics", "type"}));
  // Sorting applies to the top-level keys of the entry; the value under a key has to come through
  // whole, nested null included.
  EXPECT_EQ(*k.extra.find("metrics"), json(R"({"a": [1, {"b": null}]})"));
  EXPECT_EQ(k.rule, (KnownRule{"no-cycle", model::Severity::kWarn}));
  ASSERT_TRUE(k.cycle.has_value());
  EXPECT_EQ(k.cycle->size(), 2u);
  // Elements of a cycle are kept as plain JSON, so an object and a bare string can stand side by
  // side in one list.
  EXPECT_EQ((*k.cycle)[1], json(R"("b")"));
  EXPECT_EQ(k.expires, (CalendarDate{2026, 3, 31}));
}

TEST(PythonOptionsTest, Messages) {
  // All three fields are optional, yet null in place of the whole block is refused. An unquoted
  // 3.12 is a number and is not converted to a version string.
  const Case cases[] = {
      {R"({"version": "3.12", "roots": ["src"], "stubs": true})", "ok"},
      {R"({"venv": ".venv"})", "unknown field `venv`, expected one of `version`, `roots`, `stubs`"},
      {R"(["3.12"])", "ok"},
      {R"(["3.12", [], true, 1])", "invalid length 4, expected fewer elements in array"},
      {R"("3.12")", R"(invalid type: string "3.12", expected struct PythonOptions)"},
      {R"(null)", "invalid type: null, expected struct PythonOptions"},
      {R"({"roots": "src"})", R"(invalid type: string "src", expected a sequence)"},
      {R"({"roots": [1]})", "invalid type: integer `1`, expected a string"},
      {R"({"stubs": "yes"})", R"(invalid type: string "yes", expected a boolean)"},
      {R"({"version": 3.12})", "invalid type: floating point `3.12`, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(message_of(python_options_from_value(json(c.in))), c.want);
  }
  // A short array fills the fields from the front, so one element sets `version` and leaves
  // `roots` and `stubs` empty.
  EXPECT_EQ(python_options_from_value(json(R"(["3.12"])")).value(),
            (PythonOptions{"3.12", std::nullopt, std::nullopt}));
}

// The keys stand in the order in which the reader lists them, which is also part of the expected
// text.
constexpr std::string_view kDotnetKeys =
    "one of `solution`, `configuration`, `targetFramework`, `excludeProjects`, `assemblies`, "
    "`includeDependencies`, `directories`, `namespaces`, `mode`";

TEST(DotnetOptionsTest, Messages) {
  // `mode` can be a bare variant name or a map with that name as its single key and null as its
  // value. A bad `excludeProjects` gives one message for the whole pattern type, without saying
  // which form failed. The array of ten nulls fails on its length and not on a type, so each of
  // the nine fields accepts null.
  const Case cases[] = {
      {R"({})", "ok"},
      {R"({"mode": "source"})", "ok"},
      {R"({"mode": {"source": null}})", "ok"},
      {R"({"mode": null})", "ok"},
      {R"({"mode": "Compiled"})", "unknown variant `Compiled`, expected `compiled` or `source`"},
      {R"({"mode": {"compiled": null, "source": null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"mode": 1})", "invalid type: integer `1`, expected string or map"},
      {R"({"mode": {"source": 1}})", "invalid type: integer `1`, expected unit"},
      {R"(null)", "invalid type: null, expected struct DotnetOptions"},
      {R"(true)", "invalid type: boolean `true`, expected struct DotnetOptions"},
      {R"("x")", R"(invalid type: string "x", expected struct DotnetOptions)"},
      {R"({"excludeProjects": "Tests"})", "ok"},
      {R"({"excludeProjects": 1})", "data did not match any variant of untagged enum Patterns"},
      {R"({"excludeProjects": null})", "ok"},
      {R"({"assemblies": "bin"})", R"(invalid type: string "bin", expected a sequence)"},
      {R"({"includeDependencies": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"directories": [{"dir": "bin", "filter": "*.dll"}]})", "ok"},
      {R"({"directories": [{"filter": "*.dll"}]})", "missing field `dir`"},
      {R"({"directories": [{"dir": null}]})", "invalid type: null, expected a string"},
      {R"({"directories": [{"dir": "a", "x": 1}]})",
       "unknown field `x`, expected `dir` or `filter`"},
      {R"({"directories": ["bin"]})",
       R"(invalid type: string "bin", expected struct DirectoryFilter)"},
      {R"({"directories": [[]]})",
       "invalid length 0, expected struct DirectoryFilter with 2 elements"},
      {R"({"directories": [["a", "b", "c"]]})",
       "invalid length 3, expected fewer elements in array"},
      {R"({"directories": "bin"})", R"(invalid type: string "bin", expected a sequence)"},
      {R"([null, null, null, null, null, null, null, null, null, null])",
       "invalid length 10, expected fewer elements in array"},
      {R"(["s.sln", "Release"])", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(message_of(dotnet_options_from_value(json(c.in))), c.want);
  }
  // Keys must match exactly, in case as well as in spelling. The value 1 plays no part, because
  // the key is refused first.
  for (std::string_view key : {"solutions", "Solution"}) {
    EXPECT_EQ(message_of(dotnet_options_from_value(json(fmt_key(key)))),
              "unknown field `" + std::string(key) + "`, expected " + std::string(kDotnetKeys));
  }
  // The inner ["bin"] is one directory filter in array form, with `dir` set and `filter` absent,
  // and not a list of directory names.
  Result<DotnetOptions> d = dotnet_options_from_value(
      json(R"({"directories": [["bin"]], "excludeProjects": ["a", "b"]})"));
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->directories, (std::vector<DirectoryFilter>{{"bin", std::nullopt}}));
  EXPECT_EQ(d->exclude_projects, (model::Patterns{std::vector<std::string>{"a", "b"}}));
}

}  // namespace
}  // namespace aw::config
