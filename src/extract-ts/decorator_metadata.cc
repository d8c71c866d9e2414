// The types that decorator metadata writes as values, and what a text declares under a name.
#include "extract-ts/decorator_metadata.h"

#include <optional>

#include "extract-ts/syntax.h"

namespace aw::ts {
namespace {


// Collects the type names that decorated class members contribute to metadata, and separately
// scans raw text for how a name is declared. decorator_metadata_names walks the syntax tree with
// an explicit stack and hands each class to a Collector. The Collector decides which members
// count, finds their written types and reduces each through entity_of to one name or none,
// appending to a list shared by the whole walk. declared_as needs no tree: it looks at the word
// before each whole-word occurrence of the name.
std::string_view type_name(TSNode n) { return ts_node_type(n); }

bool has_decorator(const Syntax& s, TSNode n) { return s.has_child(n, Kind::kDecorator); }

// The first name of a type, as the compiler takes it for metadata; none when the type is
// written as something else (a keyword, an array, a function or object type, a literal).
std::optional<std::string> entity_of(const Syntax& s, TSNode type, NullChecks checks) {
  // Parenthesized types and unions are unwrapped with a list, never by recursion.
  std::vector<TSNode> pending{type};
  std::optional<std::string> common;
  bool any = false;
  while (!pending.empty()) {
    TSNode n = pending.back();
    pending.pop_back();
    if (is_null(n)) {
      return std::nullopt;
    }
    const std::string_view kind = type_name(n);
    if (kind == "parenthesized_type" || kind == "union_type" || kind == "intersection_type") {
      const std::uint32_t count = ts_node_named_child_count(n);
      for (std::uint32_t i = count; i > 0; --i) {
        pending.push_back(ts_node_named_child(n, i - 1));
      }
      continue;
    }
    const std::string_view text = s.text(n);
    // A bare `never` leaves `common` empty, so the result is still no name, while `User | never`
    // gives User.
    if (text == "never") {
      continue;
    }
    // With kOff, `User | null` gives User. With kStrict the null part goes on to the name tests
    // below, yields no name and ends the search with none.
    if (checks == NullChecks::kOff && (text == "null" || text == "undefined")) {
      continue;
    }
    std::optional<std::string> name;
    TSNode at = n;
    // Only the generic's own name counts: `Promise<User>` gives Promise, and the type arguments
    // are not looked at.
    if (s.kind(at) == Kind::kGenericType) {
      at = ts_node_named_child(at, 0);
    }
    if (s.kind(at) == Kind::kTypeIdentifier) {
      name = std::string(s.text(at));
    } else if (s.kind(at) == Kind::kNestedTypeIdentifier) {
      // The leftmost name of `a.b.C`.
      TSNode first = at;
      while (!is_null(first) && ts_node_named_child_count(first) > 0) {
        first = ts_node_named_child(first, 0);
      }
      name = std::string(s.text(first));
    }
    // One part without a name spoils the whole type: `User | string` gives none, even though User
    // was already found.
    if (!name) {
      return std::nullopt;
    }
    // `any` lets the first name through, since an empty `common` would differ from it. After that
    // the names must agree: `User | User` gives User, `User | Order` gives none.
    if (any && common != name) {
      return std::nullopt;
    }
    common = std::move(name);
    any = true;
  }
  return common;
}

// The type of a parameter or member: its `type` field's annotation, unwrapped.
TSNode annotated_type(const Syntax& s, TSNode n) {
  TSNode annotation = s.field(n, Field::kType);
  if (is_null(annotation)) {
    annotation = s.child_of_kind(n, Kind::kTypeAnnotation);
  }
  // The zeroed node counts as null, which type() skips, so a decorated member without an
  // annotation adds no name.
  return is_null(annotation) ? TSNode{} : ts_node_named_child(annotation, 0);
}

// A rest parameter's metadata names its element type: `...xs: User[]` names User.
TSNode parameter_type(const Syntax& s, TSNode parameter) {
  TSNode type = annotated_type(s, parameter);
  const bool rest = s.has_child(parameter, Kind::kRestPattern);
  if (rest && !is_null(type) && type_name(type) == "array_type") {
    return ts_node_named_child(type, 0);
  }
  // A rest parameter typed in another way, such as `...xs: Array<User>`, yields null and adds
  // nothing, rather than naming Array.
  return rest ? TSNode{} : type;
}

// Applies the per-class rules and appends names to the caller's list, keeping duplicates. It holds
// references to the syntax and the list, so both must outlive it.
class Collector {
 public:
  Collector(const Syntax& s,
            NullChecks checks,
            Decorators decorators,
            std::vector<std::string>& out)
      : s_(s), checks_(checks), decorators_(decorators), out_(out) {}

