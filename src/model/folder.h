// The folder and project aggregation records: `Folder` with its edges to and from other folders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/dependency.h"
#include "model/json_reader.h"
#include "model/json_value.h"
#include "model/json_writer.h"
#include "model/record.h"
#include "model/rule_summary.h"

namespace aw::model {

// A folder (or project) that depends on the folder that lists it.
struct FolderDependent {
  std::string name;

  static constexpr std::string_view kName = "FolderDependent";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("name", self.name);
  }
  friend bool operator==(const FolderDependent&, const FolderDependent&) = default;
};

// A folder-level edge: the folder depended on and the verdicts of the edge.
struct FolderDependency {
  std::string name;
  std::optional<double> instability;
  bool valid = true;
  bool circular = false;
  std::optional<StepPath> cycle;
  std::optional<std::vector<RuleSummary>> rules;

  static constexpr std::string_view kName = "FolderDependency";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("name", self.name);
    v.optional("instability", self.instability);
    v.field("valid", self.valid);
    v.field("circular", self.circular);
    v.optional("cycle", self.cycle);
    v.optional("rules", self.rules);
  }
  friend bool operator==(const FolderDependency&, const FolderDependency&) = default;
};

// One entry of `folders` or `projects`: a name, its edges and its coupling metrics.
struct Folder {
  std::string name;
  std::optional<std::vector<FolderDependent>> dependents;
  std::optional<std::vector<FolderDependency>> dependencies;
  std::int64_t module_count = 0;
  std::optional<std::int64_t> afferent_couplings;
  std::optional<std::int64_t> efferent_couplings;
  std::optional<double> instability;
  std::optional<ExperimentalStats> experimental_stats;

  static constexpr std::string_view kName = "Folder";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("name", self.name);
    v.optional("dependents", self.dependents);
    v.optional("dependencies", self.dependencies);
    v.field("moduleCount", self.module_count);
    v.optional("afferentCouplings", self.afferent_couplings);
    v.optional("efferentCouplings", self.efferent_couplings);
    v.optional("instability", self.instability);
    v.optional("experimentalStats", self.experimental_stats);
  }
  friend bool operator==(const Folder&, const Folder&) = default;
};

// Instability of a folder from its couplings: efferent / (afferent + efferent) in double
// precision, exactly 0 when both are 0.
double folder_instability(std::int64_t afferent_couplings, std::int64_t efferent_couplings);

// Readers at a document reader's cursor; null gives absent, otherwise a JSON array of records,
// each an object or an array of its values. False with the reader's error set on a fault.
bool read_optional_folder_list(JsonReader& in, std::optional<std::vector<Folder>>& out);
bool read_optional_folder_dependent_list(JsonReader& in,
                                         std::optional<std::vector<FolderDependent>>& out);
bool read_optional_folder_dependency_list(JsonReader& in,
                                          std::optional<std::vector<FolderDependency>>& out);

// Writes `key` and the folder list as the next entry of the object the writer has open: null
// when the list is absent, else an array of folder objects. The root writes `folders` and
// `projects` this way, each only when present. The pretty twin asks for a pretty writer.
void cli_write_folder_list_field_json(JsonTextWriter& w,
                                      std::string_view key,
                                      const std::optional<std::vector<Folder>>& folders);
void cli_write_folder_list_field_json_pretty(JsonTextWriter& w,
                                             std::string_view key,
                                             const std::optional<std::vector<Folder>>& folders);

// The folder list as a value: null when absent, else an array of folder objects.
JsonValue cli_folder_list_to_value(const std::optional<std::vector<Folder>>& folders);

// Adds `key` with cli_folder_list_to_value's value to an object under construction; an existing
// key keeps its place and takes the new value.
void cli_folder_list_field_to_value(JsonObject& object,
                                    std::string_view key,
                                    const std::optional<std::vector<Folder>>& folders);

}  // namespace aw::model
