// Parsing one JavaScript or TypeScript text with tree-sitter: the source type, one reused parser
// per thread and grammar, and the parse tree with the error counts that steer recovery.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract-ts/import_statements.h"
#include "extract-ts/source_words.h"
#include "extract-ts/syntax.h"

namespace aw::ts {

enum class SourceLanguage : std::uint8_t { kJavaScript, kTypeScript, kDeclaration };
enum class ModuleKind : std::uint8_t { kScript, kModule, kUnambiguous };
enum class Jsx : std::uint8_t { kOff, kOn };

// How a text is parsed: the language, the module kind and whether JSX is accepted.
struct SourceType {
  SourceLanguage language = SourceLanguage::kJavaScript;
  ModuleKind module_kind = ModuleKind::kModule;
  Jsx jsx = Jsx::kOff;
  friend bool operator==(const SourceType&, const SourceType&) = default;
};

// The source type a plain source file's extension gives: .ts/.mts/.cts TypeScript, .d.ts and
// its variants declarations, .tsx TypeScript with JSX, .jsx JavaScript with JSX, .cjs a script,
// every other name a JavaScript module.
SourceType source_type_for_path(std::string_view path);

// The grammar that serves a source type. TypeScript with JSX uses the tsx grammar; JavaScript
// always parses with the JavaScript grammar, which accepts JSX whatever the flag says.
const Grammar& grammar_for(const SourceType& type);

// A comment of a tree: its span and whether it is a line comment.
struct Comment {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool line = false;
};

// One parsed text. Owns the tree; the text it indexes must outlive it. A tree made in a heap of
// its own (`heap`, see base/tree_heap.h) is freed with the heap, on whatever thread drops it.
class ParseTree {
 public:
  ParseTree(const Grammar& grammar, std::string_view text, TSTree* tree, void* heap = nullptr);
  ParseTree(ParseTree&&) noexcept;
  ParseTree& operator=(ParseTree&&) noexcept;
  ParseTree(const ParseTree&) = delete;
  ParseTree& operator=(const ParseTree&) = delete;
  ~ParseTree();

  TSNode root() const;
  const Syntax& syntax() const { return syntax_; }
  std::string_view text() const { return syntax_.source(); }

  // The top-level statements: the named children of the program that are neither comments,
  // the hashbang line, nor ERROR nodes.
  const std::vector<TSNode>& statements() const { return statements_; }
  // What the whole-tree walks visit: the statements and, in document order among them, the
  // top-level ERROR nodes, which hold what the parser recovered of broken statements.
  const std::vector<TSNode>& walk_roots() const { return walk_roots_; }
  // ERROR and MISSING nodes anywhere in the tree stand in for error diagnostics.
  std::size_t error_count() const;
  // The start of the first error node, when there is one.
  std::optional<std::uint32_t> first_error_offset() const;
  // Every comment of the tree in text order (also those inside ERROR nodes).
  const std::vector<Comment>& comments() const;
  bool starts_with_hashbang() const { return hashbang_; }
  // The words and openers of the text, found on first use and kept for the later walks.
  const SourceWords& words() const;
  // The top-level import statements, read on first use and kept for the later walks; the
  // second form with the names their clauses bind.
  const ImportStatements& imports() const;
  const ImportStatements& imports_with_names() const;

 private:
  void index();
  void scan() const;
  void release();

  Syntax syntax_;
  TSTree* tree_ = nullptr;
  void* heap_ = nullptr;
  std::vector<TSNode> statements_;
  std::vector<TSNode> walk_roots_;
  // Filled on first use by one pass over the whole tree.
  mutable bool scanned_ = false;
  mutable std::vector<std::uint32_t> errors_;
  mutable std::vector<Comment> comments_;
  mutable bool words_scanned_ = false;
  mutable SourceWords words_;
  mutable std::optional<ImportStatements> imports_;
  bool hashbang_ = false;
};

// Where a parse makes its tree. kOwn: where the allocator offers heaps, in a heap of the tree's
// own, with a parser made for the text there, freed whole when the tree is dropped (the heap is
// reused for the next parse when the tree is dropped on the thread that parsed it). kGeneral: in
// the general heap, with the parser kept for the calling thread.
enum class TreeHeap : std::uint8_t { kGeneral, kOwn };

// Parses `text`. Never fails: a text the parser cannot handle gives an empty program.
ParseTree parse_source(std::string_view text,
                       const SourceType& type,
                       TreeHeap heap = TreeHeap::kGeneral);

}  // namespace aw::ts
