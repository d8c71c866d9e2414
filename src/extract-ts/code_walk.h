// Scopes and call receivers of the code layer's body walk: which names a body binds (with their
// declared types), the dotted names that ignore local bindings, and the pending dependencies and
// calls that `new` expressions and method calls give.
#pragma once

#include <tree_sitter/api.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "extract-ts/code_records.h"
#include "extract-ts/source_words.h"
#include "extract-ts/syntax.h"

namespace aw::ts {

// A name bound in a body (a view of the source), with its declared type when one was written.
struct CodeBinding {
  std::string_view name;
  std::optional<NameReference> type;
};

// The file's name-resolution context: its imports and declarations, held by the code layer.
class NameContext {
 public:
  virtual ~NameContext() = default;
  // The reference a type name (`A` or `A.B`) denotes in the file, or none.
  virtual std::optional<NameReference> resolve_type_name(std::string_view name) const = 0;
  // The reference of a dotted name (its segments view the source), with the line of `offset`,
  // or none.
  virtual std::optional<NameReference> resolve_name_chain(
      std::span<const std::string_view> segments, std::uint32_t offset) const = 0;
};

// The state of one body walk. At the top level of a file no scope is open; a class member body
// is walked in a fresh state with one scope for its parameters, function depth zero and the
// class's name and field types (private fields with their `#`). The texts it views (the class
// name, the member, the names bound) must outlive the walk.
struct CodeWalkState {
  const Syntax* syntax = nullptr;
  const NameContext* names = nullptr;
  // The names bound in the open scopes, outermost scope first; `scopes` holds where each open
  // scope's own bindings begin.
  std::vector<CodeBinding> bindings;
  std::vector<std::size_t> scopes;
  unsigned function_depth = 0;
  std::optional<std::string_view> class_name;
  std::map<std::string, NameReference> field_types;
  // When set, the field types are read here instead: the class's own list, shared by the walks
  // of all its member bodies rather than copied into each.
  const std::map<std::string, NameReference>* shared_field_types = nullptr;
  std::optional<std::string_view> from;  // the member whose body is walked
  // Sorted offsets of everything in the source a body walk can act on (see `body_marks`); when
  // set, a subtree that holds none of them and no error is passed over whole.
  const std::vector<std::uint32_t>* marks = nullptr;
  std::vector<PendingDependency> pending_dependencies;
  std::vector<PendingCall> pending_calls;
};

// Adds the identifiers a pattern binds to the innermost scope; the single identifier of a pattern
// annotated with a type reference gets that type. Nothing when no scope is open.
void declare_pattern_bindings(CodeWalkState& state, TSNode pattern, TSNode annotation);

// A parameter of a function: the node, its kind, its annotation (the `type` field) and the type
// the annotation names (its first child other than a comment); null where there is none.
struct ParameterParts {
  TSNode node;
  Kind kind;
  TSNode annotation;
  TSNode annotated;
  // What a required or optional parameter binds (the `pattern` field), when `pattern_found`;
  // else it is looked up where it is needed (see `parameter_pattern`): most functions are read
  // for their signature alone.
  TSNode pattern;
  bool pattern_found = true;
};

// The `pattern` field of a parameter.
TSNode parameter_pattern(const Syntax& s, const ParameterParts& p);

// The binding of a name: innermost scope first, the latest binding of a scope first.
const CodeBinding* find_binding(const CodeWalkState& state, std::string_view name);

// The reference of an identifier or static member chain that does not start at a local name.
std::optional<NameReference> resolve_member_chain_type(const CodeWalkState& state,
                                                       TSNode expression);

// Appends the pending call, and for a typed receiver the pending "body" dependency on it.
void record_call(CodeWalkState& state,
                 CallReceiver receiver,
                 std::string method,
                 std::uint32_t offset);

// The handlers of `new` and of calls; they record and do not walk (the body walk goes on into the
// expression's parts).
void record_constructor_use(CodeWalkState& state, TSNode new_expression);
void record_member_call(CodeWalkState& state, TSNode call);

// The offsets, in order, of the source's backquotes and the `(` that may open a call's
// arguments (every call holds one; a `(` after an operator, a bracket or a reserved word such
// as `if` opens none), and of its words `new`, `using`, `var`, `let` and `const` (every `new`,
// `using` and declaration starts with one). Outside them a body walk finds nothing to record and
// binds no name that outlives the subtree, so a subtree free of them can be passed over, and so
// can everything after the last call or `new`. The first form takes the words already found in
// the source; the second scans it.
std::vector<std::uint32_t> body_marks(const SourceWords& words, std::string_view source);
std::vector<std::uint32_t> body_marks(std::string_view source);

// Walks a subtree of a body: functions and arrows open scopes (parameters declared first;
// functions other than arrows raise the function depth), variable declarators declare their
// patterns before their initialisers, `new` and calls are recorded before their parts.
void walk_body(CodeWalkState& state, TSNode node);
void walk_function_in_scope(CodeWalkState& state, TSNode function);
void walk_arrow_in_scope(CodeWalkState& state, TSNode arrow);

// Walks a class member (method, constructor, accessor, property) the way the code layer hands
// it over: a fresh scope with the parameters, then the body or the initialiser.
void walk_class_member(CodeWalkState& state, TSNode member);
// The same with the member's parameters and its body or initialiser already looked up (either
// may be null).
void walk_class_member(CodeWalkState& state, TSNode parameters, TSNode body);
// The same with each parameter looked up: the named children of the parameter list other than
// comments, in order.
void walk_class_member(CodeWalkState& state,
                       const std::vector<ParameterParts>& parameters,
                       TSNode body);

// Where a walk of a body (not null) has nothing left to do, given the source's `body_marks` (or
// none) and whether the class has field types: past its last call or `new` that may record
// something; 0 when it holds none, and UINT32_MAX without marks or with an error below it.
std::uint32_t body_walk_end(const Syntax& s,
                            const std::vector<std::uint32_t>* marks,
                            bool field_types,
                            TSNode body);
// The two forms of `walk_class_member` above with the body's `body_walk_end` at hand, not 0.
void walk_class_member(CodeWalkState& state, TSNode parameters, TSNode body, std::uint32_t end);
void walk_class_member(CodeWalkState& state,
                       const std::vector<ParameterParts>& parameters,
                       TSNode body,
                       std::uint32_t end);

}  // namespace aw::ts
