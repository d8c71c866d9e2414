// Slice patterns, slice assignment, the members of the analysed code, the evaluation of a slice
// rule and the slice model.
//
// A slice pattern names a slice from a key by a prefix before the marker and a suffix after it:
// the key must begin with the prefix (or contain it, when the prefix begins with the separator)
// and end with the suffix (or contain it after the prefix, when the suffix ends with the
// separator); the slice is what lies between. "(*)" patterns keep only what follows the marker's
// separator, so they name a key by all of its text after the prefix; `segments` shortens names.
#include "rules/slices.h"

#include <algorithm>
#include <utility>

#include "rules/family_errors.h"
#include "rules/pattern_cache.h"

namespace aw::rules {
namespace {

// An empty `part` is found in any text. `name_slice` relies on this when a suffix of one separator
// is trimmed to nothing.
bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// `part` must not be empty: the search resumes at `at + part.size()`, which would then never
// advance.
std::size_t count_non_overlapping(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++n;
  }
  return n;
}

// An absent pattern and a null handle both give false, so a caller that wants "absent" to mean
// "anything" has to test for that first, as `ignore_entry_matches` does.
bool pattern_set_matches(const CompiledOptional& p, std::string_view subject) {
  return p && *p && (*p)->is_match(subject);
}

// The target after the first redirect whose `to` matches it; `redirected` tells whether one did.
std::string_view redirect_target(const CompiledGraphFilter& filter,
                                 std::string_view resolved,
                                 bool& redirected) {
  redirected = false;
  // The order of the list decides, and the `into` text is not run through the redirects again. A
  // specific entry therefore has to stand before a general one that would also match.
  for (const auto& [to, into] : filter.redirect) {
    if (to && *to && (*to)->is_match(resolved)) {
      redirected = true;
      return into;
    }
  }
  return resolved;
}

// A side that is absent places no condition on its end of the edge, so an entry with only `to`
// matches from any module. A side that is present must match, and a null handle there makes the
// whole entry fail.
bool ignore_entry_matches(const std::pair<CompiledOptional, CompiledOptional>& entry,
                          std::string_view from,
                          std::string_view to) {
  const auto& [f, t] = entry;
  if (f && !pattern_set_matches(f, from)) {
    return false;
  }
  if (t && !pattern_set_matches(t, to)) {
    return false;
  }
  return true;
}

}  // namespace

std::variant<CompiledSlicePattern, std::string> compile_slice_pattern(std::string_view pattern) {
  // The two tests cannot confuse the markers: "(**)" does not contain the text "(*)".
  bool one = contains(pattern, "(*)");
  bool two = contains(pattern, "(**)");
  if (one && two) {
    return std::string("Patterns for Slices can't contain both (*) and (**).");
  }
  if (!one && !two) {
    return std::string("Patterns for Slices have to contain (*) or (**).");
  }
  // Only the double marker is limited to one occurrence. Several "(*)" are accepted, because
  // everything from the first one on is replaced below.
  if (count_non_overlapping(pattern, "(**") >= 2) {
    return std::string("Patterns for Slices can contain (**) only once.");
  }
  CompiledSlicePattern out;
  // One slash anywhere decides, so "src/features/(**)/index.ts" is a path pattern in spite of its
  // dot.
  out.separator = contains(pattern, "/") ? '/' : '.';
  std::size_t i = pattern.find("(*");
  if (two) {
    out.text = std::string(pattern);
  } else {
    // Everything after the first marker is dropped: "MyApp.(*).Domain" becomes "MyApp.(**).", the
    // same as "MyApp.(*)" gives. The text before the marker is unchanged, so `i` is still its
    // position in `out.text`.
    out.text = std::string(pattern.substr(0, i)) + "(**)" + out.separator;
  }
  out.prefix = out.text.substr(0, i);
  // The suffix starts just past the marker. In "MyApp.(**).Domain" the marker opens at 6, "*)" is
  // found at 8, and the suffix is the text from 10 on, ".Domain".
  std::size_t close = out.text.find("*)");
  out.suffix = out.text.substr(close + 2);
  return out;
}

