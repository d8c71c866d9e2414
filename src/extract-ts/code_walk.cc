// The code layer's body walk: an explicit-stack traversal whose frames remember the scopes and
// function depth they opened, so nesting never recurses.
#include "extract-ts/code_walk.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "extract-ts/expressions.h"
#include "extract-ts/internal/traverse.h"

namespace aw::ts {

namespace {

bool is_function(Kind k) {
  return k == Kind::kFunctionDeclaration || k == Kind::kFunctionExpression ||
         k == Kind::kGeneratorFunction || k == Kind::kGeneratorFunctionDeclaration ||
         k == Kind::kMethodDefinition;
}

// The type reference an annotation names (`: Foo`, `: ns.Foo`, `: Foo<T>`), as its name text,
// from the annotation's type.
std::optional<std::string_view> type_reference_name(const Syntax& s, TSNode t) {
  Kind k = s.kind(t);
  if (k == Kind::kGenericType) {  // type arguments play no part
    t = s.field(t, Field::kName);
    k = s.kind(t);
  }
  if (k == Kind::kTypeIdentifier || k == Kind::kNestedTypeIdentifier) {
    return s.text(t);
  }
  return std::nullopt;
}

// `declare_pattern_bindings` with the annotation's type already looked up.
void declare_typed_bindings(CodeWalkState& state,
                            TSNode pattern,
                            TSNode annotation,
                            TSNode annotated) {
  if (state.scopes.empty() || is_null(pattern)) {
    return;
  }
  const Syntax& s = *state.syntax;
  std::optional<NameReference> type;
  if (s.kind(pattern) == Kind::kIdentifier && !is_null(annotation) &&
      state.names != nullptr) {
    if (auto name = type_reference_name(s, annotated)) {
      type = state.names->resolve_type_name(*name);
    }
  }
  for (auto& n : pattern_names(s, pattern)) {
    state.scopes.back().push_back({std::move(n), type});
  }
}

// Declares one parameter: a required or optional one by its pattern with its annotation, a rest
// pattern or any other pattern (the left side of a default) by its names alone.
void declare_parameter(CodeWalkState& state, const ParameterParts& p) {
  const Syntax& s = *state.syntax;
  if (p.kind == Kind::kRequiredParameter || p.kind == Kind::kOptionalParameter) {
    if (s.kind(p.pattern) == Kind::kRestPattern) {
      declare_pattern_bindings(state, p.pattern, TSNode{});
    } else {
      declare_typed_bindings(state, p.pattern, p.annotation, p.annotated);
    }
  } else if (p.kind == Kind::kRestPattern) {
    declare_pattern_bindings(state, p.node, TSNode{});
  } else if (p.kind != Kind::kComment) {
    declare_pattern_bindings(
        state, p.kind == Kind::kAssignmentPattern ? s.field(p.node, Field::kLeft) : p.node,
        TSNode{});
  }
}

void declare_parameters(CodeWalkState& state, TSNode params) {
  const Syntax& s = *state.syntax;
  const std::uint32_t count = ts_node_named_child_count(params);
  for (std::uint32_t i = 0; i < count; ++i) {
    TSNode p = ts_node_named_child(params, i);
    Kind k = s.kind(p);
    if (k == Kind::kRequiredParameter || k == Kind::kOptionalParameter) {
      const auto [pattern, type] = s.fields(p, {Field::kPattern, Field::kType});
      if (s.kind(pattern) == Kind::kRestPattern) {
        declare_pattern_bindings(state, pattern, TSNode{});
      } else {
        declare_pattern_bindings(state, pattern, type);
      }
    } else if (k == Kind::kRestPattern) {
      declare_pattern_bindings(state, p, TSNode{});
    } else if (k != Kind::kComment) {
      declare_pattern_bindings(state, k == Kind::kAssignmentPattern ? s.field(p, Field::kLeft) : p,
                               TSNode{});
    }
  }
}

void open_function_scope(CodeWalkState& state, TSNode fn) {
  const Syntax& s = *state.syntax;
  state.scopes.emplace_back();
  // `single` is the parameter of `x => ...`.
  const auto [params, single] = s.fields(fn, {Field::kParameters, Field::kParameter});
  if (!is_null(params)) {
    declare_parameters(state, params);
  } else if (!is_null(single)) {
    declare_pattern_bindings(state, single, TSNode{});
  }
}

// By symbol, whether a symbol of the grammar is a `for ... in/of` statement or a `using`
// declaration: the grammar gives these kinds no enumerator of their own, and comparing type
// names node by node costs a string compare each.
class ForInSymbols {
 public:
  explicit ForInSymbols(const Grammar& g) : language_(grammar_language(g)) {
    const std::uint32_t count = ts_language_symbol_count(language_);
    flags_.assign(count, 0);
    for (std::uint32_t i = 0; i < count; ++i) {
      const char* name = ts_language_symbol_name(language_, static_cast<TSSymbol>(i));
      if (name != nullptr && std::strcmp(name, "for_in_statement") == 0) {
        flags_[i] = kForIn;
      } else if (name != nullptr && std::strcmp(name, "using_declaration") == 0) {
        flags_[i] = kUsing;
      }
    }
  }
  const TSLanguage* language() const { return language_; }
  bool holds(TSNode n) const {
    const TSSymbol sym = ts_node_symbol(n);
    return sym < flags_.size() ? flags_[sym] == kForIn
                               : std::strcmp(ts_node_type(n), "for_in_statement") == 0;
  }
  bool is_using_declaration(TSNode n) const {
    const TSSymbol sym = ts_node_symbol(n);
    return sym < flags_.size() ? flags_[sym] == kUsing
                               : std::strcmp(ts_node_type(n), "using_declaration") == 0;
  }

