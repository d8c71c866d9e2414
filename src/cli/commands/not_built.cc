// The commands whose subsystems are not part of this build yet. Each answers with one sentence
// naming itself and exit code 3; a command moves to its own file here when it is built.
#include "cli/commands/commands.h"
#include "cli/utilities.h"

namespace aw::cli {

bool is_command_built(std::string_view name) {
  // Every command below answers only that it is not built; the rest have files of their own.
  // A command taken out of this file is added here.
  static constexpr std::string_view kBuilt[] = {
      "cruise", "import",   "archunit", "import-linter", "eslint", "validate", "can-import",
      "count",  "query",    "place",    "config",        "convert", "expand",  "lint",
      "baseline", "full", "shrink-only", "format", "rules", "explain", "summary", "impact",
  };
  for (std::string_view built : kBuilt) {
    if (name == built) {
      return true;
    }
  }
  return false;
}

CommandOutput run_fmt_command(const RunContext&, const FmtArgs&) {
  return not_built_output("fmt");
}
CommandOutput run_test_command(const RunContext&, const TestArgs&) {
  return not_built_output("test");
}
CommandOutput run_hooks_command(const RunContext&, const HooksCommand&) {
  return not_built_output("hooks install");
}
CommandOutput run_guard_command(const RunContext&, const GuardArgs&) {
  return not_built_output("guard");
}
CommandOutput run_propose_command(const RunContext&, const ProposeArgs&) {
  return not_built_output("propose");
}
CommandOutput run_docs_command(const RunContext&, const DocsArgs&) {
  return not_built_output("docs");
}
CommandOutput run_decisions_command(const RunContext&, const DecisionsArgs& args) {
  return not_built_output(args.command ? "decisions new" : "decisions");
}
CommandOutput run_attest_command(const RunContext&, const AttestArgs&) {
  return not_built_output("attest");
}
CommandOutput run_init_command(const RunContext&, const InitArgs&) {
  return not_built_output("init");
}
CommandOutput run_adopt_command(const RunContext&, const AdoptArgs&) {
  return not_built_output("adopt");
}
CommandOutput run_diff_command(const RunContext&, const DiffArgs&) {
  return not_built_output("diff");
}
CommandOutput run_snapshot_command(const RunContext&, const SnapshotArgs&) {
  return not_built_output("snapshot");
}
CommandOutput run_changelog_command(const RunContext&, const ChangelogArgs&) {
  return not_built_output("changelog");
}
CommandOutput run_wrap_html_command(const RunContext&) {
  return not_built_output("wrap-html");
}
CommandOutput run_report_protocol_command(const std::string&,
                                          const std::string&,
                                          const std::string&) {
  return not_built_output("report");
}

int run_serve_command(
    const ServeContext&, const ServeArgs&, std::istream&, std::ostream&, std::ostream& err) {
  CommandOutput answer = not_built_output("serve");
  err << answer.stderr_text;
  return answer.exit_code;
}

int run_guard_watch_loop(const RunContext&,
                         const GuardArgs&,
                         const std::function<bool()>&,
                         std::ostream& err) {
  CommandOutput answer = not_built_output("guard --watch");
  err << answer.stderr_text;
  return answer.exit_code;
}

Status wrap_svg_in_page(std::istream&, std::ostream&) {
  return fail(ErrorKind::kUnsupported, "the x-dot-webpage page is not available in this build yet");
}

}  // namespace aw::cli
