// The Python extraction driver and the per-file analysis.
#include "extract-python/driver.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/parallel_reduce.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <deque>
#include <limits>
#include <map>
#include <set>
#include <span>
#include <tuple>
#include <unordered_set>

#include "base/file_io.h"
#include "base/pool_room.h"
#include "base/stable_order.h"
#include "base/utf8.h"
#include "extract-python/class_elements.h"
#include "extract-python/imports.h"
#include "extract-python/kept.h"
#include "extract-python/parse.h"
#include "extract-python/source_encoding.h"
#include "extract-python/sources.h"
#include "model/code_layer_order.h"

namespace aw::py {
namespace {

using model::Dependency;
using model::DependencyType;
using model::Module;

std::string top_level_of(std::string_view name) {
  return std::string(name.substr(0, name.find('.')));
}

Module file_module(const std::string& path,
                   const ModuleIdentity& identity,
                   std::vector<Dependency> dependencies) {
  Module m;
  m.source = path;
  m.dependencies = std::move(dependencies);
  m.valid = true;
  m.language = model::Language::kPython;
  m.project = top_level_of(identity.module);
  if (!identity.module.empty()) {
    m.namespaces = std::vector<std::string>{identity.module};
  }
  return m;
}

Module target_module(const Dependency& d) {
  Module m;
  m.source = d.resolved;
  m.valid = true;
  m.followable = false;
  m.core_module = d.core_module;
  m.could_not_resolve = d.could_not_resolve;
  m.dependency_types = std::vector<DependencyType>{d.dependency_types.front()};
  m.license = d.license.to_optional();
  m.language = model::Language::kPython;
  return m;
}

Dependency dependency_of(const PythonImport& import, const ResolvedImport& r) {
  Dependency d;
  d.module = r.specifier;
  d.resolved = r.resolved;
  DependencyType outcome = DependencyType::kUnresolved;
  std::visit(
      [&](const auto& t) {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, ImportTarget::Project>) {
          outcome = DependencyType::kLocal;
        } else if constexpr (std::is_same_v<T, ImportTarget::StandardLibrary>) {
          outcome = DependencyType::kStdlib;
        } else if constexpr (std::is_same_v<T, ImportTarget::Installed>) {
          outcome = DependencyType::kSite;
          d.license = t.license;
        } else {
          outcome = DependencyType::kUnresolved;
        }
      },
      r.target.value);
  const bool dynamic = import.origin == ImportOrigin::kDynamicCall;
  d.dependency_types.push_back(outcome);
  if (import.type_checking) {
    d.dependency_types.push_back(DependencyType::kTypeOnly);
  }
  if (dynamic) {
    d.dependency_types.push_back(DependencyType::kDynamic);
  }
  d.core_module = outcome == DependencyType::kStdlib;
  d.followable = outcome == DependencyType::kLocal;
  d.dynamic = dynamic;
  d.exotically_required = false;
  d.could_not_resolve = outcome == DependencyType::kUnresolved;
  if (import.type_checking) {
    d.type_only = true;
  }
  d.circular = false;
  d.module_system = model::ModuleSystem::kPy;
  d.valid = true;
  d.line = import.line;
  d.column = import.column;
  d.dependency_kind = model::DependencyKind::kImport;
  return d;
}

struct Facts {
  ModuleIdentity identity;
  std::vector<PythonImport> imports;
  model::CodeLayer code;
  std::optional<model::Warning> warning;
};

// Whether a listed file whose read failed with `message` was removed meanwhile: the read's own
// error tells first (the file may be back by the time it is asked again), else a look now.
bool removed_before_read(const std::filesystem::path& path, const std::string& message) {
  if (message == base::os_error_text(ENOENT) || message == base::os_error_text(ENOTDIR)) {
    return true;
  }
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

Facts failed_facts(const ModuleIdentity& identity, const std::string& path, std::string message) {
  Facts f;
  f.identity = identity;
  f.warning = model::Warning{model::PathString(path), std::move(message)};
  return f;
}

// The file's result from the earlier run, when its record still applies. `as_written` is set to
// the kept value when that stands exactly as its records would be written: the caller can then
// keep a copy of it instead of writing the records again.
std::optional<PythonFileResult> reuse(const std::string& path,
                                      const PythonRunContext& c,
                                      const model::JsonValue** as_written) {
  if (c.previous == nullptr || c.previous->extraction == nullptr || c.unchanged.count(path) == 0 ||
      c.changed.count(path) > 0) {
    return std::nullopt;
  }
  const auto module = c.previous_modules.find(path);
  if (module == c.previous_modules.end()) {
    return std::nullopt;
  }
  const auto& files = c.previous->extraction->files;
  const auto state = files.find(path);
  if (state == files.end() || !state->second.code) {
    return std::nullopt;
  }
  // Read where it lies: the earlier run's value is not copied first.
  const model::JsonValue& value = *state->second.code;
  auto kept = python_kept_as_written(value);
  if (kept) {
    *as_written = &value;
  } else if (auto read = python_kept_from_value_of(value)) {
    kept = std::move(*read);
  } else {
    return std::nullopt;
  }
  PythonFileResult result;
  result.module = *module->second;
  result.code = std::move(kept->code);
  result.targets = std::move(kept->targets);
  result.warnings = state->second.warnings;
  return result;
}

PythonFileResult analyse_file(const std::string& path,
                              const PythonRunContext& c,
                              const model::JsonValue** as_written);

}  // namespace

ModuleIdentity python_file_identity(const PythonModuleIndex& index, std::string_view path) {
  if (auto identity = module_identity_of_file(index, path)) {
    return std::move(*identity);
  }
  ModuleIdentity identity;
  std::string_view stem = path;
  if (stem.size() >= 4 && stem.substr(stem.size() - 4) == ".pyi") {
    stem.remove_suffix(4);
  } else if (stem.size() >= 3 && stem.substr(stem.size() - 3) == ".py") {
    stem.remove_suffix(3);
  }
  identity.module = std::string(stem);
  std::replace(identity.module.begin(), identity.module.end(), '/', '.');
  const auto dot = identity.module.rfind('.');
  identity.package = dot == std::string::npos ? "" : identity.module.substr(0, dot);
  identity.outside = true;
  for (const auto& root : index.roots) {
    if (root == "." || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                        path[root.size()] == '/')) {
      identity.outside = false;
      break;
    }
  }
  return identity;
}

