// The dispatcher. Help and version requests go to standard output with exit 0; every other
// command-line error goes to standard error with exit 3.
#include "cli/dispatch.h"

#include <filesystem>
#include <iterator>
#include <sstream>

#include "base/file_io.h"
#include "base/run_notes.h"
#include "base/utf8.h"
#include "cli/commands.h"
#include "cli/run/config_loading.h"
#include "cli/utilities.h"

namespace aw::cli {

namespace {

// Terminal styling never reaches the answer: the renderer writes none, and this removes any
// escape sequence that a text might still carry.
std::string strip_escapes(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b') {
      ++i;
      if (i < text.size() && text[i] == '[') {
        ++i;
        while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7e)) {
          ++i;
        }
      }
      continue;
    }
    out += text[i];
  }
  return out;
}

CommandOutput protocol_command(const RunContext& context, const ProtocolArgs& args, CommandId id) {
  std::string_view name = id == CommandId::kValidate ? "validate" : "report";
  auto request = read_protocol_request(context, args);
  if (!request) {
    return CommandOutput{{},
                         "archwarden " + std::string(name) +
                             ": cannot read the request: " + request.error().message + "\n",
                         2};
  }
  if (id == CommandId::kValidate) {
    return run_validate_protocol_command(context.cwd, *request);
  }
  return run_report_protocol_command(context.cwd, args.output_type.value_or("err"), *request);
}

CommandOutput run_command(const RunContext& context, const Commands& command) {
  const auto& v = command.value;
  switch (command.id()) {
    case CommandId::kCruise:
      return run_cruise_command(context, *std::get<0>(v));
    case CommandId::kFmt:
      return run_fmt_command(context, std::get<1>(v));
    case CommandId::kRules:
      return run_rules_command(context, std::get<2>(v));
    case CommandId::kExplain:
      return run_explain_command(context, std::get<3>(v));
    case CommandId::kTest:
      return run_test_command(context, std::get<4>(v));
    case CommandId::kCanImport:
      return run_can_import_command(context, std::get<5>(v));
    case CommandId::kCount:
      return run_count_command(context, std::get<6>(v));
    case CommandId::kQuery:
      return run_query_command(context, std::get<7>(v));
    case CommandId::kConfig:
      return run_config_command(context, std::get<8>(v));
    case CommandId::kHooks:
      return run_hooks_command(context, std::get<9>(v));
    case CommandId::kSummary:
      return run_summary_command(context, std::get<10>(v));
    case CommandId::kGuard:
      return run_guard_command(context, std::get<11>(v));
    case CommandId::kServe: {
      ServeContext serve = serve_context_from_run_context(context);
      std::ostringstream out;
      std::ostringstream err;
      int status = run_serve_command(serve, std::get<12>(v), *context.stdin_stream, out, err);
      return CommandOutput{base::utf8_lossy(out.str()), base::utf8_lossy(err.str()),
                           static_cast<std::uint8_t>(status)};
    }
    case CommandId::kImpact:
      return run_impact_command(context, std::get<13>(v));
    case CommandId::kPlace:
      return run_place_command(context, std::get<14>(v));
    case CommandId::kPropose:
      return run_propose_command(context, std::get<15>(v));
    case CommandId::kDocs:
      return run_docs_command(context, std::get<16>(v));
    case CommandId::kDecisions:
      return run_decisions_command(context, std::get<17>(v));
    case CommandId::kAttest:
      return run_attest_command(context, std::get<18>(v));
    case CommandId::kInit:
      return run_init_command(context, std::get<19>(v));
    case CommandId::kAdopt:
      return run_adopt_command(context, std::get<20>(v));
    case CommandId::kBaseline:
      return run_baseline_command(context, std::get<21>(v));
    case CommandId::kDiff:
      return run_diff_command(context, std::get<22>(v));
    case CommandId::kSnapshot:
      return run_snapshot_command(context, std::get<23>(v));
    case CommandId::kChangelog:
      return run_changelog_command(context, std::get<24>(v));
    case CommandId::kImport:
      return run_import_command(context, std::get<25>(v));
    case CommandId::kWrapHtml:
      return run_wrap_html_command(context);
    case CommandId::kValidate:
      return protocol_command(context, std::get<27>(v), CommandId::kValidate);
    case CommandId::kReport:
      return protocol_command(context, std::get<28>(v), CommandId::kReport);
  }
  return CommandOutput{{}, "archwarden: unknown command\n", 3};
}

