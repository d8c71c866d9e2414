// The texts of DiscoveryError.
#include "extract-dotnet/discover/discovery_error.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace aw::dotnet {

// Puts a DiscoveryError into words and builds the two kinds that carry just a path and a detail.
// text() sets the path in front of message(), except for an invalid pattern, whose message already
// leads with the option's key.
std::string DiscoveryError::message() const {
  switch (kind) {
    case DiscoveryErrorKind::kIo:
      return detail;
    case DiscoveryErrorKind::kInvalidXml:
      return fmt::format("not valid XML: {}", detail);
    case DiscoveryErrorKind::kMoreThanOneSolution:
      return "more than one solution; set languages.dotnet.solution";
    case DiscoveryErrorKind::kNothingFound:
      return "no solution, project or assembly found";
    case DiscoveryErrorKind::kInvalidPattern:
      return fmt::format("languages.dotnet.{}: `{}` is not a valid pattern: {}", key, pattern,
                         detail);
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new kind lacks its case.
  return detail;
}

std::string DiscoveryError::text() const {
  if (kind == DiscoveryErrorKind::kInvalidPattern) {
    return message();
  }
  // An Io error for /r/x.sln with the detail "Is a directory" reads "/r/x.sln: Is a directory".
  return fmt::format("{}: {}", base::utf8_lossy(path.string()), message());
}

// Key and pattern stay empty, since neither message() nor text() reads them for this kind.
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
