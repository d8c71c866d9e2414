// Fuzzes the reader of voduvovuru-zarevad's package.json: any bytes in the file give a package
// whose paths are absolute, or an error naming the file, never a crash.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "extract-ts/node_sidecar.h"
#include "scratch_folder.h"

namespace {

const std::string& folder() {
  return aw::fuzz::scratch_folder("aw-package-fuzz");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(folder() + "/package.json", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto package = aw::ts::read_voduvovuru_zarevad_package(folder());
  // The command and the entry are joined to the package's folder as paths join: a relative one
  // lies below it, an absolute one stands for itself. Either way the result is absolute.
  if (const auto* found = std::get_if<aw::ts::VoduvovuruZarevadPackage>(&package)) {
    if (found->root != folder() || !found->bin.starts_with('/') || !found->entry.starts_with('/')) {
      std::abort();
    }
  }
  return 0;
}
