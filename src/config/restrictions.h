// The sides of a dependency rule and of a ratchet: `from`, `to` and `module`, the cross-language
// key group they share, and the via forms of `to`.
//
// The `from` and `to` sides pass over keys they do not know (the key checks of normalisation
// judge those); their cross-language keys are read after every own key, so an own key's fault
// is reported first whatever the order of the object. No pattern is compiled here: a pattern
// stays the text it was written as.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "model/box.h"
#include "model/json_reader.h"
#include "model/json_value.h"
#include "model/json_writer.h"
#include "model/patterns.h"
#include "model/record.h"
#include "model/vocab.h"

namespace aw::config {

using model::DependencyKind;
using model::DependencyType;
using model::Language;
using model::Patterns;

// "an empty list matches nothing (or, negated, everything); ..." for `language` and
// `dependencyKind` lists.
inline constexpr std::string_view kEmptyListMessage =
    "an empty list matches nothing (or, negated, everything); name at least one value or leave "
    "the key out";

// One vocabulary word or a non-empty list of them; a word given alone is a list of one. Written
// as the word when the list holds exactly one, else as an array.
template <class E>
struct WordList {
  std::vector<E> words;
  friend bool operator==(const WordList&, const WordList&) = default;
};

// The cross-language keys of a rule side; they stand inline in the side's object.
// The keys are boxed: nearly every rule sets none of them, and a side of a rule then carries
// seven pointers instead of seven empty optionals.
struct LanguageScope {
  model::Box<WordList<Language>> language;
  model::Box<Patterns> namespace_;
  model::Box<Patterns> namespace_not;
  model::Box<Patterns> project;
  model::Box<Patterns> project_not;
  model::Box<Patterns> assembly;
  model::Box<Patterns> assembly_not;

  static constexpr std::string_view kName = "LanguageScope";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.optional("language", self.language);
    v.optional("namespace", self.namespace_);
    v.optional("namespaceNot", self.namespace_not);
    v.optional("project", self.project);
    v.optional("projectNot", self.project_not);
    v.optional("assembly", self.assembly);
    v.optional("assemblyNot", self.assembly_not);
  }
  // The names of the keys that are set, in declaration order.
  std::vector<std::string_view> set_keys() const;
  friend bool operator==(const LanguageScope&, const LanguageScope&) = default;
};

// The object form of `via` and `viaOnly`.
struct ViaObject {
  std::optional<Patterns> path;
  std::optional<Patterns> path_not;
  std::optional<std::vector<DependencyType>> dependency_types;
  std::optional<std::vector<DependencyType>> dependency_types_not;
  // The first key of the object form that is none of the four (read, not written): the side
  // that holds the via form refuses it.
  std::optional<std::string> stray_key;

  static constexpr std::string_view kName = "ViaObject";
  static constexpr model::UnknownKeys kUnknownKeys = model::UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.optional("path", self.path);
    v.optional("pathNot", self.path_not);
    v.optional("dependencyTypes", self.dependency_types);
    v.optional("dependencyTypesNot", self.dependency_types_not);
  }
  friend bool operator==(const ViaObject&, const ViaObject&) = default;
};

// `via` and `viaOnly`: patterns, else the object form (an object, or an array that is not all
// strings, by position); "data did not match any variant of untagged enum ViaForm" otherwise.
struct ViaForm {
  std::variant<Patterns, ViaObject> form;
  friend bool operator==(const ViaForm&, const ViaForm&) = default;
};

// The `from` side: the module a dependency starts in.
struct FromRestriction {
  std::optional<Patterns> path;
  model::Box<Patterns> path_not;  // seldom set: out of line
  std::optional<bool> orphan;
  LanguageScope language_scope;

  static constexpr std::string_view kName = "FromRestriction";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.optional("path", self.path);
    v.optional("pathNot", self.path_not);
    v.optional("orphan", self.orphan);
    v.flatten(self.language_scope);
  }
  friend bool operator==(const FromRestriction&, const FromRestriction&) = default;
};

// The `to` side: the dependency and the module it leads to. Every field is optional; a flag
// that is not set is absent, not false.
struct ToRestriction {
  std::optional<Patterns> path;
  model::Box<Patterns> path_not;  // seldom set: out of line
  std::optional<bool> could_not_resolve;
  std::optional<bool> circular;
  std::optional<bool> dynamic;
  std::optional<bool> exotically_required;
  // The keys below that are held in a box are seldom set: out of line, so that a rule that
  // sets none of them carries four bytes for each.
  model::Box<Patterns> exotic_require;
  model::Box<Patterns> exotic_require_not;
  std::optional<bool> pre_compilation_only;
  model::Box<std::vector<DependencyType>> dependency_types;
  model::Box<std::vector<DependencyType>> dependency_types_not;
  std::optional<bool> more_than_one_dependency_type;
  model::Box<Patterns> license;
  model::Box<Patterns> license_not;
  model::Box<ViaForm> via;  // seldom set, and large: out of line
  model::Box<ViaForm> via_only;
  model::Box<Patterns> via_not;
  model::Box<Patterns> via_some_not;
  std::optional<bool> more_unstable;
  std::optional<bool> ancestor;
  std::optional<bool> reachable;
  model::Box<WordList<DependencyKind>> dependency_kind;
  model::Box<WordList<DependencyKind>> dependency_kind_not;
  LanguageScope language_scope;

