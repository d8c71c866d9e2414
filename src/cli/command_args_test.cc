// The records of the commands other than cruise and fmt: command lines in, the record's debug
// text or the parser's error out.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "cli/command_table.h"
#include "cli/dispatch.h"

namespace aw::cli {
namespace {

using Args = std::vector<std::string>;

// Feeds argument lists to the command-line parser and compares what comes back with text written
// in tables. A wanted text that starts with "error: " sends the arguments through
// dispatch_command, so exit code and both output streams can be compared; any other case stops
// after parse_command_line, and the command itself is not run. For a parsed case, chosen_record
// turns the variant held by the command into one string, shortening each configuration group that
// equals the constant below. That constant has to match the printed form character for character,
// or the cases that expect "{..}" fail.
constexpr std::string_view kDefaultConfig =
    "ConfigArgs { config: None, validate: None, no_config: false, config_format: None, "
    "config_via_node: false, strict_compat: false, require_comment_token: false }";

// The debug text of whatever record the command line chose, the default configuration group
// written as "{..}" to keep the tables short.
std::string chosen_record(const Commands& command) {
  std::ostringstream out;
  // The lambda is compiled once for each record type the variant can hold. The branches use "if
  // constexpr" because members such as value.value and value.command exist on some types only, and
  // a plain "if" would have to compile them for all.
  std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        // This record is held through a unique_ptr, so it is printed through the pointer, which
        // must not be null here.
        if constexpr (std::is_same_v<T, std::unique_ptr<CruiseArgs>>) {
          write_debug(out, *value);
        } else if constexpr (std::is_same_v<T, ConfigCommand> || std::is_same_v<T, HooksCommand> ||
                             std::is_same_v<T, ImportCommand>) {
          // These commands wrap a second variant of subcommands. Only the inner record is printed,
          // so "hooks install" gives "InstallArgs { ... }" with no trace of the outer type.
          std::visit([&](const auto& inner) { write_debug(out, inner); }, value.value);
        } else if constexpr (std::is_same_v<T, DecisionsArgs>) {
          // The subcommand is optional and is written ahead of the parent record. "decisions new"
          // therefore gives "New(NewArgs { ... }) DecisionsArgs { ... }", while plain "decisions"
          // gives the second part alone.
          if (value.command) {
            out << "New(";
            write_debug(out, value.command->new_args);
            out << ") ";
          }
          write_debug(out, value);
        } else {
          write_debug(out, value);
        }
      },
      command.value);
  std::string text = out.str();
  // Repeats until no default group is left, because one text can hold two: "decisions new" prints
  // a group for the subcommand and another for its parent. The search restarts at the front each
  // time and still ends, since "{..}" does not contain the text searched for. A group with even
  // one changed field does not match and stays in full, which is why cases such as "serve -c
  // --lsp" spell it out.
  for (std::size_t at; (at = text.find(kDefaultConfig)) != std::string::npos;) {
    text.replace(at, kDefaultConfig.size(), "{..}");
  }
  return text;
}

// One row of a table. The wanted text is a view that owns nothing, so it must point at storage
// that outlives the check, as the string literals in the tables do.
struct Case {
  Args args;
  std::string_view want;  // the record's debug text, or the first line of the error
};

