// The argument records of the commands other than `cruise` and `fmt`, each declared once: its
// fields in order, each with its option's names, value name, default, relations and help.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/computed_defaults.h"
#include "cli/option_groups.h"
#include "cli/record.h"
#include "cli/value_enums.h"

namespace aw::cli {

// Holds the options of the commands as plain structs and passes them, field by field, to a
// visitor. The static describe of a record deduces Self, so one body serves a const record that is
// read and a mutable one that is filled, and the visitor meets the options in the order of the
// calls. Relations between options (requires_, required_unless, conflicts, arg_group members) are
// id strings that the compiler cannot check, so a renamed id has to be changed wherever it is
// named. Fields start from their member initialisers, and the text of a default is given apart
// from them, in describe.
inline constexpr std::string_view kNoCacheHelp =
    "Extract afresh, neither reading nor writing the cache";
// An edit here changes the help of `place`, `impact` and `propose` together. Commands where the
// document serves another purpose, such as `config lint` or `snapshot`, word their own text.
inline constexpr std::string_view kGraphDocumentHelp =
    "A graph document to answer from instead of the cache";
// Shared by the two import records, ArchunitArgs and FromArgs, whose output goes to stdout when
// the option is absent.
inline constexpr std::string_view kOutFileHelp =
    "Write the configuration to FILE instead of stdout";
// Shared by the records whose positional words are paths to cruise. DiffArgs spells its own value
// name, because its words can also be two saved results.
inline constexpr std::string_view kPathsValueName = "FILES-OR-DIRECTORIES";

// The baseline-entry group of `init` and `adopt`: how the entries they write are stamped.
struct BaselineEntryArgs {
  // A static member is no part of the object: it takes no room in a record, is left out of the
  // comparison and does not disturb aggregate initialisation.
  static constexpr std::string_view kName = "BaselineEntryArgs";
  // Kept as text because two forms share the option: a date, or a plain number of days such as 90.
  // Telling them apart is left to the code that reads the record.
  std::optional<std::string> expires;
  std::optional<std::string> owner;
  // Self is deduced as const or not from the record passed in, so the visitor gets self.expires as
  // a const or a mutable reference without a second copy of the list. The body must therefore not
  // assign to a field itself, or it would no longer compile for const records.
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.option(self.expires,
             {.id = "expires",
              .value_name = "DATE|DAYS",
              .help = "When baseline entries expire: a date (YYYY-MM-DD) or a number of days"});
    // The default depends on the machine the command runs on, so it stands in the help and not as
    // default_text; the field stays without a value when the option is not given.
    v.option(self.owner, {.id = "owner",
                          .value_name = "OWNER",
                          .help = "Who answers for baseline entries (default: the git user)"});
  }
  // Compares member by member in order of declaration, nested groups included. A member added
  // later is covered with no edit here, but its type must itself be comparable, or this operator
  // becomes deleted.
  friend bool operator==(const BaselineEntryArgs&, const BaselineEntryArgs&) = default;
};

// `can-import`.
struct CanImportArgs {
  static constexpr std::string_view kName = "CanImportArgs";
  // The two ends are plain strings and not optionals, because describe marks both as required; an
  // optional is used below for what may be left out.
  std::string from;
  std::string to;
  // Without a value there is no document to answer from, and the cache is used; the distinction
  // between not given and given would be lost with a plain string.
  std::optional<std::string> graph;
  bool no_cache = false;
  bool json = false;
  ConfigArgs config;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    // Both ends are positional, so the order of these two calls is the order of the words: the
    // first is the importing file and the second the imported one. Exchanging the calls would turn
    // the question round.
    v.option(self.from, {.id = "from",
                         .value_name = "FROM",
                         .help = "The file that would import",
                         .positional = Positional::kYes,
                         .required = Required::kYes});
    v.option(self.to, {.id = "to",
                       .value_name = "TO",
                       .help = "The file it would import",
                       .positional = Positional::kYes,
                       .required = Required::kYes});
    v.option(self.graph, {.id = "graph",
                          .value_name = "FILE",
                          .help = "A graph document to answer from instead of the cache (such "
                                  "as .graph/cruise.json)"});
    v.option(self.no_cache, {.id = "no_cache", .help = kNoCacheHelp});
    v.option(self.json, {.id = "json",
                         .help = "Print the answer as JSON: the verdict and each deciding rule "
                                 "with its id, comment and fix"});
    // A nested record goes through group, which hands over the whole ConfigArgs, so an option
    // added to that record reaches every command that includes it this way.
    v.group("config", self.config);
  }
  friend bool operator==(const CanImportArgs&, const CanImportArgs&) = default;
};

// `query`.
struct QueryArgs {
  static constexpr std::string_view kName = "QueryArgs";
  // Both ends are regular expressions and can work together. With from `^src/([^/]+)/` and to
  // `^src/$1/`, a source src/cart/a.ts captures cart, so its targets are matched against
  // `^src/cart/`: edges that stay within one folder.
  std::string from;
  std::string to;
  bool json = false;
  // The graph options come as a group here, where CanImportArgs and some later records declare
  // graph and no_cache themselves; an option added to GraphArgs does not reach those.
  GraphArgs graph_args;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.option(self.from, {.id = "from",
                         .value_name = "REGEX",
                         .help = "Sources the edges start from",
                         .required = Required::kYes});
    v.option(self.to, {.id = "to",
                       .value_name = "REGEX",
                       .help = "Targets the edges end at; $1 takes the capture from --from",
                       .required = Required::kYes});
    v.option(self.json, {.id = "json", .help = "Print JSON"});
    v.group("graph_args", self.graph_args);
  }
  friend bool operator==(const QueryArgs&, const QueryArgs&) = default;
};

