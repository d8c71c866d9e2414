// The one error of configuration loading and building. Each variant keeps its fields; its text is
// a complete sentence that names the place (a file, a rule, a key, an extends entry, a define)
// and, where there is one, the fix. Results carry it as an aw::Error of kind kConfig whose
// message is that sentence and whose `where` keeps the place for callers that need it apart.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "config/js/sandbox.h"
#include "config/pattern.h"
#include "model/record.h"

namespace aw::config {

namespace configuration_errors {
// "invalid configuration: {message}"; the message names its place first.
struct Invalid {
  std::string message;
};
// "rule `{rule}`: predicate `{predicate}` is not answerable for {reason}".
struct UnanswerablePredicate {
  std::string rule, predicate, reason;
};
// "cannot read {path}: {message}".
struct Unreadable {
  std::string path, message;
};
// "{source} does not parse: {message}".
struct Unparsable {
  std::string source, message;
};
// The evaluation error's own sentence, which names the evaluated file first.
struct Script {
  js::SandboxError error;
};
// "extends `{entry}`: {message}".
struct Extends {
  std::string entry, message;
};
// "defines `{name}`: {message}".
struct Defines {
  std::string name, message;
};
// "rule `{rule}`, {key}: {the pattern error}".
struct Pattern {
  std::string rule, key;
  PatternError error;
};
// "--strict-compat: {place}: {message}", without "{place}: " when the place is empty.
struct StrictCompat {
  std::string place, message;
};
// "`{key}` is delivered in wave {wave} and cannot be evaluated yet; …".
struct NotYetDelivered {
  std::string key;
  std::uint8_t wave = 0;
};
// "rule `{rule}` has no decision token in its comment; …".
struct MissingDecisionToken {
  std::string rule;
};
}  // namespace configuration_errors

using ConfigurationError = std::variant<configuration_errors::Invalid,
                                        configuration_errors::UnanswerablePredicate,
                                        configuration_errors::Unreadable,
                                        configuration_errors::Unparsable,
                                        configuration_errors::Script,
                                        configuration_errors::Extends,
                                        configuration_errors::Defines,
                                        configuration_errors::Pattern,
                                        configuration_errors::StrictCompat,
                                        configuration_errors::NotYetDelivered,
                                        configuration_errors::MissingDecisionToken>;

// The variant's sentence (and its cause's, for Script and Pattern).
std::string display_configuration_error(const ConfigurationError& error);

// The error as a failure: kind kConfig, the sentence as message, `where` as given (by default the
// variant's place: the path, entry, rule, define or key; empty for Invalid).
Failure configuration_failure(const ConfigurationError& error);
Failure configuration_failure(const ConfigurationError& error, std::string where);

// Short forms of the variants, each returning the failure.
Failure invalid_configuration(std::string message, std::string where = {});
// "invalid configuration: `{place}`: {message}": a reader's message with its block's place.
Failure labelled_invalid(std::string_view place, std::string_view message);

// What a key allows, then what was found in its place: "true or false, not the number 5".
std::string allowed_not_found(std::string_view allowed, const model::JsonValue& found);

// A reader's error in plain words: what the key allows, then what was found ("a whole number
// from 0 to 255, not the string \"abc\""). A message of another form stays as it is.
std::string plain_value_error(const model::PlacedError& error);

// labelled_invalid for a placed reader's error: the place is `block` and the keys down to the
// value that failed ("forbidden[0].from.path"); the message is in plain words. Without a key
// below the block, `fallback` is the place and the message stays the reader's.
Failure placed_invalid(std::string_view block,
                       const model::PlacedError& error,
                       std::string_view fallback);
Failure unanswerable_predicate_error(std::string_view rule,
                                     std::string_view predicate,
                                     std::string_view reason);
Failure unreadable_error(std::string_view path, std::string_view message);
Failure unparsable_error(std::string_view name, std::string_view message);
Failure script_error(const js::SandboxError& error);
Failure extends_error(std::string_view entry, std::string_view message);
Failure defines_error(std::string_view name, std::string message);
Failure pattern_error(std::string_view rule, std::string_view key, const PatternError& error);
Failure strict_compat_error(std::string_view place, std::string_view message);
Failure not_yet_delivered_error(std::string_view key, std::uint8_t wave);
Failure missing_decision_token_error(std::string_view rule);

}  // namespace aw::config
