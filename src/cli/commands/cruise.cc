// `archwarden cruise`: the Stop-hook answer of a coding agent, then the cruise itself.
#include <sstream>

#include "cli/commands.h"
#include "cli/commands/author/init.h"
#include "cli/commands/staged_cruise.h"
#include "cli/cruise/staged_run.h"
#include "cli/guard/ask.h"
#include "model/json_reader.h"

namespace aw::cli {

namespace {

bool hook_is_already_active(const std::string& input) {
  Result<model::JsonValue> value = model::parse_json(input, model::JsonInput::kText);
  if (!value.has_value() || !value->is_object()) {
    return false;
  }
  const model::JsonValue* active = value->find("stop_hook_active");
  return active != nullptr && active->is_bool() && active->as_bool();
}

// `cruise --init` writes a configuration instead of cruising; an unknown output type is refused
// and `--info` lists first, as for any cruise.
CommandOutput cruise_or_init(const RunContext& context, const CruiseArgs& args) {
  if (args.init && !args.info) {
    if (std::optional<CommandOutput> refused = run::refuse_unknown_output_type(args)) {
      return std::move(*refused);
    }
    return run_cruise_init(context, *args.init, args);
  }
  return run::run_cruise(context, args);
}

}  // namespace

CommandOutput run_cruise_command(const RunContext& context, const CruiseArgs& args) {
  if (args.staged) {
    return run_staged_cruise(context, args, base::system_process_runner(), cruise_or_init);
  }
  if (!args.from_hook) {
    return cruise_or_init(context, args);
  }
  std::string input;
  if (context.stdin_stream != nullptr) {
    std::ostringstream buffer;
    buffer << context.stdin_stream->rdbuf();
    input = std::move(buffer).str();
  }
  if (hook_is_already_active(input)) {
    return CommandOutput{};
  }
  guard::GuardAnswer asked =
      guard::ask_running_guard(context, args, guard::system_guard_platform());
  if (asked.answer) {
    return CommandOutput{std::move(*asked.answer), "", 0};
  }
  // The standard input is spent on the hook's JSON; the configuration cannot come from it too.
  // What this cruise costs is kept beside a guard, so that the next hook knows whether waiting
  // for the guard would beat it.
  const guard::GuardPlatform& platform = guard::system_guard_platform();
  const auto start = platform.monotonic();
  CommandOutput output = cruise_or_init(context, args);
  if (output.exit_code <= 1) {
    guard::remember_cold_run(context.cwd, guard::elapsed_ms(start, platform.monotonic()));
  }
  output.stderr_text.insert(0, asked.note);
  return output;
}

}  // namespace aw::cli