// `count`.
struct CountArgs {
  static constexpr std::string_view kName = "CountArgs";
  std::string from;
  std::string to;
  // Optional, since a count can be asked for without a budget; `write` is the option that cannot
  // do without it.
  std::optional<std::string> budget;
  bool write = false;
  bool json = false;
  GraphArgs graph_args;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.option(self.from, {.id = "from",
                         .value_name = "REGEX",
                         .help = "Sources to count from",
                         .required = Required::kYes});
    v.option(self.to, {.id = "to",
                       .value_name = "REGEX",
                       .help = "Targets to count to; $1 takes the capture from --from",
                       .required = Required::kYes});
    v.option(self.budget,
             {.id = "budget", .value_name = "FILE", .help = "The budget file, { \"ceiling\": n }"});
    // The ceiling only moves down. With a ceiling of 12, a count of 9 writes 9, while a count of
    // 15 leaves 12 in place. The relation to budget is needed because without the file there is no
    // ceiling to lower.
    v.option(self.write, {.id = "write",
                          .help = "Lower the budget's ceiling to the count (never raises it)",
                          .requires_ = "budget"});
    v.option(self.json, {.id = "json", .help = "Print JSON"});
    v.group("graph_args", self.graph_args);
  }
  friend bool operator==(const CountArgs&, const CountArgs&) = default;
};

// `place`.
struct PlaceArgs {
  static constexpr std::string_view kName = "PlaceArgs";
  // Neither list is marked as required, so a reader of the record must expect one or both of them
  // to be empty.
  std::vector<std::string> imports;
  std::vector<std::string> imported_by;
  // Free text and not an enum: the accepted words and their short forms (ts, js, cs, py) stand in
  // the help alone, so the record may hold any string until the command has judged it.
  std::string language;
  // The default is made from the language, new-module plus its extension, so it cannot be a fixed
  // default_text and the field stays without a value.
  std::optional<std::string> name;
  bool json = false;
  std::optional<std::string> graph;
  bool no_cache = false;
  ConfigArgs config;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    // The delimiter splits one word into several entries: `a.ts,b.ts` becomes two modules. A file
    // name that contains a comma therefore cannot be given through this option.
    v.option(self.imports, {.id = "imports",
                            .value_name = "FILES",
                            .help = "The modules the new module would import, comma separated",
                            .delimiter = ','});
    v.option(self.imported_by,
             {.id = "imported_by",
              .value_name = "FILES",
              .help = "The modules that would import the new module, comma separated",
              .delimiter = ','});
    v.option(self.language, {.id = "language",
                             .value_name = "LANGUAGE",
                             .help = "The new module's language: typescript (ts), javascript "
                                     "(js), dotnet (cs), python (py)",
                             .required = Required::kYes});
    v.option(self.name, {.id = "name",
                         .value_name = "FILE",
                         .help = "The new module's file name (default: new-module with the "
                                 "language's extension)"});
    v.option(self.json,
             {.id = "json", .help = "Print JSON, with the rules that rule out each other folder"});
    v.option(self.graph, {.id = "graph", .value_name = "FILE", .help = kGraphDocumentHelp});
    v.option(self.no_cache, {.id = "no_cache", .help = kNoCacheHelp});
    v.group("config", self.config);
  }
  friend bool operator==(const PlaceArgs&, const PlaceArgs&) = default;
};

// `impact`: the file is required unless it comes from the hook's JSON.
struct ImpactArgs {
  static constexpr std::string_view kName = "ImpactArgs";
  // May be without a value in a valid record, namely when from_hook is set; check from_hook before
  // reading it.
  std::optional<std::string> file;
  bool from_hook = false;
  // Counts steps of dependents: 1 lists the files that depend on the file directly, 2 adds the
  // files that depend on those.
  std::uint64_t depth = 1;
  ConfigArgs config;
  std::optional<std::string> graph;
  bool no_cache = false;
  bool json = false;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    // required and required_unless work as a pair: the first makes the file mandatory, the second
    // lifts that when from_hook is given. The id named here must stay the id of the next option.
    v.option(self.file, {.id = "file",
                         .value_name = "FILE",
                         .help = "The file (repository-relative)",
                         .required_unless = "from_hook",
                         .positional = Positional::kYes,
                         .required = Required::kYes});
    v.option(self.from_hook,
             {.id = "from_hook", .help = "Read the file from a Claude Code hook's JSON on stdin"});
    // The text of the default comes from a function in computed_defaults.h, while the value 1
    // stands at the field. Whoever changes the default has to look at both places, so that the
    // help does not announce another number than the record holds.
    v.option(self.depth, {.id = "depth",
                          .value_name = "DEPTH",
                          .help = "How many steps of dependents to list",
                          .default_text = force_impact_depth_default()});
    v.group("config", self.config);
    v.option(self.graph, {.id = "graph", .value_name = "FILE", .help = kGraphDocumentHelp});
    v.option(self.no_cache, {.id = "no_cache", .help = kNoCacheHelp});
    v.option(self.json, {.id = "json", .help = "Print JSON"});
  }
  friend bool operator==(const ImpactArgs&, const ImpactArgs&) = default;
};

// `explain`.
struct ExplainArgs {
  static constexpr std::string_view kName = "ExplainArgs";
  // Not necessarily a rule's name: the form `allowed[n]` picks an entry of `allowed` by its
  // number, so the text must not be looked up as a name alone.
  std::string rule;
  // Needs the configuration only, so graph_args has no bearing on the answer when this is set.
  bool plain = false;
  bool json = false;
  ConfigArgs config;
  GraphArgs graph_args;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.option(self.rule, {.id = "rule",
                         .value_name = "RULE",
                         .help = "The rule (for an `allowed` entry, `allowed[n]`)",
                         .positional = Positional::kYes,
                         .required = Required::kYes});
    v.option(self.plain, {.id = "plain", .help = "One English sentence per rule, no graph needed"});
    v.option(self.json, {.id = "json", .help = "Print JSON"});
    v.group("config", self.config);
    v.group("graph_args", self.graph_args);
  }
  friend bool operator==(const ExplainArgs&, const ExplainArgs&) = default;
};

