// The YAML writer of imported configurations. Every walk over the tree keeps its own stack, so
// a tree of any depth is written, converted and freed without recursion.
#include "cli/commands/import/yaml.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <optional>

#include "base/text.h"

namespace aw::cli {
namespace {

// Writes a YAML tree as text and converts the same tree to JSON. write_yaml_document puts down
// each top-level key line, lets Writer::value finish that line or push a frame for a non-empty
// container, then calls Writer::run to drain the frames before the next key. Finished lines
// collect in Writer::lines, while the places for "# " collect in Writer::marks and go in only when
// the lines are joined. Strings and keys pass through the quoting functions, which leave text bare
// only when it fits a narrow ASCII set.
constexpr std::size_t kFlowLimit = 72;

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

void append_unicode_escape(std::string& out, unsigned code) { out += fmt::format("\\u{:04x}", code); }

// The length of a character YAML readers refuse or read as a line break inside a quoted
// scalar and that JSON escaping keeps (DEL, C1, U+2028, U+2029), with its code; 0 otherwise.
std::size_t refused_character(std::string_view text, std::size_t i, unsigned& code) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (b == 0x7f) {
    code = 0x7f;
    return 1;
  }
  // U+0080 to U+009F are encoded as C2 followed by a byte equal to the code, so C2 85 gives 0x85.
  // A sequence cut off by the end of the text does not match and is kept as it is.
  if (b == 0xc2 && i + 1 < text.size()) {
    const auto c = static_cast<unsigned char>(text[i + 1]);
    if (c >= 0x80 && c <= 0x9f) {
      code = c;
      return 2;
    }
  }
  if (b == 0xe2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
    const auto c = static_cast<unsigned char>(text[i + 2]);
    if (c == 0xa8 || c == 0xa9) {
      // The low six bits of the last byte count up from U+2000: A8 gives 0x2000 + 0xa8 - 0x80 =
      // 0x2028.
      code = 0x2000u + c - 0x80u;
      return 3;
    }
  }
  return 0;
}

// JSON escaping between double quotes, with the characters above written as \uXXXX.
std::string double_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    unsigned code = 0;
    // Has to come before the switch, whose default branch would copy these bytes unchanged. It
    // consumes the whole character of one to three bytes; the other paths advance by one byte.
    if (std::size_t n = refused_character(text, i, code); n > 0) {
      append_unicode_escape(out, code);
      i += n;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // Without the cast, a signed char would make the bytes of multi-byte UTF-8 characters
        // negative, and they would be escaped as controls.
        if (static_cast<unsigned char>(c) < 0x20) {
          append_unicode_escape(out, static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

// Words that YAML readers may take for a boolean or null when unquoted. The comparison ignores
// ASCII case, so "No" and "TRUE" count as well.
bool is_reserved_word(std::string_view text) {
  static constexpr std::string_view kWords[] = {"y",  "n",   "yes",  "no",   "on",
                                                "off", "true", "false", "null"};
  // The longest word has five letters, so longer text is turned down without making a lower-case
  // copy.
  if (text.size() > 5) {
    return false;
  }
  std::string lower = base::ascii_lower(text);
  for (std::string_view w : kWords) {
    if (lower == w) {
      return true;
    }
  }
  return false;
}

// An empty sequence or mapping is not a scalar here, although it has a one-line form. A list that
// holds one is therefore written in block form, with "- []" or "- {}" as the item's line.
bool is_scalar(const YamlNode& node) {
  return node.kind == YamlNode::Kind::kString || node.kind == YamlNode::Kind::kBool ||
         node.kind == YamlNode::Kind::kNumber;
}

// The one-line form; a non-empty container has none and is never asked for one.
std::string render_yaml_inline(const YamlNode& node) {
  switch (node.kind) {
    case YamlNode::Kind::kString:
      return quote_yaml_scalar(node.text);
    case YamlNode::Kind::kBool:
      return node.boolean ? "true" : "false";
    case YamlNode::Kind::kNumber:
      return fmt::format("{}", node.number);
    case YamlNode::Kind::kSequence:
      return "[]";
    case YamlNode::Kind::kMapping:
      return "{}";
  }
  return {};
}

// The flow form of a sequence, when every item is a plain scalar and the text is short.
std::optional<std::string> flow_form(const std::vector<YamlItem>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    const YamlItem& item = items[i];
    // A commented-out item, or one with comments, needs a line of its own, because "#" in a flow
    // list would swallow the rest of the line.
    if (!is_scalar(item.node) || item.commented_out || !item.comments.empty()) {
      return std::nullopt;
    }
    if (i > 0) {
      out += ", ";
    }
    out += render_yaml_inline(item.node);
    // Stops a long list early instead of rendering all of it. The limit counts the bytes of the
    // list with its brackets, not the key or the indentation before it.
    if (out.size() > kFlowLimit) {
      return std::nullopt;
    }
  }
  out += ']';
  // The closing bracket counts too: 72 bytes pass the check in the loop, become 73 here, and the
  // list goes to block form.
  if (out.size() > kFlowLimit) {
    return std::nullopt;
  }
  return out;
}

// The writer's work list: mappings and sequences being written, and items whose lines are
// finished once everything written for them is in place.
struct Frame {
  enum class Kind : std::uint8_t { kMapping, kSequence, kFinishItem };
  Kind kind = Kind::kMapping;
  // Both pointers lead into the caller's tree, which must stay alive and unchanged until the frame
  // is popped.
  const std::vector<YamlPair>* pairs = nullptr;
  const std::vector<YamlItem>* items = nullptr;
  // Index of the next pair or item to write; the frame is popped when it reaches the container's
  // size.
  std::size_t next = 0;
  std::size_t indent = 0;
  std::size_t start = 0;  // kFinishItem: the item's first line
  bool mapping_item = false;
  bool commented_out = false;
};

// Before value() is called the key line must already be in lines, since value() may append to
// lines.back(). For a non-empty container value() may only push a frame, so run() must follow
// before another top-level key is written, or the children would land under the wrong key.
class Writer {
 public:
  std::vector<std::string> lines;
  // Per line, the indentations at which "# " goes in, for the commented-out items that hold
  // it. They are applied once, when the text is joined: inserting them as each item ends would
  // move a line's bytes once per enclosing item.
  std::vector<std::vector<std::uint32_t>> marks;

  // The node as the value of the key line just written at indentation n.
  void value(const YamlNode& node, std::size_t n) {
    if (node.kind == YamlNode::Kind::kMapping && !node.pairs.empty()) {
      push_mapping(node.pairs, n + 2);
      return;
    }
    if (node.kind == YamlNode::Kind::kSequence && !node.items.empty()) {
      if (std::optional<std::string> flow = flow_form(node.items)) {
        lines.back() += ' ';
        lines.back() += *flow;
        return;
      }
      bool all_out = true;
      for (const YamlItem& item : node.items) {
        all_out = all_out && item.commented_out;
      }
      // If every item is commented out, only comment lines would follow the key and it would read
      // back as null. " []" keeps it an empty list, with the commented items below.
      if (all_out) {
        lines.back() += " []";
      }
      push_sequence(node.items, n + 2);
      return;
    }
    lines.back() += ' ';
    lines.back() += render_yaml_inline(node);
  }

  // Each turn handles one child of the top frame and then looks at the stack again. A child that
  // pushed a frame is thus written completely before its next sibling.
  void run() {
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      switch (top.kind) {
        case Frame::Kind::kMapping: {
          if (top.next == top.pairs->size()) {
            stack_.pop_back();
            break;
          }
          // The index moves on before the child is handled, because pushing a frame can reallocate
          // the stack and leave `top` dangling. `pair` refers to the tree, not the stack, and
          // stays valid.
          const YamlPair& pair = (*top.pairs)[top.next++];
          const std::size_t k = top.indent;
          lines.push_back(std::string(k, ' ') + quote_yaml_key(pair.key) + ":");
          value(pair.node, k);  // may grow the stack; `top` is not used after this
          break;
        }
        case Frame::Kind::kSequence: {
          if (top.next == top.items->size()) {
            stack_.pop_back();
            break;
          }
          const YamlItem& item = (*top.items)[top.next++];
          const std::size_t d = top.indent;
          const std::string pad(d, ' ');
          for (const std::string& comment : item.comments) {
            for (std::string& line : write_yaml_comment(pad, comment)) {
              lines.push_back(std::move(line));
            }
          }
          Frame finish;
          finish.kind = Frame::Kind::kFinishItem;
          finish.indent = d;
          // Taken after the item's own comments are written, so commenting out the item does not
          // put a second "# " in front of them.
          finish.start = lines.size();
          finish.commented_out = item.commented_out;
          const YamlNode& node = item.node;
          if (node.kind == YamlNode::Kind::kSequence && !node.items.empty()) {
            // Pushed below the frame for the contents, so it is popped only after all of the
            // item's lines exist.
            stack_.push_back(finish);
            // A list whose items are all commented out would read back as null after a lone
            // dash; the dash line then carries the empty list it stands for.
            bool all_out = true;
            for (const YamlItem& inner : node.items) {
              all_out = all_out && inner.commented_out;
            }
            lines.push_back(pad + (all_out ? "- []" : "-"));
            push_sequence(node.items, d + 2);
          } else if (node.kind == YamlNode::Kind::kMapping && !node.pairs.empty()) {
            // The pairs are written at d + 2 as if there were no dash, and the finish frame puts
            // the dash in later. With d = 2, "    a: 1" and "    b: 2" become "  - a: 1" and "
            // b: 2".
            finish.mapping_item = true;
            stack_.push_back(finish);
            push_mapping(node.pairs, d + 2);
          } else {
            // A scalar or an empty container takes exactly one line, so it is marked right away
            // and needs no finish frame.
            lines.push_back(pad + "- " + render_yaml_inline(node));
            if (item.commented_out) {
              mark(lines.size() - 1, d);
            }
          }
          break;
        }
        case Frame::Kind::kFinishItem: {
          // A copy, since pop_back destroys the frame that `top` refers to.
          const Frame done = top;
          stack_.pop_back();
          if (done.mapping_item) {
            // Overwrites two of the spaces that indent the first key, so the line keeps its length
            // and the key its column.
            lines[done.start].replace(done.indent, 2, "- ");
          }
          if (done.commented_out) {
            // Covers nested lines as well. A line inside several commented-out items gets one mark
            // from each of them, the innermost first.
            for (std::size_t i = done.start; i < lines.size(); ++i) {
              mark(i, done.indent);
            }
          }
          break;
        }
      }
    }
  }

 private:
  void push_mapping(const std::vector<YamlPair>& pairs, std::size_t k) {
    Frame f;
    f.kind = Frame::Kind::kMapping;
    f.pairs = &pairs;
    f.indent = k;
    stack_.push_back(f);
  }
  void push_sequence(const std::vector<YamlItem>& items, std::size_t d) {
    Frame f;
    f.kind = Frame::Kind::kSequence;
    f.items = &items;
    f.indent = d;
    stack_.push_back(f);
  }
  void mark(std::size_t line, std::size_t d) {
    // The list grows only when something is marked, so it can be shorter than lines; a line beyond
    // its end counts as unmarked.
    if (marks.size() < lines.size()) {
      marks.resize(lines.size());
    }
    marks[line].push_back(static_cast<std::uint32_t>(d));
  }

  std::vector<Frame> stack_;
};

}  // namespace

YamlNode::~YamlNode() {
  if (items.empty() && pairs.empty()) {
    return;
  }
  // Children are moved onto a work list before they are freed, so no destructor below this
  // one meets a non-empty container.
  std::vector<YamlNode> work;
  auto detach = [&work](YamlNode& n) {
    for (YamlItem& item : n.items) {
      // Scalars and empty containers stay behind and are freed with their parent, since their
      // destructor returns at once. Only nodes that hold children go on the work list.
      if (!item.node.items.empty() || !item.node.pairs.empty()) {
        work.push_back(std::move(item.node));
      }
    }
    for (YamlPair& pair : n.pairs) {
      if (!pair.node.items.empty() || !pair.node.pairs.empty()) {
        work.push_back(std::move(pair.node));
      }
    }
    n.items.clear();
    n.pairs.clear();
  };
  detach(*this);
  while (!work.empty()) {
    YamlNode n = std::move(work.back());
    work.pop_back();
    // Empties the node before it goes out of scope at the end of this turn, so its own destructor
    // has nothing left to walk.
    detach(n);
  }
}

YamlNode YamlNode::string(std::string s) {
  YamlNode n;
  n.kind = Kind::kString;
  n.text = std::move(s);
  return n;
}
YamlNode YamlNode::of_bool(bool b) {
  YamlNode n;
  n.kind = Kind::kBool;
  n.boolean = b;
  return n;
}
YamlNode YamlNode::of_number(std::int64_t v) {
  YamlNode n;
  n.kind = Kind::kNumber;
  n.number = v;
  return n;
}
YamlNode YamlNode::sequence() { return sequence(std::vector<YamlItem>()); }
YamlNode YamlNode::mapping() { return mapping(std::vector<YamlPair>()); }
YamlNode YamlNode::sequence(std::vector<YamlItem> items) {
  YamlNode n;
  n.kind = Kind::kSequence;
  n.items = std::move(items);
  return n;
}
YamlNode YamlNode::mapping(std::vector<YamlPair> pairs) {
  YamlNode n;
  n.kind = Kind::kMapping;
  n.pairs = std::move(pairs);
  return n;
}

YamlNode build_yaml_map(std::vector<YamlPair> pairs) { return YamlNode::mapping(std::move(pairs)); }

YamlNode build_yaml_seq(std::vector<YamlNode> nodes) {
  std::vector<YamlItem> items;
  items.reserve(nodes.size());
  for (YamlNode& n : nodes) {
    items.push_back(YamlItem{{}, std::move(n), false});
  }
  return YamlNode::sequence(std::move(items));
}

std::string quote_yaml_scalar(std::string_view text) {
  // Empty text must be quoted or it would read as null, and a trailing colon would make the text
  // look like a key. The empty test comes first because back() needs at least one character.
  bool plain = !text.empty() && text.back() != ':';
  if (plain) {
    const char first = text.front();
    // A leading sign, dot or digit could make the text read as a number, and YAML does not let a
    // plain scalar start with "@". So "1.0" is quoted, while "v1.0" stays bare.
    plain = first != '+' && first != '-' && first != '.' && first != '@' && !is_ascii_digit(first);
  }
  for (std::size_t i = 0; plain && i < text.size(); ++i) {
    const char c = text[i];
    // Everything outside this set forces quotes, including spaces, "#" and non-ASCII bytes. A
    // colon inside the text is fine, because it separates key and value only before a space or the
    // line's end: "a:b" stays bare.
    plain = is_ascii_letter(c) || is_ascii_digit(c) || c == '$' || c == '+' || c == '-' ||
            c == '.' || c == '/' || c == ':' || c == '@' || c == '_';
  }
  if (plain && !is_reserved_word(text)) {
    return std::string(text);
  }
  return double_quoted(text);
}

// Stricter than the rule for scalars: dots, slashes, colons, "+" and "@" force quotes, so the key
// "a.b" is written with quotes while the value a.b is not.
std::string quote_yaml_key(std::string_view key) {
  bool plain = !key.empty() && (is_ascii_letter(key.front()) || key.front() == '_' ||
                                key.front() == '$');
  for (std::size_t i = 0; plain && i < key.size(); ++i) {
    const char c = key[i];
    plain = is_ascii_letter(c) || is_ascii_digit(c) || c == '$' || c == '-' || c == '_';
  }
  return plain ? std::string(key) : double_quoted(key);
}

// Splits the text at line breaks and gives each piece the indentation and its own "#". It returns
// at least one line: empty text gives "#", and "a" followed by a newline gives "# a" and "#".
std::vector<std::string> write_yaml_comment(std::string_view indentation, std::string_view text) {
  std::vector<std::string> lines;
  std::string piece;
  auto flush = [&] {
    std::string line(indentation);
    if (piece.empty()) {
      line += '#';
    } else {
      line += "# ";
      line += piece;
    }
    lines.push_back(std::move(line));
    piece.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Tested before the single characters, so that CR LF ends one line and does not add an empty
    // comment line.
    if (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      flush();
      i += 2;
      continue;
    }
    if (b == '\n' || b == '\r') {
      flush();
      ++i;
      continue;
    }
    // C2 85 is U+0085, the next-line character. refused_character matches it too, as it does
    // U+2028 and U+2029, so these tests must come first for the character to split the comment
    // instead of being escaped.
    if (b == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
      flush();
      i += 2;
      continue;
    }
    if (b == 0xe2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xa8 ||
         static_cast<unsigned char>(text[i + 2]) == 0xa9)) {
      flush();
      i += 3;
      continue;
    }
    // A comment holds printable characters only: other controls are written as escapes.
    unsigned code = 0;
    if (b < 0x20 && b != '\t') {
      append_unicode_escape(piece, b);
      ++i;
      continue;
    }
    if (std::size_t n = refused_character(text, i, code); n > 0) {
      append_unicode_escape(piece, code);
      i += n;
      continue;
    }
    piece += text[i];
    ++i;
  }
  flush();
  return lines;
}

