// Styles, percentages and wrapping of the console reports.
#include "report/style.h"

#include <cmath>
#include <cstdlib>

#include "base/text.h"
#include "base/utf8.h"
#include "report/big_decimal.h"
#include "report/js_value.h"

namespace aw::report {
namespace {

// Turns report text into console text: picks whether colour applies, wraps text in SGR sequences,
// formats fractions as percentages, and wraps and indents paragraphs. For paragraphs, the text is
// split at line feeds, each line is filled word by word, and the result is split again so that the
// indent goes only before non-blank lines. The functions keep no state between calls; the
// environment is read in one place and its answer is passed in to the colour decision.
struct StyleCodes {
  int open;
  int close;
};

// Indexed by the numeric value of TextStyle, so the rows must stay in the enum's order. Code 39
// restores the default foreground; 22 ends both bold and dim, so closing one inside the other ends
// both.
constexpr StyleCodes kCodes[] = {{31, 39}, {32, 39}, {33, 39}, {36, 39},
                                 {90, 39}, {1, 22},  {2, 22},  {4, 24}};

// JavaScript's white space and line terminators: U+FEFF counts, U+0085 does not.
bool is_js_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

// Splits at a character, keeping empty pieces (also one after a final separator).
std::vector<std::string_view> split(std::string_view text, char sep) {
  // The pieces are views into the text, which must outlive them. Empty text gives one empty piece,
  // so callers' loops run at least once.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

std::string wrap_one_line(std::string_view line, std::size_t width) {
  std::string out;
  std::string current;
  std::size_t length = 0;
  bool first_line = true;
  // Text and length are reset together; a stale length would break the next line too early.
  auto emit = [&] {
    if (!first_line) {
      out += '\n';
    }
    first_line = false;
    out += base::trim_unicode_white_space_end(current);
    current.clear();
    length = 0;
  };
  for (std::string_view word : split(line, ' ')) {
    // Width is counted in UTF-16 units, so a character outside the basic plane counts as two.
    std::size_t n = utf16_length(word);
    // The separating space is not part of this test, so a line can end up one unit over the width.
    // A first word that is too wide flushes an empty line and is then kept whole.
    if (length + n > width) {
      emit();
    } else if (!current.empty()) {
      // Spaces before the first word vanish because the empty pieces leave the line empty, while a
      // double space between words survives.
      current += ' ';
      ++length;
    }
    current += word;
    length += n;
  }
  // Flushes the last line; for empty input this adds nothing, not even a line feed.
  emit();
  return out;
}

}  // namespace

Color report_color(ColorChoice choice,
                   bool stdout_is_terminal,
                   bool no_color_set,
                   std::string_view output_target) {
  if (output_target != "-") {
    return Color::kOff;
  }
  switch (choice) {
    case ColorChoice::kNever:
      return Color::kOff;
    case ColorChoice::kAlways:
      return Color::kOn;
    case ColorChoice::kAuto:
      return stdout_is_terminal && !no_color_set ? Color::kOn : Color::kOff;
  }
  // Reached only if the choice holds a value outside the enum.
  return Color::kOff;
}

bool no_color_set_in_environment() { return std::getenv("NO_COLOR") != nullptr; }

std::string paint(std::optional<TextStyle> style, std::string_view text, Color color) {
  if (!style || color == Color::kOff) {
    return std::string(text);
  }
  const StyleCodes& c = kCodes[static_cast<int>(*style)];
  // The close code ends just this attribute rather than resetting everything, so other styles
  // around it can continue.
  std::string out = "\x1b[" + std::to_string(c.open) + "m";
  out += text;
  out += "\x1b[" + std::to_string(c.close) + "m";
  return out;
}

std::optional<TextStyle> severity_style(std::string_view severity) {
  if (severity == "error") {
    return TextStyle::kRed;
  }
  if (severity == "warn") {
    return TextStyle::kYellow;
  }
  if (severity == "info") {
    return TextStyle::kCyan;
  }
  if (severity == "ignore") {
    return TextStyle::kGray;
  }
  return std::nullopt;
}

std::string format_percentage(double value) {
  if (std::isnan(value)) {
    return "NaN%";
  }
  if (std::isinf(value)) {
    return value > 0 ? "∞%" : "-∞%";
  }
  std::string digits = rounded_hundredfold_digits(value);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes wherever the digits still to come are a multiple of three: "1235" gets one
    // before index 1, giving "1,235".
    if (i > 0 && (digits.size() - i) % 3 == 0) {
      grouped += ',';
    }
    grouped += digits[i];
  }
  // The sign is added after grouping, so it cannot shift the commas. A negative that rounds to
  // zero, such as -0.004, shows as "0%".
  if (value < 0 && digits != "0") {
    grouped.insert(grouped.begin(), '-');
  }
  return grouped + "%";
}

std::string wrap_line_words(std::string_view text, std::size_t width) {
  std::string out;
  bool first = true;
  for (std::string_view piece : split(text, '\n')) {
    // Drops the carriage return of a CRLF ending, which would otherwise stay in the line and count
    // towards its width.
    if (!piece.empty() && piece.back() == '\r') {
      piece.remove_suffix(1);
    }
    if (!first) {
      out += '\n';
    }
    first = false;
    out += wrap_one_line(piece, width);
  }
  return out;
}

std::string indent_non_blank_line(std::string_view line, std::string_view prefix) {
  bool blank = true;
  for (std::size_t i = 0; i < line.size() && blank;) {
    base::Utf8Step step = base::decode_utf8_step(line, i);
    // An invalid byte counts as content, so such a line is indented. An empty line skips the loop
    // and stays blank.
    blank = step.valid && is_js_space(step.scalar);
    i += step.length;
  }
  if (blank) {
    return std::string(line);
  }
  std::string out(prefix);
  out += line;
  return out;
}

std::string wrap_and_indent(std::string_view text, std::size_t indent) {
  // The subtraction is unsigned and would wrap to a huge width for an indent above 78; width 0
  // instead breaks before each non-empty word.
  std::size_t width = indent > 78 ? 0 : 78 - indent;
  std::string wrapped = wrap_line_words(text, width);
  std::string prefix(indent, ' ');
  std::string out;
  bool first = true;
  for (std::string_view line : split(wrapped, '\n')) {
    if (!first) {
      out += '\n';
    }
    first = false;
    out += indent_non_blank_line(line, prefix);
  }
  return out;
}

}  // namespace aw::report
