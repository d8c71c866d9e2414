// The rule passes of element, slice and diagram rules behind the evaluation's interface.
#include "rules/family_passes.h"

#include "rules/families.h"

namespace aw::rules {

Result<RuleFamilyFindings> ArchitectureRulePasses::evaluate(
    const model::GraphDocument& unannotated, const config::Configuration& configuration) const {
  AW_TRY(FamiliesResult found,
                evaluate_rule_families(unannotated, configuration, repository_root_));
  return RuleFamilyFindings{std::move(found.violations), std::move(found.vacuous),
                            std::move(found.warnings)};
}

Result<JsonValue> ArchitectureRulePasses::rule_set_entries(
    const config::Configuration& configuration) const {
  return rule_families_to_value(configuration);
}

}  // namespace aw::rules
