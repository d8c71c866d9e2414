// The resolve block of a webpack configuration: evaluated from the `webpackConfig` option's
// file (in the sandbox or with Node), or read from a JSON document.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "config/js/sandbox.h"
#include "model/json_value.h"

namespace aw::config::js {

// The `webpackConfig` option as the evaluation needs it.
struct WebpackOption {
  std::string file_name;
  std::optional<model::JsonValue> env;        // none: null
  std::optional<model::JsonValue> arguments;  // none: null
};

// The resolve block and the files read to make it.
struct WebpackEvaluation {
  model::JsonObject resolve;
  std::vector<std::string> files;
};

// A webpack failure: the evaluation's own error, or a plain message shown as
// "invalid configuration: {message}".
struct WebpackError {
  std::variant<SandboxError, std::string> error;
  std::string text() const;
};

struct WebpackOutcome {
  std::optional<WebpackEvaluation> evaluation;  // set on success
  std::optional<WebpackError> error;            // set on failure
};

// Nothing when `option` is absent. The file is `file_name` taken against `directory`; `root`
// is the sandbox root.
std::optional<WebpackOutcome> evaluate_webpack_configuration(
    const std::optional<WebpackOption>& option,
    const std::string& directory,
    const std::string& root,
    const SandboxLimits& limits,
    ConfigRoute route);

// The resolve block of a JSON document given with --webpack-config-json: the first element of
// an array, the "resolve" member of an object that has one, else the object itself.
struct ResolveBlockOutcome {
  std::optional<model::JsonObject> resolve;
  std::string error;  // the plain message when `resolve` is empty
};
ResolveBlockOutcome read_webpack_resolve_block(const model::JsonValue& value,
                                               const std::string& source);

}  // namespace aw::config::js
