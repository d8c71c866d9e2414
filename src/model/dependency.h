// One edge of the module graph (`Dependency`) and one step of a path (`MiniDependency`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/box.h"
#include "model/json_reader.h"
#include "model/record.h"
#include "model/rule_summary.h"
#include "model/step_path.h"
#include "model/vocab.h"

namespace aw::model {

// One step of a cycle or of a reaches path: a module (or folder) and the types of its edge.
struct MiniDependency {
  std::string name;
  std::vector<DependencyType> dependency_types;

  static constexpr std::string_view kName = "MiniDependency";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("name", self.name);
    v.field("dependencyTypes", self.dependency_types);
  }
  friend bool operator==(const MiniDependency&, const MiniDependency&) = default;
};

// A path of steps reads and writes as the list of its steps; a value that holds a path is read
// by sharing its steps.
template <>
struct JsonCodec<StepPath> {
  static bool read(JsonReader& in, StepPath& out) {
    std::vector<MiniDependency> entries;
    if (!JsonCodec<std::vector<MiniDependency>>::read(in, entries)) {
      return false;
    }
    out = StepPath(entries);
    return true;
  }
  static bool read(JsonValueReader& in, JsonValue& v, StepPath& out) {
    if (const StepPath* held = v.as_path()) {
      out = *held;
      return true;
    }
    std::vector<MiniDependency> entries;
    if (!JsonCodec<std::vector<MiniDependency>>::read(in, v, entries)) {
      return false;
    }
    out = StepPath(entries);
    return true;
  }
  static void write(JsonTextWriter& w, const StepPath& v) {
    w.begin_array();
    for (std::size_t i = 0; i < v.size(); ++i) {
      w.element();
      w.begin_object();
      w.key("name");
      w.string(v.name(i));
      w.key("dependencyTypes");
      w.value(v.types_value(i));
      w.end_object();
    }
    w.end_array();
  }
  static JsonValue to_value(const StepPath& v) { return JsonValue(v); }
};

// One outgoing edge of a module: the facts the extractor found and the verdicts of the evaluation.
// Optional fields keep absent apart from false and from an empty list.
struct Dependency {
  std::string module;
  std::optional<DependencyProtocol> protocol;
  Box<std::string> mime_type;
  std::string resolved;
  bool core_module = false;
  std::vector<DependencyType> dependency_types;
  Box<std::string> license;
  bool followable = false;
  bool dynamic = false;
  bool exotically_required = false;
  Box<std::string> exotic_require;
  std::optional<bool> matches_do_not_follow;
  bool could_not_resolve = false;
  std::optional<bool> pre_compilation_only;
  std::optional<bool> type_only;
  bool circular = false;
  std::optional<StepPath> cycle;
  ModuleSystem module_system = ModuleSystem::kCjs;
  bool valid = true;
  std::optional<std::vector<RuleSummary>> rules;
  std::optional<double> instability;
  std::optional<std::uint32_t> line;
  std::optional<std::uint32_t> column;
  std::optional<DependencyKind> dependency_kind;
  Box<std::string> member;
  std::optional<bool> sidecar;
  std::optional<bool> declared;
  std::optional<bool> approximate;

  static constexpr std::string_view kName = "Dependency";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("module", self.module);
    v.optional("protocol", self.protocol);
    v.optional("mimeType", self.mime_type);
    v.field("resolved", self.resolved);
    v.field("coreModule", self.core_module);
    v.field("dependencyTypes", self.dependency_types);
    v.optional("license", self.license);
    v.field("followable", self.followable);
    v.field("dynamic", self.dynamic);
    v.field("exoticallyRequired", self.exotically_required);
    v.optional("exoticRequire", self.exotic_require);
    v.optional("matchesDoNotFollow", self.matches_do_not_follow);
    v.field("couldNotResolve", self.could_not_resolve);
    v.optional("preCompilationOnly", self.pre_compilation_only);
    v.optional("typeOnly", self.type_only);
    v.field("circular", self.circular);
    v.optional("cycle", self.cycle);
    v.field("moduleSystem", self.module_system);
    v.field("valid", self.valid);
    v.optional("rules", self.rules);
    v.optional("instability", self.instability);
    v.optional("line", self.line);
    v.optional("column", self.column);
    v.optional("dependencyKind", self.dependency_kind);
    v.optional("member", self.member);
    v.optional("sidecar", self.sidecar);
    v.optional("declared", self.declared);
    v.optional("approximate", self.approximate);
  }
  friend bool operator==(const Dependency&, const Dependency&) = default;
};

// Readers at a document reader's cursor; false with the reader's error set on the first fault.
// A dependency or path step may be an object or an array of its values in key order.
bool read_dependency(JsonReader& in, Dependency& out);
// A JSON array of path steps; null and other kinds are type faults ("a sequence").
bool read_mini_dependency_list(JsonReader& in, std::vector<MiniDependency>& out);
// As read_mini_dependency_list, with null read as absent.
bool read_optional_mini_dependency_list(JsonReader& in,
                                        std::optional<std::vector<MiniDependency>>& out);

}  // namespace aw::model
