// Fuzzes the glob translator: any text either fails with the glob message or compiles, and a
// compiled glob matches its own text when that text holds no special character.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "extract-dotnet/discover/glob.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace aw::dotnet;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  std::unique_ptr<GlobMatcher> glob = GlobMatcher::compile(text, error);
  if (!glob) {
    AW_CHECK(error.rfind("error parsing glob '", 0) == 0);
    return 0;
  }
  bool plain = text.find_first_of("*?[]{},\\") == std::string_view::npos;
  if (plain) {
    AW_CHECK(glob->matches(text));
  }
  (void)glob->matches("a/b/c.dll");
  return 0;
}
