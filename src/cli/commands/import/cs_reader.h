// The reader that turns tree-sitter C# expression and type nodes into the importer's own
// expression tree. Reading never fails: what it does not model is kept as source text (`Other`),
// and expressions nested deeper than `kCsReadDepthLimit` levels are kept the same way. Every
// reader walks with an explicit stack, so no input can exhaust the thread's stack.
#pragma once

#include <tree_sitter/api.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/import/cs_expr.h"

namespace aw::cli {

// Nodes nested deeper than this below the node a reader starts from read as `Other`.
inline constexpr std::size_t kCsReadDepthLimit = 1000;

// The expression tree of one expression node.
CsExpr parse_cs_expression(std::string_view source, TSNode node);
// The parsed node, or the default when there is none.
CsExpr parse_cs_expression_or_default(std::string_view source,
                                      std::optional<TSNode> node,
                                      CsExpr fallback);
// The node's source text, empty when it is not valid UTF-8.
std::string read_cs_node_text(std::string_view source, TSNode node);
// Empty without a node; a generic name's own name (its first named child's text); otherwise the
// node's text.
std::string read_cs_simple_type_name(std::string_view source, std::optional<TSNode> node);
// The type as written, or none when the node is not a name the importer can resolve (arrays,
// pointers, tuples, aliases other than `global`, ...).
std::optional<CsTypeRef> read_cs_type_reference(std::string_view source, TSNode node);
// The `argument` children of an `argument_list`, in order.
std::vector<CsArgument> read_cs_arguments(std::string_view source, TSNode argument_list);
// One argument: its name label and the value after it (`Other` with empty text when none).
CsArgument read_cs_argument(std::string_view source, TSNode argument);
// The elements of an initialiser or collection expression; nested initialisers are flattened.
std::vector<CsExpr> read_cs_collection_elements(std::string_view source, TSNode node);

// The first node of kind `argument_list`.
std::optional<TSNode> find_argument_list_node(const std::vector<TSNode>& nodes);
// The first `attribute` whose short name (after the last ".", every trailing "Attribute" cut) is
// "DataRow", "TestCase" or "InlineData".
std::optional<TSNode> find_test_data_attribute(std::string_view source,
                                               const std::vector<TSNode>& nodes);
// From `next` on, the next `attribute_argument` with a named child: its last named child parsed.
// `next` is left after the argument read, so repeated calls yield every value in order.
std::optional<CsExpr> find_attribute_argument_value(std::string_view source,
                                                    const std::vector<TSNode>& nodes,
                                                    std::size_t& next);
// Whether the node's text is exactly "=".
bool is_equals_token(std::string_view source, TSNode node);

}  // namespace aw::cli
