// The PlantUML architecture export: the component form with its pruning passes, the type form,
// and the text of every element.
#include "rules/plantuml_export.h"

#include <fmt/format.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <map>
#include <span>
#include <unordered_map>

namespace aw::rules {
namespace {

constexpr std::string_view kBadCharacters =
    "PlantUml component names must not contain \"[\" or \"]\" or any of the escape characters "
    "\"\\r\", \"\\n\", \"\\f\", \"\\a\", \"\\b\", \"\\v\".";
constexpr std::string_view kEmptyName = "PlantUml component names can't be null or empty.";

ExportError illegal(std::string_view message) {
  return ExportError{std::string(message), ExportErrorClass::kIllegalComponentName};
}

bool contains(std::string_view s, std::string_view p) {
  return s.find(p) != std::string_view::npos;
}
// A string shorter than the prefix compares unequal, because substr clamps its length, and an
// empty prefix matches every string.
bool starts_with(std::string_view s, std::string_view p) {
  return s.substr(0, p.size()) == p;
}

// Depth of a dotted name, one more than its dots: "App.Core" has 2. An empty name counts as 1, and
// a prefix that ends in a dot counts the empty piece after it, so "App." also has 2.
std::size_t segments(std::string_view name) {
  return static_cast<std::size_t>(std::count(name.begin(), name.end(), '.')) + 1;
}

std::size_t dots(std::string_view name) {
  return static_cast<std::size_t>(std::count(name.begin(), name.end(), '.'));
}

// The character check lets an empty name through, so emptiness is tested on its own here, as the
// box and dependency constructors do.
std::optional<ExportError> check_namespace_name(std::string_view name) {
  if (auto e = check_component_names({name}, 1)) {
    return e;
  }
  if (name.empty()) {
    return illegal(kEmptyName);
  }
  return std::nullopt;
}

// The NamespaceLevel line: between components whose namespaces are drawn level by level.
ExportOr<std::string> namespace_level_arrow(std::string_view a, std::string_view b) {
  const std::size_t da = segments(a);
  const std::size_t db = segments(b);
  // Siblings at the same depth are joined directly under their full names. Two names without a dot
  // have no parent to compare, so the error of same_parent_namespace is passed on to the caller.
  if (da == db) {
    auto same = same_parent_namespace(a, b);
    if (auto* e = std::get_if<ExportError>(&same)) {
      return *e;
    }
    if (std::get<bool>(same)) {
      return fmt::format("{} --|> {}\n", a, b);
    }
  }
  const bool a_shallower = da < db;
  std::string_view deep = a_shallower ? b : a;
  std::string_view other = a_shallower ? a : b;
  auto up = parent_namespace(deep);
  if (auto* e = std::get_if<ExportError>(&up)) {
    return *e;
  }
  std::string lifted = std::get<std::string>(up);
  // Climbs from the deeper name to the ancestor at the other's depth. With a = "App.Web" and b =
  // "App.Core.Data.Sql", lifted goes from "App.Core.Data" to "App.Core", whose parent "App" is
  // also that of "App.Web", and the line becomes "App.Web --> Core".
  while (segments(lifted) > segments(other)) {
    auto next = parent_namespace(lifted);
    if (auto* e = std::get_if<ExportError>(&next)) {
      return *e;
    }
    lifted = std::get<std::string>(next);
  }
  // One end lies inside the other, as "App.Core.Data" does in "App.Core". Such an arrow has no
  // line, and the empty string says so without being an error.
  if (lifted == other) {
    return std::string();
  }
  auto same = same_parent_namespace(lifted, other);
  if (auto* e = std::get_if<ExportError>(&same)) {
    return *e;
  }
  if (!std::get<bool>(same)) {
    return std::string();
  }
  if (a_shallower) {
    return fmt::format("{} --> {}\n", a, last_name_segment(lifted));
  }
  // Here a is the deeper end, so its lifted ancestor stands on the left: "App.Core.Data" to
  // "App.Web" gives "Core -> App.Web".
  return fmt::format("{} -> {}\n", last_name_segment(lifted), b);
}

}  // namespace

std::string ExportError::text() const {
  std::string_view name;
  switch (cls) {
    case ExportErrorClass::kIllegalComponentName:
      name = "IllegalComponentNameException";
      break;
    case ExportErrorClass::kArgumentOutOfRange:
      name = "ArgumentOutOfRangeException";
      break;
    case ExportErrorClass::kNullReference:
      name = "NullReferenceException";
      break;
  }
  return fmt::format("{}: {}", name, message);
}

// Looks at no more than the first `count` names and passes over absent ones, so an optional
// namespace can be handed in as it is. Empty names pass, and callers that need a non-empty name
// test for it themselves.
std::optional<ExportError> check_component_names(
    const std::vector<std::optional<std::string_view>>& names, std::size_t count) {
  for (std::size_t i = 0; i < names.size() && i < count; ++i) {
    if (!names[i]) {
      continue;
    }
    for (char c : *names[i]) {
      if (c == '[' || c == ']' || c == '\a' || c == '\b' || c == '\n' || c == '\v' || c == '\f' ||
          c == '\r') {
        return illegal(kBadCharacters);
      }
    }
  }
  return std::nullopt;
}

// The namespace prefix is checked for forbidden characters along with the name, but only the name
// must be non-empty; write_export_element refuses an empty prefix later. The C4 flag starts false
// and the caller sets it.
ExportOr<ExportBox> new_export_component(std::string_view name,
                                         const std::optional<std::string>& namespace_prefix) {
  std::optional<std::string_view> ns;
  if (namespace_prefix) {
    ns = *namespace_prefix;
  }
  if (auto e = check_component_names({name, ns}, 2)) {
    return *e;
  }
  if (name.empty()) {
    return illegal(kEmptyName);
  }
  return ExportBox{std::string(name), namespace_prefix, false};
}

ExportOr<ExportDependency> new_export_dependency(std::string_view from,
                                                 std::string_view to,
                                                 ArrowKind kind) {
  if (auto e = check_component_names({from, to}, 2)) {
    return *e;
  }
  if (from.empty() || to.empty()) {
    return illegal(kEmptyName);
  }
  return ExportDependency{std::string(from), std::string(to), kind};
}

// Cuts at the last dot: "App.Core.Data" gives "App.Core". A name without a dot is an error, not an
// empty parent, so callers must handle the failure or pass it on.
ExportOr<std::string> parent_namespace(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    return ExportError{fmt::format("`{}` has no parent namespace (no `.`)", name),
                       ExportErrorClass::kArgumentOutOfRange};
  }
  return std::string(name.substr(0, dot));
}

