// The d2 reporter.
#include "report/d2.h"

#include "base/utf8.h"
#include "report/orderings.h"
#include "report/report_util.h"
#include "rules/consolidate.h"

namespace aw::report {
namespace {

// Walks the modules once and builds the diagram in two buffers, node lines in one and edge lines
// in the other, so that the nodes stand together before the edges and a fixed style block ends the
// text. d2_node_id makes the identifiers of nodes and of edge ends alike, which is how an edge
// meets its node. For an invalid item, rule_list gathers its rules, rule_colour picks the stroke
// and join_rule_names writes the text. The gathered pointers refer into the tree, which must
// outlive them.
std::vector<const JsonValue*> rule_list(const JsonValue* rules) {
  std::vector<const JsonValue*> out;
  if (const JsonArray* list = as_array(rules)) {
    for (const JsonValue& r : *list) {
      out.push_back(&r);
    }
  }
  return out;
}

// Orange covers warn, any other severity and an empty rule list: an empty optional equals none of
// the texts.
std::string_view rule_colour(const std::vector<const JsonValue*>& rules) {
  std::optional<std::string> s = strongest_rule_severity(rules);
  if (s == "error") {
    return "red";
  }
  if (s == "info") {
    return "blue";
  }
  return "orange";
}

// Only a literal false counts, so an item without "valid" is not drawn as invalid.
bool is_false(const JsonValue* v) {
  return v != nullptr && v->is_bool() && !v->as_bool();
}

// An invalid circular dependency with one error rule r gives: "a" -> "b": {style: {stroke: red};
// label: "r"; target-arrowhead: {shape: circle}}. An edge that is both circular and dynamic gets
// both arrowheads, the arrow last.
std::string edge_line(const std::string& from, const JsonValue& d) {
  std::string to = d2_node_id(js_value_to_string(member(&d, "resolved")));
  std::string style;
  if (is_false(member(&d, "valid"))) {
    auto rules = rule_list(member(&d, "rules"));
    style = "style: {stroke: " + std::string(rule_colour(rules)) + "}; label: \"" +
            join_rule_names(rules) + "\"";
  }
  if (is_js_truthy(member(&d, "circular"))) {
    style += (style.empty() ? "" : ";") + std::string(" target-arrowhead: {shape: circle}");
  }
  if (is_js_truthy(member(&d, "dynamic"))) {
    style += (style.empty() ? "" : ";") + std::string(" target-arrowhead: {shape: arrow}");
  }
  std::string line = from + " -> " + to;
  if (!style.empty()) {
    line += ": {" + style + "}";
  }
  return line;
}

}  // namespace

std::string escape_d2_string(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Where char is signed, bytes from 0x80 up would be negative and pass for control characters
    // below.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
      case '"':
      case '$':
        out += '\\';
        out += c;
        continue;
      case '\n':
        out += "\\n";
        continue;
      default:
        break;
    }
    // U+0080 to U+009F are 0xc2 and a byte up to 0x9f in UTF-8. The second byte has to be checked,
    // since 0xc2 also starts printable characters such as the section sign.
    const bool c1 = u == 0xc2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9f;
    if (u < 0x20 || u == 0x7f || c1) {
      // Any other control character would reach the rendered diagram raw: it is written as
      // the console shows it, with its backslash escaped, so that the diagram shows "\x1b".
      const std::string shown = base::escape_control_characters(text.substr(i, c1 ? 2 : 1));
      out += '\\';
      out += shown;
      // Steps over the second byte; the loop steps over the first.
      i += c1 ? 1 : 0;
      continue;
    }
    out += c;
  }
  return out;
}

// The path src/a.b/c.ts becomes "src"."a.b"."c.ts". Because the pieces are quoted, the dot in a
// folder name does not open another container.
std::string d2_node_id(std::string_view path) {
  const std::string dir = rules::compute_posix_dirname(path);
  const std::string base = "\"" + escape_d2_string(take_path_basename(path)) + "\"";
  if (dir == ".") {
    return base;
  }
  std::string id;
  std::size_t start = 0;
  while (true) {
    std::size_t at = dir.find('/', start);
    id += "\"" +
          escape_d2_string(std::string_view(dir).substr(
              start, at == std::string::npos ? std::string::npos : at - start)) +
          "\"";
    if (at == std::string::npos) {
      break;
    }
    id += '.';
    start = at + 1;
  }
  return id + "." + base;
}