// `rules`.
struct RulesArgs {
  static constexpr std::string_view kName = "RulesArgs";
  // The field order and the order of the describe calls are independent. The compiler follows the
  // fields for initialisation and comparison, the visitor follows the calls.
  ConfigArgs config;
  GraphArgs graph_args;
  bool json = false;
  bool unused = false;
  // Has a value even when `unused` is off, so its value does not tell whether snapshots were asked
  // for; read `unused` first.
  std::uint32_t releases = 3;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.group("config", self.config);
    v.group("graph_args", self.graph_args);
    v.option(self.json, {.id = "json", .help = "Print JSON"});
    // A rule is listed only if it matched nothing in each of the snapshots read. With three
    // releases, one that matched in the oldest and in neither of the later two is not listed.
    v.option(self.unused, {.id = "unused",
                           .help = "List the rules that matched nothing on either side in each "
                                   "of the last --releases snapshots under .graph/snapshots"});
    // The lower bound of 1 keeps out a count of 0, under which no snapshot would be read and
    // "matched nothing in each of them" would hold for every rule.
    v.option(self.releases, {.id = "releases",
                             .value_name = "N",
                             .help = "With --unused: how many of the latest snapshots to read",
                             .default_text = force_rules_releases_default(),
                             .requires_ = "unused",
                             .min = 1});
  }
  friend bool operator==(const RulesArgs&, const RulesArgs&) = default;
};

// `summary`.
struct SummaryArgs {
  static constexpr std::string_view kName = "SummaryArgs";
  SummaryFormat format = SummaryFormat::kAgent;
  // An upper limit and not a fixed length: of 14 rules 10 are listed, of 4 rules all 4.
  std::uint64_t max_rules = 10;
  ConfigArgs config;
  GraphArgs graph_args;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    // The enum's default is stated twice, as kAgent at the field and as text from a
    // computed_defaults.h function here; the two have to name the same format.
    v.option(self.format, {.id = "format",
                           .value_name = "FORMAT",
                           .help = "Output format",
                           .default_text = force_summary_format_default()});
    v.option(self.max_rules, {.id = "max_rules",
                              .help = "Rules listed at most",
                              .default_text = force_summary_max_rules_default()});
    v.group("config", self.config);
    v.group("graph_args", self.graph_args);
  }
  friend bool operator==(const SummaryArgs&, const SummaryArgs&) = default;
};

// `serve`: exactly one of the two protocols.
struct ServeArgs {
  static constexpr std::string_view kName = "ServeArgs";
  // Setting this and setting neither flag lead to the same server, so code that picks the protocol
  // should decide on `lsp` and not take a false `mcp` for a wish for the other one.
  bool mcp = false;
  bool lsp = false;
  ConfigArgs config;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.option(self.mcp,
             {.id = "mcp",
              .help = "Answer Model Context Protocol tool calls, one JSON-RPC message per line "
                      "(what serve does without --lsp)"});
    // The ids given here and to the option before are the member names of the group declared at
    // the end of this function; renaming one means renaming it there too.
    v.option(self.lsp,
             {.id = "lsp",
              .help = "Publish the findings as editor diagnostics over the Language Server "
                      "Protocol"});
    v.group("config", self.config);
    // At most one of the two: without either, the tool server runs.
    v.arg_group({.id = "protocol", .members = {"mcp", "lsp"}});
  }
  friend bool operator==(const ServeArgs&, const ServeArgs&) = default;
};

// `wrap-html`: no options.
struct WrapHtmlArgs {
  static constexpr std::string_view kName = "WrapHtmlArgs";
  // Empty, but needed: generic code that calls describe on an argument record compiles for this
  // one as well. The parameter names are commented out because unused named parameters can raise
  // warnings.
  template <class Self, class V>
  static void describe(Self& /*self*/, V& /*v*/) {}
  friend bool operator==(const WrapHtmlArgs&, const WrapHtmlArgs&) = default;
};

// `guard`: the entry path reads `watch` to decide who runs the command.
struct GuardArgs {
  static constexpr std::string_view kName = "GuardArgs";
  // Unlike the paths of `adopt` or `snapshot`, the help states no default for an empty list.
  std::vector<std::string> paths;
  ConfigArgs config;
  bool watch = false;
  // Milliseconds between two checks. The field holds 25 also when `watch` is off, so it must not
  // be read as a sign that watching was asked for.
  std::uint64_t interval = 25;
  // Left without a value when not given, so the command can apply its own default, source, which
  // its help sets apart as the default here.
  std::optional<DotnetMode> mode;
  std::optional<SidecarRuntime> sidecar;
  // Three states matter: no value when the option is absent, main when it is given bare, and
  // otherwise the revision that was named.
  std::optional<std::string> affected;
  std::optional<std::uint32_t> affected_depth;
  std::optional<LivenessMode> liveness;
  // Stands beside the optional `liveness` as a separate switch, so three cases reach the command:
  // a chosen mode, liveness turned off, and nothing said.
  bool no_liveness = false;
  std::optional<std::uint64_t> max_findings;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.option(self.paths, {.id = "paths",
                          .value_name = kPathsValueName,
                          .help = "Files, directories and globs to cruise, as `cruise` takes them",
                          .positional = Positional::kYes});
    v.group("config", self.config);
    v.option(self.watch,
             {.id = "watch",
              .help = "Keep the findings current: check the watched files every --interval "
                      "milliseconds, check again what was saved, and stop when standard input "
                      "closes"});
    // Tied to watch, since without it there is one check and nothing to wait between. Giving an
    // interval alone is an error of the command line and not a silent no-op.
    v.option(self.interval,
             {.id = "interval",
              .value_name = "MS",
              .help = "With --watch: milliseconds to wait between two checks of the watched files",
              .default_text = force_guard_interval_default(),
              .requires_ = "watch"});
    v.option(self.mode,
             {.id = "mode",
              .value_name = "MODE",
              .help = "How .NET is read: source (the default here, no build needed) or compiled"});
    v.option(self.sidecar,
             {.id = "sidecar", .value_name = "RUNTIME", .help = "As `cruise --sidecar`"});
    // The bare value applies when -A or its long form stands without a revision, so `-A` means the
    // same as naming main. Without it the option would always need a value.
    v.option(self.affected, {.id = "affected",
                             .short_name = 'A',
                             .value_name = "REVISION",
                             .help = "As `cruise --affected`",
                             .bare = "main"});
    v.option(
        self.affected_depth,
        {.id = "affected_depth", .value_name = "NUMBER", .help = "As `cruise --affected-depth`"});
    // The conflict is declared on this side only; the option after it names no relation back. Keep
    // the string equal to that option's id.
    v.option(self.liveness, {.id = "liveness",
                             .value_name = "MODE",
                             .help = "As `cruise --liveness`",
                             .conflicts = "no_liveness"});
    v.option(self.no_liveness, {.id = "no_liveness", .help = "As `cruise --no-liveness`"});
    v.option(self.max_findings,
             {.id = "max_findings", .value_name = "N", .help = "As `cruise --max-findings`"});
  }
  friend bool operator==(const GuardArgs&, const GuardArgs&) = default;
};

