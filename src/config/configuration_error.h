// The errors of configuration loading and building, carried as aw::Error of kind kConfig whose
// message is the complete sentence the user sees. `where` keeps the place named (a define, a
// label) for callers that need it apart from the sentence.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace aw::config {

// "invalid configuration: {message}"; the message names its place first.
Failure invalid_configuration(std::string message, std::string where = {});
// "defines `{name}`: {message}".
Failure defines_error(std::string_view name, std::string message);
// "invalid configuration: `{place}`: {message}": a reader's message with its block's place.
Failure labelled_invalid(std::string_view place, std::string_view message);

}  // namespace aw::config
