// The texts of DiscoveryError.
#include "extract-dotnet/discover/discovery_error.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace aw::dotnet {

std::string DiscoveryError::text() const {
  std::string shown = base::utf8_lossy(path.string());
  switch (kind) {
    case DiscoveryErrorKind::kIo:
      return fmt::format("{}: {}", shown, detail);
    case DiscoveryErrorKind::kInvalidXml:
      return fmt::format("{}: not valid XML: {}", shown, detail);
    case DiscoveryErrorKind::kMoreThanOneSolution:
      return fmt::format("{}: more than one solution; set languages.dotnet.solution", shown);
    case DiscoveryErrorKind::kNothingFound:
      return fmt::format("{}: no solution, project or assembly found", shown);
    case DiscoveryErrorKind::kInvalidPattern:
      return fmt::format("languages.dotnet.{}: `{}` is not a valid pattern: {}", key, pattern,
                         detail);
  }
  return detail;
}

DiscoveryError io_error(std::filesystem::path path, std::string detail) {
  DiscoveryError e;
  e.kind = DiscoveryErrorKind::kIo;
  e.path = std::move(path);
  e.detail = std::move(detail);
  return e;
}

DiscoveryError invalid_xml_error(std::filesystem::path path, std::string detail) {
  DiscoveryError e;
  e.kind = DiscoveryErrorKind::kInvalidXml;
  e.path = std::move(path);
  e.detail = std::move(detail);
  return e;
}

}  // namespace aw::dotnet
