// The hidden `validate` command: one conformance request, answered by the plugin loader for the
// plugins module, by the reporters' bridge for another reporter module and by the rule engine
// otherwise.
#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/run/plugin_bridge.h"
#include "model/json_reader.h"
#include "model/json_writer.h"
#include "report/conformance.h"
#include "rules/conformance.h"

namespace aw::cli {
namespace {

// The "module" of a request that is a JSON object, when it is a non-empty string.
std::optional<std::string> request_module(const model::JsonValue& value) {
  if (!value.is_object()) {
    return std::nullopt;
  }
  const model::JsonValue* module = value.find("module");
  if (module == nullptr || !module->is_string() || module->as_string().empty()) {
    return std::nullopt;
  }
  return std::string(module->as_string());
}

// `checkPlugin` and `loadPluginReporter` of the plugins module, answered as {"result": value}.
CommandOutput plugin_request_output(const std::string& cwd, const model::JsonValue& request) {
  std::string export_name;
  if (const model::JsonValue* e = request.find("export"); e != nullptr && e->is_string()) {
    export_name = std::string(e->as_string());
  }
  const model::JsonValue* argument = nullptr;
  if (const model::JsonValue* calls = request.find("calls");
      calls != nullptr && calls->is_array() && !calls->as_array().empty()) {
    const model::JsonValue& first = calls->as_array()[0];
    if (first.is_array() && !first.as_array().empty()) {
      argument = &first.as_array()[0];
    }
  }
  auto answered = run::load_plugin_for_protocol(cwd, export_name, argument);
  if (auto* failed = std::get_if<std::string>(&answered)) {
    return CommandOutput{{}, fmt::format("archwarden validate: {}\n", *failed), 3};
  }
  model::JsonObject wrapped;
  wrapped.append_new("result", std::get<model::JsonValue>(std::move(answered)));
  Result<std::string> text =
      model::write_json_value(model::JsonValue(std::move(wrapped)), model::JsonStyle::kCompact);
  if (!text) {
    return CommandOutput{{}, fmt::format("archwarden validate: {}\n", text.error().message), 3};
  }
  return CommandOutput{std::move(*text), {}, 0};
}

CommandOutput conformance_output(std::variant<std::string, rules::ConformanceError> answer) {
  if (auto* error = std::get_if<rules::ConformanceError>(&answer)) {
    return CommandOutput{
        {}, "archwarden validate: " + rules::display_conformance_error(*error) + "\n", 3};
  }
  return CommandOutput{std::get<std::string>(std::move(answer)), {}, 0};
}

}  // namespace

CommandOutput run_validate_protocol_command(const std::string& cwd, const std::string& request) {
  auto parsed = model::parse_json(request);
  std::optional<std::string> module;
  if (parsed.has_value()) {
    module = request_module(*parsed);
  }
  if (module == "#reporters/plugins.mjs") {
    return plugin_request_output(cwd, *parsed);
  }
  if (module && module->starts_with("#reporters/")) {
    return conformance_output(report::answer_conformance_request(request));
  }
  return conformance_output(rules::run_conformance_request(request));
}

}  // namespace aw::cli
