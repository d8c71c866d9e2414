// The element, slice and diagram rule passes as rule evaluation calls them.
#pragma once

#include <string>

#include "rules/evaluate.h"

namespace aw::rules {

// Evaluates the configuration's element, slice and diagram rules; diagram files must lie inside
// `repository_root` (empty: found from the configuration's folder). Read only, one use per call.
class ArchitectureRulePasses : public RuleFamilies {
 public:
  explicit ArchitectureRulePasses(std::string repository_root)
      : repository_root_(std::move(repository_root)) {}
  Result<RuleFamilyFindings> evaluate(const model::GraphDocument& unannotated,
                                      const config::Configuration& configuration) const override;
  Result<JsonValue> rule_set_entries(const config::Configuration& configuration) const override;

 private:
  std::string repository_root_;
};

}  // namespace aw::rules
