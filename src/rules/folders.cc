// The one-pass tallies of folders and projects and the value builder they share.
#include "rules/folders.h"

#include "rules/consolidate.h"

namespace aw::rules {

// Keeps two structures in step: `entries_` holds the texts with their counts, and `position_` maps
// each text to its index there. Adding a, b, a leaves (a, 2), (b, 1).
void TallyEntries::add(std::string_view text) {
  auto it = position_.find(text);
  if (it != position_.end()) {
    ++entries_[it->second].second;
    return;
  }
  // The size is read before the entry is appended, because it is the index that entry is about to
  // get. Swapping the two statements would leave the map pointing one past it.
  position_.emplace(std::string(text), entries_.size());
  entries_.emplace_back(std::string(text), 1);
}

// Counts every `add`, repeats included, so it can exceed the number of entries: (a, 2), (b, 1)
// gives 3.
std::uint64_t TallyEntries::total() const {
  std::uint64_t sum = 0;
  for (const auto& e : entries_) {
    sum += e.second;
  }
  return sum;
}

// Cuts the path before each slash and adds the whole path last, so the result is never empty.
// Nothing is normalised: a leading slash yields an empty first name, and a doubled slash yields a
// name that ends in a slash.
std::vector<std::string> folder_ancestors(std::string_view path) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '/') {
      out.emplace_back(path.substr(0, i));
    }
  }
  out.emplace_back(path);
  return out;
}

namespace {

void add_stats(GroupTally& tally, const JsonValue& module) {
  const JsonValue* stats = module.find("experimentalStats");
  if (stats == nullptr) {
    return;
  }
  // Set as soon as the module has the field, even if neither number below is usable. The group
  // then reports statistics of 0 instead of leaving them out.
  tally.hasStats = true;
  // Only unsigned integers are summed; a value such as -1 or 1.5 is passed over without an error.
  if (const JsonValue* size = stats->find("size"); size != nullptr && size->is_unsigned()) {
    tally.size += size->as_unsigned();
  }
  if (const JsonValue* count = stats->find("topLevelStatementCount");
      count != nullptr && count->is_unsigned()) {
    tally.topLevelStatementCount += count->as_unsigned();
  }
}

// The tallies by name with the names in the order of first entry.
struct Tallies {
  std::unordered_map<std::string, GroupTally, TextHash, std::equal_to<>> by_name;
  std::vector<std::string> order;

  // Creates the tally on first use and records the name in `order`, which later fixes the order of
  // the output. The reference stays valid while further tallies are added, since an unordered_map
  // does not move its elements when it grows.
  GroupTally& at(std::string_view name) {
    auto it = by_name.find(name);
    if (it == by_name.end()) {
      order.emplace_back(name);
      it = by_name.emplace(std::string(name), GroupTally{}).first;
    }
    return it->second;
  }
};

// The order of the steps matters. Instability is copied while `values` holds real groups only, so
// `names` can tell which targets need a stub. The stubs are in place before the cycles are
// computed, and the validator comes last, so it sees the cycle fields and its verdict has the
// final word.
JsonArray finish_groups(JsonArray values,
                        SkipAnalysis skip,
                        const AnalysisRuleSet& rules,
                        const GroupDependencyValidator& validator) {
  std::unordered_set<std::string> names = copy_group_instability(values);
  for (JsonValue& stub : add_stub_groups(values, names)) {
    values.push_back(std::move(stub));
  }
  write_dependency_cycles(values, compute_dependency_cycles(values, "name", "name", skip, rules));
  validate_group_dependencies(values, validator);
  return values;
}

}  // namespace

// `builder` decides which names are listed, while the couplings come from the tallies' totals, so
// the two need not agree. Two dependencies on src/b/y give a folder one listed dependency but an
// efferent coupling of 2.
JsonValue build_group_value(std::string_view name,
                            const GroupTally& tally,
                            const EntryListBuilder& builder) {
  JsonObject value;
  value.reserve(8);
  value.append_new("name", JsonValue(name));
  value.append_new("dependencies", JsonValue(builder(tally.efferent.entries())));
  value.append_new("dependents", JsonValue(builder(tally.afferent.entries())));
  value.append_new("moduleCount", JsonValue(tally.moduleCount));
  if (tally.hasStats) {
    JsonObject stats;
    stats.append_new("size", JsonValue(tally.size));
    stats.append_new("topLevelStatementCount", JsonValue(tally.topLevelStatementCount));
    value.append_new("experimentalStats", JsonValue(std::move(stats)));
  }
  std::uint64_t afferent = tally.afferent.total();
  std::uint64_t efferent = tally.efferent.total();
  value.append_new("afferentCouplings", JsonValue(afferent));
  value.append_new("efferentCouplings", JsonValue(efferent));
  double sum = static_cast<double>(afferent) + static_cast<double>(efferent);
  // The share of outgoing couplings: 1 afferent and 4 efferent give 4 / 5 = 0.8. A group without
  // couplings gets 0.0, as 0 / 0 would be NaN.
  value.append_new("instability",
                   JsonValue(sum == 0.0 ? 0.0 : static_cast<double>(efferent) / sum));
  return JsonValue(std::move(value));
}

