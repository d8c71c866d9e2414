// The open violations of the summary, one group per rule name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/violation.h"

namespace aw::cli {

struct ViolationGroup {
  std::string name;
  model::Severity severity = model::Severity::kWarn;  // of the group's first violation
  std::uint64_t count = 0;
};

struct OpenViolations {
  std::vector<ViolationGroup> groups;  // at most the maximum asked for
  bool truncated = false;              // more groups than that
};

// The violations that are not "ignore", grouped by rule name; the largest groups first, equal
// counts in byte order of the names.
OpenViolations group_open_violations(const std::vector<model::Violation>& violations,
                                     std::uint64_t max_groups);

}  // namespace aw::cli
