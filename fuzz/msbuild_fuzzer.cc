// Fuzzes the MSBuild reader with property evaluation: reading any text and evaluating every
// property it defines never crashes, and expansion stays within its output bound.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "extract-dotnet/discover/msbuild.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace aw::dotnet;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  DiscoveryResult<MsbuildDocument> doc = read_msbuild_text(text, "fuzz.csproj");
  if (!doc.has_value()) {
    return 0;
  }
  // The document serves both as the project and as its one props file.
  std::vector<PropsFile> props = {
      PropsFile{"/props", std::make_shared<const MsbuildDocument>(*doc)}};
  PropertyContext context{&*doc, &props, "Fuzz", "Debug", std::filesystem::path("/repo"), ""};
  for (const auto& [name, value] : doc->properties) {
    std::optional<std::string> evaluated = evaluate_msbuild_property(context, name);
    AW_CHECK(!evaluated || evaluated->find("$(") == std::string::npos);
    std::string in_props = expand_property_references(value, [&props](std::string_view ref) {
      return resolve_props_file_property(props[0], ref);
    });
    AW_CHECK(in_props.size() <= 0x8000 + value.size() || in_props == value);
  }
  return 0;
}
