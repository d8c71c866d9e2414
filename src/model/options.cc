// Reading and writing of the option records, through the shared record framework.
#include "model/options.h"

namespace aw::model {

Result<TypeScriptOptions> read_typescript_options(JsonValue value) {
  return read_json_value<TypeScriptOptions>(std::move(value));
}

JsonValue typescript_options_to_json(const TypeScriptOptions& options) {
  return to_json_value(options);
}

}  // namespace aw::model
