// The dot theme.
#include "report/dot/dot_theme.h"

#include <initializer_list>
#include <utility>

#include "report/reporter_options.h"
#include "rules/pattern_cache.h"

namespace aw::report {
namespace {

using Pairs = std::initializer_list<std::pair<std::string_view, JsonValue>>;

// Builds the theme that colours the graph and turns it into attribute text on each module and
// dependency. Control runs in two stages: normalize_theme settles one theme from the defaults and
// the configuration, then apply_theme_to runs per module and asks get_theme_attributes for the
// attributes of the module and of its dependencies. That function tests each entry through
// entry_matches, key_holds and value_matches_criterion, and merges the attributes of those that
// match. The order of entries carries meaning throughout, because the first match to set an
// attribute keeps it.
JsonValue object_of(Pairs pairs) {
  JsonObject o;
  for (const auto& [k, v] : pairs) {
    o.insert(k, v);
  }
  return JsonValue(std::move(o));
}

// Gives the entry a single criterion, in the same shape a configured theme uses, so defaults and
// configured entries go through the same matching. For example, key "orphan" with true becomes
// criteria {orphan: true} beside the attributes object.
JsonValue entry(std::string_view key, JsonValue wanted, Pairs attributes) {
  JsonObject e;
  e.insert("criteria", object_of({{key, std::move(wanted)}}));
  e.insert("attributes", object_of(attributes));
  return JsonValue(std::move(e));
}

// The pattern is searched in the module's source text, so "\\.json$" matches "src/a.json" but not
// "src/a.json.ts".
JsonValue source_entry(std::string_view pattern, std::string_view fill) {
  return entry("source", JsonValue(pattern), {{"fillcolor", JsonValue(fill)}});
}

// As a wanted value, a list is met when one of its words matches; key_holds does not ask for all
// of them.
JsonValue types(std::initializer_list<std::string_view> words) {
  JsonArray a;
  for (std::string_view w : words) {
    a.emplace_back(w);
  }
  return JsonValue(std::move(a));
}

// The truthy value at a path of member names and array indices, without copying it; the
// copying lookup answers the paths that read a length or a character of a text.
const JsonValue* truthy_at_path(const JsonValue& item,
                                std::string_view path,
                                std::optional<JsonValue>& holder) {
  // The result points into item or into holder, so both must outlive its use.
  const JsonValue* at = &item;
  if (path.empty() || !is_js_truthy(at)) {
    return nullptr;
  }
  std::size_t start = 0;
  // Example: "rules[0].severity" gives "rules", "0", an empty piece between "]" and ".", then
  // "severity". After the last piece, start is size + 1, which ends the loop.
  while (start <= path.size()) {
    // A plain scan: find_first_of runs a memchr per separator, which dominates on the short
    // criteria paths read for every module and dependency.
    std::size_t end = start;
    while (end < path.size() && path[end] != '.' && path[end] != '[' && path[end] != ']') {
      ++end;
    }
    std::string_view piece = path.substr(start, end - start);
    start = end + 1;
    // Adjacent separators such as "]." enclose nothing, so the empty piece is passed over instead
    // of being looked up as a name.
    if (piece.empty()) {
      continue;
    }
    if (at->is_object()) {
      at = at->find(piece);
    } else if (at->is_array() && piece != "length") {
      // An index is "0" or digits without a leading zero, so "01" finds nothing in an array. The
      // limit of 15 digits keeps the sum below far within 64 bits.
      std::optional<std::uint64_t> index;
      if (piece == "0" || (piece[0] != '0' && piece.size() <= 15 &&
                           piece.find_first_not_of("0123456789") == std::string_view::npos)) {
        index = 0;
        for (char c : piece) {
          *index = *index * 10 + static_cast<std::uint64_t>(c - '0');
        }
      }
      const JsonArray& a = at->as_array();
      at = index && *index < a.size() ? &a[*index] : nullptr;
    } else {
      // The copying lookup starts again from the whole item with the whole path, not from the
      // place reached so far. Its result is kept in holder because no existing value could be
      // pointed to.
      holder = get_truthy_value_at_path(&item, path);
      return holder ? &*holder : nullptr;
    }
    if (at == nullptr) {
      return nullptr;
    }
  }
  return is_js_truthy(at) ? at : nullptr;
}

// With a list on either side, one matching pair is enough. Found ["local", "type-import"] against
// wanted ["type-import", "type-only"] holds through "type-import"; an empty list on either side
// holds for nothing.
bool key_holds(const JsonValue& item, std::string_view path, const JsonValue& wanted) {
  std::optional<JsonValue> holder;
  const JsonValue* found = truthy_at_path(item, path, holder);
  // A missing value and a falsy one look the same here, so a criterion that wants false, such as
  // {orphan: false}, is not met by an item whose orphan is false.
  if (found == nullptr) {
    return false;
  }
  if (found->is_array()) {
    const JsonArray& f = found->as_array();
    if (wanted.is_array()) {
      for (const JsonValue& w : wanted.as_array()) {
        for (const JsonValue& x : f) {
          if (value_matches_criterion(x, w)) {
            return true;
          }
        }
      }
      return false;
    }
    for (const JsonValue& x : f) {
      if (value_matches_criterion(x, wanted)) {
        return true;
      }
    }
    return false;
  }
  if (wanted.is_array()) {
    for (const JsonValue& w : wanted.as_array()) {
      if (value_matches_criterion(*found, w)) {
        return true;
      }
    }
    return false;
  }
  return value_matches_criterion(*found, wanted);
}

// All criteria must hold together. Absent or null criteria match nothing, while an empty object
// matches every item because no criterion can fail.
bool entry_matches(const JsonValue& item, const JsonValue& e) {
  const JsonValue* criteria = member(&e, "criteria");
  if (criteria == nullptr || criteria->is_null()) {
    return false;
  }
  // Criteria of another kind, such as a bare true or a text, hold no keys to test and count as
  // met.
  if (!criteria->is_object()) {
    return true;
  }
  for (const auto& m : criteria->as_object()) {
    if (!key_holds(item, m.key(), m.value())) {
      return false;
    }
  }
  return true;
}

}  // namespace

JsonValue default_dot_theme() {
  JsonObject t;
  t.insert("graph", object_of({{"rankdir", "LR"},
                               {"splines", "true"},
                               {"overlap", "false"},
                               {"nodesep", "0.16"},
                               {"ranksep", "0.18"},
                               {"fontname", "Helvetica-bold"},
                               {"fontsize", "9"},
                               {"style", "rounded,bold,filled"},
                               {"fillcolor", "#ffffff"},
                               {"compound", "true"}}));
  t.insert("node", object_of({{"shape", "box"},
                              {"style", "rounded, filled"},
                              {"height", "0.2"},
                              {"color", "black"},
                              {"fillcolor", "#ffffcc"},
                              {"fontcolor", "black"},
                              {"fontname", "Helvetica"},
                              {"fontsize", JsonValue(9)}}));
  t.insert("edge", object_of({{"arrowhead", "normal"},
                              {"arrowsize", "0.6"},
                              {"penwidth", "2.0"},
                              {"color", "#00000033"},
                              {"fontname", "Helvetica"},
                              {"fontsize", "9"}}));
  // The order below is a priority list per attribute. An orphan "a.json" meets both the orphan and
  // the json entry and is filled "#ccffcc", since orphan comes first; if it is highlighted too, it
  // keeps that fill and still gains penwidth 2 from the last entry.
  JsonArray modules;
  modules.push_back(entry("consolidated", JsonValue(true), {{"shape", "box3d"}}));
  // Index 0 means that the first rule in the module's list decides the colour; later rules are not
  // looked at.
  modules.push_back(
      entry("rules[0].severity", "error", {{"fontcolor", "red"}, {"color", "red"}}));
  modules.push_back(
      entry("rules[0].severity", "warn", {{"fontcolor", "orange"}, {"color", "orange"}}));
  modules.push_back(entry("rules[0].severity", "info", {{"fontcolor", "blue"}, {"color", "blue"}}));
  modules.push_back(entry("coreModule", JsonValue(true), {{"color", "grey"}, {"fontcolor", "grey"}}));
  modules.push_back(
      entry("source", "node_modules", {{"fillcolor", "#c40b0a1a"}, {"fontcolor", "#c40b0a"}}));
  modules.push_back(entry("matchesDoNotFollow", JsonValue(true), {{"shape", "folder"}}));
  modules.push_back(entry("orphan", JsonValue(true), {{"fillcolor", "#ccffcc"}}));
  modules.push_back(source_entry("\\.json$", "#ffee44"));
  modules.push_back(source_entry("\\.jsx$", "#ffff77"));
  modules.push_back(source_entry("\\.vue$", "#41f083"));
  modules.push_back(source_entry("\\.([cm]?ts)$", "#ddfeff"));
  modules.push_back(source_entry("\\.tsx$", "#bbfeff"));
  modules.push_back(source_entry("\\.svelte$", "#febbff"));
  modules.push_back(source_entry("(\\.coffee|\\.litcoffee|\\.coffee\\.md)$", "#eeccaa"));
  modules.push_back(source_entry("(\\.csx|\\.cjsx)$", "#eebb77"));
  modules.push_back(source_entry("\\.ls$/g", "pink"));
  modules.push_back(
      entry("matchesHighlight", JsonValue(true), {{"fillcolor", "lime"}, {"penwidth", JsonValue(2)}}));
  t.insert("modules", JsonValue(std::move(modules)));
  // Attributes from several entries combine: a circular, type-only dependency takes arrowhead
  // "normalnoneodot" from the circular entry and penwidth "1.0" from the type entry, whose own
  // arrowhead comes too late.
  JsonArray deps;
  deps.push_back(entry("rules[0].severity", "error", {{"fontcolor", "red"}, {"color", "red"}}));
  deps.push_back(entry("rules[0].severity", "warn", {{"fontcolor", "orange"}, {"color", "orange"}}));
  deps.push_back(entry("rules[0].severity", "info", {{"fontcolor", "blue"}, {"color", "blue"}}));
  deps.push_back(entry("dynamic", JsonValue(true), {{"style", "dashed"}}));
  deps.push_back(entry("circular", JsonValue(true), {{"arrowhead", "normalnoneodot"}}));
  deps.push_back(entry("dependencyTypes",
                       types({"pre-compilation-only", "triple-slash-type-reference", "type-import",
                              "type-only"}),
                       {{"arrowhead", "onormal"}, {"penwidth", "1.0"}}));
  deps.push_back(entry("dependencyTypes", types({"export"}), {{"arrowhead", "inv"}}));
  // A plain text is a pattern tried on each dependency type, so the "npm" entry below also matches
  // a type such as "npm-dev".
  deps.push_back(entry("dependencyTypes", "core", {{"style", "dashed"}, {"penwidth", "1.0"}}));
  deps.push_back(entry("dependencyTypes", "npm", {{"penwidth", "1.0"}}));
  t.insert("dependencies", JsonValue(std::move(deps)));
  return JsonValue(std::move(t));
}

// Configured entries go in front because get_theme_attributes lets earlier matches win; the other
// order would let defaults override the configuration.
JsonArray merge_theme_lists(const JsonValue* configured, const JsonValue* defaults) {
  JsonArray out;
  if (const JsonArray* c = as_array(configured)) {
    out = *c;
  } else if (is_js_truthy(configured)) {
    out.push_back(*configured);
  }
  if (const JsonArray* d = as_array(defaults)) {
    out.insert(out.end(), d->begin(), d->end());
  }
  return out;
}

JsonValue normalize_theme(const JsonValue* configured) {
  JsonValue def = default_dot_theme();
  if (!is_js_truthy(configured)) {
    return def;
  }
  // A replacing theme is returned as it stands, so a section it leaves out is not filled from the
  // defaults.
  if (configured->is_object() && is_js_truthy(member(configured, "replace"))) {
    return *configured;
  }
  // A truthy value that is not an object, such as true, has no sections to merge; the result then
  // equals the defaults.
  const JsonValue* c = configured->is_object() ? configured : nullptr;
  JsonObject out;
  // These three merge attribute by attribute, so a configured node shape leaves the default node
  // colours in place. The two lists below are joined instead. Other keys of the configured theme
  // are not carried over.
  for (std::string_view key : {"graph", "node", "edge"}) {
    out.insert(key, merge_json_objects(member(&def, key), member(c, key)));
  }
  for (std::string_view key : {"modules", "dependencies"}) {
    out.insert(key, JsonValue(merge_theme_lists(member(c, key), member(&def, key))));
  }
  return JsonValue(std::move(out));
}

bool value_matches_criterion(const JsonValue& found, const JsonValue& wanted) {
  if (found.is_null() && wanted.is_null()) {
    return true;
  }
  // Unequal scalars are not rejected at this point; they go on to the text search at the end. That
  // search also lets a wanted text "true" match a found boolean true.
  if (found.is_bool() && wanted.is_bool() && found.as_bool() == wanted.as_bool()) {
    return true;
  }
  if (found.is_number() && wanted.is_number() &&
      found.number_as_double() == wanted.number_as_double()) {
    return true;
  }
  // Equality is tested before the pattern, so a text with pattern characters matches itself:
  // "src/[id].js" equals that path, although as a pattern "[id]" stands for one character.
  if (found.is_string() && wanted.is_string()) {
    // Both texts already: match in place, without the string copies below.
    return found.as_string() == wanted.as_string() ||
           rules::test_cached_pattern(wanted.as_string(), found.as_string());
  }
  return rules::test_cached_pattern(js_value_to_string(&wanted), js_value_to_string(&found));
}

JsonObject get_theme_attributes(const JsonValue& item, const JsonValue* entries) {
  JsonObject result;
  const JsonArray* list = as_array(entries);
  if (list == nullptr) {
    return result;
  }
  for (const JsonValue& e : *list) {
    if (!e.is_object() || !entry_matches(item, e)) {
      continue;
    }
    // What was gathered so far is passed as the overriding side of the merge, which is what keeps
    // the earlier entry's value. The result is moved out here and must be set again from merged
    // before the next pass.
    JsonValue so_far(std::move(result));
    JsonValue merged = merge_json_objects(member(&e, "attributes"), &so_far);
    result = merged.take_object();
  }
  return result;
}

// The by-value parameter of apply_theme_to receives a copy, so the caller's module stays
// unchanged.
JsonValue apply_theme(const JsonValue& theme, const JsonValue& module) {
  return apply_theme_to(theme, module);
}

JsonValue apply_theme_to(const JsonValue& theme, JsonValue module) {
  const JsonValue* t = theme.is_object() ? &theme : nullptr;
  // The module's own attributes are worked out first, while its dependencies are still in place;
  // the steps below take that list out and then move the module, and a criterion may read either.
  std::string module_text = attributize_object(get_theme_attributes(module, member(t, "modules")));
  JsonArray deps;
  if (JsonValue* list = module.is_object() ? module.find("dependencies") : nullptr;
      list != nullptr && list->is_array()) {
    deps = list->take_array();
    for (JsonValue& d : deps) {
      std::string text = attributize_object(get_theme_attributes(d, member(t, "dependencies")));
      // This must be computed before text is moved into the dependency and before a dependency
      // that is not an object is replaced by an empty one.
      bool extra = (d.is_object() && is_js_truthy(member(&d, "rule"))) || !text.empty();
      if (!d.is_object()) {
        d = JsonValue(JsonObject());
      }
      d.as_object().insert("themeAttrs", JsonValue(std::move(text)));
      d.as_object().insert("hasExtraAttributes", JsonValue(extra));
    }
  }
  // A module that is not an object becomes an empty one, so the result has dependencies, possibly
  // empty, and themeAttrs in every case.
  JsonValue out = module.is_object() ? std::move(module) : JsonValue(JsonObject());
  out.as_object().insert("dependencies", JsonValue(std::move(deps)));
  out.as_object().insert("themeAttrs", JsonValue(std::move(module_text)));
  return out;
}

}  // namespace aw::report