std::string last_name_segment(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(dot + 1));
}

// Both names need a dot. The first is resolved first, so when neither has a parent the error names
// `a`.
ExportOr<bool> same_parent_namespace(std::string_view a, std::string_view b) {
  auto pa = parent_namespace(a);
  if (auto* e = std::get_if<ExportError>(&pa)) {
    return *e;
  }
  auto pb = parent_namespace(b);
  if (auto* e = std::get_if<ExportError>(&pb)) {
    return *e;
  }
  return std::get<std::string>(pa) == std::get<std::string>(pb);
}

// Drops an edge whose source name begins with the target name, so "App.Core" to "App" goes and
// "App" to "App.Core" stays. When neither name has a dot there is no nesting to judge and the edge
// is kept, even from a name to itself.
bool keeps_dependency_to_parents(std::string_view from, std::string_view to) {
  if (!contains(from, ".") && !contains(to, ".")) {
    return true;
  }
  return !starts_with(from, to);
}

// The mirror of keeps_dependency_to_parents: "App" to "App.Core" is dropped and "App.Core" to
// "App" is kept.
bool keeps_dependency_to_children(std::string_view from, std::string_view to) {
  if (!contains(from, ".") && !contains(to, ".")) {
    return true;
  }
  return !starts_with(to, from);
}

bool keeps_dependency_to_children_and_parents(std::string_view from, std::string_view to) {
  return keeps_dependency_to_parents(from, to) && keeps_dependency_to_children(from, to);
}

