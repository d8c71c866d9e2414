// The incremental run.
//
// A kept outcome stands for a file only when processing the file again would give it back:
// the file itself is unchanged, no path that one of its specifiers could resolve to appeared
// or disappeared, and no file whose declarations decided one of its imports changed.
// Everything downstream (the passes, the assembly) is the first run's, so the incremental
// result equals a cold one.
#include "extract-ts/incremental.h"

#include <fmt/format.h>
#include <re2/re2.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <set>
#include <unordered_set>
#include <utility>

#include "base/background_release.h"
#include "base/pool_copy.h"
#include "base/sha256.h"
#include "extract-ts/code_merge.h"
#include "extract-ts/collect.h"
#include "extract-ts/extraction_run.h"
#include "extract-ts/file_code_json.h"
#include "extract-ts/file_code_read.h"
#include "extract-ts/pipeline.h"
#include "extract-ts/process_file.h"
#include "extract-ts/resolve_path_text.h"
#include "extract-ts/sidecar_paths.h"
#include "model/json_reader.h"

namespace aw::ts {

std::string to_forward_slashes(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  std::size_t start = 0;
  while (out.compare(start, 2, "./") == 0) {
    start += 2;
  }
  return out.substr(start);
}

std::string parse_settings_digest(const JsExtractionContext& context) {
  auto lowered = [](const std::optional<std::string>& text) -> std::optional<std::string> {
    if (!text) {
      return std::nullopt;
    }
    std::string out = *text;
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
  };
  // The target decides how a file compiles only through the module format it implies.
  const auto format = [&](MtsFile mts) {
    return static_cast<int>(
        ts_module_format(lowered(context.ts_module), lowered(context.ts_target), mts));
  };
  std::string text = fmt::format(
      "format {} {}\nmetadata {}\nlegacy {}\nstrict {}\nkept {} {} {}\n", format(MtsFile::kNo),
      format(MtsFile::kYes), context.decorator_metadata, context.legacy_decorators,
      context.strict_null_checks, context.kept_imports.verbatim, context.kept_imports.value_imports,
      context.kept_imports.unused_imports);
  // The JSX factories, each written with its length (or "-" when not given) so that no text
  // runs into the next.
  for (const std::optional<std::string>* factory :
       {&context.kept_imports.jsx.factory, &context.kept_imports.jsx.fragment_factory,
        &context.kept_imports.jsx.react_namespace}) {
    text += *factory ? fmt::format("jsx {}:{}\n", (*factory)->size(), **factory) : "jsx -\n";
  }
  if (context.babel_aliases) {
    // Lengths first, so that no text runs into the next.
    auto add = [&text](std::string_view part) { text += fmt::format("{}:{}", part.size(), part); };
    text += "babel ";
    add(context.babel_aliases->base);
    for (const BabelAlias& alias : context.babel_aliases->aliases) {
      add(alias.pattern ? alias.pattern->pattern() : std::string());
      add(alias.target);
      text += alias.raw ? '1' : '0';
    }
  }
  std::string hex = "sha256:";
  for (std::uint8_t byte : base::sha256(text)) {
    hex += fmt::format("{:02x}", byte);
  }
  return hex;
}

std::string parse_settings_probe(const model::TypeScriptOptions& options,
                                 const std::string& working_dir) {
  Result<JsExtractionContext> context = prepare_js_extraction(options, working_dir);
  if (!context) {
    return "error: " + context.error().message;
  }
  return parse_settings_digest(*context);
}

std::vector<model::UnresolvedImport> unresolved_imports_of(
    const std::vector<JsFileDependency>& dependencies) {
  std::vector<model::UnresolvedImport> out;
  for (const JsFileDependency& d : dependencies) {
    if (!d.could_not_resolve) {
      continue;
    }
    if (!d.unresolved_form) {
      return {};
    }
    out.push_back(model::UnresolvedImport{d.module, *d.unresolved_form});
  }
  return out;
}

void keep_file_code(KeepStates keep,
                    model::FileStateMap& files,
                    const std::string& path,
                    const model::Box<PackedFileCode>& code,
                    const std::vector<std::string>& declarations_read,
                    const std::vector<JsFileDependency>& dependencies) {
  if (keep == KeepStates::kNo) {
    return;
  }
  model::FileState state;
  state.declarations_read = declarations_read;
  state.unresolved = unresolved_imports_of(dependencies);
  if (code) {
    auto value = file_code_to_value(*code);
    if (!value) {
      files.erase(path);
      return;
    }
    state.code = std::move(*value);
  }
  files[path] = std::move(state);
}

JsFileDependency route_dependency_from_result(const model::Dependency& d) {
  JsFileDependency out;
  out.module = d.module;
  out.resolved = d.resolved;
  out.dependency_types = d.dependency_types;
  out.mime_type = d.mime_type.to_optional();
  out.license = d.license.to_optional();
  out.exotic_require = d.exotic_require.to_optional();
  out.core_module = d.core_module;
  out.followable = d.followable;
  out.dynamic = d.dynamic;
  out.exotically_required = d.exotically_required;
  out.could_not_resolve = d.could_not_resolve;
  out.matches_do_not_follow = d.matches_do_not_follow.value_or(false);
  out.pre_compilation_only = d.pre_compilation_only;
  out.protocol = d.protocol;
  out.module_system = d.module_system;
  out.line = d.line.value_or(0);
  out.column = d.column.value_or(0);
  return out;
}

namespace {

std::string_view parent_folder(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Whether a specifier written in `importer` could resolve to `path`, or resolved to it before.
bool could_resolve_to(std::string_view importer,
                      std::string_view specifier,
                      std::string_view resolved,
                      bool could_not_resolve,
                      bool core_module,
                      std::string_view path) {
  if (resolved == path) {
    return true;
  }
  if (core_module) {
    return false;
  }
  if (is_relative_specifier(specifier)) {
    std::string joined(parent_folder(importer));
    if (!joined.empty()) {
      joined += '/';
    }
    joined += specifier;
    const std::string target = normalize_path_text(joined);
    auto extends = [&](std::string_view stem) {
      return path == stem || (path.size() > stem.size() && path.starts_with(stem) &&
                              (path[stem.size()] == '.' || path[stem.size()] == '/'));
    };
    if (extends(target)) {
      return true;
    }
    // A written extension may be substituted (".js" finding ".ts").
    const std::size_t slash = target.rfind('/');
    const std::size_t dot = target.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) &&
           extends(std::string_view(target).substr(0, dot));
  }
  // A bare name resolved into a package folder does not land on a file of the file set; any
  // other bare name (aliases, tsconfig paths, unresolved) may.
  return could_not_resolve || resolved.find("node_modules/") == std::string_view::npos;
}

// `gone` are sources that went: a resolution finds the first of its candidates that exists, so
// one that went changes only the resolutions that landed on it; an unresolved name stays so.
bool module_touched_by(const model::Module& m,
                       const model::Box<PackedFileCode>& code,
                       const std::vector<std::string>& touched,
                       const std::vector<std::string>& gone) {
  for (const std::string& path : gone) {
    for (const model::Dependency& d : m.dependencies) {
      if (d.resolved == path) {
        return true;
      }
    }
    if (code) {
      for (const auto& [specifier, resolved] : code->resolved) {
        if (resolved == path) {
          return true;
        }
      }
    }
  }
  for (const std::string& path : touched) {
    for (const model::Dependency& d : m.dependencies) {
      if (could_resolve_to(m.source, d.module, d.resolved, d.could_not_resolve, d.core_module,
                           path)) {
        return true;
      }
    }
    if (code) {
      for (const std::string& s : code->specifiers) {
        if (!code->resolved.contains(s) && could_resolve_to(m.source, s, "", true, false, path)) {
          return true;
        }
        if (auto it = code->resolved.find(s);
            it != code->resolved.end() &&
            could_resolve_to(m.source, s, it->second, false, false, path)) {
          return true;
        }
      }
    }
  }
  return false;
}

// Whether a relative name of the module, or of its record, could resolve to one of `paths`.
bool relative_names_reach(const model::Module& m,
                          const model::Box<PackedFileCode>& code,
                          const std::vector<std::string>& paths) {
  auto reaches = [&](std::string_view name, std::string_view resolved) {
    if (const std::size_t bang = name.rfind('!'); bang != std::string_view::npos) {
      name = name.substr(bang + 1);
    }
    return (is_relative_specifier(name) || name.starts_with('/')) &&
           std::any_of(paths.begin(), paths.end(), [&](const std::string& path) {
             return could_resolve_to(m.source, name, resolved, false, false, path);
           });
  };
  for (const model::Dependency& d : m.dependencies) {
    if (reaches(d.module, d.resolved)) {
      return true;
    }
  }
  if (code) {
    for (const std::string& s : code->specifiers) {
      auto it = code->resolved.find(s);
      if (reaches(s, it == code->resolved.end() ? std::string_view() : it->second)) {
        return true;
      }
    }
  }
  return false;
}

// The names a kept record imports and those it resolves, read from its value alone: a record
// with nothing else, standing for the kept one where only those are asked. None when they do
// not read as written.
std::optional<PackedFileCode> names_of_kept_record(const model::JsonValue& value) {
  const model::JsonValue* specifiers = value.find("specifiers");
  const model::JsonValue* resolved = value.find("resolved");
  if (specifiers == nullptr || !specifiers->is_array() || resolved == nullptr ||
      !resolved->is_object()) {
    return std::nullopt;
  }
  PackedFileCode names;
  for (const model::JsonValue& s : specifiers->as_array()) {
    if (!s.is_string()) {
      return std::nullopt;
    }
    names.specifiers.emplace(s.as_string());
  }
  for (const model::JsonMember& m : resolved->as_object()) {
    if (!m.value().is_string()) {
      return std::nullopt;
    }
    names.resolved.emplace(m.key(), m.value().as_string());
  }
  return names;
}

// A kept record whose resolved names are `resolved` now, as writing the record with them gives.
void edit_kept_record(model::JsonValue& value, const std::map<std::string, std::string>& resolved) {
  model::JsonObject names;
  names.reserve(resolved.size());
  for (const auto& [from, to] : resolved) {
    names.append_new(from, model::JsonValue(to));
  }
  value.as_object().insert("resolved", model::JsonValue(std::move(names)));
}

// Gives the kept module's dependencies that could not resolve how they were written, as the
// state keeps it; none of them when the state does not tell of each one, in order.
void give_unresolved_forms(std::vector<JsFileDependency>& dependencies,
                           const std::vector<model::UnresolvedImport>& kept) {
  std::size_t k = 0;
  for (const JsFileDependency& d : dependencies) {
    if (d.could_not_resolve) {
      if (k == kept.size() || kept[k].module != d.module) {
        return;
      }
      ++k;
    }
  }
  if (k != kept.size()) {
    return;
  }
  k = 0;
  for (JsFileDependency& d : dependencies) {
    if (d.could_not_resolve) {
      d.unresolved_form = kept[k++].dependency_types;
    }
  }
}

// The kept states of the new extraction, as the first run makes them from the records: a file
// whose outcome was taken over keeps the kept value its record was read from, which writing
// that record again would give back; so does a file resolved again whose record was left as
// kept (`edits`), with its resolved names edited when they changed; every other file's record
// is written, on the pool.
model::FileStateMap new_file_states(std::vector<JsExtractionRecord>& records,
                                    const OutcomeMap& known,
                                    const std::unordered_set<std::string>& resolved_again,
                                    const KeptRecordEdits& edits,
                                    model::FileStateMap& previous) {
  std::vector<std::size_t> sources;
  sources.reserve(records.size());
  for (std::size_t i = 0; i != records.size(); ++i) {
    if (!records[i].is_target()) {
      sources.push_back(i);
    }
  }
  std::vector<std::optional<model::FileState>> states(sources.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, sources.size(), 32),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t k = range.begin(); k != range.end(); ++k) {
                        JsExtractionRecord& r = records[sources[k]];
                        model::FileState& state = states[k].emplace();
                        if (known.contains(r.path) && !resolved_again.contains(r.path)) {
                          // Distinct files are distinct nodes: moving their values apart on
                          // the pool leaves the map's shape alone.
                          if (auto it = previous.find(r.path); it != previous.end()) {
                            state.code = std::move(it->second.code);
                            state.declarations_read = std::move(it->second.declarations_read);
                            state.unresolved = std::move(it->second.unresolved);
                            continue;
                          }
                        }
                        state.declarations_read = r.declarations_read();
                        state.unresolved = unresolved_imports_of(r.dependencies);
                        if (auto edit = edits.find(r.path); edit != edits.end()) {
                          if (auto it = previous.find(r.path); it != previous.end()) {
                            state.code = std::move(it->second.code);
                            if (state.code && edit->second) {
                              edit_kept_record(*state.code, *edit->second);
                            }
                            continue;
                          }
                          states[k].reset();
                          continue;
                        }
                        if (auto* code = r.code(); code != nullptr && code->has_value()) {
                          auto value = file_code_to_value(**code);
                          if (!value) {
                            states[k].reset();
                            continue;
                          }
                          state.code = std::move(*value);
                        }
                      }
                    });
  std::vector<std::size_t> made;
  made.reserve(sources.size());
  for (std::size_t k = 0; k != sources.size(); ++k) {
    if (states[k]) {
      made.push_back(k);
    }
  }
  return base::map_made_on_pool<model::FileStateMap>(
      made, [&](std::size_t k) -> const std::string& { return records[sources[k]].path; },
      [&](std::size_t k) { return std::move(*states[k]); });
}

