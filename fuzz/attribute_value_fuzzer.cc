// Fuzzes the custom-attribute value decoder: the first byte picks constructor parameter types,
// the rest is the value blob.
#include <cstddef>
#include <cstdint>

#include "extract-dotnet/assembly/attribute.h"

// Builds a parameter list from the first byte and decodes the remaining bytes against it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace aw::dotnet;
  if (size < 1) {
    return 0;
  }
  static const std::uint8_t kElements[][4] = {
      {0x06, 0x0E},       {0x06, 0x1C}, {0x06, 0x1D, 0x08}, {0x06, 0x11, 0x05},
      {0x06, 0x12, 0x09}, {0x06, 0x02}, {0x06, 0x0D},       {0x06, 0x1D, 0x1C}};
  std::vector<SignatureType> params;
  for (int bit = 0; bit < 8; ++bit) {
    // Bit n takes row n, so 0x05 gives rows 0 and 2, in that order.
    if (data[0] >> bit & 1) {
      const std::uint8_t* e = kElements[bit];
      // Short rows are zero-filled to four bytes, so {0x06, 0x0E} has length 2 and {0x06, 0x1D,
      // 0x08} has 3.
      std::size_t n = e[2] == 0 ? 2 : 3;
      params.push_back(*decode_field_signature(Bytes(e, n)));
    }
  }
  EnumUnderlyingTypes enums;
  enums.by_name["E"] = 0x05;
  std::vector<std::string> refs{"System.AttributeTargets"};
  EnumResolver resolver(enums, refs);
  auto record = decode_attribute_record({0x01, 1}, Bytes(data + 1, size - 1), params, resolver);
  // A one-byte input leaves an empty blob, which is exempt from the argument count.
  AW_CHECK(record.undecoded.has_value() || record.arguments.size() == params.size() ||
           size - 1 == 0);
  return 0;
}