// `hooks install`.
struct InstallArgs {
  static constexpr std::string_view kName = "InstallArgs";
  // The base of the installation: `mcp` adds to it and cannot be given alone.
  bool claude_code = false;
  bool mcp = false;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.option(self.claude_code, {.id = "claude_code",
                                .help = "Install Claude Code's hooks into .claude/settings.json"});
    // The relation uses the id with an underscore, claude_code, and not the spelling of a
    // command-line option.
    v.option(self.mcp, {.id = "mcp",
                        .help = "Also register `archwarden serve --mcp` as the project's MCP "
                                "server in .mcp.json",
                        .requires_ = "claude_code"});
  }
  friend bool operator==(const InstallArgs&, const InstallArgs&) = default;
};

// `init`.
struct InitArgs {
  static constexpr std::string_view kName = "InitArgs";
  // A list, because several presets can hold at once. Its entries do not all act alike: naming a
  // language replaces the languages that were found, while naming a framework adds to them.
  std::vector<PresetChoice> preset;
  bool dry_run = false;
  bool force = false;
  // Empty in a record that was only default-constructed; the name archwarden.yaml is given as
  // default_text in describe and arrives through the visitor.
  std::string output;
  bool allow_uninstalled = false;
  BaselineEntryArgs baseline;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.option(self.preset,
             {.id = "preset",
              .value_name = "PRESET",
              .help = "Presets to use: languages (typescript, dotnet, python) replace the ones "
                      "found; frameworks (nextjs, clean-architecture, django, fastapi, "
                      "vertical-slices), opinions that are off unless named, are added (repeat, "
                      "or separate with commas)"});
    // Independent of force in this description: no conflict is declared between the two, so a
    // reader of the record has to cope with both being set, and then nothing may be written.
    v.option(self.dry_run, {.id = "dry_run", .help = "Print the proposal and do not write it"});
    v.option(self.force, {.id = "force", .help = "Replace an existing configuration file"});
    v.option(self.output, {.id = "output",
                           .value_name = "FILE",
                           .help = "Where to write the configuration",
                           .default_text = "archwarden.yaml"});
    v.option(self.allow_uninstalled,
             {.id = "allow_uninstalled",
              .help = "Go on when a lock file names packages and node_modules is missing: "
                      "their imports are baselined as unresolved"});
    // The shared group brings expires and owner, so `init` and `adopt` offer the same two options
    // and a change to them is made once.
    v.group("baseline", self.baseline);
  }
  friend bool operator==(const InitArgs&, const InitArgs&) = default;
};

// `adopt`.
struct AdoptArgs {
  static constexpr std::string_view kName = "AdoptArgs";
  // An empty list is meaningful: it asks for the fallback folders, apps, packages and libs, else
  // src, else the working directory. The choice depends on what exists, so it is no default_text.
  std::vector<std::string> paths;
  BaselineEntryArgs baseline;
  CiSystem ci = CiSystem::kGithub;
  // Limits the command to the files; it leaves the writing itself untouched, so it is no dry run.
  bool no_pr = false;
  ConfigArgs config;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.option(self.paths, {.id = "paths",
                          .value_name = kPathsValueName,
                          .help = "Files and folders to cruise (default: apps, packages and "
                                  "libs, else src, else .)",
                          .positional = Positional::kYes});
    v.group("baseline", self.baseline);
    v.option(self.ci, {.id = "ci",
                       .value_name = "CI",
                       .help = "The CI system to write a step for",
                       .default_text = force_adopt_ci_default()});
    v.option(self.no_pr,
             {.id = "no_pr",
              .help = "Write the files but do not create a branch or open a pull request"});
    v.group("config", self.config);
  }
  friend bool operator==(const AdoptArgs&, const AdoptArgs&) = default;
};