// Whether a path names a tsconfig or a jsconfig.
bool is_compiler_configuration(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return (name.starts_with("tsconfig") || name.starts_with("jsconfig")) &&
         (name.ends_with(".json") || name.ends_with(".json5"));
}

// Whether the run may leave the code layer to its caller (see PreviousExtraction).
bool leaves_code_layer(const PreviousExtraction& previous, const JsRunSettings& settings) {
  return previous.code_layer_left_to_states != nullptr && previous.memo == nullptr &&
         settings.code_layer == CodeLayerSwitch::kOn && settings.keep_file_states;
}

}  // namespace

OutcomeMap collect_kept_files(const PreviousExtraction& previous,
                              const std::vector<std::string>& sources,
                              const JsRunSettings& settings,
                              JsExtractionContext* context,
                              std::unordered_set<std::string>* resolved_again,
                              KeptRecordEdits* edits) {
  // No outcome is given: the memo holds nothing any more.
  auto nothing_kept = [&] {
    if (previous.memo != nullptr) {
      previous.memo->codes.clear();
    }
    return OutcomeMap{};
  };
  if (previous.unchanged.empty()) {
    return nothing_kept();
  }
  // Nearly every path is written as it is looked up already: those are taken as they are, and
  // only the others are written again.
  std::deque<std::string> rewritten;
  std::unordered_set<std::string_view> unchanged;
  unchanged.reserve(previous.unchanged.size());
  for (const std::string& p : previous.unchanged) {
    if (p.find('\\') == std::string::npos && !p.starts_with("./")) {
      unchanged.insert(p);
    } else {
      unchanged.insert(rewritten.emplace_back(to_forward_slashes(p)));
    }
  }
  // A tsconfig or jsconfig is read only when the options name one (or by the sidecar): while
  // none is, a change of one changes no outcome.
  const bool reads_compiler_configurations = context == nullptr ||
                                             context->resolver.tsconfig_file.has_value() ||
                                             settings.sidecar_options.has_value();
  std::unordered_set<std::string> changed;
  for (const std::string& p : previous.changed) {
    std::string path = to_forward_slashes(p);
    if (reads_compiler_configurations || !is_compiler_configuration(path)) {
      changed.insert(std::move(path));
    }
  }
  const model::Extraction& e = previous.extraction;
  // A changed manifest or configuration file may change how any name resolves and is
  // classified. Should it have left the way files read as it was, every kept outcome is
  // resolved again, which also takes in paths that came or went; otherwise nothing is reused.
  const bool resolve_again = std::any_of(changed.begin(), changed.end(), [](const std::string& p) {
    return p.ends_with(".json") || p.ends_with(".json5");
  });
  if (resolve_again &&
      (context == nullptr || resolved_again == nullptr || e.parse_settings.empty() ||
       e.parse_settings != parse_settings_digest(*context))) {
    return nothing_kept();
  }
  // The paths the file set gained or lost since the previous run, and changed paths that were
  // no source before (a file outside the collected set may be a resolution target too).
  // Both as sorted lists of distinct views: the walk's list is sorted already, as a rule.
  auto sorted_views = [](std::vector<std::string_view> views) {
    if (!std::is_sorted(views.begin(), views.end())) {
      tbb::parallel_sort(views.begin(), views.end());
    }
    views.erase(std::unique(views.begin(), views.end()), views.end());
    return views;
  };
  std::vector<std::string_view> listed_before;
  if (e.walk) {
    listed_before.assign(e.walk->sources.begin(), e.walk->sources.end());
  } else {
    listed_before.reserve(e.modules.size());
    for (const model::Module& m : e.modules) {
      if (m.language) {
        listed_before.emplace_back(m.source);
      }
    }
  }
  const std::vector<std::string_view> before = sorted_views(std::move(listed_before));
  const std::vector<std::string_view> now =
      sorted_views(std::vector<std::string_view>(sources.begin(), sources.end()));
  auto in = [](const std::vector<std::string_view>& list, std::string_view p) {
    return std::binary_search(list.begin(), list.end(), p);
  };
  std::vector<std::string_view> differing;
  std::set_symmetric_difference(before.begin(), before.end(), now.begin(), now.end(),
                                std::back_inserter(differing));
  std::vector<std::string> touched(differing.begin(), differing.end());
  for (const std::string& p : changed) {
    if (!in(before, p) || !in(now, p)) {
      touched.push_back(p);
    }
  }
  const std::unordered_set<std::string> touched_paths(touched.begin(), touched.end());
  // The sources that went are told apart from the other paths (see module_touched_by).
  std::vector<std::string> gone;
  std::vector<std::string> others;
  for (const std::string& p : touched_paths) {
    (in(before, p) && !in(now, p) ? gone : others).push_back(p);
  }
  // A kept record is decoded only for what reads it: judging a file against paths that came
  // or went, and a merge made here. The records of a layer left to the caller are merged
  // from the new states, which hold the kept values themselves: of those only the names they
  // import and resolve are read then, and a record resolved again is edited in its value.
  const bool light = edits != nullptr && leaves_code_layer(previous, settings);
  const bool names_read = resolve_again || !touched.empty();
  const bool decode = !light && (names_read || !leaves_code_layer(previous, settings));
  // A relative name resolves by the files there and the package manifests on its way: with
  // only compiler configurations changed besides sources edited in place, it resolves as it
  // did.
  const bool only_compiler_configurations =
      std::all_of(changed.begin(), changed.end(),
                  [&](const std::string& p) {
                    return !(p.ends_with(".json") || p.ends_with(".json5")) ||
                           is_compiler_configuration(p);
                  }) &&
      std::all_of(touched.begin(), touched.end(),
                  [&](const std::string& p) { return is_compiler_configuration(p); });
  const RelativeNames relative =
      only_compiler_configurations ? RelativeNames::kStand : RelativeNames::kResolveAgain;
  // A compiler configuration among the paths that changed may itself be where a relative name
  // lands (it may have come or gone): a file with such a name resolves them again.
  std::vector<std::string> configurations;
  if (relative == RelativeNames::kStand) {
    for (const std::string& p : touched_paths) {
      configurations.push_back(p);
    }
  }
  // A file whose imports could land otherwise now that paths came or went is resolved again
  // rather than read, when the previous extraction was made under the parse settings of now:
  // its text is as it was, so only where its imports land may differ.
  const bool touched_resolve_again = !resolve_again && !touched.empty() && context != nullptr &&
                                     resolved_again != nullptr && !e.parse_settings.empty() &&
                                     e.parse_settings == parse_settings_digest(*context);
  // Each module is judged on its own, on the pool; the outcomes are then listed in order.
  std::unordered_map<std::string, PackedFileCode>* memo =
      previous.memo != nullptr ? &previous.memo->codes : nullptr;
  std::vector<std::optional<ExtractedFile>> outcomes(e.modules.size());
  // Beside each outcome resolved again: whether it came out otherwise than kept, and with
  // records left as kept, the names its record resolves now when they changed.
  std::vector<char> differs(resolve_again || touched_resolve_again ? e.modules.size() : 0, 0);
  std::vector<std::optional<std::map<std::string, std::string>>> renamed(
      light && !differs.empty() ? e.modules.size() : 0);
  // Each distinct name is resolved once in each folder, for all the files resolved again.
  SharedResolutions resolutions;
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, e.modules.size(), 32),
      [&](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
          const model::Module& m = e.modules[i];
          if (!m.language || !unchanged.contains(m.source) || changed.contains(m.source)) {
            continue;
          }
          // The sidecar resolves its files' imports itself.
          if ((resolve_again || !settings.sidecar_options) && is_sidecar_source_path(m.source)) {
            continue;
          }
          auto state = e.files.find(m.source);
          if (state == e.files.end()) {
            continue;
          }
          // An import judged by another file's declarations is judged again when that file
          // changed, appeared or went.
          const std::vector<std::string>& read = state->second.declarations_read;
          if (std::any_of(read.begin(), read.end(), [&](const std::string& p) {
                return changed.contains(p) || touched_paths.contains(p);
              })) {
            continue;
          }
          ExtractedFile file;
          file.declarations_read = read;
          if (state->second.code && light && names_read) {
            std::optional<PackedFileCode> names = names_of_kept_record(*state->second.code);
            if (!names) {
              continue;
            }
            file.code = std::move(*names);
          } else if (state->second.code && decode) {
            const PackedFileCode* remembered = nullptr;
            if (memo != nullptr) {
              if (auto it = memo->find(m.source); it != memo->end()) {
                remembered = &it->second;
              }
            }
            if (remembered != nullptr) {
              file.code = *remembered;
            } else {
              // Read in place: the kept value stays with the previous extraction.
              Result<FileCode> code = file_code_from_value_ref(*state->second.code);
              if (!code) {
                continue;
              }
              file.code = pack_file_code(std::move(*code));
            }
          }
          bool again_here = resolve_again;
          if (!resolve_again && module_touched_by(m, file.code, others, gone)) {
            // The sidecar resolves its files' imports itself.
            if (!touched_resolve_again ||
                (settings.sidecar_options && is_sidecar_source_path(m.source))) {
              continue;
            }
            again_here = true;
          }
          for (const model::Dependency& d : m.dependencies) {
            file.dependencies.push_back(route_dependency_from_result(d));
          }
          if (again_here) {
            give_unresolved_forms(file.dependencies, state->second.unresolved);
            std::map<std::string, std::string> names_before;
            if (light && file.code) {
              names_before = file.code->resolved;
            }
            const RelativeNames here =
                relative == RelativeNames::kStand &&
                        relative_names_reach(m, file.code, configurations)
                    ? RelativeNames::kResolveAgain
                    : relative;
            std::optional<ResolvedAgain> again = resolve_file_again(
                m.source, std::move(file), *context, settings, here, &resolutions);
            if (!again) {
              continue;
            }
            again->file.declarations_read = read;
            differs[i] = again->same ? 0 : 1;
            if (light && again->file.code) {
              // The names read stand for the kept record, which the state keeps.
              if (again->file.code->resolved != names_before) {
                renamed[i] = std::move(again->file.code->resolved);
              }
              again->file.code = std::nullopt;
            }
            outcomes[i] = std::move(again->file);
            continue;
          }
          if (light) {
            file.code = std::nullopt;
          }
          outcomes[i] = std::move(file);
        }
      });
  std::unordered_map<std::string, PackedFileCode> next;
  std::vector<std::size_t> taken;
  taken.reserve(outcomes.size());
  for (std::size_t i = 0; i != outcomes.size(); ++i) {
    if (outcomes[i]) {
      taken.push_back(i);
      const bool again = !differs.empty() && differs[i] != 0;
      if (again && resolved_again != nullptr) {
        resolved_again->insert(e.modules[i].source);
      }
      if (again && light) {
        edits->insert_or_assign(e.modules[i].source,
                                renamed.empty() ? std::nullopt : std::move(renamed[i]));
      }
      if (memo != nullptr && outcomes[i]->code) {
        // Every other file is processed again and gets a new state: its record goes.
        auto it = memo->find(e.modules[i].source);
        next.emplace(e.modules[i].source,
                     it != memo->end() && !again ? std::move(it->second) : *outcomes[i]->code);
      }
    }
  }
  if (memo != nullptr) {
    *memo = std::move(next);
  }
  return base::map_made_on_pool<OutcomeMap>(
      taken, [&](std::size_t i) -> const std::string& { return e.modules[i].source; },
      [&](std::size_t i) { return std::move(*outcomes[i]); });
}

