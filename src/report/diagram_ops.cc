// Diagram reporter steps.
#include "report/diagram_ops.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "base/utf8.h"
#include "report/orderings.h"
#include "report/plantuml.h"

namespace aw::report {

// A source without an id yields the text "undefined" instead of an error, so callers still write
// their line for it. The map's transparent comparison lets a string_view be looked up without
// building a string.
std::string lookup_mermaid_id(const MermaidIds& ids, std::string_view text) {
  auto it = ids.find(text);
  return it == ids.end() ? std::string("undefined") : it->second;
}

// Edges keep the order of the dependency list and are not merged: two dependencies on the same
// target give two lines. A module whose "dependencies" is no array gives none.
std::vector<std::string> mermaid_edges(const JsonValue& module, const MermaidIds& ids) {
  std::vector<std::string> lines;
  std::string from = lookup_mermaid_id(ids, js_value_to_string(member(&module, "source")));
  if (const JsonArray* deps = as_array(member(&module, "dependencies"))) {
    for (const JsonValue& d : *deps) {
      lines.push_back(from + "-->" +
                      lookup_mermaid_id(ids, js_value_to_string(member(&d, "resolved"))));
    }
  }
  return lines;
}

std::vector<std::string> mermaid_highlights(const JsonArray& modules, const MermaidIds& ids) {
  std::vector<std::string> lines;
  for (const JsonValue& m : modules) {
    if (!m.is_object()) {
      continue;
    }
    // One of the three flags is enough, and a module with several of them still gets one style
    // line.
    if (is_js_truthy(member(&m, "matchesFocus")) || is_js_truthy(member(&m, "matchesReaches")) ||
        is_js_truthy(member(&m, "matchesHighlight"))) {
      lines.push_back("\nstyle " +
                      lookup_mermaid_id(ids, js_value_to_string(member(&m, "source"))) +
                      " fill:lime,color:black");
    }
  }
  return lines;
}

std::vector<std::string> mermaid_subgraphs(
    const std::vector<std::string>& child_names,
    const std::vector<MermaidNode>& nodes,
    bool flat,
    std::size_t depth,
    const std::function<std::string(const MermaidNode&, std::size_t)>& children_text) {
  std::vector<std::string> out;
  for (const std::string& name : child_names) {
    const MermaidNode* node = nullptr;
    // The first node with the name is used, and a child name without a node is left out of the
    // result.
    for (const MermaidNode& n : nodes) {
      if (n.name == name) {
        node = &n;
        break;
      }
    }
    if (node == nullptr) {
      continue;
    }
    std::string indent;
    if (!flat) {
      for (std::size_t i = 0; i < depth; ++i) {
        indent += "  ";
      }
    }
    // An empty label is replaced by one blank, so the quotes never enclose nothing.
    std::string text = node->id + "[\"" + (node->label.empty() ? " " : node->label) + "\"]";
    // The children are rendered first because their text decides the form: empty makes the node a
    // single line, anything else a subgraph block. At depth 1, not flat, id "n1" and label "src"
    // give either "  n1["src"]" or "  subgraph n1["src"]", the children and "  end". The depth
    // passed on grows even when flat suppresses the indent here.
    std::string children = children_text(*node, depth + 1);
    out.push_back(children.empty()
                      ? indent + text
                      : indent + "subgraph " + text + "\n" + children + "\n" + indent + "end");
  }
  return out;
}

// "src/a/b.ts" has the folder part "src/a" and becomes "src"."a"."b.ts", each piece in its own
// quotes. A bare "b.ts" has the folder part ".", which is left out, so its key is just "b.ts" in
// quotes.
std::string d2_node_key(std::string_view path) {
  std::string_view trimmed = path;
  // Trailing slashes are dropped before the last slash is searched, but one character is kept, so
  // "/" does not shrink to an empty text.
  while (trimmed.size() > 1 && trimmed.back() == '/') {
    trimmed.remove_suffix(1);
  }
  // POSIX dirname: "." for a name without "/", "/" for a name directly under the root.
  std::string dir;
  std::size_t slash = trimmed.rfind('/');
  if (slash == std::string_view::npos) {
    dir = ".";
  } else {
    std::string_view d = trimmed.substr(0, slash);
    while (d.size() > 1 && d.back() == '/') {
      d.remove_suffix(1);
    }
    dir = d.empty() ? "/" : std::string(d);
  }
  std::string last = "\"" + take_path_basename(path) + "\"";
  if (dir == ".") {
    return last;
  }
  std::string key;
  std::size_t start = 0;
  while (true) {
    std::size_t at = dir.find('/', start);
    std::string piece = dir.substr(start, at == std::string::npos ? std::string::npos : at - start);
    // After the first round start is at least 1, so testing it puts a dot before every piece but
    // the first. An absolute folder such as "/usr" starts with an empty piece and gives ""."usr".
    key += (start > 0 ? "." : "") + ("\"" + piece + "\"");
    if (at == std::string::npos) {
      break;
    }
    start = at + 1;
  }
  return key + "." + last;
}

// A rule with a null or missing name leaves an empty place but keeps its separator. The separator
// is a backslash and the letter n, not a line feed, so the edge stays on one output line.
std::string d2_edge_label(const std::vector<const JsonValue*>& rules) {
  std::string out;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (i > 0) {
      out += "\\n";
    }
    const JsonValue* name = member(rules[i], "name");
    if (name != nullptr && !name->is_null()) {
      out += js_value_to_string(name);
    }
  }
  return out;
}

