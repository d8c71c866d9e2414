// The rule-side values that the command layer's own rule reader (`propose`) takes from parsed
// values and buffered content: the graph filter lists of a rule, its examples, the `via` forms,
// the one-or-many word lists and the expiry date. Their errors carry no position.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "model/json_value.h"
#include "model/patterns.h"
#include "model/record.h"
#include "model/record_leaves.h"
#include "model/vocab.h"

namespace aw::cli {

// An entry of a rule's `graph.ignore`: edges to leave out of the graph.
struct IgnoredEdges {
  std::optional<model::Patterns> from;
  std::optional<model::Patterns> to;

  static constexpr std::string_view kName = "IgnoredEdges";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.optional("from", self.from);
    v.optional("to", self.to);
  }
  friend bool operator==(const IgnoredEdges&, const IgnoredEdges&) = default;
};

// An entry of a rule's `graph.redirect`: imports of `to` counted as imports of `into`.
struct RedirectedImports {
  model::Patterns to;
  std::string into;

  static constexpr std::string_view kName = "RedirectedImports";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("to", self.to);
    v.field("into", self.into);
  }
  friend bool operator==(const RedirectedImports&, const RedirectedImports&) = default;
};

// The examples a rule's author wrote; a missing list is empty.
struct Examples {
  std::vector<std::string> allowed;
  std::vector<std::string> forbidden;

  static constexpr std::string_view kName = "Examples";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.defaulted("allowed", self.allowed);
    v.defaulted("forbidden", self.forbidden);
  }
  friend bool operator==(const Examples&, const Examples&) = default;
};

// The object form of `via`: keys it does not know are ignored; an array holds at most four.
struct ViaObject {
  std::optional<model::Patterns> path;
  std::optional<model::Patterns> path_not;
  std::optional<std::vector<model::DependencyType>> dependency_types;
  std::optional<std::vector<model::DependencyType>> dependency_types_not;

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

// `via` and `viaOnly`: patterns first, else the object form.
struct ViaForm {
  static constexpr std::string_view kUntaggedName = "ViaForm";
  std::variant<model::Patterns, ViaObject> form;
  friend bool operator==(const ViaForm&, const ViaForm&) = default;
};

using DependencyKindList = model::OneOrMany<model::DependencyKind>;
using LanguageList = model::OneOrMany<model::Language>;

// The lists of a rule's `graph` filter from the parsed values of `ignore` and `redirect`.
Result<std::vector<IgnoredEdges>> cli_ignored_edges_list_from_value(model::JsonValue value);
Result<std::vector<RedirectedImports>> cli_redirected_imports_list_from_value(
    model::JsonValue value);

// A rule's `examples` from buffered content (null is the caller's absent).
Result<Examples> cli_examples_from_content(model::JsonValue content);

// `dependencyKind` / `dependencyKindNot` and `via` / `viaOnly` from the value of the key just
// read: null gives none.
Result<std::optional<DependencyKindList>> cli_read_dependency_kind_list_entry_value_from_value(
    model::JsonValue value);
Result<std::optional<ViaForm>> cli_read_via_form_entry_value_from_value(model::JsonValue value);

// A side's `language` from buffered content that is not null.
Result<LanguageList> cli_language_list_from_content(model::JsonValue content);

// A rule's `expires` from buffered content that is not null.
Result<model::CalendarDate> cli_expires_from_content(model::JsonValue content);

}  // namespace aw::cli