 private:
  static constexpr std::uint8_t kForIn = 1;
  static constexpr std::uint8_t kUsing = 2;
  const TSLanguage* language_;
  std::vector<std::uint8_t> flags_;
};

const ForInSymbols* for_in_symbols(const Syntax& s) {
  static const std::array<ForInSymbols, 3> tables = {ForInSymbols(typescript_grammar()),
                                                     ForInSymbols(tsx_grammar()),
                                                     ForInSymbols(javascript_grammar())};
  const TSLanguage* language = grammar_language(s.grammar());
  for (const ForInSymbols& t : tables) {
    if (t.language() == language) {
      return &t;
    }
  }
  return nullptr;
}

bool is_for_in(const ForInSymbols* table, TSNode n) {
  return table != nullptr ? table->holds(n)
                          : std::string_view(ts_node_type(n)) == "for_in_statement";
}

// Whether a `for (... in/of ...)` head declares its left side.
bool for_head_declares(const Syntax& s, TSNode stmt) {
  std::string_view head = s.text(stmt).substr(0, 16);
  std::size_t open = head.find('(');
  if (open == std::string_view::npos) {
    return false;
  }
  std::string_view rest = head.substr(open + 1);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\n')) {
    rest.remove_prefix(1);
  }
  return rest.substr(0, 4) == "var " || rest.substr(0, 4) == "let " ||
         rest.substr(0, 6) == "const ";
}

// `using r = f()` has no declaration node in the grammar: it comes out as an assignment with a
// `using` token, and with an annotation (`using r: T = f()`) the name sits in an ERROR child and
// the type is the assignment's left side.
void declare_using(CodeWalkState& state, TSNode assignment) {
  const Syntax& s = *state.syntax;
  if (state.scopes.empty()) {
    return;
  }
  TSNode left = s.field(assignment, Field::kLeft);
  TSNode error = s.child_of_kind(assignment, Kind::kError);
  if (!is_null(error)) {
    TSNode name = s.child_of_kind(error, Kind::kIdentifier);
    if (is_null(name)) {
      return;
    }
    std::optional<NameReference> type;
    if (s.kind(left) == Kind::kIdentifier && state.names != nullptr) {
      type = state.names->resolve_type_name(s.text(left));
    }
    state.scopes.back().push_back({std::string(s.text(name)), std::move(type)});
    return;
  }
  if (s.kind(left) == Kind::kIdentifier) {
    state.scopes.back().push_back({std::string(s.text(left)), std::nullopt});
  }
}

}  // namespace

