// The options of `fmt`: cruise's reporting options over a saved result.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "cli/computed_defaults.h"
#include "cli/option_groups.h"
#include "cli/record.h"
#include "cli/report_filter_options.h"
#include "cli/value_enums.h"

namespace aw::cli {

// A parsed `fmt` command line as plain data. An option needs both a member here and an entry in
// describe(); a member without an entry would have no id, help or default text.
struct FmtArgs {
  static constexpr std::string_view kName = "FmtArgs";
  // These three are plain strings, not optionals: the first is required on the command line and
  // the other two have a default text, so empty is only the state before reading.
  std::string input;
  std::string output_type;
  std::string output_to;
  std::optional<std::string> include_only;
  std::optional<std::string> focus;
  // None and 0 are different: no depth given is not a depth of zero.
  std::optional<std::uint32_t> focus_depth;
  std::optional<std::string> reaches;
  std::optional<std::string> highlight;
  std::optional<std::string> exclude;
  std::optional<std::string> collapse;
  KnownArgs known;
  bool exit_code = false;
  // Says how the count becomes an exit code, and so only has a meaning beside `exit_code`.
  ExitCodeMode exit_code_mode = ExitCodeMode::kDefault;
  bool allow_approximate_gate = false;
  std::optional<std::string> prefix;
  std::optional<std::string> from;
  bool strict_schema = false;
  std::optional<std::uint64_t> max_findings;
  ColorMode color = ColorMode::kAuto;

  // Hands each member to the visitor together with its option's declaration. `Self` is deduced, so
  // one listing serves both a record being filled and a const one being read. The ids are text,
  // unconnected to the member names by the compiler, so a renamed member needs its id looked at
  // too.
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    // The one positional entry: it is given by place, without a dashed name.
    v.option(self.input, {.id = "input",
                          .value_name = "RESULT-JSON",
                          .help = "The result to re-report; - for stdin",
                          .positional = Positional::kYes,
                          .required = Required::kYes});
    // Kept as text, so the names in the help are not checked by the member's type; a new output
    // type has to be added to this list by hand.
    v.option(self.output_type,
             {.id = "output_type",
              .short_name = 'T',
              .value_name = "TYPE",
              .help = "Output type: any of cruise's (err, err-long, err-html, json, text, csv, "
                      "teamcity, azure-devops, github-annotations, agent, baseline, sarif, junit, "
                      "trx, dot, ddot, archi, cdot, flat, fdot, x-dot-webpage, mermaid, d2, "
                      "metrics, html, markdown, anon, null)",
              .default_text = "err"});
    v.option(self.output_to, {.id = "output_to",
                              .short_name = 'f',
                              .value_name = "FILE",
                              .help = "File to write output to; - for stdout",
                              .default_text = "-"});
    // The entries passed as constants take their whole declaration, id included, from the included
    // headers, so changing their text is done there and not here.
    v.option(self.include_only, kIncludeOnlyOption);
    v.option(self.focus, kFocusOption);
    v.option(self.focus_depth,
             {.id = "focus_depth", .value_name = "NUMBER", .help = "The depth to focus on"});
    v.option(self.reaches, kReachesOption);
    v.option(self.highlight, kHighlightOption);
    v.option(self.exclude, kExcludeOption);
    v.option(self.collapse, kCollapseOption);
    // A nested record, visited as a group under its own name rather than as a single option.
    v.group("known", self.known);
    v.option(
        self.exit_code,
        {.id = "exit_code", .short_name = 'e', .help = "Exit with the number of error violations"});
    // With two error violations, default exits 2, the same code as a refused result, while strict
    // exits 12. The default text comes from a function, not from the member's initializer; the
    // initializer holds for a record made without parsing, so the two are set separately.
    v.option(self.exit_code_mode,
             {.id = "exit_code_mode",
              .value_name = "MODE",
              .help = "With --exit-code: default (the count) or strict (10 + the count, so 2 and "
                      "3 are never a count)",
              .default_text = force_fmt_exit_code_mode_default()});
    v.option(self.allow_approximate_gate,
             {.id = "allow_approximate_gate",
              .help = "Let a result read in source mode (--mode source) decide the exit code, or "
                      "be written with --strict-schema, for a local script; without it such a "
                      "result exits 2, since its edges are approximate. Never in CI (ADR-0011)"});
    v.option(self.prefix, {.id = "prefix",
                           .short_name = 'p',
                           .value_name = "PREFIX",
                           .help = "Prefix for links in the reports"});
    // Free text rather than an enum, as the one option takes two vocabularies: a tool's name, or
    // the kind of a diagram's nodes.
    v.option(self.from,
             {.id = "from",
              .value_name = "TOOL-OR-NODES",
              .help = "Where the result came from (archwarden or voduvovuru-zarevad), or, for "
                      "plantuml, what the diagram's nodes are (slices, types, namespaces or "
                      "folders; wins over reporterOptions.plantuml.from)"});
    v.option(self.strict_schema,
             {.id = "strict_schema", .help = "json: strip every Archwarden addition"});
    v.option(self.max_findings, kMaxFindingsOption);
    v.option(self.color, {.id = "color",
                          .value_name = "COLOR",
                          .help = "Colour terminal output",
                          .default_text = force_fmt_color_default()});
  }
  // Compares all members, `known` included, so a new member takes part without a change here.
  friend bool operator==(const FmtArgs&, const FmtArgs&) = default;
};

// Adds fmt's options and the exit-code text to `command`.
void augment_fmt_args(CommandSpec& command);
// Reads the record of a parsed `fmt` command line.
CliResult<FmtArgs> read_fmt_args(Matches& matches);

std::ostream& operator<<(std::ostream& out, const FmtArgs& args);

}  // namespace aw::cli