// The key is cut down from the left by the prefix, then from the right by the suffix. With
// "MyApp.(**).Domain" and the key "MyApp.Orders.Domain", `rest` is "Orders.Domain", the suffix is
// found there at 6, and the name is "Orders".
SliceName name_slice(const CompiledSlicePattern& pattern, std::string_view key) {
  const char sep = pattern.separator;
  std::string_view p = pattern.prefix;
  std::string_view rest = key;
  // A leading separator turns the prefix from an anchor into a search. "..Orders.(**)" looks for
  // ".Orders." and finds it in "Shop.Orders.Api" at 4, which leaves "Api". The first occurrence is
  // the one that counts.
  if (!p.empty() && p.front() == sep) {
    p.remove_prefix(1);
    std::size_t at = key.find(p);
    if (at == std::string_view::npos) {
      return SliceNoMatch{};
    }
    rest = key.substr(at + p.size());
  } else {
    // `substr` clamps its length, so a key shorter than the prefix compares unequal and needs no
    // check of its own.
    if (key.substr(0, p.size()) != p) {
      return SliceNoMatch{};
    }
    rest = key.substr(p.size());
  }
  std::string_view s = pattern.suffix;
  // A trailing separator likewise turns the suffix into a search, limited to the text after the
  // prefix. Without it the suffix is compared with the end of the whole key, so there it may
  // overlap the prefix.
  if (!s.empty() && s.back() == sep) {
    s.remove_suffix(1);
    if (!contains(rest, s)) {
      return SliceNoMatch{};
    }
  } else if (key.size() < s.size() || key.substr(key.size() - s.size()) != s) {
    return SliceNoMatch{};
  }
  // Separators left over after the prefix are not part of the name: the prefix "MyApp" on
  // "MyApp.Orders" leaves ".Orders", which becomes "Orders". With an empty prefix the key keeps
  // its leading separators.
  if (!p.empty()) {
    while (!rest.empty() && rest.front() == sep) {
      rest.remove_prefix(1);
    }
  }
  // The name ends at the first occurrence of the suffix, so "A.(**).B" on "A.x.B.y.B" gives "x".
  std::size_t end = rest.find(s);
  // The checks above can pass and the suffix still be missing here. "A.(**).B" on "A.B" passes
  // because the key ends with ".B", but only "B" is left after the prefix. That is reported as
  // unclear, not as a key that fails to match.
  if (end == std::string_view::npos) {
    return SliceUnclear{};
  }
  // An empty suffix is found at 0, which would cut the name to nothing, so in that case all of
  // `rest` is taken.
  return SliceNamed{std::string(s.empty() ? rest : rest.substr(0, end))};
}

// An empty optional means the member takes no part in the rule, while an error stops the
// evaluation. The name comes from `key` alone; `member` is used only in the text of the error.
Result<std::optional<std::string>> assign_slice(const CompiledSlicePattern& pattern,
                                                const config::SliceRule& rule,
                                                std::string_view key,
                                                std::string_view member) {
  SliceName named = name_slice(pattern, key);
  if (std::holds_alternative<SliceUnclear>(named)) {
    return unclear_slice_error(rule.name, member, pattern.text);
  }
  if (std::holds_alternative<SliceNoMatch>(named)) {
    return std::optional<std::string>();
  }
  std::string name = std::move(std::get<SliceNamed>(named).name);
  // Keeps at most `segments` leading parts. With 2, "a.b.c" becomes "a.b"; a name with fewer parts
  // comes through whole, because the loop stops at the last one.
  if (rule.segments) {
    std::string shortened;
    std::size_t parts = 0;
    std::size_t start = 0;
    while (parts < *rule.segments) {
      std::size_t end = name.find(pattern.separator, start);
      if (parts > 0) {
        shortened += pattern.separator;
      }
      shortened += name.substr(start, end == std::string::npos ? std::string::npos : end - start);
      ++parts;
      if (end == std::string::npos) {
        break;
      }
      start = end + 1;
    }
    name = std::move(shortened);
  }
  // Names are compared whole and after shortening. With one segment, an entry "Orders" drops
  // "Orders.Domain", while an entry "Orders.Domain" can no longer match it.
  if (std::find(rule.ignore.begin(), rule.ignore.end(), name) != rule.ignore.end()) {
    return std::optional<std::string>();
  }
  // `where` sees the shortened name too. A pattern that cannot be used is an error, since treating
  // it as "no match" would silently empty the rule.
  if (rule.where) {
    PatternHandle where = get_cached_pattern(*rule.where);
    if (!where) {
      return invalid_pattern_error(rule.name, *rule.where);
    }
    if (!where->is_match(name)) {
      return std::optional<std::string>();
    }
  }
  return std::optional<std::string>(std::move(name));
}