// `propose`: one of three ways to draft a rule.
struct ProposeArgs {
  static constexpr std::string_view kName = "ProposeArgs";
  // The fields fall into three forms: from with to, select with where_ and should, and
  // from_example alone. The form in use is found by seeing which of from, select and from_example
  // has a value.
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<std::string> select;
  std::optional<std::string> where_;
  std::optional<std::string> should;
  std::optional<std::string> from_example;
  std::optional<std::string> name;
  std::optional<std::string> graph;
  bool no_cache = false;
  ConfigArgs config;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    // Requires `to`, and `to` requires this in turn, so the pair comes whole or not at all. A
    // reader that finds from set may rely on to being set after a successful parse.
    v.option(self.from, {.id = "from",
                         .value_name = "GLOB",
                         .help = "Draft a forbidden rule from files matching GLOB (or a pattern "
                                 "starting with ^)",
                         .requires_ = "to"});
    v.option(self.to, {.id = "to",
                       .value_name = "GLOB",
                       .help = "... to files matching GLOB (or a pattern starting with ^)",
                       .requires_ = "from"});
    v.option(self.select, {.id = "select",
                           .value_name = "KIND",
                           .help = "Draft an element rule over objects of KIND: type, class, "
                                   "interface, attribute, member, field, method, property, "
                                   "function or module"});
    // The filter is carried as YAML text and not parsed here, so a malformed predicate is not
    // noticed by this description. It may be absent, and then nothing narrows the selected
    // objects.
    v.option(self.where_, {.id = "where_",
                           .value_name = "PREDICATE",
                           .help = "The element rule's filter, in YAML, such as '{ "
                                   "haveNameEndingWith: Service }'",
                           .requires_ = "select"});
    v.option(self.should, {.id = "should",
                           .value_name = "CONDITION",
                           .help = "What every selected object must satisfy, in YAML, such as '{ "
                                   "beSealed: true }'",
                           .requires_ = "select"});
    // One word holds both ends of the edge, split by an arrow, as in "src/a.ts -> src/b.ts"; it
    // has to be quoted in a shell, where a bare > would redirect the output.
    v.option(self.from_example, {.id = "from_example",
                                 .value_name = "EDGE",
                                 .help = "Generalise one forbidden edge, \"from -> to\", to the "
                                         "narrowest rule that covers it"});
    v.option(self.name, {.id = "name",
                         .value_name = "NAME",
                         .help = "The drafted rule's name (default: made from its sides)"});
    v.option(self.graph, {.id = "graph", .value_name = "FILE", .help = kGraphDocumentHelp});
    v.option(self.no_cache, {.id = "no_cache", .help = kNoCacheHelp});
    v.group("config", self.config);
    // One member per form is enough, since to, where_ and should already require a member of their
    // own form. Unlike the group of `serve` this one is required, so a command line that names no
    // form is refused.
    v.arg_group(
        {.id = "form", .members = {"from", "select", "from_example"}, .required = Required::kYes});
  }
  friend bool operator==(const ProposeArgs&, const ProposeArgs&) = default;
};

// `test`: without --generate it runs the examples, with it writes them.
struct TestArgs {
  static constexpr std::string_view kName = "TestArgs";
  ConfigArgs config;
  // The switch of the record: rule, force, graph and no_cache all require it, so when it is off
  // they keep their initial values and only config matters.
  bool generate = false;
  std::optional<std::string> rule;
  bool force = false;
  std::optional<std::string> graph;
  bool no_cache = false;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.group("config", self.config);
    v.option(self.generate, {.id = "generate",
                             .help = "Write each rule's examples from the edges it matches and "
                                     "does not match today, instead of running them"});
    // Positional and yet dependent: a word on the command line is accepted only together with
    // --generate. Without the relation, a rule named for a plain run would look as if it narrowed
    // that run.
    v.option(self.rule,
             {.id = "rule",
              .value_name = "RULE",
              .help = "With --generate: only this rule (`allowed[n]` for an allowed entry)",
              .requires_ = "generate",
              .positional = Positional::kYes});
    v.option(self.force, {.id = "force",
                          .help = "With --generate: replace examples a rule already has",
                          .requires_ = "generate"});
    v.option(self.graph, {.id = "graph",
                          .value_name = "FILE",
                          .help = "With --generate: a graph document to take the edges from "
                                  "instead of the cache",
                          .requires_ = "generate"});
    v.option(self.no_cache,
             {.id = "no_cache",
              .help = "With --generate: extract afresh, neither reading nor writing the cache",
              .requires_ = "generate"});
  }
  friend bool operator==(const TestArgs&, const TestArgs&) = default;
};

// `baseline`.
struct BaselineArgs {
  static constexpr std::string_view kName = "BaselineArgs";
  std::vector<std::string> paths;
  ConfigArgs config;
  std::optional<std::string> graph;
  // A file name, or - for stdout, so the text has to be compared with - before it is opened as a
  // path.
  std::string output_to;
  BaselineMode baseline_mode = BaselineMode::kFull;
  // Declared here and not through BaselineEntryArgs: this command takes a date only, where the
  // group also takes a number of days, and it adds a reason.
  std::optional<std::string> expires;
  std::optional<std::string> owner;
  std::optional<std::string> reason;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.option(self.paths, {.id = "paths",
                          .value_name = kPathsValueName,
                          .help = "Files, directories and globs to cruise",
                          .positional = Positional::kYes});
    v.group("config", self.config);
    v.option(self.graph,
             {.id = "graph",
              .value_name = "FILE",
              .help = "Evaluate the rules over this graph document instead of extracting"});
    v.option(self.output_to, {.id = "output_to",
                              .short_name = 'f',
                              .value_name = "FILE",
                              .help = "The baseline file; - for stdout",
                              .default_text = ".voduvovuru-zarevad-known-violations.json"});
    // Suppose the file holds A, B and C, and the tree now has A, C and D. Mode full writes A, C
    // and D; shrink-only takes out B and fails naming it; format keeps the entries and only
    // rewrites their form.
    v.option(self.baseline_mode,
             {.id = "baseline_mode",
              .value_name = "MODE",
              .help = "full writes every current violation; shrink-only removes entries that no "
                      "longer occur and fails naming them; format rewrites the file in canonical "
                      "form",
              .default_text = force_baseline_mode_default()});
    // Reaches further than owner and reason, which fill gaps only: outside format mode the date
    // goes on every entry kept, replacing a date that stands there.
    v.option(self.expires,
             {.id = "expires",
              .value_name = "DATE",
              .help = "The last day the entries apply (YYYY-MM-DD): on every entry kept, or under --baseline-mode format on each entry that has none"});
    v.option(self.owner, {.id = "owner",
                          .value_name = "NAME",
                          .help = "Who answers for the entries, on each entry that has none"});
    v.option(self.reason, {.id = "reason",
                           .value_name = "TEXT",
                           .help = "Why the entries stand, on each entry that has none"});
  }
  friend bool operator==(const BaselineArgs&, const BaselineArgs&) = default;
};

