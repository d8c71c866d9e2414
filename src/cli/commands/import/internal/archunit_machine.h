// The machinery the chain evaluator's two halves share: the look-up tables of a source set's
// declarations, the per-evaluation context with its memory of member look-ups, and the machine
// that evaluates the sub-expressions of one declaration's code on an explicit stack.
//
// A machine evaluates at one depth in one scope: every sub-expression of the code it was given
// belongs to the same scope. Entering another declaration (a member's value, a parameter's
// default, a helper's body) starts a new machine one level deeper, so the call stack grows by
// at most `kEvalDepthLimit` machines whatever the input.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "cli/commands/import/archunit_eval.h"
#include "cli/commands/import/archunit_value.h"
#include "cli/commands/import/cs_expr.h"

namespace aw::cli {

struct CsDeclarationRef {
  const CsSourceFile* file = nullptr;
  const CsTypeDecl* declaration = nullptr;
};

// Hashes texts and views alike, so look-ups by a view need no copy.
struct CsTextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};
template <class T>
using CsTextMap = std::unordered_map<std::string, T, CsTextHash, std::equal_to<>>;

// Extension methods by name, and declarations by full name, each in source order.
struct CsDeclarationTables {
  CsTextMap<std::vector<CsOverloadCandidate>> extension_methods;
  std::vector<std::string> global_static_types;  // every file's, in file order

  // The declarations of the full name ("Ns.Outer+Inner`1"), in source order; empty when there
  // are none. Each name is looked for once, over the declarations of the same short name,
  // rather than every declaration filed beforehand: a huge generated file declares a million
  // types of which a run asks for a few. Safe from any thread.
  const std::vector<CsDeclarationRef>& declarations_named(const CsSourceSet& sources,
                                                          std::string_view full_name) const;

 private:
  mutable std::mutex named_mutex_;
  mutable CsTextMap<std::vector<CsDeclarationRef>> named_;
};

struct CsDeclarationCache {
  std::mutex mutex;
  const CsSourceFile* files_data = nullptr;
  std::size_t files_size = 0;
  std::unique_ptr<CsDeclarationTables> tables;
};

// The tables of the source set, built when first asked for (and again if its files changed).
const CsDeclarationTables& declaration_tables(const CsSourceSet& sources);

// One top-level evaluation: the source set and what its member look-ups have found so far.
class EvalContext {
 public:
  explicit EvalContext(const CsSourceSet& sources);

  const CsSourceSet& sources;
  const CsDeclarationTables& tables;

  // Runs a machine on the expression.
  EvalResult evaluate(const EvalScope& scope, const CsExpr& expression, std::uint32_t depth);

  const CsDeclarationRef* find_class(std::string_view full_name) const;
  const std::string& full_name_of(const CsTypeDecl& declaration);
  const std::vector<std::string>& enclosing_names_of(const CsTypeDecl& declaration);
  Result<CsTypeName> resolve(const EvalScope& scope, const CsTypeRef& type);
  // A base type of a declaration, resolved in the declaration's own scope.
  Result<CsTypeName> resolve_in_declaration(const CsTypeDecl& declaration, const CsTypeRef& type);

  bool is_local_or_member(const EvalScope& scope, std::string_view name);
  bool class_declares_member(std::string_view full_name,
                             std::string_view member,
                             std::uint32_t depth);
  std::optional<EvalResult> lookup_member_value(std::string_view full_name,
                                                std::string_view member,
                                                std::uint32_t depth);
  std::optional<EvalResult> evaluate_constructor_parameter(const EvalScope& scope,
                                                           std::string_view name);

  // The checks of a helper call made before its arguments are evaluated (one returned
  // expression, as many type arguments as type parameters) and its type bindings.
  Result<std::vector<TypeBinding>> prepare_helper_call(const EvalScope& scope,
                                                       const CsHelperCall& call);
  // Binds the evaluated arguments (one per written argument, in order) and evaluates the body.
  EvalResult finish_helper_call(std::optional<CsValue> receiver,
                                const CsHelperCall& call,
                                std::vector<EvalResult> arguments,
                                std::vector<TypeBinding> bindings,
                                std::uint32_t depth);

 private:
  using MemoKey = std::tuple<std::string, std::string, std::uint32_t>;
  std::optional<EvalResult> find_member_value(std::string_view full_name,
                                              std::string_view member,
                                              std::uint32_t depth);
  std::map<MemoKey, std::optional<EvalResult>, std::less<>> member_values_;
  std::map<MemoKey, bool, std::less<>> declared_members_;
  std::unordered_map<const CsTypeDecl*, std::vector<std::string>> enclosing_names_;
  std::unordered_map<const CsTypeDecl*, std::string> full_names_;
};

// The state of an invocation that waits for its arguments or its receiver.
struct EvalCallState {
  std::string method;
  std::string kind;                 // an entry point's element kind
  std::optional<CsValue> receiver;  // a chain waiting for its call's arguments
  std::optional<CsHelperCall> helper;
  std::vector<TypeBinding> bindings;
};

// One expression under evaluation. `pending` are the sub-expressions it waits for, `got` the
// results that came back, in the same order.
struct EvalFrame {
  explicit EvalFrame(const CsExpr* e) : expr(e) {}
  const CsExpr* expr;
  std::uint8_t stage = 0;
  std::vector<const CsExpr*> pending;
  std::vector<EvalResult> got;
  std::unique_ptr<EvalCallState> call;
};

// What a frame does next: evaluate a sub-expression, or finish with a result.
struct EvalStep {
  const CsExpr* need = nullptr;
  std::optional<EvalResult> done;
};
inline EvalStep finish_step(EvalResult result) {
  return EvalStep{nullptr, std::move(result)};
}
inline EvalStep need_step(const CsExpr* expression) {
  return EvalStep{expression, std::nullopt};
}
// The next pending sub-expression, or null when every one has come back.
inline const CsExpr* next_pending(const EvalFrame& frame) {
  return frame.got.size() < frame.pending.size() ? frame.pending[frame.got.size()] : nullptr;
}

class EvalMachine {
 public:
  EvalMachine(EvalContext& in_context, const EvalScope& in_scope, std::uint32_t at_depth)
      : context(in_context), scope(in_scope), depth(at_depth) {}
  EvalResult run(const CsExpr& root);

  EvalContext& context;
  const EvalScope& scope;
  const std::uint32_t depth;
};

// "`{}` cannot be read from source".
EvalResult cannot_be_read(const CsExpr& expression);
// The invocation half of the machine.
EvalStep step_invocation(EvalMachine& machine, EvalFrame& frame);

}  // namespace aw::cli
