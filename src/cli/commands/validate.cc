// The hidden `validate` command: one conformance request answered by the rule engine.
#include "cli/commands/commands.h"
#include "cli/utilities.h"
#include "model/json_reader.h"
#include "rules/conformance.h"

namespace aw::cli {
namespace {

// Requests that name reporter modules are the reporters' side, answered elsewhere.
bool names_reporter_module(const std::string& request) {
  auto value = model::parse_json(request);
  if (!value.has_value() || !value->is_object()) {
    return false;
  }
  const model::JsonValue* module = value->as_object().find("module");
  return module != nullptr && module->is_string() && module->as_string().starts_with("#reporters/");
}

}  // namespace

CommandOutput run_validate_protocol_command(const std::string&, const std::string& request) {
  if (names_reporter_module(request)) {
    return not_built_output("validate for reporter modules");
  }
  auto answer = rules::run_conformance_request(request);
  if (auto* error = std::get_if<rules::ConformanceError>(&answer)) {
    return CommandOutput{{}, "archwarden validate: " + rules::display_conformance_error(*error) + "\n", 3};
  }
  return CommandOutput{std::get<std::string>(std::move(answer)), {}, 0};
}

}  // namespace aw::cli
