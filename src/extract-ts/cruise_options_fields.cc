/*
 * Turns single cruise options into JSON members. The helpers at the top build the nested shapes,
 * and the public writers below insert the finished value into the caller's object under the
 * caller's key. Through the writers runs a distinction that readers of the JSON depend on: an
 * option that is absent becomes null, while one that is set but empty becomes `[]` or `{}`.
 */
#include "extract-ts/cruise_options_fields.h"

#include <utility>
#include <variant>

#include "model/vocabulary.h"

namespace aw::ts {

namespace {

// An empty list gives an empty array, not null.
model::JsonValue texts_value(const std::vector<std::string>& texts) {
  model::JsonArray out;
  out.reserve(texts.size());
  for (const std::string& t : texts) {
    out.emplace_back(t);
  }
  return out;
}

// Keeps the form the patterns were given in: the string `a` is written as `"a"`, a list holding
// just `a` as `["a"]`.
model::JsonValue patterns_value(const model::Patterns& patterns) {
  if (const auto* one = std::get_if<std::string>(&patterns.form)) {
    return model::JsonValue(*one);
  }
  return texts_value(std::get<std::vector<std::string>>(patterns.form));
}

// Tests whether a part is set, not what it holds: an empty type list is written as `[]` and a
// `dynamic` of false as `false`. The keys come out in the order path, dependencyTypes, dynamic.
model::JsonValue compound_filter_value(const model::CompoundFilter& filter) {
  model::JsonObject out;
  if (filter.path) {
    out.append_new("path", patterns_value(*filter.path));
  }
  if (filter.dependency_types) {
    model::JsonArray types;
    types.reserve(filter.dependency_types->size());
    for (model::DependencyType t : *filter.dependency_types) {
      // The types are written as their vocabulary words, such as `npm-dev`, in list order.
      types.emplace_back(model::word_of(t));
    }
    out.append_new("dependencyTypes", std::move(types));
  }
  if (filter.dynamic) {
    out.append_new("dynamic", *filter.dynamic);
  }
  return out;
}

}  // namespace

void optional_string_list_field_to_value(model::JsonObject& object,
                                         std::string_view key,
                                         const std::optional<std::vector<std::string>>& list) {
  // An absent list is null and an empty one is `[]`.
  object.insert(key, list ? texts_value(*list) : model::JsonValue());
}

void optional_json_field_to_value(model::JsonObject& object,
                                  std::string_view key,
                                  const std::optional<model::JsonValue>& value) {
  object.insert(key, value ? *value : model::JsonValue());
}

void path_filter_field_to_value(model::JsonObject& object,
                                std::string_view key,
                                const std::optional<model::PathFilter>& filter) {
  // A default JSON value is null, which is what remains when there is no filter.
  model::JsonValue out;
  if (filter) {
    if (const auto* patterns = std::get_if<model::Patterns>(&filter->form)) {
      out = patterns_value(*patterns);
    } else {
      // The form holds either patterns or a compound filter, so this `std::get` cannot fail once
      // the test above did.
      out = compound_filter_value(std::get<model::CompoundFilter>(filter->form));
    }
  }
  object.insert(key, std::move(out));
}

void file_reference_field_to_value(model::JsonObject& object,
                                   std::string_view key,
                                   const std::optional<model::FileReference>& reference) {
  // Three outcomes: null without a reference, `{}` for a reference without a file name, and
  // `{"fileName":"b.json"}` for one that names a file.
  model::JsonValue out;
  if (reference) {
    model::JsonObject o;
    if (reference->file_name) {
      o.append_new("fileName", *reference->file_name);
    }
    out = std::move(o);
  }
  object.insert(key, std::move(out));
}

// The settings come by reference and not as an optional, so this writer has no null case.
void cached_input_file_system_to_value(model::JsonObject& object,
                                       std::string_view key,
                                       const model::CachedInputFileSystem& settings) {
  model::JsonObject o;
  if (settings.cache_duration) {
    o.append_new("cacheDuration", *settings.cache_duration);
  }
  object.insert(key, std::move(o));
}

void max_depth_field_to_value(model::JsonObject& object,
                              std::string_view key,
                              std::uint8_t max_depth) {
  // Widened so that the depth is stored through the 32-bit integer form of a JSON value; the range
  // stays 0 to 255.
  object.insert(key, static_cast<std::uint32_t>(max_depth));
}

}  // namespace aw::ts
