// The two tests that the `via` and `viaOnly` restrictions apply to the modules on a
// dependency's cycle: the name predicate (`path`, `pathNot`) and the type predicate
// (`dependencyTypes`, `dependencyTypesNot`). The matcher quantifies them over the cycle.
#pragma once

#include <string>
#include <vector>

#include "model/json_value.h"
#include "model/vocab.h"

namespace aw::rules {

// Whether a cycle member's "name", read as JavaScript's String() reads it ("undefined" when
// missing), matches the pattern; a pattern the dialect refuses matches no name.
class CycleMemberNameMatches {
 public:
  explicit CycleMemberNameMatches(std::string pattern) : pattern_(std::move(pattern)) {}
  bool operator()(const model::JsonValue& member) const;

 private:
  std::string pattern_;
};

// Whether a cycle member's "dependencyTypes" list holds the word of any listed type; items that
// are not strings are passed over. The list is borrowed from the rule, which outlives this.
class CycleMemberHasDependencyType {
 public:
  explicit CycleMemberHasDependencyType(const std::vector<model::DependencyType>& types);
  bool operator()(const model::JsonValue& member) const;

 private:
  std::vector<std::string_view> words_;
};

}  // namespace aw::rules