std::optional<std::string> most_severe_rule_severity(const std::vector<const JsonValue*>& rules) {
  auto rank = [](const std::optional<std::string_view>& s) {
    if (!s) {
      return 0;
    }
    return *s == "error" ? 3 : *s == "warn" ? 2 : *s == "info" ? 1 : 0;
  };
  std::optional<std::string> best;
  // Starting below the lowest rank lets the first rule be taken whatever its severity. Missing and
  // unknown severities share rank 0, so with no ranked rule the last one decides, and the result
  // may be empty, as it is for an empty list.
  int best_rank = -1;
  for (const JsonValue* rule : rules) {
    std::optional<std::string_view> s = as_string(member(rule, "severity"));
    int r = rank(s);
    if (r >= best_rank) {
      best_rank = r;
      best = s ? std::optional<std::string>(std::string(*s)) : std::nullopt;
    }
  }
  return best;
}

std::vector<std::string> d2_edges(const JsonValue& module) {
  std::vector<std::string> lines;
  std::string from = d2_node_key(js_value_to_string(member(&module, "source")));
  const JsonArray* deps = as_array(member(&module, "dependencies"));
  if (deps == nullptr) {
    return lines;
  }
  for (const JsonValue& d : *deps) {
    std::string to = d2_node_key(js_value_to_string(member(&d, "resolved")));
    std::string style;
    const JsonValue* valid = member(&d, "valid");
    // The invalid style needs a literal false; a missing or non-boolean "valid" leaves the edge
    // plain.
    if (valid != nullptr && valid->is_bool() && !valid->as_bool()) {
      std::vector<const JsonValue*> rules;
      if (const JsonArray* r = as_array(member(&d, "rules"))) {
        for (const JsonValue& rule : *r) {
          rules.push_back(&rule);
        }
      }
      std::optional<std::string> severity = most_severe_rule_severity(rules);
      // Orange covers "warn", unknown severities and the case where no severity was found.
      std::string colour = severity == "error" ? "red" : severity == "info" ? "blue" : "orange";
      style = "style: {stroke: " + colour + "}; label: \"" + d2_edge_label(rules) + "\"";
    }
    for (auto [key, shape] : {std::pair<std::string_view, std::string_view>{"circular", "circle"},
                              {"dynamic", "arrow"}}) {
      if (is_js_truthy(member(&d, key))) {
        // The semicolon is needed only after an earlier style. An edge that breaks rule "r" with
        // severity error and is also circular ends in ": {style: {stroke: red}; label: "r";
        // target-arrowhead: {shape: circle}}". An edge both circular and dynamic gets both
        // arrowheads, the circle first.
        style += (style.empty() ? "" : ";") + std::string(" target-arrowhead: {shape: ") +
                 std::string(shape) + "}";
      }
    }
    lines.push_back(from + " -> " + to + (style.empty() ? "" : ": {" + style + "}"));
  }
  return lines;
}

// The first element that is no string fails the whole list; the texts read before it are not
// returned.
Result<std::vector<std::string>> read_dependency_filters(const JsonArray& elements) {
  std::vector<std::string> out;
  for (const JsonValue& e : elements) {
    if (!e.is_string()) {
      return fail("DependencyFilters must be a list of strings");
    }
    out.emplace_back(e.as_string());
  }
  return out;
}