std::optional<std::string> strongest_rule_severity(const std::vector<const JsonValue*>& rules) {
  std::optional<std::string> best;
  // Below the lowest rank, so the first rule is taken even when it has no severity. With "at
  // least" as the test, a later rule without one also replaces an unknown severity and empties the
  // result.
  int best_rank = -1;
  for (const JsonValue* rule : rules) {
    std::optional<std::string_view> s = as_string(member(rule, "severity"));
    int rank = !s ? 0 : *s == "error" ? 3 : *s == "warn" ? 2 : *s == "info" ? 1 : 0;
    if (rank >= best_rank) {
      best_rank = rank;
      best = s ? std::optional<std::string>(std::string(*s)) : std::nullopt;
    }
  }
  return best;
}

std::string join_rule_names(const std::vector<const JsonValue*>& rules) {
  std::string out;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (i > 0) {
      // A backslash and an n, added after the names are escaped so that it is not escaped again. A
      // rule without a name still gets its separator.
      out += "\\n";
    }
    const JsonValue* name = member(rules[i], "name");
    if (name != nullptr && !name->is_null()) {
      out += escape_d2_string(js_value_to_string(name));
    }
  }
  return out;
}

RenderedReport render_d2_report(const JsonValue& tree) {
  const JsonArray* modules = as_array(member(&tree, "modules"));
  const JsonValue* options = nullptr;
  if (const JsonValue* summary = member(&tree, "summary"); summary && summary->is_object()) {
    options = summary->find("optionsUsed");
  }
  // A missing or falsy option reads as empty text, which leaves the link without that part.
  auto option_text = [&](std::string_view key) {
    const JsonValue* v = options != nullptr && options->is_object() ? options->find(key) : nullptr;
    return is_js_truthy(v) ? js_value_to_string(v) : std::string();
  };
  const std::string prefix = option_text("prefix");
  const std::string suffix = option_text("suffix");

  std::string out = "# modules\n\n";
  std::string edges;
  bool first_node = true;
  bool first_edge = true;
  if (modules != nullptr) {
    for (const JsonValue& m : *modules) {
      const std::string id = d2_node_id(js_value_to_string(member(&m, "source")));
      // Separators go before each item but the first, so neither section ends in a stray line
      // feed.
      if (!first_node) {
        out += '\n';
      }
      first_node = false;
      out += id + ": {class: module";
      if (is_js_truthy(member(&m, "consolidated"))) {
        out += "; style.multiple: true";
      }
      if (is_js_truthy(member(&m, "matchesFocus")) ||
          is_js_truthy(member(&m, "matchesHighlight")) ||
          is_js_truthy(member(&m, "matchesReaches"))) {
        out += "; style.fill: yellow";
      }
      if (is_false(member(&m, "valid"))) {
        auto rules = rule_list(member(&m, "rules"));
        out += "; style.stroke: " + std::string(rule_colour(rules)) + "; tooltip: \"" +
               join_rule_names(rules) + "\"";
      }
      if (const JsonArray* types = as_array(member(&m, "dependencyTypes"))) {
        for (const JsonValue& t : *types) {
          if (t.is_string() && t.as_string().find("npm") != std::string_view::npos) {
            // The break keeps a module with several npm types from getting the shape twice.
            out += "; shape: package";
            break;
          }
        }
      }
      // Written for each module, and closes the brace opened after the identifier.
      out += "; link: \"" + escape_d2_string(module_url(m, prefix, suffix)) + "\"}";
      if (const JsonArray* deps = as_array(member(&m, "dependencies"))) {
        for (const JsonValue& d : *deps) {
          if (!first_edge) {
            edges += '\n';
          }
          first_edge = false;
          edges += edge_line(id, d);
        }
      }
    }
  }
  out += "\n\n# dependencies\n\n";
  out += edges;
  out += "\n\n# styling\n\nclasses: {\n  module: {\n    height: 30;\n    style.border-radius: 10;\n  }\n}\n";
  return RenderedReport{std::move(out), 0};
}

}  // namespace aw::report
