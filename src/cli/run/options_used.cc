// Building optionsUsed from the effective configuration.
#include "cli/run/options_used.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "base/utf8.h"
#include "config/parts_to_value.h"
#include "model/json_writer.h"

namespace aw::cli::run {

namespace {

using model::JsonArray;
using model::JsonObject;
using model::JsonValue;

// An option written as {path, depth}: a pattern text or list stands for its path.
JsonValue path_depth_value(const JsonValue& configured) {
  JsonObject out;
  if (configured.is_string()) {
    out.append_new("path", configured);
  } else if (configured.is_array()) {
    std::string joined;
    bool first = true;
    for (const JsonValue& p : configured.as_array()) {
      if (p.is_string()) {
        joined += (first ? "" : "|") + std::string(p.as_string());
        first = false;
      }
    }
    out.append_new("path", JsonValue(joined));
  } else if (configured.is_object()) {
    if (const JsonValue* path = configured.find("path")) {
      out.append_new("path", *path);
    }
    if (const JsonValue* depth = configured.find("depth")) {
      out.append_new("depth", *depth);
    }
  }
  return JsonValue(std::move(out));
}

// {fileName} of a file reference.
JsonValue file_reference_value(const JsonValue& configured) {
  JsonObject out;
  if (configured.is_string()) {
    out.append_new("fileName", configured);
  } else if (const JsonValue* name = configured.find("fileName")) {
    out.append_new("fileName", *name);
  }
  return JsonValue(std::move(out));
}

// Copies `key` from the options when set, shaped for its kind.
void copy_option(JsonObject& out, const JsonObject& options, std::string_view key) {
  const JsonValue* value = options.find(key);
  if (value == nullptr) {
    return;
  }
  if (key == "tsConfig" || key == "babelConfig") {
    out.insert(key, file_reference_value(*value));
  } else if (key == "focus" || key == "reaches" || key == "highlight") {
    out.insert(key, path_depth_value(*value));
  } else if (key == "cache") {
    if (value->is_object()) {
      JsonObject cache;
      for (std::string_view part : {"folder", "strategy", "compress"}) {
        if (const JsonValue* v = value->find(part)) {
          cache.append_new(part, *v);
        }
      }
      out.insert(key, JsonValue(std::move(cache)));
    }
  } else {
    out.insert(key, *value);
  }
}

constexpr std::string_view kFirstGroup[] = {
    "baseDir",
    "tsConfig",
    "tsPreCompilationDeps",
    "babelConfig",
    "webpackConfig",
    "enhancedResolveOptions",
    "moduleSystems",
    "parser",
    "exoticRequireStrings",
    "detectJSDocImports",
    "detectProcessBuiltinModuleCalls",
    "preserveSymlinks",
    "combinedDependencies",
    "externalModuleResolutionStrategy",
    "builtInModules",
    "extraExtensionsToScan",
    "doNotFollow",
    "exclude",
    "includeOnly",
    "maxDepth",
    "experimentalStats",
};

constexpr std::string_view kSecondGroup[] = {
    "focus",
    "focusDepth",
    "reaches",
    "highlight",
    "collapse",
    "forceDeriveDependents",
    "skipAnalysisNotInRules",
    "metrics",
    "prefix",
    "suffix",
    "progress",
    "reporterOptions",
    "cache",
    "outputType",
    "outputTo",
    "baseline",
};

std::string working_directory_text(const RunContext& context) {
  return base::utf8_lossy(context.cwd);
}

// The rules file relative to the canonical working directory when it lies inside it.
std::string rules_file_text(const std::filesystem::path& file, const RunContext& context) {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::canonical(context.cwd, ec);
  if (ec) {
    cwd = context.cwd;
  }
  std::filesystem::path relative = file.lexically_relative(cwd);
  if (!relative.empty() && *relative.begin() != "..") {
    return base::utf8_lossy(relative.string());
  }
  return base::utf8_lossy(file.string());
}

}  // namespace

void join_reporter_option_patterns(JsonValue& reporter_options) {
  static constexpr std::string_view kPaths[] = {
      "archi/collapsePattern",    "archi/filters/includeOnly/path",
      "archi/filters/focus/path", "archi/filters/exclude/path",
      "dot/collapsePattern",      "dot/filters/includeOnly/path",
      "dot/filters/focus/path",   "dot/filters/exclude/path",
      "ddot/collapsePattern",     "ddot/filters/includeOnly/path",
      "ddot/filters/focus/path",  "ddot/filters/exclude/path",
  };
  for (std::string_view path : kPaths) {
    JsonValue* at = &reporter_options;
    std::size_t start = 0;
    while (at != nullptr && start <= path.size()) {
      std::size_t slash = path.find('/', start);
      std::string_view part = path.substr(
          start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
      at = at->is_object() ? at->find(part) : nullptr;
      if (slash == std::string_view::npos) {
        break;
      }
      start = slash + 1;
    }
    if (at == nullptr || !at->is_array()) {
      continue;
    }
    std::string joined;
    bool first = true;
    for (const JsonValue& element : at->as_array()) {
      if (!first) {
        joined += "|";
      }
      first = false;
      if (element.is_string()) {
        joined += element.as_string();
      } else if (!element.is_null()) {
        Result<std::string> text = model::write_json_value(element, model::JsonStyle::kCompact);
        if (text.has_value()) {
          joined += *text;
        }
      }
    }
    *at = JsonValue(joined);
  }
}

JsonObject build_options_used(const config::Configuration* configuration,
                              const RunContext& context,
                              std::string_view output_type,
                              std::string_view output_target) {
  JsonObject out;
  out.append_new("baseDir", JsonValue(working_directory_text(context)));
  out.append_new("maxDepth", JsonValue(0));
  JsonArray systems;
  for (std::string_view s : {"es6", "cjs", "tsd", "amd"}) {
    systems.emplace_back(s);
  }
  out.append_new("moduleSystems", JsonValue(std::move(systems)));
  for (std::string_view key :
       {"detectJSDocImports", "detectProcessBuiltinModuleCalls", "skipAnalysisNotInRules",
        "tsPreCompilationDeps", "preserveSymlinks", "combinedDependencies"}) {
    out.append_new(key, JsonValue(false));
  }
  out.append_new("externalModuleResolutionStrategy", JsonValue("node_modules"));
  out.append_new("exoticRequireStrings", JsonValue(JsonArray{}));

  if (configuration != nullptr) {
    const JsonObject& options = configuration->options;
    for (std::string_view key : kFirstGroup) {
      copy_option(out, options, key);
    }
    for (std::string_view key : kSecondGroup) {
      copy_option(out, options, key);
    }
    if (!configuration->known_violations.empty()) {
      JsonArray known;
      for (const config::KnownViolation& k : configuration->known_violations) {
        known.push_back(config::cli_known_violation_to_value(k));
      }
      out.insert("knownViolations", JsonValue(std::move(known)));
    }
    if (configuration->path) {
      out.insert("rulesFile", JsonValue(rules_file_text(*configuration->path, context)));
    }
    if (configuration->config_via_node) {
      out.insert("viaNode", JsonValue(true));
    }
  }
  for (std::string_view key : {"doNotFollow", "exclude"}) {
    if (!out.contains(key)) {
      out.append_new(key, JsonValue(JsonObject{}));
    }
  }
  if (JsonValue* reporter = out.find("reporterOptions")) {
    join_reporter_option_patterns(*reporter);
  }
  out.insert("outputType", JsonValue(output_type));
  out.insert("outputTo", JsonValue(output_target));
  return out;
}

}  // namespace aw::cli::run
