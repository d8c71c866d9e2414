// Fuzzes the IL walk: every recorded instruction lies inside the code.
#include <cstddef>
#include <cstdint>

#include "extract-dotnet/assembly/body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace aw::dotnet;
  auto refs = walk_il(Bytes(data, size));
  if (refs) {
    for (const IlReference& r : *refs) {
      AW_CHECK(r.offset < size);
    }
  }
  return 0;
}
