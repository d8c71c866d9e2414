// Defines substitution: "${name}" in a pattern-valued key is replaced by the define's value, an
// alternation of regular-expression-escaped texts selected from a JSON file.
//
// A define's `select` is a small path language over the file's document:
//   select  = piece { "." piece }            (empty pieces are skipped)
//   piece   = [ key ] { "[" step "]" }       (key: the text before the first "[")
//   step    = "*" | [ "+" ] digits           (every element or member value; one element)
// A missing or empty `select` takes the whole document; a single selected array stands for its
// elements. Every failure is "defines `{name}`: {message}".
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "config/define.h"
#include "model/json_value.h"

namespace aw::config {

// The keys under which references are replaced and refused.
inline constexpr std::array<std::string_view, 20> kDefinePatternKeys{
    "via",         "path",        "focus",         "viaNot",          "layers",
    "pathNot",     "license",     "viaOnly",       "reaches",         "exclude",
    "pattern",     "collapse",    "highlight",     "licenseNot",      "viaSomeNot",
    "includeOnly", "doNotFollow", "exoticRequire", "collapsePattern", "exoticRequireNot",
};

// Whether a value sits under a pattern key.
enum class UnderPatternKey : std::uint8_t { kNo, kYes };

// One step of a parsed `select`.
struct SelectKey {
  std::string name;
};
struct SelectIndex {
  std::uint64_t index = 0;
};
struct SelectAll {};
using SelectStep = std::variant<SelectKey, SelectIndex, SelectAll>;

// Resolves every define of the object's `defines` (fromJson relative to `base`, and inside
// `root`), replaces their references in the pattern-valued keys of every other top-level entry,
// then refuses the first reference left that names no define. The object is changed in place;
// after a failure it may hold some substitutions.
Status substitute_defines(model::JsonObject& object,
                          const std::filesystem::path& base,
                          const std::filesystem::path& root);

// The value of one define: the selected texts, escaped and joined with `joinWith` ("|").
Result<std::string> resolve_define(std::string_view name,
                                   const Define& define,
                                   const std::filesystem::path& base,
                                   const std::filesystem::path& root);

// Parses a `select` text; the message is without the define's name.
Result<std::vector<SelectStep>> parse_select(std::string_view select);

// The values one step selects from the current list, in list order.
std::vector<const model::JsonValue*> apply_select_step(
    const std::vector<const model::JsonValue*>& current, const SelectStep& step);

// A selected string unchanged, a number as JSON writes it, a boolean as its word; none for
// null, an array or an object.
std::optional<std::string> selected_value_text(const model::JsonValue& value);

// Replaces the references of every define (in name order) in the strings under pattern keys.
void substitute_in_value(model::JsonValue& value,
                         const std::map<std::string, std::string>& defines,
                         UnderPatternKey under);

// The first name referenced ("${" letters, digits or "_" "}") in a string under a pattern key.
std::optional<std::string> find_undefined_define(const model::JsonValue& value,
                                                 UnderPatternKey under);

}  // namespace aw::config
