// The mermaid reporter. Paths are kept in one trie of their "/"-separated segments: a node stands
// for the prefix text that leads to it, so each prefix gets its id once and the folder tree is
// the part of the trie that no prototype-name segment cuts off. Nothing here recurses.
#include "report/mermaid.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "base/utf8.h"

namespace aw::report {
namespace {

// A segment with one of these names keeps its node and everything below it out of the drawn tree,
// though the nodes still get ids. For "src/constructor/a.js" only "src" can be drawn, while an
// edge can still name the id of the whole path.
constexpr std::array<std::string_view, 12> kPrototypeNames = {
    "constructor",   "__defineGetter__", "__defineSetter__",     "hasOwnProperty",
    "__lookupGetter__", "__lookupSetter__", "isPrototypeOf", "propertyIsEnumerable",
    "toString",      "valueOf",          "__proto__",            "toLocaleString"};

// Compared with a whole id and in this exact case: "end" gets an underscore appended, "backend"
// does not.
constexpr std::array<std::string_view, 8> kKeywords = {"end",      "style", "class", "graph",
                                                       "subgraph", "click", "o",     "x"};

bool is_prototype_name(std::string_view s) {
  return std::find(kPrototypeNames.begin(), kPrototypeNames.end(), s) != kPrototypeNames.end();
}

// Accepts the decimal form that JavaScript treats as an array index, 0 to 4294967294 without
// leading zeros: "0" and "12" pass, "012" and "4294967295" do not. The limit of ten digits also
// keeps the 64-bit sum from overflowing.
std::optional<std::uint64_t> array_index(std::string_view key) {
  if (key.empty() || key.size() > 10 || (key.size() > 1 && key[0] == '0')) {
    return std::nullopt;
  }
  std::uint64_t v = 0;
  for (char c : key) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v <= 4294967294ULL ? std::optional<std::uint64_t>(v) : std::nullopt;
}

struct TrieNode {
  // A view into the path the node was made from; that string must outlive the node and not move.
  std::string_view segment;
  std::string id;
  bool in_tree = false;  // reached without a prototype-name segment
  std::vector<std::size_t> children;  // insertion order
};

// The parent is part of the key because the same segment under two folders, such as "index.js",
// means two nodes.
struct ChildKey {
  std::size_t parent;
  std::string_view segment;
  bool operator==(const ChildKey&) const = default;
};
struct ChildKeyHash {
  std::size_t operator()(const ChildKey& k) const {
    return std::hash<std::string_view>()(k.segment) * 31 + k.parent;
  }
};

// Nodes are named by their position in `nodes_`, which stays valid when the vector grows. Position
// 0 is the root, and since the root is nobody's child, 0 also serves as "no such node".
class PathTrie {
 public:
  PathTrie() { nodes_.push_back({}); }  // the root: the empty list, no prefix

  std::size_t child(std::size_t parent, std::string_view segment) const {
    auto it = index_.find({parent, segment});
    return it == index_.end() ? 0 : it->second;
  }
  // Call this only after child() returned 0 for the same pair; a repeated call would list a second
  // child while the index kept the first.
  std::size_t add_child(std::size_t parent, std::string_view segment, std::string id) {
    std::size_t n = nodes_.size();
    nodes_.push_back({segment, std::move(id), false, {}});
    nodes_[parent].children.push_back(n);
    index_.emplace(ChildKey{parent, segment}, n);
    return n;
  }
  // The node of a whole path, or 0 when some prefix has no node.
  std::size_t find_path(std::string_view path) const {
    std::size_t at = 0;
    std::size_t start = 0;
    while (true) {
      std::size_t slash = path.find('/', start);
      at = child(at, path.substr(start, slash == std::string_view::npos ? slash : slash - start));
      // Stopping at 0 matters, as 0 is also the root: going on would look up the next segment from
      // the top, and "missing/src" would find "src".
      if (at == 0 || slash == std::string_view::npos) {
        return at;
      }
      start = slash + 1;
    }
  }
  std::vector<TrieNode>& nodes() { return nodes_; }

