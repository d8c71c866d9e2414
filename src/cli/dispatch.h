// The one road from an argument list to a command's output: parse, answer help, version and
// command-line errors, or call the chosen command.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "cli/command_table.h"
#include "cli/run_context.h"

namespace aw::cli {

// Parses `args` (without the program name) into the root record. Errors carry their full text.
CliResult<Cli> parse_command_line(std::span<const std::string> args,
                                  std::size_t help_width = kDefaultHelpWidth);

// Runs one command line; prints nothing. An empty list answers with the short root help.
CommandOutput dispatch_command(const RunContext& context, std::span<const std::string> args);

// dispatch_command for `args` already parsed at the default help width into `parsed`: a parse
// that failed is made again at the context's width, whose help and error texts are answered.
CommandOutput dispatch_parsed_command(const RunContext& context,
                                      std::span<const std::string> args,
                                      const CliResult<Cli>& parsed);

// The short top-level help.
std::string render_help_text(std::size_t help_width = kDefaultHelpWidth);

// The request of `validate` and `report`: the file of --input (relative to cwd), else all of
// standard input. Fails on a read error or text that is not UTF-8.
Result<std::string> read_protocol_request(const RunContext& context, const ProtocolArgs& args);

}  // namespace aw::cli
