// Attribute records: decoded values with the System.Type arguments picked out.
#include "extract-dotnet/codelayer/attribute_record.h"

#include "extract-dotnet/assembly/attribute.h"

namespace aw::dotnet {

CustomAttributeRecord decode_attribute_record(TypeHandle attribute_type,
                                              Bytes blob,
                                              const std::vector<SignatureType>& parameter_types,
                                              const EnumResolver& resolver) {
  CustomAttributeRecord record;
  // Set before decoding, so that a record left undecoded still tells which attribute it belongs
  // to.
  record.attribute_type = attribute_type;
  auto value = decode_custom_attribute_value(blob, parameter_types, resolver);
  if (!value) {
    // The argument lists stay empty here, so a set undecoded is what separates a fault from an
    // attribute without arguments.
    record.undecoded =
        UndecodedAttribute{std::vector<std::uint8_t>(blob.begin(), blob.end()), parameter_types};
    return record;
  }
  // The decoded value is local to this call, so its lists can be moved out.
  record.arguments = std::move(value->fixed_arguments);
  record.named = std::move(value->named_arguments);
  record.type_names = std::move(value->type_values);
  return record;
}

}  // namespace aw::dotnet
