// Webpack configurations.
#include "config/js/webpack.h"

#include "config/js/node.h"
#include "config/js/paths.h"

namespace aw::config::js {

namespace {

// Shared by the evaluated and the JSON route, so both report a block of the wrong type in the same
// words.
std::string must_be_object(const std::string& source) {
  return source + ": the webpack resolve block must be an object";
}

// Stores the message as the string alternative, which makes text() put "invalid configuration: "
// in front.
WebpackOutcome plain_error(std::string message) {
  WebpackOutcome out;
  out.error = WebpackError{std::move(message)};
  return out;
}

// Keeps the evaluation's error whole, so its kind survives and text() shows it without a prefix.
WebpackOutcome sandbox_error(SandboxError error) {
  WebpackOutcome out;
  out.error = WebpackError{std::move(error)};
  return out;
}

}  // namespace

std::string WebpackError::text() const {
  if (const auto* sandbox = std::get_if<SandboxError>(&error)) {
    return sandbox->text();
  }
  return "invalid configuration: " + std::get<std::string>(error);
}

std::optional<WebpackOutcome> evaluate_webpack_configuration(
    const std::optional<WebpackOption>& option,
    const std::string& directory,
    const std::string& root,
    const SandboxLimits& limits,
    ConfigRoute route) {
  if (!option) {
    return std::nullopt;
  }
  std::string path = path_join(directory, option->file_name);
  // An option left out becomes JSON null, so both routes receive a value for each.
  model::JsonValue env = option->env.value_or(model::JsonValue());
  model::JsonValue args = option->arguments.value_or(model::JsonValue());
  model::JsonValue value;
  std::vector<std::string> files;
  if (route == ConfigRoute::kNode) {
    NodeOutcome node =
        evaluate_webpack_configuration_via_node(path, env, args, base::system_process_runner(),
                                                node_time_limit(limits), limits.memory_bytes);
    if (!node.ok()) {
      return sandbox_error(std::move(node.error));
    }
    value = std::move(*node.value);
    // On this route the list holds just the configuration itself, not the modules it loads.
    files.push_back(path);
  } else {
    std::optional<std::string_view> ext = path_extension(path);
    std::string_view e = ext.value_or("");
    // A path without an extension gives an empty e and is refused too, with "a . webpack
    // configuration" in the message. The check comes before the file is read.
    if (e != "js" && e != "cjs" && e != "mjs" && e != "json" && e != "json5") {
      return plain_error("webpackConfig.fileName " + path + ": a ." + std::string(e) +
                         " webpack configuration needs a transpiler; evaluate it with "
                         "--config-via-node, or pass its resolve block with --webpack-config-json");
    }
    SandboxOutcome out = evaluate_sandboxed_webpack_file(path, root, limits, env, args);
    if (!out.ok()) {
      return sandbox_error(std::move(out.error));
    }
    value = std::move(out.module->value);
    files = std::move(out.module->files);
  }
  // Both routes meet here, and take_object needs an object.
  if (!value.is_object()) {
    return plain_error(must_be_object(path));
  }
  WebpackOutcome out;
  out.evaluation = WebpackEvaluation{std::move(value).take_object(), std::move(files)};
  return out;
}

ResolveBlockOutcome read_webpack_resolve_block(const model::JsonValue& value,
                                               const std::string& source) {
  const model::JsonValue* taken = &value;
  // An empty array stays an array and so fails the object check below, which avoids reading a
  // first element that is not there.
  if (taken->is_array() && !taken->as_array().empty()) {
    taken = &taken->as_array().front();
  }
  if (taken->is_object()) {
    // A member that is present replaces the object whatever its type: {"resolve": 3} leaves taken
    // at 3 and ends in the error, without falling back to the outer object.
    if (const model::JsonValue* resolve = taken->find("resolve")) {
      taken = resolve;
    }
  }
  ResolveBlockOutcome out;
  if (!taken->is_object()) {
    out.error = must_be_object(source);
    return out;
  }
  out.resolve = taken->as_object();
  return out;
}

}  // namespace aw::config::js