// With the prefix "src" and "/" as separator, "src/a/x" gives "a" and "src/b" gives "b", while
// "srcx/c" is skipped because no separator follows the prefix. Input order is kept and repeats are
// not removed, so "src/a/x" and "src/a/y" give "a" twice.
std::vector<std::string> child_segments(const std::vector<std::string>& names,
                                        std::string_view prefix,
                                        char separator) {
  std::vector<std::string> out;
  for (std::string_view name : names) {
    std::string_view rest = name;
    if (!prefix.empty()) {
      // The length is compared first so that the index into name stays in range; a name equal to
      // the prefix has nothing below it.
      if (name.size() <= prefix.size() || !name.starts_with(prefix) ||
          name[prefix.size()] != separator) {
        continue;
      }
      rest = name.substr(prefix.size() + 1);
    }
    std::string_view first = rest.substr(0, rest.find(separator));
    if (!first.empty()) {
      out.emplace_back(first);
    }
  }
  return out;
}

std::string escape_pattern_char(char32_t c, bool inside_class) {
  std::string out;
  if (c == '<' || c == '>') {
    base::append_utf8(out, c);
    return out;
  }
  // Inside a class, ASCII punctuation is written as a hex escape, "-" as \x2D for instance, so it
  // cannot form a range or close the class.
  if (inside_class) {
    bool punct = (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
                 (c >= '{' && c <= '~');
    if (punct) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(c));
      return buf;
    }
  } else if (std::string_view("$()*+.?[\\]^{|}").find(static_cast<char>(c)) !=
                 std::string_view::npos &&
             c < 0x80) {
    // The cast in the condition keeps only the low byte, so U+012E would look like "."; the test
    // for c below 0x80 keeps such characters out of this branch.
    out += '\\';
  }
  base::append_utf8(out, c);
  return out;
}

// For the single name "ab" at top level with "/" the result is, apart from escapes,
// (?:[^/a][^/]*|a(?:|[^/b][^/]*|b(?:[^/][^/]*))). It accepts "a" through the empty alternative and
// "abc" through the last group, but not "ab".
std::string segment_exclusion_pattern(const std::vector<std::string>& names,
                                      bool top_level,
                                      char separator) {
  // One frame per call of the definition: the names that share a prefix of `depth` code points
  // form a contiguous range of the sorted list, and the characters at `depth` split it into the
  // contiguous ranges of the frame's children. The pattern is written as the frames open and
  // close, so each name costs time in proportion to its length.
  std::vector<std::u32string> decoded;
  decoded.reserve(names.size());
  for (const std::string& n : names) {
    decoded.push_back(base::decode_utf8_lossy(n));
  }
  // Positions are sorted instead of the texts. Since a text sorts before its own extensions, the
  // names that end at a given depth stand at the front of their range, which open relies on.
  std::vector<std::size_t> order(decoded.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return decoded[a] < decoded[b]; });
  std::string sep;
  escape_regex_char(sep, static_cast<unsigned char>(separator), true);
  struct Frame {
    std::size_t pos;
    std::size_t end;
    std::size_t depth;
  };
  // Valid only where has is true for the same arguments; frames begin at the first name longer
  // than their depth, which ensures it.
  auto at = [&](std::size_t i, std::size_t depth) { return decoded[order[i]][depth]; };
  auto has = [&](std::size_t i, std::size_t depth) { return decoded[order[i]].size() > depth; };
  std::string out;
  // An explicit stack replaces recursion, because nesting grows with the length of the names.
  std::vector<Frame> stack;
  auto open = [&](std::size_t begin, std::size_t end, std::size_t depth, bool top) {
    std::size_t first = begin;
    while (first < end && !has(first, depth)) {
      ++first;
    }
    out += "(?:";
    // The empty alternative lets the segment stop here. It is left out at the top, where the
    // segment would be empty, and where a name ends at this depth, as that would match the name
    // itself.
    if (!top && first == begin) {
      out += '|';
    }
    out += "[^" + sep;
    for (std::size_t i = first; i < end;) {
      char32_t c = at(i, depth);
      escape_regex_char(out, c, true);
      while (i < end && at(i, depth) == c) {
        ++i;
      }
    }
    out += "][^" + sep + "]*";
    stack.push_back({first, end, depth});
  };
  open(0, order.size(), 0, top_level);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.pos == f.end) {
      out += ')';
      stack.pop_back();
      continue;
    }
    // These are copied because open pushes onto the stack, which may move the frames and leave f
    // dangling. For the same reason f.pos is advanced before that call.
    const std::size_t begin = f.pos;
    const std::size_t depth = f.depth;
    const char32_t c = at(begin, depth);
    std::size_t group_end = begin;
    while (group_end < f.end && at(group_end, depth) == c) {
      ++group_end;
    }
    f.pos = group_end;
    out += '|';
    escape_regex_char(out, c, false);
    open(begin, group_end, depth + 1, false);
  }
  return out;
}

}  // namespace aw::report
