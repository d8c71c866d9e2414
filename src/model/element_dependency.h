// One edge of the element model: a reference from a type or member to another element.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace aw::model {

// A reference that leaves a type or member. `kind` is held as text: readers accept any word
// there, extractors write the dependency-kind words.
struct ElementDependency {
  std::string target;
  std::string kind;
  std::optional<std::string> member;
  std::optional<std::uint32_t> line;
  std::optional<std::string> form;

  friend bool operator==(const ElementDependency&, const ElementDependency&) = default;
};

}  // namespace aw::model