PythonFileResult analyse_python_file(const std::string& path, const PythonRunContext& c) {
  const model::JsonValue* as_written = nullptr;
  return analyse_file(path, c, &as_written);
}

namespace {

PythonFileResult analyse_file(const std::string& path,
                              const PythonRunContext& c,
                              const model::JsonValue** as_written) {
  if (auto reused = reuse(path, c, as_written)) {
    return std::move(*reused);
  }
  const auto& env = *c.environment;
  Facts facts;
  const ModuleIdentity identity = python_file_identity(*c.index, path);
  const std::filesystem::path full = std::filesystem::path(env.root) / path;
  auto text = read_python_source(full);
  if (text.index() == 1 && removed_before_read(full, std::get<1>(text))) {
    PythonFileResult gone;
    gone.module = file_module(path, identity, {});
    gone.vanished = true;
    gone.warnings.push_back(
        model::Warning{model::PathString(path),
                       "was removed while the run read the tree; it is left out of this run"});
    return gone;
  }
  if (text.index() == 1) {
    facts = failed_facts(
        identity, path,
        fmt::format("could not be read ({}); the module has no dependencies in this run",
                    std::get<1>(text)));
  } else {
    const std::string& source = std::get<0>(text);
    const auto parsed = parse_python_module(source);
    if (const auto* error = std::get_if<PythonParseError>(&parsed)) {
      const char* hint = error->kind == PythonParseError::Kind::kTooDeep
                             ? "Split the nested expression, or exclude the file"
                             : "Fix the syntax, or exclude the file";
      facts = failed_facts(
          identity, path,
          fmt::format("{}; the module has no dependencies in this run. {}", error->text(), hint));
    } else {
      const auto& module = std::get<PythonModule>(parsed);
      const LineIndex lines(source);
      facts.identity = identity;
      facts.imports = collect_python_imports(
          module, lines, identity.is_init ? PackageInit::kYes : PackageInit::kNo);
      if (env.code_layer) {
        facts.code = collect_class_elements(
            module, lines,
            {identity.module, identity.package, path, top_level_of(identity.module)});
      }
    }
  }
  PythonFileResult result;
  if (facts.warning) {
    result.warnings.push_back(std::move(*facts.warning));
  }
  result.code = std::move(facts.code);
  std::set<std::tuple<std::string, std::string, bool, bool>> edges;
  std::set<std::string> target_texts;
  std::vector<Dependency> dependencies;
  const SitePackages* site = env.site ? &*env.site : nullptr;
  for (const auto& import : facts.imports) {
    auto resolved = resolve_import(facts.identity, import, *c.index, env.stdlib, site);
    if (!resolved) {
      continue;
    }
    const bool dynamic = import.origin == ImportOrigin::kDynamicCall;
    if (!edges.emplace(resolved->specifier, resolved->resolved, import.type_checking, dynamic)
             .second) {
      continue;
    }
    if (resolved->warning) {
      result.warnings.push_back(model::Warning{model::PathString(path), *resolved->warning});
    }
    Dependency d = dependency_of(import, *resolved);
    if (!std::binary_search(c.collected->begin(), c.collected->end(), d.resolved) &&
        target_texts.insert(d.resolved).second) {
      result.targets.push_back(target_module(d));
    }
    dependencies.push_back(std::move(d));
  }
  std::stable_sort(dependencies.begin(), dependencies.end(),
                   [](const Dependency& a, const Dependency& b) {
                     return std::tie(a.resolved, a.line, a.column, a.module) <
                            std::tie(b.resolved, b.line, b.column, b.module);
                   });
  result.module = file_module(path, facts.identity, std::move(dependencies));
  return result;
}

// A layout whose packages sit under no import root loses its first-party edges to "unresolved"
// without a word; when more than a tenth of the absolute imports name a top-level package that
// lies in the tree but resolves nowhere, one warning names the folders to add as roots. A
// package whose folder is an import root already is under a root: its unresolved imports name
// modules it lacks, which no root would find.
std::optional<model::Warning> unrooted_package_warning(const std::vector<std::string>& files,
                                                       const std::vector<std::string>& roots,
                                                       const std::vector<Module>& modules) {
  std::size_t absolute = 0;
  std::map<std::string, std::size_t> unresolved;  // top-level name -> imports
  for (const Module& m : modules) {
    for (const Dependency& d : m.dependencies) {
      if (d.module.empty() || d.module.front() == '.') {
        continue;
      }
      ++absolute;
      if (d.could_not_resolve) {
        ++unresolved[top_level_of(d.module)];
      }
    }
  }
  if (unresolved.empty()) {
    return std::nullopt;
  }
  // The folder that holds a package or module of each name, the first in path order, and the
  // names that also stand right under a root.
  std::map<std::string, std::string> folders;
  std::set<std::string> rooted;
  for (const std::string& file : files) {
    std::size_t start = 0;
    while (start < file.size()) {
      const auto slash = file.find('/', start);
      std::string_view piece = std::string_view(file).substr(
          start, slash == std::string::npos ? std::string::npos : slash - start);
      if (slash == std::string::npos) {
        const auto dot = piece.find('.');
        piece = piece.substr(0, dot);
      }
      const auto it = unresolved.find(std::string(piece));
      if (it != unresolved.end()) {
        std::string folder = start == 0 ? std::string(".") : file.substr(0, start - 1);
        if (std::find(roots.begin(), roots.end(), folder) != roots.end()) {
          rooted.insert(it->first);
        } else if (folders.count(it->first) == 0) {
          folders.emplace(it->first, std::move(folder));
        }
      }
      if (slash == std::string::npos) {
        break;
      }
      start = slash + 1;
    }
  }
  for (const auto& name : rooted) {
    folders.erase(name);
  }
  std::size_t in_tree = 0;
  std::vector<std::string> names;
  std::vector<std::string> add;
  for (const auto& [name, folder] : folders) {
    in_tree += unresolved[name];
    names.push_back(fmt::format("`{}` in {}", name, folder));
    if (std::find(add.begin(), add.end(), folder) == add.end()) {
      add.push_back(folder);
    }
  }
  if (in_tree == 0 || in_tree * 10 <= absolute) {
    return std::nullopt;
  }
  std::vector<std::string> quoted;
  for (const auto& f : add) {
    quoted.push_back(fmt::format("\"{}\"", f));
  }
  return model::Warning{
      std::nullopt,
      fmt::format("{} of {} absolute imports name a package that lies in the tree but under no "
                  "import root ({}), so they are unresolved; add {} to languages.python.roots",
                  in_tree, absolute, fmt::join(names, ", "), fmt::join(quoted, ", "))};
}

bool passes_stub_test(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name != ".." && name.size() > 4 && name.substr(name.size() - 4) == ".pyi";
}

// The classes of a layer by full name, the last of each name winning: an open-addressing table
// of type positions, built on the pool, that reads no names but those whose hashes meet.
class ClassTable {
 public:
  // The slots are claimed on the pool: a slot once claimed for a name keeps that name, and
  // holds the highest position of it, so the table comes out the same in any order of claims.
  explicit ClassTable(const std::vector<model::TypeElement>& types) : types_(types) {
    std::size_t size = 16;
    while (size < 2 * types.size()) {
      size *= 2;
    }
    const std::size_t mask = size - 1;
    slots_ = std::vector<std::atomic<std::size_t>>(size);
    slot_hashes_.assign(size, 0);
    std::vector<std::size_t> hashes(types.size(), 0);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, size, 4096),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        for (std::size_t at = range.begin(); at != range.end(); ++at) {
                          slots_[at].store(kEmpty, std::memory_order_relaxed);
                        }
                      });
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, types.size(), 1024),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        for (std::size_t i = range.begin(); i != range.end(); ++i) {
                          if (types[i].kind() != "class") {
                            continue;
                          }
                          const std::size_t h = hash_of(types[i].full_name);
                          hashes[i] = h;  // published by the claim below
                          for (std::size_t at = h & mask;; at = (at + 1) & mask) {
                            std::size_t held = slots_[at].load(std::memory_order_acquire);
                            if (held == kEmpty && slots_[at].compare_exchange_strong(
                                                      held, i, std::memory_order_acq_rel)) {
                              break;
                            }
                            if (hashes[held] != h || types[held].full_name != types[i].full_name) {
                              continue;
                            }
                            while (held < i && !slots_[at].compare_exchange_weak(
                                                   held, i, std::memory_order_acq_rel)) {
                            }
                            break;
                          }
                        }
                      });
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, size, 4096),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        for (std::size_t at = range.begin(); at != range.end(); ++at) {
                          const std::size_t held = slots_[at].load(std::memory_order_relaxed);
                          if (held != kEmpty) {
                            slot_hashes_[at] = hashes[held];
                          }
                        }
                      });
  }

  // The position of the last class of the name, or none.
  std::optional<std::size_t> find(std::string_view name) const {
    const std::size_t h = hash_of(name);
    for (std::size_t at = h & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      const std::size_t held = slots_[at].load(std::memory_order_relaxed);
      if (held == kEmpty) {
        return std::nullopt;
      }
      if (slot_hashes_[at] == h && types_[held].full_name == name) {
        return held;
      }
    }
  }

 private:
  static constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);
  static std::size_t hash_of(std::string_view name) { return std::hash<std::string_view>{}(name); }
  const std::vector<model::TypeElement>& types_;
  std::vector<std::atomic<std::size_t>> slots_;
  std::vector<std::size_t> slot_hashes_;
};

