// The code layer of the result document: types, members, attributes and calls with their
// inline source positions, and the merge and canonical order of layers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/element_dependency.h"
#include "model/vocab.h"

namespace aw::model {

// Where a code element stands. Written inline as the element's own `language`, `file`, `line`,
// `column` keys, never as a nested object.
struct Location {
  Language language = Language::kTypeScript;
  std::optional<std::string> file;
  std::optional<std::uint32_t> line;
  std::optional<std::uint32_t> column;

  friend bool operator==(const Location&, const Location&) = default;
};

// An accessor of a property (get, set or init).
struct Accessor {
  std::string visibility;

  friend bool operator==(const Accessor&, const Accessor&) = default;
};

// One named argument of an attribute application.
struct NamedArgument {
  std::string name;
  std::string value;

  friend bool operator==(const NamedArgument&, const NamedArgument&) = default;
};

// One type. Optional booleans keep three states (absent, false, true); lists are written
// only when not empty.
struct TypeElement {
  std::string full_name;
  std::string name;
  std::optional<std::string> namespace_name;
  std::string kind;
  Location location;
  std::optional<Attribution> attribution;
  std::optional<std::string> assembly;
  std::optional<std::string> visibility;
  std::optional<bool> is_sealed;
  std::optional<bool> is_abstract;
  std::optional<bool> is_static;
  std::optional<bool> is_record;
  std::optional<bool> is_nested;
  std::optional<bool> is_generic;
  std::optional<std::string> base_type;
  std::vector<std::string> interfaces;
  std::vector<std::string> base_types;
  std::optional<std::string> nested_in;
  std::optional<bool> immutable;
  std::optional<bool> value_type;
  std::optional<std::string> assembly_qualified_name;
  std::optional<std::string> assembly_full_name;
  std::optional<bool> referenced;
  std::vector<std::string> files;
  std::vector<ElementDependency> dependencies;

  friend bool operator==(const TypeElement&, const TypeElement&) = default;
};

// One member of a type: a method, constructor, property or field.
struct MemberElement {
  std::string declaring_type;
  std::string name;
  std::string kind;
  Location location;
  std::optional<std::string> visibility;
  std::optional<bool> is_static;
  std::optional<bool> is_virtual;
  std::optional<bool> is_abstract;
  std::optional<bool> is_readonly;
  std::optional<std::string> return_type;
  std::vector<std::string> parameter_types;
  std::optional<std::string> full_name;
  std::optional<Accessor> getter;
  std::optional<Accessor> setter;
  std::optional<Accessor> init_setter;
  std::vector<ElementDependency> dependencies;

  friend bool operator==(const MemberElement&, const MemberElement&) = default;
};

// One application of an attribute to a type or member. `arguments_unknown` is set when the
// extractor could not determine the arguments; it is written only when true.
struct AttributeElement {
  std::string target;
  std::string attribute_type;
  std::vector<std::string> arguments;
  std::vector<NamedArgument> named_arguments;
  bool arguments_unknown = false;
  Location location;

  friend bool operator==(const AttributeElement&, const AttributeElement&) = default;
};

// One call from one member to another.
struct CallElement {
  std::string from;
  std::string to;
  Location location;

  friend bool operator==(const CallElement&, const CallElement&) = default;
};

// The element model of the analysed code. Its four lists are always written, also when empty.
struct CodeLayer {
  std::vector<TypeElement> types;
  std::vector<MemberElement> members;
  std::vector<AttributeElement> attributes;
  std::vector<CallElement> calls;

  friend bool operator==(const CodeLayer&, const CodeLayer&) = default;
};

// Moves every element of `source`'s four lists to the end of the same list of `target`, in
// order. Nothing is sorted or removed.
void append_code_layer(CodeLayer& target, CodeLayer&& source);

// Puts `layer` into canonical byte order (stable sorts) and removes adjacent exact duplicates of
// element dependencies, type files and calls. Idempotent; never fails.
void canonicalize_code_layer(CodeLayer& layer);

}  // namespace aw::model
