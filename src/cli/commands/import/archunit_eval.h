// The chain evaluator of the C# test importer. It never runs a test: it walks an expression of
// the test sources in the context of the declarations the source models hold, and gives a value
// or a one-sentence message quoting the C# in backticks. It reads literals, strings with their
// concatenation and interpolation, locals, fields and properties (also of base classes),
// constructor parameters that an xUnit class fixture fills, member access on types, assemblies
// and instances, `typeof`, object, array, collection and tuple creation, and calls: the
// ArchUnitNET and NetArchTest chains and the helper methods declared in the test sources.
//
// Depth: evaluation enters a declaration (a member's value, a parameter's default, a helper's
// body) one level deeper; at depth 25 it stops with "`...` refers to itself", which ends every
// loop through fields, properties and helpers. Sub-expressions stay at their parent's depth and
// are evaluated on an explicit stack, so no chain is too long to read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/commands/import/archunit_value.h"
#include "cli/commands/import/cs_expr.h"
#include "cli/commands/import/cs_model.h"
#include "cli/commands/import/cs_syntax.h"
#include "cli/commands/import/dotnet_names.h"

namespace aw::cli {

// The depth at which an evaluation ends as referring to itself.
inline constexpr std::uint32_t kEvalDepthLimit = 25;

// One file of an import run: the path it was read from, its display text and its model.
struct CsSourceFile {
  std::string path;
  std::string display;
  CsFileModel model;
};

struct CsDeclarationCache;

// The files of an import run (test files first, then declaration files) and the type index.
// Fill it completely before the first evaluation; the evaluator only reads it (a look-up table
// of its declarations is built on first use and kept beside it).
struct CsSourceSet {
  std::vector<CsSourceFile> files;
  CsTypeIndex index;
  std::uint64_t test_file_count = 0;
  bool uses_enhanced_netarchtest = false;

  std::shared_ptr<CsDeclarationCache> declaration_cache = make_declaration_cache();
  static std::shared_ptr<CsDeclarationCache> make_declaration_cache();
};

// A local or parameter: its name, the expression it was bound from (a parameter: the `Name` of
// its name) and its result; a failed local keeps its message until it is read.
struct LocalBinding {
  std::string name;
  CsExpr expression;
  EvalResult value;
};

// A type parameter bound to a type by a helper call.
struct TypeBinding {
  std::string name;
  CsTypeName type;
};

// Where an expression is evaluated. Later bindings hide earlier ones.
struct EvalScope {
  std::vector<LocalBinding> locals;
  std::vector<TypeBinding> type_bindings;
  std::string file;                   // the path of the file whose code is evaluated
  const CsTypeDecl* owner = nullptr;  // the declaration whose code is evaluated
};

// The scope of a declaration's own code: no locals, no type bindings.
EvalScope make_class_scope(const std::string& file, const CsTypeDecl& owner);

// Evaluates the expression in the scope at the depth (0 for a caller outside the evaluator).
EvalResult evaluate_cs_expression(const CsSourceSet& sources,
                                  const EvalScope& scope,
                                  const CsExpr& expression,
                                  std::uint32_t depth);

// The first declaration (in file order, then declaration order) whose full name is given.
const CsTypeDecl* find_declared_class(const CsSourceSet& sources, std::string_view full_name);
// The file that declares it, or null when no declaration has the full name.
const CsSourceFile* find_declared_class_file(const CsSourceSet& sources,
                                             std::string_view full_name);

// A written type in the scope: a lone name first among the type bindings, else resolved against
// the owner's namespace, enclosing names and usings and the index; the resolution's message
// passes unchanged.
Result<CsTypeName> resolve_cs_type_name(const CsSourceSet& sources,
                                        const EvalScope& scope,
                                        const CsTypeRef& type);

// Whether a local of that name exists, or the owner (or a base of it) declares such a member.
bool is_local_or_member(const CsSourceSet& sources, const EvalScope& scope, std::string_view name);
// Whether the declared class of that full name, or one of its bases, has a member of that name;
// false at depth 25 and above.
bool class_declares_member(const CsSourceSet& sources,
                           std::string_view full_name,
                           std::string_view member,
                           std::uint32_t depth);
// The value of the member of the declared class (the last declaration of that name wins, then
// its bases in order), evaluated in the class's own scope one level deeper, where a value that a
// constructor assigns sees that constructor's parameters first; none when not found.
std::optional<EvalResult> lookup_member_value(const CsSourceSet& sources,
                                              std::string_view full_name,
                                              std::string_view member,
                                              std::uint32_t depth);
// A primary-constructor or constructor parameter of the owner: an instance of its class fixture
// when the owner implements `IClassFixture<T>` of a declared class; none when the owner has no
// parameter of that name.
std::optional<EvalResult> evaluate_constructor_parameter(const CsSourceSet& sources,
                                                         const EvalScope& scope,
                                                         std::string_view name);

// A call of a method declared in the sources: the rendered call, the chosen method, the
// arguments as written and the type arguments written in the call.
struct CsHelperCall {
  std::string text;
  CsOverloadCandidate method;
  const std::vector<CsArgument>* arguments = nullptr;
  std::vector<CsTypeRef> type_arguments;
};
// Binds the arguments (evaluated in the caller's scope) to the method's parameters and
// evaluates its single returned expression one level deeper; a receiver fills the first
// parameter of an extension method. A failure inside is wrapped as "{} (in `{}`, called by
// `{}`)".
EvalResult evaluate_helper_method_call(const CsSourceSet& sources,
                                       const EvalScope& scope,
                                       std::optional<CsValue> receiver,
                                       const CsHelperCall& call,
                                       std::uint32_t depth);

// The one candidate that takes `count` arguments, by parameter counts alone, or the message
// that none or several do.
Result<CsOverloadCandidate> filter_overloads_by_argument_count(
    const std::vector<CsOverloadCandidate>& candidates,
    std::string_view call_text,
    std::string_view method_name,
    std::size_t count);

}  // namespace aw::cli
