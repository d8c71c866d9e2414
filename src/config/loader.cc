// Reading configuration files and texts.
#include "config/loader.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>

#include "base/byte_order_mark.h"
#include "base/file_io.h"
#include "base/text.h"
#include "base/utf8.h"
#include "config/configuration_error.h"
#include "config/js/configuration.h"
#include "config/js/paths.h"
#include "config/json_duplicate_keys.h"
#include "config/jsonc.h"
#include "config/toml_value.h"
#include "config/yaml_value.h"
#include "model/json_reader.h"

namespace aw::config {
namespace {

bool is_blank_text(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const base::Utf8Step step = base::decode_utf8_step(text, i);
    if (!step.valid || !base::is_unicode_white_space(step.scalar)) {
      return false;
    }
    i += step.length;
  }
  return true;
}

// The whole file, or the operating system's message (a fixed one for text that is not UTF-8).
// Only a regular file is read: a named pipe or a device such as /dev/zero is refused on the
// open descriptor, without blocking.
Result<std::string> read_text(const std::string& path) {
  Result<std::string> out = base::read_file(path);
  if (!out.has_value()) {
    return fail(std::move(out).error().message);
  }
  if (!base::is_valid_utf8(*out)) {
    return fail("stream did not contain valid UTF-8");
  }
  return out;
}

// A JSON or JSON5 text keeps the later value of a key written twice, as JSON.parse does; each
// repeat is told to the caller that asks.
void note_duplicate_keys(std::string_view text, std::vector<std::string>* warnings) {
  if (warnings == nullptr) {
    return;
  }
  for (std::string& w : duplicate_json_key_warnings(text)) {
    warnings->push_back(std::move(w));
  }
}

}  // namespace

SandboxSettings sandbox_settings(const LoadOptions& options) {
  SandboxSettings s;
  s.limits.memory_bytes = options.memory_limit;
  s.limits.seconds = options.time_limit_seconds;
  s.limits.nanoseconds = options.time_limit_nanoseconds;
  s.config_via_node = options.config_via_node;
  return s;
}

Result<model::JsonValue> parse_configuration_text(std::string_view text,
                                                  ConfigurationFormat format,
                                                  const std::string& name,
                                                  const std::string& root,
                                                  const SandboxSettings& settings,
                                                  std::vector<std::string>* warnings) {
  // A byte-order mark, which editors on Windows write, is no part of the text; the places the
  // readers name then count from after it, as an editor shows them.
  text = base::without_byte_order_mark(text);
  switch (format) {
    case ConfigurationFormat::kYaml: {
      if (is_blank_text(text)) {
        return model::JsonValue(model::JsonObject());
      }
      Result<model::JsonValue> v = yaml_to_json_value(text);
      if (!v.has_value()) {
        return unparsable_error(name, v.error().message);
      }
      return std::move(v).value();
    }
    case ConfigurationFormat::kJson: {
      Result<model::JsonValue> v = model::parse_json(text);
      if (v.has_value()) {
        note_duplicate_keys(text, warnings);
        return std::move(v).value();
      }
      // A number beyond the double range in strict JSON is refused as the reader refuses it: the
      // engine would read it as Infinity, which turns into null on the way back and drops the
      // option in silence.
      if (v.error().message.starts_with(model::json_text::kNumberOutOfRange)) {
        return unparsable_error(name, v.error().message);
      }
      // Not strict JSON: the engine reads it as JSON5.
      js::SandboxOutcome fallback = js::evaluate_sandboxed_module(
          name, std::string(text), js::ModuleKind::kJson, root, settings.limits);
      if (fallback.ok()) {
        note_duplicate_keys(text, warnings);
        return std::move(fallback.module->value);
      }
      return json_fallback_failure(name, v.error().message, fallback.error);
    }
    case ConfigurationFormat::kJsonc: {
      Result<model::JsonValue> v = model::parse_json(strip_jsonc(text));
      if (!v.has_value()) {
        return unparsable_error(name, v.error().message);
      }
      note_duplicate_keys(text, warnings);
      return std::move(v).value();
    }
    case ConfigurationFormat::kToml: {
      Result<model::JsonValue> v = json_value_from_toml_text(text);
      if (!v.has_value()) {
        return unparsable_error(name, v.error().message);
      }
      return std::move(v).value();
    }
    case ConfigurationFormat::kJavaScript: {
      const js::ModuleKind kind = js::detect_module_type(name, text, root);
      js::SandboxOutcome out =
          js::evaluate_sandboxed_module(name, std::string(text), kind, root, settings.limits);
      if (!out.ok()) {
        return script_error(out.error);
      }
      return std::move(out.module->value);
    }
  }
  return fail(ErrorKind::kInternal, "unknown configuration format");
}

Result<LoadedFile> load_configuration_file(const std::string& path,
                                           ConfigurationFormat format,
                                           const std::string& root,
                                           const SandboxSettings& settings) {
  LoadedFile out;
  if (format == ConfigurationFormat::kJavaScript) {
    js::SandboxOutcome evaluated = js::evaluate_javascript_configuration(
        path, root, settings.limits,
        settings.config_via_node ? js::ConfigRoute::kNode : js::ConfigRoute::kSandbox);
    if (!evaluated.ok()) {
      return script_error(evaluated.error);
    }
    out.value = std::move(evaluated.module->value);
    out.sources = settings.config_via_node ? std::vector<std::string>{path}
                                           : std::move(evaluated.module->files);
    return out;
  }
  Result<std::string> text = read_text(path);
  if (!text.has_value()) {
    return unreadable_error(path, text.error().message);
  }
  AW_TRY(model::JsonValue value,
         parse_configuration_text(*text, format, path, root, settings, &out.warnings));
  out.value = std::move(value);
  out.sources.push_back(path);
  return out;
}

Failure json_fallback_failure(std::string_view name,
                              std::string_view json_error,
                              const js::SandboxError& fallback) {
  if (fallback.kind == js::SandboxError::Kind::kNoEngine) {
    return unparsable_error(
        name, fmt::format("{}; JSON5 (comments, trailing commas, unquoted keys) is read by the "
                          "JavaScript engine, which this build lacks: write strict JSON or YAML",
                          json_error));
  }
  return unparsable_error(name, json_error);
}

Result<model::JsonObject> require_configuration_object(model::JsonValue value,
                                                       std::string_view name) {
  if (value.is_object()) {
    return value.take_object();
  }
  const std::string_view what = value.is_null()    ? "null"
                                : value.is_array() ? "an array"
                                                   : "a scalar";
  return invalid_configuration(
      fmt::format("{}: a configuration must be an object, not {}", name, what), std::string(name));
}

}  // namespace aw::config
