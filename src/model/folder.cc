// Folder metrics, and the readers and writers of folder and project lists.
#include "model/folder.h"

#include <utility>

namespace aw::model {

// Computes a folder's instability and carries optional folder lists between JSON text, values and
// records. The argument types select the codecs, so the describe methods of the records decide the
// layout. The pretty writer and the field-to-value function each delegate to their simpler
// neighbour, so a change there reaches both.
double folder_instability(std::int64_t afferent_couplings, std::int64_t efferent_couplings) {
  // Converting before adding avoids signed overflow when both counts are large.
  double total = static_cast<double>(afferent_couplings) + static_cast<double>(efferent_couplings);
  // With no couplings the division would be 0/0, which is NaN. Otherwise 1 afferent and 3 efferent
  // give 3 / 4 = 0.75.
  if (total == 0) {
    return 0;
  }
  return static_cast<double>(efferent_couplings) / total;
}

bool read_optional_folder_list(JsonReader& in, std::optional<std::vector<Folder>>& out) {
  return read_json(in, out);
}

bool read_optional_folder_dependent_list(JsonReader& in,
                                         std::optional<std::vector<FolderDependent>>& out) {
  return read_json(in, out);
}

bool read_optional_folder_dependency_list(JsonReader& in,
                                          std::optional<std::vector<FolderDependency>>& out) {
  return read_json(in, out);
}

void cli_write_folder_list_field_json(JsonTextWriter& w,
                                      std::string_view key,
                                      const std::optional<std::vector<Folder>>& folders) {
  // The key is written even for an absent list, so a caller that wants no entry must skip the
  // call.
  w.key(key);
  JsonCodec<std::optional<std::vector<Folder>>>::write(w, folders);
}

void cli_write_folder_list_field_json_pretty(JsonTextWriter& w,
                                             std::string_view key,
                                             const std::optional<std::vector<Folder>>& folders) {
  // The writer carries its style; both names exist because callers hold one writer per form.
  cli_write_folder_list_field_json(w, key, folders);
}

JsonValue cli_folder_list_to_value(const std::optional<std::vector<Folder>>& folders) {
  return to_json_value(folders);
}

void cli_folder_list_field_to_value(JsonObject& object,
                                    std::string_view key,
                                    const std::optional<std::vector<Folder>>& folders) {
  object.insert(key, cli_folder_list_to_value(folders));
}

}  // namespace aw::model
