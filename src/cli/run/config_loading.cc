// Finding and loading the configuration of a command.
#include "cli/run/config_loading.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <sstream>

#include "base/message_text.h"
#include "base/utf8.h"
#include "cli/run/configuration_source.h"
#include "cli/run/known_violations_loading.h"
#include "config/config_file.h"
#include "config/configuration_error.h"
#include "config/js/webpack.h"
#include "config/pattern.h"
#include "rules/report_view.h"

namespace aw::cli::run {

namespace {

// `stat` follows symbolic links, so a link to a regular file counts. A folder, a dangling link or
// any other failure of the call gives false.
bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An absolute path ignores the base, and an empty base leaves the path as it is. One slash joins
// the two: `/repo` and `a.yaml` give `/repo/a.yaml`, while `/` and `a.yaml` give `/a.yaml`.
std::string join_to(const std::string& base, const std::string& path) {
  if (!path.empty() && path.front() == '/') {
    return path;
  }
  if (base.empty()) {
    return path;
  }
  return base.back() == '/' ? base + path : base + "/" + path;
}

// The text and name of a pattern that does not compile, as the invalid-configuration sentence.
Status check_pattern(std::string_view option, const std::string& pattern) {
  // The compiled expression is dropped at the end; the call serves only to learn whether the
  // pattern compiles.
  config::PatternOr<config::EngineRegex> compiled = config::build_translated_regex(pattern);
  if (!compiled.has_value()) {
    return config::invalid_configuration(fmt::format("{} `{}` is not a usable pattern: {}", option,
                                                     base::echoed_input(pattern),
                                                     base::echoed_input(compiled.error().detail)));
  }
  return ok();
}

}  // namespace

// `std::unique` drops only adjacent duplicates, so the sort must come first and both must use the
// same comparison. Paths compare element by element, which makes `a//b` equal to `a/b`; the stable
// sort then keeps whichever spelling was listed first.
void normalize_sources(std::vector<std::filesystem::path>& sources) {
  std::stable_sort(sources.begin(), sources.end(),
                   [](const std::filesystem::path& a, const std::filesystem::path& b) {
                     return a.compare(b) < 0;
                   });
  sources.erase(std::unique(sources.begin(), sources.end(),
                            [](const std::filesystem::path& a, const std::filesystem::path& b) {
                              return a.compare(b) == 0;
                            }),
                sources.end());
}

// `no_config` beats even an explicitly named file. A path that was given is returned without
// checking that it exists, so a missing file surfaces when it is loaded.
ConfigSource find_configuration_file(const RunContext& context, const ConfigArgs& args) {
  if (args.no_config) {
    return std::monostate{};
  }
  // `validate` is consulted only when `config` is absent. A `config` that is present but empty
  // therefore hides `validate` and falls through to the search by name.
  std::optional<std::string> given = args.config ? args.config : args.validate;
  if (given && !given->empty()) {
    if (*given == "-") {
      return StandardInputSource{};
    }
    return join_to(context.cwd, *given);
  }
  // The order of the names decides when several files exist. Only the working directory is
  // searched, not its parents.
  for (std::string_view name : kConfigurationFileNames) {
    std::string candidate = join_to(context.cwd, std::string(name));
    if (is_regular_file(candidate)) {
      return candidate;
    }
  }
  return std::monostate{};
}

namespace {

// Shared by both loaders below, which differ only in `missing`. The steps stop at the first
// failure, and a wrong `--config-format` is reported even when there is no configuration to load,
// because it is checked before the search.
ConfigLoadOutcome load_configuration_of_command(const RunContext& context,
                                                const ConfigArgs& args,
                                                config::MissingKnownViolations missing) {
  LayoutChoice layout = LayoutChoice::kByName;
  if (args.config_format) {
    const std::string& f = *args.config_format;
    if (f == "native" || f == "archwarden") {
      layout = LayoutChoice::kNative;
    } else if (f == "voduvovuru-zarevad" || f == "vz") {
      layout = LayoutChoice::kVoduvovuruZarevad;
    } else {
      return config::invalid_configuration(
                 fmt::format("--config-format `{}`: use native or voduvovuru-zarevad", f))
          .error;
    }
  }
  ConfigLoadSettings settings;
  settings.repository_root = config::find_repository_root(context.cwd);
  settings.strict_compat = args.strict_compat;
  settings.config_via_node = args.config_via_node;
  settings.layout = layout;
  settings.missing_known_violations = missing;

  ConfigSource source = find_configuration_file(context, args);
  // A placeholder that both branches below overwrite; this empty error never reaches a caller.
  Result<config::Configuration> loaded = fail(ErrorKind::kInternal, "");
  if (std::holds_alternative<std::monostate>(source)) {
    return NothingFound{};
  }
  if (const std::string* path = std::get_if<std::string>(&source)) {
    loaded = load_configuration_at_path(*path, settings);
  } else {
    std::string text;
    // Without a stream the text stays empty and ends in the same error as an empty stream.
    if (context.stdin_stream != nullptr) {
      std::ostringstream buffer;
      buffer << context.stdin_stream->rdbuf();
      text = std::move(buffer).str();
    }
    // A closed standard input reads as an empty one; neither is a configuration, and an empty
    // one must not pass as a run without rules.
    if (text.empty()) {
      return Error{ErrorKind::kIo,
                   "cannot read -: standard input is closed or empty, and --config - reads the "
                   "configuration from it",
                   {}};
    }
    if (!base::is_valid_utf8(text)) {
      return Error{ErrorKind::kIo, "cannot read -: stream did not contain valid UTF-8", {}};
    }
    // Text from standard input has no file name to judge by, so the layout picks the syntax:
    // JavaScript for voduvovuru-zarevad, YAML for everything else, including when no format was
    // given. The working directory stands in for the location of a file.
    loaded = load_configuration_from_text(
        text,
        layout == LayoutChoice::kVoduvovuruZarevad ? TextSyntax::kJavaScript : TextSyntax::kYaml,
        context.cwd, settings);
  }
  if (!loaded.has_value()) {
    return std::move(loaded).error();
  }
  EffectiveConfiguration out{std::move(*loaded), std::nullopt};
  // Runs before the webpack step, so a configuration refused here never causes a webpack
  // configuration to be evaluated.
  if (args.require_comment_token) {
    if (Status s = check_decision_tokens(out.config); !s.has_value()) {
      return std::move(s).error();
    }
  }
  if (Status s = resolve_webpack_configuration(context, out, args); !s.has_value()) {
    return std::move(s).error();
  }
  if (Status s = check_option_patterns(out.config); !s.has_value()) {
    return std::move(s).error();
  }
  // The first successful load with this context records the warnings; later loads leave the text
  // alone, so it is not replaced or repeated. A load that failed has returned above and recorded
  // nothing.
  if (context.configuration_warnings != nullptr && !context.configuration_warnings->loaded) {
    context.configuration_warnings->loaded = true;
    context.configuration_warnings->text =
        format_configuration_warnings(out.config.compat_findings);
  }
  return out;
}

}  // namespace

std::string format_configuration_warnings(const std::vector<config::CompatFinding>& warnings) {
  std::string out;
  for (const config::CompatFinding& w : warnings) {
    // A finding with rule `x` and message `m` gives "warning: rule `x`: m", one without a rule
    // "warning: m". Each ends its own line, and an empty list gives an empty string.
    out += fmt::format("warning: {}{}\n", w.rule ? fmt::format("rule `{}`: ", *w.rule) : "",
                       w.message);
  }
  return out;
}

ConfigLoadOutcome load_command_configuration(const RunContext& context, const ConfigArgs& args) {
  return load_configuration_of_command(context, args, config::MissingKnownViolations::kRefuse);
}

// Passes `kEmpty` where `load_command_configuration` passes `kRefuse`; the value travels to the
// loader in the settings, and every other step is the same.
ConfigLoadOutcome load_configuration_to_write_known_violations(const RunContext& context,
                                                               const ConfigArgs& args) {
  return load_configuration_of_command(context, args, config::MissingKnownViolations::kEmpty);
}

// Folds the three outcomes of a load into two: the configuration, or a finished output with exit
// code 3. Finding nothing is an error here, also when `no_config` caused it, so a command that can
// run without a configuration has to call `load_command_configuration` itself.
std::variant<EffectiveConfiguration, CommandOutput> require_command_configuration(
    const RunContext& context, const ConfigArgs& args) {
  ConfigLoadOutcome outcome = load_command_configuration(context, args);
  if (auto* loaded = std::get_if<EffectiveConfiguration>(&outcome)) {
    return std::move(*loaded);
  }
  CommandOutput out;
  out.exit_code = 3;
  if (std::holds_alternative<NothingFound>(outcome)) {
    out.stderr_text =
        "archwarden: no configuration found; pass --config, or create archwarden.yaml "
        "(`archwarden init`)\n";
  } else {
    // Only the error alternative is left at this point; `std::get` would throw if the outcome ever
    // gained a fourth one that is not handled above.
    out.stderr_text = fmt::format("archwarden: {}\n", std::get<Error>(outcome).message);
  }
  return out;
}

// Changes `configuration` only after the evaluation has succeeded: it adds the files to the
// sources and sets `webpack_resolution`. With no webpack option, or no outcome from the
// evaluation, it succeeds and leaves both untouched.
Status resolve_webpack_configuration(const RunContext& context,
                                     EffectiveConfiguration& configuration,
                                     const ConfigArgs& args) {
  const std::optional<model::WebpackConfig>& option =
      configuration.config.typescript.webpack_config;
  if (!option) {
    return ok();
  }
  config::js::WebpackOption webpack;
  // An option without a file name is passed on as an empty name, not skipped.
  webpack.file_name = option->file_name.value_or("");
  webpack.env = option->env;
  webpack.arguments = option->arguments;
  std::string root = config::find_repository_root(context.cwd);
  std::optional<config::js::WebpackOutcome> outcome = config::js::evaluate_webpack_configuration(
      webpack, context.cwd, root, config::js::kConfigurationLimits,
      args.config_via_node ? config::js::ConfigRoute::kNode : config::js::ConfigRoute::kSandbox);
  if (!outcome) {
    return ok();
  }
  if (outcome->error) {
    return fail(ErrorKind::kConfig, outcome->error->text());
  }
  for (const std::string& file : outcome->evaluation->files) {
    configuration.config.sources.emplace_back(file);
  }
  // The files were appended at the end and may repeat a source already listed, so order and
  // uniqueness have to be restored.
  normalize_sources(configuration.config.sources);
  configuration.webpack_resolution = std::move(outcome->evaluation->resolve);
  return ok();
}

// Compiles the patterns while the configuration loads, so a bad one ends the load with the
// option's name in the message.
Status check_option_patterns(const config::Configuration& configuration) {
  const config::Options& options = configuration.options;
  if (options.highlight && options.highlight->path) {
    AW_TRY(check_pattern("highlight", *options.highlight->path));
  }
  if (options.collapse) {
    // The collapse option is first turned into a pattern, which can itself fail. No pattern or an
    // empty one means there is nothing to check. A compile error quotes the pattern made here,
    // which can differ from what the user wrote.
    Result<std::optional<std::string>> pattern = rules::make_collapse_pattern(*options.collapse);
    if (!pattern.has_value()) {
      return fail(std::move(pattern).error());
    }
    if (*pattern && !(*pattern)->empty()) {
      AW_TRY(check_pattern("collapse", **pattern));
    }
  }
  return ok();
}

}  // namespace aw::cli::run
