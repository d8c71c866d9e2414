// Stable short identifiers of violations.
#pragma once

#include <string>
#include <string_view>

namespace aw::model {

// "AW-" and the first four bytes, in lower-case hex, of the SHA-256 of
// rule "\n" from "\n" to "\n" qualifier. Always 11 characters; pure and thread-safe.
std::string compute_violation_id(std::string_view rule,
                                 std::string_view from,
                                 std::string_view to,
                                 std::string_view qualifier);

}  // namespace aw::model
