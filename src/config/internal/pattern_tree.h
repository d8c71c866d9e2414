// A measuring pass over translated pattern text (RE2 syntax as the translation writes it): how
// deep its syntax nests and how its repetitions stack, without building the engine's program.
#pragma once

#include <cstddef>
#include <string_view>

namespace aw::config {

struct TreeFacts {
  bool parsed = false;               // false: the text is no well-formed expression
  std::size_t nest_depth = 0;        // groups, repetitions, classes, concatenations, alternations
  std::size_t repetition_height = 0; // the most repetitions stacked inside one another
  std::size_t repetition_count = 0;  // every repetition operator
};

// One pass with an explicit stack; never recurses, whatever the nesting.
TreeFacts measure_pattern_tree(std::string_view text);

}  // namespace aw::config
