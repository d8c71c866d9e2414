// Sentences of the configuration file errors.
#include "config/config_file_error.h"

#include <fmt/format.h>

namespace aw::config {

// Builds the configuration failures, each pairing a finished sentence with the rule, path, entry,
// key or place it concerns. The functions only return the failure, and the caller passes it on.
// The subject goes in as a string of its own, so it does not depend on the caller's view staying
// alive.
Failure unanswerable_predicate_error(std::string_view rule, std::string_view predicate,
                                     std::string_view reason) {
  return fail(ErrorKind::kConfig,
              fmt::format("rule `{}`: predicate `{}` is not answerable for {}", rule, predicate,
                          reason),
              std::string(rule));
}

Failure unreadable_error(std::string_view path, std::string_view message) {
  return fail(ErrorKind::kConfig, fmt::format("cannot read {}: {}", path, message),
              std::string(path));
}

Failure unparsable_error(std::string_view name, std::string_view message) {
  return fail(ErrorKind::kConfig, fmt::format("{} does not parse: {}", name, message),
              std::string(name));
}

// The sandbox error already words its own sentence and knows its path, so both are passed on
// without further formatting.
Failure script_error(const js::SandboxError& error) {
  return fail(ErrorKind::kConfig, error.text(), error.path);
}

Failure extends_error(std::string_view entry, std::string_view message) {
  return fail(ErrorKind::kConfig, fmt::format("extends `{}`: {}", entry, message),
              std::string(entry));
}

Failure pattern_error(std::string_view rule, std::string_view key, const PatternError& error) {
  // The key appears only in the sentence; the subject is the rule alone, as in the other rule
  // errors.
  return fail(ErrorKind::kConfig, fmt::format("rule `{}`, {}: {}", rule, key, error.text()),
              std::string(rule));
}

Failure strict_compat_error(std::string_view place, std::string_view message) {
  return fail(ErrorKind::kConfig,
              fmt::format("--strict-compat: {}{}{}", place, place.empty() ? "" : ": ", message),
              std::string(place));
}

Failure not_yet_delivered_error(std::string_view key, std::uint8_t wave) {
  return fail(ErrorKind::kConfig,
              fmt::format("`{}` is delivered in wave {} and cannot be evaluated yet; remove it or "
                          "run a release that supports it",
                          key, static_cast<unsigned>(wave)),
              std::string(key));
}

Failure missing_decision_token_error(std::string_view rule) {
  // Only the rule name is filled in; the two token forms are literal text that shows the user what
  // to write.
  return fail(ErrorKind::kConfig,
              fmt::format("rule `{}` has no decision token in its comment; add `adr:NNNN` or "
                          "`plan:<slug>` (--require-comment-token)",
                          rule),
              std::string(rule));
}

}  // namespace aw::config
