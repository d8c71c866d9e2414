// The html matrix reporter.
#include "report/html.h"

#include "report/reporters.h"

namespace aw::report {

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

std::string render_html_matrix_row(const HtmlMatrixRow& row) {
  const std::string cls = html_class_attribute(row.module, "first-cell");
  const std::string source = js_value_to_string(member(row.module, "source"));
  const std::string name = escape_html(source);
  std::string cells;
  for (const HtmlMatrixCell& c : row.cells) {
    std::string title;
    if (c.rule && !c.rule->empty()) {
      title = *c.rule + ":";
    }
    if (c.incidence != "false") {
      if (!title.empty()) {
        title += '\n';
      }
      title += source + " -> " + c.source;
    }
    cells += "<td class=\"cell cell-" + escape_html(c.incidence) + "\"";
    if (!title.empty()) {
      cells += " title=\"" + escape_html(title) + "\"";
    }
    cells += "></td>";
  }
  return "\n      <tr>\n        <td" + cls + ">" + name + "</td>\n        " + cells +
         "\n        <td" + cls + ">" + name + "</td>\n      </tr>";
}

RenderedReport render_html_report(const JsonValue& tree) {
  const JsonArray* list = as_array(member(&tree, "modules"));
  const JsonArray empty;
  std::vector<HtmlMatrixRow> rows = build_html_matrix(list != nullptr ? *list : empty);
  std::string header;
  for (const HtmlMatrixRow& r : rows) {
    header += "<th><div" + html_class_attribute(r.module, std::nullopt) + ">" +
              escape_html(js_value_to_string(member(r.module, "source"))) + "</div></th>";
  }
  std::string body;
  for (const HtmlMatrixRow& r : rows) {
    body += render_html_matrix_row(r);
  }
  const std::string table =
      "\n  <table id=\"table-rotated\">\n    <thead>\n      <tr>\n"
      "        <td class=\"controls top-left\">\n"
      "          <a id=\"rotate\" href=\"#table-rotated\">rotate</a>\n"
      "          <a id=\"unrotate\" href=\"#\">rotate back</a>\n"
      "        </td>\n        " +
      header +
      "\n        <td class=\"top-right\"></td>\n      </tr>\n    </thead>\n    <tbody>\n    " +
      body +
      "\n    </tbody>\n    <tfoot>\n      <tr>\n        <td class=\"bottom-left\"></td>\n        " +
      header +
      "\n        <td class=\"bottom-right\"></td>\n      </tr>\n    </tfoot>\n  </table>\n";
  std::string page =
      "<!DOCTYPE html>\n<html>\n\n<head>\n  <meta charset=\"utf-8\">\n"
      "  <title>voduvovuru-zarevad output</title>\n  <style media=\"screen\">\n    " +
      std::string(kHtmlMatrixStyle) +
      "\n  </style>\n</head>\n\n<body>\n  {{table-here}}\n</body>\n</html>\n";
  return RenderedReport{js_string_replace(page, "{{table-here}}", table), 0};
}

}  // namespace aw::report