// The result holds views and copies no text, so the strings of the module and of the filter must
// outlive it.
std::vector<std::string_view> filtered_dependency_targets(const model::Module& module,
                                                          const CompiledGraphFilter* filter) {
  std::vector<std::string_view> out;
  for (const model::Dependency& d : module.dependencies) {
    if (filter == nullptr) {
      out.push_back(d.resolved);
      continue;
    }
    bool redirected = false;
    // The redirect comes first, so each test below judges the final target and not the one in the
    // source code.
    std::string_view target = redirect_target(*filter, d.resolved, redirected);
    // A redirect can fold a helper into the module that imports it, and such an edge says nothing.
    // A dependency on itself that was not redirected is not dropped here.
    if (redirected && target == module.source) {
      continue;
    }
    // Both ends are tested, so a module that is itself excluded loses all its dependencies.
    if (pattern_set_matches(filter->modules_not, module.source) ||
        pattern_set_matches(filter->modules_not, target)) {
      continue;
    }
    bool typed_out = false;
    // One excluded type is enough to drop the dependency, even when it has other types as well.
    for (model::DependencyType t : d.dependency_types) {
      std::string_view word = model::word_of(t);
      if (std::find(filter->dependency_types_not.begin(), filter->dependency_types_not.end(),
                    word) != filter->dependency_types_not.end()) {
        typed_out = true;
        break;
      }
    }
    if (typed_out) {
      continue;
    }
    bool ignored = false;
    for (const auto& entry : filter->ignore) {
      if (ignore_entry_matches(entry, module.source, target)) {
        ignored = true;
        break;
      }
    }
    if (!ignored) {
      out.push_back(target);
    }
  }
  return out;
}

std::vector<SliceMember> collect_slice_members(const CodeLayerIndex& index,
                                               char separator,
                                               const CompiledGraphFilter* filter) {
  std::vector<SliceMember> out;
  // Static, so that the view of it placed in a member stays valid after the return.
  static const std::string kEmpty;
  for (const auto& [name, t] : index.types_by_full_name) {
    // Types that are only referenced are not part of the analysed code. They can still appear as
    // the target of a type that is.
    if (t->location.language != model::Language::kDotnet || t->referenced.value_or(false)) {
      continue;
    }
    SliceMember m;
    m.source = t->full_name;
    // A type without a namespace stays in with an empty key; "(**)" then assigns it to the slice
    // with the empty name.
    m.key = t->namespace_name ? std::string_view(*t->namespace_name) : std::string_view(kEmpty);
    for (const model::ElementDependency& d : t->dependencies) {
      m.targets.push_back(d.target);
    }
    m.is_type = true;
    out.push_back(std::move(m));
  }
  for (const model::Module* module : index.modules) {
    // Absent flags count as their harmless value: not core, resolved and followable. A module
    // without a language is left out, and so are .NET modules, since .NET code takes part through
    // its types.
    if (module->core_module.value_or(false) || module->could_not_resolve.value_or(false) ||
        !module->followable.value_or(true) || !module->language ||
        *module->language == model::Language::kDotnet) {
      continue;
    }
    SliceMember m;
    m.source = module->source;
    // Path patterns match the module's path and dotted patterns its first namespace. Further
    // namespaces are not looked at, and a module without one has no key to match.
    if (separator == '/') {
      m.key = module->source;
    } else {
      if (!module->namespaces || module->namespaces->empty()) {
        continue;
      }
      m.key = module->namespaces->front();
    }
    // The filter acts on module dependencies alone; the targets of types above are taken
    // unfiltered.
    m.targets = filtered_dependency_targets(*module, filter);
    out.push_back(std::move(m));
  }
  return out;
}