  void type(TSNode t) {
    if (is_null(t)) {
      return;
    }
    if (std::optional<std::string> name = entity_of(s_, t, checks_)) {
      out_.push_back(std::move(*name));
    }
  }
  // The parameter list of a method or constructor; true when one of them is decorated.
  bool any_parameter_decorated(TSNode method) {
    TSNode params = s_.field(method, Field::kParameters);
    // With standard decorators the answer is false without a look at the list, so in that mode a
    // method or constructor cannot be picked through its parameters.
    if (is_null(params) || decorators_ != Decorators::kLegacy) {
      return false;
    }
    const std::uint32_t count = ts_node_named_child_count(params);
    for (std::uint32_t i = 0; i < count; ++i) {
      if (has_decorator(s_, ts_node_named_child(params, i))) {
        return true;
      }
    }
    return false;
  }
  void parameters(TSNode method) {
    TSNode params = s_.field(method, Field::kParameters);
    if (is_null(params)) {
      return;
    }
    const std::uint32_t count = ts_node_named_child_count(params);
    for (std::uint32_t i = 0; i < count; ++i) {
      TSNode p = ts_node_named_child(params, i);
      const Kind k = s_.kind(p);
      // The list can hold other named nodes, such as comments, which have no type to record.
      if (k == Kind::kRequiredParameter || k == Kind::kOptionalParameter) {
        type(parameter_type(s_, p));
      }
    }
  }
  void return_type(TSNode method) {
    TSNode annotation = s_.field(method, Field::kReturnType);
    if (!is_null(annotation)) {
      type(ts_node_named_child(annotation, 0));
    }
  }

  // One class: its members and, when decorated, its constructor.
  void klass(TSNode declaration, bool decorated) {
    TSNode body = s_.field(declaration, Field::kBody);
    if (is_null(body)) {
      return;
    }
    bool pending = false;  // decorators stand before the method they decorate
    const std::uint32_t count = ts_node_named_child_count(body);
    for (std::uint32_t i = 0; i < count; ++i) {
      TSNode member = ts_node_named_child(body, i);
      const Kind k = s_.kind(member);
      if (k == Kind::kDecorator) {
        pending = true;
        continue;
      }
      // A decorator is found either as an earlier sibling in the class body or as a child of the
      // member itself, so both places are asked.
      const bool own = pending || has_decorator(s_, member);
      pending = false;
      if (k == Kind::kPublicFieldDefinition || k == Kind::kFieldDefinition) {
        if (own) {
          type(annotated_type(s_, member));
        }
        continue;
      }
      if (k != Kind::kMethodDefinition) {
        continue;
      }
      TSNode name = s_.field(member, Field::kName);
      const bool constructor = !is_null(name) && s_.text(name) == "constructor";
      if (constructor) {
        // `own` plays no part for a constructor: its parameters count through the class's
        // decorator or one on a parameter. It has no return type to record.
        if (decorated || any_parameter_decorated(member)) {
          parameters(member);
        }
        continue;
      }
      const bool getter = s_.has_child(member, Kind::kGetKw);
      const bool setter = s_.has_child(member, Kind::kSetKw);
      // An accessor gives one type: a getter its return type, a setter the type of its parameter.
      // This branch must come before the general method case, which would record both.
      if (getter || setter) {
        if (own) {
          if (getter) {
            return_type(member);
          } else {
            parameters(member);
          }
        }
        continue;
      }
      if (own || any_parameter_decorated(member)) {
        parameters(member);
        return_type(member);
      }
    }
  }