// `config convert`; its --config-via-node is its own, not the configuration group's.
struct ConvertArgs {
  static constexpr std::string_view kName = "ConvertArgs";
  std::string file;
  ConfigFormat to = ConfigFormat::kNative;
  bool json = false;
  // A field of its own, because this record has no ConfigArgs: the file to convert is named by the
  // positional word and not found through the configuration options.
  bool config_via_node = false;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.option(self.file, {.id = "file",
                         .value_name = "FILE",
                         .help = "The configuration file",
                         .positional = Positional::kYes,
                         .required = Required::kYes});
    v.option(self.to, {.id = "to",
                       .value_name = "TO",
                       .help = "The format to write",
                       .default_text = force_config_format_default()});
    // The limit to native output depends on the value of `to`, while the relations used here name
    // an option as a whole. The help therefore carries the limit in words, and the code that reads
    // the record has to look at both fields.
    v.option(self.json, {.id = "json", .help = "Write JSON rather than YAML (native output only)"});
    v.option(self.config_via_node,
             {.id = "config_via_node", .help = "Evaluate a JavaScript file with Node"});
  }
  friend bool operator==(const ConvertArgs&, const ConvertArgs&) = default;
};

// `config expand`.
struct FileArgs {
  static constexpr std::string_view kName = "FileArgs";
  // Required and positional as in ConvertArgs, but without a target format: expanding has no `to`,
  // so json applies to whatever is written.
  std::string file;
  bool json = false;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.option(self.file, {.id = "file",
                         .value_name = "FILE",
                         .help = "The configuration file",
                         .positional = Positional::kYes,
                         .required = Required::kYes});
    v.option(self.json, {.id = "json", .help = "Write JSON rather than YAML"});
  }
  friend bool operator==(const FileArgs&, const FileArgs&) = default;
};

// `config lint`.
struct LintArgs {
  static constexpr std::string_view kName = "LintArgs";
  ConfigArgs config;
  // Without a graph the findings that depend on one, such as a rule that matches nothing, cannot
  // be made; no value here means a smaller set of findings and not an error.
  std::optional<std::string> graph;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.group("config", self.config);
    v.option(self.graph, {.id = "graph",
                          .value_name = "FILE",
                          .help = "A saved graph, for the findings that need one (a rule that "
                                  "matches nothing, a severity below error with no violations)"});
  }
  friend bool operator==(const LintArgs&, const LintArgs&) = default;
};

// `import archunit`.
struct ArchunitArgs {
  static constexpr std::string_view kName = "ArchunitArgs";
  std::string dir;
  // Adds directories that are searched for declarations, not for tests; the tests come from `dir`.
  // An empty list asks for the fallback: the nearest folder above holding a solution file, else
  // `dir` itself.
  std::vector<std::string> sources;
  std::optional<std::string> graph;
  std::optional<std::string> out;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.option(self.dir, {.id = "dir",
                        .value_name = "DIR",
                        .help = "The directory of C# test files to read",
                        .positional = Positional::kYes,
                        .required = Required::kYes});
    v.option(self.sources,
             {.id = "sources",
              .value_name = "DIR",
              .help = "More directories whose C# declarations resolve `typeof(X)` (default: the "
                      "solution folder above DIR, the nearest one holding a .sln or .slnx, else "
                      "DIR itself)"});
    // A second source of type names, for types that no C# file read declares. It complements the
    // sources and does not replace them, which is why no conflict is declared between the two.
    v.option(self.graph,
             {.id = "graph",
              .value_name = "FILE",
              .help = "A saved cruise result whose code layer names the types a test refers to, "
                      "the referenced ones included, for types no source read declares (a "
                      "package's interfaces)"});
    v.option(self.out, {.id = "out", .value_name = "FILE", .help = kOutFileHelp});
  }
  friend bool operator==(const ArchunitArgs&, const ArchunitArgs&) = default;
};

// `snapshot`: the release is given as --version.
struct SnapshotArgs {
  static constexpr std::string_view kName = "SnapshotArgs";
  ConfigArgs config;
  std::optional<std::string> graph;
  std::vector<std::string> paths;
  // No value asks for the git tag at HEAD, which is known only at run time and so appears in the
  // help and not as default_text.
  std::optional<std::string> release;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.group("config", self.config);
    v.option(self.graph, {.id = "graph",
                          .value_name = "FILE",
                          .help = "A saved cruise result of this release to summarise, instead "
                                  "of extracting the paths"});
    v.option(self.paths,
             {.id = "paths",
              .value_name = kPathsValueName,
              .help = "Files, directories and globs to extract (default: the working directory)",
              .positional = Positional::kYes});
    // Field and id say release while the option is spelled --version through long_name. Code that
    // refers to the option by id has to use release.
    v.option(self.release,
             {.id = "release",
              .long_name = "version",
              .value_name = "VERSION",
              .help = "The release this snapshot records (default: the git tag at HEAD)"});
  }
  friend bool operator==(const SnapshotArgs&, const SnapshotArgs&) = default;
};

