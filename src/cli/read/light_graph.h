// The light view of a saved result that `can-import` works on: of each module its source,
// dependencies, language, namespaces and project; of each dependency seven keys; of the code
// layer the file, files and assembly of each type. Every key a light record does not name is
// skipped (it must still be well-formed JSON), and vocabulary words stay plain texts, so a whole
// result document reads as a light graph.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/record.h"

namespace aw::cli {

struct LightDependency {
  std::string resolved;
  std::optional<std::vector<std::string>> dependency_types;
  std::optional<bool> core_module;
  std::optional<bool> could_not_resolve;
  std::optional<std::string> license;
  std::optional<double> instability;
  std::optional<std::string> dependency_kind;

  static constexpr std::string_view kName = "LightDependency";
  static constexpr model::UnknownKeys kUnknownKeys = model::UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("resolved", self.resolved);
    v.optional("dependencyTypes", self.dependency_types);
    v.optional("coreModule", self.core_module);
    v.optional("couldNotResolve", self.could_not_resolve);
    v.optional("license", self.license);
    v.optional("instability", self.instability);
    v.optional("dependencyKind", self.dependency_kind);
  }
  friend bool operator==(const LightDependency&, const LightDependency&) = default;
};

struct LightModule {
  std::string source;
  std::vector<LightDependency> dependencies;
  std::optional<std::string> language;
  std::optional<std::vector<std::string>> namespaces;
  std::optional<std::string> project;

  static constexpr std::string_view kName = "LightModule";
  static constexpr model::UnknownKeys kUnknownKeys = model::UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("source", self.source);
    v.defaulted("dependencies", self.dependencies);
    v.optional("language", self.language);
    v.optional("namespaces", self.namespaces);
    v.optional("project", self.project);
  }
  friend bool operator==(const LightModule&, const LightModule&) = default;
};

// A type element of the code layer: `file` is the element's location file.
struct LightType {
  std::optional<std::string> file;
  std::vector<std::string> files;
  std::optional<std::string> assembly;

  static constexpr std::string_view kName = "LightType";
  static constexpr model::UnknownKeys kUnknownKeys = model::UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.optional("file", self.file);
    v.defaulted("files", self.files);
    v.optional("assembly", self.assembly);
  }
  friend bool operator==(const LightType&, const LightType&) = default;
};

struct LightCode {
  std::vector<LightType> types;

  static constexpr std::string_view kName = "LightCode";
  static constexpr model::UnknownKeys kUnknownKeys = model::UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.defaulted("types", self.types);
  }
  friend bool operator==(const LightCode&, const LightCode&) = default;
};

struct LightGraph {
  std::vector<LightModule> modules;
  std::optional<LightCode> code;

  static constexpr std::string_view kName = "LightGraph";
  static constexpr model::UnknownKeys kUnknownKeys = model::UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("modules", self.modules);
    v.optional("code", self.code);
  }
  friend bool operator==(const LightGraph&, const LightGraph&) = default;
};

}  // namespace aw::cli
