// The fixed addresses and the key of the outputs: the SARIF schema's address, the project page
// that SARIF names as the tool's information address, and the anonymiser key of the
// conformance bridge. Kept together so that changing one is one edit.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace aw::report {

// The published SARIF 2.1.0 JSON schema.
inline constexpr std::string_view kSarifSchemaUri =
    "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/sarif-schema-2.1.0.json";

// The tool's project page.
inline constexpr std::string_view kToolInformationUri = "https://github.com/archwarden/archwarden";

// The program's version as SARIF's semanticVersion.
inline constexpr std::string_view kToolSemanticVersion = "0.1.2";

// The key of the random-text export of the conformance bridge: the same for every request.
inline constexpr std::array<std::uint8_t, 32> kBridgeRandomTextKey = {
    0x61, 0x72, 0x63, 0x68, 0x77, 0x61, 0x72, 0x64, 0x65, 0x6e, 0x2f, 0x62, 0x72, 0x69, 0x64, 0x67,
    0x65, 0x2f, 0x72, 0x61, 0x6e, 0x64, 0x6f, 0x6d, 0x2d, 0x74, 0x65, 0x78, 0x74, 0x2f, 0x76, 0x31};

}  // namespace aw::report
