// The argument records of the commands other than `cruise` and `fmt`. Each holds the option
// groups it shares with other commands and, so far, the options the command layer itself reads
// or gives a computed default; a command's other options join its record's `describe` list when
// the command is built.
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

// A record whose only field is the configuration group.
template <class Tag>
struct ConfigOnlyArgs {
  static constexpr std::string_view kName = Tag::kName;
  ConfigArgs config;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.group("config", self.config);
  }
  friend bool operator==(const ConfigOnlyArgs&, const ConfigOnlyArgs&) = default;
};

// A record whose only field is the saved-graph group.
template <class Tag>
struct GraphOnlyArgs {
  static constexpr std::string_view kName = Tag::kName;
  GraphArgs graph_args;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.group("graph_args", self.graph_args);
  }
  friend bool operator==(const GraphOnlyArgs&, const GraphOnlyArgs&) = default;
};

// A record with both groups.
template <class Tag>
struct ConfigAndGraphArgs {
  static constexpr std::string_view kName = Tag::kName;
  ConfigArgs config;
  GraphArgs graph_args;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.group("config", self.config);
    v.group("graph_args", self.graph_args);
  }
  friend bool operator==(const ConfigAndGraphArgs&, const ConfigAndGraphArgs&) = default;
};

// A record with no options yet.
template <class Tag>
struct NoOptionArgs {
  static constexpr std::string_view kName = Tag::kName;
  template <class Self, class V>
  static void describe(Self& /*self*/, V& /*v*/) {}
  friend bool operator==(const NoOptionArgs&, const NoOptionArgs&) = default;
};

#define AW_RECORD_TAG(Name)                          \
  struct Name##Tag {                                 \
    static constexpr std::string_view kName = #Name; \
  }

AW_RECORD_TAG(ExplainArgs);
AW_RECORD_TAG(TestArgs);
AW_RECORD_TAG(CanImportArgs);
AW_RECORD_TAG(CountArgs);
AW_RECORD_TAG(QueryArgs);
AW_RECORD_TAG(ServeArgs);
AW_RECORD_TAG(PlaceArgs);
AW_RECORD_TAG(ProposeArgs);
AW_RECORD_TAG(AttestArgs);
AW_RECORD_TAG(SnapshotArgs);
AW_RECORD_TAG(ChangelogArgs);
AW_RECORD_TAG(WrapHtmlArgs);
AW_RECORD_TAG(FileArgs);
AW_RECORD_TAG(LintArgs);
AW_RECORD_TAG(InstallArgs);
AW_RECORD_TAG(ArchunitArgs);
#undef AW_RECORD_TAG

using ExplainArgs = ConfigAndGraphArgs<ExplainArgsTag>;
using TestArgs = ConfigOnlyArgs<TestArgsTag>;
using CanImportArgs = ConfigOnlyArgs<CanImportArgsTag>;
using CountArgs = GraphOnlyArgs<CountArgsTag>;
using QueryArgs = GraphOnlyArgs<QueryArgsTag>;
using ServeArgs = ConfigOnlyArgs<ServeArgsTag>;
using PlaceArgs = ConfigOnlyArgs<PlaceArgsTag>;
using ProposeArgs = ConfigOnlyArgs<ProposeArgsTag>;
using AttestArgs = ConfigOnlyArgs<AttestArgsTag>;
using SnapshotArgs = ConfigOnlyArgs<SnapshotArgsTag>;
using ChangelogArgs = ConfigOnlyArgs<ChangelogArgsTag>;
using WrapHtmlArgs = NoOptionArgs<WrapHtmlArgsTag>;
using FileArgs = NoOptionArgs<FileArgsTag>;
using LintArgs = ConfigOnlyArgs<LintArgsTag>;
using InstallArgs = NoOptionArgs<InstallArgsTag>;
using ArchunitArgs = NoOptionArgs<ArchunitArgsTag>;

