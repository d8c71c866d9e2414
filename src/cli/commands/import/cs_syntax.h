// Syntax services of the C# test importer over the tree-sitter C# grammar: one file's parse
// with the grammar-version check, child lists built with one cursor walk, node texts, and the
// escape sequences of string literals.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace aw::cli {

// The grammar ABI versions the parser accepts.
inline constexpr std::uint32_t kCsGrammarMinimumVersion = 13;
inline constexpr std::uint32_t kCsGrammarMaximumVersion = 15;

// A parse failure of one file.
struct CsParseError {
  std::string path;
  std::string message;
  friend bool operator==(const CsParseError&, const CsParseError&) = default;
};

// One file's parser and tree, deleted together. Nodes are valid while it lives.
class CsSyntaxTree {
 public:
  CsSyntaxTree(CsSyntaxTree&& other) noexcept;
  CsSyntaxTree& operator=(CsSyntaxTree&&) = delete;
  CsSyntaxTree(const CsSyntaxTree&) = delete;
  ~CsSyntaxTree();
  TSNode root() const { return ts_tree_root_node(tree_); }

 private:
  friend std::variant<CsSyntaxTree, CsParseError> parse_cs_syntax_tree(const TSLanguage*,
                                                                       std::string_view,
                                                                       std::string_view);
  CsSyntaxTree(TSParser* parser, TSTree* tree) : parser_(parser), tree_(tree) {}
  TSParser* parser_;
  TSTree* tree_;
};

// The message for a grammar of this ABI version, or none when the parser accepts it.
std::optional<std::string> cs_grammar_version_error(std::uint32_t version);

// Parses the whole text with the grammar (the C# grammar when none is given): "Incompatible
// language version {}. Expected minimum 13, maximum 15", "Language cannot be used for
// parsing." or "the parser produced no tree", each with a copy of the path.
std::variant<CsSyntaxTree, CsParseError> parse_cs_syntax_tree(const TSLanguage* language,
                                                              std::string_view source,
                                                              std::string_view path);
std::variant<CsSyntaxTree, CsParseError> parse_cs_syntax_tree(std::string_view source,
                                                              std::string_view path);

// The node's source bytes, or the empty text when they are not valid UTF-8.
std::string cs_node_text(std::string_view source, TSNode node);
// The named children, comments included, in source order.
std::vector<TSNode> collect_named_children(TSNode node);
// All children, named and anonymous, in source order.
std::vector<TSNode> collect_all_children(TSNode node);

// What one escape sequence of a C# string literal stands for; an unknown or malformed
// sequence comes back unchanged.
std::string unescape_cs_escape_sequence(std::string_view text);

// The short name of an attribute: after the last ".", before the first "<", one trailing
// "Attribute" removed.
std::string cs_attribute_short_name(std::string_view name);

}  // namespace aw::cli
