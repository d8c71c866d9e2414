// A configuration written in the other layout: the export of a native configuration in
// voduvovuru-zarevad's form (leaving out what that form cannot hold, each item with its reason),
// the regrouping of a flat configuration into the native layout, the expansion of a native
// configuration, and the texts they are written as. All work on the object as read, before any
// building.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "model/json_value.h"

namespace aw::config {

// One thing the export left out: where it was and why.
struct DroppedItem {
  std::string item;
  std::string reason;
  friend bool operator==(const DroppedItem&, const DroppedItem&) = default;
};

struct ExportResult {
  model::JsonObject object;
  std::vector<DroppedItem> dropped;  // in the order found
};

// The native object (consumed) in voduvovuru-zarevad's form; `folder` holds the configuration
// file (defines read their JSON files from it).
Result<ExportResult> export_to_voduvovuru_zarevad(model::JsonObject object,
                                                  const std::string& folder);

// A flat object regrouped into the native layout (lossless).
model::JsonObject regroup_native_layout(const model::JsonObject& object);

// A native object with its defines substituted and its shorthands expanded, in the native layout.
Result<model::JsonObject> expand_native_configuration(model::JsonObject object,
                                                      const std::string& folder);

enum class ConfigurationText : std::uint8_t { kYaml, kJson };
// The object as YAML or as pretty JSON (two-space indent, final newline).
Result<std::string> write_configuration_text(const model::JsonObject& object,
                                             ConfigurationText format);

// "nothing dropped\n", or the count and one "  {item}: {reason}\n" line per item.
std::string format_dropped_report(const std::vector<DroppedItem>& dropped);

}  // namespace aw::config
