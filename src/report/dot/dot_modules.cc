// Preparation of module values for the dot writer.
#include "report/dot/dot_modules.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "report/dot/dot_theme.h"
#include "report/orderings.h"
#include "report/report_util.h"
#include "report/style.h"
#include "rules/consolidate.h"
#include "rules/graph/view.h"

namespace aw::report {
namespace {

// Turns raw module values into the labelled, themed and linked ones that the dot writer prints.
// The list is first consolidated by folder or by pattern, or left as it is, then sorted, and then
// each module runs through a chain of steps that take a value and return it changed. Steps that
// write keys first swap a value that is no object for an empty object. The chain's order differs
// by kind, and it decides which tooltip survives.
JsonValue as_object_value(JsonValue v) {
  return v.is_object() ? std::move(v) : JsonValue(JsonObject());
}

// Labels are written between angle brackets, which Graphviz parses as HTML-like markup, so a raw
// &, < or > in a file name would be taken for markup.
std::string label_text(std::string_view text, LabelMarkup markup) {
  return markup == LabelMarkup::kEscaped ? escape_dot_html(text) : std::string(text);
}

}  // namespace

void remove_key_in_order(JsonObject& object, std::string_view key) {
  if (!object.contains(key)) {
    return;
  }
  JsonObject kept;
  kept.reserve(object.size());
  // Values are moved out one by one, so the old object is hollow until `kept` replaces it; nothing
  // may read it in between.
  for (auto& m : object) {
    if (m.key() != key) {
      kept.append_new(m.key(), std::move(m.value()));
    }
  }
  object = std::move(kept);
}

std::string metrics_label_part(const JsonValue& module, bool show_metrics) {
  if (!show_metrics || !module.is_object()) {
    return "";
  }
  const JsonValue* instability = member(&module, "instability");
  // Consolidated modules show no figure even when they carry `instability`.
  if (instability == nullptr || is_js_truthy(member(&module, "consolidated"))) {
    return "";
  }
  return " <FONT color=\"#808080\" point-size=\"8\">" +
         format_percentage(js_value_to_number(instability)) + "</FONT>";
}

JsonValue with_folder_labels(JsonValue module, bool show_metrics, LabelMarkup markup) {
  // Everything read from the module is taken before the std::move below; afterwards the parameter
  // must not be read.
  const std::string source = js_value_to_string(member(&module, "source"));
  const std::string dir = rules::compute_posix_dirname(source);
  const std::string base = take_path_basename(source);
  const std::string metrics = metrics_label_part(module, show_metrics);
  JsonValue out = as_object_value(std::move(module));
  JsonObject& o = out.as_object();
  if (dir != ".") {
    JsonArray path;
    std::string aggregate;
    std::size_t start = 0;
    // Builds one level for each folder on the way down. For dir "src/a" the first pass gives
    // snippet "src" with aggregate "src" and leaves "src/" as the running prefix; the second finds
    // no slash, gives "a" with "src/a", and stops.
    while (true) {
      std::size_t at = dir.find('/', start);
      std::string part = dir.substr(start, at == std::string::npos ? std::string::npos : at - start);
      JsonObject level;
      level.append_new("snippet", JsonValue(part));
      level.append_new("aggregateSnippet", JsonValue(aggregate + part));
      path.emplace_back(std::move(level));
      if (at == std::string::npos) {
        break;
      }
      aggregate += part + "/";
      start = at + 1;
    }
    o.insert("folder", JsonValue(dir));
    o.insert("path", JsonValue(std::move(path)));
  }
  o.insert("label", JsonValue("<" + label_text(base, markup) + metrics + ">"));
  o.insert("tooltip", JsonValue(base));
  return out;
}

JsonValue flat_label(JsonValue module, bool show_metrics, LabelMarkup markup) {
  const std::string source = js_value_to_string(member(&module, "source"));
  const std::string dir = rules::compute_posix_dirname(source);
  const std::string base = take_path_basename(source);
  const std::string metrics = metrics_label_part(module, show_metrics);
  JsonValue out = as_object_value(std::move(module));
  // The folder is printed even when it is ".", so a.js at the root reads "./", a line break, then
  // a.js in bold.
  out.as_object().insert("label", JsonValue("<" + label_text(dir, markup) + "/<BR/><B>" +
                                            label_text(base, markup) + "</B>" + metrics + ">"));
  out.as_object().insert("tooltip", JsonValue(base));
  return out;
}

JsonValue extract_first_transgression(JsonValue module) {
  JsonValue out = as_object_value(std::move(module));
  JsonObject& o = out.as_object();
  // Without a truthy first rule the tooltip stays as an earlier step left it. With one, the rule's
  // name replaces it, or the tooltip is removed if the rule has no name.
  if (std::optional<JsonValue> first = get_truthy_value_at_path(&out, "rules.0")) {
    if (const JsonValue* name = first->is_object() ? first->find("name") : nullptr) {
      o.insert("tooltip", *name);
    } else {
      remove_key_in_order(o, "tooltip");
    }
  }
  JsonArray deps;
  if (JsonValue* list = o.find("dependencies"); list != nullptr && list->is_array()) {
    deps = list->take_array();
    for (JsonValue& d : deps) {
      // A dependency without truthy `rules` is left untouched, including any `rule` it already
      // holds; one whose first rule is not truthy loses its `rule`.
      if (!d.is_object() || !is_js_truthy(d.find("rules"))) {
        continue;
      }
      if (std::optional<JsonValue> rule = get_truthy_value_at_path(&d, "rules.0")) {
        d.as_object().insert("rule", std::move(*rule));
      } else {
        remove_key_in_order(d.as_object(), "rule");
      }
    }
  }
  o.insert("dependencies", JsonValue(std::move(deps)));
  return out;
}

JsonValue drop_self_dependencies(JsonValue module) {
  JsonValue out = as_object_value(std::move(module));
  JsonObject& o = out.as_object();
  const JsonValue* source = o.find("source");
  JsonArray kept;
  if (JsonValue* list = o.find("dependencies"); list != nullptr && list->is_array()) {
    JsonArray deps = list->take_array();
    kept.reserve(deps.size());
    for (JsonValue& d : deps) {
      const JsonValue* resolved = member(&d, "resolved");
      // Two missing values count as equal, as `undefined` does in JavaScript; one missing value is
      // a difference, and the dependency stays.
      bool self = (resolved == nullptr && source == nullptr) ||
                  (resolved != nullptr && source != nullptr &&
                   rules::rules_json_values_equal(*resolved, *source));
      if (!self) {
        kept.push_back(std::move(d));
      }
    }
  }
  o.insert("dependencies", JsonValue(std::move(kept)));
  return out;
}

JsonValue add_url(JsonValue module, std::string_view prefix, std::string_view suffix) {
  if (module.is_object() && is_js_truthy(member(&module, "couldNotResolve"))) {
    return module;
  }
  std::string url = module_url(module, prefix, suffix);
  JsonValue out = as_object_value(std::move(module));
  out.as_object().insert("URL", JsonValue(std::move(url)));
  return out;
}

void sort_dot_modules(JsonArray& modules) {
  if (modules.size() < 2) {
    return;
  }
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(modules.size());
  // Keys are gathered from last to first, and the stable sort then keeps that order among equals:
  // sources b, a, b at 0, 1, 2 come out as 1, 2, 0.
  for (std::size_t i = modules.size(); i-- > 0;) {
    keys.emplace_back(js_value_to_string(member(&modules[i], "source")), i);
  }
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
    return compare_js_strings(a.first, b.first) < 0;
  });
  JsonArray sorted;
  sorted.reserve(modules.size());
  for (const auto& k : keys) {
    sorted.push_back(std::move(modules[k.second]));
  }
  modules = std::move(sorted);
}

