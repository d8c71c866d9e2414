// The types a method body uses: its locals and IL operands, the state machine behind an async or
// iterator method, the lambdas and local functions it calls (credited to it), and the types that
// reflection calls name by string literal.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "extract-dotnet/assembly/members.h"
#include "extract-dotnet/assembly/read.h"
#include "extract-dotnet/codelayer/element_edges.h"
#include "extract-dotnet/codelayer/type_reference.h"
#include "model/vocab.h"

namespace aw::dotnet {

// Method tokens (table byte and row) already followed within one collection.
using TokenSet = std::unordered_set<std::uint32_t>;

// The compiler-generated type behind an async or iterator method; borrows from the type model.
struct StateMachine {
  const TypeDefinition* type = nullptr;
  const MethodDefinition* move_next = nullptr;
  // The types of the fields that are not bookkeeping, in field order.
  std::vector<TypeUse> hoisted_types;
};

// A called method as its token names it.
struct CallTarget {
  std::string declaring_type_name;  // "+" between nested names
  std::string method_name;
  std::string display_text;  // "{return} {Type/Nested}::{name}({parameters})"
  std::vector<TypeUse> generic_arguments;
  std::optional<TypeUse> declaring_type;
  std::optional<std::uint32_t> definition_row;  // a MethodDef of the same assembly
};

// What `resolve_call_target` gives for the tokens of the assemblies of one index, remembered for
// every thread of a build at once (a large assembly calls the same few methods from everywhere,
// and each call renders the callee's display text): each target is resolved about once, not
// once per thread. Safe to use from many threads; it must not outlive the index.
class CallTargetCache {
 public:
  // For the assemblies at positions 0 .. positions - 1 of the index; others are not remembered.
  explicit CallTargetCache(std::size_t positions);
  ~CallTargetCache();
  CallTargetCache(const CallTargetCache&) = delete;
  CallTargetCache& operator=(const CallTargetCache&) = delete;

  // The target of `token` in the assembly at `position`; the same index at every call. The
  // target of a position past those remembered lasts until the thread's next call.
  const std::optional<CallTarget>& resolve(const TypeIndex& index,
                                           std::uint64_t position,
                                           std::uint32_t token);

  // Frees what is remembered for `position`, once no thread resolves its tokens any more.
  void forget(std::uint64_t position);

 private:
  struct Shared;
  std::unique_ptr<Shared> shared_;
};

// One use of a type by a method body.
struct BodyReference {
  TypeUse target;
  std::optional<std::string> member;
  std::optional<std::string> document;
  std::optional<std::string> display_text;
  std::optional<std::uint32_t> line;
  std::optional<std::uint32_t> column;
  std::optional<std::string_view> form;  // "body-type", "cast", "type-check", "call"
  bool reflective = false;
  model::DependencyKind kind = model::DependencyKind::kBody;
  friend bool operator==(const BodyReference&, const BodyReference&) = default;
};

// The state machine of `method` (named by its AsyncStateMachine or IteratorStateMachine
// attribute, else found through the `newobj`s of its body); adds its MoveNext token to `visited`.
std::optional<StateMachine> find_state_machine(const TypeIndex& index,
                                               std::uint64_t position,
                                               const MethodDefinition& method,
                                               TokenSet& visited);

// The references of one method's body, located by the PDB data `debug` (by assembly
// position). Never fails.
// Call targets are taken from `calls` when one is given.
std::vector<BodyReference> collect_body_references(const TypeIndex& index,
                                                   std::span<const AssemblyDebugData> debug,
                                                   std::uint64_t position,
                                                   const TypeDefinition& type,
                                                   const MethodDefinition& method,
                                                   CallTargetCache* calls = nullptr);

// The walk behind `collect_body_references`: appends the references of (type, method) and of
// the compiler-generated methods it calls, down to depth 32, to `out`.
void walk_body_references(const TypeIndex& index,
                          std::span<const AssemblyDebugData> debug,
                          std::uint64_t position,
                          const TypeDefinition& type,
                          const MethodDefinition& method,
                          TokenSet& visited,
                          std::vector<BodyReference>& out,
                          std::uint32_t depth,
                          CallTargetCache* calls = nullptr);

// The method a MethodDef, MemberRef or MethodSpec token names; nothing for another token or a
// row that names nothing.
std::optional<CallTarget> resolve_call_target(const TypeIndex& index,
                                              std::uint64_t position,
                                              std::uint32_t token);

}  // namespace aw::dotnet
