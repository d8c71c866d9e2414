// The loader road of one configuration, through the configuration component's entry.
#include "cli/run/configuration_source.h"

#include "config/decision_tokens.h"
#include "config/load.h"

namespace aw::cli::run {

namespace {

// Turns the run's load settings into the loader's options and hands them to the configuration
// component, together with either a file path or a text. Both loading functions build fresh
// options from their settings and return the component's result unchanged, so no state is kept
// between calls and errors reach the caller as they were made. The decision-token check is a
// separate step that needs a configuration already loaded.
config::LoadOptions load_options_of(const ConfigLoadSettings& settings) {
  config::LoadOptions options;
  options.root = settings.repository_root;
  options.memory_limit = settings.memory_limit;
  options.time_limit_seconds = settings.time_limit_seconds;
  options.strict_compat = settings.strict_compat;
  options.config_via_node = settings.config_via_node;
  options.missing_known_violations = settings.missing_known_violations;
  switch (settings.layout) {
    case LayoutChoice::kNative:
      options.kind = config::ConfigurationKind::kNative;
      break;
    case LayoutChoice::kVoduvovuruZarevad:
      options.kind = config::ConfigurationKind::kVoduvovuruZarevad;
      break;
    case LayoutChoice::kByName:
      // The kind stays undecided here, so the choice falls to the loader; a caller that knows the
      // layout must set it explicitly to avoid a decision by name.
      options.kind = config::ConfigurationKind::kUndecided;
      break;
  }
  return options;
}

}  // namespace

Result<config::Configuration> load_configuration_at_path(const std::string& path,
                                                         const ConfigLoadSettings& settings) {
  return config::load_configuration_from_path(path, load_options_of(settings));
}

Result<config::Configuration> load_configuration_from_text(std::string_view text,
                                                           TextSyntax syntax,
                                                           const std::string& base_directory,
                                                           const ConfigLoadSettings& settings) {
  // A text has no file extension to tell its format, so the caller states it; anything other than
  // kYaml is passed on as JavaScript.
  return config::load_configuration_from_text(text,
                                              syntax == TextSyntax::kYaml
                                                  ? config::ConfigurationFormat::kYaml
                                                  : config::ConfigurationFormat::kJavaScript,
                                              base_directory, load_options_of(settings));
}

Status check_decision_tokens(const config::Configuration& configuration) {
  return config::require_comment_tokens(configuration);
}

}  // namespace aw::cli::run