// Every type named as a class gets, in place of its bases, all its ancestors breadth first: the
// bases, then theirs, each once. A name given to several classes takes the bases of the last.
// The ancestors are found on the pool from the bases as they came, then written back. Most
// types keep theirs: the only class of its name whose bases are written once and name no class.
void close_class_hierarchy(model::CodeLayer& layer) {
  const ClassTable classes(layer.types);
  std::vector<std::optional<std::vector<std::string>>> closed(layer.types.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, layer.types.size(), 256),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      std::vector<std::string_view> queue;
                      std::unordered_set<std::string_view> seen;
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        const std::string_view self = layer.types[i].full_name;
                        const auto noted = classes.find(self);
                        if (!noted) {
                          continue;
                        }
                        const auto& bases = layer.types[*noted].base_types;
                        bool kept = *noted == i;
                        for (std::size_t b = 0; kept && b < bases.size(); ++b) {
                          kept = bases[b] != self && !classes.find(bases[b]) &&
                                 std::find(
                                     bases.begin(), bases.begin() + static_cast<std::ptrdiff_t>(b),
                                     bases[b]) == bases.begin() + static_cast<std::ptrdiff_t>(b);
                        }
                        if (kept) {
                          continue;  // its ancestors are its bases as written
                        }
                        queue.assign(bases.begin(), bases.end());
                        seen.clear();
                        std::vector<std::string> ancestors;
                        for (std::size_t next = 0; next < queue.size(); ++next) {
                          const std::string_view name = queue[next];
                          if (name == self || !seen.insert(name).second) {
                            continue;
                          }
                          if (const auto base = classes.find(name)) {
                            const auto& more = layer.types[*base].base_types;
                            queue.insert(queue.end(), more.begin(), more.end());
                          }
                          ancestors.emplace_back(name);
                        }
                        closed[i] = std::move(ancestors);
                      }
                    });
  tbb::parallel_for(std::size_t{0}, layer.types.size(), [&](std::size_t i) {
    if (closed[i]) {
      layer.types[i].base_types = model::TextList(closed[i]->begin(), closed[i]->end());
    }
  });
}

