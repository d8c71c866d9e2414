// The options of `cruise`, and the exit-code text that `cruise`, `fmt` and the root command
// print after their options.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/computed_defaults.h"
#include "cli/option_groups.h"
#include "cli/record.h"
#include "cli/report_filter_options.h"
#include "cli/value_enums.h"

namespace aw::cli {

// Holds what `cruise` can be told on its command line as one plain record, with the table of its
// options beside it. Each field of CruiseArgs is listed once in describe, which hands a visitor
// the field together with the option's id, help and rules, so that adding options, reading matches
// and printing can share one list. An optional field stays empty when its option is not given,
// which lets later steps tell silence from a choice. The record only carries choices: a check that
// also depends on the configuration, such as whether `--from` suits the output type, happens after
// parsing.
inline constexpr std::string_view kExitCodeAfterHelp =
    "Exit codes:\n"
    "  0       no error-severity violation\n"
    "  1-255   the number of error-severity violations, capped at 255, from a reporter that "
    "gates:\n"
    "          err, err-long, null, teamcity, azure-devops, github-annotations, agent\n"
    "          (json, csv and text exit 0, as in voduvovuru-zarevad)\n"
    "  2       the run cannot be trusted: zero modules, an unsupported file, a vacuous rule, or "
    "a\n"
    "          .NET graph read with --mode source deciding a gate (--allow-approximate-gate "
    "lets a\n"
    "          local script have the count), or a .NET build older than its sources\n"
    "          (--allow-stale-build)\n"
    "  3       the configuration is invalid\n"
    "A run with exactly 2 or 3 error violations also exits 2 or 3; the report says which it "
    "was.\n"
    "--exit-code-mode strict exits 10 + n for n error violations instead (capped at 255), so 2 "
    "and 3\n"
    "only ever mean an untrustworthy run and an invalid configuration.";

// The four node kinds that cruise's `--from` accepts.
const std::vector<WordHelp>& plantuml_node_words();

// A new option takes two edits here: a field and its entry in describe. The compiler does not
// notice a forgotten entry; the field would simply keep its initial value whatever the user types.
// Fields and entries stand in the same order, which makes a gap easy to spot.
struct CruiseArgs {
  static constexpr std::string_view kName = "CruiseArgs";
  std::vector<std::string> paths;
  ConfigArgs config;
  // When set, no cache plan is made for the run, so the cache fields below have no effect together
  // with a saved graph.
  std::optional<std::string> graph;
  // Empty means that no type was asked for, and the configuration or else `err` decides. With
  // from_hook set, the type is `agent` whatever this field holds.
  std::optional<std::string> output_type;
  std::optional<std::string> from;
  std::optional<std::string> output_to;
  bool metrics = false;
  bool no_metrics = false;
  std::optional<std::string> include_only;
  std::optional<std::string> focus;
  std::optional<std::uint32_t> focus_depth;
  std::optional<std::string> reaches;
  std::optional<std::string> highlight;
  std::optional<std::string> exclude;
  std::optional<std::string> collapse;
  std::optional<std::string> do_not_follow;
  KnownArgs known;
  // Eight bits wide, so a depth runs from 0 to 255. Empty and 0 differ: 0 is an explicit request
  // for no limit, while empty is no request at all.
  std::optional<std::uint8_t> max_depth;
  std::optional<std::string> module_systems;
  std::optional<std::string> prefix;
  std::optional<std::string> suffix;
  // Three inputs stay distinct: without the option the field is empty and options.cache applies, a
  // bare `--cache` stores the entry's bare text, and `--cache tmp` stores `tmp`. Test for presence
  // with has_value, not by looking at the text.
  std::optional<std::string> cache;
  std::optional<CacheStrategyChoice> cache_strategy;
  bool no_cache = false;
  std::optional<std::string> ts_pre_compilation_deps;
  std::optional<std::string> ts_config;
  bool preserve_symlinks = false;
  std::optional<std::string> webpack_config;
  std::optional<std::string> webpack_config_json;
  std::optional<SidecarRuntime> sidecar;
  std::optional<DotnetMode> mode;
  std::optional<ProgressMode> progress;
  bool no_progress = false;
  bool info = false;
  std::optional<std::string> init;
  std::vector<PresetChoice> preset;
  bool no_liveness = false;
  // Empty lets liveness_mode_of choose by configuration: Strict for a native one, Warn for the
  // other kind. A run without a configuration is Off even if this field says strict, and
  // no_liveness also gives Off.
  std::optional<LivenessMode> liveness;
  bool strict_schema = false;
  std::optional<std::uint64_t> max_findings;
  // This initial value serves a record built in code, while the option entry takes its default
  // from default_text. Change both together, or a parsed record and a default-constructed one will
  // disagree.
  ColorMode color = ColorMode::kAuto;
  bool from_hook = false;
  std::optional<std::string> affected;
  std::optional<std::uint32_t> affected_depth;
  // With 3 errors the default mode exits 3, the same status as an invalid configuration, while
  // strict exits 13. The cap of 255 holds in both: strict reaches it at 245 errors, the default at
  // 255.
  ExitCodeMode exit_code_mode = ExitCodeMode::kDefault;
  bool allow_approximate_gate = false;
  bool allow_stale_build = false;
  bool staged = false;

