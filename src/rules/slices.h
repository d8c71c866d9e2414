// Slice rules: the "(*)" / "(**)" pattern language that names a member's slice from a key (a
// path, a module's first namespace or a .NET type's namespace), the members of the analysed
// code with their dependency targets, the evaluation of one rule into findings between slices,
// and the slice model that the PlantUML export draws.
//
// Slice names, member names and edges live in byte-ordered maps and sets, so every list here
// has one fixed order for a given graph and configuration.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "config/elements_rules.h"
#include "rules/code_index.h"
#include "rules/validate.h"

namespace aw::rules {

struct CompiledSlicePattern {
  std::string text;  // "(*)" patterns rewritten to "(**)" plus the separator
  std::string prefix;
  std::string suffix;
  char separator = '.';
};

// The pattern compiled, or the reason it is refused.
std::variant<CompiledSlicePattern, std::string> compile_slice_pattern(std::string_view pattern);

struct SliceNamed {
  std::string name;
};
struct SliceNoMatch {};
struct SliceUnclear {};
using SliceName = std::variant<SliceNamed, SliceNoMatch, SliceUnclear>;

SliceName name_slice(const CompiledSlicePattern& pattern, std::string_view key);

// The member's slice after `segments`, `ignore` and `where`, or nothing.
Result<std::optional<std::string>> assign_slice(const CompiledSlicePattern& pattern,
                                                const config::SliceRule& rule,
                                                std::string_view key,
                                                std::string_view member);

struct SliceMember {
  std::string_view source;
  std::string_view key;
  std::vector<std::string_view> targets;  // in order, duplicates kept
  bool is_type = false;
};

// The targets of a module's dependencies that a compiled graph filter lets through, redirected;
// without a filter every dependency's `resolved`.
std::vector<std::string_view> filtered_dependency_targets(const model::Module& module,
                                                          const CompiledGraphFilter* filter);

// The .NET types (unless referenced), then the modules that take part, in index order.
std::vector<SliceMember> collect_slice_members(const CodeLayerIndex& index,
                                               char separator,
                                               const CompiledGraphFilter* filter);

Result<std::optional<std::string>> slice_of_path(const config::SliceRule& rule,
                                                 std::string_view path);
bool is_path_slice_rule(const config::SliceRule& rule);

// ---- Findings between slices.

using MemberEdge = std::pair<std::string, std::string>;
using SliceDependencyMap = std::map<std::pair<std::size_t, std::size_t>, std::set<MemberEdge>>;

struct SliceFinding {
  std::vector<std::string> slices;
  std::vector<MemberEdge> edges;  // ordered, no repeats
  config::SliceCondition condition = config::SliceCondition::kNotDependOnEachOther;
  friend bool operator==(const SliceFinding&, const SliceFinding&) = default;
};

// The findings of the `should` list, sorted stably by slices then condition.
std::vector<SliceFinding> find_slice_findings(const std::vector<std::string>& slice_names,
                                              const SliceDependencyMap& dependencies,
                                              const std::vector<config::SliceCondition>& should);

struct SliceRuleOutcome {
  std::string name;
  std::vector<SliceFinding> findings;
  std::vector<std::size_t> unmatched_ignores;
  std::map<std::string, std::set<std::string>> slices;
  bool vacuous = false;
};

Result<SliceRuleOutcome> evaluate_slice_rule(const CodeLayerIndex& index,
                                             const config::SliceRule& rule);

struct SliceModel {
  std::optional<std::size_t> star_count;
  std::optional<std::string> package_prefix;
  std::map<std::string, std::set<std::string>> slices;
  std::map<std::string, std::string> member_keys;
  std::map<std::string, std::vector<std::string>> member_targets;
  char separator = '.';
};

enum class WithPackages : std::uint8_t { kNo, kYes };

// The bare pattern applied to every member; `label` stands for a rule name in errors.
Result<SliceModel> build_slice_model(const CodeLayerIndex& index,
                                     std::string_view pattern,
                                     WithPackages packages,
                                     std::string_view label);

}  // namespace aw::rules
