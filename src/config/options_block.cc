// Reading the options block, the cache setting and the affected option.
#include "config/options_block.h"

#include <fmt/format.h>

#include <algorithm>

#include "config/configuration_error.h"
#include "config/language_options.h"
#include "model/json_reader.h"
#include "model/json_writer.h"
#include "model/options_schema.h"
#include "model/record.h"

namespace aw::config {

using model::JsonObject;
using model::JsonValue;

namespace {

// Starts with a semicolon because it continues the record reader's message; normalise_cache_option
// appends it when a cache record cannot be read.
constexpr std::string_view kCacheHint =
    "; use folder (a path), strategy (metadata or content) and compress (true or false)";

// Gives messages such as "invalid type: integer `5`, expected struct FilterOption". The place is
// missing on purpose: read_options_block puts it in front, so a reader that added its own would
// name it twice.
Failure type_fault(const JsonValue& found, std::string_view expected) {
  return fail(model::invalid_type_message(model::found_text(found), expected));
}

// Quotes the value as compact JSON, so `["a", 1]` appears as `["a",1]`. If the value cannot be
// written, the words "the value" take its place and the refusal still goes out. The doubled braces
// in the format print as single ones.
std::string cache_setting_refusal(const JsonValue& written) {
  Result<std::string> text = model::write_json_value(written, model::JsonStyle::kCompact);
  return fmt::format(
      "{} is not a cache setting; use true, false, a folder, or {{ folder, strategy, compress }}",
      text ? *text : std::string("the value"));
}

}  // namespace

// Used in two cases, `cache: true` and a cache record without `folder`, so both forms end up in
// the same place for a given layout.
std::string default_cache_folder(ConfigurationKind layout) {
  return layout == ConfigurationKind::kNative ? ".graph/cache"
                                              : "node_modules/.cache/voduvovuru-zarevad";
}

namespace {

// The TypeScript keys: the property names of the TypeScriptOptions schema, in their order.
const std::vector<std::string>& typescript_keys() {
  // The list is built on the first call and kept for the life of the process, so the reference
  // that is returned stays valid and the schema is asked only once.
  static const std::vector<std::string> keys = model::typescript_option_keys();
  return keys;
}

bool is_typescript_key(std::string_view key) {
  const std::vector<std::string>& keys = typescript_keys();
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// A key that fails this test is passed over by read_options_block without a message.
bool is_options_key(std::string_view key) {
  return std::find(kOptionsKeys.begin(), kOptionsKeys.end(), key) != kOptionsKeys.end();
}

// A text or an array becomes {path: value}; an object's list-valued `path` is joined with "|"
// (elements that are no text dropped). Other values stay for the reader to refuse.
void rewrite_filter_option(JsonObject& block, std::string_view key) {
  // Points into the block, which is changed in place. The caller must therefore pass its own copy
  // of the options, not the configuration itself.
  JsonValue* value = block.find(key);
  if (value == nullptr) {
    return;
  }
  JsonObject filter;
  if (value->is_string() || value->is_array()) {
    // From here on the value in the block has been moved from and is filled again only by the last
    // assignment, so no early return may be put in between.
    filter.append_new("path", std::move(*value));
  } else if (value->is_object()) {
    filter = std::move(value->as_object());
  } else {
    // Null and the other kinds stay as they are: read_filter_option turns null into "not set" and
    // refuses, for example, the number 5 with a message that quotes it.
    return;
  }
  // Serves both forms, since a bare list has just been wrapped as `path`. `["a", 1, "b"]` becomes
  // `a|b`, and an empty list becomes the empty text, so the filter still counts as set.
  if (JsonValue* path = filter.find("path"); path != nullptr && path->is_array()) {
    std::string joined;
    // A flag is used instead of testing whether `joined` is empty, because an empty first text
    // must still be followed by a separator: `["", "b"]` gives `|b`.
    bool first = true;
    for (const JsonValue& element : path->as_array()) {
      if (!element.is_string()) {
        continue;
      }
      if (!first) {
        joined += '|';
      }
      joined += element.as_string();
      first = false;
    }
    *path = JsonValue(joined);
  }
  *value = JsonValue(std::move(filter));
}

// Takes no substitutes for a boolean: the text "yes" is refused, and only null counts as not set.
Result<std::optional<bool>> read_flag(const JsonValue& value) {
  if (value.is_null()) {
    return std::optional<bool>();
  }
  if (!value.is_bool()) {
    return type_fault(value, "a boolean");
  }
  return std::optional<bool>(value.as_bool());
}

Result<std::optional<std::string>> read_text(const JsonValue& value) {
  if (value.is_null()) {
    return std::optional<std::string>();
  }
  if (!value.is_string()) {
    return type_fault(value, "a string");
  }
  return std::optional<std::string>(std::string(value.as_string()));
}

// Keeps a copy of the value as written and cannot fail, which is why its callers need no error
// path.
std::optional<JsonValue> read_any(const JsonValue& value) {
  return value.is_null() ? std::nullopt : std::optional<JsonValue>(value);
}

// Reads one key of the rest object into its field.
Status read_options_field(std::string_view key, const JsonValue& value, Options& out) {
  // Each table below pairs a key with a pointer to the field it fills, grouped by the type of the
  // field. A new option of one of these types needs a row here and its key in kOptionsKeys, or the
  // block reader skips it before this function runs.
  struct FilterField {
    std::string_view key;
    std::optional<FilterOption> Options::*field;
  };
  for (FilterField f :
       {FilterField{"focus", &Options::focus}, FilterField{"reaches", &Options::reaches},
        FilterField{"highlight", &Options::highlight}}) {
    if (key == f.key) {
      AW_TRY(out.*f.field, read_filter_option(value));
      return ok();
    }
  }
  struct AnyField {
    std::string_view key;
    std::optional<JsonValue> Options::*field;
  };
  for (AnyField f :
       {AnyField{"focusDepth", &Options::focus_depth}, AnyField{"collapse", &Options::collapse},
        AnyField{"progress", &Options::progress},
        AnyField{"reporterOptions", &Options::reporter_options},
        AnyField{"baseline", &Options::baseline}}) {
    if (key == f.key) {
      out.*f.field = read_any(value);
      return ok();
    }
  }
  struct FlagField {
    std::string_view key;
    std::optional<bool> Options::*field;
  };
  for (FlagField f : {FlagField{"forceDeriveDependents", &Options::force_derive_dependents},
                      FlagField{"skipAnalysisNotInRules", &Options::skip_analysis_not_in_rules},
                      FlagField{"metrics", &Options::metrics}}) {
    if (key == f.key) {
      AW_TRY(out.*f.field, read_flag(value));
      return ok();
    }
  }
  struct TextField {
    std::string_view key;
    std::optional<std::string> Options::*field;
  };
  for (TextField f : {TextField{"prefix", &Options::prefix}, TextField{"suffix", &Options::suffix},
                      TextField{"outputType", &Options::output_type},
                      TextField{"outputTo", &Options::output_to}}) {
    if (key == f.key) {
      AW_TRY(out.*f.field, read_text(value));
      return ok();
    }
  }
  // The value is already canonical at this point. A `true` would be refused by read_cache_setting,
  // so the block reader has to normalise the cache before it walks the keys.
  if (key == "cache") {
    AW_TRY(out.cache, read_cache_setting(value));
  } else if (key == "affected") {
    AW_TRY(out.affected, read_affected_option(value));
  } else if (key == "maxSourceFileSize") {
    AW_TRY(out.max_source_file_size, read_optional_u32(value));
  }
  // A key that no branch above matches leaves the options unchanged and is no fault.
  return ok();
}

}  // namespace

Result<std::optional<std::uint32_t>> read_optional_u32(const JsonValue& value) {
  return model::read_json_value<std::optional<std::uint32_t>>(value);
}

Result<std::optional<FilterOption>> read_filter_option(const JsonValue& value) {
  if (value.is_null()) {
    return std::optional<FilterOption>();
  }
  // A bare text or list is refused here as well; those forms are accepted in a configuration only
  // because rewrite_filter_option has turned them into objects first.
  if (!value.is_object()) {
    return type_fault(value, "struct FilterOption");
  }
  FilterOption filter;
  for (const model::JsonMember& m : value.as_object()) {
    if (m.key() == "path") {
      AW_TRY(filter.path, read_text(m.value()));
    } else if (m.key() == "depth") {
      AW_TRY(filter.depth, read_optional_u32(m.value()));
    }
  }
  // An object with neither key still gives a filter that is set, with both fields empty; only null
  // means that there is no filter.
  return std::optional<FilterOption>(std::move(filter));
}

Result<std::optional<AffectedOption>> read_affected_option(const JsonValue& value) {
  if (value.is_null()) {
    return std::optional<AffectedOption>();
  }
  if (value.is_bool()) {
    return std::optional<AffectedOption>(AffectedOption{value.as_bool()});
  }
  // An empty text is kept as a revision that is set but empty, which differs from a missing key.
  if (value.is_string()) {
    return std::optional<AffectedOption>(AffectedOption{std::string(value.as_string())});
  }
  return fail("data did not match any variant of untagged enum AffectedOption");
}

Result<std::variant<CacheOff, CacheOptions>> normalise_cache_option(const JsonValue& written,
                                                                    ConfigurationKind layout) {
  using Setting = std::variant<CacheOff, CacheOptions>;
  if (written.is_bool()) {
    if (!written.as_bool()) {
      return Setting(CacheOff{});
    }
    return Setting(CacheOptions{default_cache_folder(layout), CacheStrategy::kMetadata, {}});
  }
  // An empty text falls through to the next test, is no object either, and is refused there.
  if (written.is_string() && !written.as_string().empty()) {
    return Setting(CacheOptions{std::string(written.as_string()), CacheStrategy::kMetadata, {}});
  }
  if (!written.is_object()) {
    return fail(cache_setting_refusal(written));
  }
  // Works on a copy because the written value is const and the default folder may have to be
  // added.
  JsonObject record = written.as_object();
  // Only a missing key gets the default. An explicit `"folder": null` stays in the record, and the
  // reader then refuses it with "invalid type: null, expected a string".
  if (!record.contains("folder")) {
    record.append_new("folder", default_cache_folder(layout));
  }
  Result<CacheOptions> options = model::read_json_value<CacheOptions>(JsonValue(std::move(record)));
  if (!options) {
    return fail(options.error().message + std::string(kCacheHint));
  }
  // An empty folder would put the cache into the working folder; the text form refuses it, and
  // so does the record.
  if (options->folder.empty()) {
    // Passes the empty text instead of the record, so the message quotes `""` exactly as it does
    // for `cache: ""`.
    return fail(cache_setting_refusal(JsonValue("")));
  }
  return Setting(std::move(*options));
}

// Gives only `false` or an object, the two forms that read_cache_setting turns into a setting.
JsonValue cache_option_value(const std::variant<CacheOff, CacheOptions>& setting) {
  if (const auto* options = std::get_if<CacheOptions>(&setting)) {
    return model::to_json_value(*options);
  }
  return JsonValue(false);
}

Result<CacheSetting> read_cache_setting(const JsonValue& canonical) {
  if (canonical.is_null()) {
    return CacheSetting();
  }
  if (canonical.is_bool()) {
    if (canonical.as_bool()) {
      return fail("cache: true must be normalised to a folder first");
    }
    return CacheSetting(CacheOff{});
  }
  // If the record cannot be read, its own error is dropped and control falls to the general
  // message below. A record without `folder` therefore ends in "data did not match any variant".
  if (canonical.is_object()) {
    Result<CacheOptions> options = model::read_json_value<CacheOptions>(canonical);
    if (options) {
      return CacheSetting(std::move(*options));
    }
  }
  return fail("data did not match any variant of untagged enum Written");
}

namespace {

// The paths of `args`: a text split at white space, or the texts of a list; any other value
// names none, so a configuration that records something else there still loads.
std::vector<std::string> default_paths(const JsonValue* args) {
  std::vector<std::string> out;
  if (args == nullptr) {
    return out;
  }
  if (args->is_string()) {
    const std::string_view text = args->as_string();
    std::size_t i = 0;
    // Each pass skips blanks and then takes one path. For " a b" the passes yield `a` and `b`.
    // There is no quoting, so a path that contains a blank has to be given in the list form.
    while (i < text.size()) {
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) {
        ++i;
      }
      std::size_t end = i;
      while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n') {
        ++end;
      }
      // After trailing blanks both positions stand at the end of the text, and this test keeps an
      // empty path out.
      if (end > i) {
        out.emplace_back(text.substr(i, end - i));
      }
      i = end;
    }
  } else if (args->is_array()) {
    for (const JsonValue& item : args->as_array()) {
      // List elements are not split, so `"my dir"` stays one path; empty texts and other kinds of
      // value are skipped.
      if (item.is_string() && !item.as_string().empty()) {
        out.emplace_back(item.as_string());
      }
    }
  }
  return out;
}

}  // namespace