void declare_pattern_bindings(CodeWalkState& state, TSNode pattern, TSNode annotation) {
  if (state.scopes.empty() || is_null(pattern)) {
    return;
  }
  const Syntax& s = *state.syntax;
  // The annotation's type is looked up only where it can give the binding a type.
  const bool typed = s.kind(pattern) == Kind::kIdentifier && !is_null(annotation) &&
                     state.names != nullptr;
  declare_typed_bindings(state, pattern, annotation,
                         typed ? first_code_child(s, annotation) : TSNode{});
}

const CodeBinding* find_binding(const CodeWalkState& state, std::string_view name) {
  for (auto scope = state.scopes.rbegin(); scope != state.scopes.rend(); ++scope) {
    for (auto b = scope->rbegin(); b != scope->rend(); ++b) {
      if (b->name == name) {
        return &*b;
      }
    }
  }
  return nullptr;
}

std::optional<NameReference> resolve_member_chain_type(const CodeWalkState& state,
                                                       TSNode expression) {
  auto segments = member_chain_segments(*state.syntax, expression);
  if (!segments || segments->empty() || state.names == nullptr) {
    return std::nullopt;
  }
  if (find_binding(state, segments->front()) != nullptr) {
    return std::nullopt;
  }
  return state.names->resolve_name_chain(*segments, start_of(expression));
}

void record_call(CodeWalkState& state,
                 CallReceiver receiver,
                 std::string method,
                 std::uint32_t offset) {
  if (const auto* typed = std::get_if<ReceiverTyped>(&receiver)) {
    state.pending_dependencies.push_back({typed->type, "body", method});
  }
  state.pending_calls.push_back({state.from, std::move(receiver), offset, std::move(method)});
}

void record_constructor_use(CodeWalkState& state, TSNode new_expression) {
  TSNode callee = state.syntax->field(new_expression, Field::kConstructor);
  if (auto ref = resolve_member_chain_type(state, callee)) {
    state.pending_dependencies.push_back({std::move(*ref), "body", std::string("constructor")});
  }
}

void record_member_call(CodeWalkState& state, TSNode call) {
  const Syntax& s = *state.syntax;
  TSNode callee = unwrap_expression(s, s.field(call, Field::kFunction));
  if (s.kind(callee) != Kind::kMemberExpression) {
    return;
  }
  const std::uint32_t offset = start_of(call);
  const auto [prop, receiver] = s.fields(callee, {Field::kProperty, Field::kObject});
  TSNode object = unwrap_expression(s, receiver);
  const Kind ok = s.kind(object);
  if (s.kind(prop) == Kind::kPrivatePropertyIdentifier) {
    if (state.function_depth == 0 && ok == Kind::kThis && state.class_name) {
      record_call(state, ReceiverThis{*state.class_name}, std::string(s.text(prop)), offset);
    }
    return;
  }
  if (s.kind(prop) != Kind::kPropertyIdentifier) {
    return;
  }
  std::string method(s.text(prop));
  if (ok == Kind::kIdentifier) {
    if (const CodeBinding* b = find_binding(state, s.text(object))) {
      if (b->type) {
        record_call(state, ReceiverTyped{*b->type}, std::move(method), offset);
      }
      return;
    }
    if (auto ref = resolve_member_chain_type(state, object)) {
      record_call(state, ReceiverTyped{std::move(*ref)}, std::move(method), offset);
    }
    return;
  }
  if (ok == Kind::kThis) {
    if (state.function_depth == 0 && state.class_name) {
      record_call(state, ReceiverThis{*state.class_name}, std::move(method), offset);
    }
    return;
  }
  if (ok == Kind::kMemberExpression &&
      s.kind(unwrap_expression(s, s.field(object, Field::kObject))) == Kind::kThis) {
    TSNode field = s.field(object, Field::kProperty);
    Kind fk = s.kind(field);
    if (fk == Kind::kPropertyIdentifier || fk == Kind::kPrivatePropertyIdentifier) {
      if (state.function_depth == 0) {
        const std::map<std::string, NameReference>& types =
            state.shared_field_types != nullptr ? *state.shared_field_types : state.field_types;
        auto it = types.find(std::string(s.text(field)));
        if (it != types.end()) {
          record_call(state, ReceiverTyped{it->second}, std::move(method), offset);
        }
      }
      return;
    }
  }
  if (auto ref = resolve_member_chain_type(state, object)) {
    record_call(state, ReceiverTyped{std::move(*ref)}, std::move(method), offset);
  }
}

