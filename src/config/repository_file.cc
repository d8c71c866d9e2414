// Resolving configuration-named files inside the repository.
#include "config/repository_file.h"

#include <fmt/format.h>

#include "config/configuration_error.h"

namespace aw::config {

namespace fs = std::filesystem;

Result<fs::path> resolve_repository_file(const fs::path& root,
                                         const fs::path& base,
                                         std::string_view text,
                                         std::string_view key) {
  auto outside = [&]() {
    return invalid_configuration(
        fmt::format("`{}` names `{}`, which lies outside the repository; name a file inside it",
                    key, text),
        std::string(key));
  };
  fs::path named(text);
  fs::path joined = named.is_absolute() ? named : base / named;
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(joined, ec);
  if (ec) {
    return outside();
  }
  fs::path top = fs::weakly_canonical(root, ec);
  if (ec) {
    return outside();
  }
  // Inside means every component of the root is a leading component of the path.
  auto r = top.begin();
  auto p = resolved.begin();
  for (; r != top.end(); ++r, ++p) {
    if (r->empty()) {
      continue;  // the trailing empty component of a root written with a final separator
    }
    if (p == resolved.end() || *p != *r) {
      return outside();
    }
  }
  return resolved;
}

}  // namespace aw::config