// `changelog`.
struct ChangelogArgs {
  static constexpr std::string_view kName = "ChangelogArgs";
  // Required, because no older side can be assumed, whereas the newer one falls back to the newest
  // snapshot.
  std::string since;
  std::optional<std::string> to;
  ConfigArgs config;
  // Plain text: the help names markdown and json, but nothing in this description confines the
  // value to them, so the command has to judge it.
  std::string output_type;
  std::string output_to;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.option(self.since, {.id = "since",
                          .value_name = "VERSION",
                          .help = "The older release: a snapshot under .graph/snapshots",
                          .required = Required::kYes});
    v.option(self.to, {.id = "to",
                       .value_name = "VERSION",
                       .help = "The newer release (default: the newest snapshot)"});
    v.group("config", self.config);
    v.option(self.output_type, {.id = "output_type",
                                .short_name = 'T',
                                .value_name = "TYPE",
                                .help = "Output type: markdown or json",
                                .default_text = "markdown"});
    // The default - stands for stdout and is passed as a real value, so the field is not empty
    // after parsing and needs no separate case for "not given".
    v.option(self.output_to, {.id = "output_to",
                              .short_name = 'f',
                              .value_name = "FILE",
                              .help = "File to write output to; - for stdout",
                              .default_text = "-"});
  }
  friend bool operator==(const ChangelogArgs&, const ChangelogArgs&) = default;
};

// `docs`.
struct DocsArgs {
  static constexpr std::string_view kName = "DocsArgs";
  // The initialiser only gives a default-constructed record a defined value. On the command line
  // the format must be named, since describe marks it as required and offers no default_text.
  DocsFormat format = DocsFormat::kAgentsMd;
  std::optional<std::string> out;
  bool verify = false;
  std::string adr_dir;
  ConfigArgs config;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.option(self.format, {.id = "format",
                           .value_name = "FORMAT",
                           .help = "What to render: agents-md, contributing, skill or reference",
                           .required = Required::kYes});
    // For agents-md and contributing the file is an input as well as the target: the text outside
    // the marked section is kept, so the old content has to be read before the new is written.
    v.option(self.out, {.id = "out",
                        .value_name = "FILE",
                        .help = "Write to FILE instead of stdout; agents-md and contributing "
                                "replace their marked section and keep the rest of the file"});
    // Needs out, for without a file there is nothing to compare with. The comparison only reads,
    // so a difference shows in the exit code alone and the file stays as it was.
    v.option(self.verify,
             {.id = "verify",
              .help = "Exit 1 when FILE differs from what would be written, without writing it",
              .requires_ = "out"});
    // The same default, docs/adr, is written out again in NewArgs and DecisionsArgs; a change has
    // to be made in all three, or links would point at another folder than the one new records go
    // to.
    v.option(self.adr_dir, {.id = "adr_dir",
                            .value_name = "DIR",
                            .help = "The folder holding the decision records the links point at",
                            .default_text = "docs/adr"});
    v.group("config", self.config);
  }
  friend bool operator==(const DocsArgs&, const DocsArgs&) = default;
};

// `attest`.
struct AttestArgs {
  static constexpr std::string_view kName = "AttestArgs";
  // Turns the command from making a receipt to checking one: the result is computed afresh either
  // way, and then compared with what was saved.
  bool verify = false;
  ConfigArgs config;
  std::optional<std::string> graph;
  std::vector<std::string> paths;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.option(self.verify, {.id = "verify", .help = "Recompute and compare with the saved receipt"});
    v.group("config", self.config);
    v.option(self.graph, {.id = "graph",
                          .value_name = "FILE",
                          .help = "Evaluate this graph document instead of extracting"});
    v.option(self.paths, {.id = "paths",
                          .value_name = kPathsValueName,
                          .help = "Files, directories and globs to cruise",
                          .positional = Positional::kYes});
  }
  friend bool operator==(const AttestArgs&, const AttestArgs&) = default;
};

// The exit codes of `diff`, shown after its options.
inline constexpr std::string_view kDiffAfterHelp =
    "Exit codes:\n"
    "  0       the diff was written (with --exit-code: no new error-severity violation)\n"
    "  1-255   with --exit-code: the number of new error-severity violations, capped at 255\n"
    "          (with --exit-code-mode strict: 10 + the number, so 2 and 3 are never a count)\n"
    "  2       an input cannot be read or is not a cruise result, the revision is unknown, or a "
    "side\n"
    "          cannot be cruised\n"
    "  3       the configuration, the output type or the command line is invalid";

// `diff`: two saved results, or a revision and the working tree.
struct DiffArgs {
  static constexpr std::string_view kName = "DiffArgs";
  // Found under a fixed member name, so generic code can ask a record whether it has a text to
  // show after its options. No other record here has one.
  static constexpr std::string_view kAfterHelp = kDiffAfterHelp;
  // What the words mean depends on `base`. Without it they are two files, first the old result and
  // then the new one; with it they are paths cruised on both sides, and an empty list means the
  // working directory.
  std::vector<std::string> inputs;
  std::optional<std::string> base;
  ConfigArgs config;
  std::string output_type;
  std::string output_to;
  // The gate of the record: exit_code_mode and allow_approximate_gate require it, so without it
  // violations have no say in the exit code.
  bool exit_code = false;
  ExitCodeMode exit_code_mode = ExitCodeMode::kDefault;
  bool allow_approximate_gate = false;
  bool no_cache = false;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.option(self.inputs, {.id = "inputs",
                           .value_name = "OLD-JSON NEW-JSON | FILES-OR-DIRECTORIES",
                           .help = "Without --base: the old and the new cruise result. With "
                                   "--base: the files, directories and globs to cruise on both "
                                   "sides (default: the working directory)",
                           .positional = Positional::kYes});
    v.option(self.base, {.id = "base",
                         .value_name = "REF",
                         .help = "Compare the cruise of this revision (a branch, tag or commit) "
                                 "with the working tree"});
    v.group("config", self.config);
    v.option(self.output_type, {.id = "output_type",
                                .short_name = 'T',
                                .value_name = "TYPE",
                                .help = "Output type: json, markdown or agent",
                                .default_text = "json"});
    v.option(self.output_to, {.id = "output_to",
                              .short_name = 'f',
                              .value_name = "FILE",
                              .help = "File to write output to; - for stdout",
                              .default_text = "-"});
    v.option(self.exit_code, {.id = "exit_code",
                              .short_name = 'e',
                              .help = "Exit with the number of new error-severity violations"});
    // Three new violations exit with 3 by default, which is also the code of an invalid
    // configuration; strict gives 10 + 3 = 13, which cannot be taken for it. In the default mode
    // 300 violations exit with 255, because of the cap.
    v.option(self.exit_code_mode,
             {.id = "exit_code_mode",
              .value_name = "MODE",
              .help = "With --exit-code: default (the count) or strict (10 + the count, so 2 and "
                      "3 are never a count)",
              .default_text = force_diff_exit_code_mode_default(),
              .requires_ = "exit_code"});
    // Relevant only where an exit code is decided, hence the relation. Without it a gated run in
    // source mode exits with 2, the code for a failure, so approximate edges neither pass nor fail
    // a build by themselves.
    v.option(self.allow_approximate_gate,
             {.id = "allow_approximate_gate",
              .help = "Let a run read in source mode (--mode source) decide the exit code, for a "
                      "local script; without it such a run exits 2, since its edges are "
                      "approximate. Never in CI (ADR-0011)",
              .requires_ = "exit_code"});
    v.option(self.no_cache,
             {.id = "no_cache",
              .help = "With --base: check the base out and extract it even when the cache holds "
                      "its graph, and do not write the entry"});
  }
  friend bool operator==(const DiffArgs&, const DiffArgs&) = default;
};

