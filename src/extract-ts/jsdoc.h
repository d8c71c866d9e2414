// Module references inside documentation comments: `@import` tags and `import("x")` in the
// type expressions of the tags that carry a type.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/vocab.h"

namespace aw::ts {

// One tag of a comment: its name (ASCII letters, digits, `_`) and its body up to the next tag.
struct JsdocTag {
  std::string_view name;
  std::string_view body;
};

// The tags of a comment text in order.
std::vector<JsdocTag> jsdoc_tags(std::string_view comment);

// The (specifier, dependency types) pairs of one comment text (from after `/*` to before `*/`):
// first the `@import` tags, then the `import("...")` references of each collected type.
std::vector<std::pair<std::string, std::vector<model::DependencyType>>> extract_jsdoc_imports(
    std::string_view comment);

// The specifier of one `@import` tag body, or none.
std::optional<std::string> jsdoc_import_tag_specifier(std::string_view body);

// The text between the first `{` (after leading white space) and its matching `}`.
std::optional<std::string_view> jsdoc_braced_type(std::string_view text);

// A type written without braces: up to the first white space outside brackets.
std::optional<std::string_view> jsdoc_bare_type(std::string_view text);

}  // namespace aw::ts
