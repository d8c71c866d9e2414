// The rule examples written into a YAML configuration in place: the editor works on the lines
// of the text, finds the rule's item in the block layout, and puts a small flow-style
// `examples` block there, so comments, key order, quoting and blank lines stay as they were.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/rule.h"

namespace aw::cli {

// A rule by its name, or an allowed rule by its position (from 0) in the `allowed` list.
using RuleLocator = std::variant<std::string, std::size_t>;

// The lines of a text: split at "\n", a "\r" before it dropped; a final line end starts no
// further line.
std::vector<std::string> split_yaml_lines(std::string_view text);

// The column at which the keys of the sequence item on that line begin.
std::size_t item_key_column(const std::vector<std::string>& lines, std::size_t index);

// The lines of an `examples` block at the indentation: the note as a comment line when there is
// one, then forbidden before allowed, each a flow list of JSON strings.
std::vector<std::string> render_examples_block(std::size_t indentation,
                                               const config::Examples& examples,
                                               std::string_view note = {});

// The text with the rule's `examples` replaced or added, or the refusal (a sentence without
// line end) when the rule cannot be found or edited in the block layout.
struct ExamplesRefusal {
  std::string message;
};
std::variant<std::string, ExamplesRefusal> write_examples_into_yaml(
    std::string_view text,
    const RuleLocator& locator,
    const config::Examples& examples,
    std::string_view note = {});

}  // namespace aw::cli
