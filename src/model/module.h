// One module of the result document (`Module`) with its reachability annotations.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "model/box.h"
#include "model/dependency.h"
#include "model/json_reader.h"
#include "model/json_value.h"
#include "model/json_writer.h"
#include "model/record.h"
#include "model/rule_summary.h"
#include "model/vocab.h"

namespace aw::model {

// The outcome of one reachability check that a rule made for a module.
struct Reachable {
  bool value = false;
  std::string as_defined_in_rule;
  std::string matched_from;

  static constexpr std::string_view kName = "Reachable";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("value", self.value);
    v.field("asDefinedInRule", self.as_defined_in_rule);
    v.field("matchedFrom", self.matched_from);
  }
  friend bool operator==(const Reachable&, const Reachable&) = default;
};

// A module reached under a reaches rule, with the path through which it is reached.
struct ReachedModule {
  std::string source;
  std::vector<MiniDependency> via;

  static constexpr std::string_view kName = "ReachedModule";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("source", self.source);
    v.field("via", self.via);
  }
  friend bool operator==(const ReachedModule&, const ReachedModule&) = default;
};

// Per rule, the modules that a module reaches.
struct Reaches {
  std::vector<ReachedModule> modules;
  std::string as_defined_in_rule;

  static constexpr std::string_view kName = "Reaches";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("modules", self.modules);
    v.field("asDefinedInRule", self.as_defined_in_rule);
  }
  friend bool operator==(const Reaches&, const Reaches&) = default;
};

// One module: its facts from the extractor, its outgoing edges and the evaluation's annotations.
// Optional fields keep absent apart from false and from an empty list.
struct Module {
  std::string source;
  std::vector<Dependency> dependencies;
  bool valid = true;
  std::optional<std::vector<std::string>> dependents;
  std::optional<bool> followable;
  std::optional<bool> matches_do_not_follow;
  std::optional<bool> matches_focus;
  std::optional<bool> matches_reaches;
  std::optional<bool> matches_highlight;
  std::optional<bool> core_module;
  std::optional<bool> could_not_resolve;
  std::optional<std::vector<DependencyType>> dependency_types;
  Box<std::string> license;
  std::optional<bool> orphan;
  std::optional<std::vector<Reachable>> reachable;
  std::optional<std::vector<Reaches>> reaches;
  std::optional<std::vector<RuleSummary>> rules;
  std::optional<bool> consolidated;
  std::optional<double> instability;
  std::optional<ExperimentalStats> experimental_stats;
  Box<std::string> checksum;
  std::optional<Language> language;
  Box<std::string> project;
  std::optional<std::vector<std::string>> namespaces;
  std::optional<Attribution> attribution;

  static constexpr std::string_view kName = "Module";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("source", self.source);
    v.field("dependencies", self.dependencies);
    v.field("valid", self.valid);
    v.optional("dependents", self.dependents);
    v.optional("followable", self.followable);
    v.optional("matchesDoNotFollow", self.matches_do_not_follow);
    v.optional("matchesFocus", self.matches_focus);
    v.optional("matchesReaches", self.matches_reaches);
    v.optional("matchesHighlight", self.matches_highlight);
    v.optional("coreModule", self.core_module);
    v.optional("couldNotResolve", self.could_not_resolve);
    v.optional("dependencyTypes", self.dependency_types);
    v.optional("license", self.license);
    v.optional("orphan", self.orphan);
    v.optional("reachable", self.reachable);
    v.optional("reaches", self.reaches);
    v.optional("rules", self.rules);
    v.optional("consolidated", self.consolidated);
    v.optional("instability", self.instability);
    v.optional("experimentalStats", self.experimental_stats);
    v.optional("checksum", self.checksum);
    v.optional("language", self.language);
    v.optional("project", self.project);
    v.optional("namespaces", self.namespaces);
    v.optional("attribution", self.attribution);
  }
  friend bool operator==(const Module&, const Module&) = default;
};

// Reads one module at a document reader's cursor, in the object or array form; false with the
// reader's error set on the first fault.
bool read_module(JsonReader& in, Module& out);

// Reads a module from an object (or array) value; any number kind is taken where a float is
// expected and null for an optional key is absent, so every cli_module_to_value result reads
// back. Errors carry no position.
Result<Module> cli_module_from_value(JsonValue value);

// Appends one module as a compact JSON object; the caller writes the surrounding list's brackets
// and commas. Fails only on a text that is not valid UTF-8.
Status cli_write_module_json(std::string& out, const Module& module);

// Writes every module as the next element of the array that the pretty writer has just opened;
// the caller closes the array.
void cli_write_module_list_json_pretty(const std::vector<Module>& modules, JsonTextWriter& w);

// The module as an object value, keys inserted in declaration order. Never fails.
JsonValue cli_module_to_value(const Module& module);

// Clears what an evaluation added, before a stored document is evaluated again: the module
// becomes valid and loses its rules, dependents, orphan, reachability, instability and filter
// marks; each dependency becomes valid and not circular and loses its rules, cycle and
// instability. The facts of the extractors and `consolidated` stay.
void clear_evaluation_results(Module& module);

}  // namespace aw::model
