// The form in which a type model keeps one custom attribute, and its decoding from a value blob.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "extract-dotnet/assembly/signature.h"

namespace aw::dotnet {

class EnumResolver;

struct UndecodedAttribute {
  std::vector<std::uint8_t> blob;
  std::vector<SignatureType> parameter_types;
};

struct CustomAttributeRecord {
  std::vector<std::string> arguments;
  std::vector<std::pair<std::string, std::string>> named;
  // The System.Type values of the fixed arguments (boxed or in arrays too), "null" left out.
  std::vector<std::string> type_names;
  std::optional<UndecodedAttribute> undecoded;
  TypeHandle attribute_type;
};

// Decodes `blob` for a constructor with `parameter_types`; never fails: a fault leaves the record
// undecoded, keeping copies of the blob and the parameter types.
CustomAttributeRecord decode_attribute_record(TypeHandle attribute_type,
                                              Bytes blob,
                                              const std::vector<SignatureType>& parameter_types,
                                              const EnumResolver& resolver);

}  // namespace aw::dotnet
