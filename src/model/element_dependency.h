// One edge of the element model: a reference from a type or member to another element.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/record.h"
#include "model/shared_text.h"

namespace aw::model {

// A reference that leaves a type or member. `kind` is held as text: readers accept any word
// there, extractors write the dependency-kind words. Its texts are shared: the many
// dependencies on one type hold its name once, and the kinds are fixed words.
struct ElementDependency {
  SharedString target;
  SharedString kind;
  SharedText member;
  std::optional<std::uint32_t> line;
  SharedText form;

  static constexpr std::string_view kName = "ElementDependency";
  static constexpr UnknownKeys kUnknownKeys = UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("target", self.target);
    v.field("kind", self.kind);
    v.optional("member", self.member);
    v.optional("line", self.line);
    v.optional("form", self.form);
  }

  friend bool operator==(const ElementDependency&, const ElementDependency&) = default;
};

}  // namespace aw::model
