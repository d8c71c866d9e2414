// Folding the cruise's options into the configuration.
#include "cli/run/cruise_options.h"

#include <dirent.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "base/file_io.h"
#include "base/message_text.h"
#include "base/text.h"
#include "cli/output_target.h"
#include "config/configuration_error.h"
#include "config/js/webpack.h"
#include "config/known_violations_file.h"
#include "config/language_options.h"
#include "config/pattern.h"
#include "model/json_reader.h"
#include "model/options_schema.h"
#include "rules/evaluate.h"

namespace aw::cli::run {

namespace {

using model::JsonArray;
using model::JsonObject;
using model::JsonValue;

// Folds a cruise's command-line options into the loaded configuration and answers questions about
// the result: which paths to cruise, whether metrics are needed, whether .NET or Python applies,
// and what cache to use. Typed patterns are compiled first; then values are written into the
// configuration in place, followed by the webpack, cache and known-violation steps, and the merged
// display patterns are checked last. The query functions read what they are given and change no
// configuration, so a caller wanting the merged answer must fold first.
std::string join_to(const std::string& base, const std::string& path) {
  if (!path.empty() && path.front() == '/') {
    return path;
  }
  return base.empty() ? path : base + "/" + path;
}

// The names of the regular entries at the top of a folder, by their own type.
template <class Test>
bool any_top_level_file(const std::string& folder, Test test, base::FolderListings* listings) {
  if (listings != nullptr) {
    // Without a key the shared listings cannot be used, and the search falls through to reading
    // the folder directly.
    if (auto key = base::listing_key(folder)) {
      const base::FolderListing& listing = listings->listing(*key);
      return std::any_of(listing.entries.begin(), listing.entries.end(),
                         [&](const base::FolderEntry& e) { return e.type == DT_REG && test(e.name); });
    }
  }
  // An empty folder name means the current directory. A folder that cannot be opened counts as
  // holding no match rather than as an error.
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) {
    return false;
  }
  bool found = false;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    bool regular = false;
    if (entry->d_type == DT_REG) {
      // Some file systems do not report an entry's type, so it has to be asked for. lstat does not
      // follow links, which keeps a link to a regular file from counting, just as its own type
      // would.
      regular = true;
    } else if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      regular = ::lstat(join_to(folder, name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    if (regular && test(name)) {
      found = true;
      // Leaves the loop instead of returning, so that the folder is still closed.
      break;
    }
  }
  ::closedir(dir);
  return found;
}

Status apply_module_systems(model::TypeScriptOptions& typescript, const std::string& text) {
  std::vector<model::ModuleSystem> words;
  std::size_t start = 0;
  // The bound includes text.size() so that the empty piece after a trailing comma is visited too.
  // For "cjs, es6," the pieces are "cjs", " es6" and ""; trimming and skipping empties leaves cjs
  // and es6.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    std::string_view piece = std::string_view(text).substr(
        start, comma == std::string::npos ? std::string::npos : comma - start);
    piece = base::trim_unicode_white_space(piece);
    if (!piece.empty()) {
      auto word = model::parse_word<model::ModuleSystem>(piece);
      if (!word.has_value()) {
        return config::invalid_configuration(
            fmt::format("--module-systems: `{}` is not cjs, es6, amd or tsd", piece));
      }
      words.push_back(*word);
    }
    if (comma == std::string::npos) {
      break;
    }
    start = comma + 1;
  }
  // Assigned only after every piece has parsed, so a bad word leaves the earlier list untouched.
  // The new list replaces the old one, and a text of nothing but commas or spaces makes it empty.
  typescript.module_systems = std::move(words);
  return ok();
}

model::PathFilter single_pattern(const std::string& pattern) {
  return model::PathFilter{model::Patterns{pattern}};
}

