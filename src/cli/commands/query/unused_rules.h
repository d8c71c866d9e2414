// The rules that matched nothing in each of the latest release snapshots: the snapshots' rule
// counts, read from `.graph/snapshots`, and the search over them.
#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "cli/commands/query/rule_records.h"
#include "config/configuration.h"

namespace aw::cli {

// What one release snapshot recorded of its rules: the counts by the statistics' rule names.
struct ReleaseRuleCounts {
  std::string version;
  struct Counts {
    std::uint64_t from_matches = 0;
    std::uint64_t to_matches = 0;
  };
  std::map<std::string, Counts, std::less<>> rules;
};

// The snapshots of `folder`, oldest release first; a missing folder gives none. Fails with
// "cannot list {}: {}" or the first unreadable snapshot's message.
std::variant<std::vector<ReleaseRuleCounts>, std::string> read_release_rule_counts(
    const std::string& folder);

// The entries of the dependency rule list whose two sides matched nothing in every snapshot
// given, in list order, each key reported once. Forbidden and required rules are looked up
// under their display name, allowed entries under "allowed[n]", the names the snapshots keep.
std::vector<DependencyRuleEntry> find_unused_rules(const config::Configuration& configuration,
                                                   const std::vector<ReleaseRuleCounts>& snapshots);

// The release order of two version texts: by version precedence when both are versions
// ("v1.2.3-rc.1+build"), else natural order (digit runs by value); ties by bytes.
bool release_order_less(std::string_view a, std::string_view b, bool all_versions);

}  // namespace aw::cli