bool rebuild_code_layer(model::Extraction& extraction, const KeptCodeText& texts) {
  // Each record as a value held by its state, or as a kept text.
  std::vector<const model::JsonValue*> values;
  std::vector<std::string_view> kept;
  values.reserve(extraction.modules.size());
  for (const model::Module& m : extraction.modules) {
    if (!m.language) {
      continue;
    }
    auto state = extraction.files.find(m.source);
    if (state == extraction.files.end()) {
      return false;
    }
    if (state->second.code) {
      values.push_back(&*state->second.code);
      kept.emplace_back();
    } else if (std::optional<std::string_view> text = texts ? texts(m.source) : std::nullopt) {
      values.push_back(nullptr);
      kept.push_back(*text);
    }
  }
  std::vector<PackedFileCode> codes(values.size());
  std::atomic<bool> readable{true};
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, values.size(), 32),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t k = range.begin(); k != range.end(); ++k) {
                        Result<FileCode> code = values[k] == nullptr
                                                    ? file_code_from_text(kept[k])
                                                    : file_code_from_value_ref(*values[k]);
                        if (!code) {
                          readable.store(false, std::memory_order_relaxed);
                          return;
                        }
                        codes[k] = pack_file_code(std::move(*code));
                      }
                    });
  if (!readable.load()) {
    return false;
  }
  extraction.code = merge_packed_code_layer(std::move(codes));
  return true;
}

