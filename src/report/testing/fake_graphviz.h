// A Graphviz runner for tests: answers the version probe and lays out any input as a fixed SVG
// that names the size of its input, or fails as configured.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "report/report_options.h"

namespace aw::report::testing {

class FakeGraphviz : public GraphvizRunner {
 public:
  DotRun probe{"", "dot - graphviz version 2.43.0 (0)\n", std::nullopt, 0};
  std::optional<DotRun> layout;  // unset: a small SVG
  std::vector<std::vector<std::string>> calls;
  std::string last_input;

  DotRun run(const std::vector<std::string>& args, std::string_view input) override {
    calls.push_back(args);
    if (args.size() == 1 && args[0] == "-V") {
      return probe;
    }
    last_input = std::string(input);
    if (layout) {
      return *layout;
    }
    return DotRun{"<svg><!-- " + std::to_string(input.size()) + " bytes of dot --></svg>\n", "",
                  std::nullopt, 0};
  }
};

}  // namespace aw::report::testing
