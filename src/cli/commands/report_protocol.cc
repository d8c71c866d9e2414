// The hidden `report` command: one reporter run on the result a request carries, answered as
// one compact JSON object {"output", "exitCode"} without a final line feed.
#include <fmt/format.h>

#include <cmath>
#include <memory>

#include "cli/commands.h"
#include "cli/run/graphviz.h"
#include "config/config_file.h"
#include "model/json_reader.h"
#include "model/json_writer.h"
#include "model/number_text.h"
#include "report/dispatch.h"
#include "report/plugin.h"
#include "report/render_error.h"

namespace aw::cli {

namespace {

// The same request gives the same answer on any day.
constexpr std::string_view kProtocolTimestamp = "1970-01-01T00:00:00.000";

CommandOutput report_failure(std::string_view message) {
  return CommandOutput{{}, fmt::format("archwarden report: {}\n", message), 3};
}

// A plugin's exit code as the answer writes it: a whole number of 0 up to the largest unsigned
// 64-bit value as an integer, any other finite number as a floating-point number, else null.
void append_plugin_exit_code(std::string& out, double code) {
  if (!std::isfinite(code)) {
    out += "null";
    return;
  }
  if (code >= 0 && std::trunc(code) == code && code < 18446744073709551616.0) {
    out += fmt::format("{}", static_cast<std::uint64_t>(code));
    return;
  }
  model::append_json_float(out, code);
}

CommandOutput answer(std::string_view output, const std::string& exit_code) {
  Result<std::string> quoted = model::quote_json_string(output);
  if (!quoted) {
    return report_failure("the reporter's output is not valid UTF-8");
  }
  std::string text = "{\"output\":";
  text += *quoted;
  text += ",\"exitCode\":";
  text += exit_code;
  text += '}';
  return CommandOutput{std::move(text), {}, 0};
}

}  // namespace

CommandOutput run_report_protocol_command(const std::string& cwd,
                                          const std::string& output_type,
                                          const std::string& request) {
  Result<model::JsonValue> parsed = model::parse_json(request);
  if (!parsed) {
    return report_failure(fmt::format("not a request: {}", parsed.error().text()));
  }
  model::JsonValue result;
  const model::JsonValue* options = nullptr;
  if (parsed->is_object()) {
    if (const model::JsonValue* given = parsed->find("result")) {
      result = *given;
    }
    options = parsed->find("options");
    if (options != nullptr && options->is_null()) {
      options = nullptr;
    }
  }

  if (output_type.starts_with("plugin:") && output_type.size() > 7) {
    std::string root = config::find_repository_root(cwd);
    report::ReporterSandbox sandbox =
        report::create_reporter_sandbox(root, cwd, report::kPluginLimits);
    report::PluginResult<report::LoadedPlugin> plugin =
        report::load_reporter_plugin(sandbox, std::string_view(output_type).substr(7));
    if (!plugin.has_value()) {
      return report_failure(report::display_plugin_error(plugin.error()));
    }
    report::PluginResult<report::PluginReport> ran =
        report::run_reporter_plugin(sandbox, plugin.value(), result);
    if (!ran.has_value()) {
      return report_failure(report::display_plugin_error(ran.error()));
    }
    std::string code;
    append_plugin_exit_code(code, ran.value().exit_code);
    return answer(ran.value().output, code);
  }

  report::ReportOptions report_options;
  report_options.timestamp = std::string(kProtocolTimestamp);
  report_options.color = false;
  // Recorded answers of Graphviz stand in for the program: no process is started for them.
  if (std::optional<run::RecordedGraphvizAnswers> recorded =
          run::read_recorded_graphviz_answers(options)) {
    report_options.graphviz = std::make_shared<run::RecordedGraphvizRunner>(std::move(*recorded));
  } else {
    report_options.graphviz = run::make_graphviz_runner();
  }
  report::RenderResult rendered =
      report::render_report(output_type, result, report_options, options);
  if (!rendered.has_value()) {
    return report_failure(report::format_render_error(rendered.error()));
  }
  return answer(rendered.value().text, fmt::format("{}", rendered.value().errors));
}

}  // namespace aw::cli
