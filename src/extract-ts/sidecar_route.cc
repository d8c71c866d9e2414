// The extraction route and the Node sidecar loop.
#include "extract-ts/sidecar_route.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include <functional>

#include "extract-ts/context_sidecar.h"
#include "extract-ts/sidecar_paths.h"

namespace aw::ts {

model::Warning sidecar_failure_warning(const std::optional<std::string>& path,
                                       const SidecarError& error) {
  model::Warning w;
  w.path = path.value_or(std::string());
  w.message = "--sidecar node: " + sidecar_error_text(error) + csx_hint(path.value_or(""));
  return w;
}

// Gives no receipt when no module counts. A missing version does not suppress the receipt: it is
// written as an empty string.
std::optional<model::SidecarReceipt> build_sidecar_receipt(
    const std::vector<model::Module>& modules, const std::optional<std::string>& version) {
  // Counted on the pool: a run's modules lie spread over the heap.
  const std::uint64_t count = tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, modules.size(), 512), std::uint64_t{0},
      [&](const tbb::blocked_range<std::size_t>& range, std::uint64_t sum) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
          // `&&` binds tighter than `?:`, so a module adds 1 only when its language is set and its
          // path is a sidecar source.
          sum += modules[i].language && is_sidecar_source_path(modules[i].source) ? 1 : 0;
        }
        return sum;
      },
      std::plus<>());
  if (count == 0) {
    return std::nullopt;
  }
  return model::SidecarReceipt{"voduvovuru-zarevad", version.value_or(std::string()), count};
}

JsFileDependency sidecar_dependency_to_found(const model::Dependency& dep) {
  JsFileDependency d;
  d.module = dep.module;
  d.dependency_types = dep.dependency_types;
  d.resolved = dep.resolved;
  d.license = dep.license.to_optional();
  d.exotic_require = dep.exotic_require.to_optional();
  d.mime_type = dep.mime_type.to_optional();
  // An absent line or column becomes 0, and an absent `matches_do_not_follow` below becomes false,
  // so these two cases cannot be told from explicit values afterwards.
  d.line = dep.line.value_or(0);
  d.column = dep.column.value_or(0);
  d.dynamic = dep.dynamic;
  d.exotically_required = dep.exotically_required;
  d.core_module = dep.core_module;
  d.followable = dep.followable;
  d.could_not_resolve = dep.could_not_resolve;
  d.matches_do_not_follow = dep.matches_do_not_follow.value_or(false);
  d.pre_compilation_only = dep.pre_compilation_only;
  d.protocol = dep.protocol;
  d.module_system = dep.module_system;
  return d;
}

// One round of extraction: finished outcomes move into `known` for the next round, and the paths
// that need the sidecar are returned. Other issues are neither stored nor returned here; `route`
// turns an issue into a warning in its closing ordered extraction.
std::vector<std::string> find_files_needing_sidecar(const std::vector<std::string>& files,
                                                    JsExtractionContext& context,
                                                    const JsRunSettings& settings,
                                                    OutcomeMap& known) {
  OutcomeMap map = extract_js_files_in_waves(files, context, settings, known);
  std::vector<std::string> needing;
  for (auto& [path, outcome] : map) {
    if (const auto* issue = std::get_if<JsIssue>(&outcome)) {
      if (issue->kind == JsIssue::Kind::kNeedsSidecar) {
        needing.push_back(path);
      }
      continue;
    }
    // An outcome already in `known` is kept, not overwritten.
    known.try_emplace(path, std::move(outcome));
  }
  return needing;
}