JsonArray folder_names_of_modules(
    const std::vector<std::pair<std::string, std::uint64_t>>& entries) {
  JsonArray out;
  std::unordered_set<std::string> seen;
  for (const auto& [text, count] : entries) {
    std::string folder = compute_posix_dirname(text);
    if (folder == ".") {
      folder = text;
    }
    // Duplicates are dropped after the mapping to folders, since distinct modules can share one:
    // src/b/y and src/b/z give a single src/b.
    if (seen.insert(folder).second) {
      JsonObject o;
      o.append_new("name", JsonValue(folder));
      out.emplace_back(std::move(o));
    }
  }
  return out;
}

// Needs no check for duplicates, unlike folder_names_of_modules: the entries come from a
// TallyEntries, whose texts are distinct already, and are used unchanged.
JsonArray project_entry_objects(
    const std::vector<std::pair<std::string, std::uint64_t>>& entries) {
  JsonArray out;
  out.reserve(entries.size());
  for (const auto& [text, count] : entries) {
    JsonObject o;
    o.append_new("name", JsonValue(text));
    out.emplace_back(std::move(o));
  }
  return out;
}

// Works in two passes because a dependency may name a group that comes later in the list. A target
// that is no group gets 0.0, as does one whose own instability is absent or not a number.
std::unordered_set<std::string> copy_group_instability(JsonArray& values) {
  std::unordered_map<std::string, double> by_name;
  for (const JsonValue& v : values) {
    const JsonValue* inst = v.find("instability");
    by_name[get_json_property_text(v, "name")] =
        inst != nullptr && inst->is_number() ? inst->number_as_double() : 0.0;
  }
  for (JsonValue& v : values) {
    JsonArray* deps = json_array_property(v, "dependencies");
    if (deps == nullptr) {
      continue;
    }
    for (JsonValue& d : *deps) {
      auto it = by_name.find(get_json_property_text(d, "name"));
      if (d.is_object()) {
        rules_json_object_insert(d.as_object(), "instability",
                                 JsonValue(it == by_name.end() ? 0.0 : it->second));
      }
    }
  }
  std::unordered_set<std::string> names;
  names.reserve(by_name.size());
  for (auto& [name, inst] : by_name) {
    names.insert(name);
  }
  return names;
}

JsonArray add_stub_groups(const JsonArray& values, const std::unordered_set<std::string>& names) {
  JsonArray stubs;
  std::unordered_set<std::string> made;
  for (const JsonValue& v : values) {
    const JsonArray* deps = json_array_property(v, "dependencies");
    if (deps == nullptr) {
      continue;
    }
    for (const JsonValue& d : *deps) {
      std::string n = get_json_property_text(d, "name");
      // The insertion into `made` runs only for names that are no group, and it fails for a name
      // that already has its stub, so a target shared by several groups is added once.
      if (names.count(n) != 0 || !made.insert(n).second) {
        continue;
      }
      JsonObject stub;
      stub.append_new("name", JsonValue(n));
      // No real group can have this count, as each one is created for a module and counts at least
      // 1.
      stub.append_new("moduleCount", JsonValue(std::int64_t{-1}));
      stub.append_new("dependencies", JsonValue(JsonArray{}));
      stub.append_new("dependents", JsonValue(JsonArray{}));
      stubs.emplace_back(std::move(stub));
    }
  }
  return stubs;
}

void validate_group_dependencies(JsonArray& values, const GroupDependencyValidator& validator) {
  if (!validator) {
    return;
  }
  for (JsonValue& v : values) {
    JsonArray* deps = json_array_property(v, "dependencies");
    if (deps == nullptr) {
      continue;
    }
    // The validator is given the group as it stood before this loop, so the verdict on one
    // dependency does not show up in the group it sees for the next.
    JsonValue copy = v;
    for (JsonValue& d : *deps) {
      JsonValue verdict = validator(copy, d);
      if (d.is_object() && verdict.is_object()) {
        // A verdict field that the dependency already has replaces the old value.
        d.as_object().extend(verdict.take_object());
      }
    }
  }
}

