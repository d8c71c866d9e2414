// Fuzzes compiled mode on one assembly: the bytes are the only built assembly of a repository
// (read through `directories`), and also a copy beside it that the reference search may reach.
// Any bytes give an extraction or an error, never a crash; an extraction's modules are sorted.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "extract-dotnet/compiled/driver.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

const fs::path& root() {
  static const fs::path made = [] {
    fs::path p = aw::fuzz::scratch_folder("aw-compiled-fuzz");
    fs::create_directories(p / "lib");
    return p;
  }();
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path& r = root();
  {
    std::ofstream out(r / "lib/App.dll", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  aw::config::DotnetOptions options;
  options.directories = std::vector<aw::config::DirectoryFilter>{{(r / "lib").string(), {}}};
  options.include_dependencies = size % 2 == 0;
  auto run = aw::dotnet::run_dotnet_compiled_mode(r, options);
  if (auto* x = std::get_if<aw::model::Extraction>(&run)) {
    for (std::size_t i = 1; i < x->modules.size(); ++i) {
      if (x->modules[i].source < x->modules[i - 1].source) {
        std::abort();
      }
    }
  }
  return 0;
}