// The path serves both as the key and as the member's name, so an unclear assignment is reported
// with the path itself.
Result<std::optional<std::string>> slice_of_path(const config::SliceRule& rule,
                                                 std::string_view path) {
  auto compiled = compile_slice_pattern(rule.matching);
  if (std::holds_alternative<std::string>(compiled)) {
    return invalid_pattern_error(rule.name, rule.matching);
  }
  return assign_slice(std::get<CompiledSlicePattern>(compiled), rule, path, path);
}

// A pattern that does not compile gives false here; the error for it comes from the functions that
// return a `Result`.
bool is_path_slice_rule(const config::SliceRule& rule) {
  auto compiled = compile_slice_pattern(rule.matching);
  return std::holds_alternative<CompiledSlicePattern>(compiled) &&
         std::get<CompiledSlicePattern>(compiled).separator == '/';
}

// ---- Findings.

namespace {

// Collecting into a set puts the edges in order and joins an edge that occurs under several slice
// pairs into one. `wanted` receives the numbers of the depending slice and of the slice it depends
// on.
std::vector<MemberEdge> gather_edges(const SliceDependencyMap& dependencies, auto&& wanted) {
  std::set<MemberEdge> edges;
  for (const auto& [key, set] : dependencies) {
    if (wanted(key.first, key.second)) {
      edges.insert(set.begin(), set.end());
    }
  }
  return {edges.begin(), edges.end()};
}

// Tarjan's strongly connected components over slice indices, with an explicit frame stack.
std::vector<std::vector<std::size_t>> slice_components(std::size_t n,
                                                       const SliceDependencyMap& dependencies) {
  std::vector<std::vector<std::size_t>> successors(n);
  for (const auto& [key, set] : dependencies) {
    successors[key.first].push_back(key.second);  // map order: ascending per node
  }
  constexpr std::size_t kUnvisited = static_cast<std::size_t>(-1);
  // `order` is the number a node gets at its first visit, and `low` the smallest such number known
  // to be reachable from it within the open components.
  std::vector<std::size_t> order(n, kUnvisited), low(n, 0);
  std::vector<bool> on_stack(n, false);
  std::vector<std::size_t> stack;
  std::vector<std::pair<std::size_t, std::size_t>> frames;  // node, next successor
  std::vector<std::vector<std::size_t>> components;
  std::size_t counter = 0;
  for (std::size_t root = 0; root < n; ++root) {
    if (order[root] != kUnvisited) {
      continue;
    }
    // Appending to `frames` may move its elements, so references into it must not be used after a
    // call.
    auto enter = [&](std::size_t v) {
      order[v] = low[v] = counter++;
      stack.push_back(v);
      on_stack[v] = true;
      frames.emplace_back(v, 0);
    };
    enter(root);
    while (!frames.empty()) {
      auto& [v, next] = frames.back();
      if (next < successors[v].size()) {
        // The position is advanced before `enter` can run, because `v` and `next` may dangle
        // afterwards. For the same reason the loop goes straight on to a fresh look at the top
        // frame.
        std::size_t w = successors[v][next++];
        if (order[w] == kUnvisited) {
          enter(w);
        } else if (on_stack[w]) {
          // A visited node that is off the stack belongs to a finished component, and letting it
          // lower `low` would wrongly join the two.
          low[v] = std::min(low[v], order[w]);
        }
        continue;
      }
      // Copied because `v` refers into the frame that is popped below.
      std::size_t done = v;
      // Nothing earlier is reachable, so `done` is the first visited node of its component and all
      // nodes above it on the stack belong to it. For 0→1 and 1→0, `low[1]` drops to 0, node 1
      // stays on the stack, and node 0 then pops both.
      if (low[done] == order[done]) {
        std::vector<std::size_t> component;
        std::size_t w = 0;
        do {
          w = stack.back();
          stack.pop_back();
          on_stack[w] = false;
          component.push_back(w);
        } while (w != done);
        // `find_slice_findings` searches the component by bisection and lists the names in this
        // order.
        std::sort(component.begin(), component.end());
        components.push_back(std::move(component));
      }
      frames.pop_back();
      // Passes the result up to the node that led here, which a recursive version would do after
      // its call returns.
      if (!frames.empty()) {
        std::size_t parent = frames.back().first;
        low[parent] = std::min(low[parent], low[done]);
      }
    }
  }
  return components;
}

}  // namespace