namespace {

// The route, with the known outcomes moved out of `movable` (the map `known_in` is) when given
// and no sidecar takes part; the sidecar's rounds add to a copy of their own.
std::variant<RouteOutput, model::Warning> route(const std::vector<std::string>& files,
                                                JsExtractionContext& context,
                                                const JsRunSettings& settings,
                                                const OutcomeMap& known_in,
                                                OutcomeMap* movable,
                                                std::optional<std::string> version,
                                                SidecarProgram* program) {
  // Without sidecar options one ordered extraction is the whole route: its issue becomes the
  // warning, and `program` and `version` play no part.
  if (!settings.sidecar_options) {
    RouteOutput out;
    auto ordered =
        movable != nullptr
            ? extract_js_files_ordered_moving(files, context, settings, *movable, &out.spent)
            : extract_js_files_ordered(files, context, settings, known_in, &out.spent);
    if (auto* issue = std::get_if<JsIssue>(&ordered)) {
      return js_issue_to_warning(*issue);
    }
    out.records = std::move(std::get<std::vector<JsExtractionRecord>>(ordered));
    return out;
  }
  // The rounds below add to this copy, so the caller's map stays as it was, even when it was
  // handed over as `movable`.
  OutcomeMap known = known_in;
  const model::JsonValue configuration =
      add_sidecar_rule_passes(*settings.sidecar_options, context);
  std::optional<NodeInfo> node;
  // Each round adds the sidecar's answers to `known` and then extracts again, since outcomes known
  // now may bring up further sources. It is left once a round finds no file that needs the
  // sidecar, or with a warning when a step fails.
  while (true) {
    std::vector<std::string> needing = find_files_needing_sidecar(files, context, settings, known);
    if (needing.empty()) {
      break;
    }
    // A null program is accepted until a file really needs it. The warning names the first such
    // file, as do the ones below.
    if (program == nullptr) {
      return sidecar_failure_warning(needing.front(),
                                     SidecarError{SidecarError::NotInstalled{context.working_dir}});
    }
    // Node is looked up on the first need only, and later rounds reuse it, so a run with nothing
    // for the sidecar never searches for it here.
    if (!node) {
      auto found = program->find_node_executable(context.working_dir);
      if (auto* error = std::get_if<SidecarError>(&found)) {
        return sidecar_failure_warning(needing.front(), *error);
      }
      node = std::get<NodeInfo>(std::move(found));
    }
    auto ran = program->run_sidecar(*node, context.working_dir, needing, configuration);
    if (auto* error = std::get_if<SidecarError>(&ran)) {
      return sidecar_failure_warning(needing.front(), *error);
    }
    // The version of the sidecar that ran replaces the one the caller passed in.
    version = node->version;
    for (auto& [source, module] : std::get<std::map<std::string, model::Module>>(ran)) {
      // A source with an outcome keeps it, so an answer from the sidecar cannot replace an earlier
      // extraction.
      if (known.contains(source)) {
        continue;
      }
      ExtractedFile file;
      // Only the dependencies are taken from the sidecar's module; its other fields are not
      // carried into the outcome.
      for (const model::Dependency& d : module.dependencies) {
        file.dependencies.push_back(sidecar_dependency_to_found(d));
      }
      known.emplace(source, std::move(file));
    }
  }
  RouteOutput out;
  // `known` is the local copy and is not read again, so its outcomes can be moved into the
  // records.
  auto ordered = extract_js_files_ordered_moving(files, context, settings, known, &out.spent);
  if (auto* issue = std::get_if<JsIssue>(&ordered)) {
    return js_issue_to_warning(*issue);
  }
  out.records = std::move(std::get<std::vector<JsExtractionRecord>>(ordered));
  out.version = std::move(version);
  // No sidecar ran in this call and the caller gave no version, yet a sidecar source may still
  // have a record, for example from an outcome in `known_in`. The version is then taken from the
  // located package, without running it. The first such record settles it; with none, the version
  // stays unset.
  if (!out.version) {
    for (const JsExtractionRecord& r : out.records) {
      if (!is_sidecar_source_path(r.path)) {
        continue;
      }
      if (program == nullptr) {
        return sidecar_failure_warning(
            r.path, SidecarError{SidecarError::NotInstalled{context.working_dir}});
      }
      auto located = program->locate_voduvovuru_zarevad(context.working_dir);
      if (auto* error = std::get_if<SidecarError>(&located)) {
        return sidecar_failure_warning(r.path, *error);
      }
      out.version = std::get<SidecarPackage>(located).version;
      break;
    }
  }
  return out;
}

}  // namespace

std::variant<RouteOutput, model::Warning> run_sidecar_route(const std::vector<std::string>& files,
                                                            JsExtractionContext& context,
                                                            const JsRunSettings& settings,
                                                            const OutcomeMap& known,
                                                            std::optional<std::string> version,
                                                            SidecarProgram* program) {
  // The null `movable` selects the extraction that only reads `known`.
  return route(files, context, settings, known, nullptr, std::move(version), program);
}

std::variant<RouteOutput, model::Warning> run_sidecar_route_moving(
    const std::vector<std::string>& files,
    JsExtractionContext& context,
    const JsRunSettings& settings,
    OutcomeMap& known,
    std::optional<std::string> version,
    SidecarProgram* program) {
  // The same map goes in twice, as the outcomes to read and as the ones to move from. Without
  // sidecar options its outcomes may be moved out, so the caller must not count on them
  // afterwards.
  return route(files, context, settings, known, &known, std::move(version), program);
}

}  // namespace aw::ts
