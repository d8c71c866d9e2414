// Method bodies: the header, one walk of the IL keeping the token-bearing instructions, the local
// variable types and the string literals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "extract-dotnet/assembly/image.h"
#include "extract-dotnet/assembly/metadata.h"
#include "extract-dotnet/assembly/signature.h"

namespace aw::dotnet {

enum class IlOperandKind : std::uint8_t { kMethod, kConstructor, kField, kType, kToken, kString };

struct IlReference {
  std::uint32_t offset = 0;
  std::uint32_t token = 0;
  std::uint16_t opcode = 0;  // one-byte opcode, or 0xFE00 plus the second byte
  IlOperandKind operand_kind = IlOperandKind::kMethod;
};

struct BodyString {
  std::uint32_t offset = 0;
  std::string text;
};

// A typed `catch` clause of the body's exception-handling table.
struct CatchClause {
  std::uint32_t handler_offset = 0;
  std::uint32_t class_token = 0;  // a TypeDef, TypeRef or TypeSpec token
};

struct MethodBody {
  std::vector<IlReference> instructions;
  std::vector<CatchClause> catches;
  std::uint32_t local_signature_token = 0;
  std::vector<SignatureType> locals;
  std::vector<BodyString> strings;
};

// None for RVA 0.
Md<std::optional<MethodBody>> read_method_body(const AssemblyImage& image, const Metadata& md,
                                               std::uint32_t rva);

Md<std::vector<IlReference>> walk_il(Bytes code);

// The typed clauses of the sections that follow a fat body's code, from `at` (4-aligned) on.
Md<std::vector<CatchClause>> read_exception_sections(Bytes body, std::uint64_t at);

}  // namespace aw::dotnet
