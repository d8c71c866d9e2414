// Syntax services of the C# test importer over the tree-sitter C# grammar: one file's parse
// with the grammar-version check, child lists built with one cursor walk, node texts, and the
// escape sequences of string literals.
#pragma once

#include <tree_sitter/api.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/commands/import/cs_expr.h"
#include "cli/commands/import/cs_model.h"

extern "C" const TSLanguage* tree_sitter_c_sharp();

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

// The child in the grammar field `name`, or none.
std::optional<TSNode> cs_field(TSNode node, const char* name);
// Whether the node is of the grammar kind.
bool cs_kind_is(TSNode node, std::string_view kind);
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

// The bytes of a large file parsed at a time: a file that gives more than one piece of this size
// is parsed piece by piece (see extract-dotnet/source/cs_pieces.h), so that its whole tree,
// some 45 bytes for each byte of text, is never held; the model is the one of the whole parse.
inline constexpr std::size_t kCsPieceBytes = 64 * 1024;

// Parses one file and reads its source model (the walk starts at the root with an empty
// namespace and no usings); the model keeps no view of the text. Fails as
// `parse_cs_syntax_tree` does.
std::variant<CsFileModel, CsParseError> parse_cs_for_import(
    const TSLanguage* language,
    std::string_view source,
    std::string_view path,
    std::size_t piece_bytes = kCsPieceBytes);
std::variant<CsFileModel, CsParseError> parse_cs_for_import(std::string_view source,
                                                            std::string_view path);

// The `argument` nodes among the given ones, each read as an argument; others skipped.
std::vector<CsArgument> read_argument_list(std::string_view source,
                                           const std::vector<TSNode>& nodes);

// Readers over the named children of a declaration node, each giving its records in order.
// A `parameter` with a `name`: its type and its default (the first named child after the name
// that is not an attribute list).
std::vector<CsParam> read_cs_parameter(std::string_view source, const std::vector<TSNode>& nodes);
// A `variable_declarator` with a `name` and a value (its last named child after the first that
// is not a `bracketed_argument_list`), with the declarator's line.
std::vector<CsMember> read_cs_variable_declaration(std::string_view source,
                                                   const std::vector<TSNode>& nodes);
// The readable types of every `base_list`.
std::vector<CsTypeRef> collect_cs_base_types(std::string_view source,
                                             const std::vector<TSNode>& nodes);
// The short name of every attribute of every `attribute_list`.
std::vector<std::string> collect_cs_attribute_names(std::string_view source,
                                                    const std::vector<TSNode>& nodes);
// Why a test is skipped, when an attribute says so: the `Skip` argument of xUnit's `Fact` or
// `Theory` (and their `Skippable` forms), or `Ignore` of NUnit and MSTest with its reason or
// none. A string literal gives its text; any other value its source text.
std::optional<std::string> find_cs_skip_reason(std::string_view source,
                                               const std::vector<TSNode>& nodes);
// The data-row attributes ("DataRow", "TestCase", "InlineData") of every `attribute_list`.
std::vector<CsAttribute> collect_cs_data_rows(std::string_view source,
                                              const std::vector<TSNode>& nodes);
// The values of the arguments of every `attribute_argument_list` among one attribute's
// children (a named argument gives the expression after its equals sign).
std::vector<CsExpr> collect_cs_attribute_argument_values(std::string_view source,
                                                         const std::vector<TSNode>& nodes);
// The local functions declared in a lambda's block body (or the methods of an extension
// block's body), each taking `receiver` as an added first parameter and marked as extension.
std::vector<CsMethod> collect_cs_lambda_local_functions(std::string_view source,
                                                        const std::vector<TSNode>& nodes,
                                                        const CsParam& receiver);
// Members assigned by a constructor: to a plain name or to a member of `this`.
std::vector<CsMember> collect_cs_constructor_assignments(
    const std::vector<CsStatement>& statements);

// A method of a type declaration that a call by name may mean.
struct CsOverloadCandidate {
  std::string path;
  const CsTypeDecl* declaration = nullptr;
  const CsMethod* method = nullptr;
};
// The methods of that name that are not extension methods, in declaration order.
std::vector<CsOverloadCandidate> collect_cs_overload_candidates(
    const std::vector<CsMethod>& methods,
    std::string_view name,
    std::string_view path,
    const CsTypeDecl& declaration);

}  // namespace aw::cli
