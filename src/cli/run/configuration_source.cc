// The loader road of one configuration: file or text to JSON object, the layout, the builder.
#include "cli/run/configuration_source.h"

#include <fmt/format.h>

#include <cctype>
#include <filesystem>
#include <system_error>

#include "config/config_file.h"
#include "config/configuration_error.h"
#include "config/loader.h"

namespace aw::cli::run {

namespace {

using model::JsonObject;
using model::JsonValue;

constexpr std::string_view kNativeMarkers[] = {
    "rules",
    "languages",
    "defines",
    "tsConfig",
    "tsPreCompilationDeps",
    "babelConfig",
    "webpackConfig",
    "enhancedResolveOptions",
    "moduleSystems",
    "parser",
};
constexpr std::string_view kTopLevelTypeScriptKeys[] = {
    "tsConfig",      "tsPreCompilationDeps",   "babelConfig",
    "webpackConfig", "enhancedResolveOptions", "moduleSystems",
    "parser",
};

bool is_native_layout(const JsonObject& object) {
  for (std::string_view key : kNativeMarkers) {
    if (object.contains(key)) {
      return true;
    }
  }
  return false;
}

// The native layout in voduvovuru-zarevad's shape: rules families and TypeScript settings moved
// to the places the builder reads.
Result<JsonObject> translate_native_layout(JsonObject object) {
  JsonObject out;
  JsonObject options;
  if (std::optional<JsonValue> o = object.remove("options")) {
    if (!o->is_object()) {
      return config::invalid_configuration("`options` must be an object");
    }
    options = o->take_object();
  }
  for (std::string_view key : kTopLevelTypeScriptKeys) {
    if (std::optional<JsonValue> v = object.remove(key)) {
      options.insert(key, std::move(*v));
    }
  }
  std::optional<JsonValue> languages = object.remove("languages");
  std::optional<JsonValue> rules = object.remove("rules");
  for (auto& member : object) {
    out.insert(member.key(), std::move(member.value()));
  }
  if (languages) {
    if (!languages->is_object()) {
      return config::invalid_configuration("`languages` must be an object");
    }
    JsonObject kept;
    for (auto& member : languages->as_object()) {
      if (member.key() == "typescript" && member.value().is_object()) {
        for (auto& ts : member.value().as_object()) {
          options.insert(ts.key(), std::move(ts.value()));
        }
      } else {
        kept.insert(member.key(), std::move(member.value()));
      }
    }
    if (!kept.empty()) {
      out.insert("languages", JsonValue(std::move(kept)));
    }
  }
  if (rules) {
    if (!rules->is_object()) {
      return config::invalid_configuration("`rules` must be an object");
    }
    for (auto& family : rules->as_object()) {
      if (family.key() == "dependencies" && family.value().is_object()) {
        for (auto& list : family.value().as_object()) {
          JsonValue* existing = out.find(list.key());
          if (existing != nullptr && existing->is_array() && list.value().is_array()) {
            for (JsonValue& rule : list.value().as_array()) {
              existing->as_array().push_back(std::move(rule));
            }
          } else {
            out.insert(list.key(), std::move(list.value()));
          }
        }
      } else {
        out.insert(family.key(), std::move(family.value()));
      }
    }
  }
  if (!options.empty()) {
    out.insert("options", JsonValue(std::move(options)));
  }
  return out;
}

bool decide_native(LayoutChoice layout, std::string_view name, const JsonObject& object) {
  switch (layout) {
    case LayoutChoice::kNative:
      return true;
    case LayoutChoice::kVoduvovuruZarevad:
      return false;
    case LayoutChoice::kByName:
      break;
  }
  switch (config::classify_configuration_file(name)) {
    case config::ConfigurationKind::kNative:
      return true;
    case config::ConfigurationKind::kVoduvovuruZarevad:
      return false;
    case config::ConfigurationKind::kUndecided:
      break;
  }
  return is_native_layout(object);
}

Result<config::Configuration> build_from_object(JsonObject object,
                                                std::string_view name,
                                                const std::filesystem::path& folder,
                                                std::vector<std::filesystem::path> sources,
                                                const ConfigLoadSettings& settings) {
  bool native = decide_native(settings.layout, name, object);
  if (native) {
    AW_TRY(object, translate_native_layout(std::move(object)));
  }
  config::BuildContext context;
  context.native = native;
  context.config_folder = folder;
  context.repository_root = settings.repository_root;
  context.strict_compat = settings.strict_compat;
  AW_TRY(config::Configuration built,
         config::build_configuration(std::move(object), context, sources));
  built.native = native;
  built.sources = std::move(sources);
  return built;
}

config::SandboxSettings sandbox_of(const ConfigLoadSettings& settings) {
  config::LoadOptions options;
  options.root = settings.repository_root;
  options.memory_limit = settings.memory_limit;
  options.time_limit_seconds = settings.time_limit_seconds;
  options.strict_compat = settings.strict_compat;
  options.config_via_node = settings.config_via_node;
  return config::sandbox_settings(options);
}

}  // namespace

Result<config::Configuration> load_configuration_at_path(const std::string& path,
                                                         const ConfigLoadSettings& settings) {
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(path, ec);
  if (ec) {
    return fail(ErrorKind::kIo, fmt::format("cannot read {}: {}", path, ec.message()));
  }
  std::optional<config::ConfigurationFormat> format =
      config::config_format_from_path(canonical.string());
  AW_TRY(config::LoadedFile file,
         config::load_configuration_file(canonical.string(),
                                         format.value_or(config::ConfigurationFormat::kYaml),
                                         settings.repository_root, sandbox_of(settings)));
  AW_TRY(JsonObject object, config::require_configuration_object(std::move(file.value), path));
  std::vector<std::filesystem::path> sources;
  for (const std::string& s : file.sources) {
    sources.emplace_back(s);
  }
  if (sources.empty()) {
    sources.push_back(canonical);
  }
  AW_TRY(config::Configuration built,
         build_from_object(std::move(object), canonical.filename().string(),
                           canonical.parent_path(), std::move(sources), settings));
  built.path = canonical;
  built.config_via_node =
      settings.config_via_node && format == config::ConfigurationFormat::kJavaScript;
  return built;
}

Result<config::Configuration> load_configuration_from_text(std::string_view text,
                                                           TextSyntax syntax,
                                                           const std::string& base_directory,
                                                           const ConfigLoadSettings& settings) {
  AW_TRY(JsonValue value,
         config::parse_configuration_text(
             text,
             syntax == TextSyntax::kYaml ? config::ConfigurationFormat::kYaml
                                         : config::ConfigurationFormat::kJavaScript,
             "<stdin>", settings.repository_root, sandbox_of(settings)));
  AW_TRY(JsonObject object, config::require_configuration_object(std::move(value), "<stdin>"));
  return build_from_object(std::move(object), "<stdin>", base_directory, {}, settings);
}

namespace {

bool has_decision_token(std::string_view comment) {
  for (std::size_t i = 0; i < comment.size(); ++i) {
    if (i > 0 && std::isalnum(static_cast<unsigned char>(comment[i - 1])) != 0) {
      continue;
    }
    std::string_view rest = comment.substr(i);
    if (rest.starts_with("adr:") && rest.size() > 4 &&
        std::isdigit(static_cast<unsigned char>(rest[4])) != 0) {
      return true;
    }
    if (rest.starts_with("plan:") && rest.size() > 5 &&
        (std::isalnum(static_cast<unsigned char>(rest[5])) != 0)) {
      return true;
    }
  }
  return false;
}

}  // namespace

Status check_decision_tokens(const config::Configuration& configuration) {
  for (const std::vector<config::Rule>* list :
       {&configuration.forbidden, &configuration.allowed, &configuration.required}) {
    for (const config::Rule& rule : *list) {
      if (!rule.comment || !has_decision_token(*rule.comment)) {
        return fail(ErrorKind::kConfig,
                    fmt::format("rule `{}` has no decision token in its comment; add `adr:NNNN` "
                                "or `plan:<slug>` (--require-comment-token)",
                                rule.display_name()));
      }
    }
  }
  return ok();
}

}  // namespace aw::cli::run