std::string write_yaml_document(const YamlDocument& document) {
  Writer w;
  for (const std::string& h : document.header) {
    for (std::string& line : write_yaml_comment("", h)) {
      w.lines.push_back(std::move(line));
    }
  }
  for (const YamlPair& entry : document.entries) {
    for (const auto& [key, comments] : document.key_comments) {
      // Only the first entry of key_comments with this key is used; the break ends the search.
      if (key == entry.key) {
        for (const std::string& c : comments) {
          for (std::string& line : write_yaml_comment("", c)) {
            w.lines.push_back(std::move(line));
          }
        }
        break;
      }
    }
    w.lines.push_back(quote_yaml_key(entry.key) + ":");
    w.value(entry.node, 0);
    w.run();
  }
  std::string out;
  for (std::size_t i = 0; i < w.lines.size(); ++i) {
    if (i > 0) {
      out += '\n';
    }
    const std::string& line = w.lines[i];
    if (i >= w.marks.size() || w.marks[i].empty()) {
      out += line;
      continue;
    }
    // "# " at each mark's byte position of the line as written, or at its end when shorter.
    std::vector<std::uint32_t> at = w.marks[i];
    // Inner items leave their marks before outer ones, while the copy below runs from left to
    // right. For "    - x" with marks 4 and 2, sorting gives 2 and 4, and the line becomes "  #
    // # - x".
    std::stable_sort(at.begin(), at.end());
    std::size_t copied = 0;
    for (std::uint32_t d : at) {
      const std::size_t pos = std::min<std::size_t>(d, line.size());
      out.append(line, copied, pos - copied);
      out += "# ";
      copied = pos;
    }
    out.append(line, copied, std::string::npos);
  }
  out += '\n';
  return out;
}

