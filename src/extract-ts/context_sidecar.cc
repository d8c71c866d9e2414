// The configuration object handed to the Node sidecar.
#include "extract-ts/context_sidecar.h"

#include <fmt/format.h>

#include "model/json_reader.h"
#include "model/json_writer.h"
#include "model/record_codec.h"

namespace aw::ts {

// Converts the options to JSON, then tries to write every member as text before the object is
// handed on.
Result<model::JsonValue> cruise_options_to_value(const model::TypeScriptOptions& options) {
  model::JsonValue value = model::to_json_value(options);
  // The loop and the insertion below need an object, so a value of another kind is replaced by an
  // empty one.
  if (!value.is_object()) {
    value = model::JsonObject();
  }
  // The sidecar must never run without the user's options (its exclusions among them): an
  // option that cannot be written is an error, not an empty object.
  for (const auto& member : value.as_object()) {
    // The text is scratch and is dropped; what counts is whether the writing succeeds. Members are
    // tried one by one so that the error can name the key.
    std::string text;
    if (auto written = model::append_json(text, member.value(), model::JsonStyle::kCompact);
        !written.has_value()) {
      return fail(ErrorKind::kInvalidInput,
                  fmt::format("the sidecar option `{}` cannot be written: {}", member.key(),
                              written.error().message),
                  std::string(member.key()));
    }
  }
  // Replaces a depth the user gave: `"maxDepth":3` goes out as 0.
  value.as_object().insert("maxDepth", model::JsonValue(0U));
  return value;
}

model::JsonValue add_sidecar_rule_passes(const model::JsonValue& options,
                                         const JsExtractionContext& context) {
  model::JsonArray rules;
  // A rule has the severity "ignore", an empty `from`, and a `to` with a single condition, such as
  // `{"license":"^$"}`.
  auto rule = [](std::string_view name, std::string_view key, model::JsonValue condition) {
    model::JsonObject r;
    r.append_new("name", model::JsonValue(name));
    r.append_new("severity", model::JsonValue(std::string_view("ignore")));
    r.append_new("from", model::JsonValue(model::JsonObject()));
    model::JsonObject to;
    to.append_new(key, std::move(condition));
    r.append_new("to", model::JsonValue(std::move(to)));
    return model::JsonValue(std::move(r));
  };
  // The two passes are independent; with both flags on, the licence rule comes before the
  // deprecation rule.
  if (context.resolver.look_up_licences) {
    rules.push_back(
        rule("archwarden-sidecar-licenses", "license", model::JsonValue(std::string_view("^$"))));
  }
  if (context.resolver.detect_deprecated) {
    rules.push_back(
        rule("archwarden-sidecar-deprecations", "dependencyTypes",
             model::JsonValue(model::JsonArray{model::JsonValue(std::string_view("deprecated"))})));
  }
  model::JsonObject out;
  // Without rules the key is left out, rather than written as an empty array.
  if (!rules.empty()) {
    out.append_new("forbidden", model::JsonValue(std::move(rules)));
  }
  out.append_new("options", options);
  return model::JsonValue(std::move(out));
}

}  // namespace aw::ts
