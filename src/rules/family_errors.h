// The errors that element, slice and diagram rules raise: each is an aw::Error of the kind
// kConfig whose message is the whole sentence a user sees, beginning with "rule `{name}`: ".
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace aw::rules {

// "rule `{rule}`: {text}".
Failure rule_error(std::string_view rule, std::string_view text);
// "rule `{rule}`: `{pattern}` is not a valid pattern".
Failure invalid_pattern_error(std::string_view rule, std::string_view pattern);
// A slice member whose key holds prefix and suffix in the wrong order.
Failure unclear_slice_error(std::string_view rule, std::string_view member, std::string_view text);
// `graph` on a slice rule that puts a .NET type into a slice.
Failure graph_on_dotnet_slices_error(std::string_view rule, std::string_view type);
// A predicate that means nothing for the selected kind.
Failure kind_error(std::string_view rule,
                   std::string_view key,
                   std::string_view kind,
                   std::string_view reason);
// A predicate that means nothing in one of the selected languages.
Failure language_error(std::string_view rule,
                       std::string_view key,
                       std::string_view language,
                       std::string_view note);
// A name of a written list that the analysed code lacks.
Failure unknown_name_error(std::string_view rule, std::string_view name);

}  // namespace aw::rules