// `rules`.
struct RulesArgs {
  static constexpr std::string_view kName = "RulesArgs";
  ConfigArgs config;
  GraphArgs graph_args;
  std::uint32_t releases = 3;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.group("config", self.config);
    v.group("graph_args", self.graph_args);
    v.option(self.releases, {.id = "releases",
                             .help = "How many releases of snapshots to look back over",
                             .default_text = force_rules_releases_default(),
                             .min = 1});
  }
  friend bool operator==(const RulesArgs&, const RulesArgs&) = default;
};

// `summary`.
struct SummaryArgs {
  static constexpr std::string_view kName = "SummaryArgs";
  ConfigArgs config;
  GraphArgs graph_args;
  SummaryFormat format = SummaryFormat::kAgent;
  std::uint64_t max_rules = 10;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.group("config", self.config);
    v.group("graph_args", self.graph_args);
    v.option(self.format, {.id = "format",
                           .help = "How the brief is written",
                           .default_text = force_summary_format_default()});
    v.option(self.max_rules, {.id = "max_rules",
                              .help = "The most rules the brief lists",
                              .default_text = force_summary_max_rules_default()});
  }
  friend bool operator==(const SummaryArgs&, const SummaryArgs&) = default;
};

// `impact`.
struct ImpactArgs {
  static constexpr std::string_view kName = "ImpactArgs";
  ConfigArgs config;
  std::uint64_t depth = 1;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.group("config", self.config);
    v.option(self.depth, {.id = "depth",
                          .help = "How many steps of dependents to follow",
                          .default_text = force_impact_depth_default()});
  }
  friend bool operator==(const ImpactArgs&, const ImpactArgs&) = default;
};

// `docs`: the format must be given.
struct DocsArgs {
  static constexpr std::string_view kName = "DocsArgs";
  ConfigArgs config;
  DocsFormat format = DocsFormat::kAgentsMd;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.group("config", self.config);
    v.option(self.format, {.id = "format", .help = "What to render", .required = Required::kYes});
  }
  friend bool operator==(const DocsArgs&, const DocsArgs&) = default;
};

// `init`.
struct InitArgs {
  static constexpr std::string_view kName = "InitArgs";
  std::vector<PresetChoice> preset;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.option(self.preset,
             {.id = "preset",
              .help = "Presets to use; the option may be repeated, or the presets separated with "
                      "commas"});
  }
  friend bool operator==(const InitArgs&, const InitArgs&) = default;
};

// `adopt`.
struct AdoptArgs {
  static constexpr std::string_view kName = "AdoptArgs";
  ConfigArgs config;
  CiSystem ci = CiSystem::kGithub;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.group("config", self.config);
    v.option(self.ci, {.id = "ci",
                       .help = "The CI system to write the gate for",
                       .default_text = force_adopt_ci_default()});
  }
  friend bool operator==(const AdoptArgs&, const AdoptArgs&) = default;
};

// `baseline`.
struct BaselineArgs {
  static constexpr std::string_view kName = "BaselineArgs";
  ConfigArgs config;
  BaselineMode baseline_mode = BaselineMode::kFull;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.group("config", self.config);
    v.option(self.baseline_mode, {.id = "baseline_mode",
                                  .help = "What the known-violations file receives",
                                  .default_text = force_baseline_mode_default()});
  }
  friend bool operator==(const BaselineArgs&, const BaselineArgs&) = default;
};

// `diff`.
struct DiffArgs {
  static constexpr std::string_view kName = "DiffArgs";
  ConfigArgs config;
  ExitCodeMode exit_code_mode = ExitCodeMode::kDefault;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.group("config", self.config);
    v.option(self.exit_code_mode, {.id = "exit_code_mode",
                                   .help = "How the error count becomes the exit code",
                                   .default_text = force_diff_exit_code_mode_default()});
  }
  friend bool operator==(const DiffArgs&, const DiffArgs&) = default;
};