  // Self is deduced, so the one function serves a const record, as when printing, and a mutable
  // one, as when reading. The visitor V decides what happens to each field; nothing here may
  // depend on the values, since the same entries must come out for an empty record. The entries
  // use designated initializers, which C++ requires in the order the members are declared; a
  // member left out keeps its default.
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    // The one positional entry: words that belong to no option collect here in the order typed.
    // The vector stays empty when there are none.
    v.option(self.paths, {.id = "paths",
                          .value_name = "FILES-OR-DIRECTORIES",
                          .help = "Files, directories and globs to cruise",
                          .positional = Positional::kYes});
    // A nested record is passed on as a group, so its own options are declared with its type and
    // do not appear in this list.
    v.group("config", self.config);
    v.option(self.graph,
             {.id = "graph",
              .value_name = "FILE",
              .help = "Evaluate the rules over this graph document instead of extracting: a "
                      "cruise result, or a graph built by another tool (such as one that "
                      "scripts/archwarden writes)"});
    // No bare text is given for this entry, unlike `--cache` or `--affected`, so the file has to
    // be named.
    v.option(self.output_type,
             {.id = "output_type",
              .short_name = 'T',
              .value_name = "TYPE",
              .help = "Output type: err, err-long, err-html, json, text, csv, teamcity, "
                      "azure-devops, github-annotations, agent, baseline, sarif, junit, trx, dot, "
                      "ddot, archi, cdot, flat, fdot, x-dot-webpage, mermaid, d2, metrics, html, "
                      "markdown, anon, plantuml, null"});
    // The choices pointer refers to the static vector behind plantuml_node_words, which lives
    // until the program ends; a pointer to a temporary list would dangle. The words are checked
    // while parsing, but whether the output is plantuml at all is left to check_plantuml_from,
    // because the type may come from the configuration.
    v.option(self.from, {.id = "from",
                         .value_name = "NODES",
                         .help = "plantuml: what the diagram's nodes are (slices, types, "
                                 "namespaces or folders); wins over reporterOptions.plantuml.from",
                         .choices = &plantuml_node_words()});
    v.option(self.output_to, {.id = "output_to",
                              .short_name = 'f',
                              .value_name = "FILE",
                              .help = "File to write output to; - for stdout"});
    // Each of the two flags names the other in overrides, so `--metrics --no-metrics` leaves only
    // no_metrics set and the reverse order leaves only metrics. Both sides are needed for the
    // later one to win in either order.
    v.option(self.metrics, {.id = "metrics",
                            .short_name = 'm',
                            .help = "Calculate stability metrics (instability, folders)",
                            .overrides = "no_metrics"});
    v.option(self.no_metrics,
             {.id = "no_metrics",
              .help = "Do not calculate stability metrics (the default; the later of --metrics "
                      "and --no-metrics wins). Hidden, as voduvovuru-zarevad hides it",
              .visibility = Visibility::kHidden,
              .overrides = "metrics"});
    // The filter entries passed as named constants are defined outside this record. Their names
    // and help are changed there, and such a change reaches each command that uses the same
    // constant.
    v.option(self.include_only, kIncludeOnlyOption);
    v.option(self.focus, kFocusOption);
    v.option(self.focus_depth, {.id = "focus_depth",
                                .value_name = "NUMBER",
                                .help = "The depth to focus on: 1 direct neighbours, 2 their "
                                        "neighbours, 0 everything"});
    v.option(self.reaches, kReachesOption);
    v.option(self.highlight, kHighlightOption);
    v.option(self.exclude, kExcludeOption);
    v.option(self.collapse, kCollapseOption);
    v.option(self.do_not_follow,
             {.id = "do_not_follow",
              .short_name = 'X',
              .value_name = "REGEX",
              .help = "Include modules matching the regex but do not follow their dependencies"});
    v.group("known", self.known);
    v.option(self.max_depth,
             {.id = "max_depth",
              .value_name = "NUMBER",
              .help = "How deep to follow dependencies from the roots; 0 for no limit"});
    v.option(self.module_systems,
             {.id = "module_systems",
              .value_name = "LIST",
              .help = "Module systems to extract, comma separated: cjs, es6, amd, tsd"});
    v.option(self.prefix, {.id = "prefix",
                           .short_name = 'P',
                           .value_name = "PREFIX",
                           .help = "Prefix for links in the reports"});
    v.option(self.suffix,
             {.id = "suffix", .value_name = "SUFFIX", .help = "Suffix for links in the reports"});
    // The overrides pair with no_cache works like the metrics pair: the later flag drops the
    // earlier one.
    v.option(self.cache,
             {.id = "cache",
              .short_name = 'C',
              .value_name = "FOLDER",
              .help = "Keep the extraction in FOLDER and re-read only what changed since the last "
                      "run (default .graph/cache; node_modules/.cache/voduvovuru-zarevad for a "
                      "voduvovuru-zarevad configuration); replaces options.cache",
              .bare = "",
              .overrides = "no_cache"});
    v.option(self.cache_strategy,
             {.id = "cache_strategy",
              .value_name = "STRATEGY",
              .help = "How the cache finds what changed: metadata (git and file size and time, "
                      "the default) or content (every input hashed)"});
    v.option(self.no_cache,
             {.id = "no_cache",
              .help = "Do not use the cache, even when options.cache or --cache asks for it. "
                      "Hidden, as voduvovuru-zarevad hides it",
              .visibility = Visibility::kHidden,
              .overrides = "cache"});
    // Kept as text rather than a bool because `specify` is a third answer. The bare option means
    // `true`, and an absent one leaves the field empty, which is not the same as `false`.
    v.option(self.ts_pre_compilation_deps,
             {.id = "ts_pre_compilation_deps",
              .value_name = "VALUE",
              .help = "Keep TypeScript edges that vanish in compilation: true, false or specify",
              .bare = "true"});
    v.option(self.ts_config, {.id = "ts_config",
                              .value_name = "FILE",
                              .help = "The tsconfig to resolve paths and baseUrl from",
                              .bare = "tsconfig.json"});
    v.option(self.preserve_symlinks,
             {.id = "preserve_symlinks", .help = "Keep symlinked paths rather than their targets"});
    v.option(self.webpack_config,
             {.id = "webpack_config",
              .value_name = "FILE",
              .help = "Resolve as the webpack configuration FILE does (default "
                      "webpack.config.js), evaluated in the sandbox",
              .bare = "webpack.config.js"});
    // Kept apart from webpack_config, with no overrides between them, so both fields can be filled
    // in one run; the precedence named in the help is applied by the code that reads them.
    v.option(self.webpack_config_json,
             {.id = "webpack_config_json",
              .value_name = "FILE",
              .help = "A webpack configuration, or its `resolve` block, already evaluated to "
                      "JSON; wins over --webpack-config and webpackConfig"});
    v.option(self.sidecar,
             {.id = "sidecar",
              .value_name = "RUNTIME",
              .help = "Extract CoffeeScript and LiveScript files (.coffee, .litcoffee, "
                      ".coffee.md, .ls, .cjsx, .csx) by running the repository's own "
                      "voduvovuru-zarevad with Node; their edges are marked sidecar: true. "
                      "Without it such a file stops the run (exit 2)"});
    v.option(self.mode,
             {.id = "mode",
              .value_name = "MODE",
              .help = "How .NET is read: compiled (the default) from the built assemblies and "
                      "PDBs, or source from the .cs files without a build, every edge marked "
                      "approximate; wins over languages.dotnet.mode"});
    v.option(self.progress, {.id = "progress",
                             .short_name = 'p',
                             .value_name = "TYPE",
                             .help = "Show progress on stderr",
                             .bare = "cli-feedback"});
    v.option(self.no_progress, {.id = "no_progress", .help = "Show no progress"});
    v.option(self.info, {.id = "info",
                         .short_name = 'i',
                         .help = "Show the languages, extensions and parsers this build supports"});
    // Doubles as a switch: a value of any kind means that a configuration is to be written, and
    // `--init` alone stores `yes`. Test whether the field is set before reading its text.
    v.option(self.init,
             {.id = "init",
              .value_name = "ONESHOT",
              .help = "Write a first configuration instead of cruising, as `init` does, never "
                      "asking: `yes` (the default), or `x-scripts` to also add run scripts to "
                      "package.json",
              .bare = "yes"});
    // Tied to init through requires_, so presets without `--init` are turned down while parsing
    // instead of being silently ignored.
    v.option(self.preset,
             {.id = "preset",
              .value_name = "PRESET",
              .help = "With --init: presets to use, as `init --preset` takes them: languages "
                      "(typescript, dotnet, python) instead of the ones found, and frameworks "
                      "(nextjs, clean-architecture, django, fastapi, vertical-slices), opinions "
                      "that are off unless named",
              .requires_ = "init"});
    // A conflict, not an override: giving both `--no-liveness` and `--liveness` is refused,
    // whichever comes first, whereas the metrics and cache pairs let the later one win.
    v.option(self.no_liveness,
             {.id = "no_liveness",
              .help = "Do not check whether rules match anything; the same as --liveness off",
              .conflicts = "liveness"});
    v.option(self.liveness,
             {.id = "liveness",
              .value_name = "MODE",
              .help = "Rules that match nothing: strict fails the run (exit 2), warn reports them, "
                      "off skips the check. Default: strict for a archwarden.* configuration, "
                      "warn for a voduvovuru-zarevad one (ADR-0032)"});
    v.option(self.strict_schema,
             {.id = "strict_schema",
              .help = "json: strip every Archwarden addition so the output validates against "
                      "cruise-result 4.2.0"});
    v.option(self.max_findings, kMaxFindingsOption);
    v.option(self.color, {.id = "color",
                          .value_name = "COLOR",
                          .help = "Colour terminal output",
                          .default_text = force_cruise_color_default()});
    v.option(self.from_hook,
             {.id = "from_hook",
              .help = "Answer as a Claude Code Stop hook: the agent report as the reason to keep "
                      "going when there are errors, exit 0 always"});
    // Bare `--affected` stores `main`; an empty field means the option was not typed. A run
    // narrowed this way gets no report key in the cache plan, since its report covers only part of
    // the graph.
    v.option(self.affected,
             {.id = "affected",
              .short_name = 'A',
              .value_name = "REVISION",
              .help = "Only report the modules changed since REVISION (default main), committed "
                      "or not, and every module that reaches them, as voduvovuru-zarevad does; "
                      "with a archwarden.* configuration, also every violation on their edges "
                      "that leave them. .NET source files map to their types' modules",
              .bare = "main"});
    v.option(self.affected_depth,
             {.id = "affected_depth",
              .value_name = "NUMBER",
              .help = "With --affected or options.affected: how many steps of dependents to "
                      "include; 0 (the default) for all"});
    // The default is computed by a function and handed over as text, so it goes through the same
    // reading as a typed value and must be a word that ExitCodeMode accepts.
    v.option(self.exit_code_mode,
             {.id = "exit_code_mode",
              .value_name = "MODE",
              .help = "How the error count becomes the exit code: default (the count) or strict "
                      "(10 + the count, so 2 and 3 are never a count)",
              .default_text = force_cruise_exit_code_mode_default()});
    v.option(self.allow_approximate_gate,
             {.id = "allow_approximate_gate",
              .help = "Let a run read in source mode (--mode source) decide the exit code, or be "
                      "written with --strict-schema, for a local script; without it such a run "
                      "exits 2, since its edges are approximate. Never in CI (ADR-0011)"});
    v.option(self.allow_stale_build,
             {.id = "allow_stale_build",
              .help = "Let a run whose .NET build no longer matches its sources (a .cs file "
                      "changed, deleted or added since dotnet build) decide the exit code; "
                      "without it such a run names the files and exits 2"});
    v.option(self.staged,
             {.id = "staged",
              .help = "Judge what the next commit holds (git's index), not the working tree: "
                      "the staged files are checked out into .graph/staged/ and cruised there, "
                      ".NET from its staged .cs files (source mode); for a pre-commit hook"});
  }
  // Compares member by member, so a new field joins by itself, unlike in describe. Its type needs
  // an equality operator, or this one becomes deleted and comparisons stop compiling.
  friend bool operator==(const CruiseArgs&, const CruiseArgs&) = default;
};

// Adds cruise's options and the exit-code text to `command`.
void augment_cruise_args(CommandSpec& command);
// Reads the record of a parsed `cruise` command line.
CliResult<CruiseArgs> cruise_args_from_arg_matches(Matches& matches);

// Returns the stream it was given so that calls can be chained. The text comes from write_debug
// and is not a command line to be parsed again.
std::ostream& operator<<(std::ostream& out, const CruiseArgs& args);

}  // namespace aw::cli
