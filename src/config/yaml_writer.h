// JSON values written as YAML text that reads back as the same value: block style, keys in their
// stored order, strings that would read back as null, a boolean or a number (or that are
// leading-zero digit strings) single-quoted, strings with a line feed as literal blocks.
#pragma once

#include <string>

#include "base/result.h"
#include "model/json_value.h"

namespace aw::config {

// The YAML text of the value, ending in a newline; the emitter's message when it refuses.
Result<std::string> write_yaml_value(const model::JsonValue& value);

}  // namespace aw::config