std::vector<std::uint32_t> body_marks(const SourceWords& words, std::string_view source) {
  std::vector<std::uint32_t> out;
  out.reserve(words.openers.size() + words.bounds.size() / 16);
  auto opener = words.openers.begin();
  for_each_word(words, source, [&](std::uint32_t at, std::string_view w) {
    if (w.size() < 3 || w.size() > 5) {
      return;
    }
    if (w == "new" || w == "var" || w == "let" || w == "const" || w == "using") {
      while (opener != words.openers.end() && *opener < at) {
        out.push_back(*opener++);
      }
      out.push_back(at);
    }
  });
  out.insert(out.end(), opener, words.openers.end());
  return out;
}

std::vector<std::uint32_t> body_marks(std::string_view source) {
  return body_marks(scan_source_words(source), source);
}

namespace {

// What each entered node of a body walk opened, undone when it is left.
enum Opened : std::uint8_t { kNothing, kArrowScope, kFunctionScope };

// Of each entered node of a body walk, for its children: where it ends, and whether its children
// can be passed over as a run (no error below it, and not a declaration, whose declarators are
// kept).
struct BodyParent {
  std::uint32_t end;
  bool runs;
};

// The stacks of a body walk. Every member and function body is walked apart, so each thread
// keeps one set whose room the next walk reuses; a walk that finds it taken uses its own.
struct BodyStacks {
  std::vector<Opened> opened;
  std::vector<bool> declarations;
  std::vector<BodyParent> parents;
  bool taken = false;
};

class BodyStacksLease {
 public:
  BodyStacksLease() {
    thread_local BodyStacks kept;
    if (!kept.taken) {
      stacks_ = &kept;
      kept.taken = true;
    } else {
      own_ = std::make_unique<BodyStacks>();
      stacks_ = own_.get();
    }
    stacks_->opened.clear();
    stacks_->declarations.clear();
    stacks_->parents.clear();
  }
  ~BodyStacksLease() {
    if (!own_) {
      stacks_->taken = false;
    }
  }
  BodyStacksLease(const BodyStacksLease&) = delete;
  BodyStacksLease& operator=(const BodyStacksLease&) = delete;
  BodyStacks& operator*() const { return *stacks_; }

 private:
  BodyStacks* stacks_ = nullptr;
  std::unique_ptr<BodyStacks> own_;
};

}  // namespace

