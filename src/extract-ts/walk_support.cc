// Helpers shared by the walks: type positions, import types, arguments and callee chains.
#include <cstring>
#include <string_view>

#include "extract-ts/internal/traverse.h"
#include "extract-ts/walk.h"

namespace aw::ts {
namespace internal {

// Answers questions about single tree nodes for the walks and keeps no state between calls. To
// classify an import call, a caller widens it with import_type_extent and passes the result to
// in_type_position. import_type_call goes the opposite way, from a type down to its call. A
// missing node is reported as a null TSNode.
bool is_type_node(const Syntax& s, TSNode n) {
  return s.is_type_node(n);
}

bool in_type_position(const Syntax& s, TSNode n) {
  TSNode parent = ts_node_parent(n);
  if (is_null(parent)) {
    return false;
  }
  Kind pk = s.kind(parent);
  if (pk == Kind::kAsExpression || pk == Kind::kSatisfiesExpression) {
    // Child 0 is the expression: in `x as T`, `T` is in type position and `x` is not.
    return !ts_node_eq(ts_node_named_child(parent, 0), n);
  }
  if (pk == Kind::kTypeAliasDeclaration) {
    return ts_node_eq(s.field(parent, Field::kValue), n);
  }
  if (pk == Kind::kIndexSignature || pk == Kind::kPropertySignature) {
    return !ts_node_eq(s.field(parent, Field::kName), n);
  }
  return is_type_node(s, parent);
}

TSNode import_type_extent(const Syntax& s, TSNode call) {
  TSNode x = call;
  for (;;) {
    TSNode p = ts_node_parent(x);
    // Climbs only from the object side, so `import("./a").B.C` takes two steps.
    if (s.kind(p) == Kind::kMemberExpression && ts_node_eq(s.field(p, Field::kObject), x)) {
      x = p;
      continue;
    }
    break;
  }
  return x;
}

TSNode import_type_call(const Syntax& s, TSNode type) {
  TSNode x = type;
  while (s.kind(x) == Kind::kMemberExpression) {
    x = s.field(x, Field::kObject);
  }
  return is_import_call(s, x) ? x : TSNode{};
}

TSNode first_argument(const Syntax& s, TSNode call) {
  TSNode args = s.field(call, Field::kArguments);
  if (is_null(args) || ts_node_named_child_count(args) == 0) {
    return TSNode{};
  }
  // Comments are named children too; the first argument is the first other named child.
  const std::uint32_t count = ts_node_named_child_count(args);
  for (std::uint32_t i = 0; i < count; ++i) {
    TSNode c = ts_node_named_child(args, i);
    Kind k = s.kind(c);
    if (k != Kind::kComment && k != Kind::kHtmlComment) {
      return c;
    }
  }
  return TSNode{};
}

}  // namespace internal

std::optional<std::vector<std::string_view>> callee_name_chain(const Syntax& s, TSNode callee) {
  std::vector<std::string_view> names;
  TSNode x = callee;
  while (s.kind(x) == Kind::kMemberExpression) {
    TSNode prop = s.field(x, Field::kProperty);
    if (s.kind(prop) != Kind::kPropertyIdentifier) {
      // Only plain `a.b` steps count; `process["x"]` has no chain.
      return std::nullopt;
    }
    names.push_back(s.text(prop));
    x = s.field(x, Field::kObject);
  }
  if (s.kind(x) != Kind::kIdentifier) {
    return std::nullopt;
  }
  names.push_back(s.text(x));
  // `a.b.c` was gathered as c, b, a, hence the reversal. The views do not own their text, so the
  // source has to outlive them.
  return std::vector<std::string_view>(names.rbegin(), names.rend());
}

}  // namespace aw::ts
