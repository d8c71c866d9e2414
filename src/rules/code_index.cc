// Building the code-layer index in bulk from sorted lists, and the candidates of a kind.
#include "rules/code_index.h"

#include <algorithm>
#include <utility>

namespace aw::rules {
namespace {

// The empty layer is static, so the reference stays valid after the call. It lets index_code_layer
// bind one reference to either layer without copying, which matters because the index keeps
// pointers to the layer's elements.
const model::CodeLayer& empty_layer() {
  static const model::CodeLayer kEmpty;
  return kEmpty;
}

// A key that is absent yields a reference to one static empty value per map type. The lookup goes
// through find rather than operator[], so asking for an unknown name never adds an entry and works
// on a const map.
template <class M>
const typename M::mapped_type& find_or_empty(const M& map, std::string_view key) {
  static const typename M::mapped_type kEmpty;
  auto it = map.find(key);
  return it == map.end() ? kEmpty : it->second;
}

}  // namespace

// An unknown name gives null, unlike the list and set lookups below, which give an empty
// collection.
const model::TypeElement* CodeLayerIndex::type(std::string_view full_name) const {
  auto it = types_by_full_name.find(full_name);
  return it == types_by_full_name.end() ? nullptr : it->second;
}

const std::vector<const model::MemberElement*>& CodeLayerIndex::members_of(
    std::string_view type_name) const {
  return find_or_empty(members_by_type, type_name);
}

const std::vector<const model::AttributeElement*>& CodeLayerIndex::attributes_on(
    std::string_view target) const {
  return find_or_empty(attributes_by_target, target);
}

const std::set<std::string_view>& CodeLayerIndex::callees_of(std::string_view caller) const {
  return find_or_empty(callees_by_caller, caller);
}

const std::set<std::string_view>& CodeLayerIndex::calling_types_of(std::string_view callee) const {
  return find_or_empty(calling_types_by_callee, callee);
}

const model::Module* CodeLayerIndex::module(std::string_view source) const {
  auto it = modules_by_source_.find(source);
  return it == modules_by_source_.end() ? nullptr : it->second;
}

void index_types_by_full_name(const model::CodeLayer& code, CodeLayerIndex& x) {
  // Sorted pairs, the last of equal names kept.
  std::vector<std::pair<std::string_view, const model::TypeElement*>> types;
  types.reserve(code.types.size());
  for (const model::TypeElement& t : code.types) {
    types.emplace_back(t.full_name, &t);
  }
  std::stable_sort(types.begin(), types.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < types.size(); ++i) {
    // Only the last entry of a run of equal names goes on. With A(1), A(2), B the entry at 0 is
    // skipped because 1 has the same name, so A maps to the second element. The stable sort makes
    // "last" mean last in the document. Without the skip the first would win, since emplace_hint
    // does not overwrite.
    if (i + 1 < types.size() && types[i + 1].first == types[i].first) {
      continue;
    }
    // Names arrive in ascending order, so the end is the right place for each new entry and no
    // search from the root is needed.
    x.types_by_full_name.emplace_hint(x.types_by_full_name.end(), types[i]);
  }
}

// The result holds pointers and string views into the document, so the document must outlive the
// index and its element vectors must not change meanwhile. A document without a code layer still
// gets its modules indexed.
CodeLayerIndex index_code_layer(const model::GraphDocument& document) {
  const model::CodeLayer& code = document.code ? *document.code : empty_layer();
  CodeLayerIndex x;

  index_types_by_full_name(code, x);

  for (const model::MemberElement& m : code.members) {
    x.members.push_back(&m);
  }
  // Each member's full name, viewed whole: where it is held in two parts, in a joined copy
  // (the copies are never moved once made: their room is made first).
  std::vector<std::string_view> member_names(code.members.size());
  std::size_t joined = 0;
  for (const model::MemberElement& m : code.members) {
    const model::FullName full = m.full_name();
    // This condition must match the branch that joins names below. Counting too few would let the
    // vector grow while it is filled, and moving a short string moves its characters too, leaving
    // earlier views dangling.
    joined += full && !full->whole() ? 1 : 0;
  }
  x.joined_member_names.reserve(joined);
  for (std::size_t i = 0; i < code.members.size(); ++i) {
    // A member without a full name leaves an empty view in its slot, keeping member_names parallel
    // to code.members. Later loops therefore test full_name() again before using a slot.
    if (const auto full = code.members[i].full_name(); full) {
      if (full->whole()) {
        member_names[i] = full->tail;
      } else {
        member_names[i] = x.joined_member_names.emplace_back((*full).str());
      }
    }
  }
  std::vector<std::string_view> names;
  for (std::size_t i = 0; i < code.members.size(); ++i) {
    if (code.members[i].full_name()) {
      names.push_back(member_names[i]);
    }
  }
  // Building a set from a sorted range takes linear time; repeated names collapse there.
  std::sort(names.begin(), names.end());
  x.member_full_names = std::set<std::string_view>(names.begin(), names.end());
  names.clear();
  for (const model::Module& m : document.modules) {
    names.push_back(m.source);
    x.modules.push_back(&m);
    // For a repeated source the first module stays in this map, while the modules list keeps both.
    x.modules_by_source_.emplace(m.source, &m);
  }
  std::sort(names.begin(), names.end());
  x.module_sources = std::set<std::string_view>(names.begin(), names.end());

  for (const model::MemberElement& m : code.members) {
    // Members without a full name are listed under their declaring type too, in document order.
    x.members_by_type[m.declaring_type].push_back(&m);
    x.languages.insert(m.location.language);
    for (const model::ElementDependency& d : m.dependencies) {
      x.dependency_targets.insert(d.target);
    }
  }
  for (const model::TypeElement& t : code.types) {
    x.languages.insert(t.location.language);
    for (const model::ElementDependency& d : t.dependencies) {
      x.dependency_targets.insert(d.target);
    }
  }
  for (const model::Module& m : document.modules) {
    if (m.language) {
      x.languages.insert(*m.language);
    }
  }
  for (const model::AttributeElement& a : code.attributes) {
    x.attributes_by_target[a.target].push_back(&a);
  }

  std::vector<std::pair<std::string_view, std::string_view>> declaring;
  for (std::size_t i = 0; i < code.members.size(); ++i) {
    if (code.members[i].full_name()) {
      declaring.emplace_back(member_names[i], code.members[i].declaring_type);
    }
  }
  std::stable_sort(declaring.begin(), declaring.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::map<std::string_view, std::string_view> declaring_type;
  for (const auto& [name, type] : declaring) {
    // Assignment replaces the earlier type, and the stable sort has kept equal names in document
    // order.
    declaring_type[name] = type;  // the last of equal names wins
  }
  for (const model::CallElement& c : code.calls) {
    // For a call from A.f to B.g, with A.f declared in A, B.g joins the callees of A.f and A joins
    // the calling types of B.g. A second call from A.h adds no second A. A caller that is not a
    // named member is recorded in the first map only.
    x.callees_by_caller[c.from].insert(c.to);
    auto it = declaring_type.find(c.from);
    if (it != declaring_type.end()) {
      x.calling_types_by_callee[c.to].insert(it->second);
    }
  }
  return x;
}

// Kinds overlap: an "attribute" passes for kType, kClass and kAttribute. kType takes every kind
// string except "function", including ones no other case names.
bool type_kind_accepts(config::SelectKind kind, std::string_view type_kind) {
  switch (kind) {
    case config::SelectKind::kType:
      return type_kind != "function";
    case config::SelectKind::kClass:
      return type_kind == "class" || type_kind == "attribute";
    case config::SelectKind::kInterface:
      return type_kind == "interface";
    case config::SelectKind::kAttribute:
      return type_kind == "attribute";
    case config::SelectKind::kFunction:
      return type_kind == "function";
    default:
      return false;
  }
}

bool member_kind_accepts(config::SelectKind kind, std::string_view member_kind) {
  switch (kind) {
    case config::SelectKind::kMember:
      return true;
    case config::SelectKind::kField:
      return member_kind == "field";
    case config::SelectKind::kMethod:
      // Constructors are selected together with methods.
      return member_kind == "method" || member_kind == "constructor";
    case config::SelectKind::kProperty:
      return member_kind == "property";
    default:
      return false;
  }
}

// Types come from the map by name, so a repeated full name gives one element. Members and modules
// come from plain lists, so repeats all appear, in document order.
std::vector<ElementRef> elements_of_kind(const CodeLayerIndex& index, config::SelectKind kind) {
  std::vector<ElementRef> out;
  switch (kind) {
    case config::SelectKind::kType:
    case config::SelectKind::kClass:
    case config::SelectKind::kInterface:
    case config::SelectKind::kAttribute:
    // Functions are stored among the type elements and told apart by their kind string, hence this
    // group.
    case config::SelectKind::kFunction:
      for (const auto& [name, t] : index.types_by_full_name) {
        if (type_kind_accepts(kind, t->kind())) {
          out.push_back(ElementRef::of(*t));
        }
      }
      break;
    case config::SelectKind::kMember:
    case config::SelectKind::kField:
    case config::SelectKind::kMethod:
    case config::SelectKind::kProperty:
      for (const model::MemberElement* m : index.members) {
        if (member_kind_accepts(kind, m->kind())) {
          out.push_back(ElementRef::of(*m));
        }
      }
      break;
    case config::SelectKind::kModule:
      for (const model::Module* m : index.modules) {
        out.push_back(ElementRef::of(*m));
      }
      break;
  }
  return out;
}

std::string element_full_name(const ElementRef& e) {
  switch (e.cls) {
    case ElementClass::kType:
      return std::string(e.type().full_name);
    case ElementClass::kMember:
      // A member without a full name falls back to its simple name, which need not be unique or
      // present in member_full_names.
      return e.member().full_name() ? (*e.member().full_name()).str()
                                    : std::string(e.member().name.view());
    case ElementClass::kModule:
      return e.module().source;
  }
  return {};
}

std::optional<model::Language> element_language(const ElementRef& e) {
  switch (e.cls) {
    case ElementClass::kType:
      return e.type().location.language;
    case ElementClass::kMember:
      return e.member().location.language;
    case ElementClass::kModule:
      // A module's language may be unset, and that passes through to the caller as an empty
      // optional.
      return e.module().language;
  }
  return std::nullopt;
}

}  // namespace aw::rules