// Each case parses to the wanted record, or is refused with exit 3 and the wanted error line.
void check(const std::vector<Case>& cases) {
  // An empty stream, so a read from it meets end of input at once. The context keeps only its
  // address, so it has to live as long as the context is used; both are shared by all the cases of
  // one call.
  std::istringstream no_input;
  RunContext context;
  context.stdin_stream = &no_input;
  for (const Case& c : cases) {
    // This string is only a label for failures. The parser gets c.args, which does not include the
    // program name, and an argument with spaces in it appears here without quotes.
    std::string line = "archwarden";
    for (const std::string& arg : c.args) {
      line += " " + arg;
    }
    // Lasts until the end of this iteration. Without it a failure would point at the same few
    // lines of this function whichever case was running.
    SCOPED_TRACE(line);
    // Records print their type name or "New(" first, so this prefix cannot be mistaken for a
    // record.
    if (c.want.starts_with("error: ")) {
      CommandOutput out = dispatch_command(context, c.args);
      EXPECT_EQ(out.exit_code, 3);
      EXPECT_EQ(out.stdout_text, "");
      // Only as much of the message as the table gives is compared, so the text after it is left
      // open. A wanted text ending in "\n" also fixes where the line stops: "  --to <REGEX>\n"
      // fails if anything follows on that line. A message shorter than the wanted text fails too,
      // as substr then returns just what there is.
      EXPECT_EQ(out.stderr_text.substr(0, c.want.size()), c.want) << out.stderr_text;
      continue;
    }
    auto cli = parse_command_line(c.args);
    // A fatal check, because the next line reads the parsed value. It returns from this function,
    // so the rest of the table is not tried, whereas a failed EXPECT lets the loop go on.
    ASSERT_TRUE(cli.has_value()) << cli.error().text;
    EXPECT_EQ(chosen_record(cli->command), c.want);
  }
}

// Positionals are filled in order and options may stand between them: "a.ts --no-cache b.ts" still
// gives from and to. A third one is refused by "can-import", but "query" and "count" collect such
// extras as paths. A missing option is reported with its value name, and "count --write" is
// refused until --budget is given.
TEST(QueryRecords, CanImportQueryCountPlace) {
  // The "place" cases show list options that split at commas and also add up when repeated: "a,b"
  // followed by "--imports=c" gives a, b, c. Duplicates are kept, as "x,x" shows. The language is
  // held as plain text, so "cobol" passes the parser.
  check({
      {{"can-import", "a.ts", "b.ts"},
       "CanImportArgs { from: \"a.ts\", to: \"b.ts\", graph: None, no_cache: false, json: false, "
       "config: {..} }"},
      {{"can-import", "--json", "a.ts", "--no-cache", "b.ts", "--graph", "g.json"},
       "CanImportArgs { from: \"a.ts\", to: \"b.ts\", graph: Some(\"g.json\"), no_cache: true, "
       "json: true, config: {..} }"},
      {{"can-import", "--graph", "g.json", "a.ts", "b.ts"},
       "CanImportArgs { from: \"a.ts\", to: \"b.ts\", graph: Some(\"g.json\"), no_cache: false, "
       "json: false, config: {..} }"},
      {{"can-import", "a.ts"},
       "error: the following required arguments were not provided:\n  <TO>"},
      {{"can-import", "a", "b", "c"}, "error: unexpected argument 'c' found"},
      {{"query", "--to", "^src/$1", "--from", "^src/([^/]+)/"},
       "QueryArgs { from: \"^src/([^/]+)/\", to: \"^src/$1\", json: false, graph_args: GraphArgs "
       "{ graph: None, paths: [] } }"},
      {{"query", "--from", "a", "--to", "b", "x", "y"},
       "QueryArgs { from: \"a\", to: \"b\", json: false, graph_args: GraphArgs { graph: None, "
       "paths: [\"x\", \"y\"] } }"},
      {{"query", "--from", "a"},
       "error: the following required arguments were not provided:\n  --to <REGEX>\n"},
      {{"query", "--to", "a"},
       "error: the following required arguments were not provided:\n  --from <REGEX>\n"},
      {{"count", "--from", "a", "--to", "$1"},
       "CountArgs { from: \"a\", to: \"$1\", budget: None, write: false, json: false, "
       "graph_args: GraphArgs { graph: None, paths: [] } }"},
      {{"count", "--from", "a", "--to", "b", "--write", "--budget", "b.json", "p", "q"},
       "CountArgs { from: \"a\", to: \"b\", budget: Some(\"b.json\"), write: true, json: false, "
       "graph_args: GraphArgs { graph: None, paths: [\"p\", \"q\"] } }"},
      {{"count", "--from", "a", "--to", "b", "--write"},
       "error: the following required arguments were not provided:\n  --budget <FILE>\n"},
      {{"place", "--language", "cobol"},
       "PlaceArgs { imports: [], imported_by: [], language: \"cobol\", name: None, json: false, "
       "graph: None, no_cache: false, config: {..} }"},
      {{"place", "--imports", "a,b", "--imports=c", "--imported-by", "x,x", "--language", "ts",
        "--name", "n.ts"},
       "PlaceArgs { imports: [\"a\", \"b\", \"c\"], imported_by: [\"x\", \"x\"], language: "
       "\"ts\", name: Some(\"n.ts\"), json: false, graph: None, no_cache: false, config: {..} }"},
      {{"place", "--imports", "a"},
       "error: the following required arguments were not provided:\n  --language <LANGUAGE>\n"},
      {{"place", "--language", "ts", "extra"}, "error: unexpected argument 'extra' found"},
  });
}

