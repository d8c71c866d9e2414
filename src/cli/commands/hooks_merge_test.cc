// The merges of `hooks install`, as a table of settings files before and after (compact JSON),
// and the values that are refused instead of replaced.
#include "cli/commands/hooks_merge.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::cli {
namespace {

// The expected groups are spelled out as text instead of built with `command_hook`, so a change to
// a command, a key or the key order shows up as a failed comparison.
constexpr std::string_view kStart =
    R"({"hooks":[{"type":"command","command":"archwarden summary --format agent"}]})";
constexpr std::string_view kPre =
    R"({"matcher":"Edit|Write","hooks":[{"type":"command","command":"archwarden impact --from-hook"}]})";
constexpr std::string_view kStop =
    R"({"hooks":[{"type":"command","command":"archwarden cruise --output-type agent --from-hook"}]})";

std::string compact(const model::JsonValue& value) {
  return *model::write_json_value(value, model::JsonStyle::kCompact);
}

// Folds both outcomes into one string, so a table needs a single expected column. A refusal of the
// whole file has an empty key and reads "refused : an array". Both merges share the signature
// taken here.
std::string merged(std::string_view text, std::optional<MergeRefusal> (*merge)(model::JsonValue&)) {
  Result<model::JsonValue> value = model::parse_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  if (std::optional<MergeRefusal> refused = merge(*value)) {
    return "refused " + refused->key + ": " + refused->found;
  }
  return compact(*value);
}

TEST(HooksMerge, ClaudeSettings) {
  // Doubled braces are literal braces to fmt, and each `{}` takes one group. The order
  // SessionStart, PreToolUse, Stop is the one in which the merge appends missing events.
  const std::string all =
      fmt::format(R"({{"SessionStart":[{}],"PreToolUse":[{}],"Stop":[{}]}})", kStart, kPre, kStop);
  struct Case {
    std::string_view name;
    std::string in;
    std::string want;
  };
  // Texts are compared exactly, so each case also fixes key order: existing keys and groups come
  // first and added ones follow. The "installed already" case expects its input back unchanged,
  // which shows that a second install adds nothing.
  const Case cases[] = {
      {"empty file object", "{}", fmt::format(R"({{"hooks":{}}})", all)},
      {"other keys stay first", R"({"model":"x","env":{}})",
       fmt::format(R"({{"model":"x","env":{{}},"hooks":{}}})", all)},
      {"installed already", fmt::format(R"({{"hooks":{}}})", all),
       fmt::format(R"({{"hooks":{}}})", all)},
      {"another tool's Stop group stays first",
       R"({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"other"}]}]}})",
       fmt::format(
           R"({{"hooks":{{"Stop":[{{"hooks":[{{"type":"command","command":"other"}}]}},{}],)"
           R"("SessionStart":[{}],"PreToolUse":[{}]}}}})",
           kStop, kStart, kPre)},
      {"same command under another matcher counts",
       R"({"hooks":{"PreToolUse":[{"matcher":"Edit","hooks":[{"type":"command","command":"x"},)"
       R"({"type":"command","command":"archwarden impact --from-hook"}]}]}})",
       fmt::format(R"({{"hooks":{{"PreToolUse":[{{"matcher":"Edit","hooks":[{{"type":"command",)"
                   R"("command":"x"}},{{"type":"command","command":"archwarden impact )"
                   R"(--from-hook"}}]}}],"SessionStart":[{}],"Stop":[{}]}}}})",
                   kStart, kStop)},
      {"an event that is no array is refused", R"({"hooks":{"SessionStart":"mine"}})",
       "refused hooks.SessionStart: a string"},
      {"a later event that is no array is refused too", R"({"hooks":{"Stop":{"x":1}}})",
       "refused hooks.Stop: an object"},
      {"file that is no object", "[1]", "refused : an array"},
      {"hooks that are no object", R"({"hooks":[1]})", "refused hooks: an array"},
      {"hooks that are null", R"({"hooks":null})", "refused hooks: null"},
  };
  for (const Case& c : cases) {
    // Names the failing case in the output, since all cases share one expectation.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(merged(c.in, &merge_claude_hooks), c.want);
  }
}

// Covers what counts as the same object. Two array elements may both hold "d", and "a" and "b" may
// both hold "k". A repeat inside an array element is reported without an index, as in "x.y", and a
// bare scalar has no keys at all.
TEST(HooksMerge, FirstDuplicatedKey) {
  struct Case {
    std::string_view in;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {R"({"a":1,"b":{"c":[{"d":1},{"d":2}]}})", std::nullopt},
      {R"({"hooks":{"Stop":[],"Stop":[]}})", "hooks.Stop"},
      {R"({"a":1,"a":2})", "a"},
      {R"([{"x":{"y":1,"z":2,"y":3}}])", "x.y"},
      {R"({"a":{"k":1},"b":{"k":2}})", std::nullopt},
      {"7", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(first_duplicated_key(c.in), c.want);
  }
}

// Another server's entry stays ahead of the added one, and an "archwarden" entry with a different
// command comes back untouched. A "mcpServers" value or a whole file of the wrong kind gives a
// refusal text instead.
TEST(HooksMerge, McpServers) {
  const std::string entry = R"({"command":"archwarden","args":["serve","--mcp"]})";
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"{}", R"({"mcpServers":{"archwarden":)" + entry + "}}"},
      {R"({"mcpServers":{"other":{}}})",
       R"({"mcpServers":{"other":{},"archwarden":)" + entry + "}}"},
      {R"({"mcpServers":{"archwarden":{"command":"mine"}}})",
       R"({"mcpServers":{"archwarden":{"command":"mine"}}})"},
      {R"({"mcpServers":"x"})", "refused mcpServers: a string"},
      {"7", "refused : a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(merged(c.in, &merge_mcp_server), c.want);
  }
}

}  // namespace
}  // namespace aw::cli