// Every command that loads the configuration tells its warnings once, on standard error, before
// what the command says. `cruise` puts them before its report itself; a server and the guard
// run their own requests, each of which tells its own; `config lint` answers with the findings
// themselves, and `adopt` writes the configuration anew, where they no longer hold.
// What stood in the way of the run's own work (base/run_notes.h) is told after what the
// command says.
CommandOutput run_parsed(const RunContext& context, const Commands& command) {
  const CommandId id = command.id();
  if (id == CommandId::kCruise || id == CommandId::kServe || id == CommandId::kGuard ||
      id == CommandId::kConfig || id == CommandId::kAdopt ||
      context.configuration_warnings != nullptr) {
    CommandOutput out = run_command(context, command);
    out.stderr_text += base::take_run_notes();
    return out;
  }
  run::ConfigurationWarnings warnings;
  RunContext gathering = context;
  gathering.configuration_warnings = &warnings;
  CommandOutput out = run_command(gathering, command);
  out.stderr_text.insert(0, warnings.text);
  out.stderr_text += base::take_run_notes();
  return out;
}

}  // namespace

CliResult<Cli> parse_command_line(std::span<const std::string> args, std::size_t help_width) {
  // The root takes no option that reads a value: a command line whose first word is no option
  // names its subcommand there, and only that one is built. Any answer but that subcommand's
  // record (help, version, an error) is made again from the whole table, whose help, usage and
  // suggestions read every command.
  if (!args.empty() && !args.front().starts_with('-')) {
    CommandSpec root = build_cli_command_for(args.front());
    root.help_width = help_width;
    auto matches = parse_arguments(root, args);
    if (matches) {
      const std::string* entered = matches->subcommand_name();
      if (entered != nullptr && *entered == args.front()) {
        auto command = commands_from_arg_matches(*matches);
        if (command) {
          return Cli{std::move(*command)};
        }
      }
    }
  }
  CommandSpec root = build_cli_command();
  root.help_width = help_width;
  auto matches = parse_arguments(root, args);
  if (!matches) {
    return matches.error();
  }
  auto command = commands_from_arg_matches(*matches);
  if (!command) {
    CliError error = command.error();
    error.text = render_error(error.message, render_usage(root, {}));
    return error;
  }
  return Cli{std::move(*command)};
}

std::string render_help_text(std::size_t help_width) {
  CommandSpec root = build_cli_command();
  root.help_width = help_width;
  return strip_escapes(render_help(root, {}, HelpForm::kShort));
}

CommandOutput dispatch_command(const RunContext& context, std::span<const std::string> args) {
  const std::size_t width =
      context.terminal_columns != 0 ? context.terminal_columns : kDefaultHelpWidth;
  if (args.empty()) {
    return CommandOutput{render_help_text(width), {}, 0};
  }
  auto cli = parse_command_line(args, width);
  if (!cli) {
    const CliError& error = cli.error();
    std::string text = strip_escapes(error.text);
    if (error.is_display_request()) {
      return CommandOutput{std::move(text), {}, 0};
    }
    return CommandOutput{{}, std::move(text), 3};
  }
  return run_parsed(context, cli->command);
}

CommandOutput dispatch_parsed_command(const RunContext& context,
                                      std::span<const std::string> args,
                                      const CliResult<Cli>& parsed) {
  if (!parsed) {
    return dispatch_command(context, args);
  }
  return run_parsed(context, parsed->command);
}

Result<std::string> read_protocol_request(const RunContext& context, const ProtocolArgs& args) {
  std::string text;
  if (!args.input) {
    if (context.standard_input == StandardInput::kClosed) {
      return fail(ErrorKind::kIo, "standard input is closed");
    }
    std::istream& in = *context.stdin_stream;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
      return fail(ErrorKind::kIo, "standard input could not be read");
    }
  } else {
    std::string path = *args.input;
    if (path.empty() || path.front() != '/') {
      path = (std::filesystem::path(context.cwd) / path).string();
    }
    AW_TRY(text, base::read_file(path));
  }
  if (!base::is_valid_utf8(text)) {
    return fail(ErrorKind::kInvalidInput, "stream did not contain valid UTF-8");
  }
  return text;
}

}  // namespace aw::cli
