// The check the layout-and-merge fuzzer and its corpus replay share. The input is JSON text: an
// object goes through the layout resolution; a list of two objects is merged (the first over
// the second) after each went through the layout resolution. A merged object always holds an
// `options` object and never `extends`, and merging it over nothing gives it back unchanged.
#pragma once

#include <string_view>

#include "config/extends.h"
#include "config/layout.h"
#include "model/json_reader.h"

namespace aw::config::testing {

template <class Check>
void check_layout_and_merge(std::string_view input, Check check) {
  Result<model::JsonValue> v = model::parse_json(input);
  if (!v.has_value()) {
    return;
  }
  auto resolved = [&](const model::JsonValue& value) -> std::optional<model::JsonObject> {
    Result<ResolvedLayout> layout =
        resolve_configuration_layout(value.as_object(), ConfigurationKind::kUndecided);
    if (!layout.has_value()) {
      check(!layout.error().message.empty());
      return std::nullopt;
    }
    check(!layout->native || !layout->object.contains("rules"));
    return std::move(layout->object);
  };
  if (v->is_object()) {
    (void)resolved(*v);
    return;
  }
  if (!v->is_array() || v->as_array().size() != 2 || !v->as_array()[0].is_object() ||
      !v->as_array()[1].is_object()) {
    return;
  }
  std::optional<model::JsonObject> extending = resolved(v->as_array()[0]);
  std::optional<model::JsonObject> extended = resolved(v->as_array()[1]);
  if (!extending || !extended) {
    return;
  }
  extending->remove("extends");
  extended->remove("extends");
  Result<model::JsonObject> merged = merge_extended_configuration(*extending, *extended);
  if (!merged.has_value()) {
    check(!merged.error().message.empty());
    return;
  }
  const model::JsonValue* options = merged->find("options");
  check(options != nullptr && options->is_object() && !merged->contains("extends"));
  Result<model::JsonObject> again = merge_extended_configuration(*merged, model::JsonObject());
  check(again.has_value() && *again == *merged);
}

}  // namespace aw::config::testing
