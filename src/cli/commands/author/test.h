// `test` and `test --generate`: rule examples proven on single-edge graphs, and examples chosen
// from the current graph and written into the YAML configuration.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/file_io.h"
#include "cli/command_table.h"
#include "cli/commands/rule_sentences.h"
#include "cli/run_context.h"
#include "config/configuration.h"
#include "model/graph_document.h"

namespace aw::cli {

using Edge = std::pair<std::string, std::string>;

// A graph of the edges alone: their paths as modules in order of first mention, each edge one
// local es6 dependency of its from module.
model::GraphDocument build_example_graph(const std::vector<Edge>& edges);

// The default configuration with a copy of the rule as its only rule, in the same list; an
// allowed rule keeps the configuration's `allowedSeverity`.
config::Configuration single_rule_configuration(const config::Rule& rule,
                                                RuleFamily list,
                                                const config::Configuration& configuration);

// Whether the rule alone flags the edge on its single-edge graph: a violation from the edge's
// from to its to (or to itself) carrying the rule's name; for an allowed rule, any such
// violation. An evaluation error counts as not flagged.
bool example_is_flagged(const config::Rule& rule,
                        RuleFamily list,
                        const config::Configuration& configuration,
                        const Edge& edge,
                        const base::CivilDate& date);

// One rule that examples can be generated for, with its key ("allowed[n]" for an allowed rule,
// the display name otherwise).
struct ExampleTarget {
  const config::Rule* rule = nullptr;
  RuleFamily list = RuleFamily::kForbidden;
  std::string key;
  std::size_t position = 0;  // in its list
};
std::variant<std::vector<ExampleTarget>, CommandOutput> list_example_targets(
    const config::Configuration& configuration, const std::optional<std::string>& key);

// Up to three flagged and three allowed edges of the graph that single-edge graphs prove, or the
// evaluation's error text.
std::variant<config::Examples, std::string> derive_rule_examples(
    const config::Rule& rule,
    RuleFamily list,
    const config::Configuration& configuration,
    const model::GraphDocument& graph,
    const base::CivilDate& date);

// A forbidden example made from the rule's own path patterns, for a rule no edge of the graph
// shows: a from path matching its from (or module) side and a to path matching its to side
// (captures the to side names filled from the from path), for an allowed rule an edge that
// leaves one side, for a required rule an edge from its module side to elsewhere; `extension`
// ends a path made from a folder. The edge when the rule alone
// flags it on its single-edge graph, else why none was made.
struct PatternExample {
  std::optional<Edge> edge;
  std::string note;
};
PatternExample forbidden_example_from_patterns(const config::Rule& rule,
                                               RuleFamily list,
                                               const config::Configuration& configuration,
                                               std::string_view extension,
                                               const base::CivilDate& date);

// `test --generate`, writing through `fs`.
CommandOutput generate_rule_examples(const RunContext& context,
                                     const TestArgs& args,
                                     const base::FileSystem& fs);

}  // namespace aw::cli
