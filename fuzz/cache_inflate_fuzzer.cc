// Fuzzes the bounded inflation of compressed cache entries: no stream crashes it or makes it
// give more than its limit, and our own level-1 stream of any input inflates back to it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cli/cache/files.h"
#include "cli/cache/testing/cache_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  constexpr std::uint64_t kLimit = 1 << 16;
  auto plain = aw::cli::cache::zlib_inflate(bytes, kLimit);
  if (plain && plain->size() > kLimit) {
    std::abort();
  }
  auto back = aw::cli::cache::zlib_inflate(aw::cli::cache::zlib_compress(bytes), kLimit + size);
  if (!back || *back != bytes) {
    std::abort();
  }
  return 0;
}
