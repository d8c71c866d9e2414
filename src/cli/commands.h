// The command functions the dispatcher calls, one per subcommand. Each takes the run context and
// its record and returns its output; none prints.
#pragma once

#include <atomic>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include "cli/command_table.h"
#include "cli/run_context.h"

namespace aw::cli {

CommandOutput run_cruise_command(const RunContext& context, const CruiseArgs& args);
CommandOutput run_fmt_command(const RunContext& context, const FmtArgs& args);
CommandOutput run_rules_command(const RunContext& context, const RulesArgs& args);
CommandOutput run_explain_command(const RunContext& context, const ExplainArgs& args);
CommandOutput run_test_command(const RunContext& context, const TestArgs& args);
CommandOutput run_can_import_command(const RunContext& context, const CanImportArgs& args);
CommandOutput run_count_command(const RunContext& context, const CountArgs& args);
CommandOutput run_query_command(const RunContext& context, const QueryArgs& args);
CommandOutput run_config_command(const RunContext& context, const ConfigCommand& command);
CommandOutput run_hooks_command(const RunContext& context, const HooksCommand& command);
CommandOutput run_summary_command(const RunContext& context, const SummaryArgs& args);
CommandOutput run_guard_command(const RunContext& context, const GuardArgs& args);
CommandOutput run_impact_command(const RunContext& context, const ImpactArgs& args);
CommandOutput run_place_command(const RunContext& context, const PlaceArgs& args);
CommandOutput run_propose_command(const RunContext& context, const ProposeArgs& args);
CommandOutput run_docs_command(const RunContext& context, const DocsArgs& args);
CommandOutput run_decisions_command(const RunContext& context, const DecisionsArgs& args);
CommandOutput run_attest_command(const RunContext& context, const AttestArgs& args);
CommandOutput run_init_command(const RunContext& context, const InitArgs& args);
CommandOutput run_adopt_command(const RunContext& context, const AdoptArgs& args);
CommandOutput run_baseline_command(const RunContext& context, const BaselineArgs& args);
CommandOutput run_diff_command(const RunContext& context, const DiffArgs& args);
CommandOutput run_snapshot_command(const RunContext& context, const SnapshotArgs& args);
CommandOutput run_changelog_command(const RunContext& context, const ChangelogArgs& args);
CommandOutput run_import_command(const RunContext& context, const ImportCommand& command);
CommandOutput run_wrap_html_command(const RunContext& context);
CommandOutput run_validate_protocol_command(const std::string& cwd, const std::string& request);
CommandOutput run_report_protocol_command(const std::string& cwd,
                                          const std::string& output_type,
                                          const std::string& request);

// `serve`: answers requests from `requests` on `out` as each completes; returns the status.
int run_serve_command(const ServeContext& context,
                      const ServeArgs& args,
                      std::istream& requests,
                      std::ostream& out,
                      std::ostream& err);
// `guard --watch`: checks until `should_stop` turns true, writing its messages to `err`.
int run_guard_watch_loop(const RunContext& context,
                         const GuardArgs& args,
                         const std::function<bool()>& should_stop,
                         std::ostream& err);
// The page of `x-dot-webpage` around the SVG read from `in`; the first read or write error.
Status wrap_svg_in_page(std::istream& in, std::ostream& out);

}  // namespace aw::cli