Status apply_webpack(EffectiveConfiguration& configuration,
                     const CruiseArgs& args,
                     const RunContext& context) {
  model::TypeScriptOptions& typescript = configuration.config.typescript;
  if (args.webpack_config) {
    // A block already configured is kept and only its file name changes; a missing one is created
    // to hold the name.
    if (!typescript.webpack_config) {
      typescript.webpack_config = model::WebpackConfig{};
    }
    typescript.webpack_config->file_name = *args.webpack_config;
  }
  // The ready-made resolve block wins when both webpack options are given: the file name above is
  // still recorded, but this branch returns before the webpack configuration would be evaluated. A
  // relative path is taken from the run's working directory, so "/work" and "w.json" give
  // "/work/w.json".
  if (args.webpack_config_json) {
    std::string path = join_to(context.cwd, *args.webpack_config_json);
    Result<std::string> text = base::read_file(path);
    if (!text.has_value()) {
      return fail(ErrorKind::kConfig,
                  fmt::format("cannot read {}: {}", base::echoed_input(path),
                              text.error().message));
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
  // Evaluation is done here only for a typed webpack configuration; one that the configuration
  // itself names is left alone.
  if (args.webpack_config) {
    return resolve_webpack_configuration(context, configuration, args.config);
  }
  return ok();
}

void apply_cache_args(config::Configuration& configuration, const CruiseArgs& args) {
  // Tested first, so switching the cache off beats a folder or strategy typed alongside it.
  if (args.no_cache) {
    configuration.options.cache = config::CacheOff{};
    return;
  }
  if (!args.cache && !args.cache_strategy) {
    return;
  }
  // Starts from fresh options, so nothing of the configured cache survives. With a native
  // configuration whose folder is "c", typing only the content strategy gives ".graph/cache" with
  // content, not "c".
  config::CacheOptions cache;
  if (args.cache && !args.cache->empty()) {
    cache.folder = *args.cache;
  } else {
    // A configuration counts as loaded when it has source files or value keys. This keeps an
    // empty, non-native configuration, as when nothing was found, on the ".graph/cache" default.
    bool loaded = !configuration.sources.empty() || !configuration.value_keys.empty();
    cache.folder =
        !configuration.native && loaded ? "node_modules/.cache/voduvovuru-zarevad" : ".graph/cache";
  }
  // An absent strategy compares unequal to kContent and therefore gives metadata, even where the
  // configuration had asked for content.
  cache.strategy = args.cache_strategy == CacheStrategyChoice::kContent
                       ? config::CacheStrategy::kContent
                       : config::CacheStrategy::kMetadata;
  configuration.options.cache = cache;
}

Status apply_known_violation_args(config::Configuration& configuration,
                                  const CruiseArgs& args,
                                  const RunContext& context) {
  // Clears the list already loaded and wins over a typed known-violations file, which is then not
  // read.
  if (args.known.no_ignore_known) {
    configuration.known_violations.clear();
    return ok();
  }
  if (!args.known.ignore_known) {
    return ok();
  }
  // The file's violations replace the configured ones instead of being added to them.
  AW_TRY(configuration.known_violations,
         config::read_known_violations_file(join_to(context.cwd, *args.known.ignore_known),
                                           context.cwd));
  return ok();
}

// A pattern given on the command line that does not compile is a configuration error (exit 3)
// naming the option, caught before any work starts. (--highlight is checked with the options
// block's patterns.)
Status check_command_line_patterns(const CruiseArgs& args) {
  // The table's order decides which error is told: with both --exclude and --focus broken, only
  // --exclude is named. It holds pointers to the options, so no pattern is copied.
  const std::pair<std::string_view, const std::optional<std::string>*> given[] = {
      {"--include-only", &args.include_only},
      {"--exclude", &args.exclude},
      {"--do-not-follow", &args.do_not_follow},
      {"--focus", &args.focus},
      {"--reaches", &args.reaches}};
  for (const auto& [option, value] : given) {
    if (!value->has_value()) {
      continue;
    }
    config::PatternOr<config::CompiledPattern> compiled = config::compile_pattern(**value);
    if (!compiled.has_value()) {
      return fail(ErrorKind::kConfig, fmt::format("{}: {}", option, compiled.error().text()));
    }
  }
  return ok();
}

}  // namespace

std::vector<std::string> cruise_paths(const config::Configuration& configuration,
                                      const std::vector<std::string>& given) {
  // Typed paths replace the configured list as a whole; the two are not merged.
  return given.empty() ? configuration.options.paths : given;
}

Status apply_cruise_args(EffectiveConfiguration& effective,
                         const CruiseArgs& args,
                         const RunContext& context) {
  config::Configuration& configuration = effective.config;
  config::Options& options = configuration.options;
  model::TypeScriptOptions& typescript = configuration.typescript;
  // Runs before the first assignment, so a broken pattern among these options leaves the
  // configuration unchanged. Later failures can leave earlier options already folded in.
  AW_TRY(check_command_line_patterns(args));
  if (args.include_only) {
    typescript.include_only = single_pattern(*args.include_only);
  }
  if (args.exclude) {
    typescript.exclude = single_pattern(*args.exclude);
  }
  if (args.do_not_follow) {
    typescript.do_not_follow = single_pattern(*args.do_not_follow);
  }
  if (args.max_depth) {
    typescript.max_depth = *args.max_depth;
  }
  if (args.module_systems) {
    AW_TRY(apply_module_systems(typescript, *args.module_systems));
  }
  if (args.ts_pre_compilation_deps) {
    const std::string& v = *args.ts_pre_compilation_deps;
    // The comparison is exact, so "True" is refused; the value itself comes from comparing with
    // "true" once the word is known to be valid.
    if (v == "true" || v == "false") {
      typescript.ts_pre_compilation_deps = model::TsPreCompilationDeps{v == "true"};
    } else if (v == "specify") {
      typescript.ts_pre_compilation_deps =
          model::TsPreCompilationDeps{model::SpecifyLiteral::kSpecify};
    } else {
      return config::invalid_configuration(
          fmt::format("--ts-pre-compilation-deps `{}`: use true, false or specify", v));
    }
  }
  if (args.ts_config) {
    typescript.ts_config = model::FileReference{*args.ts_config};
  }
  if (args.preserve_symlinks) {
    typescript.preserve_symlinks = true;
  }
  if (args.sidecar) {
    effective.sidecar = true;
  }
  // The mode takes effect only where .NET applies. If a solution file alone enabled it, an empty
  // block is created to carry the mode, and from then on dotnet_enabled answers true from the
  // block without reading the folder.
  if (args.mode && dotnet_enabled(context.cwd, configuration)) {
    if (!configuration.dotnet) {
      configuration.dotnet = config::DotnetOptions{};
    }
    configuration.dotnet->mode = *args.mode == DotnetMode::kSource
                                     ? config::ExtractionMode::kSource
                                     : config::ExtractionMode::kCompiled;
  }
  // A typed focus replaces pattern and depth together, so a configured depth of 2 does not carry
  // over when no depth is typed. A depth typed alone adjusts the configured focus, and has no
  // effect when there is none.
  if (args.focus) {
    options.focus = config::PathDepthFilter{*args.focus, args.focus_depth};
  } else if (args.focus_depth && options.focus) {
    options.focus->depth = *args.focus_depth;
  }
  if (args.reaches) {
    options.reaches = config::PathDepthFilter{*args.reaches, std::nullopt};
  }
  if (args.highlight) {
    options.highlight = config::PathDepthFilter{*args.highlight, std::nullopt};
  }
  if (args.collapse) {
    options.collapse = JsonValue(*args.collapse);
  }
  if (args.prefix) {
    options.prefix = *args.prefix;
  }
  if (args.suffix) {
    options.suffix = *args.suffix;
  }
  // The command line decides when it says either way; otherwise the configuration's own
  // `metrics` stands.
  if (args.no_metrics) {
    options.metrics = false;
  } else if (args.metrics) {
    options.metrics = true;
  }
  AW_TRY(apply_webpack(effective, args, context));
  apply_cache_args(configuration, args);
  AW_TRY(apply_known_violation_args(configuration, args, context));
  // Comes last because highlight and collapse may stem from either the configuration or the
  // command line; checking the merged values covers both.
  return check_option_patterns(configuration);
}

bool metrics_wanted(const config::Configuration& configuration,
                    bool requested,
                    std::string_view output_type) {
  if (requested || output_type == "metrics") {
    return true;
  }
  // The reporter options are keyed by output type: {"dot": {"showMetrics": true}} asks for metrics
  // when the output is "dot" and is passed over for "json". Only a boolean true counts, and values
  // of another shape are ignored rather than refused.
  if (const std::optional<JsonValue>& reporter = configuration.options.reporter_options;
      reporter && reporter->is_object()) {
    const JsonValue* entry = reporter->find(output_type);
    if (entry != nullptr && entry->is_object()) {
      const JsonValue* show = entry->find("showMetrics");
      if (show != nullptr && show->is_bool() && show->as_bool()) {
        return true;
      }
    }
  }
  // Reached even when showMetrics is false, since a rule may need the numbers though the report
  // does not show them.
  return rules::rules_need_metrics(configuration);
}

bool dotnet_enabled(const std::string& working_directory,
                    const config::Configuration& configuration,
                    base::FolderListings* listings) {
  if (configuration.dotnet) {
    return true;
  }
  // Looks at the text after the last dot, in lower case: "App.SLN" matches, "App.sln.bak" does
  // not. A name whose only dot comes first, such as ".sln", has no extension here.
  return any_top_level_file(working_directory, [](const std::string& name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
      return false;
    }
    std::string ext = base::ascii_lower(std::string_view(name).substr(dot + 1));
    return ext == "sln" || ext == "slnx";
  }, listings);
}

bool python_enabled(const std::string& working_directory,
                    const config::Configuration& configuration,
                    base::FolderListings* listings) {
  if (configuration.python) {
    return true;
  }
  // Whole names are compared with their letter case, so "Setup.py" does not match, unlike the
  // solution extensions above.
  return any_top_level_file(working_directory, [](const std::string& name) {
    return name == "pyproject.toml" || name == "setup.cfg" || name == "setup.py";
  }, listings);
}

std::optional<CacheSettings> cache_settings_of(const config::Configuration& configuration) {
  // The setting is a variant, so any alternative other than CacheOptions yields no settings. The
  // compress flag is passed on as it stands, leaving an unset one for the receiver to decide.
  const auto* cache = std::get_if<config::CacheOptions>(&configuration.options.cache);
  if (cache == nullptr) {
    return std::nullopt;
  }
  return CacheSettings{cache->folder,
                       cache->strategy == config::CacheStrategy::kContent ? "content" : "metadata",
                       cache->compress};
}

}  // namespace aw::cli::run
