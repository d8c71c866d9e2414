// `impact`: what one file is subject to before it is edited, for a person (text), an agent
// (--json) or Claude Code's PreToolUse hook (--from-hook), which it never fails.
#include <fmt/format.h>

#include <iterator>
#include <sstream>

#include "base/message_text.h"
#include "base/utf8.h"
#include "cli/commands.h"
#include "cli/commands/query/impact_report.h"
#include "cli/commands/relative_path.h"
#include "cli/run/reporting.h"
#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::cli {
namespace {

using model::JsonObject;
using model::JsonValue;

// Takes the result of find() directly: a null pointer for a missing key and a value that is not a
// string both print as "-".
std::string text_or_dash(const JsonValue* value) {
  return value != nullptr && value->is_string() ? std::string(value->as_string())
                                                : std::string("-");
}

// Only a JSON boolean true counts. A missing key or the string "true" reads as false, so a report
// without `known` is printed as not in the graph.
bool is_true(const JsonValue* value) {
  return value != nullptr && value->is_bool() && value->as_bool();
}

// A string is returned without the quotes and escapes that the JSON writer would add. Other values
// become compact JSON, and a missing value reads the same as a JSON null.
std::string raw_or_json_text(const JsonValue* value) {
  if (value == nullptr) {
    return "null";
  }
  if (value->is_string()) {
    return std::string(value->as_string());
  }
  Result<std::string> text = model::write_json_value(*value, model::JsonStyle::kCompact);
  return text.has_value() ? *text : std::string("null");
}

// Says why there is no answer on standard error, with empty standard output and exit code 0, so
// that a hook call that cannot be served does not hold up the edit.
CommandOutput hook_quiet(std::string message) {
  return CommandOutput{{}, fmt::format("archwarden impact: {}\n", message), 0};
}

// The file named at /tool_input/file_path of the hook's JSON, or the message of why not.
std::variant<std::string, CommandOutput> read_hook_file(const RunContext& context) {
  std::string input;
  // Without a stream the input stays empty, which is no JSON text, so the call ends in the "not
  // JSON" message below.
  if (context.stdin_stream != nullptr) {
    input.assign(std::istreambuf_iterator<char>(*context.stdin_stream),
                 std::istreambuf_iterator<char>());
    if (context.stdin_stream->bad()) {
      return hook_quiet("standard input cannot be read");
    }
  }
  Result<JsonValue> parsed = model::parse_json(input);
  if (!parsed.has_value()) {
    return hook_quiet(fmt::format("the hook input is not JSON: {}", parsed.error().message));
  }
  const JsonValue* tool_input = parsed->find("tool_input");
  // A missing tool_input and a missing file_path end in the same message; the null check has to
  // come before the second find().
  const JsonValue* path = tool_input != nullptr ? tool_input->find("file_path") : nullptr;
  if (path == nullptr || !path->is_string()) {
    return hook_quiet("the hook input has no tool_input.file_path");
  }
  return std::string(path->as_string());
}

// The warning line of an answer about a stale build; empty for any other.
std::string stale_warning(bool stale) {
  return stale ? fmt::format("warning: {}\n", run::kStaleBuildQueryText) : std::string();
}

}  // namespace

