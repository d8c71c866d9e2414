// Line-based editing of a rule's `examples` in a YAML configuration. Every step is a scan over
// the lines; nothing is parsed as YAML, so what the editor cannot place it refuses, and the
// caller reads the file back to check where the block landed.
#include "cli/commands/author/examples_editor.h"

#include <fmt/format.h>

#include <algorithm>

#include "cli/commands/author/adopt_texts.h"

namespace aw::cli {
namespace {

bool is_blank_char(char c) {
  return c == ' ' || c == '\t';
}

// Counts characters, so a tab is one column like a space. For a line of blanks alone the result is
// its whole length, which is why callers pass over skipped lines before comparing columns.
std::size_t indentation(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && is_blank_char(line[i])) {
    ++i;
  }
  return i;
}

std::string_view rest_of(std::string_view line) {
  return line.substr(indentation(line));
}

// Wider than is_blank_char: a carriage return, form feed or vertical tab also leaves a line blank,
// and so does an empty line.
bool is_blank(std::string_view line) {
  for (char c : line) {
    if (!is_blank_char(c) && c != '\r' && c != '\f' && c != '\v') {
      return false;
    }
  }
  return true;
}
bool is_comment(std::string_view line) {
  return rest_of(line).starts_with('#');
}
bool is_dash(std::string_view line) {
  return rest_of(line).starts_with('-');
}
// Skipped lines never end an item, a list or a block, whatever their indentation.
bool is_skipped(std::string_view line) {
  return is_blank(line) || is_comment(line);
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (is_blank_char(text.front()) || text.front() == '\r')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (is_blank_char(text.back()) || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// The value of a "name:" line as the locator compares it.
std::string name_value(std::string_view after) {
  // A quoted name runs to the next quote of the same kind, with no escapes read; without a closing
  // quote the value is empty. In a plain name a comment starts only at a blank and "#": "t # note"
  // gives "t", while "a#b" stays whole.
  after = trim(after);
  if (!after.empty() && (after.front() == '\'' || after.front() == '"')) {
    const std::size_t close = after.find(after.front(), 1);
    return close == std::string_view::npos ? std::string()
                                           : std::string(after.substr(1, close - 1));
  }
  const std::size_t comment = after.find(" #");
  return std::string(trim(after.substr(0, comment)));
}

// The line on which the rule's item opens and the column shared by its keys. For "  - name: r" the
// column is 4.
struct Located {
  std::size_t start = 0;
  std::size_t key_column = 0;
};

// The first line whose name matches decides, whether the name stands after the dash or on a line
// of its own.
std::variant<Located, ExamplesRefusal> locate_by_name(const std::vector<std::string>& lines,
                                                      const std::string& name) {
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const std::string_view line = lines[l];
    std::size_t at = indentation(line);
    if (at < line.size() && line[at] == '-') {
      ++at;
      while (at < line.size() && is_blank_char(line[at])) {
        ++at;
      }
    }
    if (line.substr(at).starts_with("name:") && name_value(line.substr(at + 5)) == name) {
      const std::size_t k = at;
      // The name need not be the item's first key, so the scan goes back from its own line to the
      // dash whose keys share its column. In "- from: {}" followed by "  name: r" both columns are
      // 2, so the item starts at the first line. Counting in the condition lets the unsigned index
      // reach 0 without wrapping.
      for (std::size_t s = l + 1; s-- > 0;) {
        if (is_dash(lines[s]) && item_key_column(lines, s) == k) {
          return Located{s, k};
        }
      }
      // No dash opens the mapping, so it is taken to start at the name line itself.
      return Located{l, k};
    }
  }
  return ExamplesRefusal{fmt::format("no rule written as `name: {}` in a block mapping", name)};
}

// The text of an item line after its dash or dashes and the blanks after them.
std::string_view after_dashes(std::string_view line) {
  std::size_t i = indentation(line);
  while (i < line.size() && (line[i] == '-' || is_blank_char(line[i]))) {
    ++i;
  }
  return line.substr(i);
}

std::variant<Located, ExamplesRefusal> locate_allowed(const std::vector<std::string>& lines,
                                                      std::size_t position) {
  // The line count stands for "not found", since no line has that index.
  std::size_t list = lines.size();
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const std::string_view t = trim(lines[l]);
    // Only a key with nothing or a comment after it opens a block list; "allowed: []" does not
    // match and ends in the refusal below.
    if (t == "allowed:" || (t.starts_with("allowed: #"))) {
      list = l;
      break;
    }
  }
  if (list == lines.size()) {
    return ExamplesRefusal{"no `allowed:` list written in block form"};
  }
  std::vector<std::size_t> items;
  std::size_t column = 0;
  for (std::size_t l = list + 1; l < lines.size(); ++l) {
    const std::string_view line = lines[l];
    if (is_skipped(line)) {
      continue;
    }
    const std::size_t indent = indentation(line);
    if (items.empty()) {
      // YAML lets the dashes stand at the same column as the key, so only a smaller indentation
      // rules out a first item.
      if (!is_dash(line) || indent < indentation(lines[list])) {
        break;
      }
      column = indent;
      items.push_back(l);
      continue;
    }
    // The first dash fixes the column of the items. Deeper lines belong to the current item,
    // dashes included; any other line at or left of the column ends the list.
    if (indent == column && is_dash(line)) {
      items.push_back(l);
    } else if (indent <= column) {
      break;
    }
  }
  if (items.size() <= position) {
    return ExamplesRefusal{fmt::format("`allowed:` has no item {} in block form", position)};
  }
  const std::size_t start = items[position];
  // An item such as "- {from: {}}" has no key lines among which a block could be placed.
  if (after_dashes(lines[start]).starts_with('{')) {
    return ExamplesRefusal{fmt::format("allowed[{}] is written in flow form", position)};
  }
  return Located{start, item_key_column(lines, start)};
}

}  // namespace