// The merged lists sized for `sizes` elements each, their pages mapped first. Each element is
// built serially within its list, so the four are sized side by side.
void size_layer(model::CodeLayer& code, const std::array<std::size_t, 4>& sizes) {
  const auto size = [](auto& list, std::size_t n) {
    if (list.size() == n) {
      return;
    }
    if (list.capacity() < n) {
      base::reserve_touched_on_pool(list, n);
    }
    list.resize(n);
  };
  tbb::parallel_invoke([&] { size(code.types, sizes[0]); }, [&] { size(code.members, sizes[1]); },
                       [&] { size(code.attributes, sizes[2]); },
                       [&] { size(code.calls, sizes[3]); });
}

// The merged lists sized ahead for `sizes` elements each, with room for a few more, so that
// adjusting them to the exact sizes seldom moves them.
void size_layer_ahead(model::CodeLayer& code, const std::array<std::size_t, 4>& sizes) {
  const auto size = [](auto& list, std::size_t n) {
    base::reserve_touched_on_pool(list, n + n / 16 + 64);
    list.resize(n);
  };
  tbb::parallel_invoke([&] { size(code.types, sizes[0]); }, [&] { size(code.members, sizes[1]); },
                       [&] { size(code.attributes, sizes[2]); },
                       [&] { size(code.calls, sizes[3]); });
}

