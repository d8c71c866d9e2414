// Fuzzes the solution reader in both forms: any text gives a sorted, duplicate-free list of
// project paths or an error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "extract-dotnet/discover/paths.h"
#include "extract-dotnet/discover/solution.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace aw::dotnet;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const char* name : {"/repo/App.sln", "/repo/App.slnx"}) {
    DiscoveryResult<std::vector<std::string>> listed = read_solution_text(text, name);
    if (!listed.has_value()) {
      continue;
    }
    for (std::size_t i = 1; i < listed->size(); ++i) {
      AW_CHECK(compare_path_texts((*listed)[i - 1], (*listed)[i]) < 0);
    }
  }
  return 0;
}
