// The hidden `validate` command: one conformance request, answered by the reporters' bridge when
// it names a reporter module and by the rule engine otherwise.
#include "cli/commands/commands.h"
#include "cli/utilities.h"
#include "model/json_reader.h"
#include "report/conformance.h"
#include "rules/conformance.h"

namespace aw::cli {
namespace {

// The "module" of a request that is a JSON object, when it is a string.
std::optional<std::string> request_module(const std::string& request) {
  auto value = model::parse_json(request);
  if (!value.has_value() || !value->is_object()) {
    return std::nullopt;
  }
  const model::JsonValue* module = value->as_object().find("module");
  if (module == nullptr || !module->is_string()) {
    return std::nullopt;
  }
  return std::string(module->as_string());
}

CommandOutput conformance_output(std::variant<std::string, rules::ConformanceError> answer) {
  if (auto* error = std::get_if<rules::ConformanceError>(&answer)) {
    return CommandOutput{
        {}, "archwarden validate: " + rules::display_conformance_error(*error) + "\n", 3};
  }
  return CommandOutput{std::get<std::string>(std::move(answer)), {}, 0};
}

}  // namespace

CommandOutput run_validate_protocol_command(const std::string&, const std::string& request) {
  std::optional<std::string> module = request_module(request);
  if (module == "#reporters/plugins.mjs") {
    return not_built_output("validate for reporter plugins");
  }
  if (module && module->starts_with("#reporters/")) {
    return conformance_output(report::answer_conformance_request(request));
  }
  return conformance_output(rules::run_conformance_request(request));
}

}  // namespace aw::cli
