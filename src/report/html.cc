// The html matrix reporter.
#include "report/html.h"

#include "report/reporters.h"

namespace aw::report {

// Writes an HTML page with a square dependency matrix, in which rows and columns follow the same
// module order. The page goes out in pieces through a sink, so one routine serves both to measure
// the page and to build it. Table pieces pass through a JavaScript-style replacement on their way,
// while the text around the table is sent directly. Rows are made one at a time in a reused
// buffer, and names are escaped where they enter the markup.
const std::string_view kHtmlMatrixStyle = R"(html {
      font-family: sans-serif;
      font-size: 10pt;
    }

    table,
    th,
    td {
      border: solid black 1px;
      border-collapse: collapse;
      font-size: inherit;
    }

    table {
      overflow: hidden;
      transition-duration: 0.3s;
    }

    td,
    th {
      position: relative;
    }

    th {
      text-align: start;
      vertical-align: bottom;
      height: 20em;
      max-height: 30em;
      max-width: 1em;
      font-weight: normal;
      white-space: nowrap;
      overflow: hidden;
    }

    th div {
      transform: rotateZ(-90deg);
      transform-origin: 0.5em;
      height: 1em;
      width: 30em;
      text-align: start;
      white-space: nowrap;
      overflow: hidden;
      text-overflow: ellipsis;
    }

    td {
      text-align: center;
    }

    td.first-cell {
      text-align: left;
      white-space: nowrap;
      overflow: hidden;
      text-overflow: ellipsis;
    }

    td.top-left {
      border-top: solid 1px transparent;
      border-left: solid 1px transparent;
    }

    td.top-right {
      border-top: solid 1px transparent;
      border-right: solid 1px transparent;
    }

    td.bottom-left {
      border-bottom: solid 1px transparent;
      border-left: solid 1px transparent;
    }

    td.bottom-right {
      border-bottom: solid 1px transparent;
      border-right: solid 1px transparent;
    }

    tbody tr:hover {
      background-color: lightgrey;
    }

    td:hover::after,
    td:focus::after,
    th:hover::after,
    th:focus::after {
      content: "";
      background-color: #00000077;
      height: 5000px;
      top: -2500px;
      width: 100%;
      left: 0;
      position: absolute;
      z-index: -1;
    }

    table:target {
      transform: rotateZ(45deg);
      transform-origin: bottom left;
    }

    #rotate {
      opacity: 1;
    }

    #unrotate {
      opacity: 0;
    }

    table:target #rotate {
      opacity: 0;
    }

    table:target #unrotate {
      opacity: 1;
    }

    td.controls {
      transition-duration: 0.3s;
      opacity: 0.2;
      vertical-align: bottom;
      padding: 0.5em;
    }

    td.controls:hover {
      opacity: 1;
    }

    .controls a {
      writing-mode: horizontal-tb;
      text-decoration: none;
      background-color: #eee;
      padding: 0.2em 0.5em;
    }

    .cell-core-module {
      color: grey;
      font-style: italic;
    }

    .cell-unresolvable-module {
      color: red;
      font-style: italic;
    }

    .cell-true {
      background-color: black;
      opacity: 0.5;
    }

    .cell-false {
      background-color: white;
      opacity: 0.5;
    }

    .cell-error {
      background-color: red;
      opacity: 0.5;
    }

    .cell-warn {
      background-color: orange;
      opacity: 0.5;
    }

    .cell-info {
      background-color: blue;
      opacity: 0.5;
    })";

// The result begins with a space and can be put straight after a tag name, or is empty when no
// class applies. A core module with the leading name "first-cell" gives class="first-cell
// cell-core-module". A null or non-object module gets the leading name alone.
std::string html_class_attribute(const JsonValue* module, std::optional<std::string_view> leading) {
  std::string names;
  auto add = [&](std::string_view n) {
    if (!names.empty()) {
      names += ' ';
    }
    names += n;
  };
  if (leading) {
    add(*leading);
  }
  if (module != nullptr && module->is_object()) {
    if (is_js_truthy(member(module, "coreModule"))) {
      add("cell-core-module");
    }
    if (is_js_truthy(member(module, "couldNotResolve"))) {
      add("cell-unresolvable-module");
    }
  }
  return names.empty() ? std::string() : " class=\"" + names + "\"";
}

