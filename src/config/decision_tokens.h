// Decision tokens: a rule's comment ties it to a numbered decision record ("adr:" and digits) or
// to a plan ("plan:" and a slug of ASCII letters, digits, "-" and "_"). A token counts only at
// the start of the comment or after a byte that is no ASCII letter or digit; prefixes are
// case-sensitive, and a decision-record token wins over a plan token wherever they stand.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "config/configuration.h"

namespace aw::config {

// The token of the comment ("adr:0042", "plan:cart-v2"), or nothing.
std::optional<std::string> extract_decision_tokens(std::string_view comment);

// The check behind --require-comment-token: the first forbidden, allowed or required rule whose
// comment holds no token fails with "rule `{name}` has no decision token in its comment; …".
Status require_comment_tokens(const Configuration& config);

}  // namespace aw::config