JsonArray prepare_dot_modules(JsonArray modules,
                              DotPreparation kind,
                              const DotPrepareOptions& options) {
  JsonArray list;
  // Folder consolidation takes precedence: a collapse pattern is ignored for this kind.
  if (kind == DotPreparation::kFolders) {
    list = rules::consolidate_to_folders(modules, rules::OutsideModules::kOwnNodes);
  } else if (options.collapse_pattern) {
    list = rules::consolidate_to_pattern(modules, *options.collapse_pattern);
  } else {
    list = std::move(modules);
  }
  sort_dot_modules(list);
  for (JsonValue& m : list) {
    JsonValue v = std::move(m);
    switch (kind) {
      case DotPreparation::kClustered:
        v = drop_self_dependencies(extract_first_transgression(
            with_folder_labels(std::move(v), options.show_metrics, options.markup)));
        break;
      case DotPreparation::kFolders:
        // Labels come after the rule step here, so the folder's base name overwrites a rule
        // tooltip. In the other two kinds the rule step runs later and the rule's name wins.
        v = drop_self_dependencies(with_folder_labels(extract_first_transgression(std::move(v)),
                                                      options.show_metrics, options.markup));
        break;
      case DotPreparation::kFlat:
        v = extract_first_transgression(flat_label(std::move(v), options.show_metrics, options.markup));
        break;
    }
    // The theme is applied once labels, tooltips and `rule` are set, so it sees them; `URL` is
    // added after it and is not there yet.
    v = add_url(apply_theme_to(options.theme, std::move(v)), options.prefix, options.suffix);
    m = std::move(v);
  }
  return list;
}

}  // namespace aw::report