// The files' code layers one after the other in file order, those of `adds[i]` only, moved into
// `code` (sized beforehand or not). Each file's elements are moved into their place on the pool:
// the layer is sized first, so the places are known, and each file's emptied lists are released
// in its own task. Each file's lists are in canonical order already, so a merged list is in order
// exactly when every file's first element keeps order with the element before it: the lists
// found so are named in the result.
model::CanonicalLists merge_code_layers(std::vector<PythonFileResult>& results,
                                        const std::vector<char>& adds,
                                        model::CodeLayer& code) {
  struct Offsets {
    std::size_t types = 0, members = 0, attributes = 0, calls = 0;
  };
  std::vector<Offsets> at(results.size() + 1);
  for (std::size_t i = 0; i < results.size(); ++i) {
    at[i + 1] = at[i];
    if (adds[i] != 0) {
      const auto& c = results[i].code;
      at[i + 1].types += c.types.size();
      at[i + 1].members += c.members.size();
      at[i + 1].attributes += c.attributes.size();
      at[i + 1].calls += c.calls.size();
    }
  }
  size_layer(code, {at.back().types, at.back().members, at.back().attributes, at.back().calls});
  const auto place = [](auto& from, auto& to, std::size_t offset) {
    std::move(from.begin(), from.end(), to.begin() + static_cast<std::ptrdiff_t>(offset));
    std::decay_t<decltype(from)>().swap(from);
  };
  tbb::parallel_for(std::size_t{0}, results.size(), [&](std::size_t i) {
    auto& c = results[i].code;
    if (adds[i] != 0) {
      place(c.types, code.types, at[i].types);
      place(c.members, code.members, at[i].members);
      place(c.attributes, code.attributes, at[i].attributes);
      place(c.calls, code.calls, at[i].calls);
    }
  });
  const auto meets = [](const auto& list, std::size_t start, auto less) {
    return start == 0 || start >= list.size() || !less(list[start], list[start - 1]);
  };
  using Ordered = std::array<bool, 4>;
  const Ordered ordered = tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(1, results.size(), 512), Ordered{true, true, true, true},
      [&](const tbb::blocked_range<std::size_t>& range, Ordered found) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
          found[0] = found[0] && meets(code.types, at[i].types, model::type_order_less);
          found[1] = found[1] && meets(code.members, at[i].members, model::member_order_less);
          found[2] =
              found[2] && meets(code.attributes, at[i].attributes, model::attribute_order_less);
          found[3] = found[3] && meets(code.calls, at[i].calls, model::call_order_less);
        }
        return found;
      },
      [](Ordered x, const Ordered& y) {
        for (std::size_t k = 0; k < x.size(); ++k) {
          x[k] = x[k] && y[k];
        }
        return x;
      });
  model::CanonicalLists lists;
  lists.element_dependencies = true;
  lists.types = ordered[0];
  lists.members = ordered[1];
  lists.attributes = ordered[2];
  lists.calls = ordered[3];
  return lists;
}