Result<OptionsBlock> read_options_block(const JsonObject& configuration, ConfigurationKind layout) {
  // A copy, because the filters and the cache are rewritten below while the caller's configuration
  // must stay unchanged.
  JsonObject block;
  if (const JsonValue* options = configuration.find("options");
      options != nullptr && options->is_object()) {
    block = options->as_object();
  }
  OptionsBlock out;
  // A text names a file and is only recorded. Every other value that is present, null included,
  // goes to the list reader, so a null here is a fault and not the same as a missing key.
  if (const JsonValue* known = block.find("knownViolations"); known && known->is_string()) {
    out.known_violations_file = std::string(known->as_string());
  } else if (known != nullptr) {
    Result<std::vector<KnownViolation>> list = known_violations_from_value(*known);
    if (!list) {
      return labelled_invalid("options.knownViolations", list.error().message);
    }
    out.known_violations = std::move(*list);
  }
  JsonObject typescript;
  // Goes through the schema's keys rather than the block's, so the order in which the user wrote
  // them does not reach the reader.
  for (const std::string& key : typescript_keys()) {
    if (const JsonValue* value = block.find(key)) {
      typescript.append_new(key, *value);
    }
  }
  // Has to come before the loop over the members, since read_filter_option takes objects only.
  for (std::string_view key : {"focus", "reaches", "highlight"}) {
    rewrite_filter_option(block, key);
  }
  // A missing `cache` skips this step and leaves the setting unset; a null one is found and
  // refused.
  if (JsonValue* cache = block.find("cache")) {
    Result<std::variant<CacheOff, CacheOptions>> setting = normalise_cache_option(*cache, layout);
    if (!setting) {
      return labelled_invalid("options.cache", setting.error().message);
    }
    *cache = cache_option_value(*setting);
  }
  // Runs even when no TypeScript key was given, so the typescript part is always filled from a
  // read object. A fault carries its own place, which yields messages such as "`options.parser`:
  // ...".
  std::variant<model::TypeScriptOptions, model::PlacedError> ts =
      model::read_json_value_placed<model::TypeScriptOptions>(JsonValue(std::move(typescript)));
  if (auto* error = std::get_if<model::PlacedError>(&ts)) {
    return placed_invalid("options", *error, "options (TypeScript)");
  }
  out.typescript = std::move(std::get<model::TypeScriptOptions>(ts));
  out.options.paths = default_paths(block.find("args"));
  for (const model::JsonMember& m : block) {
    const std::string_view key = m.key();
    // Leaves out the keys already handled above, the two that are accepted without being read
    // (`validate` and `rulesFile`), and unknown keys.
    if (is_typescript_key(key) || key == "args" || key == "validate" || key == "rulesFile" ||
        key == "knownViolations" || !is_options_key(key)) {
      continue;
    }
    // Members are read in the order they stand in the block, and the first fault ends the reading.
    Status read = read_options_field(key, m.value(), out.options);
    if (!read) {
      return labelled_invalid("options", read.error().message);
    }
  }
  return out;
}

}  // namespace aw::config
