// The dot reporter: options, filters and the document.
#include "report/dot/dot_report.h"

#include <cmath>
#include <string>

#include "report/dot/dot_modules.h"
#include "report/dot/dot_theme.h"
#include "report/report_util.h"
#include "report/reporter_options.h"

namespace aw::report {
namespace {

// Renders a result tree as a Graphviz document. Options come from the caller's type options first,
// then from the block stored in the tree for the mode, then for some keys from the stored `dot`
// block. The modules are copied, filtered, and prepared with the normalised theme; after that the
// text is written in one pass, each node followed by its edges. The tree itself is not changed.
constexpr std::string_view kDefaultCollapsePattern =
    "^(node_modules|packages|src|lib|app|test|spec)/[^/]+";

std::string_view mode_options_key(std::uint8_t mode) {
  switch (mode) {
    case 1:
      return "ddot";
    case 2:
      return "archi";
    case 3:
      return "flat";
    default:
      return "dot";
  }
}

std::optional<JsonValue> first_non_null(const std::optional<JsonValue>& a,
                                        const std::optional<JsonValue>& b,
                                        std::string_view key) {
  return get_option_or_default(a ? &*a : nullptr, b ? &*b : nullptr, key);
}

// Escapes the text for a DOT quoted string.
std::string q(const JsonValue* value) {
  return escape_dot_string(js_value_to_string(value));
}

// The same, appended to out; a text is escaped in place, without a copy.
void append_q(std::string& out, const JsonValue* value) {
  if (value != nullptr && value->is_string()) {
    append_dot_string(out, value->as_string());
  } else {
    append_dot_string(out, js_value_to_string(value));
  }
}

}  // namespace

std::optional<rules::PathDepthFilter> read_report_filter(const JsonValue* filters,
                                                         std::string_view key) {
  if (filters == nullptr || !filters->is_object()) {
    return std::nullopt;
  }
  const JsonValue* value = filters->find(key);
  if (!is_js_truthy(value)) {
    return std::nullopt;
  }
  rules::PathDepthFilter f;
  // A truthy value that is no object still yields a filter, one with neither path nor depth set.
  if (value->is_object()) {
    const JsonValue* path = value->find("path");
    if (is_js_truthy(path)) {
      f.path = js_value_to_string(path);
    }
    const JsonValue* depth = value->find("depth");
    if (depth != nullptr && depth->is_number()) {
      double d = depth->number_as_double();
      // The range is tested before the cast because converting a double outside the target's range
      // is undefined behaviour. 3.0 becomes 3, while -1, 2.5 and NaN leave the depth unset.
      if (d >= 0 && d < 4294967296.0 && d == std::trunc(d)) {
        f.depth = static_cast<std::uint32_t>(d);
      }
    }
  }
  return f;
}

std::string render_dot_node(const JsonValue& module) {
  // The label goes in without quotes or escaping because it already carries its own angle
  // brackets; quoted, Graphviz would print the markup as text. Source and tooltip are plain text
  // and are escaped.
  std::string out = "\"" + q(member(&module, "source")) + "\" [label=" +
                    js_value_to_string(member(&module, "label")) + " tooltip=\"" +
                    q(member(&module, "tooltip")) + "\" ";
  const JsonValue* url = member(&module, "URL");
  if (is_js_truthy(url)) {
    out += "URL=\"" + escape_dot_url(js_value_to_string(url)) + "\" ";
  }
  const JsonValue* attrs = member(&module, "themeAttrs");
  if (attrs != nullptr && !attrs->is_null()) {
    out += js_value_to_string(attrs);
  }
  out += "]";
  return out;
}

RenderedReport render_dot_report(const JsonValue& tree,
                                 std::uint8_t mode,
                                 const std::optional<JsonValue>& type_options) {
  const std::string prefix_path = "summary.optionsUsed.reporterOptions.";
  std::optional<JsonValue> mode_options =
      get_truthy_value_at_path(&tree, prefix_path + std::string(mode_options_key(mode)));
  // A mode without a block of its own borrows the whole `dot` block, collapsePattern included.
  if (!mode_options) {
    mode_options = get_truthy_value_at_path(&tree, prefix_path + "dot");
  }
  const std::optional<JsonValue> dot_options = get_truthy_value_at_path(&tree, prefix_path + "dot");

  std::optional<JsonValue> default_collapse;
  // Unlike theme and filters, the pattern is not looked up in `dot` key by key: a `flat` block
  // without collapsePattern means no pattern, even if `dot` has one. Mode 2 alone has a built-in
  // default.
  if (const JsonValue* c = member(mode_options ? &*mode_options : nullptr, "collapsePattern");
      c != nullptr && !c->is_null()) {
    default_collapse = *c;
  } else if (mode == 2) {
    default_collapse = JsonValue(kDefaultCollapsePattern);
  }
  const JsonValue* typed = type_options && type_options->is_object() ? &*type_options : nullptr;
  // A key present in the type options wins even when its value is falsy, so collapsePattern false
  // there switches off the stored pattern and the built-in default of mode 2.
  auto typed_or = [&](std::string_view key, std::optional<JsonValue> fallback) {
    if (const JsonValue* v = member(typed, key)) {
      return std::optional<JsonValue>(*v);
    }
    return fallback;
  };
  std::optional<JsonValue> theme_value =
      typed_or("theme", first_non_null(mode_options, dot_options, "theme"));
  std::optional<JsonValue> collapse = typed_or("collapsePattern", default_collapse);
  std::optional<JsonValue> filters =
      typed_or("filters", first_non_null(mode_options, dot_options, "filters"));
  // Read from the type options alone; a showMetrics stored in the tree has no effect.
  const bool show_metrics = is_js_truthy(member(typed, "showMetrics"));
  JsonValue theme = normalize_theme(theme_value ? &*theme_value : nullptr);

  JsonArray modules;
  if (const JsonArray* list = as_array(member(&tree, "modules"))) {
    modules = *list;
  }
  // Filters run before consolidation, so their paths are matched against the modules' own sources
  // and not against collapsed names.
  if (filters && is_js_truthy(&*filters)) {
    rules::ReportFilters f;
    f.exclude = read_report_filter(&*filters, "exclude");
    f.include_only = read_report_filter(&*filters, "includeOnly");
    f.focus = read_report_filter(&*filters, "focus");
    f.reaches = read_report_filter(&*filters, "reaches");
    f.highlight = read_report_filter(&*filters, "highlight");
    modules = rules::apply_report_filters(std::move(modules), f);
  }

  DotPrepareOptions prep;
  if (collapse && is_js_truthy(&*collapse)) {
    prep.collapse_pattern = js_value_to_string(&*collapse);
  }
  const JsonValue* options_used = member_path(&tree, {"summary", "optionsUsed"});
  for (auto [key, out] : {std::pair<std::string_view, std::string*>{"prefix", &prep.prefix},
                          {"suffix", &prep.suffix}}) {
    const JsonValue* v = member(options_used, key);
    *out = v == nullptr || v->is_null() ? "" : js_value_to_string(v);
  }
  prep.show_metrics = show_metrics;
  prep.theme = theme;
  // Mode 2 is laid out like mode 0; the two differ in their options key and the default collapse
  // pattern.
  const DotPreparation kind = mode == 1   ? DotPreparation::kFolders
                              : mode == 3 ? DotPreparation::kFlat
                                          : DotPreparation::kClustered;
  JsonArray prepared = prepare_dot_modules(std::move(modules), kind, prep);

  // `strict` makes Graphviz merge repeated edges between the same two nodes into one.
  std::string out = "strict digraph \"voduvovuru-zarevad output\"{\n";
  out += format_dot_attribute_line(&theme, "graph", "", "") + "\n";
  out += format_dot_attribute_line(&theme, "node", "node [", "]") + "\n";
  out += format_dot_attribute_line(&theme, "edge", "edge [", "]") + "\n";
  out += "\n";
  bool first = true;
  for (const JsonValue& m : prepared) {
    if (!first) {
      out += '\n';
    }
    first = false;
    out += "    ";
    if (is_js_truthy(member(&m, "folder"))) {
      std::size_t opened = 0;
      if (const JsonArray* path = as_array(member(&m, "path"))) {
        for (const JsonValue& e : *path) {
          const std::string a = q(member(&e, "aggregateSnippet"));
          // Graphviz draws a subgraph as a box when its name starts with "cluster", and subgraphs
          // of one name under the same parent are one. Each module can thus reopen its whole chain
          // of folders: for "src/a" it writes cluster_src, then cluster_src/a inside it, then the
          // node, and modules of the same folder meet in one box.
          out += "subgraph \"cluster_" + a + "\" {label=\"" + q(member(&e, "snippet")) + "\"";
          if (mode == 1) {
            // The folder's own node is named like the folder; its anchor point must not be, or
            // the folder's node and every edge on it would turn into the invisible point.
            out += " \"" + a + "/\" [width=\"0.05\" shape=\"point\" style=\"invis\"]";
          }
          out += ' ';
          ++opened;
        }
      }
      if (opened == 0) {
        out += ' ';
      }
      out += render_dot_node(m);
      // Closes as many braces as were opened, so a path of any depth stays balanced.
      for (std::size_t i = 0; i < opened; ++i) {
        out += " }";
      }
    } else {
      out += render_dot_node(m);
    }
    const JsonArray* deps = as_array(member(&m, "dependencies"));
    if (deps == nullptr || deps->empty()) {
      // The separating newline is written at the top of the next round, so leaving early here does
      // not run two modules together.
      continue;
    }
    // Escaped once for all the module's edges, since each of them repeats it.
    const std::string src = q(member(&m, "source"));
    for (const JsonValue& d : *deps) {
      out += "\n    \"";
      out += src;
      out += "\" -> \"";
      append_q(out, member(&d, "resolved"));
      out += '"';
      if (is_js_truthy(member(&d, "hasExtraAttributes"))) {
        out += " [";
        // A dependency may have extra attributes without a broken rule, from the theme alone; then
        // no xlabel or tooltip is written.
        const JsonValue* name = member(member(&d, "rule"), "name");
        if (is_js_truthy(name)) {
          const std::string n = q(name);
          out += "xlabel=\"" + n + "\" tooltip=\"" + n + "\" ";
        }
        const JsonValue* attrs = member(&d, "themeAttrs");
        if (attrs != nullptr && !attrs->is_null()) {
          out += js_value_to_string(attrs);
        }
        out += "]";
      }
    }
  }
  out += "\n}\n";
  // The error count is 0 whatever the violations, so this report does not carry them to the
  // caller.
  return RenderedReport{std::move(out), 0};
}

}  // namespace aw::report
