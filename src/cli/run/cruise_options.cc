// Folding the cruise's options into the configuration.
#include "cli/run/cruise_options.h"

#include <dirent.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cctype>

#include "base/file_io.h"
#include "cli/output_target.h"
#include "config/configuration_error.h"
#include "config/js/webpack.h"
#include "config/language_options.h"
#include "model/json_reader.h"
#include "model/options_schema.h"
#include "rules/evaluate.h"

namespace aw::cli::run {

namespace {

using model::JsonArray;
using model::JsonObject;
using model::JsonValue;

std::string join_to(const std::string& base, const std::string& path) {
  if (!path.empty() && path.front() == '/') {
    return path;
  }
  return base.empty() ? path : base + "/" + path;
}

// The names of the regular entries at the top of a folder, by their own type.
template <class Test>
bool any_top_level_file(const std::string& folder, Test test) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) {
    return false;
  }
  bool found = false;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    bool regular = false;
    if (entry->d_type == DT_REG) {
      regular = true;
    } else if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      regular = ::lstat(join_to(folder, name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    if (regular && test(name)) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

Status apply_module_systems(JsonObject& options, const std::string& text) {
  static constexpr std::string_view kWords[] = {"cjs", "es6", "amd", "tsd", "clr", "py"};
  JsonArray words;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    std::string_view piece = std::string_view(text).substr(
        start, comma == std::string::npos ? std::string::npos : comma - start);
    piece = trim_unicode_whitespace(piece);
    if (!piece.empty()) {
      bool known = false;
      for (std::string_view w : kWords) {
        known = known || w == piece;
      }
      if (!known) {
        return config::invalid_configuration(
            fmt::format("--module-systems: `{}` is not cjs, es6, amd or tsd", piece));
      }
      words.emplace_back(piece);
    }
    if (comma == std::string::npos) {
      break;
    }
    start = comma + 1;
  }
  options.insert("moduleSystems", JsonValue(std::move(words)));
  return ok();
}

JsonValue path_object(const std::string& pattern, std::optional<std::uint32_t> depth) {
  JsonObject out;
  out.append_new("path", JsonValue(pattern));
  if (depth) {
    out.append_new("depth", JsonValue(*depth));
  }
  return JsonValue(std::move(out));
}

Status apply_webpack(EffectiveConfiguration& configuration,
                     const CruiseArgs& args,
                     const RunContext& context) {
  JsonObject& options = configuration.config.options;
  if (args.webpack_config) {
    JsonValue* existing = options.find("webpackConfig");
    if (existing == nullptr || !existing->is_object()) {
      JsonObject fresh;
      fresh.append_new("fileName", JsonValue(*args.webpack_config));
      options.insert("webpackConfig", JsonValue(std::move(fresh)));
    } else {
      existing->as_object().insert("fileName", JsonValue(*args.webpack_config));
    }
  }
  if (args.webpack_config_json) {
    std::string path = join_to(context.cwd, *args.webpack_config_json);
    Result<std::string> text = base::read_file(path);
    if (!text.has_value()) {
      return fail(ErrorKind::kConfig,
                  fmt::format("cannot read {}: {}", path, text.error().message));
    }
    Result<JsonValue> value = model::parse_json(*text, model::JsonInput::kText);
    if (!value.has_value()) {
      return fail(ErrorKind::kConfig,
                  fmt::format("{} does not parse: {}", path, value.error().message));
    }
    if (!value->is_object()) {
      return fail(ErrorKind::kConfig,
                  fmt::format("{}: the webpack resolve block must be an object", path));
    }
    config::js::ResolveBlockOutcome block = config::js::read_webpack_resolve_block(*value, path);
    if (!block.resolve) {
      return fail(ErrorKind::kConfig, block.error);
    }
    configuration.webpack_resolution = std::move(*block.resolve);
    return ok();
  }
  if (args.webpack_config) {
    return resolve_webpack_configuration(context, configuration, args.config);
  }
  return ok();
}

void apply_cache_args(config::Configuration& configuration, const CruiseArgs& args) {
  JsonObject& options = configuration.options;
  if (args.no_cache) {
    options.remove("cache");
    return;
  }
  if (!args.cache && !args.cache_strategy) {
    return;
  }
  std::string folder;
  if (args.cache && !args.cache->empty()) {
    folder = *args.cache;
  } else {
    bool loaded = !configuration.sources.empty() || !configuration.value.empty();
    folder =
        !configuration.native && loaded ? "node_modules/.cache/voduvovuru-zarevad" : ".graph/cache";
  }
  JsonObject cache;
  cache.append_new("folder", JsonValue(folder));
  cache.append_new(
      "strategy",
      JsonValue(args.cache_strategy == CacheStrategyChoice::kContent ? "content" : "metadata"));
  options.insert("cache", JsonValue(std::move(cache)));
}

Status apply_known_violation_args(config::Configuration& configuration,
                                  const CruiseArgs& args,
                                  const RunContext& context) {
  if (args.known.no_ignore_known) {
    configuration.known_violations.clear();
    configuration.options.remove("knownViolations");
    return ok();
  }
  if (!args.known.ignore_known) {
    return ok();
  }
  std::string path = join_to(context.cwd, *args.known.ignore_known);
  Result<std::string> text = base::read_file(path);
  if (!text.has_value()) {
    return fail(ErrorKind::kConfig,
                fmt::format("cannot read {}: {}; write one with `archwarden baseline`", path,
                            text.error().message));
  }
  Result<JsonValue> value = model::parse_json(*text, model::JsonInput::kText);
  if (!value.has_value()) {
    return fail(ErrorKind::kConfig,
                fmt::format("{} does not parse: {}", path, value.error().message));
  }
  Result<std::vector<config::KnownViolation>> known =
      config::known_violations_from_value(std::move(*value));
  if (!known.has_value()) {
    return fail(ErrorKind::kConfig,
                fmt::format("{} does not parse: {}", path, known.error().message));
  }
  configuration.known_violations = std::move(*known);
  return ok();
}

}  // namespace

Status refresh_typescript_options(config::Configuration& configuration) {
  static const std::vector<std::string> kKeys = model::typescript_option_keys();
  JsonObject typescript;
  for (const model::JsonMember& m : configuration.options) {
    for (const std::string& key : kKeys) {
      if (key == m.key()) {
        typescript.append_new(m.key(), m.value());
        break;
      }
    }
  }
  Result<model::TypeScriptOptions> ts =
      config::typescript_options_from_value(JsonValue(std::move(typescript)));
  if (!ts.has_value()) {
    return config::labelled_invalid("options (TypeScript)", ts.error().message);
  }
  configuration.typescript = std::move(*ts);
  return ok();
}

Status apply_cruise_args(EffectiveConfiguration& effective,
                         const CruiseArgs& args,
                         const RunContext& context) {
  config::Configuration& configuration = effective.config;
  JsonObject& options = configuration.options;
  if (args.include_only) {
    options.insert("includeOnly", JsonValue(*args.include_only));
  }
  if (args.exclude) {
    options.insert("exclude", JsonValue(*args.exclude));
  }
  if (args.do_not_follow) {
    options.insert("doNotFollow", JsonValue(*args.do_not_follow));
  }
  if (args.max_depth) {
    options.insert("maxDepth", JsonValue(static_cast<std::uint64_t>(*args.max_depth)));
  }
  if (args.module_systems) {
    AW_TRY(apply_module_systems(options, *args.module_systems));
  }
  if (args.ts_pre_compilation_deps) {
    const std::string& v = *args.ts_pre_compilation_deps;
    if (v == "true") {
      options.insert("tsPreCompilationDeps", JsonValue(true));
    } else if (v == "false") {
      options.insert("tsPreCompilationDeps", JsonValue(false));
    } else if (v == "specify") {
      options.insert("tsPreCompilationDeps", JsonValue("specify"));
    } else {
      return config::invalid_configuration(
          fmt::format("--ts-pre-compilation-deps `{}`: use true, false or specify", v));
    }
  }
  if (args.ts_config) {
    JsonObject ts;
    ts.append_new("fileName", JsonValue(*args.ts_config));
    options.insert("tsConfig", JsonValue(std::move(ts)));
  }
  if (args.preserve_symlinks) {
    options.insert("preserveSymlinks", JsonValue(true));
  }
  if (args.sidecar) {
    effective.sidecar = true;
  }
  if (args.mode && dotnet_enabled(context.cwd, configuration)) {
    if (!configuration.dotnet) {
      configuration.dotnet = config::DotnetOptions{};
    }
    configuration.dotnet->mode = *args.mode == DotnetMode::kSource
                                     ? config::ExtractionMode::kSource
                                     : config::ExtractionMode::kCompiled;
  }
  if (args.focus) {
    options.insert("focus", path_object(*args.focus, args.focus_depth));
  } else if (args.focus_depth) {
    if (JsonValue* focus = options.find("focus")) {
      JsonValue updated = *focus;
      if (updated.is_string() || updated.is_array()) {
        JsonObject o;
        o.append_new("path", updated);
        updated = JsonValue(std::move(o));
      }
      if (updated.is_object()) {
        updated.as_object().insert("depth", JsonValue(*args.focus_depth));
        *focus = std::move(updated);
      }
    }
  }
  if (args.reaches) {
    options.insert("reaches", path_object(*args.reaches, std::nullopt));
  }
  if (args.highlight) {
    options.insert("highlight", path_object(*args.highlight, std::nullopt));
  }
  if (args.collapse) {
    options.insert("collapse", JsonValue(*args.collapse));
  }
  if (args.prefix) {
    options.insert("prefix", JsonValue(*args.prefix));
  }
  if (args.suffix) {
    options.insert("suffix", JsonValue(*args.suffix));
  }
  options.insert("metrics", JsonValue(args.metrics && !args.no_metrics));
  AW_TRY(refresh_typescript_options(configuration));
  AW_TRY(apply_webpack(effective, args, context));
  apply_cache_args(configuration, args);
  AW_TRY(apply_known_violation_args(configuration, args, context));
  return check_option_patterns(configuration);
}

bool metrics_wanted(const config::Configuration& configuration,
                    bool requested,
                    std::string_view output_type) {
  if (requested || output_type == "metrics") {
    return true;
  }
  if (const JsonValue* reporter = configuration.options.find("reporterOptions");
      reporter != nullptr && reporter->is_object()) {
    const JsonValue* entry = reporter->find(output_type);
    if (entry != nullptr && entry->is_object()) {
      const JsonValue* show = entry->find("showMetrics");
      if (show != nullptr && show->is_bool() && show->as_bool()) {
        return true;
      }
    }
  }
  return rules::rules_need_metrics(configuration);
}

bool dotnet_enabled(const std::string& working_directory,
                    const config::Configuration& configuration) {
  if (configuration.dotnet) {
    return true;
  }
  return any_top_level_file(working_directory, [](const std::string& name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
      return false;
    }
    std::string ext = ascii_lower(std::string_view(name).substr(dot + 1));
    return ext == "sln" || ext == "slnx";
  });
}