JsExtractionResult run_js_extractor_incremental_texts(const std::vector<std::string>& roots,
                                                      JsExtractionContext& context,
                                                      const JsRunSettings& settings,
                                                      PreviousExtraction previous,
                                                      SidecarProgram* sidecar) {
  JsWalk own_walk;
  model::Extraction& e = previous.extraction;
  if (previous.walk == nullptr && previous.walk_reusable && e.walk) {
    own_walk.sources = e.walk->sources;
    for (const auto& f : e.walk->folders) {
      own_walk.folders.push_back(f);
    }
    for (const model::Warning& w : e.warnings) {
      if (is_walk_warning(w)) {
        own_walk.warnings.push_back(w);
      }
    }
    // The count of names passed over is made again from the names, as the walk made it.
    if (auto count = raw_names_count_warning(own_walk.warnings)) {
      own_walk.warnings.push_back(std::move(*count));
    }
  } else if (previous.walk == nullptr) {
    auto collected = collect_js_files(roots, context, settings);
    if (auto* issue = std::get_if<JsIssue>(&collected)) {
      return issue_to_extract_error(*issue);
    }
    own_walk = std::move(std::get<JsWalk>(collected));
  }
  // A walk handed over is read where it is rather than copied: its list holds every source.
  const JsWalk& walk = previous.walk != nullptr ? *previous.walk : own_walk;

  // Kept outcomes stand for whole files only without a depth limit and without the removal of
  // dynamic dependencies, which both leave a module with fewer dependencies than its file has.
  OutcomeMap known;
  // Known outcomes that were resolved again and came out otherwise: their states and records
  // are new, as those of files read again.
  std::unordered_set<std::string> resolved_again;
  // Of those, the ones whose kept records stand, edited or not, for the records not decoded.
  KeptRecordEdits edits;
  if (settings.max_depth == 0 && !settings.exclude_dynamic) {
    known = collect_kept_files(previous, walk.sources, settings, &context, &resolved_again, &edits);
  } else if (previous.memo != nullptr) {
    previous.memo->codes.clear();
  }
  std::optional<std::string> version;
  if (e.sidecar) {
    version = e.sidecar->version;
  }
  // The kept outcomes are moved into the records: only their paths are asked after below.
  auto routed = run_sidecar_route_moving(walk.sources, context, settings, known, version, sidecar);
  if (auto* warning = std::get_if<model::Warning>(&routed)) {
    return warning_to_extract_error(*warning);
  }
  RouteOutput& output = std::get<RouteOutput>(routed);
  // A source gone when it was read leaves no state behind, nor does what imported it keep it.
  leave_out_vanished(output, settings);

  // The previous code layer stands when the same files are listed in the same order and every
  // file processed afresh has the code record it had.
  bool keep_layer = settings.code_layer == CodeLayerSwitch::kOn && e.code.has_value();
  if (keep_layer) {
    std::vector<std::string_view> before;
    for (const model::Module& m : e.modules) {
      if (m.language) {
        before.push_back(m.source);
      }
    }
    std::size_t k = 0;
    for (JsExtractionRecord& r : output.records) {
      if (r.is_target()) {
        continue;
      }
      if (k >= before.size() || before[k] != r.path) {
        keep_layer = false;
        break;
      }
      ++k;
      if (known.contains(r.path) && !resolved_again.contains(r.path)) {
        continue;
      }
      if (auto edit = edits.find(r.path); edit != edits.end()) {
        if (edit->second) {
          keep_layer = false;
          break;
        }
        continue;
      }
      auto* code = r.code();
      auto state = e.files.find(r.path);
      if (state == e.files.end()) {
        keep_layer = false;
        break;
      }
      auto read = read_kept_file_code(
          state->second.code
              ? std::optional<std::optional<model::JsonValue>>(state->second.code)
              : std::optional<std::optional<model::JsonValue>>(std::optional<model::JsonValue>()));
      const bool fresh_has = code != nullptr && code->has_value();
      if (std::holds_alternative<UnreadableKeptRecord>(read) ||
          fresh_has != std::holds_alternative<FileCode>(read) ||
          (fresh_has && !(std::get<FileCode>(read) == unpack_file_code(**code)))) {
        keep_layer = false;
        break;
      }
    }
    keep_layer = keep_layer && k == before.size();
  }
  // Without a code layer to keep, the layer is merged here or, when the caller takes it
  // from the new states, not at all.
  const bool layer_left =
      !keep_layer && leaves_code_layer(previous, settings) && settings.max_depth == 0 &&
      !settings.exclude_dynamic;
  JsRunSettings finish_settings = settings;
  model::FileStateMap files;
  if (settings.keep_file_states) {
    files = new_file_states(output.records, known, resolved_again, edits, e.files);
    finish_settings.keep_file_states = false;
  }
  JsExtractionResult result =
      finish_js_extraction(std::move(output), finish_settings,
                           keep_layer || layer_left ? CodeLayerStep::kSkip : CodeLayerStep::kMerge);
  if (auto* extraction = std::get_if<model::Extraction>(&result)) {
    if (previous.taken_over != nullptr) {
      previous.taken_over->clear();
      previous.taken_over->reserve(known.size());
      for (const auto& [path, outcome] : known) {
        if (!resolved_again.contains(path)) {
          previous.taken_over->push_back(path);
        }
      }
    }
    extraction->files = std::move(files);
    if (keep_layer) {
      extraction->code = std::move(e.code);
    } else if (layer_left) {
      *previous.code_layer_left_to_states = true;
    }
    extraction->warnings.insert(extraction->warnings.begin(), walk.warnings.begin(),
                                walk.warnings.end());
    if (settings.keep_walk) {
      extraction->walk = to_model_walk(walk);
    }
    if (settings.keep_file_states) {
      extraction->parse_settings = parse_settings_digest(context);
    }
  }
  // The previous extraction and the outcomes taken from it are done with once the new one is
  // made: handed over, so that freeing them holds up neither the answer nor the next stage.
  base::dispose(std::move(e), std::move(known), std::move(own_walk), std::move(resolved_again),
                std::move(edits));
  return result;
}

JsExtractionResult run_js_extractor_incremental(const std::vector<std::filesystem::path>& roots,
                                                JsExtractionContext& context,
                                                const JsRunSettings& settings,
                                                PreviousExtraction previous,
                                                SidecarProgram* sidecar) {
  return run_js_extractor_incremental_texts(roots_as_text(roots), context, settings,
                                            std::move(previous), sidecar);
}

}  // namespace aw::ts