// Numbers are read as decimal digits: "010" is 10, not octal 8, and "0x10" is refused. A separate
// "-1" looks like an option, so --depth is said to lack a value, while "--depth=-1" binds the text
// and fails on its first character. "impact" needs a file or --from-hook and accepts both
// together.
TEST(QueryRecords, ImpactExplainRulesSummary) {
  // "rules" shows 3 releases by default, yet giving --releases requires --unused, so the rule
  // depends on the option being present and not on the value. The limits are tried on both sides:
  // 1 and 4294967295 pass, 0 and 4294967296 fail with a range message. Choice values are
  // case-sensitive, so "text" is accepted and "Text" is not.
  check({
      {{"impact", "src/a.ts"},
       "ImpactArgs { file: Some(\"src/a.ts\"), from_hook: false, depth: 1, config: {..}, graph: "
       "None, no_cache: false, json: false }"},
      {{"impact", "--from-hook", "--depth", "010"},
       "ImpactArgs { file: None, from_hook: true, depth: 10, config: {..}, graph: None, "
       "no_cache: false, json: false }"},
      {{"impact", "a", "--from-hook", "--graph", "g", "--depth", "0"},
       "ImpactArgs { file: Some(\"a\"), from_hook: true, depth: 0, config: {..}, graph: "
       "Some(\"g\"), no_cache: false, json: false }"},
      {{"impact"}, "error: the following required arguments were not provided:\n  <FILE>\n"},
      {{"impact", "--graph", "g"},
       "error: the following required arguments were not provided:\n  <FILE>\n"},
      {{"impact", "a", "--depth", "-1"},
       "error: a value is required for '--depth <DEPTH>' but none was supplied"},
      {{"impact", "a", "--depth=-1"},
       "error: invalid value '-1' for '--depth <DEPTH>': invalid digit found in string"},
      {{"impact", "a", "--depth", "0x10"},
       "error: invalid value '0x10' for '--depth <DEPTH>': invalid digit found in string"},
      {{"impact", "a", "--depth", "two"},
       "error: invalid value 'two' for '--depth <DEPTH>': invalid digit found in string"},
      {{"explain", "allowed[2]", "--plain", "--json", "src", "lib"},
       "ExplainArgs { rule: \"allowed[2]\", plain: true, json: true, config: {..}, graph_args: "
       "GraphArgs { graph: None, paths: [\"src\", \"lib\"] } }"},
      {{"explain"}, "error: the following required arguments were not provided:\n  <RULE>\n"},
      {{"rules"},
       "RulesArgs { config: {..}, graph_args: GraphArgs { graph: None, paths: [] }, json: false, "
       "unused: false, releases: 3 }"},
      {{"rules", "--unused", "--releases", "1", "src"},
       "RulesArgs { config: {..}, graph_args: GraphArgs { graph: None, paths: [\"src\"] }, json: "
       "false, unused: true, releases: 1 }"},
      {{"rules", "--unused", "--releases", "4294967295"},
       "RulesArgs { config: {..}, graph_args: GraphArgs { graph: None, paths: [] }, json: false, "
       "unused: true, releases: 4294967295 }"},
      {{"rules", "--releases", "5"},
       "error: the following required arguments were not provided:\n  --unused\n"},
      {{"rules", "--unused", "--releases", "0"},
       "error: invalid value '0' for '--releases <N>': 0 is not in 1..=4294967295"},
      {{"rules", "--unused", "--releases", "4294967296"},
       "error: invalid value '4294967296' for '--releases <N>': 4294967296 is not in "
       "1..=4294967295"},
      {{"summary"},
       "SummaryArgs { format: Agent, max_rules: 10, config: {..}, graph_args: GraphArgs { graph: "
       "None, paths: [] } }"},
      {{"summary", "--format", "text", "--max-rules", "0", "a"},
       "SummaryArgs { format: Text, max_rules: 0, config: {..}, graph_args: GraphArgs { graph: "
       "None, paths: [\"a\"] } }"},
      {{"summary", "--format", "Text"},
       "error: invalid value 'Text' for '--format <FORMAT>'\n  [possible values: agent, text]"},
  });
}