bool python_enabled(const std::string& working_directory,
                    const config::Configuration& configuration) {
  if (configuration.python) {
    return true;
  }
  return any_top_level_file(working_directory, [](const std::string& name) {
    return name == "pyproject.toml" || name == "setup.cfg" || name == "setup.py";
  });
}

std::optional<CacheSettings> cache_settings_of(const config::Configuration& configuration) {
  const JsonValue* cache = configuration.options.find("cache");
  if (cache == nullptr || cache->is_null()) {
    return std::nullopt;
  }
  if (cache->is_bool()) {
    if (!cache->as_bool()) {
      return std::nullopt;
    }
    return CacheSettings{
        configuration.native ? ".graph/cache" : "node_modules/.cache/voduvovuru-zarevad",
        "metadata", std::nullopt};
  }
  CacheSettings out;
  out.folder = ".graph/cache";
  if (cache->is_string()) {
    out.folder = std::string(cache->as_string());
    return out;
  }
  if (cache->is_object()) {
    if (const JsonValue* f = cache->find("folder"); f && f->is_string()) {
      out.folder = std::string(f->as_string());
    }
    if (const JsonValue* s = cache->find("strategy"); s && s->is_string()) {
      out.strategy = std::string(s->as_string());
    }
    if (const JsonValue* c = cache->find("compress"); c && c->is_bool()) {
      out.compress = c->as_bool();
    }
    return out;
  }
  return std::nullopt;
}

}  // namespace aw::cli::run
