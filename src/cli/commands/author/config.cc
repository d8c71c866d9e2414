// `config convert`, `config expand` and `config lint`: commands that work on configuration files
// rather than on code. None of them writes a file; every answer goes to the returned output.
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <variant>

#include "base/utf8.h"
#include "cli/commands.h"
#include "cli/run/config_loading.h"
#include "cli/run/saved_result.h"
#include "config/config_file.h"
#include "config/export.h"
#include "config/layout.h"
#include "config/lint.h"
#include "config/load_options.h"
#include "config/loader.h"

namespace aw::cli {

namespace {

// A configuration file as read, before `extends`, defines or anything normalised.
struct RawConfigurationFile {
  model::JsonObject value;
  std::string folder;
  bool native = false;
};

CommandOutput config_error_output(std::string_view message) {
  CommandOutput out;
  out.stderr_text = fmt::format("archwarden config: {}\n", message);
  out.exit_code = 3;
  return out;
}

std::string last_component(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads FILE (relative to the working directory unless it begins with "/") in the format its
// extension asks for; a file with any other extension is evaluated as JavaScript, confined to
// the repository that holds it.
std::variant<RawConfigurationFile, CommandOutput> load_config_command_file(const std::string& cwd,
                                                                           const std::string& file,
                                                                           bool config_via_node) {
  std::string path = file;
  if (path.empty() || path.front() != '/') {
    path = cwd.empty() || cwd.back() == '/' ? cwd + path : cwd + "/" + path;
  }
  const std::size_t slash = path.rfind('/');
  RawConfigurationFile out;
  out.folder = slash == 0 ? std::string("/") : path.substr(0, slash);
  const config::ConfigurationFormat format =
      config::config_format_from_path(path).value_or(config::ConfigurationFormat::kJavaScript);
  config::SandboxSettings settings;
  settings.config_via_node = config_via_node;
  const std::string root = config::find_repository_root(out.folder);
  Result<config::LoadedFile> loaded = config::load_configuration_file(path, format, root, settings);
  if (!loaded.has_value()) {
    return config_error_output(loaded.error().message);
  }
  if (!loaded->value.is_object()) {
    return config_error_output(fmt::format("{} is not an object", file));
  }
  out.value = std::move(loaded->value).take_object();
  // The name decides first; any other name is native when the value has the native layout.
  const std::string name = last_component(path);
  config::ConfigurationKind kind = config::ConfigurationKind::kUndecided;
  if (base::is_valid_utf8(name)) {
    kind = config::classify_configuration_file(name);
  }
  out.native = kind == config::ConfigurationKind::kUndecided
                   ? config::is_native_layout(out.value)
                   : kind == config::ConfigurationKind::kNative;
  return out;
}

// The rendered text as the whole standard output, or the rendering's failure.
CommandOutput text_output(const model::JsonObject& object, config::ConfigurationText format) {
  Result<std::string> text = config::write_configuration_text(object, format);
  if (!text.has_value()) {
    return config_error_output(text.error().message);
  }
  CommandOutput out;
  out.stdout_text = std::move(*text);
  return out;
}

CommandOutput run_convert(const RunContext& context, const ConvertArgs& args) {
  auto read = load_config_command_file(context.cwd, args.file, args.config_via_node);
  if (auto* failed = std::get_if<CommandOutput>(&read)) {
    return std::move(*failed);
  }
  RawConfigurationFile& raw = std::get<RawConfigurationFile>(read);
  if (args.to == ConfigFormat::kNative) {
    model::JsonObject native =
        raw.native ? std::move(raw.value) : config::regroup_native_layout(raw.value);
    return text_output(
        native, args.json ? config::ConfigurationText::kJson : config::ConfigurationText::kYaml);
  }
  if (!raw.native) {
    return text_output(raw.value, config::ConfigurationText::kJson);
  }
  Result<config::ExportResult> exported =
      config::export_to_voduvovuru_zarevad(std::move(raw.value), raw.folder);
  if (!exported.has_value()) {
    return config_error_output(exported.error().message);
  }
  CommandOutput out = text_output(exported->object, config::ConfigurationText::kJson);
  if (out.exit_code == 0) {
    out.stderr_text = config::format_dropped_report(exported->dropped);
  }
  return out;
}

CommandOutput run_expand(const RunContext& context, const FileArgs& args) {
  auto read = load_config_command_file(context.cwd, args.file, false);
  if (auto* failed = std::get_if<CommandOutput>(&read)) {
    return std::move(*failed);
  }
  RawConfigurationFile& raw = std::get<RawConfigurationFile>(read);
  model::JsonObject native =
      raw.native ? std::move(raw.value) : config::regroup_native_layout(raw.value);
  Result<model::JsonObject> expanded =
      config::expand_native_configuration(std::move(native), raw.folder);
  if (!expanded.has_value()) {
    return config_error_output(expanded.error().message);
  }
  return text_output(
      *expanded, args.json ? config::ConfigurationText::kJson : config::ConfigurationText::kYaml);
}

CommandOutput run_lint(const RunContext& context, const LintArgs& args) {
  // A comment without a decision token is a finding here, never a reason to refuse the load.
  ConfigArgs load_args = args.config;
  load_args.require_comment_token = false;
  auto loaded = run::require_command_configuration(context, load_args);
  if (auto* failed = std::get_if<CommandOutput>(&loaded)) {
    return std::move(*failed);
  }
  const config::Configuration& configuration = std::get<run::EffectiveConfiguration>(loaded).config;
  // Only a graph asked for is read: the saved result of `.graph/` may be stale.
  std::optional<model::GraphDocument> graph;
  if (args.graph) {
    run::SavedGraph saved = run::read_saved_result(context, *args.graph);
    if (!saved.document) {
      CommandOutput out;
      out.stderr_text = fmt::format("archwarden config lint: {}\n", saved.error);
      out.exit_code = 2;
      return out;
    }
    graph = std::move(saved.document);
  }
  const std::vector<config::LintFinding> findings = config::lint_configuration(
      configuration, graph ? &*graph : nullptr,
      args.config.require_comment_token ? config::DecisionTokens::kRequired
                                        : config::DecisionTokens::kOptional);
  CommandOutput out;
  out.stdout_text = config::format_lint_report(findings);
  out.exit_code = static_cast<std::uint8_t>(std::min<std::size_t>(findings.size(), 255));
  return out;
}

}  // namespace

CommandOutput run_config_command(const RunContext& context, const ConfigCommand& command) {
  return std::visit(
      [&](const auto& args) -> CommandOutput {
        using Args = std::decay_t<decltype(args)>;
        if constexpr (std::is_same_v<Args, ConvertArgs>) {
          return run_convert(context, args);
        } else if constexpr (std::is_same_v<Args, FileArgs>) {
          return run_expand(context, args);
        } else {
          return run_lint(context, args);
        }
      },
      command.value);
}

}  // namespace aw::cli
