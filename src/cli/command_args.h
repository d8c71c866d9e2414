// The argument records of the commands other than `cruise` and `fmt`. Each holds the option
// groups it shares with other commands and, so far, the options the command layer itself reads;
// a command's own options join its record's `describe` list when the command is built.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/option_groups.h"
#include "cli/record.h"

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

AW_RECORD_TAG(RulesArgs);
AW_RECORD_TAG(ExplainArgs);
AW_RECORD_TAG(TestArgs);
AW_RECORD_TAG(CanImportArgs);
AW_RECORD_TAG(CountArgs);
AW_RECORD_TAG(QueryArgs);
AW_RECORD_TAG(SummaryArgs);
AW_RECORD_TAG(ServeArgs);
AW_RECORD_TAG(ImpactArgs);
AW_RECORD_TAG(PlaceArgs);
AW_RECORD_TAG(ProposeArgs);
AW_RECORD_TAG(DocsArgs);
AW_RECORD_TAG(AttestArgs);
AW_RECORD_TAG(InitArgs);
AW_RECORD_TAG(AdoptArgs);
AW_RECORD_TAG(BaselineArgs);
AW_RECORD_TAG(DiffArgs);
AW_RECORD_TAG(SnapshotArgs);
AW_RECORD_TAG(ChangelogArgs);
AW_RECORD_TAG(WrapHtmlArgs);
AW_RECORD_TAG(ConvertArgs);
AW_RECORD_TAG(FileArgs);
AW_RECORD_TAG(LintArgs);
AW_RECORD_TAG(InstallArgs);
AW_RECORD_TAG(ArchunitArgs);
#undef AW_RECORD_TAG

using RulesArgs = ConfigAndGraphArgs<RulesArgsTag>;
using ExplainArgs = ConfigAndGraphArgs<ExplainArgsTag>;
using TestArgs = ConfigOnlyArgs<TestArgsTag>;
using CanImportArgs = ConfigOnlyArgs<CanImportArgsTag>;
using CountArgs = GraphOnlyArgs<CountArgsTag>;
using QueryArgs = GraphOnlyArgs<QueryArgsTag>;
using SummaryArgs = ConfigAndGraphArgs<SummaryArgsTag>;
using ServeArgs = ConfigOnlyArgs<ServeArgsTag>;
using ImpactArgs = ConfigOnlyArgs<ImpactArgsTag>;
using PlaceArgs = ConfigOnlyArgs<PlaceArgsTag>;
using ProposeArgs = ConfigOnlyArgs<ProposeArgsTag>;
using DocsArgs = ConfigOnlyArgs<DocsArgsTag>;
using AttestArgs = ConfigOnlyArgs<AttestArgsTag>;
using InitArgs = NoOptionArgs<InitArgsTag>;
using AdoptArgs = ConfigOnlyArgs<AdoptArgsTag>;
using BaselineArgs = ConfigOnlyArgs<BaselineArgsTag>;
using DiffArgs = ConfigOnlyArgs<DiffArgsTag>;
using SnapshotArgs = ConfigOnlyArgs<SnapshotArgsTag>;
using ChangelogArgs = ConfigOnlyArgs<ChangelogArgsTag>;
using WrapHtmlArgs = NoOptionArgs<WrapHtmlArgsTag>;
using ConvertArgs = NoOptionArgs<ConvertArgsTag>;
using FileArgs = NoOptionArgs<FileArgsTag>;
using LintArgs = ConfigOnlyArgs<LintArgsTag>;
using InstallArgs = NoOptionArgs<InstallArgsTag>;
using ArchunitArgs = NoOptionArgs<ArchunitArgsTag>;

// `guard`: the entry path reads `watch` to decide who runs the command.
struct GuardArgs {
  static constexpr std::string_view kName = "GuardArgs";
  bool watch = false;
  ConfigArgs config;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.option(self.watch,
             {.id = "watch",
              .help = "Keep the findings current: check the watched files every --interval "
                      "milliseconds, check again what was saved, and stop when standard input "
                      "closes"});
    v.group("config", self.config);
  }
  friend bool operator==(const GuardArgs&, const GuardArgs&) = default;
};

// The hidden `validate` and `report`: the harness's options, most of them ignored.
struct ProtocolArgs {
  static constexpr std::string_view kName = "ProtocolArgs";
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
    v.option(self.output_type, {.id = "output_type",
                                .short_name = 'T',
                                .value_name = "OUTPUT_TYPE",
                                .help = "The reporter (`report` only)"});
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
