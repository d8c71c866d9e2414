// Computed keys of type-level members.
#include "extract-ts/computed_keys.h"

#include <vector>

#include "extract-ts/expressions.h"
#include "extract-ts/internal/traverse.h"

namespace aw::ts {

namespace {

// Whether a node raises the ambient depth while it is walked.
bool is_ambient(const Syntax& s, TSNode n, Kind k) {
  // These five kinds do not raise the depth, so the key in `declare let v: { [k]: 1 }` still
  // counts, while the keys inside `declare namespace N { ... }` do not.
  if (k == Kind::kAmbientDeclaration) {
    Kind inner = s.kind(first_code_child(s, n));
    return inner != Kind::kLexicalDeclaration && inner != Kind::kVariableDeclaration &&
           inner != Kind::kTypeAliasDeclaration && inner != Kind::kInterfaceDeclaration &&
           inner != Kind::kEnumDeclaration;
  }
  // Here `declare` is looked for among the node's own children, so a field marked with it is
  // ambient even in an ordinary class.
  if (k == Kind::kPublicFieldDefinition || k == Kind::kClass) {
    return s.has_child(n, Kind::kDeclareKw);
  }
  return false;
}

// Whether a member is one whose computed key counts, and its key.
TSNode counted_key(const Syntax& s, TSNode n, Kind k) {
  TSNode name = s.field(n, Field::kName);
  if (s.kind(name) != Kind::kComputedPropertyName) {
    return TSNode{};
  }
  switch (k) {
    case Kind::kPropertySignature:
    case Kind::kMethodSignature:
    case Kind::kAbstractMethodSignature:
      return name;
    // `abstract [p]: number` counts, but `[p] = 1` does not, as it is a member with a runtime key
    // rather than a type-level one.
    case Kind::kPublicFieldDefinition:
      return s.has_child(n, Kind::kAbstractKw) ? name : TSNode{};
    default:
      return TSNode{};
  }
}

}  // namespace

std::set<std::string> collect_computed_key_names(const ParseTree& tree,
                                                 DeclarationFile declaration) {
  const Syntax& s = tree.syntax();
  std::set<std::string> names;
  // A depth rather than a flag, since ambient nodes nest and leaving the inner one must not end
  // the outer. A declaration file starts at 1 and never gets back to 0.
  unsigned ambient = declaration == DeclarationFile::kYes ? 1 : 0;
  // One entry for each node still open, so that the leave callback lowers the depth exactly where
  // the enter callback raised it.
  std::vector<bool> raised;
  for (TSNode root : tree.walk_roots()) {
    internal::traverse(
        root,
        [&](TSNode n, const LayoutCursor&) {
          Kind k = s.kind(n);
          bool up = is_ambient(s, n, k);
          raised.push_back(up);
          if (up) {
            ++ambient;
          }
          if (ambient == 0) {
            TSNode key = counted_key(s, n, k);
            if (!is_null(key)) {
              // Takes identifiers at any depth of the key: `[f(x)]` gives f and x, but `[a.b]`
              // gives only a, because b is a property name.
              internal::traverse(
                  key,
                  [&](TSNode m, const LayoutCursor&) {
                    Kind mk = s.kind(m);
                    if (mk == Kind::kIdentifier || mk == Kind::kShorthandPropertyIdentifier) {
                      names.emplace(s.text(m));
                    }
                    return true;
                  },
                  [](TSNode) {});
            }
          }
          return true;
        },
        [&](TSNode) {
          if (raised.back()) {
            --ambient;
          }
          raised.pop_back();
        });
  }
  return names;
}

}  // namespace aw::ts