// A module counts in its own folder and in each folder above it: src/a/x adds to src and to src/a.
// Its edges are tallied for each of these separately, because an edge from src/a to src/b leaves
// src/a but stays inside src.
JsonArray derive_folders(const JsonArray& modules,
                         SkipAnalysis skip,
                         const AnalysisRuleSet& rules,
                         const GroupDependencyValidator& validator) {
  Tallies tallies;
  std::vector<std::string> dependents;
  std::vector<std::string> targets;
  for (const JsonValue& m : modules) {
    // A module that is not followable opens no folder, but it can still be the target of others
    // and then appears among their dependencies.
    if (!is_followable_value(m)) {
      continue;
    }
    std::string dir = compute_posix_dirname(get_json_property_text(m, "source"));
    dependents.clear();
    targets.clear();
    if (const JsonArray* list = json_array_property(m, "dependents")) {
      for (std::string_view d : collect_json_string_items(*list)) {
        dependents.emplace_back(d);
      }
    }
    if (const JsonArray* deps = json_array_property(m, "dependencies")) {
      for (const JsonValue& d : *deps) {
        targets.push_back(get_json_property_text(d, "resolved"));
      }
    }
    for (const std::string& folder : folder_ancestors(dir)) {
      // The slash at the end stops src/ab/x from passing as a member of src/a.
      std::string prefix = folder + "/";
      GroupTally& tally = tallies.at(folder);
      for (const std::string& d : dependents) {
        if (d.compare(0, prefix.size(), prefix) != 0) {
          tally.afferent.add(d);
        }
      }
      for (const std::string& t : targets) {
        if (t.compare(0, prefix.size(), prefix) != 0) {
          tally.efferent.add(t);
        }
      }
      ++tally.moduleCount;
      add_stats(tally, m);
    }
  }
  JsonArray values;
  values.reserve(tallies.order.size());
  for (const std::string& folder : tallies.order) {
    values.push_back(build_group_value(folder, tallies.by_name.at(folder), folder_names_of_modules));
  }
  return finish_groups(std::move(values), skip, rules, validator);
}

JsonArray derive_projects(const JsonArray& modules,
                          SkipAnalysis skip,
                          const AnalysisRuleSet& rules,
                          const GroupDependencyValidator& validator) {
  // Filled completely before the tallies start, as a dependency may point to a module further down
  // the list. Modules that are not followable are entered too, so edges to them are still credited
  // to their project.
  std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> project_of;
  for (const JsonValue& m : modules) {
    const JsonValue* source = m.find("source");
    const JsonValue* project = m.find("project");
    if (source != nullptr && source->is_string() && project != nullptr && project->is_string()) {
      project_of[std::string(source->as_string())] = std::string(project->as_string());
    }
  }
  Tallies tallies;
  // Gives the name an edge is counted under: the other end's project, its own text if it has no
  // project, or nothing if it lies in the same project. The views point into `text` or into
  // `project_of`, which no longer changes, and `add` makes its own copy.
  auto key_of = [&](std::string_view text, std::string_view own) -> std::optional<std::string_view> {
    auto it = project_of.find(text);
    if (it == project_of.end()) {
      return text;
    }
    if (it->second == own) {
      return std::nullopt;  // inside the project
    }
    return std::string_view(it->second);
  };
  for (const JsonValue& m : modules) {
    const JsonValue* project = m.find("project");
    if (!is_followable_value(m) || project == nullptr || !project->is_string()) {
      continue;
    }
    std::string p(project->as_string());
    GroupTally& tally = tallies.at(p);
    if (const JsonArray* list = json_array_property(m, "dependents")) {
      for (std::string_view d : collect_json_string_items(*list)) {
        if (auto key = key_of(d, p)) {
          tally.afferent.add(*key);
        }
      }
    }
    if (const JsonArray* deps = json_array_property(m, "dependencies")) {
      for (const JsonValue& d : *deps) {
        std::string t = get_json_property_text(d, "resolved");
        if (auto key = key_of(t, p)) {
          tally.efferent.add(*key);
        }
      }
    }
    ++tally.moduleCount;
    add_stats(tally, m);
  }
  JsonArray values;
  values.reserve(tallies.order.size());
  for (const std::string& p : tallies.order) {
    values.push_back(build_group_value(p, tallies.by_name.at(p), project_entry_objects));
  }
  // Without any project there is nothing to link or judge, so the cycle search and the validator
  // are skipped.
  if (values.empty()) {
    return values;
  }
  return finish_groups(std::move(values), skip, rules, validator);
}

}  // namespace aw::rules