// Puts a file's short list in the order a stable sort by `less` gives, through the positions:
// each element is moved once instead of along the merges of the sort. True when done.
template <class T, class Less>
bool stable_order(std::vector<T>& list, Less less) {
  if (std::is_sorted(list.begin(), list.end(), less)) {
    return true;
  }
  if (list.size() > std::numeric_limits<std::uint32_t>::max()) {
    return false;
  }
  base::stable_sort_by_places(std::span<T>(list), less);
  return true;
}

}  // namespace

std::variant<model::Extraction, model::ExtractError> run_python_extractor(
    const std::vector<std::string>& roots,
    const PythonEnvironment& environment,
    const PythonPrevious* previous) {
  if (previous != nullptr && previous->extraction == nullptr) {
    previous = nullptr;  // nothing earlier to go by
  }
  auto collected =
      collect_python_sources(environment.root, roots, environment.stubs ? Stubs::kOn : Stubs::kOff);
  if (collected.index() == 1) {
    return model::ExtractError{model::ExtractError::Io{std::get<SourceError>(collected).error}};
  }
  auto& sources = std::get<PythonSources>(collected);
  if (sources.files.empty()) {
    return model::ExtractError{model::ExtractError::NoModules{}};
  }
  // The module index and the earlier run's lookups are built side by side: neither reads the
  // other. The collected files, sorted, are their own lookup.
  PythonModuleIndex index;
  PythonRunContext context;
  context.environment = &environment;
  context.index = &index;
  context.collected = &sources.files;
  context.previous = previous;
  tbb::parallel_invoke([&] { index = build_module_index(environment.layout.roots, sources.files); },
                       [&] {
                         if (previous == nullptr) {
                           return;
                         }
                         for (auto p : previous->changed) {
                           std::replace(p.begin(), p.end(), '\\', '/');
                           context.changed.insert(std::move(p));
                         }
                         context.unchanged.insert(previous->unchanged.begin(),
                                                  previous->unchanged.end());
                       },
                       [&] {
                         if (previous == nullptr) {
                           return;
                         }
                         for (const auto& m : previous->extraction->modules) {
                           context.previous_modules[m.source] = &m;
                         }
                       });
  std::vector<PythonFileResult> results(sources.files.size());
  std::vector<std::string> names(sources.files.size());
  // Each file's kept record is built in its own task too, so the merge below only moves.
  std::vector<model::FileState> kept_states(environment.keep_records ? sources.files.size() : 0);
  // A run over an earlier one mostly ends with a layer of its size: the merged lists, hundreds
  // of megabytes, are sized for that while the files are analysed; a merge of another size
  // then only adjusts them.
  model::CodeLayer code;
  tbb::task_group sizing;
  const bool sized_by_earlier = previous != nullptr && previous->extraction->code;
  if (sized_by_earlier) {
    const auto& earlier = *previous->extraction->code;
    sizing.run([&code, sizes = std::array<std::size_t, 4>{
                           earlier.types.size(), earlier.members.size(), earlier.attributes.size(),
                           earlier.calls.size()}] { size_layer(code, sizes); });
  }
  // Without an earlier layer, the lists are sized once most files are done, for the sizes their
  // share foretells, while the last files are analysed; the merge then adjusts them by the few
  // elements the guess was off.
  const std::size_t file_count = sources.files.size();
  const std::size_t foretold_after = file_count - file_count / 8;
  std::array<std::atomic<std::size_t>, 4> counted{};
  std::atomic<std::size_t> done{0};
  auto analyse_one = [&](std::size_t i) {
    const model::JsonValue* as_written = nullptr;
    results[i] = analyse_file(sources.files[i], context, &as_written);
    names[i] = python_file_identity(index, sources.files[i]).module;
    if (environment.keep_records) {
      if (as_written != nullptr) {
        kept_states[i].code = *as_written;  // what writing its records again would give
      } else {
        const PythonKept kept{results[i].code, results[i].targets};
        kept_states[i].code = python_kept_to_value(kept);
      }
      kept_states[i].warnings = results[i].warnings;
    }
    // The file's own share of the canonical order, once its record is kept as it came: the
    // whole layer's stable sorts then mostly find their lists in order already.
    model::CanonicalLists ordered;
    ordered.members = stable_order(results[i].code.members, model::member_order_less);
    model::canonicalize_code_layer(results[i].code, ordered);
  };
  tbb::parallel_for(std::size_t{0}, sources.files.size(), [&](std::size_t i) {
    analyse_one(i);
    if (sized_by_earlier) {
      return;
    }
    const auto& own = results[i].code;
    counted[0].fetch_add(own.types.size(), std::memory_order_relaxed);
    counted[1].fetch_add(own.members.size(), std::memory_order_relaxed);
    counted[2].fetch_add(own.attributes.size(), std::memory_order_relaxed);
    counted[3].fetch_add(own.calls.size(), std::memory_order_relaxed);
    const std::size_t seen = done.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (seen == foretold_after && seen < file_count) {
      std::array<std::size_t, 4> sizes{};
      for (std::size_t k = 0; k < sizes.size(); ++k) {
        sizes[k] = counted[k].load(std::memory_order_relaxed) * file_count / seen;
      }
      sizing.run([&code, sizes] { size_layer_ahead(code, sizes); });
    }
  });

  sizing.wait();
  // A file removed before its read is left out as a run that never listed it leaves it: the
  // files that import it are resolved again over the files that remain.
  std::vector<model::Warning> gone_warnings;
  if (std::any_of(results.begin(), results.end(),
                  [](const PythonFileResult& r) { return r.vanished; })) {
    std::set<std::string> gone;
    std::size_t kept_count = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
      if (results[i].vanished) {
        gone.insert(sources.files[i]);
        std::move(results[i].warnings.begin(), results[i].warnings.end(),
                  std::back_inserter(gone_warnings));
        continue;
      }
      if (kept_count != i) {
        results[kept_count] = std::move(results[i]);
        names[kept_count] = std::move(names[i]);
        sources.files[kept_count] = std::move(sources.files[i]);
        if (environment.keep_records) {
          kept_states[kept_count] = std::move(kept_states[i]);
        }
      }
      ++kept_count;
    }
    results.resize(kept_count);
    names.resize(kept_count);
    sources.files.resize(kept_count);
    if (environment.keep_records) {
      kept_states.resize(kept_count);
    }
    if (sources.files.empty()) {
      return model::ExtractError{model::ExtractError::NoModules{}};
    }
    index = build_module_index(environment.layout.roots, sources.files);
    std::vector<std::size_t> again;
    for (std::size_t i = 0; i < results.size(); ++i) {
      const auto& deps = results[i].module.dependencies;
      if (std::any_of(deps.begin(), deps.end(),
                      [&](const auto& d) { return gone.count(d.resolved) > 0; })) {
        context.unchanged.erase(sources.files[i]);  // its kept record names the file gone
        again.push_back(i);
      }
    }
    tbb::parallel_for(std::size_t{0}, again.size(), [&](std::size_t k) { analyse_one(again[k]); });
  }
  // Only a stub can be left out, and only when its module also has a source file.
  const bool any_stub = std::any_of(sources.files.begin(), sources.files.end(),
                                    [](const std::string& path) { return passes_stub_test(path); });
  std::set<std::string> non_stub_names;
  for (std::size_t i = 0; any_stub && i < sources.files.size(); ++i) {
    if (!passes_stub_test(sources.files[i])) {
      non_stub_names.insert(names[i]);
    }
  }

  model::Extraction out;
  out.warnings = environment.warnings;
  out.warnings.insert(out.warnings.end(), sources.warnings.begin(), sources.warnings.end());
  out.warnings.insert(out.warnings.end(), gone_warnings.begin(), gone_warnings.end());
  // A stub whose module also has a source file adds nothing to the code layer.
  std::vector<char> adds_code(results.size());
  for (std::size_t i = 0; i < results.size(); ++i) {
    const auto& path = sources.files[i];
    adds_code[i] = !(any_stub && passes_stub_test(path) && non_stub_names.count(names[i]) > 0);
  }
  // The code layer and the module list are put together side by side: the one reads only the
  // files' code layers, the other only the rest of their results; neither reads the lookups.
  tbb::parallel_invoke(
      [&] {
        // Each element's dependencies were put in order with its own file's layer and are not
        // touched since; a list found in order is one the layer's stable sort leaves as it is.
        const auto ordered = merge_code_layers(results, adds_code, code);
        close_class_hierarchy(code);
        model::canonicalize_code_layer(code, ordered);
      },
      [&] {
        out.modules.reserve(results.size());
        std::map<std::string, Module> targets;
        for (std::size_t i = 0; i < results.size(); ++i) {
          auto& r = results[i];
          const auto& path = sources.files[i];
          out.warnings.insert(out.warnings.end(), std::make_move_iterator(r.warnings.begin()),
                              std::make_move_iterator(r.warnings.end()));
          if (environment.keep_records) {
            out.files.emplace_hint(out.files.end(), path, std::move(kept_states[i]));
          }
          for (auto& t : r.targets) {
            targets.emplace(t.source, std::move(t));
          }
          std::vector<Module>().swap(r.targets);
          std::vector<model::Warning>().swap(r.warnings);
          out.modules.push_back(std::move(r.module));
        }
        const auto by_source = [](const Module& a, const Module& b) { return a.source < b.source; };
        const auto files_end = static_cast<std::ptrdiff_t>(out.modules.size());
        for (auto& [source, module] : targets) {
          out.modules.push_back(std::move(module));
        }
        // The files' modules come in path order and the targets in name order: merging the two runs
        // is the stable sort of the whole list.
        if (std::is_sorted(out.modules.begin(), out.modules.begin() + files_end, by_source)) {
          std::inplace_merge(out.modules.begin(), out.modules.begin() + files_end,
                             out.modules.end(), by_source);
        } else {
          std::stable_sort(out.modules.begin(), out.modules.end(), by_source);
        }
      },
      [&] {
        // The lookups of the analysis are done with: released here rather than one after the
        // other at the end of the run.
        tbb::parallel_invoke(
            [&] { std::set<std::string>().swap(context.changed); },
            [&] { std::set<std::string>().swap(context.unchanged); },
            [&] { decltype(context.previous_modules)().swap(context.previous_modules); },
            [&] { index = PythonModuleIndex{}; },
            [&] {
              std::vector<std::string>().swap(names);
              std::set<std::string>().swap(non_stub_names);
            });
      });
  if (auto warning =
          unrooted_package_warning(sources.files, environment.layout.roots, out.modules)) {
    out.warnings.push_back(std::move(*warning));
  }
  out.code = std::move(code);
  out.inspected.files = sources.files.size();
  out.inspected.assemblies = 0;
  out.inspected.modules = out.modules.size();
  out.inspected.roots = environment.layout.roots;
  out.inspected.stdlib_version = environment.stdlib.version;
  out.inspected.site = environment.site ? environment.site->label : std::string("none");
  return out;
}

}  // namespace aw::py
