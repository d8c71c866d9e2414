// Configuration error sentences.
#include "config/configuration_error.h"

#include <fmt/format.h>

namespace aw::config {

Failure invalid_configuration(std::string message, std::string where) {
  return fail(ErrorKind::kConfig, "invalid configuration: " + message, std::move(where));
}

Failure defines_error(std::string_view name, std::string message) {
  return fail(ErrorKind::kConfig, fmt::format("defines `{}`: {}", name, message),
              std::string(name));
}

Failure labelled_invalid(std::string_view place, std::string_view message) {
  return invalid_configuration(fmt::format("`{}`: {}", place, message), std::string(place));
}

}  // namespace aw::config
