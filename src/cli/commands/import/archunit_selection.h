// The calls of the chain evaluator: ArchUnitNET entry points (`Classes()`, also imported with
// `using static`), `Slices()`, NetArchTest's `Types.InAssembly(...)` and its kin, the fluent calls
// that a chain records without giving them a meaning, the assembly sources of .NET reflection,
// ArchUnitNET's architecture look-ups, and the calls of methods declared in the test sources
// (static, by simple name, and extension methods on a chain).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/import/archunit_eval.h"
#include "cli/commands/import/archunit_value.h"
#include "cli/commands/import/cs_expr.h"

namespace aw::cli {

// The element kind word of an ArchUnitNET entry point ("Classes" gives "class"), or none.
std::optional<std::string_view> archunit_entry_kind(std::string_view method);
// "InAssembly", "InAssemblies", "InNamespace", "InCurrentDomain", "FromFile", "FromPath".
bool is_netarchtest_entry_method(std::string_view method);
// "GetIType", "GetClassOfType", ...: the architecture look-ups that give a type.
bool is_architecture_lookup(std::string_view method);
// A name of the fluent vocabulary: `That`, `Should`, `Because`, ..., or an element predicate in
// its selection or condition form (`ResideInNamespace`, `HaveNameEndingWith`, `NotBeSealed`).
bool is_fluent_method_name(std::string_view method);

// Evaluates an `Invocation` expression in the scope at the depth.
EvalResult evaluate_invocation(const CsSourceSet& sources,
                               const EvalScope& scope,
                               const CsExpr& invocation,
                               std::uint32_t depth);

// Whether any declaration of the sources has an extension method of that name.
bool extension_method_declared(const CsSourceSet& sources, std::string_view method);
// The assembly of that name with the folder of the project that builds it, when known.
CsValue make_assembly_value(const CsSourceSet& sources, const std::string& name);
// The assembly that declares the type, or "the assembly of `{}` is not known from the sources
// read".
EvalResult assembly_of_type(const CsSourceSet& sources, const TypeValue& type);
// The assembly name of the project above the file, when one was found.
std::optional<std::string> find_project_assembly_of_file(const CsSourceSet& sources,
                                                         const std::string& file);
// The rendered expression's text after its last "." (all of it when it has none).
std::string nameof_last_segment(std::string_view rendered);
// Appends the call to the chain: its calls and its text ("{text}.{name}({arguments})").
void push_chain_call(ChainValue& chain, ChainCall call, std::string_view rendered_arguments);

}  // namespace aw::cli