 private:
  const Syntax& s_;
  NullChecks checks_;
  Decorators decorators_;
  std::vector<std::string>& out_;
};

bool is_class(Kind k) {
  return k == Kind::kClassDeclaration || k == Kind::kClass || k == Kind::kAbstractClassDeclaration;
}

}  // namespace

std::vector<std::string> decorator_metadata_names(const ParseTree& tree,
                                                  NullChecks checks,
                                                  Decorators decorators) {
  std::vector<std::string> out;
  // A decorator cannot be written without `@`, so a text lacking it skips the tree walk. An `@`
  // elsewhere, as in a string, only costs the walk.
  if (tree.text().find('@') == std::string_view::npos) {
    return out;
  }
  const Syntax& s = tree.syntax();
  Collector collect(s, checks, decorators, out);
  std::vector<TSNode> stack;
  for (TSNode root : tree.walk_roots()) {
    stack.push_back(root);
  }
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    const Kind k = s.kind(n);
    if (is_class(k)) {
      TSNode parent = ts_node_parent(n);
      // In `@Dec() export class A {}` the decorator can hang on the export statement rather than
      // on the class, so the parent is asked too.
      const bool decorated = has_decorator(s, n) ||
                             (!is_null(parent) && s.kind(parent) == Kind::kExportStatement &&
                              has_decorator(s, parent));
      collect.klass(n, decorated);
    }
    const std::uint32_t count = ts_node_named_child_count(n);
    // Pushing in reverse makes the first child pop first. The walk also goes on below a class, so
    // a class nested in a method body is collected after all names of the class around it.
    for (std::uint32_t i = count; i > 0; --i) {
      stack.push_back(ts_node_named_child(n, i - 1));
    }
  }
  return out;
}

namespace {

bool word_char(char c) {
  // Bytes from 0x80 up belong to UTF-8 sequences of non-ASCII characters. Counting them as word
  // characters keeps a name from matching inside a longer non-ASCII identifier.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// The word that ends just before `end` (blanks skipped), and where it starts.
std::string_view word_before(std::string_view text, std::size_t end, std::size_t& start) {
  std::size_t e = end;
  while (e > 0 && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\n' ||
                   text[e - 1] == '\r')) {
    --e;
  }
  std::size_t b = e;
  while (b > 0 && word_char(text[b - 1])) {
    --b;
  }
  // `start` lets the caller step back another word by passing it as the next `end`. The word is
  // empty when punctuation or the start of the text comes first.
  start = b;
  return text.substr(b, e - b);
}

}  // namespace

DeclaredAs declared_as(std::string_view text, std::string_view name) {
  bool value = false;
  bool type_only = false;
  for (std::size_t at = text.find(name); at != std::string_view::npos;
       at = text.find(name, at + 1)) {
    const std::size_t end = at + name.size();
    // Only whole words count: a search for `User` passes over `UserService` and `$User`.
    if ((at > 0 && word_char(text[at - 1])) || (end < text.size() && word_char(text[end]))) {
      continue;
    }
    std::size_t start = 0;
    const std::string_view before = word_before(text, at, start);
    if (before == "class" || before == "function" || before == "let" || before == "var" ||
        before == "namespace" || before == "module") {
      value = true;
    } else if (before == "const") {
      value = true;
    } else if (before == "enum") {
      std::size_t ignored = 0;
      // For `const enum Color`, the name is at 11 and `enum` starts at 6; reading back from 6
      // finds `const`, so this declaration counts as type only.
      if (word_before(text, start, ignored) == "const") {
        type_only = true;  // a const enum is inlined, its import elided
      } else {
        value = true;
      }
    } else if (before == "interface" || before == "type") {
      type_only = true;
    }
  }
  // A value outranks a type whatever their order in the text: `interface User` beside `class User`
  // gives kValue, because the name exists at run time.
  if (value) {
    return DeclaredAs::kValue;
  }
  return type_only ? DeclaredAs::kTypeOnly : DeclaredAs::kUnknown;
}

}  // namespace aw::ts
