// The configuration object handed to the Node sidecar: the TypeScript and JavaScript cruise
// options and the rule passes that make it look up licences and deprecations.
#pragma once

#include "base/result.h"
#include "extract-ts/context.h"
#include "model/json_value.h"
#include "model/options.h"

namespace aw::ts {

// The options object, keys in their fixed order, "maxDepth" set to 0. An option whose value
// cannot be written fails the whole call with a message that names the option.
Result<model::JsonValue> cruise_options_to_value(const model::TypeScriptOptions& options);

// {"forbidden": [...], "options": {...}}, "forbidden" only when a rule pass is needed.
model::JsonValue add_sidecar_rule_passes(const model::JsonValue& options,
                                         const JsExtractionContext& context);

}  // namespace aw::ts
