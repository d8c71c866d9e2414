// The floors of the query commands as a whole process, for bench/query_commands.sh: read a
// graph document and parse it into the form a command needs, and optionally evaluate it.
//
//   query_floors light GRAPH            the light form can-import reads
//   query_floors full GRAPH             the whole document the other commands read
//   query_floors evaluate GRAPH N       the whole document, then N evaluations against the
//                                       configuration of the working directory
// Prints the module count, so nothing is optimised away.
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/file_io.h"
#include "cli/progress.h"
#include "cli/read/result_readers.h"
#include "cli/run/config_loading.h"
#include "cli/run/evaluation.h"
#include "model/graph_document.h"
#include "rules/evaluate.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: query_floors light|full|evaluate GRAPH [N]\n");
    return 2;
  }
  const std::string_view mode = argv[1];
  aw::Result<std::string> text = aw::base::read_file(argv[2]);
  if (!text.has_value()) {
    std::fprintf(stderr, "%s\n", text.error().message.c_str());
    return 2;
  }
  if (mode == "light") {
    auto graph = aw::cli::cli_read_light_graph_from_str(*text);
    if (!graph.has_value()) {
      return 2;
    }
    fmt::print("{}\n", graph->modules.size());
    return 0;
  }
  auto document = aw::model::read_graph_document_from_str(*text);
  if (!document.has_value()) {
    std::fprintf(stderr, "%s\n", document.error().message.c_str());
    return 2;
  }
  if (mode == "full") {
    fmt::print("{}\n", document->modules.size());
    return 0;
  }
  const int evaluations = argc > 3 ? std::atoi(argv[3]) : 1;
  aw::cli::RunContext context;
  char cwd[4096];
  context.cwd = getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
  auto loaded = aw::cli::run::load_command_configuration(context, aw::cli::ConfigArgs{});
  auto* configuration = std::get_if<aw::cli::run::EffectiveConfiguration>(&loaded);
  if (configuration == nullptr) {
    std::fprintf(stderr, "no configuration\n");
    return 2;
  }
  aw::rules::clear_evaluation_results(*document);
  std::size_t violations = 0;
  for (int i = 0; i < evaluations; ++i) {
    aw::cli::StageRecorder log(aw::cli::ProgressMode::kNone);
    auto evaluated = aw::cli::run::run_evaluation(context, *configuration,
                                                  aw::model::clone_graph_document(*document),
                                                  aw::cli::run::RunOptions{}, log);
    if (!evaluated.has_value()) {
      return 2;
    }
    violations += evaluated.value->document.summary.violations.size();
  }
  fmt::print("{} {}\n", document->modules.size(), violations);
  return 0;
}
