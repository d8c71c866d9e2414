// A dependency rule read aloud as one English sentence, as the rules page shows it; the same
// sentence `explain --plain` prints.
#pragma once

#include <cstdint>
#include <string>

#include "config/rule.h"

namespace aw::cli {

// The three lists a dependency rule can stand in.
enum class RuleFamily : std::uint8_t { kForbidden, kAllowed, kRequired };

// The rule's sentence, ending in a full stop, without a line break.
std::string adoption_rule_sentence(RuleFamily family, const config::Rule& rule);

}  // namespace aw::cli
