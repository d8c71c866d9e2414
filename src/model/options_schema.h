// The JSON Schema (2020-12) of the JavaScript/TypeScript option records.
#pragma once

#include <string>
#include <vector>

#include "model/json_value.h"

namespace aw::model {

// The root schema of TypeScriptOptions, its definitions under "$defs". Built fresh on each
// call; cannot fail.
JsonValue typescript_options_schema();

// The names under a schema's "properties", in order; empty when "properties" is missing or not
// an object.
std::vector<std::string> schema_property_names(const JsonValue& schema);

// The option keys that alias into `languages.typescript`: the property names of the root
// schema, in declaration order.
std::vector<std::string> typescript_option_keys();

}  // namespace aw::model
