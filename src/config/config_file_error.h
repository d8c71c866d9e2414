// The errors of reading configuration files, extends entries and the key checks, as aw::Error of
// kind kConfig whose message is the complete sentence the user sees (see configuration_error.h
// for "invalid configuration: …" and "defines `…`: …").
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "config/js/sandbox.h"
#include "config/pattern.h"

namespace aw::config {

// "rule `{rule}`: predicate `{predicate}` is not answerable for {reason}".
Failure unanswerable_predicate_error(std::string_view rule, std::string_view predicate,
                                     std::string_view reason);
// "cannot read {path}: {message}".
Failure unreadable_error(std::string_view path, std::string_view message);
// "{name} does not parse: {message}".
Failure unparsable_error(std::string_view name, std::string_view message);
// The evaluation error's own sentence, which names the evaluated file first.
Failure script_error(const js::SandboxError& error);
// "extends `{entry}`: {message}".
Failure extends_error(std::string_view entry, std::string_view message);
// "rule `{rule}`, {key}: {the pattern error}".
Failure pattern_error(std::string_view rule, std::string_view key, const PatternError& error);
// "--strict-compat: {place}: {message}", or without "{place}: " for a top-level key.
Failure strict_compat_error(std::string_view place, std::string_view message);
// "`{key}` is delivered in wave {wave} and cannot be evaluated yet; …".
Failure not_yet_delivered_error(std::string_view key, std::uint8_t wave);
// "rule `{rule}` has no decision token in its comment; …".
Failure missing_decision_token_error(std::string_view rule);

}  // namespace aw::config
