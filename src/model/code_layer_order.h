// The canonical order of a code layer for producers that put some of its lists in order
// themselves.
#pragma once

#include <string_view>
#include <tuple>

#include "model/code_layer.h"

namespace aw::model {

// The lists a producer has already put in canonical order itself; they are left as they are.
struct CanonicalLists {
  bool element_dependencies = false;  // each element's dependencies: sorted, without duplicates
  bool members = false;               // sorted
  bool calls = false;                 // sorted (the adjacent duplicates are still removed)
  bool types = false;                 // sorted (each type's files are still put in order)
  bool attributes = false;            // sorted
};

// `canonicalize_code_layer`, trusting the lists that `ordered` names.
void canonicalize_code_layer(CodeLayer& layer, CanonicalLists ordered);

// The canonical orders of types, members, calls (by caller, callee and line only) and
// attributes, for producers that order their own lists too. Function objects, so that sorts
// inline them.
struct TypeOrderLess {
  bool operator()(const TypeElement& a, const TypeElement& b) const {
    return a.full_name < b.full_name;
  }
};
inline constexpr TypeOrderLess type_order_less{};
struct MemberOrderLess {
  bool operator()(const MemberElement& a, const MemberElement& b) const {
    if (const auto c = a.declaring_type <=> b.declaring_type; c != 0) {
      return c < 0;
    }
    if (const auto c = a.full_name() <=> b.full_name(); c != 0) {
      return c < 0;
    }
    if (const int c = a.name.view().compare(b.name.view()); c != 0) {
      return c < 0;
    }
    return a.kind() < b.kind();
  }
};
inline constexpr MemberOrderLess member_order_less{};
// The same two orders over views of the texts an element holds, read once when the key is made,
// for sorts that compare each element many times. `MemberOrderKey`'s members of one type view
// one text as its name, which is then not read.
struct TypeOrderKey {
  std::string_view full_name;

  explicit TypeOrderKey(const TypeElement& t) : full_name(t.full_name.view()) {}
  friend bool operator<(const TypeOrderKey& a, const TypeOrderKey& b) {
    return a.full_name < b.full_name;
  }
};
struct MemberOrderKey {
  std::string_view declaring_type;
  FullName full_name;
  std::string_view name;
  std::string_view kind;

  explicit MemberOrderKey(const MemberElement& m)
      : declaring_type(m.declaring_type.view()),
        full_name(m.full_name()),
        name(m.name.view()),
        kind(m.kind()) {}
  friend bool operator<(const MemberOrderKey& a, const MemberOrderKey& b) {
    if (a.declaring_type.data() != b.declaring_type.data() ||
        a.declaring_type.size() != b.declaring_type.size()) {
      if (const int c = a.declaring_type.compare(b.declaring_type); c != 0) {
        return c < 0;
      }
    }
    if (const auto c = a.full_name <=> b.full_name; c != 0) {
      return c < 0;
    }
    if (const int c = a.name.compare(b.name); c != 0) {
      return c < 0;
    }
    return a.kind < b.kind;
  }
};
struct CallOrderLess {
  bool operator()(const CallElement& a, const CallElement& b) const {
    return std::tie(a.from, a.to, a.location.line) < std::tie(b.from, b.to, b.location.line);
  }
};
inline constexpr CallOrderLess call_order_less{};
// A vector of strings compares element by element, a prefix before the longer list.
struct AttributeOrderLess {
  bool operator()(const AttributeElement& a, const AttributeElement& b) const {
    return std::tie(a.target, a.attribute_type, a.arguments) <
           std::tie(b.target, b.attribute_type, b.arguments);
  }
};
inline constexpr AttributeOrderLess attribute_order_less{};

// One element's dependencies in canonical order, without exact repeats: what
// `canonicalize_code_layer` does to each type's and member's list.
void canonicalize_dependencies(std::vector<ElementDependency>& dependencies);
void canonicalize_dependencies(CompactList<ElementDependency>& dependencies);

}  // namespace aw::model