// A slice's number is its index in `slice_names`, so both numbers in each key of `dependencies`
// must be smaller than its size.
std::vector<SliceFinding> find_slice_findings(const std::vector<std::string>& slice_names,
                                              const SliceDependencyMap& dependencies,
                                              const std::vector<config::SliceCondition>& should) {
  std::vector<SliceFinding> out;
  for (config::SliceCondition condition : should) {
    if (condition == config::SliceCondition::kNotDependOnEachOther) {
      // Gives one finding for each slice with outgoing edges, holding its edges to all other
      // slices together.
      for (std::size_t i = 0; i < slice_names.size(); ++i) {
        auto edges = gather_edges(dependencies, [i](std::size_t f, std::size_t) { return f == i; });
        if (!edges.empty()) {
          out.push_back({{slice_names[i]}, std::move(edges), condition});
        }
      }
      continue;
    }
    for (const std::vector<std::size_t>& component :
         slice_components(slice_names.size(), dependencies)) {
      // A component of one slice is no cycle between slices.
      if (component.size() < 2) {
        continue;
      }
      auto inside = [&](std::size_t x) {
        return std::binary_search(component.begin(), component.end(), x);
      };
      SliceFinding finding;
      for (std::size_t x : component) {
        finding.slices.push_back(slice_names[x]);
      }
      // Takes every edge with both ends in the component, not just those along one shortest cycle;
      // edges that lead in or out are left out.
      finding.edges = gather_edges(
          dependencies, [&](std::size_t f, std::size_t t) { return inside(f) && inside(t); });
      finding.condition = condition;
      out.push_back(std::move(finding));
    }
  }
  if (out.size() > 1) {
    // Sorting mixes the findings of the two conditions, so the order in `should` does not show.
    // Being stable, it keeps the findings of a condition listed twice in a fixed order.
    std::stable_sort(out.begin(), out.end(), [](const SliceFinding& a, const SliceFinding& b) {
      if (a.slices != b.slices) {
        return a.slices < b.slices;
      }
      return a.condition < b.condition;
    });
  }
  return out;
}

