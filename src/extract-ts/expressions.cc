// Expression shapes shared by the code-layer walks.
#include "extract-ts/expressions.h"

#include <algorithm>

namespace aw::ts {

// Reads expression and pattern shapes off the syntax tree for other walks to share. Unwrapping
// strips type-only syntax and parentheses, and the member-chain functions apply it at each link,
// so `(a as T).b!.c` reads as a, b, c. The chain and pattern functions each come in two forms: one
// fills views into the source text, which are valid only as long as that text, and the other
// copies them into strings.
TSNode first_code_child(const Syntax& s, TSNode n) {
  return s.first_code_child(n);
}

TSNode unwrap_expression(const Syntax& s, TSNode e) {
  for (;;) {
    switch (s.kind(e)) {
      case Kind::kParenthesizedExpression:
      case Kind::kAsExpression:
      case Kind::kSatisfiesExpression:
      case Kind::kNonNullExpression:
      case Kind::kInstantiationExpression:
        e = first_code_child(s, e);
        break;
      case Kind::kTypeAssertion: {
        // `<T>x`: the type arguments come first, the expression last.
        const std::uint32_t count = ts_node_named_child_count(e);
        TSNode inner{};
        for (std::uint32_t i = 0; i < count; ++i) {
          TSNode c = ts_node_named_child(e, i);
          Kind k = s.kind(c);
          // Each match replaces the one before, so the loop ends on the last child that is neither
          // type arguments nor a comment.
          if (k != Kind::kTypeArguments && k != Kind::kComment) {
            inner = c;
          }
        }
        e = inner;
        break;
      }
      default:
        return e;
    }
    // A wrapper without a usable child ends the loop here with null, before its kind is asked for.
    if (is_null(e)) {
      return e;
    }
  }
}

bool member_chain_views(const Syntax& s, TSNode expression, std::vector<std::string_view>& out) {
  out.clear();
  TSNode x = unwrap_expression(s, expression);
  while (s.kind(x) == Kind::kMemberExpression) {
    const auto [prop, object] = s.fields(x, {Field::kProperty, Field::kObject});
    // A private member such as `a.#b` ends the chain here. `out` may then already hold names from
    // further right, so its content means nothing after false.
    if (s.kind(prop) != Kind::kPropertyIdentifier) {
      return false;
    }
    out.push_back(s.text(prop));
    x = unwrap_expression(s, object);
  }
  // The chain must start at a plain identifier: `this.a` and `f().a` fail here, as does `a[0].b`,
  // whose object is no member expression.
  if (s.kind(x) != Kind::kIdentifier) {
    return false;
  }
  out.push_back(s.text(x));
  // The tree nests to the left, so the walk over `a.b.c` meets c, then b, then a.
  std::reverse(out.begin(), out.end());
  return true;
}

std::optional<std::vector<std::string>> member_chain_segments(const Syntax& s, TSNode expression) {
  std::vector<std::string_view> views;
  if (!member_chain_views(s, expression, views)) {
    return std::nullopt;
  }
  return std::vector<std::string>(views.begin(), views.end());
}

void append_pattern_names(const Syntax& s,
                          TSNode pattern,
                          std::vector<std::string_view>& out,
                          std::vector<TSNode>& stack) {
  // Depth-first with an explicit stack; children are pushed in reverse for source order.
  stack.assign(1, pattern);
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    switch (s.kind(n)) {
      case Kind::kIdentifier:
      case Kind::kShorthandPropertyIdentifierPattern:
        out.push_back(s.text(n));
        break;
      case Kind::kPairPattern:
        // In `{a: b}` the key a is not bound, only what the value holds. So `{a, b: [c = 1],
        // ...d}` gives a, c, d.
        stack.push_back(s.field(n, Field::kValue));
        break;
      case Kind::kAssignmentPattern:
      case Kind::kObjectAssignmentPattern:
        stack.push_back(s.field(n, Field::kLeft));
        break;
      case Kind::kObjectPattern:
      case Kind::kArrayPattern:
      case Kind::kRestPattern: {
        const std::uint32_t count = ts_node_named_child_count(n);
        for (std::uint32_t i = count; i > 0; --i) {
          stack.push_back(ts_node_named_child(n, i - 1));
        }
        break;
      }
      default:
        break;
    }
  }
}

std::vector<std::string> pattern_names(const Syntax& s, TSNode pattern) {
  std::vector<std::string_view> views;
  std::vector<TSNode> stack;
  append_pattern_names(s, pattern, views, stack);
  return std::vector<std::string>(views.begin(), views.end());
}

std::optional<std::string> static_key_name(const Syntax& s, TSNode key) {
  switch (s.kind(key)) {
    case Kind::kPropertyIdentifier:
    case Kind::kIdentifier:
    case Kind::kNumber:
      // A number keeps its spelling: the key `0x10` gives "0x10", not "16".
      return std::string(s.text(key));
    case Kind::kString:
      return s.string_value(key);
    // A computed key such as `[k]` has no name that can be read from the source alone.
    default:
      return std::nullopt;
  }
}

}  // namespace aw::ts
