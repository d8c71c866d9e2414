// Small services the command layer offers other subsystems: cache-miss reasons, the custom-rule
// test of imported rule chains, the tool's version text and a few fixed answers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/run_context.h"
#include "model/patterns.h"

namespace aw::cli {

// Why a kept cache entry is not used.
struct CacheEntryMiss {
  struct NoEntry {};
  struct Unusable {
    std::string detail;
  };
  struct WrittenWithAnother {
    std::string_view setting;  // a constant such as "compress"
  };
  struct WrittenForOtherPaths {
    std::vector<std::string> paths;  // those the entry was written for
  };
  std::variant<NoEntry, Unusable, WrittenWithAnother, WrittenForOtherPaths> reason;
};

// "no entry", "the entry is unusable ({detail})", "the entry was written with another {}" or
// "the entry was written for other paths (`{paths}`)".
std::string cache_entry_miss_text(const CacheEntryMiss& miss);

struct ChainCall;  // one call of an evaluated C# rule chain (commands/import/archunit_value.h)

// Whether the call, or a chain among its arguments (directly or as an element of a list
// argument), calls MeetCustomRule, FollowCustomPredicate or FollowCustomCondition.
bool chain_call_uses_custom_rule(const ChainCall& call);

// "archwarden 0.1.2".
std::string make_tool_version_text();

// The answer of `test --generate` when the configuration came from standard input.
CommandOutput make_test_generate_stdin_output();

// A path pattern for a rule sentence: one "^" and one "$" at the ends dropped, the first
// capture group shown as "<placeholder>", escapes without their backslash, in backticks.
std::string describe_path_pattern(std::string_view pattern, std::string_view placeholder);

// "`anything`" without a pattern (or one that joins to nothing), else the joined pattern
// described with the placeholder "y".
std::string describe_pattern_or_anything(const std::optional<model::Patterns>& pattern);

}  // namespace aw::cli