std::vector<std::string> split_yaml_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // The last line without "\n" is kept whole, a trailing "\r" included, which is why trim and
    // is_blank accept that character.
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

// "  - name: r" gives 4. A dash alone takes the indentation of the next line with content, or two
// past the dash when none follows. A line without a dash gives its own indentation. The index must
// be that of an existing line.
std::size_t item_key_column(const std::vector<std::string>& lines, std::size_t index) {
  const std::string_view line = lines[index];
  const std::size_t indent = indentation(line);
  if (!is_dash(line)) {
    return indent;
  }
  std::size_t after = indent + 1;
  while (after < line.size() && is_blank_char(line[after])) {
    ++after;
  }
  if (after < line.size()) {
    return after;
  }
  for (std::size_t next = index + 1; next < lines.size(); ++next) {
    if (!is_skipped(lines[next])) {
      return indentation(lines[next]);
    }
  }
  return indent + 2;
}

// Entries stand two columns inside the key. An empty list gets no line, so examples without
// entries leave only the key and the note.
std::vector<std::string> render_examples_block(std::size_t indentation_width,
                                               const config::Examples& examples,
                                               std::string_view note) {
  const std::string pad(indentation_width, ' ');
  auto flow_list = [](const std::vector<std::string>& entries) {
    std::string out = "[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      out += (i == 0 ? "" : ", ") + yaml_json_literal(entries[i]);
    }
    return out + "]";
  };
  std::vector<std::string> block = {pad + "examples:"};
  if (!note.empty()) {
    // Inside the block, so that a later edit of the examples replaces it with them.
    std::string line(note);
    // A line break in the note would end the comment and turn the rest into YAML content.
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::replace(line.begin(), line.end(), '\r', ' ');
    block.push_back(pad + "  # " + line);
  }
  if (!examples.forbidden.empty()) {
    block.push_back(pad + "  forbidden: " + flow_list(examples.forbidden));
  }
  if (!examples.allowed.empty()) {
    block.push_back(pad + "  allowed: " + flow_list(examples.allowed));
  }
  return block;
}

std::variant<std::string, ExamplesRefusal> write_examples_into_yaml(
    std::string_view text,
    const RuleLocator& locator,
    const config::Examples& examples,
    std::string_view note) {
  std::vector<std::string> lines = split_yaml_lines(text);
  auto located = std::holds_alternative<std::string>(locator)
                     ? locate_by_name(lines, std::get<std::string>(locator))
                     : locate_allowed(lines, std::get<std::size_t>(locator));
  if (auto* refused = std::get_if<ExamplesRefusal>(&located)) {
    return std::move(*refused);
  }
  const auto [start, k] = std::get<Located>(located);
  // The item runs to the first line with content left of its keys: with keys at column 4, a
  // following "  - name: s" ends it.
  std::size_t end = lines.size();
  for (std::size_t l = start + 1; l < lines.size(); ++l) {
    if (!is_skipped(lines[l]) && indentation(lines[l]) < k) {
      end = l;
      break;
    }
  }
  // Here the key shares its line with the dash, and replacing whole lines would take the dash
  // away. The size is checked first because substr throws past the end, as it would for a lone
  // dash.
  if (lines[start].size() >= k &&
      std::string_view(lines[start]).substr(k).starts_with("examples:")) {
    return ExamplesRefusal{"the rule opens with `- examples:`; move another key first"};
  }
  // Both equal to end means no block was found; a found one starts before end.
  std::size_t from = end;
  std::size_t to = end;
  for (std::size_t l = start + 1; l < end; ++l) {
    if (indentation(lines[l]) == k &&
        std::string_view(lines[l]).substr(k).starts_with("examples:")) {
      from = l;
      to = end;
      for (std::size_t m = l + 1; m < end; ++m) {
        // A line at the key column is the next key; deeper lines are part of the old block and go
        // with it.
        if (!is_skipped(lines[m]) && indentation(lines[m]) <= k) {
          to = m;
          break;
        }
      }
      // Blank and comment lines after the block belong to what follows it: they stay.
      while (to > l + 1 && is_skipped(lines[to - 1])) {
        --to;
      }
      break;
    }
  }
  if (from == end) {
    // A new block goes right after the last line with content, so blank and comment lines before
    // the next item stay below it.
    std::size_t last = start;
    for (std::size_t l = start; l < end; ++l) {
      if (!is_skipped(lines[l])) {
        last = l;
      }
    }
    from = to = last + 1;
  }
  std::vector<std::string> block = render_examples_block(k, examples, note);
  // Without an old block the range is empty, and the insert alone changes the text.
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(from),
              lines.begin() + static_cast<std::ptrdiff_t>(to));
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(from), block.begin(), block.end());
  std::string out;
  // Lines are joined with "\n", so CRLF input comes back as LF. The final line end was lost in the
  // split and is restored from the original text.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    if (i + 1 < lines.size()) {
      out += '\n';
    }
  }
  if (text.ends_with('\n')) {
    out += '\n';
  }
  return out;
}

}  // namespace aw::cli
