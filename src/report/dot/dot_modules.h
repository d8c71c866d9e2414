// The preparation of module values for the dot writer: consolidation, order, cluster paths,
// labels, tooltips from the first broken rule, self-dependencies dropped, theme and links. Every
// step returns a new value; the inputs are never changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "report/js_value.h"

namespace aw::report {

enum class DotPreparation : std::uint8_t { kClustered, kFolders, kFlat };

// Whether label texts are written for Graphviz (&, < and > as entities) or as given.
enum class LabelMarkup : std::uint8_t { kAsGiven, kEscaped };

struct DotPrepareOptions {
  JsonValue theme;  // normalised
  std::string prefix;
  std::string suffix;
  std::optional<std::string> collapse_pattern;
  bool show_metrics = false;
  LabelMarkup markup = LabelMarkup::kEscaped;
};

// The prepared modules in output order.
JsonArray prepare_dot_modules(JsonArray modules,
                              DotPreparation kind,
                              const DotPrepareOptions& options);

// The module with `folder` and `path` (when its folder is not "."), `label` and `tooltip`.
JsonValue with_folder_labels(JsonValue module, bool show_metrics, LabelMarkup markup);
// The module with the flat `label` ("<dir/<BR/><B>base</B>>") and `tooltip`.
JsonValue flat_label(JsonValue module, bool show_metrics, LabelMarkup markup);
// " <FONT ...>{instability}</FONT>" for a module with `instability` when metrics are shown.
std::string metrics_label_part(const JsonValue& module, bool show_metrics);
// The module's `tooltip` from its first rule's name, and each dependency's `rule`.
JsonValue extract_first_transgression(JsonValue module);
// The module without dependencies that resolve to its own source.
JsonValue drop_self_dependencies(JsonValue module);
// The module with `URL`, unless it could not be resolved.
JsonValue add_url(JsonValue module, std::string_view prefix, std::string_view suffix);

// Stable-sorts module values by String(source) in UTF-16 order after reversing them, which is
// the order the module sort of the dot reporters gives (equal sources end reversed).
void sort_dot_modules(JsonArray& modules);

// Removes a key and keeps the order of the others.
void remove_key_in_order(JsonObject& object, std::string_view key);

}  // namespace aw::report