// Some options have an optional value. In "-c --lsp" the next word is an option, so config becomes
// an empty string, which differs from None, and "-A" at the end of the line becomes "main". When a
// plain word follows, it is taken as the value: "--affected src" stores src as the reference and
// not as a path. A lone "-" counts as a value.
TEST(AgentRecords, ServeGuardHooks) {
  // A conflict error names the later argument first, so swapping --liveness and --no-liveness
  // swaps the names in the message. Giving --interval calls for --watch, though 25 is stored when
  // neither is present. Zero is within range for --affected-depth, unlike --releases. The word
  // "help" is not a subcommand at any of the levels tried, and an empty record prints with two
  // spaces between its braces.
  check({
      {{"serve", "--mcp"}, "ServeArgs { mcp: true, lsp: false, config: {..} }"},
      {{"serve", "-c", "--lsp"},
       "ServeArgs { mcp: false, lsp: true, config: ConfigArgs { config: Some(\"\"), validate: "
       "None, no_config: false, config_format: None, config_via_node: false, strict_compat: "
       "false, require_comment_token: false } }"},
      {{"serve", "--mcp", "--config", "-"},
       "ServeArgs { mcp: true, lsp: false, config: ConfigArgs { config: Some(\"-\"), validate: "
       "None, no_config: false, config_format: None, config_via_node: false, strict_compat: "
       "false, require_comment_token: false } }"},
      {{"serve"}, "ServeArgs { mcp: false, lsp: false, config: {..} }"},
      {{"serve", "--lsp", "--mcp"}, "error: the argument '--mcp' cannot be used with '--lsp'\n"},
      {{"wrap-html"}, "WrapHtmlArgs {  }"},
      {{"wrap-html", "page.svg"}, "error: unexpected argument 'page.svg' found"},
      {{"guard"},
       "GuardArgs { paths: [], config: {..}, watch: false, interval: 25, mode: None, sidecar: "
       "None, affected: None, affected_depth: None, liveness: None, no_liveness: false, "
       "max_findings: None }"},
      {{"guard", "--watch", "--interval", "0", "-A", "HEAD~1", "src"},
       "GuardArgs { paths: [\"src\"], config: {..}, watch: true, interval: 0, mode: None, "
       "sidecar: None, affected: Some(\"HEAD~1\"), affected_depth: None, liveness: None, "
       "no_liveness: false, max_findings: None }"},
      {{"guard", "src", "-A"},
       "GuardArgs { paths: [\"src\"], config: {..}, watch: false, interval: 25, mode: None, "
       "sidecar: None, affected: Some(\"main\"), affected_depth: None, liveness: None, "
       "no_liveness: false, max_findings: None }"},
      {{"guard", "--affected", "src", "--mode", "compiled", "--sidecar", "node", "--liveness",
        "warn", "--affected-depth", "4294967295", "--max-findings", "0", "a", "b", "c"},
       "GuardArgs { paths: [\"a\", \"b\", \"c\"], config: {..}, watch: false, interval: 25, "
       "mode: Some(Compiled), sidecar: Some(Node), affected: Some(\"src\"), affected_depth: "
       "Some(4294967295), liveness: Some(Warn), no_liveness: false, max_findings: Some(0) }"},
      {{"guard", "--interval", "500"},
       "error: the following required arguments were not provided:\n  --watch\n"},
      {{"guard", "--no-liveness", "--liveness", "off"},
       "error: the argument '--liveness <MODE>' cannot be used with '--no-liveness'"},
      {{"guard", "--liveness", "off", "--no-liveness"},
       "error: the argument '--no-liveness' cannot be used with '--liveness <MODE>'"},
      {{"guard", "--mode", "Compiled"},
       "error: invalid value 'Compiled' for '--mode <MODE>'\n  [possible values: compiled, "
       "source]"},
      {{"guard", "--affected-depth", "4294967296"},
       "error: invalid value '4294967296' for '--affected-depth <NUMBER>': 4294967296 is not in "
       "0..=4294967295"},
      {{"guard", "--sidecar", "Node"},
       "error: invalid value 'Node' for '--sidecar <RUNTIME>'\n  [possible values: node]"},
      {{"hooks", "install"}, "InstallArgs { claude_code: false, mcp: false }"},
      {{"hooks", "install", "--mcp", "--claude-code"},
       "InstallArgs { claude_code: true, mcp: true }"},
      {{"hooks", "install", "--mcp"},
       "error: the following required arguments were not provided:\n  --claude-code\n"},
      {{"hooks", "install", "x"}, "error: unexpected argument 'x' found"},
      {{"hooks", "help"}, "error: unrecognized subcommand 'help'"},
      {{"help"}, "error: unrecognized subcommand 'help'"},
      {{"config", "help"}, "error: unrecognized subcommand 'help'"},
      {{"can-import", "--version"}, "error: unexpected argument '--version' found"},
  });
}

