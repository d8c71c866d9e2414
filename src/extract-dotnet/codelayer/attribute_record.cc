// Attribute records: decoded values with the System.Type arguments picked out.
#include "extract-dotnet/codelayer/attribute_record.h"

#include <algorithm>

#include "extract-dotnet/assembly/attribute.h"

namespace aw::dotnet {

CustomAttributeRecord decode_attribute_record(TypeHandle attribute_type,
                                              Bytes blob,
                                              const std::vector<SignatureType>& parameter_types,
                                              const EnumResolver& resolver) {
  CustomAttributeRecord record;
  record.attribute_type = attribute_type;
  auto value = decode_custom_attribute_value(blob, parameter_types, resolver);
  if (!value) {
    record.undecoded =
        UndecodedAttribute{std::vector<std::uint8_t>(blob.begin(), blob.end()), parameter_types};
    return record;
  }
  record.arguments = std::move(value->fixed_arguments);
  record.named = std::move(value->named_arguments);
  std::size_t n = std::min(record.arguments.size(), parameter_types.size());
  for (std::size_t i = 0; i < n; ++i) {
    const SignatureType& t = parameter_types[i];
    std::size_t at = 0;
    while (t.nodes[at].kind == SignatureKind::kModified ||
           t.nodes[at].kind == SignatureKind::kPinned) {
      at = at + 1;
    }
    const SignatureNode& node = t.nodes[at];
    if (node.kind == SignatureKind::kNamed && !node.flag && record.arguments[i] != "null") {
      record.type_names.push_back(record.arguments[i]);
    }
  }
  return record;
}

}  // namespace aw::dotnet
