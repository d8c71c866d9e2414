// Signature blobs decoded into types held as flat node lists, and the MemberRef and MethodSpec
// rows whose substance is a signature.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "extract-dotnet/assembly/metadata.h"

namespace aw::dotnet {

struct TypeHandle {
  std::uint8_t table = 0;  // 0x02 TypeDef, 0x01 TypeRef, 0x1B TypeSpec
  std::uint32_t row = 0;   // 1-based
  friend bool operator==(const TypeHandle&, const TypeHandle&) = default;
};

enum class SignatureKind : std::uint8_t {
  kPrimitive,
  kNamed,
  kGenericInstance,
  kSzArray,
  kArray,
  kPointer,
  kByRef,
  kTypeParameter,
  kMethodParameter,
  kFunctionPointer,
  kModified,
  kPinned,
};

// One node of a decoded type. Children follow their parent in pre-order (the blob's own order):
// GenericInstance has the generic type then the arguments; FunctionPointer the return type then
// the parameters; Modified the inner type; the wrappers their element.
struct SignatureNode {
  SignatureKind kind = SignatureKind::kPrimitive;
  bool flag = false;          // Named: value type; Modified: required; FunctionPointer: has this
  std::uint8_t code = 0;      // Primitive: its element byte; Array: the rank
  std::uint32_t number = 0;   // parameter number; FunctionPointer: generic parameter count
  TypeHandle handle;          // Named, Modified (the modifier)
  std::uint32_t children = 0;
  std::uint32_t size = 1;     // nodes of this subtree, itself included
};

// A decoded type: a self-contained list of nodes, the root first. Copies are plain vector copies,
// so nesting never drives the call stack.
struct SignatureType {
  std::vector<SignatureNode> nodes;

  const SignatureNode& root() const { return nodes.front(); }
  SignatureKind kind() const { return nodes.front().kind; }
  // Index of the `k`-th child of the node at `i`.
  std::size_t child(std::size_t i, std::uint32_t k) const;
  // A copy of the subtree at `i`.
  SignatureType subtree(std::size_t i) const;
};

// The full CLR name of a primitive element byte, or empty for another byte.
std::string_view primitive_name(std::uint8_t code);

struct MethodSignature {
  std::vector<SignatureType> parameters;
  SignatureType return_type;
  std::uint32_t generic_parameter_count = 0;
  bool has_this = false;
};

Md<SignatureType> decode_signature_type(ByteCursor& c, std::uint32_t depth);
Md<TypeHandle> decode_type_handle(ByteCursor& c);
Md<MethodSignature> decode_method_signature(ByteCursor& c, std::uint32_t depth);
Md<SignatureType> decode_field_signature(Bytes blob);
Md<MethodSignature> decode_property_signature(Bytes blob);
Md<std::vector<SignatureType>> decode_local_variable_signature(Bytes blob);
Md<std::vector<SignatureType>> decode_method_spec_blob(Bytes blob);

// Appends, depth first, every handle the type names.
void collect_type_handles(const SignatureType& type, std::vector<TypeHandle>& out);

struct MemberReferenceParentNone {};
using MemberReferenceParent = std::variant<MemberReferenceParentNone, TypeHandle, std::uint32_t>;
using MemberReferenceSignature = std::variant<SignatureType, MethodSignature>;

struct MemberReference {
  std::string name;
  MemberReferenceSignature signature;
  MemberReferenceParent parent;  // a type, a MethodDef row as stored, or none
};

struct MethodSpecification {
  std::vector<SignatureType> arguments;
  bool method_is_member_reference = false;
  std::uint32_t method_row = 0;
};

Md<MemberReference> read_member_reference(const Metadata& md, std::uint32_t row);
Md<MethodSpecification> read_method_specification(const Metadata& md, std::uint32_t row);

}  // namespace aw::dotnet
