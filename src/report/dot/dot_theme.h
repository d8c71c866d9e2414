// The dot theme: graph, node and edge attributes and two ordered lists of conditional entries
// (criteria to attributes) for modules and dependencies; the built-in default, the merge of a
// configured theme over it, and the painting of prepared modules. Pure; never fails.
#pragma once

#include "report/js_value.h"

namespace aw::report {

// A fresh default theme.
JsonValue default_dot_theme();
// The theme to draw with: the default, the configured theme alone when its `replace` is
// truthy, or the configured parts merged over the default.
JsonValue normalize_theme(const JsonValue* configured);
// The attributes of one module or dependency under a list of entries; earlier matching entries
// win per attribute.
JsonObject get_theme_attributes(const JsonValue& item, const JsonValue* entries);
// The module with `themeAttrs` and, for each dependency, `themeAttrs` and `hasExtraAttributes`.
JsonValue apply_theme(const JsonValue& theme, const JsonValue& module);
// The same on a module value taken over.
JsonValue apply_theme_to(const JsonValue& theme, JsonValue module);
// Whether a found value matches a wanted one: equal scalars, else the wanted value's text as a
// pattern searched in the found value's text.
bool value_matches_criterion(const JsonValue& found, const JsonValue& wanted);
// The configured entries (a list, or one truthy value) followed by the default ones.
JsonArray merge_theme_lists(const JsonValue* configured, const JsonValue* defaults);

}  // namespace aw::report