// The hidden `validate` and `report`: the harness's options, most of them ignored.
struct ProtocolArgs {
  static constexpr std::string_view kName = "ProtocolArgs";
  // Described although ignored: an option that was not declared could not be accepted from the
  // harness. Hidden visibility marks it as one to leave out of the help.
  std::optional<std::string> rules;
  std::optional<std::string> module;
  bool no_liveness = false;
  std::optional<std::string> output_type;
  std::optional<std::string> input;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.option(self.rules, {.id = "rules",
                          .value_name = "RULES",
                          .help = "Ignored",
                          .visibility = Visibility::kHidden});
    v.option(self.module, {.id = "module",
                           .value_name = "MODULE",
                           .help = "Ignored",
                           .visibility = Visibility::kHidden});
    v.option(self.no_liveness,
             {.id = "no_liveness", .help = "Ignored", .visibility = Visibility::kHidden});
    // Not hidden, unlike the options above, since `report` uses it. The record is shared with
    // `validate`, so a value here does not mean that a report is wanted.
    v.option(self.output_type, {.id = "output_type",
                                .short_name = 'T',
                                .value_name = "OUTPUT_TYPE",
                                .help = "The reporter (`report` only)"});
    // Without a value the request comes from stdin, and the reader then waits until the other side
    // closes the pipe; a file ends by itself.
    v.option(self.input, {.id = "input",
                          .value_name = "FILE",
                          .help = "Read the request from FILE instead of stdin, so a harness "
                                  "never has to hold a pipe open"});
  }
  friend bool operator==(const ProtocolArgs&, const ProtocolArgs&) = default;
};

// `import import-linter` and `import eslint`.
struct FromArgs {
  static constexpr std::string_view kName = "FromArgs";
  // The fallback depends on which files exist in the working directory, so the field stays without
  // a value and the search is left to the command that reads it.
  std::optional<std::string> from;
  std::optional<std::string> out;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.option(self.from, {.id = "from",
                         .value_name = "FILE",
                         .help = "The file to read (default: the first of the usual names in the "
                                 "working directory)"});
    v.option(self.out, {.id = "out", .value_name = "FILE", .help = kOutFileHelp});
  }
  friend bool operator==(const FromArgs&, const FromArgs&) = default;
};

// `decisions new`.
struct NewArgs {
  static constexpr std::string_view kName = "NewArgs";
  std::string title;
  std::vector<std::string> rules;
  std::string adr_dir;
  ConfigArgs config;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.option(self.title, {.id = "title",
                          .value_name = "TITLE",
                          .help = "The decision's title",
                          .required = Required::kYes});
    // Delimiter and requirement together: `a,b` gives the two rules a and b, and leaving the
    // option out is refused, so a decision is not recorded without a rule that enforces it.
    v.option(self.rules, {.id = "rules",
                          .value_name = "RULES",
                          .help = "The rules that enforce it, comma separated",
                          .delimiter = ',',
                          .required = Required::kYes});
    v.option(self.adr_dir, {.id = "adr_dir",
                            .value_name = "DIR",
                            .help = "The folder holding the decision records",
                            .default_text = "docs/adr"});
    v.group("config", self.config);
  }
  friend bool operator==(const NewArgs&, const NewArgs&) = default;
};

// The nested subcommand of `decisions`.
struct DecisionsCommand {
  // With one variant there is no tag to test: that the object exists already means `new`. A second
  // subcommand would need a way to tell them apart.
  NewArgs new_args;  // the one variant, `new`
  friend bool operator==(const DecisionsCommand&, const DecisionsCommand&) = default;
};

// `decisions`: its own options and its subcommand exclude each other.
struct DecisionsArgs {
  static constexpr std::string_view kName = "DecisionsArgs";
  // Has a value only when a subcommand was given; otherwise the record's own options apply. The
  // function describe does not pass it to the visitor, so it has to be filled and read apart from
  // the options.
  std::optional<DecisionsCommand> command;
  bool json = false;
  std::string adr_dir;
  ConfigArgs config;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.option(self.json, {.id = "json", .help = "Print JSON"});
    // A folder can be given here and again in the NewArgs of the subcommand. They are two separate
    // fields, so code that handles `new` must read the one in command->new_args.
    v.option(self.adr_dir, {.id = "adr_dir",
                            .value_name = "DIR",
                            .help = "The folder holding the decision records",
                            .default_text = "docs/adr"});
    v.group("config", self.config);
  }
  friend bool operator==(const DecisionsArgs&, const DecisionsArgs&) = default;
};

}  // namespace aw::cli
