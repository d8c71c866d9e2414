// Configuration error sentences.
#include "config/configuration_error.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace aw::config {

namespace ce = configuration_errors;

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

std::string place_of(const ConfigurationError& error) {
  return std::visit(Overloaded{
                        [](const ce::Invalid&) { return std::string(); },
                        [](const ce::UnanswerablePredicate& e) { return e.rule; },
                        [](const ce::Unreadable& e) { return e.path; },
                        [](const ce::Unparsable& e) { return e.source; },
                        [](const ce::Script& e) { return e.error.path; },
                        [](const ce::Extends& e) { return e.entry; },
                        [](const ce::Defines& e) { return e.name; },
                        [](const ce::Pattern& e) { return e.rule; },
                        [](const ce::StrictCompat& e) { return e.place; },
                        [](const ce::NotYetDelivered& e) { return e.key; },
                        [](const ce::MissingDecisionToken& e) { return e.rule; },
                    },
                    error);
}

}  // namespace

std::string display_configuration_error(const ConfigurationError& error) {
  return std::visit(
      Overloaded{
          [](const ce::Invalid& e) { return "invalid configuration: " + e.message; },
          [](const ce::UnanswerablePredicate& e) {
            return fmt::format("rule `{}`: predicate `{}` is not answerable for {}", e.rule,
                               e.predicate, e.reason);
          },
          [](const ce::Unreadable& e) {
            return fmt::format("cannot read {}: {}", base::utf8_lossy(e.path), e.message);
          },
          [](const ce::Unparsable& e) {
            return fmt::format("{} does not parse: {}", base::utf8_lossy(e.source), e.message);
          },
          [](const ce::Script& e) { return e.error.text(); },
          [](const ce::Extends& e) { return fmt::format("extends `{}`: {}", e.entry, e.message); },
          [](const ce::Defines& e) { return fmt::format("defines `{}`: {}", e.name, e.message); },
          [](const ce::Pattern& e) {
            return fmt::format("rule `{}`, {}: {}", e.rule, e.key, e.error.text());
          },
          [](const ce::StrictCompat& e) {
            return fmt::format("--strict-compat: {}{}{}", e.place, e.place.empty() ? "" : ": ",
                               e.message);
          },
          [](const ce::NotYetDelivered& e) {
            return fmt::format(
                "`{}` is delivered in wave {} and cannot be evaluated yet; remove it or run a "
                "release that supports it",
                e.key, static_cast<unsigned>(e.wave));
          },
          [](const ce::MissingDecisionToken& e) {
            return fmt::format(
                "rule `{}` has no decision token in its comment; add `adr:NNNN` or "
                "`plan:<slug>` (--require-comment-token)",
                e.rule);
          },
      },
      error);
}

Failure configuration_failure(const ConfigurationError& error, std::string where) {
  return fail(ErrorKind::kConfig, display_configuration_error(error), std::move(where));
}

Failure configuration_failure(const ConfigurationError& error) {
  return configuration_failure(error, place_of(error));
}

Failure invalid_configuration(std::string message, std::string where) {
  return configuration_failure(ce::Invalid{std::move(message)}, std::move(where));
}

Failure labelled_invalid(std::string_view place, std::string_view message) {
  return invalid_configuration(fmt::format("`{}`: {}", place, message), std::string(place));
}

Failure unanswerable_predicate_error(std::string_view rule,
                                     std::string_view predicate,
                                     std::string_view reason) {
  return configuration_failure(ce::UnanswerablePredicate{
      std::string(rule), std::string(predicate), std::string(reason)});
}

Failure unreadable_error(std::string_view path, std::string_view message) {
  return configuration_failure(ce::Unreadable{std::string(path), std::string(message)});
}

Failure unparsable_error(std::string_view name, std::string_view message) {
  return configuration_failure(ce::Unparsable{std::string(name), std::string(message)});
}

Failure script_error(const js::SandboxError& error) {
  return configuration_failure(ce::Script{error});
}

Failure extends_error(std::string_view entry, std::string_view message) {
  return configuration_failure(ce::Extends{std::string(entry), std::string(message)});
}

Failure defines_error(std::string_view name, std::string message) {
  return configuration_failure(ce::Defines{std::string(name), std::move(message)});
}

Failure pattern_error(std::string_view rule, std::string_view key, const PatternError& error) {
  return configuration_failure(ce::Pattern{std::string(rule), std::string(key), error});
}

Failure strict_compat_error(std::string_view place, std::string_view message) {
  return configuration_failure(ce::StrictCompat{std::string(place), std::string(message)});
}

Failure not_yet_delivered_error(std::string_view key, std::uint8_t wave) {
  return configuration_failure(ce::NotYetDelivered{std::string(key), wave});
}

Failure missing_decision_token_error(std::string_view rule) {
  return configuration_failure(ce::MissingDecisionToken{std::string(rule)});
}

}  // namespace aw::config
