// Custom attributes: the value blob decoder, enum underlying types and the collection of every
// CustomAttribute row of an assembly grouped by parent.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "extract-dotnet/assembly/metadata.h"
#include "extract-dotnet/assembly/signature.h"
#include "extract-dotnet/codelayer/attribute_record.h"

namespace aw::dotnet {

struct CustomAttributeValue {
  std::vector<std::string> fixed_arguments;
  std::vector<std::pair<std::string, std::string>> named_arguments;
  // The System.Type values among the fixed arguments, boxed in `object` or held in arrays
  // included, in blob order; a null type is left out.
  std::vector<std::string> type_values;
};

struct EnumUnderlyingTypes {
  std::map<std::uint32_t, std::uint8_t> by_definition;
  std::map<std::string, std::uint8_t, std::less<>> by_name;
};

// Answers the underlying element code of an enum named by a serialized name or by a handle.
class EnumResolver {
 public:
  EnumResolver(const EnumUnderlyingTypes& types, std::span<const std::string> type_reference_names)
      : types_(types), type_reference_names_(type_reference_names) {}
  virtual ~EnumResolver() = default;

  virtual std::optional<std::uint8_t> by_name(std::string_view serialized) const;
  virtual std::optional<std::uint8_t> by_handle(TypeHandle handle) const;

 private:
  const EnumUnderlyingTypes& types_;
  std::span<const std::string> type_reference_names_;
};

std::optional<std::uint8_t> underlying_type_of_primitive(std::string_view name);
std::optional<std::uint8_t> well_known_enum_underlying_type(std::string_view full_name);
std::string_view strip_assembly_qualification(std::string_view text);

Md<CustomAttributeValue> decode_custom_attribute_value(
    Bytes blob, const std::vector<SignatureType>& parameter_types, const EnumResolver& resolver);

Md<EnumUnderlyingTypes> collect_enum_underlying_types(const Metadata& md,
                                                      std::span<const std::string> type_full_names);

// Parent (table, row) -> its attributes in CustomAttribute row order.
using AttributeKey = std::pair<std::uint8_t, std::uint32_t>;
using AttributeMap = std::map<AttributeKey, std::vector<CustomAttributeRecord>>;

Md<AttributeMap> collect_custom_attributes(const Metadata& md,
                                           std::span<const MemberReference> member_references,
                                           const EnumResolver& resolver);

// The rows of an owner's member list: start = min(L(k), N + 1), end = min(L(k + 1), N + 1) or
// N + 1 for the last owner, never below start.
struct RowRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};
RowRange member_range(std::span<const std::uint32_t> list, std::size_t owner_index,
                      std::uint32_t member_rows);

// Every value of one column, rows 1 to the table's row count.
Md<std::vector<std::uint32_t>> read_column(const Metadata& md, TableId t, std::uint32_t column);

}  // namespace aw::dotnet
