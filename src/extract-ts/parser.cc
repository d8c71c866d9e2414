// Thread-local tree-sitter parsers and the indexing of a parse tree.
#include "extract-ts/parser.h"

#include <algorithm>
#include <utility>

#include "base/tree_heap.h"

namespace aw::ts {
namespace {

// The size is compared first because the unsigned subtraction would wrap for a text shorter than
// the suffix.
bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// One parser per grammar for the thread; set to its language once.
struct ThreadParsers {
  TSParser* typescript = nullptr;
  TSParser* tsx = nullptr;
  TSParser* javascript = nullptr;
  // Runs when the thread ends; a grammar the thread never used has a null slot and is skipped.
  ~ThreadParsers() {
    for (TSParser* p : {typescript, tsx, javascript}) {
      if (p != nullptr) {
        ts_parser_delete(p);
      }
    }
  }
  // Grammars are told apart by address, so `g` must be the object its grammar function returns.
  // Anything but the two TypeScript grammars gets the JavaScript slot.
  TSParser* get(const Grammar& g) {
    TSParser** slot = &javascript;
    if (&g == &typescript_grammar()) {
      slot = &typescript;
    } else if (&g == &tsx_grammar()) {
      slot = &tsx;
    }
    if (*slot == nullptr) {
      *slot = ts_parser_new();
      ts_parser_set_language(*slot, grammar_language(g));
    }
    return *slot;
  }
};

// A parser holds state during a parse and cannot serve two threads at once; one set per thread
// avoids a lock.
ThreadParsers& thread_parsers() {
  thread_local ThreadParsers parsers;
  return parsers;
}

// The tree of `text`, or none when the parser cannot take it (a text of 4 GiB or more, or one
// the parser gives up on).
TSTree* parse_with(TSParser* p, std::string_view text) {
  // tree-sitter takes a 32-bit length, so this check keeps the cast below from cutting the size
  // short.
  if (text.size() >= 0xFFFFFFFFu) {
    return nullptr;
  }
  return ts_parser_parse_string(p, nullptr, text.data(), static_cast<std::uint32_t>(text.size()));
}

}  // namespace

SourceType source_type_for_path(std::string_view path) {
  // Only the last path component counts, so a folder called "x.d.y" does not turn its files into
  // declarations.
  std::string_view name = path.substr(
      path.find_last_of('/') == std::string_view::npos ? 0 : path.find_last_of('/') + 1);
  SourceType t;
  // Declarations are tested first because "a.d.ts" also ends in ".ts". The last condition takes
  // names such as "a.d.css.ts".
  if (ends_with(name, ".d.ts") || ends_with(name, ".d.mts") || ends_with(name, ".d.cts") ||
      (name.find(".d.") != std::string_view::npos && ends_with(name, ".ts"))) {
    t.language = SourceLanguage::kDeclaration;
  } else if (ends_with(name, ".ts") || ends_with(name, ".mts") || ends_with(name, ".cts")) {
    t.language = SourceLanguage::kTypeScript;
  } else if (ends_with(name, ".tsx")) {
    t.language = SourceLanguage::kTypeScript;
    t.jsx = Jsx::kOn;
  } else if (ends_with(name, ".jsx")) {
    t.jsx = Jsx::kOn;
  } else if (ends_with(name, ".cjs")) {
    t.module_kind = ModuleKind::kScript;
  }
  return t;
}

// Declarations take the same branch as TypeScript, so with JSX off they use the plain TypeScript
// grammar.
const Grammar& grammar_for(const SourceType& type) {
  if (type.language == SourceLanguage::kJavaScript) {
    return javascript_grammar();
  }
  return type.jsx == Jsx::kOn ? tsx_grammar() : typescript_grammar();
}

// Takes ownership of the tree and, when given, its heap. A null tree is allowed and leaves the
// statement lists empty.
ParseTree::ParseTree(const Grammar& grammar, std::string_view text, TSTree* tree, void* heap)
    : syntax_(grammar, text), tree_(tree), heap_(heap) {
  index();
}

// Nodes point into the tree, which stays where it is, so the moved lists remain valid. Nulling the
// source's tree and heap keeps its destructor from freeing them.
ParseTree::ParseTree(ParseTree&& o) noexcept
    : syntax_(o.syntax_),
      tree_(std::exchange(o.tree_, nullptr)),
      heap_(std::exchange(o.heap_, nullptr)),
      statements_(std::move(o.statements_)),
      walk_roots_(std::move(o.walk_roots_)),
      scanned_(o.scanned_),
      errors_(std::move(o.errors_)),
      comments_(std::move(o.comments_)),
      words_scanned_(o.words_scanned_),
      words_(std::move(o.words_)),
      imports_(std::move(o.imports_)),
      hashbang_(o.hashbang_) {}

ParseTree& ParseTree::operator=(ParseTree&& o) noexcept {
  // Without this check, a self-assignment would free the tree and then keep nodes that point into
  // it.
  if (this != &o) {
    release();
    syntax_ = o.syntax_;
    tree_ = std::exchange(o.tree_, nullptr);
    heap_ = std::exchange(o.heap_, nullptr);
    statements_ = std::move(o.statements_);
    walk_roots_ = std::move(o.walk_roots_);
    scanned_ = o.scanned_;
    errors_ = std::move(o.errors_);
    comments_ = std::move(o.comments_);
    words_scanned_ = o.words_scanned_;
    words_ = std::move(o.words_);
    imports_ = std::move(o.imports_);
    hashbang_ = o.hashbang_;
  }
  return *this;
}

ParseTree::~ParseTree() {
  release();
}

void ParseTree::release() {
  if (heap_ != nullptr) {
    // Every block of the tree lies in its heap: one call frees them all, with no walk.
    base::tree_heap_hooks()->destroy(heap_);
  } else if (tree_ != nullptr) {
    ts_tree_delete(tree_);
  }
  // Cleared so that a second release finds nothing to free.
  tree_ = nullptr;
  heap_ = nullptr;
}

// Without a tree this is a null node, which index() and scan() test for before they walk.
TSNode ParseTree::root() const {
  return tree_ != nullptr ? ts_tree_root_node(tree_) : TSNode{};
}

std::size_t ParseTree::error_count() const {
  scan();
  return errors_.size();
}

const std::vector<Comment>& ParseTree::comments() const {
  scan();
  return comments_;
}

const SourceWords& ParseTree::words() const {
  // A flag is needed because a text without any words would otherwise be scanned again on each
  // call.
  if (!words_scanned_) {
    words_ = scan_source_words(text());
    words_scanned_ = true;
  }
  return words_;
}

const ImportStatements& ParseTree::imports() const {
  if (!imports_) {
    imports_ = read_import_statements(syntax_, statements_);
  }
  return *imports_;
}

const ImportStatements& ParseTree::imports_with_names() const {
  // Makes sure `imports_` holds a value before it is dereferenced. The names are added to that
  // same object, so a reference from imports() shows them too.
  imports();
  read_imported_names(syntax_, *imports_);
  return *imports_;
}

std::optional<std::uint32_t> ParseTree::first_error_offset() const {
  scan();
  if (errors_.empty()) {
    return std::nullopt;
  }
  // scan() sorts the offsets, so the front one is the smallest.
  return errors_.front();
}

// Runs once, from the constructor. For a program of a comment, an import and an ERROR node,
// walk_roots_ gets two nodes and statements_ only the import.
void ParseTree::index() {
  TSNode r = root();
  if (ts_node_is_null(r)) {
    return;
  }
  std::vector<TSNode> children;
  syntax_.named_children_into(r, children);
  walk_roots_.reserve(children.size());
  statements_.reserve(children.size());
  for (TSNode c : children) {
    Kind k = syntax_.kind(c);
    if (k == Kind::kHashBangLine) {
      hashbang_ = true;
    }
    if (k == Kind::kComment || k == Kind::kHtmlComment || k == Kind::kHashBangLine ||
        ts_node_is_missing(c)) {
      continue;
    }
    walk_roots_.push_back(c);
    if (k != Kind::kError) {
      statements_.push_back(c);
    }
  }
}

// Fills the mutable lists inside const methods without a lock, so the first use must not happen on
// two threads at once.
void ParseTree::scan() const {
  if (scanned_) {
    return;
  }
  scanned_ = true;
  TSNode r = root();
  if (ts_node_is_null(r)) {
    return;
  }
  // One pass over the whole tree with a cursor (no recursion) for errors and comments.
  TSTreeCursor cursor = ts_tree_cursor_new(r);
  // True when the cursor arrives at a new node, false after it climbs back to a parent. For A with
  // child B and sibling C, the cursor visits A and B, returns to A without recording it again,
  // then moves on to C.
  bool descend = true;
  for (;;) {
    TSNode n = ts_tree_cursor_current_node(&cursor);
    if (descend) {
      if (ts_node_is_error(n) || ts_node_is_missing(n)) {
        errors_.push_back(ts_node_start_byte(n));
      }
      Kind k = syntax_.kind(n);
      if (k == Kind::kComment || k == Kind::kHtmlComment) {
        std::string_view t = syntax_.text(n);
        comments_.push_back({ts_node_start_byte(n), ts_node_end_byte(n),
                             t.size() >= 2 && t[0] == '/' && t[1] == '/'});
      }
      if (ts_node_child_count(n) > 0 && ts_tree_cursor_goto_first_child(&cursor)) {
        continue;
      }
    }
    if (ts_tree_cursor_goto_next_sibling(&cursor)) {
      descend = true;
      continue;
    }
    // The climb fails only at the node the cursor started from, which ends the walk.
    if (!ts_tree_cursor_goto_parent(&cursor)) {
      break;
    }
    descend = false;
  }
  ts_tree_cursor_delete(&cursor);
  std::sort(errors_.begin(), errors_.end());
}

ParseTree parse_source(std::string_view text, const SourceType& type, TreeHeap in) {
  const Grammar& g = grammar_for(type);
  const base::TreeHeapHooks* heaps = in == TreeHeap::kOwn ? base::tree_heap_hooks() : nullptr;
  if (heaps != nullptr) {
    // The parser is made in the heap too: what a parse allocates (the tree, the parser's stack
    // and its pool of reused nodes) then all lies there, and nothing outside holds a block of it.
    void* heap = heaps->open();
    TSTree* tree = nullptr;
    {
      // The scope closes before the ParseTree is built, so it covers just the parser and the
      // parse. The parser is also deleted inside it, while its heap is still the current one.
      const base::TreeHeapScope scope(heap);
      TSParser* p = ts_parser_new();
      ts_parser_set_language(p, grammar_language(g));
      tree = parse_with(p, text);
      ts_parser_delete(p);
    }
    // The heap is handed over even when the tree is null, so that it is still destroyed.
    return ParseTree(g, text, tree, heap);
  }
  TSParser* p = thread_parsers().get(g);
  TSTree* tree = parse_with(p, text);
  if (tree == nullptr) {
    // After a parse that gave up, tree-sitter would resume it on the next call. The reset makes
    // the kept parser start the next text from its beginning.
    ts_parser_reset(p);
  }
  return ParseTree(g, text, tree);
}

}  // namespace aw::ts
