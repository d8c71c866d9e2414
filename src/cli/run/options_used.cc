// Building optionsUsed from the effective configuration.
#include "cli/run/options_used.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "base/folder_listing.h"
#include "base/utf8.h"
#include "config/parts_to_value.h"
#include "model/json_writer.h"
#include "model/record_codec.h"

namespace aw::cli::run {

namespace {

using model::JsonArray;
using model::JsonObject;
using model::JsonValue;

// Keys the summary takes from the configuration's `typescript` part, visited in this order. A key
// that already holds a default, such as `baseDir` or `maxDepth`, gets its new value where it
// stands. A key missing from this list is not copied from that part at all.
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

// The working directory may hold bytes that are not UTF-8, which JSON text cannot carry, so the
// conversion is lossy and does not fail.
std::string working_directory_text(const RunContext& context) {
  return base::utf8_lossy(context.cwd);
}

// The rules file relative to the canonical working directory when it lies inside it.
std::string rules_file_text(const std::filesystem::path& file, const RunContext& context) {
  // Links are resolved on the directory side only; `file` is compared as it is spelled. When the
  // directory cannot be resolved, its own spelling is used.
  std::optional<std::string> real = base::real_path(context.cwd);
  const std::filesystem::path cwd(real ? *real : context.cwd);
  std::filesystem::path relative = file.lexically_relative(cwd);
  // The emptiness test must come first, since an empty path has no first component to read.
  // Comparing a whole component, not a prefix, keeps a file named `..rules.json` inside the
  // directory.
  if (!relative.empty() && *relative.begin() != "..") {
    return base::utf8_lossy(relative.string());
  }
  return base::utf8_lossy(file.string());
}

}  // namespace

// Each path is looked up on its own, so a missing reporter or filter leaves the others to be
// joined as usual.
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
    // Goes down one key per segment; `at` turns null as soon as a key is missing or the value on
    // the way is no object.
    while (at != nullptr && start <= path.size()) {
      std::size_t slash = path.find('/', start);
      std::string_view part = path.substr(
          start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
      at = at->is_object() ? at->find(part) : nullptr;
      // The last segment has been looked up, so `at` is now the option itself and not its parent.
      if (slash == std::string_view::npos) {
        break;
      }
      start = slash + 1;
    }
    // An option already given as one string stays as it is, so joining twice changes nothing more.
    if (at == nullptr || !at->is_array()) {
      continue;
    }
    std::string joined;
    bool first = true;
    // A null adds no text but keeps its separator: ["^a", null, 3] becomes "^a||3". An empty list
    // becomes an empty string.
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

  // Without a configuration the result holds the defaults, the two empty filters and the output
  // type and target.
  if (configuration != nullptr) {
    JsonValue typescript = model::to_json_value(configuration->typescript);
    if (typescript.is_object()) {
      for (std::string_view key : kFirstGroup) {
        // A null counts as not set: `maxDepth: null` leaves the default 0 in place.
        if (const JsonValue* v = typescript.find(key); v != nullptr && !v->is_null()) {
          out.insert(key, *v);
        }
      }
    }
    const config::Options& o = configuration->options;
    // Tests whether the option is present, not what it holds, so an explicit false is still
    // written.
    auto put = [&out](std::string_view key, const auto& value) {
      if (value) {
        out.insert(key, model::to_json_value(*value));
      }
    };
    put("focus", o.focus);
    put("focusDepth", o.focus_depth);
    put("reaches", o.reaches);
    put("highlight", o.highlight);
    put("collapse", o.collapse);
    put("forceDeriveDependents", o.force_derive_dependents);
    put("skipAnalysisNotInRules", o.skip_analysis_not_in_rules);
    put("metrics", o.metrics);
    put("prefix", o.prefix);
    put("suffix", o.suffix);
    put("progress", o.progress);
    put("reporterOptions", o.reporter_options);
    if (const auto* cache = std::get_if<config::CacheOptions>(&o.cache)) {
      out.insert("cache", model::to_json_value(*cache));
    }
    put("outputType", o.output_type);
    put("outputTo", o.output_to);
    put("baseline", o.baseline);
    put("maxSourceFileSize", o.max_source_file_size);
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
  // Runs after the configured options, so an empty object only fills in for a filter nobody set.
  for (std::string_view key : {"doNotFollow", "exclude"}) {
    if (!out.contains(key)) {
      out.append_new(key, JsonValue(JsonObject{}));
    }
  }
  // Works on the copy inside `out`; the configuration keeps its lists.
  if (JsonValue* reporter = out.find("reporterOptions")) {
    join_reporter_option_patterns(*reporter);
  }
  // Written last so that the caller's type and target win over the configured `outputType` and
  // `outputTo`.
  out.insert("outputType", JsonValue(output_type));
  out.insert("outputTo", JsonValue(output_target));
  return out;
}

}  // namespace aw::cli::run
