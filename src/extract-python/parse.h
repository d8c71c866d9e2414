// Parsing one Python module with tree-sitter: the syntax errors CPython would raise that the
// grammar lets through, the nesting limit, and the view of the tree the collectors walk.
//
// The collectors never recurse over the tree: a module whose levels pass the limit may still be
// arbitrarily deep in tree-sitter nodes (parentheses add a node each but no level), so every walk
// over it uses a cursor or an explicit stack.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "extract-python/line_index.h"

namespace aw::py {

inline constexpr std::uint32_t max_nesting_depth = 1000;

// Why a module could not be analysed.
struct PythonParseError {
  enum class Kind : std::uint8_t { kSyntax, kTooDeep };
  Kind kind = Kind::kSyntax;
  std::string message;  // the parser's text, for a syntax error
  std::uint32_t line = 0;
  std::uint32_t column = 0;

  // "syntax error at L:C: message" or the nesting text.
  std::string text() const;
  friend bool operator==(const PythonParseError&, const PythonParseError&) = default;
};

// One parsed module. Owns its tree; the text must outlive it.
class PythonModule {
 public:
  PythonModule(std::string_view text, TSTree* tree);
  PythonModule(PythonModule&&) noexcept;
  PythonModule& operator=(PythonModule&&) noexcept;
  PythonModule(const PythonModule&) = delete;
  PythonModule& operator=(const PythonModule&) = delete;
  ~PythonModule();

  std::string_view text() const { return text_; }
  TSNode root() const;
  // The top-level statements in order (comments left out).
  const std::vector<TSNode>& statements() const { return statements_; }

 private:
  std::string_view text_;
  TSTree* tree_ = nullptr;
  std::vector<TSNode> statements_;
};

using ParsedModule = std::variant<PythonModule, PythonParseError>;

// Parses a whole text as a module. A syntax error (the first in the text) wins over the nesting
// check, which runs only on a tree without errors.
ParsedModule parse_python_module(std::string_view text);

// How many levels a node opens when the nesting check enters it from `parent` through the field
// `field` (statements, expressions, match patterns and f-string fields count; parentheses,
// argument lists, blocks and clauses do not).
struct NodeLevel {
  std::uint8_t levels = 0;
  bool in_pattern = false;
};
NodeLevel node_level(TSNode node, TSNode parent, const char* field, bool parent_in_pattern);

// Whether any node nests deeper than `max_nesting_depth` levels below the module.
bool is_too_deep(const PythonModule& module);

// Small node helpers shared by the collectors.
std::string_view node_text(TSNode node, std::string_view text);
bool node_is(TSNode node, std::string_view type);
// The node with every parenthesised wrapper taken off.
TSNode unwrap_parentheses(TSNode node);
// The named children of a node, comments left out.
std::vector<TSNode> named_children(TSNode node);

}  // namespace aw::py