 private:
  std::vector<TrieNode> nodes_;
  std::unordered_map<ChildKey, std::size_t, ChildKeyHash> index_;
};

// A path without a node, such as a dependency that is not among the modules, gives the id
// "undefined". A folder of some module does have a node and is found.
std::string lookup_id(const PathTrie& trie, std::vector<TrieNode>& nodes, std::string_view path) {
  std::size_t n = trie.find_path(path);
  return n == 0 ? std::string("undefined") : nodes[n].id;
}

// The children of a node in render order: array-index keys ascending, then the rest as inserted.
std::vector<std::size_t> render_order(const std::vector<TrieNode>& nodes, const TrieNode& node) {
  std::vector<std::pair<std::uint64_t, std::size_t>> indexed;
  std::vector<std::size_t> out;
  for (std::size_t c : node.children) {
    if (!nodes[c].in_tree) {
      continue;
    }
    if (auto i = array_index(nodes[c].segment)) {
      indexed.emplace_back(*i, c);
    } else {
      out.push_back(c);
    }
  }
  if (indexed.empty()) {
    return out;
  }
  std::sort(indexed.begin(), indexed.end());
  std::vector<std::size_t> all;
  all.reserve(indexed.size() + out.size());
  for (const auto& [i, c] : indexed) {
    all.push_back(c);
  }
  all.insert(all.end(), out.begin(), out.end());
  return all;
}

// Minifying drops only the indentation; the line breaks separate statements and stay.
void append_indent(std::string& out, bool minify, std::size_t depth) {
  if (!minify) {
    out.append(depth * 2, ' ');
  }
}

}  // namespace

std::string to_base36(std::uint64_t n) {
  constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string out;
  // The loop runs at least once so that 0 gives "0"; 35 gives "Z" and 36 gives "10".
  do {
    out.insert(out.begin(), kDigits[n % 36]);
    n /= 36;
  } while (n != 0);
  return out;
}

// Turns a path prefix into an id in steps whose order matters: the leading dots must be replaced
// before the punctuation becomes underscores. "./src/a.js" becomes "__currentPath__src_a_js" and
// "../lib" becomes "__prevPath__lib".
std::string mermaid_readable_id(std::string_view prefix) {
  std::string s;
  s.reserve(prefix.size());
  for (std::size_t i = 0; i < prefix.size();) {
    base::Utf8Step step = base::decode_utf8_step(prefix, i);
    if (step.valid && step.scalar == U'\u2716') {
      s += "__unknown__";
    } else {
      s.append(prefix.substr(i, step.length));
    }
    i += step.length;
  }
  if (s == ".") {
    s = "__currentPath__";
  } else if (s.starts_with("./")) {
    s.replace(0, 2, "__currentPath__");
  }
  if (s == "..") {
    s = "__prevPath__";
  } else if (s.starts_with("../")) {
    s.replace(0, 3, "__prevPath__");
  }
  // Mermaid reads other ASCII punctuation and blanks as syntax.
  for (char& c : s) {
    // Bytes from 0x80 up are kept, so non-ASCII letters survive whole.
    unsigned char u = static_cast<unsigned char>(c);
    bool keep = u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                (c >= '0' && c <= '9') || c == '_';
    if (!keep) {
      c = '_';
    }
  }
  // The prefix is empty for a path that begins with "/", and an id needs at least one character.
  if (s.empty() ||
      std::find(kKeywords.begin(), kKeywords.end(), std::string_view(s)) != kKeywords.end()) {
    s += '_';
  }
  return s;
}

std::string escape_mermaid_label(std::string_view label) {
  // Empty segments come from paths such as "/a" or "a//b".
  if (label.empty()) {
    return " ";
  }
  std::string out;
  out.reserve(label.size());
  // A raw line break would end the node's statement, and Mermaid reads no backslash escape in a
  // quoted label: a control character is written as the console shows it ("\x1b").
  for (char c : base::escape_control_characters(label)) {
    switch (c) {
      case '"':
        out += "#quot;";
        break;
      case '<':
        out += "#lt;";
        break;
      case '>':
        out += "#gt;";
        break;
      case '&':
        out += "#amp;";
        break;
      // "#" opens an entity in Mermaid, so a literal one is escaped too. Input is read once and
      // never rescanned, so the "#" of a written entity stays: a"b# becomes a#quot;b#35;.
      case '#':
        out += "#35;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

RenderedReport render_mermaid_report(const JsonValue& tree,
                                     const std::optional<JsonValue>& options) {
  // Minified is the default; an options object changes it only when it has the key, and then any
  // falsy value turns it off.
  bool minify = true;
  if (options && options->is_object()) {
    if (const JsonValue* m = options->find("minify")) {
      minify = is_js_truthy(m);
    }
  }
  const JsonArray* list = as_array(member(&tree, "modules"));
  const JsonArray empty;
  const JsonArray& modules = list != nullptr ? *list : empty;

  // The sources outlive the trie, whose segments point into them.
  std::vector<std::string> sources;
  sources.reserve(modules.size());
  for (const JsonValue& m : modules) {
    // Each module gets one entry, even without a source, so that `sources[i]` belongs to
    // `modules[i]` in the edge and style loops.
    sources.push_back(js_value_to_string(member(&m, "source")));
  }
  PathTrie trie;
  std::vector<TrieNode>& nodes = trie.nodes();
  // Numbers the prefixes in order of first sight: "src/a.js" and "src/b.js" give src 0, src/a.js 1
  // and src/b.js 2.
  std::uint64_t counter = 0;
  for (const std::string& path : sources) {
    std::size_t at = 0;
    std::size_t start = 0;
    bool in_tree = true;
    while (true) {
      std::size_t slash = path.find('/', start);
      std::size_t end = slash == std::string::npos ? path.size() : slash;
      std::string_view segment = std::string_view(path).substr(start, end - start);
      // Once false it stays false for the rest of the path, which cuts off everything below a
      // prototype name.
      in_tree = in_tree && !is_prototype_name(segment);
      std::size_t next = trie.child(at, segment);
      if (next == 0) {
        // The readable id is made from the whole prefix up to here, not from the segment, so equal
        // file names in different folders do not share an id.
        std::string id = minify ? to_base36(counter)
                                : mermaid_readable_id(std::string_view(path).substr(0, end));
        ++counter;
        next = trie.add_child(at, segment, std::move(id));
      }
      if (in_tree) {
        nodes[next].in_tree = true;
      }
      at = next;
      if (slash == std::string::npos) {
        break;
      }
      start = slash + 1;
    }
  }

  std::string out = "flowchart LR\n\n";
  // One level of the walk: the siblings to draw, the position of the next one and their
  // indentation depth. The explicit stack takes the place of recursion.
  struct Frame {
    std::vector<std::size_t> order;
    std::size_t next = 0;
    std::size_t depth = 0;
  };
  std::vector<Frame> stack;
  stack.push_back({render_order(nodes, nodes[0]), 0, 0});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.order.size()) {
      std::size_t depth = f.depth;
      stack.pop_back();
      // The root level has no subgraph to close, and this test also keeps `depth - 1` from
      // wrapping below zero. The "end" is indented like the line that opened the subgraph.
      if (!stack.empty()) {
        out += '\n';
        append_indent(out, minify, depth - 1);
        out += "end";
      }
      continue;
    }
    if (f.next > 0) {
      out += '\n';
    }
    // The position advances before any child level is pushed, so the walk resumes at the next
    // sibling. Depth is copied because the push below may move the frames and leave `f` dangling.
    const std::size_t n = f.order[f.next++];
    const std::size_t depth = f.depth;
    append_indent(out, minify, depth);
    std::vector<std::size_t> children = render_order(nodes, nodes[n]);
    // Only children that can be drawn make a subgraph; a folder whose children are all cut off is
    // drawn as a plain node.
    if (!children.empty()) {
      out += "subgraph ";
    }
    out += nodes[n].id + "[\"" + escape_mermaid_label(nodes[n].segment) + "\"]";
    if (!children.empty()) {
      out += '\n';
      stack.push_back({std::move(children), 0, depth + 1});
    }
  }
  out += '\n';
  // Shared by all modules, so line breaks fall between edges and none precedes the first.
  bool first = true;
  for (std::size_t i = 0; i < modules.size(); ++i) {
    const JsonArray* deps = as_array(member(&modules[i], "dependencies"));
    if (deps == nullptr || deps->empty()) {
      continue;
    }
    const std::string from = lookup_id(trie, nodes, sources[i]);
    for (const JsonValue& d : *deps) {
      if (!first) {
        out += '\n';
      }
      first = false;
      out += from + "-->" + lookup_id(trie, nodes, js_value_to_string(member(&d, "resolved")));
    }
  }
  out += '\n';
  for (std::size_t i = 0; i < modules.size(); ++i) {
    const JsonValue* m = &modules[i];
    // One matching flag is enough, and a module with several still gets a single style line.
    if (is_js_truthy(member(m, "matchesFocus")) || is_js_truthy(member(m, "matchesReaches")) ||
        is_js_truthy(member(m, "matchesHighlight"))) {
      out += "\nstyle " + lookup_id(trie, nodes, sources[i]) + " fill:lime,color:black";
    }
  }
  return RenderedReport{std::move(out), 0};
}

}  // namespace aw::report