// `config convert`; its --config-via-node is its own, not the configuration group's.
struct ConvertArgs {
  static constexpr std::string_view kName = "ConvertArgs";
  ConfigFormat to = ConfigFormat::kNative;
  bool config_via_node = false;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.option(
        self.to,
        {.id = "to", .help = "The format to write", .default_text = force_config_format_default()});
    v.option(self.config_via_node,
             {.id = "config_via_node",
              .help = "Evaluate a JavaScript configuration with the local Node instead of the "
                      "sandbox"});
  }
  friend bool operator==(const ConvertArgs&, const ConvertArgs&) = default;
};

// `guard`: the entry path reads `watch` to decide who runs the command.
struct GuardArgs {
  static constexpr std::string_view kName = "GuardArgs";
  bool watch = false;
  ConfigArgs config;
  std::optional<SidecarKind> sidecar;
  std::optional<DotnetMode> mode;
  std::optional<LivenessMode> liveness;
  std::uint64_t interval = 25;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.option(self.watch,
             {.id = "watch",
              .help = "Keep the findings current: check the watched files every --interval "
                      "milliseconds, check again what was saved, and stop when standard input "
                      "closes"});
    v.group("config", self.config);
    v.option(self.sidecar, {.id = "sidecar", .help = "Extract CoffeeScript and LiveScript files"});
    v.option(self.mode,
             {.id = "mode",
              .help = "How .NET is read: source (the default here, no build needed) or compiled"});
    v.option(self.liveness, {.id = "liveness", .help = "Rules that match nothing"});
    v.option(self.interval, {.id = "interval",
                             .help = "Milliseconds between two checks of the watched files",
                             .default_text = force_guard_interval_default()});
  }
  friend bool operator==(const GuardArgs&, const GuardArgs&) = default;
};

// The hidden `validate` and `report`: the harness's options, most of them ignored.
struct ProtocolArgs {
  static constexpr std::string_view kName = "ProtocolArgs";
  std::optional<std::string> rules;
  std::optional<std::string> module;
  std::optional<std::string> output_type;
  std::optional<std::string> input;
  bool no_liveness = false;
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
    v.option(self.output_type, {.id = "output_type",
                                .short_name = 'T',
                                .value_name = "OUTPUT_TYPE",
                                .help = "The reporter (`report` only)"});
    v.option(self.input, {.id = "input",
                          .value_name = "FILE",
                          .help = "Read the request from FILE instead of stdin, so a harness "
                                  "never has to hold a pipe open"});
    v.option(self.no_liveness,
             {.id = "no_liveness", .help = "Ignored", .visibility = Visibility::kHidden});
  }
  friend bool operator==(const ProtocolArgs&, const ProtocolArgs&) = default;
};

// `import import-linter` and `import eslint`.
struct FromArgs {
  static constexpr std::string_view kName = "FromArgs";
  std::optional<std::string> from;
  std::optional<std::string> out;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.option(self.from, {.id = "from",
                         .value_name = "FILE",
                         .help = "The file to read (default: the first of the usual names in the "
                                 "working directory)"});
    v.option(self.out, {.id = "out",
                        .value_name = "FILE",
                        .help = "Write the configuration to FILE instead of stdout"});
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
    v.option(self.title,
             {.id = "title", .help = "The decision's title", .required = Required::kYes});
    v.option(self.rules, {.id = "rules", .help = "The rules that enforce the decision"});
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
  NewArgs new_args;  // the one variant, `new`
  friend bool operator==(const DecisionsCommand&, const DecisionsCommand&) = default;
};

struct DecisionsArgs {
  static constexpr std::string_view kName = "DecisionsArgs";
  std::optional<DecisionsCommand> command;
  bool json = false;
  std::string adr_dir;
  ConfigArgs config;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.option(self.json, {.id = "json", .help = "Print JSON"});
    v.option(self.adr_dir, {.id = "adr_dir",
                            .value_name = "DIR",
                            .help = "The folder holding the decision records",
                            .default_text = "docs/adr"});
    v.group("config", self.config);
  }
  friend bool operator==(const DecisionsArgs&, const DecisionsArgs&) = default;
};

}  // namespace aw::cli