model::JsonValue yaml_node_to_json(const YamlNode& root) {
  // Post-order over an explicit stack: a container's value is built once its children are.
  struct Open {
    const YamlNode* node;
    // Stays on a child container while that child is open and moves on only once its value is
    // stored, so the parent can still find the child's key.
    std::size_t next = 0;
    model::JsonArray array;
    model::JsonObject object;
  };
  auto leaf = [](const YamlNode& n) -> std::optional<model::JsonValue> {
    switch (n.kind) {
      case YamlNode::Kind::kString:
        return model::JsonValue(n.text);
      case YamlNode::Kind::kBool:
        return model::JsonValue(n.boolean);
      case YamlNode::Kind::kNumber:
        return model::JsonValue(n.number);
      default:
        return std::nullopt;
    }
  };
  // A scalar root returns at once, because the stack below holds containers only.
  if (std::optional<model::JsonValue> v = leaf(root)) {
    return std::move(*v);
  }
  std::vector<Open> stack;
  stack.push_back(Open{&root, 0, {}, {}});
  model::JsonValue done;
  while (!stack.empty()) {
    Open& top = stack.back();
    const YamlNode& n = *top.node;
    const YamlNode* child = nullptr;
    if (n.kind == YamlNode::Kind::kSequence) {
      // Commented-out items do not reach the JSON, so a list made up of them alone becomes an
      // empty array, matching the "[]" the writer puts down.
      while (top.next < n.items.size() && n.items[top.next].commented_out) {
        ++top.next;
      }
      if (top.next < n.items.size()) {
        child = &n.items[top.next].node;
      }
    } else if (top.next < n.pairs.size()) {
      child = &n.pairs[top.next].node;
    }
    if (child == nullptr) {
      // The finished array or object is moved out before pop_back, which destroys the frame it
      // lives in.
      model::JsonValue value = n.kind == YamlNode::Kind::kSequence
                                   ? model::JsonValue(std::move(top.array))
                                   : model::JsonValue(std::move(top.object));
      stack.pop_back();
      if (stack.empty()) {
        done = std::move(value);
        break;
      }
      Open& parent = stack.back();
      if (parent.node->kind == YamlNode::Kind::kSequence) {
        parent.array.push_back(std::move(value));
      } else {
        (void)parent.object.insert(parent.node->pairs[parent.next].key, std::move(value));
      }
      ++parent.next;
      continue;
    }
    // Scalars are stored directly in the open container, without a frame of their own.
    if (std::optional<model::JsonValue> v = leaf(*child)) {
      if (n.kind == YamlNode::Kind::kSequence) {
        top.array.push_back(std::move(*v));
      } else {
        (void)top.object.insert(n.pairs[top.next].key, std::move(*v));
      }
      ++top.next;
      continue;
    }
    // May reallocate the stack, so `top` must not be used after it; the next turn fetches it
    // again.
    stack.push_back(Open{child, 0, {}, {}});
  }
  return done;
}

}  // namespace aw::cli
