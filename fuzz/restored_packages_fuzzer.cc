// Fuzzes the reader of a restore's project.assets.json: any bytes give a map, never a crash, and
// every name in it is the lower-cased simple name of an assembly of a package with a version.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/result.h"
#include "extract-dotnet/discover/paths.h"
#include "extract-dotnet/discover/restored_packages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace aw::dotnet;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& [name, package] : restored_packages_of(text)) {
    AW_CHECK(!name.empty() && ascii_lower(name) == name);
    AW_CHECK(!package.name.empty() && package.version && !package.version->empty());
  }
  return 0;
}
