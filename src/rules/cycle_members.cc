// The cycle-member predicates.
#include "rules/cycle_members.h"

#include "rules/graph/view.h"
#include "rules/pattern_cache.h"
#include "rules/validate.h"

namespace aw::rules {

bool CycleMemberNameMatches::operator()(const model::JsonValue& member) const {
  // The local keeps the text alive while the pattern test reads its view.
  PropertyText name(member, "name");
  return test_cached_pattern(pattern_, name.view);
}

CycleMemberHasDependencyType::CycleMemberHasDependencyType(
    const std::vector<model::DependencyType>& types) {
  for (model::DependencyType t : types) {
    words_.push_back(model::word_of(t));
  }
}

// An empty type list matches no member, and the first test settles that without looking at the
// member. With several types, one hit is enough.
bool CycleMemberHasDependencyType::operator()(const model::JsonValue& member) const {
  return !words_.empty() && has_any_dependency_type(member, words_);
}

}  // namespace aw::rules
