// The option groups that several commands share: where the configuration comes from
// (ConfigArgs), which known violations apply (KnownArgs) and where a query finds its graph
// (GraphArgs). A command holds the group as one field; its options stand at that place.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/record.h"

namespace aw::cli {

// Holds the options as the command line gave them and settles nothing between them: no_config can
// stand beside a config, and whoever reads the group decides what such a pair means. The optional
// fields keep an option that was not given apart from one given with a value.
struct ConfigArgs {
  static constexpr std::string_view kName = "ConfigArgs";
  std::optional<std::string> config;
  std::optional<std::string> validate;
  bool no_config = false;
  std::optional<std::string> config_format;
  bool config_via_node = false;
  bool strict_compat = false;
  bool require_comment_token = false;

  // Hands the visitor each field together with its descriptor. Self is deduced, so the same list
  // serves an object being filled in and a const one being read. A new field needs an entry here
  // or the visitor never meets it, whereas the defaulted comparison picks it up by itself.
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.option(self.config,
             {.id = "config",
              .short_name = 'c',
              .value_name = "FILE",
              .help = "Read rules and options from FILE (`-` for stdin); without a value, look for "
                      "archwarden.{yaml,yml,json,jsonc,toml} or "
                      ".voduvovuru-zarevad.{js,cjs,mjs,json,yaml,yml}",
              .bare = ""});
    // Fills a field of its own; nothing in this group merges it with config or ranks the two.
    v.option(self.validate, {.id = "validate",
                             .value_name = "FILE",
                             .help = "voduvovuru-zarevad's older name for --config",
                             .bare = "",
                             .visibility = Visibility::kHidden});
    v.option(self.no_config,
             {.id = "no_config", .help = "Run without a configuration, even when one is present"});
    v.option(self.config_format,
             {.id = "config_format",
              .value_name = "FORMAT",
              .help = "The configuration format when it cannot be told from the name: native or "
                      "voduvovuru-zarevad"});
    v.option(self.config_via_node,
             {.id = "config_via_node",
              .help = "Evaluate a JavaScript configuration with the local Node instead of the "
                      "sandbox"});
    v.option(self.strict_compat,
             {.id = "strict_compat",
              .help = "Refuse what voduvovuru-zarevad would refuse (nested quantifiers, "
                      "Archwarden additions)"});
    v.option(self.require_comment_token,
             {.id = "require_comment_token",
              .help = "Require a decision token (`adr:NNNN` or `plan:<slug>`) in every rule's "
                      "comment"});
  }
  friend bool operator==(const ConfigArgs&, const ConfigArgs&) = default;
};

// ignore_known has three outcomes: not given, it stays unset; given bare, it takes the file name
// under `bare`; given with known.json, it holds known.json.
struct KnownArgs {
  static constexpr std::string_view kName = "KnownArgs";
  std::optional<std::string> ignore_known;
  bool no_ignore_known = false;

  template <class Self, class V>
  static void describe(Self& self, V& v) {
    // The two options name each other by id in `overrides`, so renaming one id means changing the
    // other's descriptor too.
    v.option(
        self.ignore_known,
        {.id = "ignore_known",
         .value_name = "FILE",
         .help = "Ignore the known violations saved in FILE, in place of "
                 "options.knownViolations (default: .voduvovuru-zarevad-known-violations.json)",
         .bare = ".voduvovuru-zarevad-known-violations.json",
         .overrides = "no_ignore_known"});
    v.option(self.no_ignore_known,
             {.id = "no_ignore_known",
              .help = "Apply no known violations, options.knownViolations included: every "
                      "finding at its rule's severity",
              .overrides = "ignore_known"});
  }
  friend bool operator==(const KnownArgs&, const KnownArgs&) = default;
};

struct GraphArgs {
  static constexpr std::string_view kName = "GraphArgs";
  // Stays unset when the option is absent: the default file named in the help is not filled in
  // here, so a reader can still tell it from a file that was asked for.
  std::optional<std::string> graph;
  std::vector<std::string> paths;

  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.option(self.graph, {.id = "graph",
                          .value_name = "FILE",
                          .help = "A saved cruise result to query (default: .graph/cruise.json "
                                  "when it exists, else a fresh extraction of the paths)"});
    v.option(self.paths,
             {.id = "paths",
              .value_name = "FILES-OR-DIRECTORIES",
              .help = "Files, directories and globs to extract when there is no saved graph",
              .positional = Positional::kYes});
  }
  // Compares field by field, and the order of paths counts: {"a", "b"} differs from {"b", "a"}.
  friend bool operator==(const GraphArgs&, const GraphArgs&) = default;
};

// An independent copy, for a command that runs its arguments more than once.
inline ConfigArgs clone_config_args(const ConfigArgs& args) {
  // The fields own their text, so a memberwise copy shares nothing with the original.
  return args;
}

// Inline because the header may be included by several sources, which would otherwise each define
// it.
inline std::ostream& operator<<(std::ostream& out, const ConfigArgs& a) {
  write_debug(out, a);
  return out;
}
inline std::ostream& operator<<(std::ostream& out, const KnownArgs& a) {
  write_debug(out, a);
  return out;
}

}  // namespace aw::cli
