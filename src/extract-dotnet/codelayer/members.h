// The members of one declared type (fields, properties, methods) as member elements with their
// edges and calls, and custom attributes as attribute elements with their edges.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "extract-dotnet/assembly/attribute.h"
#include "extract-dotnet/assembly/body_references.h"
#include "extract-dotnet/assembly/read.h"
#include "extract-dotnet/assembly/type_name.h"
#include "extract-dotnet/codelayer/builder.h"
#include "extract-dotnet/codelayer/element_edges.h"
#include "extract-dotnet/codelayer/type_reference.h"
#include "model/code_layer.h"

namespace aw::dotnet {

// What the member phase reads of the type being built; everything is borrowed.
struct TypeScope {
  const TypeIndex& index;
  // The PDB data of every input by position, which place the edges of method bodies.
  std::span<const AssemblyDebugData> debug;
  std::span<const AssemblyCodeInput> inputs;
  std::uint64_t position;
  const TypeDefinition& type;
  // The full name with every "+" written "/", for member names.
  std::string declaring;
  // The type's file and line, no column.
  model::Location location;
  GenericContext context;
  // Where the walks of the bodies take their call targets from, when given.
  CallTargetCache* calls = nullptr;
  // Whether the member edges without a file of their own are of no use beyond the members'
  // dependencies (the module edges are summarised and the type has no file either): they are
  // then left out of `MemberPhaseOutput::edges`.
  bool fileless_edges_unused = false;
};

// The calls made by one type's methods, in production order. A call keeps its callee text and
// borrows its caller's name and its file from `callers` and `documents`, which hold each text
// once: the calls are many, and most callers make several. The borrowed texts stay in place
// while the record lives (`callers` is reserved before it grows, `documents` is a list).
struct TypeCalls {
  struct Caller {
    std::string from;
    std::optional<std::string> file;  // the method's own file, for calls without a document
  };
  struct Call {
    std::string to;
    const std::string* from = nullptr;
    const std::string* file = nullptr;  // none when null
    std::optional<std::uint32_t> line;
    std::optional<std::uint32_t> column;
  };
  std::vector<Caller> callers;
  std::list<std::string> documents;
  std::vector<Call> calls;
};

// The call element of `call`, its texts copied.
model::CallElement call_element(const TypeCalls::Call& call);

// What the member phase gives for one type, each list in production order.
struct MemberPhaseOutput {
  std::vector<model::MemberElement> members;
  std::vector<PendingEdge> edges;  // without the unused ones (see `TypeScope`)
  std::vector<model::AttributeElement> attributes;
  std::vector<std::string> method_files;
};

// The fields, then the properties, then the methods of the type. Typeof edges of member
// attributes go to `type_edges`, calls to `calls` (empty before); `out.attributes` may already hold
// the type's own attribute elements, which stay first.
void run_member_phase(const TypeScope& scope,
                      std::vector<PendingEdge>& type_edges,
                      TypeCalls& calls,
                      MemberPhaseOutput& out);

// The edges of one method body as the body analysis gives them, with its kinds, forms, members,
// positions, reflection marks and call texts.
std::vector<PendingEdge> body_edges(const TypeScope& scope, const MethodDefinition& method);

// The attribute elements of `attributes` on `target` at `location`, their attribute edges (to
// `attribute_edges`) and the typeof edges of their System.Type arguments (to `typeof_edges`).
// Records left undecoded are decoded again with every loaded assembly's enums known.
void add_custom_attributes(const TypeIndex& index,
                           std::uint64_t position,
                           std::string_view target,
                           const std::vector<CustomAttributeRecord>& attributes,
                           const model::Location& location,
                           std::vector<PendingEdge>& attribute_edges,
                           std::vector<PendingEdge>& typeof_edges,
                           std::vector<model::AttributeElement>& elements);

// The underlying element code of an enum, searched across every loaded assembly; made for the
// decoding of one attribute at `position`.
class CodeLayerEnumResolver : public EnumResolver {
 public:
  CodeLayerEnumResolver(const TypeIndex& index, std::uint64_t position);

  std::optional<std::uint8_t> by_name(std::string_view serialized) const override;
  std::optional<std::uint8_t> by_handle(TypeHandle handle) const override;

 private:
  std::optional<std::uint8_t> search(std::string_view full_name) const;

  const TypeIndex& index_;
  std::uint64_t position_;
};

// The enum's element code from its first "value__" field, if that field has a primitive type
// from Boolean to UInt64.
std::optional<std::uint8_t> enum_value_field_code(const TypeDefinition& type);

// A member element with these four values, every optional key absent and both lists empty.
model::MemberElement init_member_element(std::string declaring_type,
                                         std::string name,
                                         std::string kind,
                                         model::Location location);

// `edges_to_element_dependencies` of `edges` in the canonical order of the layer (target, kind,
// member, line, form; equal entries once), put there while the element is built on the pool,
// so that the canonical order of the whole layer finds each list already in order.
model::ElementDependencies ordered_element_dependencies(
    const TypeIndex& index, const std::vector<PendingEdge>& edges);

// The entries of `lists`, each in the canonical order of `ordered_element_dependencies` without
// repeats, merged in that order with each entry once: what `ordered_element_dependencies` gives
// for all their edges together. When `spare` is one of `lists`, its entries are moved rather
// than copied (it is left with moved-from entries).
model::ElementDependencies merge_element_dependencies(
    std::span<const model::ElementDependencies* const> lists,
    model::ElementDependencies* spare = nullptr);

// The visibility word of field and method flags, and its rank among the words (private lowest).
std::string_view member_visibility(std::uint16_t flags);
int member_visibility_rank(std::uint16_t flags);

// The use that a type-level handle stands for: TypeSpecs are walked (from depth 1, one step
// already spent), other handles resolved without arguments; nothing for a TypeSpec out of range
// or a walk without result.
std::optional<TypeUse> handle_type_use(const TypeIndex& index,
                                       std::uint64_t position,
                                       TypeHandle handle,
                                       const GenericContext& context);

}  // namespace aw::dotnet