Result<SliceRuleOutcome> evaluate_slice_rule(const CodeLayerIndex& index,
                                             const config::SliceRule& rule) {
  auto compiled = compile_slice_pattern(rule.matching);
  if (std::holds_alternative<std::string>(compiled)) {
    return invalid_pattern_error(rule.name, rule.matching);
  }
  const CompiledSlicePattern& pattern = std::get<CompiledSlicePattern>(compiled);
  // Has to outlive `members`, whose targets may be views of redirect texts held by the filter.
  std::optional<CompiledGraphFilter> filter;
  if (rule.graph) {
    filter = compile_graph_filter(*rule.graph);
  }
  std::vector<SliceMember> members =
      collect_slice_members(index, pattern.separator, filter ? &*filter : nullptr);

  SliceRuleOutcome out;
  out.name = rule.name;
  std::map<std::string_view, std::string> member_slice;
  for (const SliceMember& m : members) {
    AW_TRY(std::optional<std::string> slice, assign_slice(pattern, rule, m.key, m.source));
    if (!slice) {
      continue;
    }
    // Checked only after a type has received a slice: a rule with `graph` may run over code with
    // .NET types as long as its pattern assigns none of them.
    if (m.is_type && rule.graph) {
      return graph_on_dotnet_slices_error(rule.name, m.source);
    }
    // The name is copied into the outcome before the next line moves it away.
    out.slices[*slice].insert(std::string(m.source));
    member_slice[m.source] = std::move(*slice);
  }
  // Numbers follow the byte order of the names, so sorting by number and sorting by name agree.
  // The views in `number` point at the map's keys, which stay in place while `out.slices` is left
  // unchanged.
  std::vector<std::string> names;
  std::map<std::string_view, std::size_t> number;
  for (const auto& [name, set] : out.slices) {
    number.emplace(name, names.size());
    names.push_back(name);
  }
  SliceDependencyMap dependencies;
  // Needs a second pass, because a target may be a member that comes later in the list.
  for (const SliceMember& m : members) {
    auto own = member_slice.find(m.source);
    if (own == member_slice.end()) {
      continue;
    }
    for (std::string_view target : m.targets) {
      auto other = member_slice.find(target);
      // Edges to something outside every slice or within one slice are dropped, so no key pairs a
      // slice with itself.
      if (other == member_slice.end() || other->second == own->second) {
        continue;
      }
      dependencies[{number[own->second], number[other->second]}].emplace(std::string(m.source),
                                                                         std::string(target));
    }
  }
  out.findings = find_slice_findings(names, dependencies, rule.should);

  // Looks for ignore entries that match nothing; `allow_empty` turns the check off. `open` starts
  // with every entry's index and loses those that match.
  if (filter && !rule.metadata.allow_empty && !filter->ignore.empty()) {
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < filter->ignore.size(); ++i) {
      open.push_back(i);
    }
    // Walks all modules and their unfiltered dependencies, not just the rule's members. An entry
    // thus counts as used even if its edge lies outside every slice or `modules_not` drops it
    // anyway. Targets are redirected first, as in the filter.
    for (const model::Module* module : index.modules) {
      for (const model::Dependency& d : module->dependencies) {
        bool redirected = false;
        std::string_view target = redirect_target(*filter, d.resolved, redirected);
        std::erase_if(open, [&](std::size_t i) {
          return ignore_entry_matches(filter->ignore[i], module->source, target);
        });
        if (open.empty()) {
          break;
        }
      }
      if (open.empty()) {
        break;
      }
    }
    out.unmatched_ignores = std::move(open);
  }
  // Judged by slices and not by findings: a rule that has slices but finds nothing is a real pass.
  out.vacuous = out.slices.empty() && !rule.metadata.allow_empty;
  return out;
}

Result<SliceModel> build_slice_model(const CodeLayerIndex& index,
                                     std::string_view pattern_text,
                                     WithPackages packages,
                                     std::string_view label) {
  auto compiled = compile_slice_pattern(pattern_text);
  if (std::holds_alternative<std::string>(compiled)) {
    return invalid_pattern_error(label, pattern_text);
  }
  const CompiledSlicePattern& pattern = std::get<CompiledSlicePattern>(compiled);
  SliceModel model;
  model.separator = pattern.separator;
  // Counted in the text as given, since compiling keeps only the first marker: "A.(*).(*)" gives
  // 2. Patterns with "(**)" leave the count unset.
  if (!contains(pattern_text, "(**)")) {
    model.star_count = count_non_overlapping(pattern_text, "(*)");
  }
  // Drops the leading separator just as `name_slice` does, so that prefix and name join into text
  // that occurs in the key.
  std::string prefix = pattern.prefix;
  if (!prefix.empty() && prefix.front() == pattern.separator) {
    prefix.erase(0, 1);
  }
  if (packages == WithPackages::kYes) {
    model.package_prefix = prefix;
  }
  // No graph filter is applied here, and the rule options `segments`, `ignore` and `where` have no
  // part in it.
  for (const SliceMember& m : collect_slice_members(index, pattern.separator, nullptr)) {
    SliceName named = name_slice(pattern, m.key);
    if (std::holds_alternative<SliceUnclear>(named)) {
      return unclear_slice_error(label, m.source, pattern.text);
    }
    if (std::holds_alternative<SliceNoMatch>(named)) {
      continue;
    }
    std::string name = std::move(std::get<SliceNamed>(named).name);
    if (packages == WithPackages::kYes) {
      name = prefix + name;
    }
    // The model stores copies, so unlike the members it does not depend on the life of the index.
    std::string source(m.source);
    model.slices[name].insert(source);
    model.member_keys[source] = std::string(m.key);
    model.member_targets[source] = std::vector<std::string>(m.targets.begin(), m.targets.end());
  }
  return model;
}

}  // namespace aw::rules