// Works from the same JSON value that --json prints, so both forms show the same facts. Each field
// is checked for presence and type before use, and a section that is missing, of another type or
// empty prints "none".
std::string render_impact_text(const JsonValue& report) {
  // The name as given, which may be of any length, is quoted cut; --json keeps it whole. Every
  // name is written as the console reports write names (base::escape_for_log_line), since the
  // text is read in consoles and CI logs.
  std::string text =
      base::escape_for_log_line(base::echoed_input(text_or_dash(report.find("file"))));
  if (!is_true(report.find("known"))) {
    text += " (not in the graph yet)";
  }
  text += "\n";
  const JsonValue* rules = report.find("rules");
  if (rules != nullptr && rules->is_array() && !rules->as_array().empty()) {
    text += "  rules that mention it:\n";
    for (const JsonValue& rule : rules->as_array()) {
      text +=
          fmt::format("    {} ({}, {})", base::escape_for_log_line(text_or_dash(rule.find("name"))),
                      text_or_dash(rule.find("side")), text_or_dash(rule.find("severity")));
      const JsonValue* fix = rule.find("fix");
      if (fix != nullptr && fix->is_string()) {
        text += fmt::format(": {}", fix->as_string());
      }
      text += "\n";
    }
  } else {
    text += "  rules that mention it: none\n";
  }
  const JsonValue* depth_value = report.find("depth");
  // Falls back to 1 when the report carries no unsigned depth.
  const std::uint64_t depth =
      depth_value != nullptr && depth_value->is_unsigned() ? depth_value->as_unsigned() : 1;
  // Collected before printing so that a list without strings also prints "none". The views borrow
  // from `report`, which outlives them here.
  std::vector<std::string_view> dependents;
  if (const JsonValue* list = report.find("dependents"); list != nullptr && list->is_array()) {
    for (const JsonValue& dependent : list->as_array()) {
      if (dependent.is_string()) {
        dependents.push_back(dependent.as_string());
      }
    }
  }
  if (dependents.empty()) {
    text += fmt::format("  dependents (depth {}): none\n", depth);
  } else {
    text += fmt::format("  dependents (depth {}):\n", depth);
    for (std::string_view dependent : dependents) {
      text += fmt::format("    {}\n", base::escape_for_log_line(dependent));
    }
  }
  text += fmt::format("  on a cycle: {}\n", is_true(report.find("onCycle")) ? "yes" : "no");
  const JsonValue* ratchets = report.find("ratchets");
  if (ratchets != nullptr && ratchets->is_array() && !ratchets->as_array().empty()) {
    text += "  ratchets its edges count toward:\n";
    for (const JsonValue& ratchet : ratchets->as_array()) {
      const JsonValue* count_value = ratchet.find("count");
      const std::uint64_t count =
          count_value != nullptr && count_value->is_unsigned() ? count_value->as_unsigned() : 0;
      const JsonValue* ceiling = ratchet.find("ceiling");
      // A count of 3 under a ceiling of 5 prints "3 of 5". Without an unsigned ceiling the line
      // ends with the ratchet's `error` value as the reason.
      if (ceiling != nullptr && ceiling->is_unsigned()) {
        text += fmt::format("    {}: {} of {}\n",
                            base::escape_for_log_line(text_or_dash(ratchet.find("name"))), count,
                            ceiling->as_unsigned());
      } else {
        text += fmt::format("    {}: {}, no ceiling ({})\n",
                            base::escape_for_log_line(text_or_dash(ratchet.find("name"))), count,
                            raw_or_json_text(ratchet.find("error")));
      }
    }
  } else {
    text += "  ratchets its edges count toward: none\n";
  }
  return text;
}

// Both ways build the same report and differ in how they deliver it. A direct call passes a
// failure on with its own exit code and sends warnings to standard error; the hook call turns
// failures into exit code 0 and puts warnings inside its JSON answer.
CommandOutput run_impact_command(const RunContext& context, const ImpactArgs& args) {
  if (!args.from_hook) {
    const std::string file =
        relative_to_working_directory(context.cwd, args.file ? *args.file : std::string());
    bool stale = false;
    std::string warned;
    auto built = build_impact_report(context, args, file, &stale, &warned);
    if (auto* output = std::get_if<CommandOutput>(&built)) {
      return std::move(*output);
    }
    const JsonValue& report = std::get<JsonValue>(built);
    // Kept apart from the report, so that standard output under --json holds nothing but JSON.
    std::string warning = warned + stale_warning(stale);
    if (args.json) {
      Result<std::string> text = model::write_json_value(report, model::JsonStyle::kPretty);
      return CommandOutput{(text.has_value() ? *text : std::string("{}")) + "\n",
                           std::move(warning), 0};
    }
    return CommandOutput{render_impact_text(report), std::move(warning), 0};
  }

  // From here on the file comes from standard input; `args.file` and `args.json` are not
  // consulted.
  auto named = read_hook_file(context);
  if (auto* output = std::get_if<CommandOutput>(&named)) {
    return std::move(*output);
  }
  // The report compares this text with module names for equality, so a path in another form would
  // look like a file unknown to the graph.
  const std::string file = relative_to_working_directory(context.cwd, std::get<std::string>(named));
  bool stale = false;
  std::string warned;
  auto built = build_impact_report(context, args, file, &stale, &warned);
  if (auto* output = std::get_if<CommandOutput>(&built)) {
    // Keeps the message but replaces the exit code. A failed report carries 2 by default, which
    // Claude Code takes from a PreToolUse hook as a refusal of the edit.
    return CommandOutput{{}, std::move(output->stderr_text), 0};
  }
  // The report becomes a string inside the outer JSON. Its line breaks are escaped there, so the
  // compact answer stays on one line while the agent still reads an indented report.
  Result<std::string> pretty =
      model::write_json_value(std::get<JsonValue>(built), model::JsonStyle::kPretty);
  JsonObject inner;
  inner.append_new("hookEventName", JsonValue("PreToolUse"));
  // The agent reads the context alone: what the extraction left out and the stale build are
  // said there too.
  inner.append_new("additionalContext",
                   JsonValue("archwarden impact:\n" + warned + stale_warning(stale) +
                             (pretty.has_value() ? *pretty : "")));
  JsonObject answer;
  answer.append_new("hookSpecificOutput", JsonValue(std::move(inner)));
  Result<std::string> compact =
      model::write_json_value(JsonValue(std::move(answer)), model::JsonStyle::kCompact);
  // Standard error stays empty because the warnings are already part of additionalContext.
  return CommandOutput{(compact.has_value() ? *compact : std::string("{}")) + "\n", {}, 0};
}

}  // namespace aw::cli
