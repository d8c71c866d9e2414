// The index over a result document's code layer and modules: ordered lookups by full name,
// declaring type, attribute target, caller and callee, and the candidates of a selector kind.
// It refers to the document's own records, so the document must outlive it unchanged.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/elements.h"
#include "model/code_layer.h"
#include "model/graph_document.h"
#include "model/module.h"
#include "model/vocab.h"

namespace aw::rules {

struct CodeLayerIndex {
  std::vector<const model::MemberElement*> members;  // document order
  std::string dot = ".";
  std::vector<const model::Module*> modules;  // document order
  // The later of two types with one full name wins.
  std::map<std::string_view, const model::TypeElement*> types_by_full_name;
  std::map<std::string_view, std::vector<const model::MemberElement*>> members_by_type;
  std::map<std::string_view, std::vector<const model::AttributeElement*>> attributes_by_target;
  std::map<std::string_view, std::set<std::string_view>> callees_by_caller;
  std::map<std::string_view, std::set<std::string_view>> calling_types_by_callee;
  std::set<std::string_view> dependency_targets;
  std::set<std::string_view> member_full_names;
  std::set<std::string_view> module_sources;
  // The members' full names that are held in two parts, joined; the sets above view them.
  std::vector<std::string> joined_member_names;
  std::set<model::Language> languages;
  // Where relative diagram paths are resolved; empty unless the families pass sets it.
  std::string diagram_base;
  // The folder diagram files must lie in; empty: not confined.
  std::string repository_root;

  const model::TypeElement* type(std::string_view full_name) const;
  const std::vector<const model::MemberElement*>& members_of(std::string_view type) const;
  const std::vector<const model::AttributeElement*>& attributes_on(std::string_view target) const;
  const std::set<std::string_view>& callees_of(std::string_view caller) const;
  const std::set<std::string_view>& calling_types_of(std::string_view callee) const;
  const model::Module* module(std::string_view source) const;

 private:
  std::map<std::string_view, const model::Module*> modules_by_source_;
  friend CodeLayerIndex index_code_layer(const model::GraphDocument& document);
};

// Fills the index's types by full name from a layer (the later of two with one name wins).
void index_types_by_full_name(const model::CodeLayer& code, CodeLayerIndex& x);

// Builds the index; a document without `code` is indexed as if its layer were empty.
CodeLayerIndex index_code_layer(const model::GraphDocument& document);

// One candidate element of a selection.
enum class ElementClass : std::uint8_t { kType, kMember, kModule };
struct ElementRef {
  ElementClass cls = ElementClass::kType;
  const void* record = nullptr;

  const model::TypeElement& type() const { return *static_cast<const model::TypeElement*>(record); }
  const model::MemberElement& member() const {
    return *static_cast<const model::MemberElement*>(record);
  }
  const model::Module& module() const { return *static_cast<const model::Module*>(record); }
  static ElementRef of(const model::TypeElement& t) { return {ElementClass::kType, &t}; }
  static ElementRef of(const model::MemberElement& m) { return {ElementClass::kMember, &m}; }
  static ElementRef of(const model::Module& m) { return {ElementClass::kModule, &m}; }
};

// Whether a type of this `kind` word is taken by a type selector kind, and likewise a member.
bool type_kind_accepts(config::SelectKind kind, std::string_view type_kind);
bool member_kind_accepts(config::SelectKind kind, std::string_view member_kind);

// The candidates of a selector kind: types in full-name order, members and modules in document
// order.
std::vector<ElementRef> elements_of_kind(const CodeLayerIndex& index, config::SelectKind kind);

// The element's full name (a member without one: its name; a module: its source). A member's
// full name is held in two parts, so the name is a text of its own.
std::string element_full_name(const ElementRef& e);
// The language of a type's or member's location, or a module's language.
std::optional<model::Language> element_language(const ElementRef& e);

}  // namespace aw::rules
