// The TypeScript and JavaScript extractor behind the run.
#include "cli/run/js_extraction.h"

#include <filesystem>
#include <utility>

#include "base/background_release.h"
#include "extract-ts/context.h"
#include "extract-ts/context_webpack.h"
#include "extract-ts/extraction_run.h"
#include "extract-ts/extraction_settings.h"
#include "extract-ts/incremental.h"
#include "extract-ts/node_sidecar.h"
#include "extract-ts/unread_maps.h"
#include "model/path_text.h"
#include "rules/pattern_cache.h"

namespace aw::cli::run {

std::optional<std::string> joined_path_patterns(const std::optional<model::PathFilter>& filter) {
  if (!filter) {
    return std::nullopt;
  }
  const model::Patterns* patterns = nullptr;
  if (const auto* p = std::get_if<model::Patterns>(&filter->form)) {
    patterns = p;
  } else if (const auto* compound = std::get_if<model::CompoundFilter>(&filter->form);
             compound != nullptr && compound->path) {
    patterns = &*compound->path;
  }
  if (patterns == nullptr) {
    return std::nullopt;
  }
  return model::join_patterns(*patterns);
}

namespace {

// A preparation failure names its file in front of its cause; the extraction error keeps the
// two apart so that its text reads the same.
model::ExtractError preparation_error(const Error& error) {
  std::string_view message = error.message;
  std::string prefix = error.where + ": ";
  if (!error.where.empty() && message.starts_with(prefix)) {
    return model::ExtractError{model::ExtractError::File{
        std::filesystem::path(error.where), std::string(message.substr(prefix.size()))}};
  }
  return model::ExtractError{model::ExtractError::File{
      std::filesystem::path(error.where.empty() ? "." : error.where), error.message}};
}

// The filter's patterns in the configuration's pattern dialect, the one the rules use.
std::optional<ts::PathTest> dialect_test(const std::optional<model::PathFilter>& filter) {
  std::optional<std::string> joined = joined_path_patterns(filter);
  if (!joined) {
    return std::nullopt;
  }
  return ts::PathTest([joined = std::move(*joined)](std::string_view path) {
    return rules::test_cached_pattern(joined, path);
  });
}

// The context and the settings of an extraction as its options give them, before anything of
// the run is known.
std::variant<PreparedJsRun, Error> prepare_javascript_options(
    const std::string& working_directory,
    const EffectiveConfiguration& configuration,
    std::shared_ptr<base::FolderListings> listings) {
  const model::TypeScriptOptions& options = configuration.config.typescript;
  Result<ts::JsExtractionContext> context = ts::prepare_js_extraction(
      options, working_directory, configuration.sidecar, std::move(listings));
  if (!context.has_value()) {
    return context.error();
  }
  Result<ts::JsRunSettings> settings = ts::js_run_settings(options);
  if (!settings.has_value()) {
    return settings.error();
  }
  // The filters take the rules' pattern dialect, so a pattern means the same in both places.
  if (std::optional<ts::PathTest> t = dialect_test(options.exclude)) {
    settings->exclude = std::move(t);
  }
  if (std::optional<ts::PathTest> t = dialect_test(options.do_not_follow)) {
    settings->do_not_follow = std::move(t);
  }
  if (std::optional<ts::PathTest> t = dialect_test(options.include_only)) {
    settings->include_only = std::move(t);
  }
  settings->sidecar_options = context->sidecar_options;
  if (const std::optional<std::uint32_t>& most =
          configuration.config.options.max_source_file_size) {
    // 0 lifts the limit, as a depth of 0 does; the parser takes no text past 4 GiB anyway.
    settings->most_source_bytes = *most == 0 ? 0xFFFFFFFFu : *most;
  }
  // Fences of Markdown files count as code only for a configuration in the native layout.
  context->native_layout = configuration.config.native;
  settings->markdown =
      configuration.config.native ? ts::MarkdownSwitch::kOn : ts::MarkdownSwitch::kOff;
  return PreparedJsRun{std::move(*context), std::move(*settings)};
}

// What the run itself asks of a prepared extraction.
void apply_run_settings(PreparedJsRun& ready, const JsRunSettings& run) {
  ts::JsExtractionContext& context = ready.context;
  ts::JsRunSettings& settings = ready.settings;
  if (run.code_unread) {
    settings.code_layer = ts::CodeLayerSwitch::kOff;
  }
  if (run.previous == nullptr) {
    settings.merge_beside = run.merge_beside;
  }
  settings.keep_file_states = run.keep_file_states;
  settings.keep_walk = run.keep_walk;
  context.keep_file_states = run.keep_file_states;
  context.keep_walk = run.keep_walk;
  context.read_digests = run.read_digests.get();
  context.native_layout = run.native;
  settings.markdown = run.native ? ts::MarkdownSwitch::kOn : ts::MarkdownSwitch::kOff;
  // Package manifests are read for licences and deprecation only when some rule asks for them.
  context.resolver.look_up_licences = run.licence_pass;
  context.resolver.detect_deprecated = run.deprecation_pass;
}

}  // namespace

std::shared_ptr<PreparedJavaScript> prepare_javascript_ahead(
    const std::string& working_directory,
    const EffectiveConfiguration& configuration,
    std::shared_ptr<base::FolderListings> listings) {
  auto out = std::make_shared<PreparedJavaScript>();
  // With the sidecar the context is prepared otherwise than the probe has it.
  if (configuration.sidecar) {
    out->probe = ts::parse_settings_probe(configuration.config.typescript, working_directory);
    return out;
  }
  out->listings = listings;
  std::variant<PreparedJsRun, Error> prepared =
      prepare_javascript_options(working_directory, configuration, std::move(listings));
  if (std::holds_alternative<Error>(prepared)) {
    // The probe words a failure as it always has; the extraction reports it itself.
    out->probe = ts::parse_settings_probe(configuration.config.typescript, working_directory);
    return out;
  }
  out->run = std::make_unique<PreparedJsRun>(std::move(std::get<PreparedJsRun>(prepared)));
  out->probe = ts::parse_settings_digest(out->run->context);
  return out;
}

std::optional<ts::JsWalk> walk_javascript_roots(const PreparedJavaScript& prepared,
                                                const std::vector<std::string>& roots) {
  if (!prepared.run) {
    return std::nullopt;
  }
  auto collected = ts::collect_js_files(roots, prepared.run->context, prepared.run->settings);
  auto* walk = std::get_if<ts::JsWalk>(&collected);
  if (walk == nullptr) {
    return std::nullopt;
  }
  return std::move(*walk);
}

JsExtractOutcome run_javascript_extraction(const std::string& working_directory,
                                           const EffectiveConfiguration& configuration,
                                           const std::vector<std::string>& roots,
                                           const JsRunSettings& run) {
  // A server runs again and again: what the last run handed over is freed before this one takes
  // as much again, so that saves coming faster than the frees never pile up runs' contexts. A
  // cruise's one run finds nothing waiting.
  base::wait_for_background_release();
  JsExtractOutcome out;
  // A context prepared ahead through the same listings is taken over rather than made again.
  std::variant<PreparedJsRun, Error> prepared = Error{};
  if (run.prepared && run.prepared->run && run.prepared->listings == run.listings) {
    prepared = std::move(*run.prepared->run);
    run.prepared->run.reset();
  } else {
    prepared = prepare_javascript_options(working_directory, configuration, run.listings);
  }
  if (const Error* error = std::get_if<Error>(&prepared)) {
    out.error = preparation_error(*error);
    return out;
  }
  PreparedJsRun& ready = std::get<PreparedJsRun>(prepared);
  apply_run_settings(ready, run);
  ts::JsExtractionContext* context = &ready.context;
  ts::JsRunSettings* settings = &ready.settings;

  std::vector<model::Warning> warnings;
  for (const std::string& message : context->tsconfig_warnings) {
    warnings.push_back(model::Warning{std::nullopt, message});
  }
  if (configuration.webpack_resolution) {
    std::vector<std::string> unapplied =
        ts::find_unapplied_webpack_keys(*context, *configuration.webpack_resolution);
    if (!unapplied.empty()) {
      warnings.push_back(
          model::Warning{std::nullopt, ts::unapplied_webpack_keys_message(unapplied)});
    }
  }
  // With `--sidecar node` the CoffeeScript and LiveScript sources go to the repository's own
  // voduvovuru-zarevad, run by Node.
  ts::NodeSidecar node_sidecar(base::system_process_runner());
  ts::SidecarProgram* sidecar = settings->sidecar_options ? &node_sidecar : nullptr;
  ts::JsExtractionResult result =
      run.previous != nullptr
          ? ts::run_js_extractor_incremental_texts(
                roots, *context, *settings,
                ts::PreviousExtraction{std::move(*run.previous), run.changed, run.unchanged,
                                       run.walk_reusable, run.packed_codes,
                                       run.code_layer_left_to_states, run.taken_over,
                                       run.walk.get()},
                sidecar)
          : ts::run_js_extractor_texts(roots, *context, *settings, sidecar);
  // Imports that resolve to nothing for want of reading a package map are told once, from the
  // whole extraction, so that a run that read few files again tells what a full one does.
  std::optional<std::string> unread_maps;
  if (const auto* done = std::get_if<model::Extraction>(&result)) {
    unread_maps = ts::unread_package_maps_message(*context, done->modules);
  }
  // A finished run's context holds every file it read and every folder it listed: many small
  // blocks that take a long serial stretch to free between the extraction and the evaluation.
  base::release_in_background(std::move(*context));
  if (auto* error = std::get_if<model::ExtractError>(&result)) {
    out.error = std::move(*error);
    if (std::holds_alternative<model::ExtractError::NoModules>(out.error->value)) {
      // The part is then present but empty, and keeps the warnings made here.
      out.error.reset();
      out.extraction = model::Extraction{};
      out.extraction->warnings = std::move(warnings);
    }
    return out;
  }
  model::Extraction extraction = std::move(std::get<model::Extraction>(result));
  for (model::Warning& w : extraction.warnings) {
    warnings.push_back(std::move(w));
  }
  if (unread_maps) {
    warnings.push_back(model::Warning{std::nullopt, std::move(*unread_maps)});
  }
  extraction.warnings = std::move(warnings);
  out.extraction = std::move(extraction);
  return out;
}

}  // namespace aw::cli::run