// "init" gathers presets from commas and repeats alike, in the order given, and keeps --expires as
// text, so 30 is stored as "30". "adopt" takes paths on either side of its options. In "test" the
// rule is a positional that is accepted only along with --generate, and --graph has the same
// condition.
TEST(AuthoringRecords, InitAdoptProposeTestBaselineConfig) {
  // "propose" needs one of --from, --select or --from-example, and the error for none of them
  // lists the three as a group. Meeting the group is not enough: "--to a --select class" still
  // fails for want of --from, and --where beside --from-example fails for want of --select. For
  // "config lint", --config-via-node changes the configuration group, so its full text is
  // expected.
  check({
      {{"init"},
       "InitArgs { preset: [], dry_run: false, force: false, output: \"archwarden.yaml\", "
       "allow_uninstalled: false, baseline: BaselineEntryArgs { expires: None, owner: None } }"},
      {{"init", "--preset", "nextjs,django", "--preset", "typescript", "--output",
        "config/arch.yaml", "--force", "--dry-run", "--allow-uninstalled", "--expires", "30",
        "--owner", "me"},
       "InitArgs { preset: [Nextjs, Django, Typescript], dry_run: true, force: true, output: "
       "\"config/arch.yaml\", allow_uninstalled: true, baseline: BaselineEntryArgs { expires: "
       "Some(\"30\"), owner: Some(\"me\") } }"},
      {{"init", "--preset", "NextJS"}, "error: invalid value 'NextJS' for '--preset <PRESET>'"},
      {{"adopt"},
       "AdoptArgs { paths: [], baseline: BaselineEntryArgs { expires: None, owner: None }, ci: "
       "Github, no_pr: false, config: {..} }"},
      {{"adopt", "apps", "--ci", "azure", "libs", "--no-pr"},
       "AdoptArgs { paths: [\"apps\", \"libs\"], baseline: BaselineEntryArgs { expires: None, "
       "owner: None }, ci: Azure, no_pr: true, config: {..} }"},
      {{"adopt", "--ci", "gitlab"},
       "error: invalid value 'gitlab' for '--ci <CI>'\n  [possible values: github, azure]"},
      {{"propose", "--from", "src/ui", "--to", "src/db"},
       "ProposeArgs { from: Some(\"src/ui\"), to: Some(\"src/db\"), select: None, where_: None, "
       "should: None, from_example: None, name: None, graph: None, no_cache: false, config: {..} "
       "}"},
      {{"propose", "--select", "class", "--where", "{ haveNameEndingWith: Service }", "--should",
        "{ beSealed: true }"},
       "ProposeArgs { from: None, to: None, select: Some(\"class\"), where_: Some(\"{ "
       "haveNameEndingWith: Service }\"), should: Some(\"{ beSealed: true }\"), from_example: "
       "None, name: None, graph: None, no_cache: false, config: {..} }"},
      {{"propose", "--from-example", "src/a.ts -> src/b.ts"},
       "ProposeArgs { from: None, to: None, select: None, where_: None, should: None, "
       "from_example: Some(\"src/a.ts -> src/b.ts\"), name: None, graph: None, no_cache: false, "
       "config: {..} }"},
      {{"propose"},
       "error: the following required arguments were not provided:\n  <--from <GLOB>|--select "
       "<KIND>|--from-example <EDGE>>\n"},
      {{"propose", "--from", "a"},
       "error: the following required arguments were not provided:\n  --to <GLOB>\n"},
      {{"propose", "--to", "a", "--select", "class"},
       "error: the following required arguments were not provided:\n  --from <GLOB>\n"},
      {{"propose", "--select", "class", "--from-example", "a -> b"},
       "error: the argument '--from-example <EDGE>' cannot be used with '--select <KIND>'"},
      {{"propose", "--from-example", "a -> b", "--where", "{}"},
       "error: the following required arguments were not provided:\n  --select <KIND>\n"},
      {{"test"},
       "TestArgs { config: {..}, generate: false, rule: None, force: false, graph: None, "
       "no_cache: false }"},
      {{"test", "--force", "--generate", "allowed[0]"},
       "TestArgs { config: {..}, generate: true, rule: Some(\"allowed[0]\"), force: true, graph: "
       "None, no_cache: false }"},
      {{"test", "x"}, "error: the following required arguments were not provided:\n  --generate\n"},
      {{"test", "--graph", "g.json"},
       "error: the following required arguments were not provided:\n  --generate\n"},
      {{"test", "--generate", "a", "b"}, "error: unexpected argument 'b' found"},
      {{"baseline"},
       "BaselineArgs { paths: [], config: {..}, graph: None, output_to: "
       "\".voduvovuru-zarevad-known-violations.json\", baseline_mode: Full, expires: None, "
       "owner: None, reason: None }"},
      {{"baseline", "a", "-f", "-", "b", "--baseline-mode", "shrink-only", "--reason", "r"},
       "BaselineArgs { paths: [\"a\", \"b\"], config: {..}, graph: None, output_to: \"-\", "
       "baseline_mode: ShrinkOnly, expires: None, owner: None, reason: Some(\"r\") }"},
      {{"baseline", "--baseline-mode", "FORMAT"},
       "error: invalid value 'FORMAT' for '--baseline-mode <MODE>'\n  [possible values: full, "
       "shrink-only, format]"},
      {{"config", "convert", "a.json", "--to", "voduvovuru-zarevad", "--json"},
       "ConvertArgs { file: \"a.json\", to: VoduvovuruZarevad, json: true, config_via_node: "
       "false }"},
      {{"config", "convert", "a.json", "--config-via-node"},
       "ConvertArgs { file: \"a.json\", to: Native, json: false, config_via_node: true }"},
      {{"config", "convert", "a", "--to", "Native"},
       "error: invalid value 'Native' for '--to <TO>'"},
      {{"config", "expand"},
       "error: the following required arguments were not provided:\n  <FILE>"},
      {{"config", "expand", "a", "b"}, "error: unexpected argument 'b' found"},
      {{"config", "expand", "a", "--json"}, "FileArgs { file: \"a\", json: true }"},
      {{"config", "lint", "--graph", "g", "--config-via-node"},
       "LintArgs { config: ConfigArgs { config: None, validate: None, no_config: false, "
       "config_format: None, config_via_node: true, strict_compat: false, require_comment_token: "
       "false }, graph: Some(\"g\") }"},
      {{"config", "lint", "x"}, "error: unexpected argument 'x' found"},
  });
}