// Appends to out without clearing it, so the caller empties its buffer between rows. The module's
// name frames the row as its first and last cell, with the same class on both.
void append_html_matrix_row(std::string& out,
                            const JsonValue* module,
                            const std::vector<HtmlMatrixCell>& cells) {
  const std::string cls = html_class_attribute(module, "first-cell");
  const std::string source = js_value_to_string(member(module, "source"));
  const std::string name = escape_html(source);
  out += "\n      <tr>\n        <td";
  out += cls;
  out += '>';
  out += name;
  out += "</td>\n        ";
  std::string title;
  for (const HtmlMatrixCell& c : cells) {
    // The common case in a sparse matrix: no dependency and no rule, so the cell has no title. An
    // empty rule text counts as no rule.
    if (c.incidence == "false" && !(c.rule && !c.rule->empty())) {
      out += "<td class=\"cell cell-false\"></td>";
      continue;
    }
    // The title string is shared by all cells of the row to reuse its memory, so it has to be
    // cleared before each one.
    title.clear();
    if (c.rule && !c.rule->empty()) {
      title = *c.rule + ":";
    }
    // With a rule and a dependency, the title has two lines, such as "r1 (+2 others):" and "a.js
    // -> b.js". If the incidence is "false", only the rule line remains.
    if (c.incidence != "false") {
      if (!title.empty()) {
        title += '\n';
      }
      // This takes the raw source, not the escaped name, because the whole title is escaped once
      // below; the escaped name would be escaped twice.
      title += source;
      title += " -> ";
      title += js_value_to_string(c.source);
    }
    out += "<td class=\"cell cell-";
    out += escape_html(c.incidence);
    out += '"';
    if (!title.empty()) {
      out += " title=\"";
      out += escape_html(title);
      out += '"';
    }
    out += "></td>";
  }
  out += "\n        <td";
  out += cls;
  out += '>';
  out += name;
  out += "</td>\n      </tr>";
}

void stream_html_report(const JsonValue& tree, const ReportSink& out) {
  const JsonArray* list = as_array(member(&tree, "modules"));
  const JsonArray empty;
  // The order holds pointers to modules, so the tree must stay alive and unchanged until the last
  // row is out. A missing or non-array modules value gives a matrix without rows.
  const std::vector<const JsonValue*> order = html_matrix_order(list != nullptr ? *list : empty);
  // The header cells are built once and sent twice, in the head and in the foot of the table.
  std::string header;
  for (const JsonValue* m : order) {
    header += "<th><div" + html_class_attribute(m, std::nullopt) + ">" +
              escape_html(js_value_to_string(member(m, "source"))) + "</div></th>";
  }
  static constexpr std::string_view kPlaceholder = "{{table-here}}";
  const std::string page_before =
      "<!DOCTYPE html>\n<html>\n\n<head>\n  <meta charset=\"utf-8\">\n"
      "  <title>voduvovuru-zarevad output</title>\n  <style media=\"screen\">\n    " +
      std::string(kHtmlMatrixStyle) + "\n  </style>\n</head>\n\n<body>\n  ";
  const std::string_view page_after = "\n</body>\n</html>\n";
  const std::string_view table_head =
      "\n  <table id=\"table-rotated\">\n    <thead>\n      <tr>\n"
      "        <td class=\"controls top-left\">\n"
      "          <a id=\"rotate\" href=\"#table-rotated\">rotate</a>\n"
      "          <a id=\"unrotate\" href=\"#\">rotate back</a>\n"
      "        </td>\n        ";
  const std::string_view head_end =
      "\n        <td class=\"top-right\"></td>\n      </tr>\n    </thead>\n    <tbody>\n    ";
  const std::string_view body_end =
      "\n    </tbody>\n    <tfoot>\n      <tr>\n        <td class=\"bottom-left\"></td>\n        ";
  const std::string_view table_end =
      "\n        <td class=\"bottom-right\"></td>\n      </tr>\n    </tfoot>\n  </table>\n";
  // The table stands in for the page's placeholder as String.prototype.replace would put it:
  // its "$" patterns are expanded. Every piece ends in markup, never in "$", so each is
  // expanded on its own.
  std::string expanded;
  auto put = [&](std::string_view piece) {
    expanded.clear();
    // The surrounding page text is passed along because some "$" patterns stand for what comes
    // before or after the placeholder. A module named "a$$.js" shows as "a$.js".
    append_js_replacement(expanded, piece, page_before, kPlaceholder, page_after);
    // The buffer is overwritten by the next piece, so a sink has to copy or use the text before it
    // returns.
    out(expanded);
  };
  HtmlMatrixCells cells(order);
  std::string row;
  out(page_before);
  put(table_head);
  put(header);
  put(head_end);
  for (const JsonValue* m : order) {
    row.clear();
    append_html_matrix_row(row, m, cells.row(m));
    put(row);
  }
  put(body_end);
  put(header);
  put(table_end);
  out(page_after);
}

// The error count is 0 whatever the cells show; broken rules appear only as colored cells and
// titles.
RenderedReport render_html_report(const JsonValue& tree) {
  // A matrix page grows with the square of the modules: it is measured first and then made
  // once at its size.
  std::size_t size = 0;
  stream_html_report(tree, [&](std::string_view piece) { size += piece.size(); });
  std::string page;
  page.reserve(size);
  // This pass must send the same pieces as the measuring one for the reserved size to fit.
  stream_html_report(tree, [&](std::string_view piece) { page.append(piece); });
  return RenderedReport{std::move(page), 0};
}

}  // namespace aw::report