// Makes one component for each slice, in the order the model holds them, with one edge for each
// pair of member and target. Targets outside the slices are included too; write_plantuml_export
// passes over those that no kept component holds.
std::vector<ExportComponent> collect_export_components(const SliceModel& model) {
  std::vector<ExportComponent> out;
  for (const auto& [name, members] : model.slices) {
    ExportComponent c;
    c.depth_limit = model.star_count;
    c.namespace_prefix = model.package_prefix;
    c.name = name;
    c.members.insert(members.begin(), members.end());
    for (const std::string& m : members) {
      // A member without an entry has no recorded targets. It still counts as a member, so edges
      // from other slices can land on it.
      auto it = model.member_targets.find(m);
      if (it == model.member_targets.end()) {
        continue;
      }
      for (const std::string& t : it->second) {
        c.edges.emplace_back(m, t);
      }
    }
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<ExportType> collect_export_types(const CodeLayerIndex& index) {
  std::vector<ExportType> out;
  for (const auto& [name, t] : index.types_by_full_name) {
    // Only types marked as referenced are left out; a type whose mark is unset counts as not
    // referenced and is exported.
    if (t->referenced.value_or(false)) {
      continue;
    }
    ExportType e{t->full_name, {}, t->kind() == "interface"};
    for (const model::ElementDependency& d : t->dependencies) {
      e.targets.push_back(d.target);
    }
    out.push_back(std::move(e));
  }
  return out;
}

// Works in stages that depend on their order: filter the components, find which of them reach
// which, draw elements and typed arrows, prune and merge the arrows, then drop repeated lines. The
// arrow kind chosen for each component steers the pruning and the final text. The first error ends
// the export with no partial result.
ExportOr<ExportBuilder> write_plantuml_export(ExportBuilder builder,
                                              const std::vector<ExportComponent>& components,
                                              const ExportSettings& settings) {
  auto passes = [&](std::string_view f, std::string_view t) {
    return !settings.edge_filter || settings.edge_filter(f, t);
  };
  // The first component of each name.
  std::vector<const ExportComponent*> kept;
  std::set<std::string_view> names;
  for (const ExportComponent& c : components) {
    // The pointers and name views refer into `components`, which must stay unchanged throughout
    // the call. A later component with a repeated name is ignored along with its members and
    // edges.
    if (names.insert(c.name).second) {
      kept.push_back(&c);
    }
  }
  // The depth filter, only when every component has a limit.
  const bool limited = std::all_of(kept.begin(), kept.end(),
                                   [](const ExportComponent* c) { return c->depth_limit; });
  // The lambda below dereferences the limit, so it may run only when each kept component has one.
  if (limited) {
    std::erase_if(kept, [](const ExportComponent* c) {
      // The limit counts levels below the prefix. For the prefix "App.", which counts as 2, and a
      // limit of 1, names of 3 or more segments go: "App.Core" stays and "App.Core.Data" is
      // erased.
      std::size_t base = c->namespace_prefix ? segments(*c->namespace_prefix) : 0;
      return segments(c->name) >= *c->depth_limit + base;
    });
  }
  // Computed after the depth filter, so only components that are still drawn decide whether the
  // namespace pruning further down applies.
  const bool all_namespaced = std::all_of(
      kept.begin(), kept.end(), [](const ExportComponent* c) { return c->namespace_prefix; });
  const bool limit = settings.limit_dependencies;
  // Each member name with the kept components that hold it, in list order: (member, component)
  // pairs sorted, one run of pairs a member. Most members have one holder, so a list apiece
  // would cost more than the pairs.
  std::vector<std::pair<std::string_view, std::size_t>> holders;
  std::size_t member_count = 0;
  for (const ExportComponent* c : kept) {
    member_count += c->members.size();
  }
  holders.reserve(member_count);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    for (std::string_view m : kept[i]->members) {
      holders.emplace_back(m, i);
    }
  }
  // The order is by member and then by component position, so each run lists its holders in list
  // order. holders_of relies on this order for its binary search, and its spans point into the
  // vector, which must not change from here on.
  tbb::parallel_sort(holders.begin(), holders.end());
  auto holders_of = [&](std::string_view member) {
    auto lo = std::lower_bound(holders.begin(), holders.end(), member,
                               [](const auto& h, std::string_view m) { return h.first < m; });
    auto hi = lo;
    while (hi != holders.end() && hi->first == member) {
      ++hi;
    }
    return std::span<const std::pair<std::string_view, std::size_t>>(lo, hi);
  };

  // Elements and dependencies per component.
  std::vector<ExportElement> elements;
  std::vector<std::string> namespaced;
  // An alias of the builder's own list: dependencies the builder arrived with are pruned, merged
  // and written out together with the new ones.
  std::vector<ExportDependency>& deps = builder.dependencies;
  // Marks of the components one component reaches, cleared after each: a component reaches few
  // of the others, so only those are visited.
  std::vector<bool> reached(kept.size(), false);
  std::vector<std::size_t> reached_list;
  for (const ExportComponent* k : kept) {
    const bool has_ns = k->namespace_prefix.has_value();
    // Marks a component that acts as a group, meaning that another kept name is longer and begins
    // with its name. With "App.Core" and "App.Core.Data" both kept, "App.Core" has_sub and
    // "App.Core.Data" does not. Components without a namespace prefix are never groups.
    const bool has_sub = has_ns && std::any_of(kept.begin(), kept.end(), [&](const auto* x) {
                           return x->name.size() > k->name.size() && starts_with(x->name, k->name);
                         });
    // The components that hold the target of some passing edge, in list order.
    reached_list.clear();
    for (const auto& e : k->edges) {
      auto held = holders_of(e.second);
      // The lookup comes before the filter, so the caller's filter is not asked about targets that
      // no kept component holds.
      if (held.empty() || !passes(e.first, e.second)) {
        continue;
      }
      for (const auto& [member, x] : held) {
        if (!reached[x]) {
          reached[x] = true;
          reached_list.push_back(x);
        }
      }
    }
    // The list was filled in the order the edges were met; sorting the positions makes the arrows
    // follow the component list instead.
    std::sort(reached_list.begin(), reached_list.end());
    std::vector<const ExportComponent*> targets;
    for (std::size_t x : reached_list) {
      // The mark must be cleared for each reached position, the component's own included, or the
      // next component would take it as already listed and lose that target.
      reached[x] = false;
      if (kept[x]->name != k->name) {
        targets.push_back(kept[x]);
      }
    }
    ArrowKind kind;
    if (k->as_namespace) {
      if (auto e = check_namespace_name(k->name)) {
        return *e;
      }
      elements.emplace_back(ExportNamespace{k->name});
      namespaced.push_back(k->name);
      if (!limit) {
        kind = has_sub ? ArrowKind::kGroupToComponent : ArrowKind::kComponentToComponent;
      } else {
        kind = has_sub  ? ArrowKind::kSiblingGroups
               : has_ns ? ArrowKind::kNamespaceLevel
                        : ArrowKind::kSameDepth;
      }
    } else if (has_sub) {
      // A group gets no element of its own. Its frame comes from the boxes of the components below
      // it, since write_export_element opens a package or boundary for each level of their names.
      kind = limit ? ArrowKind::kSiblingGroups : ArrowKind::kGroupToComponent;
    } else {
      auto box = new_export_component(k->name, k->namespace_prefix);
      if (auto* e = std::get_if<ExportError>(&box)) {
        return *e;
      }
      std::get<ExportBox>(box).c4 = settings.c4_style;
      elements.emplace_back(std::move(std::get<ExportBox>(box)));
      if (!limit) {
        kind = ArrowKind::kComponentToComponent;
      } else {
        kind = has_ns ? ArrowKind::kNamespaceLevel : ArrowKind::kSameDepth;
      }
    }
    for (const ExportComponent* t : targets) {
      // Built before the skip below, so an illegal name fails the export even when its arrow would
      // not be kept.
      auto dep = new_export_dependency(k->name, t->name, kind);
      if (auto* e = std::get_if<ExportError>(&dep)) {
        return *e;
      }
      // With limited dependencies, an arrow from a leaf to a target that is itself a group is left
      // out unless the target is deeper than the source. With "App.Web", "App.Core" and
      // "App.Core.Data" kept, "App.Web" to "App.Core" is skipped, because both have one dot and
      // "App.Core.Data" contains the target's name.
      if (limit && has_ns && !has_sub && dots(k->name) >= dots(t->name) &&
          std::any_of(kept.begin(), kept.end(), [&](const auto* x) {
            return x->name != t->name && contains(x->name, t->name);
          })) {
        continue;
      }
      deps.push_back(std::move(std::get<ExportDependency>(dep)));
    }
  }

  // The ancestors of every namespace element.
  for (const std::string& name : namespaced) {
    std::vector<std::string> prefixes{name};
    // For "A.B.C" this collects "A.B.C", "A.B" and "A". The test for a dot at position 0 is needed
    // because dot - 1 would wrap to npos there, and rfind would search the whole name again
    // without end.
    for (std::size_t dot = name.rfind('.'); dot != std::string::npos;
         dot = dot == 0 ? std::string::npos : name.rfind('.', dot - 1)) {
      prefixes.push_back(name.substr(0, dot));
    }
    // Goes from the outermost ancestor inward and adds only namespaces not yet among the elements,
    // so two namespaces under "A" share one "A" element.
    for (auto it = prefixes.rbegin(); it != prefixes.rend(); ++it) {
      bool known = std::any_of(elements.begin(), elements.end(), [&](const ExportElement& e) {
        const auto* n = std::get_if<ExportNamespace>(&e);
        return n != nullptr && n->name == *it;
      });
      if (known) {
        continue;
      }
      if (auto e = check_namespace_name(*it)) {
        return *e;
      }
      elements.emplace_back(ExportNamespace{*it});
    }
  }

  // Pruning: a dependency whose target is a namespace inside a kept group is dropped when its
  // source lies inside that target, and otherwise drawn to the group.
  if (!limit && all_namespaced) {
    // Runs from the back because an erase shifts only the entries after it, and those have been
    // handled.
    for (std::size_t i = deps.size(); i-- > 0;) {
      ExportDependency& d = deps[i];
      auto group = std::find_if(kept.begin(), kept.end(), [&](const auto* x) {
        return contains(x->name, d.to) && x->name != d.to;
      });
      if (group != kept.end()) {
        // With "App.Core.Data" kept, an arrow to "App.Core" points at a group. From
        // "App.Core.Data" it is dropped, and from "App.Web" it becomes kComponentToGroup.
        if (contains(d.from, d.to)) {
          deps.erase(deps.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
          d.kind = d.kind == ArrowKind::kGroupToComponent ? ArrowKind::kGroupToGroup
                                                          : ArrowKind::kComponentToGroup;
        }
      } else if (d.kind == ArrowKind::kGroupToComponent && contains(d.to, d.from)) {
        deps.erase(deps.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    // A second pass is needed because its rules read the group kinds set by the first. It tests
    // against the arrows still in the list, so an arrow already removed no longer makes an earlier
    // one redundant.
    for (std::size_t i = deps.size(); i-- > 0;) {
      const ExportDependency d = deps[i];
      bool remove = false;
      // An arrow from a group is redundant when something inside the group already points at the
      // same target: "App.Core" to "App.Web" goes if "App.Core.Data" to "App.Web" is there.
      if ((d.kind == ArrowKind::kGroupToComponent || d.kind == ArrowKind::kGroupToGroup) &&
          std::any_of(deps.begin(), deps.end(), [&](const ExportDependency& o) {
            return o.to == d.to && contains(o.from, d.from) && o.from != d.from;
          })) {
        remove = true;
      } else if ((d.kind == ArrowKind::kComponentToGroup || d.kind == ArrowKind::kGroupToGroup) &&
                 std::any_of(deps.begin(), deps.end(), [&](const ExportDependency& o) {
                   return contains(o.to, d.to) && o.to != d.to && contains(o.from, d.from);
                 })) {
        remove = true;
      } else if (contains(d.to, d.from) && d.to != d.from) {
        remove = true;
      }
      if (remove) {
        deps.erase(deps.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  if (!limit && deps.size() > 1) {
    // From the last dependency down, the nearest earlier one in the opposite direction absorbs
    // it. Only the one at hand is ever removed, so the earlier ones are the original entries.
    struct PairHash {
      std::size_t operator()(const std::pair<std::string_view, std::string_view>& p) const {
        return std::hash<std::string_view>()(p.first) * 1000003u ^
               std::hash<std::string_view>()(p.second);
      }
    };
    // The keys are views of the strings in `deps`, so that vector must not be resized or have its
    // names moved until the last lookup is done. Changing only the kind is fine.
    std::unordered_map<std::pair<std::string_view, std::string_view>, std::vector<std::size_t>,
                       PairHash>
        at;
    at.reserve(deps.size());
    for (std::size_t i = 0; i < deps.size(); ++i) {
      // Positions are appended in ascending order, which the binary search below relies on.
      at[{deps[i].from, deps[i].to}].push_back(i);
    }
    std::vector<bool> removed(deps.size(), false);
    // Stops at position 1, since the first dependency has no earlier one to absorb it.
    for (std::size_t i = deps.size(); i-- > 1;) {
      auto it = at.find({deps[i].to, deps[i].from});
      if (it == at.end()) {
        continue;
      }
      // Finds the first opposite arrow at or after i, so the one just before it is the nearest
      // earlier one. For A to B, B to A, A to B, position 2 is absorbed by 1 and then 1 by 0,
      // which leaves a single two-way arrow at position 0.
      auto below = std::lower_bound(it->second.begin(), it->second.end(), i);
      if (below == it->second.begin()) {
        continue;
      }
      deps[*(below - 1)].kind = ArrowKind::kBothWays;
      removed[i] = true;
    }
    std::vector<ExportDependency> kept_deps;
    for (std::size_t i = 0; i < deps.size(); ++i) {
      if (!removed[i]) {
        kept_deps.push_back(std::move(deps[i]));
      }
    }
    deps = std::move(kept_deps);
  }
  std::set<std::string> lines;
  std::vector<ExportDependency> distinct;
  for (ExportDependency& d : deps) {
    auto line = format_export_arrow(d);
    if (auto* e = std::get_if<ExportError>(&line)) {
      return *e;
    }
    // Compares the written text, not the names, because some kinds shorten them: under
    // kNamespaceLevel, "App.Core.Data" and "App.Core.Sql" to "App.Web" both give "Core ->
    // App.Web". Arrows with an empty text also collapse to one, which prints nothing.
    if (!lines.insert(std::move(std::get<std::string>(line))).second) {
      continue;
    }
    distinct.push_back(std::move(d));
  }
  deps = std::move(distinct);

  // Components first, then namespaces by ascending name length; then the dependencies.
  std::stable_sort(elements.begin(), elements.end(),
                   [](const ExportElement& a, const ExportElement& b) {
                     const auto* na = std::get_if<ExportNamespace>(&a);
                     const auto* nb = std::get_if<ExportNamespace>(&b);
                     if (na == nullptr || nb == nullptr) {
                       return na == nullptr && nb != nullptr;
                     }
                     // An ancestor's name is shorter than those of its descendants, so "A" is
                     // written before "A.B".
                     return na->name.size() < nb->name.size();
                   });
  for (ExportElement& e : elements) {
    builder.elements.push_back(std::move(e));
  }
  for (const ExportDependency& d : deps) {
    builder.elements.emplace_back(d);
  }
  return builder;
}

// Draws each type as a class or interface, with plain arrows and none of the grouping, merging or
// pruning of the component form. The first type of each name wins, and all names are known before
// any target is tested, so a type may depend on one listed after it.
ExportOr<ExportBuilder> write_plantuml_type_export(ExportBuilder builder,
                                                   const std::vector<ExportType>& types,
                                                   const ExportSettings& settings) {
  std::vector<const ExportType*> kept;
  std::set<std::string_view> known;
  for (const ExportType& t : types) {
    if (known.insert(t.name).second) {
      kept.push_back(&t);
    }
  }
  std::vector<ExportElement> elements;
  for (const ExportType* t : kept) {
    // The set removes repeated targets and sorts them, so a type's arrows come out by target name
    // whatever order its dependencies had.
    std::set<std::string_view> targets;
    for (std::string_view d : t->targets) {
      if ((!settings.edge_filter || settings.edge_filter(t->name, d)) && d != t->name &&
          (settings.include_dependencies_to_other || known.contains(d))) {
        targets.insert(d);
      }
    }
    for (std::string_view d : targets) {
      auto dep = new_export_dependency(t->name, d, ArrowKind::kComponentToComponent);
      if (auto* e = std::get_if<ExportError>(&dep)) {
        return *e;
      }
      // Makes format_export_arrow write both names in quotes, as the class and interface elements
      // do, instead of in square brackets.
      std::get<ExportDependency>(dep).between_types = true;
      builder.dependencies.push_back(std::move(std::get<ExportDependency>(dep)));
    }
    // A type without drawn targets has not had its name checked by new_export_dependency, so this
    // is where an illegal or empty one is caught.
    if (auto e = check_namespace_name(t->name)) {
      return *e;
    }
    if (t->is_interface) {
      elements.emplace_back(ExportInterface{std::string(t->name)});
    } else {
      elements.emplace_back(ExportClass{std::string(t->name)});
    }
  }
  for (ExportElement& e : elements) {
    builder.elements.push_back(std::move(e));
  }
  for (const ExportDependency& d : builder.dependencies) {
    builder.elements.emplace_back(d);
  }
  return builder;
}

// Turns the kind into a line. Components appear under their full name in brackets, groups under
// their last segment, which is how write_export_element names their packages. An empty string
// means the arrow is not drawn; an error means that a name had no parent to compare.
ExportOr<std::string> format_export_arrow(const ExportDependency& d) {
  const std::string& a = d.from;
  const std::string& b = d.to;
  switch (d.kind) {
    case ArrowKind::kComponentToComponent:
      if (d.between_types) {
        return fmt::format("\"{}\" --|> \"{}\"\n", a, b);
      }
      return fmt::format("[{}] --|> [{}]\n", a, b);
    case ArrowKind::kComponentToGroup:
      return fmt::format("[{}] -[#red]> {}\n", a, last_name_segment(b));
    case ArrowKind::kGroupToComponent:
      return fmt::format("{} -[#blue]> [{}]\n", last_name_segment(a), b);
    case ArrowKind::kGroupToGroup:
      return fmt::format("{} -[#green]> {}\n", last_name_segment(a), last_name_segment(b));
    case ArrowKind::kNamespaceLevel:
      return namespace_level_arrow(a, b);
    case ArrowKind::kSiblingGroups: {
      // Only groups with the same parent are joined: "App.Core" to "App.Web" gives "Core ..> Web".
      // The depth test comes first, so names of unequal depth yield no line instead of a possible
      // parent error.
      if (segments(a) != segments(b)) {
        return std::string();
      }
      auto same = same_parent_namespace(a, b);
      if (auto* e = std::get_if<ExportError>(&same)) {
        return *e;
      }
      if (!std::get<bool>(same)) {
        return std::string();
      }
      return fmt::format("{} ..> {}\n", last_name_segment(a), last_name_segment(b));
    }
    case ArrowKind::kSameDepth:
      if (segments(a) != segments(b)) {
        return std::string();
      }
      return fmt::format("[{}] --> [{}]\n", a, b);
    case ArrowKind::kBothWays:
      return fmt::format("[{}] <-[#red]> [{}]\n", a, b);
  }
  return std::string();
}

ExportOr<std::string> write_export_element(const ExportElement& element) {
  if (const auto* c = std::get_if<ExportClass>(&element)) {
    return fmt::format("class \"{}\" {{\n}}\n", c->name);
  }
  if (const auto* i = std::get_if<ExportInterface>(&element)) {
    return fmt::format("interface \"{}\" {{\n}}\n", i->name);
  }
  if (const auto* n = std::get_if<ExportNamespace>(&element)) {
    return fmt::format("namespace {} {{\n}}\n", n->name);
  }
  if (const auto* d = std::get_if<ExportDependency>(&element)) {
    return format_export_arrow(*d);
  }
  const ExportBox& box = std::get<ExportBox>(element);
  if (!box.namespace_prefix) {
    if (box.c4) {
      return ExportError{fmt::format("C4Style draws slice `{}` inside its namespace, and it has "
                                     "none: slice with MatchingWithPackages",
                                     box.name),
                         ExportErrorClass::kNullReference};
    }
    return fmt::format("[{}]\n", box.name);
  }
  const std::string& ns = *box.namespace_prefix;
  // The code below cuts the last byte off the prefix, normally its closing dot. An empty prefix
  // has none to cut, and a byte of 0x80 or more belongs to a multi-byte UTF-8 character that the
  // cut would break.
  if (ns.empty() || static_cast<unsigned char>(ns.back()) >= 0x80) {
    return ExportError{"a slice's namespace is empty", ExportErrorClass::kArgumentOutOfRange};
  }
  const std::string_view outer = std::string_view(ns).substr(0, ns.size() - 1);
  std::string_view rest;
  // The cut goes by length alone, so the name is expected to begin with the prefix. If it is no
  // longer than the prefix, or the cut would land inside a UTF-8 character, nothing is left and an
  // empty frame is drawn.
  if (box.name.size() > ns.size() &&
      (static_cast<unsigned char>(box.name[ns.size()]) & 0xC0) != 0x80) {
    rest = std::string_view(box.name).substr(ns.size());
  }
  std::vector<std::string_view> pieces;
  // Yields at least one piece, an empty one when `rest` is empty, so pieces.back() below is valid.
  for (std::size_t start = 0;;) {
    std::size_t dot = rest.find('.', start);
    pieces.push_back(rest.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) {
      break;
    }
    start = dot + 1;
  }
  auto open = [&](std::string_view piece) {
    return box.c4 ? fmt::format("Boundary({0}, {0}) ", piece) : fmt::format("package {}", piece);
  };
  std::string out = open(outer);
  // For "App.Core.Data" under "App." the pieces are "Core" and "Data": this opens "package Core"
  // inside "package App", and "Data" becomes the box, written as "[Data] as App.Core.Data".
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    out += " {\n" + open(pieces[i]);
  }
  out += " {\n";
  std::string_view last = pieces.back();
  if (!last.empty()) {
    out += box.c4 ? fmt::format("Container({}, {})\n", box.name, last)
                  : fmt::format("[{}] as {}\n", last, box.name);
  }
  // One brace was opened for the outer namespace and one for each piece but the last, so the
  // number of pieces equals the number of braces to close.
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    out += "}\n";
  }
  out += "\n";
  return out;
}

ExportOr<std::string> render_export_text(ExportBuilder builder) {
  // Groups elements by type in the order of ExportElement's alternatives, so reordering that
  // variant changes the diagram. The sort must be stable to keep the order within a type, such as
  // shorter namespaces first.
  std::stable_sort(
      builder.elements.begin(), builder.elements.end(),
      [](const ExportElement& a, const ExportElement& b) { return a.index() < b.index(); });
  std::string out =
      fmt::format("@startuml\n\n!include {}\n\nHIDE_STEREOTYPE()\n\n", kC4ContainerInclude);
  for (const ExportElement& e : builder.elements) {
    auto text = write_export_element(e);
    if (auto* err = std::get_if<ExportError>(&text)) {
      return *err;
    }
    out += std::get<std::string>(text);
  }
  out += "@enduml\n";
  return out;
}

}  // namespace aw::rules