  static constexpr std::string_view kName = "ToRestriction";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.optional("path", self.path);
    v.optional("pathNot", self.path_not);
    v.optional("couldNotResolve", self.could_not_resolve);
    v.optional("circular", self.circular);
    v.optional("dynamic", self.dynamic);
    v.optional("exoticallyRequired", self.exotically_required);
    v.optional("exoticRequire", self.exotic_require);
    v.optional("exoticRequireNot", self.exotic_require_not);
    v.optional("preCompilationOnly", self.pre_compilation_only);
    v.optional("dependencyTypes", self.dependency_types);
    v.optional("dependencyTypesNot", self.dependency_types_not);
    v.optional("moreThanOneDependencyType", self.more_than_one_dependency_type);
    v.optional("license", self.license);
    v.optional("licenseNot", self.license_not);
    v.optional("via", self.via);
    v.optional("viaOnly", self.via_only);
    v.optional("viaNot", self.via_not);
    v.optional("viaSomeNot", self.via_some_not);
    v.optional("moreUnstable", self.more_unstable);
    v.optional("ancestor", self.ancestor);
    v.optional("reachable", self.reachable);
    v.optional("dependencyKind", self.dependency_kind);
    v.optional("dependencyKindNot", self.dependency_kind_not);
    v.flatten(self.language_scope);
  }
  // A via object with a key it does not define is refused, naming the key: a misspelt via key
  // must not quietly mean "no via constraint".
  static std::string check(const ToRestriction& to);
  // The cross-language keys set, then `dependencyKind` and `dependencyKindNot` when set.
  std::vector<std::string_view> set_edge_scope_keys() const;
  friend bool operator==(const ToRestriction&, const ToRestriction&) = default;
};

// The `module` side of a rule that judges modules; other keys are passed over.
struct ModuleRestriction {
  std::optional<Patterns> path;
  std::optional<Patterns> path_not;
  std::optional<std::uint64_t> number_of_dependents_less_than;
  std::optional<std::uint64_t> number_of_dependents_more_than;

  static constexpr std::string_view kName = "ModuleRestriction";
  static constexpr model::UnknownKeys kUnknownKeys = model::UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.optional("path", self.path);
    v.optional("pathNot", self.path_not);
    v.optional("numberOfDependentsLessThan", self.number_of_dependents_less_than);
    v.optional("numberOfDependentsMoreThan", self.number_of_dependents_more_than);
  }
  friend bool operator==(const ModuleRestriction&, const ModuleRestriction&) = default;
};

// The readers of the sides from a JSON value, consuming it; one message on the first fault.
Result<FromRestriction> from_restriction_from_value(model::JsonValue value);
Result<ToRestriction> to_restriction_from_value(model::JsonValue value);
Result<ModuleRestriction> module_restriction_from_value(model::JsonValue value);
// Patterns from a value that is not null: a string, else an array of strings.
Result<Patterns> patterns_from_value(model::JsonValue value);
// `via`/`viaOnly`: null gives none.
Result<std::optional<ViaForm>> via_form_from_value(model::JsonValue value);

}  // namespace aw::config

namespace aw::model {

namespace config_internal {
// Reads a value from text by reading the whole JSON value first, then its value reader; a fault
// is placed behind the value.
template <class T>
bool read_text_through_value(JsonReader& in, T& out) {
  JsonValue v;
  if (!in.read_value(v)) {
    return false;
  }
  JsonValueReader r{ValueSource::kValue, {}};
  if (!JsonCodec<T>::read(r, v, out)) {
    return in.fail_unplaced(std::move(r.error));
  }
  return true;
}
}  // namespace config_internal

template <class E>
struct JsonCodec<config::WordList<E>> {
  static bool word(JsonValueReader& in, JsonValue& v, std::vector<E>& out) {
    if (!v.is_string()) {
      return in.fail(invalid_type_message(found_text(v), "a string"));
    }
    std::optional<E> e = find_word<E>(v.as_string());
    if (!e) {
      return in.fail(invalid_word_message(v.as_string(), Vocabulary<E>::kName));
    }
    out.push_back(*e);
    return true;
  }
  static bool read(JsonReader& in, config::WordList<E>& out) {
    return config_internal::read_text_through_value(in, out);
  }
  static bool read(JsonValueReader& in, JsonValue& v, config::WordList<E>& out) {
    out.words.clear();
    if (!v.is_array()) {
      return word(in, v, out.words);
    }
    JsonArray& a = v.as_array();
    if (a.empty()) {
      return in.fail(std::string(config::kEmptyListMessage));
    }
    for (JsonValue& e : a) {
      if (!word(in, e, out.words)) {
        return false;
      }
    }
    return true;
  }
  static void write(JsonTextWriter& w, const config::WordList<E>& v) {
    if (v.words.size() == 1) {
      w.string(word_of(v.words[0]));
      return;
    }
    w.begin_array();
    for (E e : v.words) {
      w.element();
      w.string(word_of(e));
    }
    w.end_array();
  }
  static JsonValue to_value(const config::WordList<E>& v) {
    if (v.words.size() == 1) {
      return JsonValue(word_of(v.words[0]));
    }
    JsonArray a;
    for (E e : v.words) {
      a.push_back(JsonValue(word_of(e)));
    }
    return JsonValue(std::move(a));
  }
};

template <>
struct JsonCodec<config::ViaForm> {
  static bool read(JsonReader& in, config::ViaForm& out) {
    return config_internal::read_text_through_value(in, out);
  }
  static bool read(JsonValueReader& in, JsonValue& v, config::ViaForm& out);
  static void write(JsonTextWriter& w, const config::ViaForm& v);
  static JsonValue to_value(const config::ViaForm& v);
};

}  // namespace aw::model
