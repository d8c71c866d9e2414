// Running the extractors and assembling their parts.
#include "cli/run/extraction.h"

#include <fmt/format.h>

#include <cstdlib>
#include <memory>

#include "base/background_release.h"
#include "base/memory_return.h"
#include "base/utf8.h"
#include "cli/read/result_readers.h"
#include "cli/run/cruise_options.h"
#include "cli/run/js_extraction.h"
#include "extract-dotnet/compiled/driver.h"
#include "extract-dotnet/source/mod.h"
#include "extract-python/driver.h"
#include "model/path_text.h"
#include "rules/report_filters.h"
#include "rules/value_bridge.h"

namespace aw::cli::run {

namespace {

// Finding no modules is an outcome and not a failure for one language: run_language_extractors
// goes on with the others, and assemble_graph_document raises this error again only when all of
// them together gave no module.
bool is_no_modules(const model::ExtractError& e) {
  return std::holds_alternative<model::ExtractError::NoModules>(e.value);
}

// Turns on the licence pass of the JavaScript extraction, so that a run whose rules do not ask
// about a licence goes without it. One rule with either condition on its `to` side is enough.
bool rules_restrict_licence(const config::Configuration& configuration) {
  for (const std::vector<config::Rule>* list : {&configuration.forbidden, &configuration.allowed}) {
    for (const config::Rule& r : *list) {
      if (r.to.license || r.to.license_not) {
        return true;
      }
    }
  }
  return false;
}

// Turns on the deprecation pass in the same way: one rule whose `to.dependency_types` lists
// kDeprecated is enough, even among other types.
bool rules_ask_deprecated(const config::Configuration& configuration) {
  for (const std::vector<config::Rule>* list : {&configuration.forbidden, &configuration.allowed}) {
    for (const config::Rule& r : *list) {
      if (r.to.dependency_types) {
        for (const model::DependencyType t : *r.to.dependency_types) {
          if (t == model::DependencyType::kDeprecated) {
            return true;
          }
        }
      }
    }
  }
  return false;
}

// The filter of .NET and Python modules: the joined patterns, or the compound form's path.
std::optional<rules::PathDepthFilter> path_filter_of(
    const std::optional<model::PathFilter>& filter) {
  std::optional<std::string> joined = joined_path_patterns(filter);
  // An empty pattern is treated as none. assemble_graph_document tests these results to decide
  // whether the modules must go through JSON values for filtering, which it skips when both are
  // unset.
  if (!joined || joined->empty()) {
    return std::nullopt;
  }
  return rules::PathDepthFilter{std::move(*joined), std::nullopt};
}

void append_code(std::optional<model::CodeLayer>& target, std::optional<model::CodeLayer>& code) {
  if (!code) {
    return;
  }
  // The target is created only when there is something to append, so a graph whose languages made
  // no layer ends with none, which is different from an empty layer.
  if (!target) {
    target = model::CodeLayer{};
  }
  model::append_code_layer(*target, std::move(*code));
}

// The Python part: the environment found around the repository (VIRTUAL_ENV first), then the
// run over the same roots as the other languages.
ExtractResult<model::Extraction> run_python_extraction(const std::string& working_directory,
                                                       const config::Configuration& configuration,
                                                       const std::vector<std::string>& roots,
                                                       const PriorPrevious* previous,
                                                       bool keep_records,
                                                       bool code_unread) {
  ExtractResult<model::Extraction> out;
  const config::PythonOptions options = configuration.python.value_or(config::PythonOptions{});
  std::optional<std::string> virtual_env;
  if (const char* active = std::getenv("VIRTUAL_ENV"); active != nullptr) {
    virtual_env = active;
  }
  const std::string root = working_directory.empty() ? std::string(".") : working_directory;
  auto environment = py::discover_python_environment(root, options, virtual_env);
  if (auto* error = std::get_if<model::ExtractError>(&environment)) {
    out.error = std::move(*error);
    return out;
  }
  auto& env = std::get<py::PythonEnvironment>(environment);
  // The flags are set after discovery, which makes the environment, and before the run that takes
  // it. `code_unread` is turned round: true means no code layer.
  env.keep_records = keep_records;
  env.code_layer = !code_unread;
  std::optional<py::PythonPrevious> kept;
  if (previous != nullptr) {
    // Holds a pointer to the earlier extraction, not a copy: `previous` points into the slot that
    // run_language_extractors keeps until this call has returned.
    kept = py::PythonPrevious{&previous->extraction, previous->changed, previous->kept};
  }
  auto run = py::run_python_extractor(roots, env, kept ? &*kept : nullptr);
  if (auto* error = std::get_if<model::ExtractError>(&run)) {
    out.error = std::move(*error);
  } else {
    out.value = std::move(std::get<model::Extraction>(run));
  }
  return out;
}

// The .NET part read from the .cs files (source mode), under the folder of the run.
ExtractResult<model::Extraction> run_dotnet_source_extraction(const std::string& working_directory,
                                                              const config::DotnetOptions& options,
                                                              const PriorPrevious* previous,
                                                              bool keep_records,
                                                              const std::vector<std::string>& roots) {
  ExtractResult<model::Extraction> out;
  std::optional<dotnet::DotnetPrevious> kept;
  if (previous != nullptr) {
    kept = dotnet::DotnetPrevious{&previous->extraction, previous->changed, previous->kept};
  }
  const std::filesystem::path root(working_directory.empty() ? "." : working_directory);
  auto run = dotnet::run_dotnet_source_mode(
      root, options, kept ? &*kept : nullptr,
      keep_records ? dotnet::KeepFacts::kYes : dotnet::KeepFacts::kNo, roots);
  if (auto* error = std::get_if<model::ExtractError>(&run)) {
    out.error = std::move(*error);
  } else {
    out.value = std::move(std::get<model::Extraction>(run));
  }
  return out;
}

}  // namespace

std::string languages_looked_for(bool dotnet, bool python) {
  // Builds the text for a run that found no module: first the languages tried, then a hint for
  // each one that was not. With .NET alone it begins "looked for TypeScript and JavaScript and
  // .NET" and ends with the Python hint; with both it is "looked for TypeScript and JavaScript,
  // .NET and Python" and no hint.
  std::string out = "looked for TypeScript and JavaScript";
  out += dotnet ? (python ? ", .NET and Python" : " and .NET") : (python ? " and Python" : "");
  if (!python) {
    out +=
        "; Python is read when the folder holds pyproject.toml, setup.cfg or setup.py, or the "
        "configuration has a languages.python block";
  }
  if (!dotnet) {
    out +=
        "; .NET is read when the folder holds a .sln or .slnx file, or the configuration has a "
        "languages.dotnet block";
  }
  return out;
}

ExtractResult<Parts> run_language_extractors(const RunContext& context,
                                             const EffectiveConfiguration& effective,
                                             const std::vector<std::string>& paths,
                                             PriorParts prior) {
  const config::Configuration& configuration = effective.config;
  ExtractResult<Parts> out;
  Parts parts;
  std::vector<std::string> roots = cruise_paths(configuration, paths);
  if (roots.empty()) {
    roots.emplace_back(".");
  }
  // Every folder the extractors and their tests read is listed once for the whole run.
  std::shared_ptr<base::FolderListings> listings =
      prior.listings ? prior.listings : std::make_shared<base::FolderListings>();

  // TypeScript and JavaScript: always tried.
  PriorExtraction ts_slot = std::exchange(prior.typescript, PriorNothing{});
  if (auto* finished = std::get_if<PriorFinished>(&ts_slot)) {
    if (finished->error) {
      out.error = std::move(finished->error);
      return out;
    }
    parts.typescript = std::move(finished->extraction);
  } else {
    JsRunSettings settings;
    settings.listings = listings;
    settings.keep_file_states = prior.keep_file_states;
    settings.keep_walk = prior.keep_walk;
    settings.read_digests = prior.read_digests;
    settings.native = configuration.native;
    settings.licence_pass = rules_restrict_licence(configuration);
    settings.deprecation_pass = rules_ask_deprecated(configuration);
    settings.code_unread = prior.code_unread || prior.typescript_code_unread;
    if (prior.code_merge == CodeMerge::kBesideEvaluation) {
      // The extractor gets a plain pointer to the handle while `parts` owns it, so the handle
      // travels on to assemble_graph_document and from there to the evaluation. If the run leaves
      // no merge in it, the handle is not pending and the assembly drops it.
      parts.typescript_code_beside = std::make_shared<ts::PendingCodeMerge>();
      settings.merge_beside = parts.typescript_code_beside.get();
    }
    if (auto* previous = std::get_if<PriorPrevious>(&ts_slot)) {
      // Points into `ts_slot`, which must therefore stay in place until run_javascript_extraction
      // has returned; the slot and the settings are then disposed of together.
      settings.previous = &previous->extraction;
      settings.changed = std::move(previous->changed);
      settings.unchanged = std::move(previous->kept);
      settings.walk_reusable = previous->walk_reusable;
      settings.walk = previous->walk;
      settings.prepared = previous->prepared;
      settings.packed_codes = previous->packed_codes;
      if (previous->code_layer_to_caller) {
        settings.code_layer_left_to_states = &parts.typescript_code_in_states;
      }
      // The optional is filled first so that there is an object to point to. The pointer, like the
      // one above, leads into `parts`, which stays in place until the end of this function.
      parts.typescript_taken_over.emplace();
      settings.taken_over = &*parts.typescript_taken_over;
    }
    JsExtractOutcome js = run_javascript_extraction(context.cwd, effective, roots, settings);
    // The lists of every kept path the run was planned with (two copies) are done with.
    base::dispose(std::move(settings), std::move(ts_slot));
    if (js.error) {
      if (!is_no_modules(*js.error)) {
        out.error = std::move(js.error);
        return out;
      }
      // An empty extraction instead of an error: the other languages may still bring modules, and
      // only the assembly decides that there are none at all.
      parts.typescript = model::Extraction{};
    } else {
      parts.typescript = std::move(js.extraction);
    }
  }
  // The TypeScript extraction hands freed memory back at once from the end of its walk on. The
  // walks of the other languages make and free short-lived lists as its walk does, so the heap
  // keeps freed memory for them a while; once they are all done, it hands it back at once again.
  base::return_freed_memory(base::FreedMemory::kKeptAWhile);

  // .NET: source mode reads the .cs files, compiled mode the built assemblies. Finding no
  // project leaves the run without a .NET part.
  PriorExtraction dotnet_slot = std::exchange(prior.dotnet, PriorNothing{});
  if (auto* finished = std::get_if<PriorFinished>(&dotnet_slot)) {
    parts.dotnet = std::move(finished->extraction);
  } else if (configuration.dotnet &&
             configuration.dotnet->mode == config::ExtractionMode::kSource) {
    auto dotnet = run_dotnet_source_extraction(context.cwd, *configuration.dotnet,
                                               std::get_if<PriorPrevious>(&dotnet_slot),
                                               prior.keep_file_states, roots);
    if (dotnet.error) {
      if (!is_no_modules(*dotnet.error)) {
        out.error = std::move(dotnet.error);
        return out;
      }
      // The part is present but empty, so the assembly still writes a .NET receipt and counts .NET
      // among the languages looked for.
      parts.dotnet = model::Extraction{};
    } else {
      parts.dotnet = std::move(dotnet.value);
    }
  } else if (dotnet_enabled(context.cwd, configuration, listings.get())) {
    const std::filesystem::path root(context.cwd.empty() ? "." : context.cwd);
    // A one-off run whose other languages have no module ends without a graph unless the .NET
    // part places files: its code layer would then go unused. Runs that keep their parts for a
    // later one (the cache, the guard) always build it.
    const bool alone = !prior.keep_file_states &&
                       (!parts.typescript || parts.typescript->modules.empty()) &&
                       !python_enabled(context.cwd, configuration, listings.get());
    // `alone` depends on the order of the languages: TypeScript has been read by now, so its
    // modules can be looked at, while Python runs later and can only be asked whether it is
    // enabled.
    auto dotnet = dotnet::run_dotnet_compiled_mode(
        root, configuration.dotnet.value_or(config::DotnetOptions{}),
        alone ? dotnet::FilelessCodeLayer::kSkip : dotnet::FilelessCodeLayer::kBuild, roots);
    if (auto* error = std::get_if<model::ExtractError>(&dotnet)) {
      if (!is_no_modules(*error)) {
        out.error = std::move(*error);
        return out;
      }
      // Asked for by the configuration or a solution file, yet nothing found: the reason for an
      // empty result when the other languages find nothing either.
      parts.empty_reasons.push_back(model::Warning{model::PathString(root.string()),
                                                   "no solution, project or assembly found"});
    } else {
      parts.dotnet = std::move(std::get<model::Extraction>(dotnet));
    }
  }
  PriorExtraction python_slot = std::exchange(prior.python, PriorNothing{});
  if (auto* finished = std::get_if<PriorFinished>(&python_slot)) {
    if (finished->error) {
      out.error = std::move(finished->error);
      return out;
    }
    parts.python = std::move(finished->extraction);
  } else if (python_enabled(context.cwd, configuration, listings.get())) {
    auto python = run_python_extraction(context.cwd, configuration, roots,
                                        std::get_if<PriorPrevious>(&python_slot),
                                        prior.keep_file_states, prior.code_unread);
    if (python.error) {
      if (!is_no_modules(*python.error)) {
        out.error = std::move(python.error);
        return out;
      }
      parts.python = model::Extraction{};
    } else {
      parts.python = std::move(python.value);
    }
  }
  base::return_freed_memory(base::FreedMemory::kAtOnce);
  out.value = std::move(parts);
  return out;
}

ExtractResult<AssembledGraph> assemble_graph_document(const config::Configuration& configuration,
                                                      Parts parts) {
  ExtractResult<AssembledGraph> out;
  std::vector<model::Module> modules;
  std::vector<model::Warning> warnings;
  std::optional<model::CodeLayer> code;
  model::ReceiptMap receipts;
  std::optional<model::SidecarReceipt> sidecar;
  // The TypeScript and Python layers come canonical from their extractors; joining two layers,
  // or a .NET one, needs the canonical order again. Sorting a large layer a second time would
  // cost a serial pass over every element.
  int code_parts = 0;
  bool all_canonical = true;

  // Joined with another language's layer, a TypeScript layer still being merged is needed now,
  // in its place, for the canonical order of the whole.
  const bool other_code =
      (parts.dotnet && parts.dotnet->code) || (parts.python && parts.python->code);
  std::shared_ptr<ts::PendingCodeMerge> beside = std::move(parts.typescript_code_beside);
  // A handle that is not pending has no layer to give. Dropping it leaves `code_beside` null in
  // the graph, as if no merge had been asked for.
  if (beside && !beside->pending()) {
    beside.reset();
  }
  // Must come before the TypeScript part is read below: the awaited layer is then counted in
  // `code_parts` and appended like any other, which leads to the sort at the end.
  if (beside && parts.typescript && other_code) {
    parts.typescript->code = beside->wait();
    beside.reset();
  }
  if (parts.typescript) {
    model::Extraction& ts = *parts.typescript;
    // The modules are joined in a fixed order, TypeScript, then .NET, then Python, and the
    // warnings follow the same order.
    modules = std::move(ts.modules);
    for (model::Warning& w : ts.warnings) {
      warnings.push_back(std::move(w));
    }
    code_parts += ts.code ? 1 : 0;
    append_code(code, ts.code);
    sidecar = std::move(ts.sidecar);
  }
  // The filters of the TypeScript options apply here to the .NET and Python modules; the
  // TypeScript modules pass through this function as the extractor gave them.
  std::optional<rules::PathDepthFilter> exclude = path_filter_of(configuration.typescript.exclude);
  std::optional<rules::PathDepthFilter> include_only =
      path_filter_of(configuration.typescript.include_only);
  // Each entry holds a pointer to the part's optional, so the first star in the loop reaches the
  // optional and the second the extraction, whose contents are changed and moved out in place.
  for (auto [part, language] : {std::pair{&parts.dotnet, model::Language::kDotnet},
                                std::pair{&parts.python, model::Language::kPython}}) {
    if (!*part) {
      continue;
    }
    model::Extraction& e = **part;
    if (exclude || include_only) {
      // The report filters work on JSON values, so the modules are turned into values, filtered
      // and read back. Only the modules are narrowed: the part's code layer, receipt and warnings
      // are joined below as the extractor made them.
      std::vector<model::JsonValue> values = rules::rules_collect_modules_to_values(e.modules);
      rules::ReportFilters filters;
      filters.exclude = exclude;
      filters.include_only = include_only;
      model::JsonArray kept =
          rules::apply_report_filters(model::JsonArray(std::make_move_iterator(values.begin()),
                                                       std::make_move_iterator(values.end())),
                                      filters);
      Result<std::vector<model::Module>> back =
          cli_read_back_filtered_modules(std::vector<model::JsonValue>(
              std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end())));
      // Modules that cannot be read back fail the whole assembly. The path in the error is the
      // word "exclude", not a file on disk.
      if (!back.has_value()) {
        out.error = model::ExtractError{
            model::ExtractError::File{std::filesystem::path("exclude"), back.error().message}};
        return out;
      }
      e.modules = std::move(*back);
    }
    modules.reserve(modules.size() + e.modules.size());
    for (model::Module& m : e.modules) {
      modules.push_back(std::move(m));
    }
    if (e.code) {
      ++code_parts;
      all_canonical = all_canonical && language != model::Language::kDotnet;
    }
    append_code(code, e.code);
    // Only .NET and Python write a receipt here, even for a part without modules. TypeScript gets
    // none; the evaluation's complete_inspected_receipts counts one from its modules.
    receipts[language] = e.inspected;
    for (model::Warning& w : e.warnings) {
      warnings.push_back(std::move(w));
    }
  }
  // Tested after filtering and joining, so filters that remove the last module of a run end here
  // too. The reasons kept by the extraction are added only now, since they explain nothing but an
  // empty result.
  if (modules.empty()) {
    out.error = model::ExtractError{model::ExtractError::NoModules{
        languages_looked_for(parts.dotnet.has_value(), parts.python.has_value())}};
    for (model::Warning& w : parts.empty_reasons) {
      warnings.push_back(std::move(w));
    }
    out.warnings = std::move(warnings);
    return out;
  }
  // TypeScript alone gives code_parts 1 and all_canonical true, so there is no sort. .NET alone
  // gives 1 and false, and TypeScript with Python gives 2 and true, so both of these are sorted.
  if (code && (code_parts > 1 || !all_canonical)) {
    model::canonicalize_code_layer(*code);
  }
  // A merge awaited above left `beside` null. With parts from run_language_extractors, a handle in
  // the graph therefore means that no .NET or Python layer was joined.
  AssembledGraph graph{model::new_graph_document(), std::move(warnings), std::move(beside)};
  graph.document.modules = std::move(modules);
  graph.document.code = std::move(code);
  // Left unset when neither .NET nor Python took part; the evaluation reads that as an empty set
  // of receipts.
  if (!receipts.empty()) {
    graph.document.summary.inspected = std::move(receipts);
  }
  graph.document.summary.sidecar = std::move(sidecar);
  out.value = std::move(graph);
  return out;
}

ExtractResult<model::GraphDocument> extract_graph(const RunContext& context,
                                                  const EffectiveConfiguration& configuration,
                                                  const std::vector<std::string>& paths) {
  ExtractResult<model::GraphDocument> out;
  ExtractResult<Parts> parts = run_language_extractors(context, configuration, paths, PriorParts{});
  if (!parts.has_value()) {
    out.error = std::move(parts.error);
    return out;
  }
  ExtractResult<AssembledGraph> graph =
      assemble_graph_document(configuration.config, std::move(*parts.value));
  if (!graph.has_value()) {
    out.error = std::move(graph.error);
    return out;
  }
  // The result of an extraction without an evaluation: the document alone, with its warnings
  // handed on as records and not as the texts evaluate_assembled_graph makes of them.
  out.value = std::move(graph.value->document);
  out.warnings = std::move(graph.value->warnings);
  return out;
}

}  // namespace aw::cli::run
