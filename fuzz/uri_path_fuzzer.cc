// Fuzzes the editor server's mapping of document URIs to repository paths: the input is a URI,
// a NUL, then the working directory. A path comes back only for file:// URIs, always as valid
// UTF-8 and never with a backslash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/utf8.h"
#include "cli/serve/lsp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t nul = input.find('\0');
  std::string_view uri = input.substr(0, nul);
  std::string_view root =
      nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
  std::optional<std::string> path = aw::cli::uri_to_repository_path(uri, root);
  AW_CHECK(path.has_value() == uri.starts_with("file://"));
  if (path) {
    AW_CHECK(aw::base::is_valid_utf8(*path));
    AW_CHECK(path->find('\\') == std::string::npos);
  }
  return 0;
}
