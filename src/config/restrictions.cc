// Readers of the rule sides and the via forms.
#include "config/restrictions.h"

#include <fmt/format.h>

namespace aw::config {

using model::JsonValue;

// Reads the sides of a rule from JSON values and reports which scope keys a side has set. The
// from_value functions pass the value to the generic record reader, which comes to the ViaForm
// codec for `via` and `viaOnly`. That codec accepts an object with an unknown key but records the
// key in the ViaObject, and ToRestriction::check later turns it into an error that can name the
// side's key as well.
std::vector<std::string_view> LanguageScope::set_keys() const {
  std::vector<std::string_view> keys;
  if (language) {
    keys.push_back("language");
  }
  const std::pair<std::string_view, const model::Box<Patterns>*> patterns[] = {
      {"namespace", &namespace_}, {"namespaceNot", &namespace_not},
      {"project", &project},      {"projectNot", &project_not},
      {"assembly", &assembly},    {"assemblyNot", &assembly_not},
  };
  for (const auto& [key, value] : patterns) {
    if (value->has_value()) {
      keys.push_back(key);
    }
  }
  return keys;
}

std::vector<std::string_view> ToRestriction::set_edge_scope_keys() const {
  std::vector<std::string_view> keys = language_scope.set_keys();
  if (dependency_kind) {
    keys.push_back("dependencyKind");
  }
  if (dependency_kind_not) {
    keys.push_back("dependencyKindNot");
  }
  return keys;
}

// An empty string means no objection. `via` is looked at first, so when both forms hold a stray
// key only the one in `via` is reported.
std::string ToRestriction::check(const ToRestriction& to) {
  const std::pair<std::string_view, const model::Box<ViaForm>*> vias[] = {
      {"via", &to.via}, {"viaOnly", &to.via_only}};
  for (const auto& [key, via] : vias) {
    if (!via->has_value()) {
      continue;
    }
    const auto* object = std::get_if<ViaObject>(&(*via)->form);
    if (object != nullptr && object->stray_key) {
      return fmt::format(
          "`{}.{}` is not a key voduvovuru-zarevad or Archwarden defines; the keys here are "
          "path, pathNot, dependencyTypes, dependencyTypesNot",
          key, *object->stray_key);
    }
  }
  return {};
}

Result<FromRestriction> from_restriction_from_value(JsonValue value) {
  return model::read_json_value<FromRestriction>(std::move(value));
}

Result<ToRestriction> to_restriction_from_value(JsonValue value) {
  return model::read_json_value<ToRestriction>(std::move(value));
}

Result<ModuleRestriction> module_restriction_from_value(JsonValue value) {
  return model::read_json_value<ModuleRestriction>(std::move(value));
}

Result<Patterns> patterns_from_value(JsonValue value) {
  return model::read_json_value<Patterns>(std::move(value));
}

Result<std::optional<ViaForm>> via_form_from_value(JsonValue value) {
  return model::read_json_value<std::optional<ViaForm>>(std::move(value));
}

}  // namespace aw::config

namespace aw::model {

namespace {
// Must agree with the keys in ViaObject::describe: a key described there but absent here would be
// read and still be reported as stray.
constexpr std::string_view kViaKeys[] = {"path", "pathNot", "dependencyTypes",
                                         "dependencyTypesNot"};
}

bool JsonCodec<config::ViaForm>::read(JsonValueReader& in, JsonValue& v, config::ViaForm& out) {
  {
    // A scratch reader keeps the fault of a failed attempt out of `in`, and the copy leaves `v`
    // whole for the steps below.
    JsonValueReader attempt{ValueSource::kContent, {}};
    JsonValue copy = v;
    Patterns p;
    if (JsonCodec<Patterns>::read(attempt, copy, p)) {
      out.form = std::move(p);
      return true;
    }
  }
  // ViaObject skips unknown keys, so they have to be found here. `{"pathnot": "x"}` reads as an
  // object with no field set, and only stray_key tells it from `{}`.
  std::optional<std::string> stray;
  if (v.is_object()) {
    for (const JsonMember& m : v.as_object()) {
      bool known = false;
      for (std::string_view k : kViaKeys) {
        known = known || k == m.key();
      }
      if (!known) {
        stray.emplace(m.key());
        break;
      }
    }
  }
  // An array is read by position: `["src", null]` fails as patterns, then gives path `src` and no
  // pathNot.
  if (v.is_object() || v.is_array()) {
    JsonValueReader attempt{ValueSource::kContent, {}};
    JsonValue copy = v;
    config::ViaObject object;
    if (JsonCodec<config::ViaObject>::read(attempt, copy, object)) {
      object.stray_key = std::move(stray);
      out.form = std::move(object);
      return true;
    }
  }
  return in.fail("data did not match any variant of untagged enum ViaForm");
}

void JsonCodec<config::ViaForm>::write(JsonTextWriter& w, const config::ViaForm& v) {
  // The visitor receives a const reference, while the codecs are specialised for the plain type.
  std::visit([&w](const auto& a) { JsonCodec<std::remove_cvref_t<decltype(a)>>::write(w, a); },
             v.form);
}

JsonValue JsonCodec<config::ViaForm>::to_value(const config::ViaForm& v) {
  return std::visit(
      [](const auto& a) { return JsonCodec<std::remove_cvref_t<decltype(a)>>::to_value(a); },
      v.form);
}

}  // namespace aw::model
