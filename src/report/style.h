// Terminal styles, the percentage text of a fraction, and word wrapping with an indent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aw::report {

enum class TextStyle : std::uint8_t {
  kRed,
  kGreen,
  kYellow,
  kCyan,
  kGray,
  kBold,
  kDim,
  kUnderline
};

// Two-value switch of whether output carries terminal styles.
enum class Color : std::uint8_t { kOff, kOn };

// How the command line asked for colour.
enum class ColorChoice : std::uint8_t { kNever, kAlways, kAuto };

// Whether a report is coloured: never for a file; always when asked and the target is standard
// output ("-"); automatically only when standard output is a terminal and NO_COLOR is unset.
Color report_color(ColorChoice choice,
                   bool stdout_is_terminal,
                   bool no_color_set,
                   std::string_view output_target);

// Whether NO_COLOR is set in the environment, to any value (the empty one included).
bool no_color_set_in_environment();

// The text between the style's SGR open and close sequences; unchanged without a style or colour.
std::string paint(std::optional<TextStyle> style, std::string_view text, Color color);

// The style of a severity word: error red, warn yellow, info cyan, ignore gray, others none.
std::optional<TextStyle> severity_style(std::string_view severity);

// A fraction as a whole percentage with thousands separators: 0.125 gives "13%", NaN "NaN%".
std::string format_percentage(double value);

// Wraps each line of the text to 78 minus the indent UTF-16 units and indents non-blank lines.
std::string wrap_and_indent(std::string_view text, std::size_t indent);

// Each line of the text word-wrapped to a width, the lines joined with line feeds.
std::string wrap_line_words(std::string_view text, std::size_t width);

// The line with the prefix in front, or unchanged when it is blank by JavaScript's white space.
std::string indent_non_blank_line(std::string_view line, std::string_view prefix);

}  // namespace aw::report