void walk_body(CodeWalkState& state, TSNode node) {
  const Syntax& s = *state.syntax;
  const ForInSymbols* for_in = for_in_symbols(s);
  const BodyStacksLease lease;
  std::vector<Opened>& opened = (*lease).opened;
  bool in_declaration = false;
  std::vector<bool>& declaration_stack = (*lease).declarations;
  // Nodes come to `skip` in document order, so their start offsets never go down and the first
  // mark at or after the current node only moves forward.
  const std::vector<std::uint32_t>* marks = state.marks;
  std::size_t next = 0;
  if (marks != nullptr && !is_null(node)) {
    next = static_cast<std::size_t>(
        std::lower_bound(marks->begin(), marks->end(), start_of(node)) - marks->begin());
  }
  std::vector<BodyParent>& parents = (*lease).parents;
  // A declarator is kept for the declaration it belongs to; a subtree with an error is kept
  // since recovery may give nodes without the text that usually comes with them. When no mark
  // lies before the parent's end either, the later siblings go with the node.
  auto skip = [&](TSNode n) {
    if (marks == nullptr) {
      return internal::Pass::kEnter;
    }
    const std::uint32_t start = start_of(n);
    while (next < marks->size() && (*marks)[next] < start) {
      ++next;
    }
    if (next < marks->size() && (*marks)[next] < ts_node_end_byte(n)) {
      return internal::Pass::kEnter;
    }
    if (!parents.empty() && parents.back().runs &&
        (next == marks->size() || (*marks)[next] >= parents.back().end)) {
      return internal::Pass::kRest;
    }
    return !ts_node_has_error(n) && s.kind(n) != Kind::kVariableDeclarator ? internal::Pass::kNode
                                                                           : internal::Pass::kEnter;
  };
  internal::traverse(
      node,
      [&](TSNode n, const LayoutCursor&) {
        Kind k = s.kind(n);
        Opened o = kNothing;
        if (is_function(k)) {
          open_function_scope(state, n);
          ++state.function_depth;
          o = kFunctionScope;
        } else if (k == Kind::kArrowFunction) {
          open_function_scope(state, n);
          o = kArrowScope;
        } else if (k == Kind::kVariableDeclarator && in_declaration) {
          const auto [name, type] = s.fields(n, {Field::kName, Field::kType});
          declare_pattern_bindings(state, name, type);
        } else if (k == Kind::kAssignmentExpression && s.has_child(n, Kind::kUsingKw)) {
          declare_using(state, n);
        } else if (k == Kind::kNewExpression) {
          record_constructor_use(state, n);
        } else if (k == Kind::kCallExpression) {
          record_member_call(state, n);
        } else if (k == Kind::kOther && is_for_in(for_in, n) && for_head_declares(s, n)) {
          declare_pattern_bindings(state, s.field(n, Field::kLeft), TSNode{});
        }
        declaration_stack.push_back(in_declaration);
        if (k == Kind::kLexicalDeclaration || k == Kind::kVariableDeclaration) {
          in_declaration = true;
        } else if (o != kNothing) {
          in_declaration = false;
        }
        opened.push_back(o);
        if (marks != nullptr) {
          const bool declaration =
              k == Kind::kLexicalDeclaration || k == Kind::kVariableDeclaration ||
              (k == Kind::kOther && (for_in == nullptr || for_in->is_using_declaration(n)));
          parents.push_back(BodyParent{ts_node_end_byte(n), !declaration && !ts_node_has_error(n)});
        }
        return true;
      },
      [&](TSNode) {
        if (marks != nullptr) {
          parents.pop_back();
        }
        Opened o = opened.back();
        opened.pop_back();
        in_declaration = declaration_stack.back();
        declaration_stack.pop_back();
        if (o != kNothing) {
          state.scopes.pop_back();
        }
        if (o == kFunctionScope) {
          --state.function_depth;
        }
      },
      skip,
      // The entered node's children that end at or before its first mark would all be passed
      // over, when they may go in runs.
      [&] {
        if (marks == nullptr || !parents.back().runs) {
          return internal::kNoGoal;
        }
        return next < marks->size() ? (*marks)[next] : UINT32_MAX;
      });
}

void walk_function_in_scope(CodeWalkState& state, TSNode function) {
  walk_body(state, function);
}
void walk_arrow_in_scope(CodeWalkState& state, TSNode arrow) {
  walk_body(state, arrow);
}

void walk_class_member(CodeWalkState& state, TSNode member) {
  const Syntax& s = *state.syntax;
  const auto [code, value, params] =
      s.fields(member, {Field::kBody, Field::kValue, Field::kParameters});
  walk_class_member(state, params, is_null(code) ? value : code);
}

void walk_class_member(CodeWalkState& state,
                       const std::vector<ParameterParts>& parameters,
                       TSNode body) {
  state.scopes.emplace_back();
  for (const ParameterParts& p : parameters) {
    declare_parameter(state, p);
  }
  if (!is_null(body)) {
    walk_body(state, body);
  }
  state.scopes.pop_back();
}

void walk_class_member(CodeWalkState& state, TSNode parameters, TSNode body) {
  state.scopes.emplace_back();
  if (!is_null(parameters)) {
    declare_parameters(state, parameters);
  }
  if (!is_null(body)) {
    walk_body(state, body);
  }
  state.scopes.pop_back();
}

}  // namespace aw::ts
