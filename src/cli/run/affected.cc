// Affected modules, their dependents and the narrowing of an affected run.
#include "cli/run/affected.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>

#include "base/file_io.h"

namespace aw::cli::run {

namespace {

using model::ChangeType;

// Finds the modules a set of changes touches and cuts an evaluated graph down to them.
// prepare_affected_run comes first: it lists the changes and then either reads old edges from a
// saved result or puts a path pattern into the configuration. After evaluation, narrow_to_affected
// turns the changes into seeds, follows dependents outwards from them and filters modules, folders
// and violations by the outcome. In sort_unique the sort must precede std::unique, which drops
// only neighbouring equals.
void sort_unique(std::vector<std::string>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Excludes by kind, so deletions and type changes pass here, unlike in changed_script_paths, which
// names the kinds it accepts.
bool counts_as_candidate(ChangeType type) {
  return type != ChangeType::kUnknown && type != ChangeType::kUnmodified &&
         type != ChangeType::kIgnored;
}

// Every character the pattern dialect gives a meaning to gets a backslash; "." becomes "[.]".
std::string escape_path(std::string_view path) {
  // A slash is copied as it is: "src/a+b.ts" becomes "src/a\+b[.]ts".
  std::string out;
  for (char c : path) {
    if (c == '.') {
      out += "[.]";
    } else if (std::string_view("\\^$*+?()[]{}|/").find(c) != std::string_view::npos && c != '/') {
      out.push_back('\\');
      out.push_back(c);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The group makes both anchors hold for every alternative; a plain "^a|b$" would also match any
// path that starts with "a" or ends in "b". An empty list gives "^(?:)$", which matches no path
// that has a character in it.
std::string wrap(const std::vector<std::string>& escaped) {
  std::string out = "^(?:";
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    out += (i == 0 ? "" : "|") + escaped[i];
  }
  return out + ")$";
}

}  // namespace

std::string path_extension(std::string_view path) {
  std::size_t slash = path.rfind('/');
  // Only the last segment is searched, so a dot in a folder name, as in "v1.2/readme", gives no
  // extension.
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    return {};
  }
  // A name with nothing but dots before its last dot has no extension: ".env" gives an empty
  // string, while "a.test.ts" gives ".ts".
  bool non_dot_before = false;
  for (std::size_t i = 0; i < dot; ++i) {
    non_dot_before = non_dot_before || name[i] != '.';
  }
  return non_dot_before ? std::string(name.substr(dot)) : std::string();
}

std::vector<std::string> changed_script_paths(const std::vector<ChangedFile>& changes) {
  static constexpr std::string_view kExtensions[] = {
      ".js",  ".ls",  ".ts",   ".cjs",  ".csx",  ".cts",    ".jsx",    ".mjs",       ".mts",
      ".tsx", ".vue", ".cjsx", ".json", ".vuex", ".coffee", ".svelte", ".litcoffee",
  };
  std::vector<std::string> out;
  for (const ChangedFile& c : changes) {
    // Deleted and type-changed files are passed over here.
    bool kind = c.type == ChangeType::kAdded || c.type == ChangeType::kCopied ||
                c.type == ChangeType::kModified || c.type == ChangeType::kRenamed ||
                c.type == ChangeType::kUntracked;
    if (!kind) {
      continue;
    }
    std::string ext = path_extension(c.name);
    // The comparison is exact and case-sensitive, so "A.TS" is left out; an empty extension equals
    // no entry.
    if (std::find(std::begin(kExtensions), std::end(kExtensions), ext) != std::end(kExtensions)) {
      out.push_back(c.name);
    }
  }
  return out;
}

std::string build_exact_paths_pattern(const std::vector<std::string>& paths) {
  std::vector<std::string> escaped;
  for (const std::string& p : paths) {
    escaped.push_back(escape_path(p));
  }
  return wrap(escaped);
}

std::string build_affected_pattern(const std::vector<std::string>& script_paths,
                                   const std::vector<std::string>& other_paths) {
  // With no other paths the result is the same as that of the exact pattern.
  if (other_paths.empty()) {
    return build_exact_paths_pattern(script_paths);
  }
  std::vector<std::string> escaped;
  for (const std::string& p : script_paths) {
    escaped.push_back(escape_path(p));
  }
  for (const std::string& p : other_paths) {
    std::string e;
    for (char c : p) {
      // These paths get a backslash before a dot instead of brackets: "pkg/a.py" becomes
      // "pkg/a\.py".
      if (std::string_view("$()*+.?[\\]^{|}").find(c) != std::string_view::npos) {
        e.push_back('\\');
      }
      e.push_back(c);
    }
    escaped.push_back(std::move(e));
  }
  return wrap(escaped);
}

std::vector<std::string> collect_changed_dotnet_paths(const model::GraphDocument& graph,
                                                      const std::vector<std::string>& names) {
  // The transparent comparator lets contains take string-like keys without first building a
  // std::string.
  std::set<std::string, std::less<>> name_set(names.begin(), names.end());
  std::set<std::string, std::less<>> sources;
  for (const model::Module& m : graph.modules) {
    if (m.language == model::Language::kDotnet) {
      sources.insert(m.source);
    }
  }
  std::vector<std::string> out;
  for (const std::string& n : name_set) {
    if (sources.contains(n)) {
      out.push_back(n);
    }
  }
  // Without a code layer only names that are themselves .NET modules are found.
  if (graph.code) {
    for (const model::TypeElement& t : graph.code->types) {
      if (t.location.language != model::Language::kDotnet || !t.location.file) {
        continue;
      }
      // A type may be spread over several files. When any of them changed, the module reported is
      // the type's location file: with a location of A.cs and files A.cs and A.Part.cs, a change
      // to A.Part.cs gives A.cs.
      bool touched = name_set.contains(*t.location.file);
      for (const model::SharedString& f : t.files) {
        touched = touched || name_set.contains(std::string(f.view()));
      }
      // The location file must itself be a .NET module of the graph, or callers would get a path
      // that no module carries.
      if (touched && sources.contains(*t.location.file)) {
        out.emplace_back(*t.location.file);
      }
    }
  }
  // A file can come in both by its own name and through each of its types.
  sort_unique(out);
  return out;
}

std::vector<std::string> changed_python_and_dotnet_paths(const model::GraphDocument& graph,
                                                         const std::vector<ChangedFile>& changes) {
  std::vector<std::string> candidates;
  for (const ChangedFile& c : changes) {
    if (counts_as_candidate(c.type)) {
      candidates.push_back(c.name);
    }
  }
  // Python files count only by their own path; .NET ones may also be reached through their types,
  // so the helper below gets the full candidate list.
  std::set<std::string> python;
  for (const model::Module& m : graph.modules) {
    if (m.language == model::Language::kPython) {
      python.insert(m.source);
    }
  }
  std::vector<std::string> out;
  for (const std::string& c : candidates) {
    if (python.contains(c)) {
      out.push_back(c);
    }
  }
  for (std::string& d : collect_changed_dotnet_paths(graph, candidates)) {
    out.push_back(std::move(d));
  }
  sort_unique(out);
  return out;
}

std::vector<std::string> seed_changed_modules(const AffectedRun& run,
                                              const model::GraphDocument& graph) {
  std::vector<std::string> candidates;
  for (const ChangedFile& c : run.changes) {
    if (counts_as_candidate(c.type)) {
      candidates.push_back(c.name);
    }
  }
  // These modules depended on a file that is gone. They need not have changed themselves, so the
  // change list alone could miss them.
  for (const std::string& g : run.gone_dependents) {
    candidates.push_back(g);
  }
  std::set<std::string> sources;
  for (const model::Module& m : graph.modules) {
    sources.insert(m.source);
  }
  std::vector<std::string> seeds;
  for (const std::string& c : candidates) {
    // Changed files that are no module of this graph, such as a text file, start nothing.
    if (sources.contains(c)) {
      seeds.push_back(c);
    }
  }
  // Takes the unfiltered candidates, because a changed part of a type need not be a module itself.
  for (std::string& d : collect_changed_dotnet_paths(graph, candidates)) {
    seeds.push_back(std::move(d));
  }
  sort_unique(seeds);
  return seeds;
}

std::vector<std::string> affected_closure(const model::GraphDocument& graph,
                                          const std::vector<std::string>& seeds,
                                          std::optional<std::uint32_t> depth) {
  std::set<std::string> sources;
  // The edges turned round: from a resolved target to the modules that depend on it.
  std::map<std::string, std::vector<std::string>> dependents;
  for (const model::Module& m : graph.modules) {
    sources.insert(m.source);
    for (const model::Dependency& d : m.dependencies) {
      dependents[d.resolved].push_back(m.source);
    }
  }
  std::set<std::string> closure;
  std::deque<std::pair<std::string, std::uint32_t>> queue;
  for (const std::string& s : seeds) {
    // Inserting on entry to the queue marks a module as seen, so duplicate seeds and dependency
    // cycles can't queue it twice and the walk ends.
    if (sources.contains(s) && closure.insert(s).second) {
      queue.emplace_back(s, 0);
    }
  }
  while (!queue.empty()) {
    // The pair is copied, so path stays valid after pop_front destroys the queue's element.
    auto [path, step] = queue.front();
    queue.pop_front();
    // A module at the limit stays in the closure but isn't expanded. If c depends on b and b on a,
    // seed a with depth 1 gives a and b; depth 0 gives the seeds alone, and no depth means no
    // limit. Breadth-first order reaches each module by its shortest way first, so the limit can't
    // cut off one that has a shorter route.
    if (depth && step >= *depth) {
      continue;
    }
    auto it = dependents.find(path);
    if (it == dependents.end()) {
      continue;
    }
    for (const std::string& source : it->second) {
      if (closure.insert(source).second) {
        queue.emplace_back(source, step + 1);
      }
    }
  }
  // The set's order makes the result sorted and unique.
  return std::vector<std::string>(closure.begin(), closure.end());
}

bool violation_in_affected_scope(const model::Violation& v,
                                 const std::set<std::string>& closure,
                                 const std::map<std::string, bool>& elements) {
  // A name counts when it is a module in the closure or a type that the elements map marks as hit;
  // a name unknown to both doesn't.
  auto flagged = [&](const std::string& name) {
    auto it = elements.find(name);
    return closure.contains(name) || (it != elements.end() && it->second);
  };
  // A violation without a type is treated as a dependency violation and so reaches the default
  // case.
  switch (v.type.value_or(model::ViolationType::kDependency)) {
    case model::ViolationType::kReachability: {
      if (closure.contains(v.from) || closure.contains(v.to)) {
        return true;
      }
      // The ends may both lie outside the closure while the path between them runs through it.
      if (v.via) {
        for (model::StepRef d : *v.via) {
          if (closure.contains(std::string(d.name))) {
            return true;
          }
        }
      }
      return false;
    }
    case model::ViolationType::kCycle: {
      if (closure.contains(v.from)) {
        return true;
      }
      if (v.cycle) {
        // Any member of the cycle brings it into scope, not just the one it is reported from.
        for (model::StepRef d : *v.cycle) {
          if (closure.contains(std::string(d.name))) {
            return true;
          }
        }
      }
      return false;
    }
    case model::ViolationType::kElement:
      return flagged(v.from) || flagged(v.to);
    case model::ViolationType::kSlice: {
      if (!v.via) {
        return false;
      }
      for (model::StepRef d : *v.via) {
        std::string_view rest = d.name;
        // One step name can hold a whole chain. For "a.ts -> b.ts" the arrow is found at 4, the
        // first piece is "a.ts" and the rest starts at 8 with "b.ts"; the next search finds no
        // arrow, so the piece is all that remains and the loop ends after it.
        while (true) {
          std::size_t arrow = rest.find(" -> ");
          std::string_view piece = rest.substr(0, arrow);
          while (!piece.empty() && piece.front() == ' ') {
            piece.remove_prefix(1);
          }
          while (!piece.empty() && piece.back() == ' ') {
            piece.remove_suffix(1);
          }
          if (flagged(std::string(piece))) {
            return true;
          }
          // Must come before the step past the arrow, since npos + 4 would wrap round to 3.
          if (arrow == std::string_view::npos) {
            break;
          }
          rest = rest.substr(arrow + 4);
        }
      }
      return false;
    }
    // The remaining kinds, dependency violations among them, are always in scope.
    default:
      return true;
  }
}

std::vector<std::string> changed_names(const AffectedRun& run) {
  std::vector<std::string> out;
  for (const ChangedFile& c : run.changes) {
    out.push_back(c.name);
  }
  sort_unique(out);
  return out;
}

NarrowedDocument narrow_to_affected(const model::GraphDocument& evaluated, const AffectedRun& run) {
  std::vector<std::string> seeds = seed_changed_modules(run, evaluated);
  std::vector<std::string> closure_list = affected_closure(evaluated, seeds, run.depth);
  std::set<std::string> sources;
  for (const model::Module& m : evaluated.modules) {
    sources.insert(m.source);
  }
  std::set<std::string> closure(closure_list.begin(), closure_list.end());
  // Modules that changed files used to depend on may have lost a dependent. They join after the
  // walk, so their own dependents aren't pulled in, and only if the graph still has them.
  for (const std::string& t : run.old_targets) {
    if (sources.contains(t)) {
      closure.insert(t);
    }
  }
  std::map<std::string, bool> elements;
  if (evaluated.code) {
    for (const model::TypeElement& t : evaluated.code->types) {
      bool hit = t.location.file && closure.contains(std::string(*t.location.file));
      for (const model::SharedString& f : t.files) {
        hit = hit || closure.contains(std::string(f.view()));
      }
      // A new entry starts as false, and elements sharing a full name are combined, so one hit
      // among them is enough.
      bool& element_hit = elements[std::string(t.full_name)];
      element_hit = element_hit || hit;
    }
  }
  // A separate set, because adding to closure while violations are being tested against it would
  // make the result depend on their order.
  std::set<std::string> kept = closure;
  for (const model::Violation& v : evaluated.summary.violations) {
    model::ViolationType type = v.type.value_or(model::ViolationType::kDependency);
    if ((type == model::ViolationType::kReachability || type == model::ViolationType::kCycle) &&
        violation_in_affected_scope(v, closure, elements)) {
      // Keeps the module a violation is reported from, even when only a later step of its path or
      // cycle is affected.
      kept.insert(v.from);
    }
  }
  // Only what stays is copied.
  NarrowedDocument out;
  model::GraphDocument& doc = out.document;
  for (const model::Module& m : evaluated.modules) {
    if (kept.contains(m.source)) {
      doc.modules.push_back(m);
    }
  }
  if (evaluated.folders) {
    // The list is created even if no folder qualifies, so a graph that had folders keeps an empty
    // list rather than none.
    doc.folders.emplace();
    for (const model::Folder& f : *evaluated.folders) {
      // The slash keeps "src/app" from claiming modules under "src/application".
      std::string prefix = f.name + "/";
      if (std::any_of(kept.begin(), kept.end(),
                      [&](const std::string& k) { return k.starts_with(prefix); })) {
        doc.folders->push_back(f);
      }
    }
  }
  doc.projects = evaluated.projects;
  doc.summary = evaluated.summary;
  doc.revision_data = evaluated.revision_data;
  std::erase_if(doc.summary.violations, [&](const model::Violation& v) {
    model::ViolationType type = v.type.value_or(model::ViolationType::kDependency);
    // Only element and slice violations are tested for removal; the other kinds stay in the
    // summary.
    if (type == model::ViolationType::kElement || type == model::ViolationType::kSlice) {
      return !violation_in_affected_scope(v, closure, elements);
    }
    return false;
  });
  out.affected.revision = run.revision;
  out.affected.changed = changed_names(run);
  // Holds the walk's result and the old targets, but not the modules kept solely for a violation.
  out.affected.closure.assign(closure.begin(), closure.end());
  out.affected.depth = run.depth;
  return out;
}

SavedEdges read_saved_result_edges(const std::string& path,
                                   const std::vector<std::string>& gone,
                                   const std::vector<std::string>& changed_in_place) {
  SavedEdges out;
  // With nothing to look up the saved result isn't touched, so a damaged one can't fail the run.
  if (gone.empty() && changed_in_place.empty()) {
    return out;
  }
  struct stat st {};
  // A missing path or one that is no regular file gives empty edges without an error; a file that
  // exists but can't be read or parsed is an error.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return out;
  }
  Result<std::string> text = base::read_file(path);
  if (!text.has_value()) {
    out.error = AffectedError{AffectedError::Kind::kSavedResultUnusable,
                              fmt::format("cannot read {}: {}", path, text.error().message), path};
    return out;
  }
  Result<model::GraphDocument> doc = model::read_graph_document_from_str(*text);
  if (!doc.has_value()) {
    out.error = AffectedError{
        AffectedError::Kind::kSavedResultUnusable,
        fmt::format("{} is not a cruise result: {}", path, doc.error().message), path};
    return out;
  }
  std::set<std::string> gone_set(gone.begin(), gone.end());
  std::set<std::string> touched(changed_in_place.begin(), changed_in_place.end());
  // Old targets are gathered for gone files as well. If the saved edges are a to b and b to c, and
  // b was deleted, a is a gone dependent and c an old target.
  touched.insert(gone.begin(), gone.end());
  for (const model::Module& m : doc->modules) {
    for (const model::Dependency& d : m.dependencies) {
      if (gone_set.contains(d.resolved)) {
        out.gone_dependents.push_back(m.source);
        // One edge to a gone file is enough to list the module.
        break;
      }
    }
    if (touched.contains(m.source)) {
      for (const model::Dependency& d : m.dependencies) {
        out.old_targets.push_back(d.resolved);
      }
    }
  }
  sort_unique(out.gone_dependents);
  sort_unique(out.old_targets);
  return out;
}

PreparedAffected prepare_affected_run(const std::string& working_directory,
                                      const std::string& saved_result_path,
                                      const AffectedRequest& request,
                                      config::Configuration& configuration,
                                      const base::ProcessRunner& runner) {
  PreparedAffected out;
  ChangedFiles changes =
      find_changed_files(working_directory, request.revision, request.archwarden_layout, runner);
  if (changes.error) {
    out.error = std::move(changes.error);
    return out;
  }
  AffectedRun run;
  run.revision = request.revision;
  run.changes = std::move(changes.files);
  run.depth = request.depth;
  run.archwarden_layout = request.archwarden_layout;
  if (request.archwarden_layout) {
    std::vector<std::string> gone;
    std::vector<std::string> in_place;
    for (const ChangedFile& c : run.changes) {
      // A rename enters both lists: the old name as gone, the new one as changed in place.
      if (c.type == ChangeType::kRenamed && c.old_name) {
        gone.push_back(*c.old_name);
      }
      if (c.type == ChangeType::kDeleted) {
        gone.push_back(c.name);
      }
      if (c.type == ChangeType::kModified || c.type == ChangeType::kRenamed ||
          c.type == ChangeType::kTypeChanged) {
        in_place.push_back(c.name);
      }
    }
    SavedEdges edges = read_saved_result_edges(saved_result_path, gone, in_place);
    if (edges.error) {
      out.error = std::move(edges.error);
      return out;
    }
    run.gone_dependents = std::move(edges.gone_dependents);
    run.old_targets = std::move(edges.old_targets);
  } else {
    // Replaces any earlier reaches value, so the changed scripts alone decide what is reached.
    configuration.options.reaches = config::PathDepthFilter{
        build_exact_paths_pattern(changed_script_paths(run.changes)), std::nullopt};
  }
  // Set only on success, so the caller finds either a run or an error, not both.
  out.run = std::move(run);
  return out;
}

}  // namespace aw::cli::run
