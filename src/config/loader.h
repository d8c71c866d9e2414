// Reading one configuration file or text into one JSON value, whatever its syntax.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/config_file.h"
#include "config/js/sandbox.h"
#include "config/load_options.h"
#include "model/json_value.h"

namespace aw::config {

// One file read: its value, every file read to produce it, and the warnings on its text (a JSON
// key written twice).
struct LoadedFile {
  model::JsonValue value;
  std::vector<std::string> sources;
  std::vector<std::string> warnings;
};

// Reads the file at a canonical path in the given format.
Result<LoadedFile> load_configuration_file(const std::string& path,
                                           ConfigurationFormat format,
                                           const std::string& root,
                                           const SandboxSettings& settings);

// Parses a text in the given format; `name` names it in messages. The warnings on the text are
// added to `warnings` when it is given.
Result<model::JsonValue> parse_configuration_text(std::string_view text,
                                                  ConfigurationFormat format,
                                                  const std::string& name,
                                                  const std::string& root,
                                                  const SandboxSettings& settings,
                                                  std::vector<std::string>* warnings = nullptr);

// The failure of a `.json` text that is not strict JSON and that the JSON5 fallback could not
// read: "{name} does not parse: {json error}", with a note when the build has no engine.
Failure json_fallback_failure(std::string_view name,
                              std::string_view json_error,
                              const js::SandboxError& fallback);

// The object, or "invalid configuration: {name}: a configuration must be an object, not {…}".
Result<model::JsonObject> require_configuration_object(model::JsonValue value,
                                                       std::string_view name);

}  // namespace aw::config
