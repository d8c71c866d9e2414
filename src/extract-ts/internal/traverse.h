// Depth-first traversal of a syntax tree with a tree cursor: no recursion, whatever the depth.
#pragma once

#include <tree_sitter/api.h>

#include "extract-ts/syntax.h"

namespace aw::ts::internal {

// Calls `enter(node, cursor)` for every node in document order; when it returns true the node's
// children are visited next. `leave(node)` follows for every entered node once its children
// (if visited) are done.
template <class Enter, class Leave>
void traverse(TSNode root, Enter&& enter, Leave&& leave) {
  if (ts_node_is_null(root)) {
    return;
  }
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  bool descend = enter(root, cursor);
  for (;;) {
    if (descend && ts_tree_cursor_goto_first_child(&cursor)) {
      descend = enter(ts_tree_cursor_current_node(&cursor), cursor);
      continue;
    }
    leave(ts_tree_cursor_current_node(&cursor));
    bool done = false;
    while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
      if (!ts_tree_cursor_goto_parent(&cursor)) {
        done = true;
        break;
      }
      leave(ts_tree_cursor_current_node(&cursor));
    }
    if (done) {
      break;
    }
    descend = enter(ts_tree_cursor_current_node(&cursor), cursor);
  }
  ts_tree_cursor_delete(&cursor);
}

// The field of the cursor's current node in its parent.
inline Field cursor_field(const Syntax& s, const TSTreeCursor& cursor) {
  return s.field_of(ts_tree_cursor_current_field_id(&cursor));
}

// `import(...)` as a call expression: in expressions a dynamic import, in types an import type.
inline bool is_import_call(const Syntax& s, TSNode n) {
  return s.kind(n) == Kind::kCallExpression &&
         s.kind(s.field(n, Field::kFunction)) == Kind::kImport;
}

// Whether a node stands where a type is written (its parent is a type node, or it is the type of
// an `as`, `satisfies` or type alias).
bool in_type_position(const Syntax& s, TSNode n);

// For an import call in a type: the whole import type, the call with the member accesses of its
// qualifier (`import("x").A.B`).
TSNode import_type_extent(const Syntax& s, TSNode call);

// When `type` is an import type (an import call, or member accesses on one), the call; else null.
TSNode import_type_call(const Syntax& s, TSNode type);

// The first argument of a call, or null.
TSNode first_argument(const Syntax& s, TSNode call);

// Whether a symbol name is that of a type node.
bool is_type_node(const Syntax& s, TSNode n);

}  // namespace aw::ts::internal
