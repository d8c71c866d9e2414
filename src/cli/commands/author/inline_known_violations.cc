// Rewriting the inline list of options.knownViolations in a YAML configuration, line by line.
#include "cli/commands/author/inline_known_violations.h"

#include <cstddef>

#include "cli/commands/author/init_text.h"

namespace aw::cli {

namespace {

struct Line {
  std::string_view text;  // without its line feed
  std::size_t indent = 0;
  bool blank_or_comment = false;
};

std::vector<Line> split_lines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    Line line;
    line.text = text.substr(start, end - start);
    line.indent = line.text.find_first_not_of(' ');
    if (line.indent == std::string_view::npos) {
      line.indent = line.text.size();
    }
    line.blank_or_comment = line.indent == line.text.size() || line.text[line.indent] == '#';
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// What follows a key's colon holds no value: nothing, or only a comment.
bool no_value(std::string_view rest) {
  const std::size_t first = rest.find_first_not_of(' ');
  return first == std::string_view::npos || (rest[first] == '#' && first > 0);
}

// `[]`, possibly followed by a comment.
bool empty_flow_list(std::string_view rest) {
  const std::size_t first = rest.find_first_not_of(' ');
  if (first == std::string_view::npos || first == 0 || rest.substr(first, 2) != "[]") {
    return false;
  }
  return no_value(rest.substr(first + 2)) || first + 2 == rest.size();
}

// A sequence item at exactly `indent`: "-" alone or followed by a blank.
bool item_at(const Line& line, std::size_t indent) {
  if (line.blank_or_comment || line.indent != indent || line.text[indent] != '-') {
    return false;
  }
  return line.text.size() == indent + 1 || line.text[indent + 1] == ' ';
}

model::JsonValue step_names(const model::JsonValue& steps) {
  if (!steps.is_array()) {
    return steps;
  }
  model::JsonArray names;
  for (const model::JsonValue& step : steps.as_array()) {
    const model::JsonValue* name = step.is_object() ? step.find("name") : nullptr;
    if (name == nullptr) {
      names.push_back(step);
      continue;
    }
    model::JsonObject kept;
    kept.append_new("name", *name);
    names.emplace_back(std::move(kept));
  }
  return model::JsonValue(std::move(names));
}

}  // namespace

std::optional<std::string> replace_inline_known_violations(
    std::string_view text, const std::vector<model::JsonValue>& entries) {
  // A line break of another kind would stay inside the lines this edit reads.
  if (text.find('\r') != std::string_view::npos) {
    return std::nullopt;
  }
  const std::vector<Line> lines = split_lines(text);
  std::size_t i = 0;
  for (; i < lines.size(); ++i) {
    const Line& line = lines[i];
    if (line.indent == 0 && line.text.starts_with("options:") && no_value(line.text.substr(8)) ) {
      break;
    }
  }
  if (i == lines.size()) {
    return std::nullopt;
  }
  // The keys of the block stand at the indentation of its first one; the block ends at the next
  // line that is not indented.
  std::size_t key_indent = 0;
  std::size_t key = lines.size();
  std::size_t last = i;  // the block's last line that is neither blank nor a comment
  for (std::size_t j = i + 1; j < lines.size(); ++j) {
    const Line& line = lines[j];
    if (line.blank_or_comment) {
      continue;
    }
    if (line.indent == 0) {
      break;
    }
    last = j;
    if (key_indent == 0) {
      key_indent = line.indent;
    }
    if (line.indent == key_indent && line.text.substr(key_indent).starts_with("knownViolations:")) {
      key = j;
      break;
    }
  }
  if (key == lines.size()) {
    if (key_indent == 0) {
      return std::nullopt;  // an options block without keys
    }
    // No list yet: it is added as the block's last key.
    std::string out;
    for (std::size_t j = 0; j < lines.size(); ++j) {
      out.append(lines[j].text);
      if (j + 1 < lines.size() || text.ends_with('\n')) {
        out += '\n';
      }
      if (j == last) {
        if (!out.ends_with('\n')) {
          out += '\n';
        }
        out.append(key_indent, ' ');
        out += entries.empty() ? "knownViolations: []\n" : "knownViolations:\n";
        for (const model::JsonValue& entry : entries) {
          out.append(key_indent + 2, ' ');
          out += "- " + yaml_compact_json(entry) + "\n";
        }
      }
    }
    return out;
  }
  const std::string_view rest = lines[key].text.substr(key_indent + 16);
  const bool flow = empty_flow_list(rest);
  if (!flow && !no_value(rest)) {
    return std::nullopt;  // a file name, or a flow list this edit does not take apart
  }
  // The list's lines: items at the key's indentation or deeper, and what is indented under them.
  // Blank and comment lines at its end belong to what follows.
  std::size_t end = key + 1;
  std::size_t item_indent = key_indent + 2;
  if (!flow) {
    bool first = true;
    for (std::size_t j = key + 1; j < lines.size(); ++j) {
      const Line& line = lines[j];
      if (line.blank_or_comment) {
        continue;
      }
      if (line.indent > key_indent || item_at(line, key_indent)) {
        if (first) {
          item_indent = line.indent;
          first = false;
        }
        end = j + 1;
        continue;
      }
      break;
    }
  }
  std::string out;
  for (std::size_t j = 0; j < key; ++j) {
    out.append(lines[j].text);
    out += '\n';
  }
  out.append(key_indent, ' ');
  out += entries.empty() ? "knownViolations: []\n" : "knownViolations:\n";
  for (const model::JsonValue& entry : entries) {
    out.append(item_indent, ' ');
    out += "- " + yaml_compact_json(entry) + "\n";
  }
  for (std::size_t j = end; j < lines.size(); ++j) {
    out.append(lines[j].text);
    if (j + 1 < lines.size() || text.ends_with('\n')) {
      out += '\n';
    }
  }
  return out;
}

model::JsonValue inline_known_violation(const model::JsonValue& entry) {
  if (!entry.is_object()) {
    return entry;
  }
  model::JsonObject out;
  for (std::string_view key : {"id", "type", "from", "to"}) {
    if (const model::JsonValue* value = entry.find(key)) {
      out.append_new(key, *value);
    }
  }
  if (const model::JsonValue* rule = entry.find("rule")) {
    model::JsonObject kept;
    for (std::string_view key : {"name", "severity"}) {
      if (const model::JsonValue* value = rule->is_object() ? rule->find(key) : nullptr) {
        kept.append_new(key, *value);
      }
    }
    out.append_new("rule", rule->is_object() ? model::JsonValue(std::move(kept)) : *rule);
  }
  for (std::string_view key : {"cycle", "via"}) {
    if (const model::JsonValue* value = entry.find(key)) {
      out.append_new(key, step_names(*value));
    }
  }
  for (std::string_view key : {"expires", "owner", "reason"}) {
    if (const model::JsonValue* value = entry.find(key)) {
      out.append_new(key, *value);
    }
  }
  return model::JsonValue(std::move(out));
}

}  // namespace aw::cli