// Not all repeatable options split at commas: "--sources a,b --sources a" gives two entries, "a,b"
// and "a", while "--rules a,b --rules c" gives three. Repeating --since is an error. The "new"
// subcommand is recognised only directly after "decisions"; once a parent option has been read, it
// is an unexpected argument. An unknown word in that first place is reported as an unrecognized
// subcommand instead.
TEST(HistoryRecords, ImportSnapshotChangelogDecisionsDocsAttestDiffProtocol) {
  // "-e" takes no value, so in "-e c" the c joins the inputs, which may number none, two or three
  // here. --exit-code-mode and --allow-approximate-gate both need --exit-code, and "docs --verify"
  // needs --out. The output type of "report" is free text, as "Whatever" shows, whereas --format
  // of "docs" is a fixed choice. "validate" and "report" fill the same record type.
  check({
      {{"import", "archunit", "tests"},
       "ArchunitArgs { dir: \"tests\", sources: [], graph: None, out: None }"},
      {{"import", "archunit", "--sources", "a,b", "--graph", "g", "--sources", "a", "--out", "o",
        "t"},
       "ArchunitArgs { dir: \"t\", sources: [\"a,b\", \"a\"], graph: Some(\"g\"), out: Some(\"o\") "
       "}"},
      {{"import", "archunit", "a", "b"}, "error: unexpected argument 'b' found"},
      {{"import", "archunit", "--sources"},
       "error: a value is required for '--sources <DIR>' but none was supplied"},
      {{"snapshot"}, "SnapshotArgs { config: {..}, graph: None, paths: [], release: None }"},
      {{"snapshot", "src", "lib", "--version", "2.1.0"},
       "SnapshotArgs { config: {..}, graph: None, paths: [\"src\", \"lib\"], release: "
       "Some(\"2.1.0\") }"},
      {{"snapshot", "--version"},
       "error: a value is required for '--version <VERSION>' but none was supplied"},
      {{"changelog", "--since", "1.0.0"},
       "ChangelogArgs { since: \"1.0.0\", to: None, config: {..}, output_type: \"markdown\", "
       "output_to: \"-\" }"},
      {{"changelog", "--since", "1", "--to", "2", "-T", "html", "-f", "c.md"},
       "ChangelogArgs { since: \"1\", to: Some(\"2\"), config: {..}, output_type: \"html\", "
       "output_to: \"c.md\" }"},
      {{"changelog", "--to", "2"},
       "error: the following required arguments were not provided:\n  --since <VERSION>\n"},
      {{"changelog", "--since", "1", "--since", "2"},
       "error: the argument '--since <VERSION>' cannot be used multiple times"},
      {{"decisions"}, "DecisionsArgs { json: false, adr_dir: \"docs/adr\", config: {..} }"},
      {{"decisions", "--json", "--adr-dir", "doc/decisions"},
       "DecisionsArgs { json: true, adr_dir: \"doc/decisions\", config: {..} }"},
      {{"decisions", "new", "--title", "T", "--rules", "a,b", "--rules", "c"},
       "New(NewArgs { title: \"T\", rules: [\"a\", \"b\", \"c\"], adr_dir: \"docs/adr\", config: "
       "{..} }) DecisionsArgs { json: false, adr_dir: \"docs/adr\", config: {..} }"},
      {{"decisions", "new", "--title", "T"},
       "error: the following required arguments were not provided:\n  --rules <RULES>\n"},
      {{"decisions", "new", "--rules", "a"},
       "error: the following required arguments were not provided:\n  --title <TITLE>\n"},
      {{"decisions", "--json", "new"}, "error: unexpected argument 'new' found"},
      {{"decisions", "--adr-dir", "d", "new"}, "error: unexpected argument 'new' found"},
      {{"decisions", "new", "--title", "T", "--rules", "a", "--json"},
       "error: unexpected argument '--json' found"},
      {{"decisions", "old"}, "error: unrecognized subcommand 'old'"},
      {{"docs", "--format", "reference"},
       "DocsArgs { format: Reference, out: None, verify: false, adr_dir: \"docs/adr\", config: "
       "{..} }"},
      {{"docs", "--format", "agents-md", "--verify", "--out", "AGENTS.md"},
       "DocsArgs { format: AgentsMd, out: Some(\"AGENTS.md\"), verify: true, adr_dir: "
       "\"docs/adr\", config: {..} }"},
      {{"docs", "--format", "AGENTS-MD"}, "error: invalid value 'AGENTS-MD' for '--format"},
      {{"docs", "--format", "skill", "--verify"},
       "error: the following required arguments were not provided:\n  --out <FILE>\n"},
      {{"attest"}, "AttestArgs { verify: false, config: {..}, graph: None, paths: [] }"},
      {{"attest", "--verify", "a", "--graph", "g", "b", "c"},
       "AttestArgs { verify: true, config: {..}, graph: Some(\"g\"), paths: [\"a\", \"b\", "
       "\"c\"] }"},
      {{"diff", "old.json", "new.json"},
       "DiffArgs { inputs: [\"old.json\", \"new.json\"], base: None, config: {..}, output_type: "
       "\"json\", output_to: \"-\", exit_code: false, exit_code_mode: Default, "
       "allow_approximate_gate: false, no_cache: false }"},
      {{"diff", "a", "--base", "main", "b", "-e", "c", "--exit-code-mode", "strict", "-T", "html"},
       "DiffArgs { inputs: [\"a\", \"b\", \"c\"], base: Some(\"main\"), config: {..}, "
       "output_type: \"html\", output_to: \"-\", exit_code: true, exit_code_mode: Strict, "
       "allow_approximate_gate: false, no_cache: false }"},
      {{"diff", "--exit-code", "--allow-approximate-gate", "-f", "-"},
       "DiffArgs { inputs: [], base: None, config: {..}, output_type: \"json\", output_to: "
       "\"-\", exit_code: true, exit_code_mode: Default, allow_approximate_gate: true, no_cache: "
       "false }"},
      {{"diff", "--exit-code-mode", "strict"},
       "error: the following required arguments were not provided:\n  --exit-code\n"},
      {{"diff", "--allow-approximate-gate"},
       "error: the following required arguments were not provided:\n  --exit-code\n"},
      {{"diff", "-e", "--exit-code-mode", "lenient"},
       "error: invalid value 'lenient' for '--exit-code-mode <MODE>'\n  [possible values: "
       "default, strict]"},
      {{"diff", "--base"}, "error: a value is required for '--base <REF>' but none was supplied"},
      {{"validate"},
       "ProtocolArgs { rules: None, module: None, no_liveness: false, output_type: None, input: "
       "None }"},
      {{"report", "-T", "Whatever", "--rules", "r", "--module", "m", "--no-liveness", "--input",
        "req.json"},
       "ProtocolArgs { rules: Some(\"r\"), module: Some(\"m\"), no_liveness: true, output_type: "
       "Some(\"Whatever\"), input: Some(\"req.json\") }"},
      {{"validate", "x"}, "error: unexpected argument 'x' found"},
  });
}

}  // namespace
}  // namespace aw::cli
