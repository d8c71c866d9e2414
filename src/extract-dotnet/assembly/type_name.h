// Type names as text across all loaded assemblies, bounded by depth 128 and a per-rendering
// budget of characters and nodes; "?" stands where a bound is reached.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "extract-dotnet/assembly/read.h"
#include "extract-dotnet/assembly/signature.h"

namespace aw::dotnet {

struct GenericContext {
  std::optional<std::string> type_owner;
  std::vector<std::string> type_parameters;
  std::optional<std::string> method_owner;
  std::vector<std::string> method_parameters;
};

struct RenderBudget {
  std::int64_t characters = 1048576;
  std::int32_t nodes = 16384;
};

enum class NameForm : std::uint8_t { kMetadata, kDisplay };  // "+" or "/" between nested names

std::string render_signature_type_name(const TypeIndex& index, std::uint64_t position,
                                       const SignatureType& type, const GenericContext& context,
                                       NameForm form, std::uint32_t depth, RenderBudget& budget);

std::string render_type_handle_name(const TypeIndex& index, std::uint64_t position,
                                    std::uint32_t row, std::uint8_t table,
                                    const GenericContext& context, NameForm form,
                                    std::uint32_t depth, RenderBudget& budget);

}  // namespace aw::dotnet
