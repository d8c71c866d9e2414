// Folder and project metrics: one value per folder (or .NET project) of the followable modules
// with its module count, the groups it depends on and that depend on it, its couplings and its
// instability; the cycles of the group graph and the verdicts of its dependencies.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "rules/analysis_rules.h"
#include "rules/derive.h"
#include "rules/graph/view.h"

namespace aw::rules {

// Texts with a count, in the order of first appearance, one entry per distinct text.
class TallyEntries {
 public:
  void add(std::string_view text);
  const std::vector<std::pair<std::string, std::uint64_t>>& entries() const { return entries_; }
  std::uint64_t total() const;

 private:
  std::vector<std::pair<std::string, std::uint64_t>> entries_;
  std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> position_;
};

struct GroupTally {
  std::int64_t moduleCount = 0;
  TallyEntries afferent;
  TallyEntries efferent;
  bool hasStats = false;
  std::uint64_t size = 0;
  std::uint64_t topLevelStatementCount = 0;
};

// Judges one dependency of a folder or project value against the rules: the JSON fields
// `valid` and `rules` to merge into it. The evaluation supplies it with its validation mode.
using GroupDependencyValidator =
    std::function<JsonValue(const JsonValue& group, const JsonValue& dependency)>;

// The folder paths from the top down to the path itself: "src/a/b" gives src, src/a, src/a/b.
std::vector<std::string> folder_ancestors(std::string_view path);

using EntryListBuilder =
    std::function<JsonArray(const std::vector<std::pair<std::string, std::uint64_t>>&)>;
JsonValue build_group_value(std::string_view name, const GroupTally& tally,
                            const EntryListBuilder& builder);
// One {name} per distinct folder of the entries' texts (the text itself for the root folder).
JsonArray folder_names_of_modules(const std::vector<std::pair<std::string, std::uint64_t>>& entries);
// One {name} per entry, in order.
JsonArray project_entry_objects(const std::vector<std::pair<std::string, std::uint64_t>>& entries);
// Writes each dependency's `instability` from the group it names; the set of all group names.
std::unordered_set<std::string> copy_group_instability(JsonArray& values);
// Stubs (module count -1) for the dependency targets that are no group, each once, in order.
JsonArray add_stub_groups(const JsonArray& values, const std::unordered_set<std::string>& names);
// Merges the validator's verdict into every dependency of every value; nothing without one.
void validate_group_dependencies(JsonArray& values, const GroupDependencyValidator& validator);

JsonArray derive_folders(const JsonArray& modules,
                         SkipAnalysis skip,
                         const AnalysisRuleSet& rules,
                         const GroupDependencyValidator& validator);
JsonArray derive_projects(const JsonArray& modules,
                          SkipAnalysis skip,
                          const AnalysisRuleSet& rules,
                          const GroupDependencyValidator& validator);

}  // namespace aw::rules
