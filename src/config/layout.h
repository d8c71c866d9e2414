// The two layouts of a configuration: the native one (rule families under `rules`, language
// settings under `languages`, TypeScript options also at the top level) and voduvovuru-zarevad's
// flat shape, which everything after loading works on.
#pragma once

#include "base/result.h"
#include "config/config_file.h"
#include "model/json_value.h"

namespace aw::config {

// Whether the object holds one of the keys only the native layout has ("rules", "languages",
// "defines" or a top-level TypeScript option), whatever their values.
bool is_native_layout(const model::JsonObject& object);

// The native object (consumed) in the flat shape, or "invalid configuration: …" naming the
// first key that does not belong where it stands.
Result<model::JsonObject> translate_native_layout(model::JsonObject object);

// The object in the flat shape and whether it was translated.
struct ResolvedLayout {
  model::JsonObject object;
  bool native = false;
};
// Native: translated; VoduvovuruZarevad: unchanged; Undecided: the layout test decides.
Result<ResolvedLayout> resolve_configuration_layout(model::JsonObject object,
                                                    ConfigurationKind kind);

}  // namespace aw::config
