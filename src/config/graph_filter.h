// The `graph` block of a rule, a shorthand or a slice rule: the changes made to the graph the
// rule is judged on (edges, dependency types and modules left out, the modules chains must pass
// through, imports redirected).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "model/json_value.h"
#include "model/patterns.h"
#include "model/record.h"
#include "model/vocab.h"

namespace aw::config {

// One edge pattern to leave out.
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

// Imports of the modules `to` matches are taken to lead to `into`.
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

struct GraphFilter {
  std::vector<IgnoredEdges> ignore;
  std::optional<std::vector<model::DependencyType>> dependency_types_not;
  std::optional<model::Patterns> modules_not;
  std::optional<model::Patterns> chains_through;
  std::vector<RedirectedImports> redirect;

  static constexpr std::string_view kName = "GraphFilter";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.defaulted("ignore", self.ignore, model::kOmitEmpty);
    v.optional("dependencyTypesNot", self.dependency_types_not);
    v.optional("modulesNot", self.modules_not);
    v.optional("chainsThrough", self.chains_through);
    v.defaulted("redirect", self.redirect, model::kOmitEmpty);
  }
  // An `ignore` entry with neither side would remove every edge: refused wherever a graph
  // filter is read, naming the entry.
  static std::string check(const GraphFilter& filter);
  friend bool operator==(const GraphFilter&, const GraphFilter&) = default;
};

// Reads a graph block that is not null (callers treat null as no block), consuming it.
Result<GraphFilter> graph_filter_from_value(model::JsonValue value);
// The block as an object holding only the keys that are set, in declaration order.
model::JsonValue graph_filter_to_value(const GraphFilter& filter);
// The `ignore` and `redirect` lists alone.
Result<std::vector<IgnoredEdges>> ignored_edges_list_from_value(model::JsonValue value);
Result<std::vector<RedirectedImports>> redirected_imports_list_from_value(model::JsonValue value);
// Adds `key` with the patterns in their form (a text or an array of texts); a later entry of
// the same key is replaced.
void insert_patterns_field(model::JsonObject& object,
                           std::string_view key,
                           const std::optional<model::Patterns>& patterns);

}  // namespace aw::config
