// The first extraction run and the assembly of its modules.
#include "extract-ts/extraction_run.h"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/background_release.h"
#include "base/memory_return.h"
#include "base/pool_room.h"
#include "base/utf8.h"
#include "extract-ts/code_merge.h"
#include "extract-ts/file_code_json.h"
#include "extract-ts/incremental.h"
#include "extract-ts/internal/placed_list.h"
#include "extract-ts/pending_code_merge.h"
#include "extract-ts/sidecar_paths.h"

namespace aw::ts {

std::vector<std::string> roots_as_text(const std::vector<std::filesystem::path>& roots) {
  std::vector<std::string> out;
  out.reserve(roots.size());
  for (const auto& r : roots) {
    std::string text = base::utf8_lossy(r.native());
    std::replace(text.begin(), text.end(), '\\', '/');
    out.push_back(std::move(text));
  }
  return out;
}

model::ExtractError warning_to_extract_error(const model::Warning& warning) {
  return model::ExtractError{model::ExtractError::File{
      std::filesystem::path(warning.path.value_or(model::PathString())), warning.message}};
}

model::ExtractError issue_to_extract_error(const JsIssue& issue) {
  return warning_to_extract_error(js_issue_to_warning(issue));
}

model::Dependency to_result_dependency(JsFileDependency&& d, bool sidecar_source) {
  model::Dependency out;
  out.module = std::move(d.module);
  out.protocol = d.protocol;
  out.mime_type = std::move(d.mime_type);
  out.resolved = std::move(d.resolved);
  out.core_module = d.core_module;
  out.dependency_types = std::move(d.dependency_types);
  out.license = std::move(d.license);
  out.followable = d.followable;
  out.dynamic = d.dynamic;
  out.exotically_required = d.exotically_required;
  out.exotic_require = std::move(d.exotic_require);
  out.matches_do_not_follow = d.matches_do_not_follow;
  out.could_not_resolve = d.could_not_resolve;
  out.pre_compilation_only = d.pre_compilation_only;
  out.circular = false;
  out.module_system = d.module_system;
  out.valid = true;
  out.dependency_kind = model::DependencyKind::kImport;
  if (sidecar_source) {
    out.sidecar = true;
  } else {
    out.line = d.line;
    out.column = d.column;
  }
  return out;
}

namespace {

// The module of one record. The record's found dependencies move into the module and their list
// is freed: nothing after the assembly reads them, and a large run would otherwise hold every
// dependency twice until the records go.
model::Module module_of_record(JsExtractionRecord& r) {
  model::Module m;
  m.source = r.path;
  m.valid = true;
  if (const auto* target = std::get_if<JsFileDependency>(&r.outcome)) {
    m.followable = target->followable;
    m.matches_do_not_follow = target->matches_do_not_follow;
    m.core_module = target->core_module;
    m.could_not_resolve = target->could_not_resolve;
    m.dependency_types = target->dependency_types;
  } else {
    m.language = language_of_js_path(r.path);
    if (r.statistics) {
      m.experimental_stats =
          model::ExperimentalStats{r.statistics->top_level_statement_count, r.statistics->size};
    }
    const bool sidecar_source = is_sidecar_source_path(r.path);
    m.dependencies.reserve(r.dependencies.size());
    for (JsFileDependency& d : r.dependencies) {
      m.dependencies.push_back(to_result_dependency(std::move(d), sidecar_source));
    }
    base::release_room(r.dependencies);
  }
  return m;
}

bool is_vanished(const JsExtractionRecord& r) {
  const auto* outcome = std::get_if<SourceFileOutcome>(&r.outcome);
  const auto* file = outcome != nullptr ? std::get_if<ExtractedFile>(outcome) : nullptr;
  return file != nullptr && file->vanished;
}

// A dependency on a source that was gone when it was read, as the resolution would have told it
// had the source never been there: a name that finds nothing.
void unresolve(JsFileDependency& d, const JsRunSettings& settings) {
  using model::DependencyType;
  std::vector<DependencyType> form;
  for (DependencyType t : d.dependency_types) {
    if (!is_resolution_type(t)) {
      form.push_back(t);
    }
  }
  std::string_view specifier = d.module;
  if (const std::size_t bang = specifier.rfind('!'); bang != std::string_view::npos) {
    specifier = specifier.substr(bang + 1);
  }
  d.resolved = std::string(specifier);
  d.dependency_types = {DependencyType::kUnknown};
  d.unresolved_form = std::move(form);
  d.license.reset();
  d.core_module = false;
  d.could_not_resolve = true;
  d.matches_do_not_follow =
      (settings.do_not_follow && (*settings.do_not_follow)(d.resolved)) ||
      std::find(settings.do_not_follow_types.begin(), settings.do_not_follow_types.end(),
                DependencyType::kUnknown) != settings.do_not_follow_types.end();
  d.followable = false;
}

}  // namespace

void leave_out_vanished(RouteOutput& output, const JsRunSettings& settings) {
  std::vector<JsExtractionRecord>& records = output.records;
  if (std::none_of(records.begin(), records.end(), is_vanished)) {
    return;
  }
  std::unordered_set<std::string> gone;
  for (JsExtractionRecord& r : records) {
    if (!is_vanished(r)) {
      continue;
    }
    auto& file = std::get<ExtractedFile>(std::get<SourceFileOutcome>(r.outcome));
    model::Warning w;
    w.path = r.path;
    w.message = *file.not_read;
    output.vanished.push_back(std::move(w));
    gone.insert(r.path);
  }
  std::erase_if(records, is_vanished);
  // What imports a source that is gone imports a name that finds nothing, as in a run that never
  // listed the source: its module is the unresolved name, made once.
  std::unordered_set<std::string> targets;
  for (const JsExtractionRecord& r : records) {
    if (r.is_target()) {
      targets.insert(r.path);
    }
  }
  std::vector<JsExtractionRecord> unresolved;
  bool unresolved_any = false;
  for (JsExtractionRecord& r : records) {
    if (r.is_target()) {
      continue;
    }
    std::size_t kept = 0;
    for (std::size_t k = 0; k < r.dependencies.size(); ++k) {
      JsFileDependency& d = r.dependencies[k];
      if (!d.core_module && !d.could_not_resolve && gone.contains(d.resolved)) {
        unresolve(d, settings);
        unresolved_any = true;
        // A name that the run's filters leave out goes, as the file's read drops it.
        if ((settings.exclude && (*settings.exclude)(d.resolved)) ||
            (settings.include_only && !(*settings.include_only)(d.resolved))) {
          continue;
        }
        if (targets.insert(d.resolved).second) {
          JsExtractionRecord target;
          target.path = d.resolved;
          target.outcome = d;
          unresolved.push_back(std::move(target));
        }
      }
      if (kept != k) {
        r.dependencies[kept] = std::move(d);
      }
      ++kept;
    }
    r.dependencies.resize(kept);
    if (auto* code = r.code(); code != nullptr && code->has_value()) {
      std::erase_if((**code).resolved, [&](const auto& kv) { return gone.contains(kv.second); });
    }
  }
  if (!unresolved_any) {
    return;
  }
  // The records are laid out again as the listing lays them out: each file, then the targets of
  // its dependencies that are not followed, in their order, each where it is first named.
  std::unordered_map<std::string, JsExtractionRecord> by_target;
  std::vector<JsExtractionRecord> files;
  for (JsExtractionRecord& r : records) {
    if (r.is_target()) {
      std::string path = r.path;
      by_target.emplace(std::move(path), std::move(r));
    } else {
      files.push_back(std::move(r));
    }
  }
  for (JsExtractionRecord& t : unresolved) {
    std::string path = t.path;
    by_target.emplace(std::move(path), std::move(t));
  }
  records.clear();
  std::unordered_set<std::string> emitted;
  for (JsExtractionRecord& f : files) {
    emitted.insert(f.path);
    const std::size_t at = records.size();
    records.push_back(std::move(f));
    for (const JsFileDependency& d : records[at].dependencies) {
      if (d.followable || emitted.contains(d.resolved)) {
        continue;
      }
      if (auto t = by_target.find(d.resolved); t != by_target.end()) {
        emitted.insert(d.resolved);
        records.push_back(std::move(t->second));
        by_target.erase(t);
      }
    }
  }
  // Every target is named by a file that stays (a source that is gone was never read); should
  // one not be, it keeps a place after the rest rather than being lost.
  std::vector<JsExtractionRecord> left;
  for (auto& [path, t] : by_target) {
    left.push_back(std::move(t));
  }
  std::sort(left.begin(), left.end(), [](const JsExtractionRecord& a, const JsExtractionRecord& b) {
    return a.path < b.path;
  });
  for (JsExtractionRecord& t : left) {
    records.push_back(std::move(t));
  }
}

JsExtractionResult extract_js_files(RouteOutput& output,
                                    const JsRunSettings& settings,
                                    CodeLayerStep step) {
  std::vector<JsExtractionRecord>& records = output.records;
  leave_out_vanished(output, settings);
  std::vector<model::Warning> vanished = std::move(output.vanished);
  // What the passes below ask of each record, read on the pool: the records lie spread over the
  // heap, and the passes on this thread then read only these marks and the records they pick.
  enum Mark : std::uint8_t { kSource = 1, kNeedsSidecar = 2, kNotRead = 4, kHasCode = 8 };
  std::vector<std::uint8_t> marks(records.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, records.size(), 256),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        JsExtractionRecord& r = records[i];
                        std::uint8_t m = 0;
                        if (!r.is_target()) {
                          m |= kSource;
                          m |= is_sidecar_source_path(r.path) ? kNeedsSidecar : 0;
                        }
                        const auto* outcome = std::get_if<SourceFileOutcome>(&r.outcome);
                        const auto* file =
                            outcome != nullptr ? std::get_if<ExtractedFile>(outcome) : nullptr;
                        m |= file != nullptr && file->not_read ? kNotRead : 0;
                        const model::Box<PackedFileCode>* code = r.code();
                        m |= code != nullptr && code->has_value() ? kHasCode : 0;
                        marks[i] = m;
                      }
                    });
  if (!settings.sidecar_options) {
    for (std::size_t i = 0; i < records.size(); ++i) {
      if ((marks[i] & kNeedsSidecar) != 0) {
        const std::string& path = records[i].path;
        return model::ExtractError{
            model::ExtractError::File{std::filesystem::path(path), needs_sidecar_warning(path)}};
      }
    }
  }
  model::Extraction extraction;
  extraction.warnings = std::move(vanished);
  if (settings.keep_file_states) {
    // Each source's state is made on the pool into its own slot (turning a code record into its
    // value is most of the work), then the slots go into the map in order on this thread.
    static const model::Box<PackedFileCode> kNoCode;
    std::vector<model::FileStateMap> slots(records.size());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, records.size(), 16),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        for (std::size_t i = range.begin(); i != range.end(); ++i) {
                          if ((marks[i] & kSource) == 0) {
                            continue;
                          }
                          JsExtractionRecord& r = records[i];
                          const model::Box<PackedFileCode>* code = r.code();
                          keep_file_code(KeepStates::kYes, slots[i], r.path,
                                         code != nullptr ? *code : kNoCode, r.declarations_read(),
                                         r.dependencies);
                        }
                      });
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (!slots[i].empty()) {
        auto node = slots[i].extract(slots[i].begin());
        extraction.files.insert_or_assign(std::move(node.key()), std::move(node.mapped()));
      } else if ((marks[i] & kSource) != 0) {
        extraction.files.erase(records[i].path);  // a record that cannot be written
      }
    }
  }
  // The modules are made on the pool once the code layer is merged (the modules read a record's
  // path, dependencies, statistics and the kind of its outcome, the merge only the code record in
  // the outcome). Whatever else is read of the records is read first, so that the records can go
  // as soon as the modules are made.
  const auto sources = static_cast<std::uint64_t>(
      std::count_if(marks.begin(), marks.end(), [](std::uint8_t m) { return (m & kSource) != 0; }));
  if (sources == 0) {
    return model::ExtractError{model::ExtractError::NoModules{}};
  }
  // The files taken for data rather than source, in the listing's order.
  for (std::size_t i = 0; i < records.size(); ++i) {
    if ((marks[i] & kNotRead) != 0) {
      const JsExtractionRecord& r = records[i];
      model::Warning w;
      w.path = r.path;
      w.message = *std::get<ExtractedFile>(std::get<SourceFileOutcome>(r.outcome)).not_read;
      extraction.warnings.push_back(std::move(w));
    }
  }
  // From here on the run frees the walk's records while the lists that replace them grow.
  base::return_freed_memory(base::FreedMemory::kAtOnce);
  // The modules and the code layer are made on this thread and the pool; the map the route
  // ordered the outcomes in goes meanwhile on a worker (freed on this thread, its nodes were a
  // serial stretch between the route and the merge).
  tbb::task_group beside;
  beside.run([&] { OutcomeMap().swap(output.spent); });
  auto make_modules = [&extraction](std::vector<JsExtractionRecord>& made_from) {
    // Each module is built in its slot on the pool, rather than every one built empty on one
    // thread first and then overwritten.
    internal::PlacedList<model::Module> modules(made_from.size());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, made_from.size(), 64),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        for (std::size_t i = range.begin(); i != range.end(); ++i) {
                          modules.build(i, [&] { return module_of_record(made_from[i]); });
                        }
                      });
    extraction.modules = std::move(modules).release();
  };
  const bool merged = settings.code_layer == CodeLayerSwitch::kOn && step == CodeLayerStep::kMerge;
  if (merged && settings.merge_beside != nullptr) {
    // The merge goes on past the return, beside what the caller does next; it takes the records
    // with it (their list moves, the records stay where they lie), and the modules are made from
    // them meanwhile. The caller finds the records gone.
    auto held = std::make_shared<std::vector<JsExtractionRecord>>(std::move(records));
    records.clear();
    std::vector<PackedFileCode*> codes;
    codes.reserve(sources);
    for (std::size_t i = 0; i < held->size(); ++i) {
      if ((marks[i] & kHasCode) != 0) {
        codes.push_back(&**(*held)[i].code());
      }
    }
    *settings.merge_beside =
        PendingCodeMerge::start([held, codes = std::move(codes)]() mutable {
          return merge_file_codes(FileCodes(std::move(codes)));
        });
    make_modules(*held);
    beside.wait();
  } else if (merged) {
    // The code records are merged where the records hold them, so that the merge's peak holds
    // no second list of them. The modules are made beside the merge: the two read different
    // parts of a record (the merge only the code record in its outcome), and the merge's stretches
    // on one thread leave the other workers free for the modules.
    std::vector<PackedFileCode*> codes;
    codes.reserve(sources);
    for (std::size_t i = 0; i < records.size(); ++i) {
      if ((marks[i] & kHasCode) != 0) {
        codes.push_back(&**records[i].code());
      }
    }
    beside.run([&] { make_modules(records); });
    extraction.code = merge_file_codes(FileCodes(std::move(codes)));
    beside.wait();
    // The result is written next, into one new block of memory, so the pages the merge freed
    // are handed back first rather than held beside it.
    base::give_back_free_memory();
  } else {
    make_modules(records);
    beside.wait();
  }
  extraction.inspected.files = sources;
  extraction.inspected.assemblies = 0;
  extraction.inspected.modules = extraction.modules.size();
  return extraction;
}

