// Shapes of expressions that the code-layer walks read: wrappers looked through, static member
// chains, and the names a binding pattern binds.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract-ts/syntax.h"

namespace aw::ts {

// Looks through parentheses, `as`, `satisfies`, `x!`, `f<T>` and `<T>x`, repeatedly.
TSNode unwrap_expression(const Syntax& s, TSNode expression);

// The names of an identifier or of a chain of static member accesses (`a.b.c`), in source
// order, looking through the wrappers above between the links; none for any other expression.
std::optional<std::vector<std::string>> member_chain_segments(const Syntax& s, TSNode expression);
// The same as views of the source, into `out` (cleared first); false for any other expression.
bool member_chain_views(const Syntax& s, TSNode expression, std::vector<std::string_view>& out);

// Every identifier a binding pattern binds (object and array patterns, defaults, rests), in
// source order.
std::vector<std::string> pattern_names(const Syntax& s, TSNode pattern);
// The same as views of the source, appended to `out`; `stack` is room the walk may reuse.
void append_pattern_names(const Syntax& s,
                          TSNode pattern,
                          std::vector<std::string_view>& out,
                          std::vector<TSNode>& stack);

// The static name of an object key: an identifier's name, a string's value, a number's text.
std::optional<std::string> static_key_name(const Syntax& s, TSNode key);

// The first named child that is not a comment, or null.
TSNode first_code_child(const Syntax& s, TSNode n);

}  // namespace aw::ts
