// The language blocks read into records: `languages.python`, `languages.dotnet`, and the
// TypeScript block (its records live beside the option schema in model/options.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/config_vocab.h"
#include "model/json_value.h"
#include "model/options.h"
#include "model/patterns.h"
#include "model/record.h"

namespace aw::config {

using model::TypeScriptOptions;

struct PythonOptions {
  std::optional<std::string> version;  // chooses the standard-library snapshot
  std::optional<std::vector<std::string>> roots;
  std::optional<bool> stubs;  // whether .pyi files count as modules

  static constexpr std::string_view kName = "PythonOptions";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.optional("version", self.version);
    v.optional("roots", self.roots);
    v.optional("stubs", self.stubs);
  }
  friend bool operator==(const PythonOptions&, const PythonOptions&) = default;
};

// A folder of built assemblies, with an optional file filter.
struct DirectoryFilter {
  std::string dir;
  std::optional<std::string> filter;

  static constexpr std::string_view kName = "DirectoryFilter";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("dir", self.dir);
    v.optional("filter", self.filter);
  }
  friend bool operator==(const DirectoryFilter&, const DirectoryFilter&) = default;
};

struct DotnetOptions {
  std::optional<std::string> solution;
  std::optional<std::string> configuration;
  std::optional<std::string> target_framework;
  std::optional<model::Patterns> exclude_projects;
  std::optional<std::vector<std::string>> assemblies;
  std::optional<bool> include_dependencies;
  std::optional<std::vector<DirectoryFilter>> directories;
  std::optional<std::vector<std::string>> namespaces;
  std::optional<ExtractionMode> mode;

  static constexpr std::string_view kName = "DotnetOptions";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.optional("solution", self.solution);
    v.optional("configuration", self.configuration);
    v.optional("targetFramework", self.target_framework);
    v.optional("excludeProjects", self.exclude_projects);
    v.optional("assemblies", self.assemblies);
    v.optional("includeDependencies", self.include_dependencies);
    v.optional("directories", self.directories);
    v.optional("namespaces", self.namespaces);
    v.optional("mode", self.mode);
  }
  friend bool operator==(const DotnetOptions&, const DotnetOptions&) = default;
};

// Each reader consumes its value and returns the record or one message without a place.
Result<PythonOptions> python_options_from_value(model::JsonValue value);
Result<DotnetOptions> dotnet_options_from_value(model::JsonValue value);
Result<TypeScriptOptions> typescript_options_from_value(model::JsonValue value);

// The shared option values: null gives none. A path filter's inner faults all read "data did
// not match any variant of untagged enum PathFilter".
Result<std::optional<model::PathFilter>> path_filter_from_value(model::JsonValue value);
Result<std::optional<std::vector<model::DependencyType>>> dependency_type_list_from_value(
    model::JsonValue value);
Result<std::optional<std::vector<model::ModuleSystem>>> module_system_list_from_value(
    model::JsonValue value);

}  // namespace aw::config