JsExtractionResult finish_js_extraction(RouteOutput output,
                                        const JsRunSettings& settings,
                                        CodeLayerStep step) {
  JsExtractionResult body = extract_js_files(output, settings, step);
  // What is left of the records (their paths, and outcomes emptied of what the modules and the
  // code layer took) is many small blocks: they go on the release thread, beside what the run
  // does next.
  base::release_in_background(std::move(output.records));
  auto* extraction = std::get_if<model::Extraction>(&body);
  if (extraction == nullptr) {
    return body;
  }
  extraction->sidecar = build_sidecar_receipt(extraction->modules, output.version);
  if (extraction->sidecar && extraction->sidecar->version != kPinnedSidecarVersion) {
    model::Warning w;
    w.message = fmt::format(
        "the sidecar ran {} {}; its edges are proven against {}, the version the conformance "
        "suite pins; install voduvovuru-zarevad@{} for the proven result",
        extraction->sidecar->tool, extraction->sidecar->version, kPinnedSidecarVersion,
        kPinnedSidecarVersion);
    extraction->warnings.push_back(std::move(w));
  }
  return body;
}

JsExtractionResult run_js_extractor_texts(const std::vector<std::string>& roots,
                                          JsExtractionContext& context,
                                          const JsRunSettings& settings,
                                          SidecarProgram* sidecar) {
  // The walk makes and frees many short-lived lists, and wants freed memory again soon.
  base::return_freed_memory(base::FreedMemory::kKeptAWhile);
  auto collected = collect_js_files(roots, context, settings);
  if (auto* issue = std::get_if<JsIssue>(&collected)) {
    return issue_to_extract_error(*issue);
  }
  JsWalk& walk = std::get<JsWalk>(collected);
  auto routed = run_sidecar_route(walk.sources, context, settings, {}, std::nullopt, sidecar);
  if (auto* warning = std::get_if<model::Warning>(&routed)) {
    return warning_to_extract_error(*warning);
  }
  // Unless the walk is kept, its lists (a text for every source and folder) go on a worker
  // beside the rest of the extraction, rather than on this thread as the run returns.
  tbb::task_group beside;
  if (!settings.keep_walk) {
    beside.run([&] {
      base::release_room(walk.sources);
      base::release_room(walk.folders);
    });
  }
  JsExtractionResult result =
      finish_js_extraction(std::move(std::get<RouteOutput>(routed)), settings);
  beside.wait();
  if (auto* extraction = std::get_if<model::Extraction>(&result)) {
    extraction->warnings.insert(extraction->warnings.begin(), walk.warnings.begin(),
                                walk.warnings.end());
    if (settings.keep_walk) {
      extraction->walk = to_model_walk(walk);
    }
    if (settings.keep_file_states) {
      extraction->parse_settings = parse_settings_digest(context);
    }
  }
  return result;
}

JsExtractionResult run_js_extractor(const std::vector<std::filesystem::path>& roots,
                                    JsExtractionContext& context,
                                    const JsRunSettings& settings,
                                    SidecarProgram* sidecar) {
  return run_js_extractor_texts(roots_as_text(roots), context, settings, sidecar);
}

}  // namespace aw::ts
