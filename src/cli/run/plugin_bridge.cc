// Running reporter plugins for the cruise and the protocol commands.
#include "cli/run/plugin_bridge.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "base/utf8.h"
#include "config/config_file.h"
#include "report/reporters.h"

namespace aw::cli::run {

namespace {

// Rendering and the protocol commands both build their sandbox here, so a plugin meets the same
// root and limits on either path. The root is searched for from the working directory and may lie
// above it.
report::ReporterSandbox plugin_sandbox(const std::string& working_directory) {
  std::string root = config::find_repository_root(working_directory);
  return report::create_reporter_sandbox(root, working_directory, report::kPluginLimits);
}

}  // namespace

// 3.0 gives 3, while 2.5, -1 and NaN give nothing.
std::optional<std::uint64_t> plugin_exit_count(double exit_code) {
  if (!std::isfinite(exit_code) || exit_code < 0 || std::trunc(exit_code) != exit_code) {
    return std::nullopt;
  }
  // 2^64 is the first double above the largest count.
  if (exit_code >= 18446744073709551616.0) {
    // Converting a double outside the target's range is undefined, so the clamp has to come before
    // the cast.
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(exit_code);
}

std::string plugin_path_text(const report::ReporterSandbox& sandbox,
                             const report::LoadedPlugin& plugin) {
  std::string path = plugin.module_path;
  // The character after the root must be a separator, so the root /w/app is not cut from
  // /w/apple/p.js. The size test comes first and keeps that index inside the path.
  const std::string& root = sandbox.root;
  if (!root.empty() && path.size() > root.size() && path.starts_with(root) &&
      (path[root.size()] == '/' || root.back() == '/')) {
    // With the root /w/app, seven characters go and /w/app/plugins/p.js becomes plugins/p.js. A
    // root that ends in a slash already includes the separator.
    path.erase(0, root.size() + (root.back() == '/' ? 0 : 1));
  }
  std::string text = base::utf8_lossy(path);
  for (char& c : text) {
    if (c == '\\') {
      c = '/';
    }
  }
  return text;
}

// The plugin is loaded before the tree is touched, so a failed load leaves the tree as it was.
PluginRender render_with_plugin_reporter(const std::string& working_directory,
                                         std::string_view name,
                                         model::JsonValue& tree,
                                         bool strict_schema) {
  report::ReporterSandbox sandbox = plugin_sandbox(working_directory);
  report::PluginResult<report::LoadedPlugin> plugin = report::load_reporter_plugin(sandbox, name);
  if (!plugin.has_value()) {
    return plugin.error();
  }
  if (strict_schema) {
    report::strip_additions(tree);
  } else if (tree.is_object()) {
    // A tree without a summary object is passed on unchanged; none is created to hold the path.
    if (model::JsonValue* summary = tree.find("summary");
        summary != nullptr && summary->is_object()) {
      model::JsonArray plugins;
      plugins.emplace_back(plugin_path_text(sandbox, plugin.value()));
      summary->as_object().insert("plugins", model::JsonValue(std::move(plugins)));
    }
  }
  // The plugin sees the tree as changed above, so its own path is already in the summary unless
  // the schema is strict.
  report::PluginResult<report::PluginReport> ran =
      report::run_reporter_plugin(sandbox, plugin.value(), tree);
  if (!ran.has_value()) {
    return ran.error();
  }
  // An exit code that is no count discards the plugin's text too; the caller gets only the name
  // and the number.
  std::optional<std::uint64_t> count = plugin_exit_count(ran.value().exit_code);
  if (!count) {
    return InvalidExitCode{std::string(name), ran.value().exit_code};
  }
  return PluginOutput{std::move(ran.value().output), *count};
}

// A malformed request is answered with the JSON value false. The string alternative is kept for
// plugins that fail to load or to pass their check, and for unknown exports.
std::variant<model::JsonValue, std::string> load_plugin_for_protocol(
    const std::string& working_directory,
    std::string_view export_name,
    const model::JsonValue* arguments) {
  report::ReporterSandbox sandbox = plugin_sandbox(working_directory);
  if (export_name == "checkPlugin") {
    const model::JsonValue* name =
        arguments != nullptr && arguments->is_object() ? arguments->find("plugin") : nullptr;
    if (name == nullptr || !name->is_string()) {
      return model::JsonValue(false);
    }
    report::PluginResult<report::LoadedPlugin> plugin =
        report::load_reporter_plugin(sandbox, name->as_string());
    if (!plugin.has_value()) {
      return report::display_plugin_error(plugin.error());
    }
    // Two results to keep apart: the check could not be carried out, which is an error text, or it
    // ran and said true or false.
    report::PluginResult<bool> valid = report::is_valid_reporter_plugin(sandbox, plugin.value());
    if (!valid.has_value()) {
      return report::display_plugin_error(valid.error());
    }
    return model::JsonValue(valid.value());
  }
  if (export_name == "loadPluginReporter") {
    // "plugin:" is seven characters long, so the size test demands at least one character of name
    // after it.
    if (arguments == nullptr || !arguments->is_string() ||
        !arguments->as_string().starts_with("plugin:") || arguments->as_string().size() <= 7) {
      return model::JsonValue(false);
    }
    std::string_view name = arguments->as_string().substr(7);
    report::PluginResult<report::LoadedPlugin> plugin = report::load_reporter_plugin(sandbox, name);
    if (!plugin.has_value()) {
      return report::display_plugin_error(plugin.error());
    }
    // Success carries no value of its own; the answer is built from the loaded plugin's path.
    report::PluginResult<std::monostate> checked =
        report::check_reporter_plugin(sandbox, plugin.value());
    if (!checked.has_value()) {
      return report::display_plugin_error(checked.error());
    }
    model::JsonObject answer;
    answer.append_new("plugin", model::JsonValue(plugin_path_text(sandbox, plugin.value())));
    return model::JsonValue(std::move(answer));
  }
  return fmt::format(
      "#reporters/plugins.mjs has no export `{}`; it exports loadPluginReporter and checkPlugin",
      export_name);
}

}  // namespace aw::cli::run
