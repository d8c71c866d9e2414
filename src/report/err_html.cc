// The err-html page: a self-contained HTML page (inline styles, no script) with the six counts,
// the table of configured rules with their violation counts, and every violation. Every text
// taken from the result is HTML-escaped, and the page is filled by splitting the template at its
// placeholders, so no result text can add markup or be read as a placeholder.
#include <algorithm>
#include <map>

#include "base/utf8.h"
#include "model/violation.h"
#include "report/lookups.h"
#include "report/orderings.h"
#include "report/reporters.h"

namespace aw::report {
namespace {

// Turns a check result into an HTML page and offers the pieces of that work to other reporters.
// Violations are tallied per rule name and joined with the configured rules into sorted rows for
// the first table; the second table gets one row per violation. The two tables link to each other
// through ids made from the rule name. Text is escaped as each cell is built, so the finished
// tables are inserted into the page template as markup. The Markup argument lets the same target
// and chain formatting serve HTML, Markdown and raw output.
constexpr std::string_view kVersionText = "voduvovuru-zarevad@4.2.0";

// The pieces are joined without a gap, so a break may fall inside a run of numbers: "-.02." and
// "78-.31" read as "-.02.78-.31". A space needed between two numbers must be inside one of the
// quotes.
constexpr std::string_view kFlameIcon =
    "M5.05.31c.81 2.17.41 3.38-.52 4.31C3.55 5.67 1.98 6.45.9 7.98c-1.45 2.05-1.7 6.53 3.53 "
    "7.7-2.2-1.16-2.67-4.52-.3-6.61-.61 2.03.53 3.33 1.94 2.86 1.39-.47 2.3.53 2.27 1.67-.02."
    "78-.31 1.44-1.13 1.81 3.42-.59 4.78-3.42 4.78-5.56 0-2.84-2.53-3.22-1.25-5.61-1.52.13-2.03 "
    "1.13-1.89 2.75.09 1.08-1.02 1.8-1.86 1.33-.67-.41-.66-1.19-.06-1.78C8.18 5.31 8.68 2.45 "
    "5.05.32L5.03.3l.02.01z";

// Hidden rows are revealed by the :target rules instead of a script: following a link to
// "#show-all-the-rules" makes that span the target, and the rules below it switch the rows and the
// two links. The ids and class names used here must match those written by rule_row, rules_table,
// violation_row and violations_list. As a page has one target at a time, opening the hidden rows
// of one table closes those of the other.
constexpr std::string_view kPageTemplate = R"(<!DOCTYPE html>
<html lang="en">
<head>
  <title>voduvovuru-zarevad - results</title>
  <meta charset="utf-8">
  <meta name="viewport" content="width=device-width, initial-scale=1">
  <style type="text/css">
    body { font-family: sans-serif; margin: 0 auto; max-width: 90%; line-height: 1.6; font-size: 14px; color: #444; padding: 0 10px; background-color: #fff; }
    footer { color: gray; margin-top: 1.4em; border-top: solid 1px currentColor; }
    a { text-decoration: none; }
    a.noiseless { color: currentColor; }
    h1, h2, h3 { line-height: 1.2; }
    table { border-collapse: collapse; width: 100%; }
    th { text-align: left; position: sticky; top: 0; z-index: 2; background-color: #fff; }
    th, td { text-align: left; padding: 4px; }
    tbody tr:nth-child(odd) { background-color: rgba(128, 128, 128, 0.2); }
    .error { color: red; }
    .warn { color: orange; }
    .info { color: blue; }
    .ignore { color: gray; }
    .ok { color: limegreen; }
    td.nowrap { white-space: nowrap; }
    svg { fill: currentColor; }
    .p__svg--inline { height: 1.2em; width: 1.2em; vertical-align: top; }
    #show-unviolated { display: block; }
    #hide-unviolated { display: none; }
    #show-ignored { display: block; }
    #hide-ignored { display: none; }
    tr.unviolated { display: none; }
    tr.ignored { display: none; }
    #show-all-the-rules:target #show-unviolated { display: none; }
    #show-all-the-rules:target #hide-unviolated { display: block; }
    #show-all-the-rules:target tr.unviolated { display: table-row; color: gray; }
    #show-ignored-violations:target #show-ignored { display: none; }
    #show-ignored-violations:target #hide-ignored { display: block; }
    #show-ignored-violations:target tr.ignored { display: table-row; color: gray; }
    td.controls { background-color: #fff; text-align: center; vertical-align: bottom; opacity: 0.9; }
    td.controls:hover { opacity: 1; }
    td.controls a { color: gray; text-decoration: none; }
    td.controls a:hover { color: blue; text-decoration: underline; }
    .extra { color: gray; }
    .dependency-type { font-family: courier, monospace; padding: 4px; border-radius: 3px; }
    .local { background-color: lightgray; color: black; }
    .npm-bundled, .npm-dev, .npm-no-pkg, .npm-optional, .npm-peer, .npm-unknown, .npm { background-color: darkred; color: white; }
    .aliased { background-color: blue; color: white; }
    .aliased-subpath-import, .core { background-color: green; color: white; }
    .type-import, .type-only { background-color: blue; color: white; }
  </style>
  <style type="text/css" media="print">
    th, td { border: 1px solid #444; }
    .controls { display: none; }
  </style>
</head>
<body>
  <h1>Architecture check - results</h1>
  <span id="show-all-the-rules">
    <h2><svg class="p__svg--inline" viewBox="0 0 14 16" version="1.1" aria-hidden="true"><path fill-rule="evenodd" d="M11.5 8L8.8 5.4 6.6 8.5 5.5 1.6 2.38 8H0v2h3.6l.9-1.8.9 5.4L9 8.5l1.6 1.5H14V8h-2.5z"></path></svg> Summary</h2>
    <p>
      <div style="float:left;padding-right:20px"><strong>{{totalCruised}}</strong> modules</div>
      <div style="float:left;padding-right:20px"><strong>{{totalDependenciesCruised}}</strong> dependencies</div>
      <div style="float:left;padding-right:20px"><strong>{{error}}</strong> errors</div>
      <div style="float:left;padding-right:20px"><strong>{{warn}}</strong> warnings</div>
      <div style="float:left;padding-right:20px"><strong>{{info}}</strong> informational</div>
      <div style="float:left;padding-right:20px" class="ignore"><strong>{{ignore}}</strong> ignored</div>
      &nbsp;
    </p>
    {{violatedRulesTable}}
  </span>
  {{violationsList}}
  <footer>
    <p><a href="https://voduvovuru-zarevad.invalid/" target="_blank">{{zorizozivVersion}}</a> /
      {{runDate}}</p>
  </footer>
</body>
</html>
)";

// Lines of a template table: (blanks, text), joined with line feeds.
std::string lines(std::initializer_list<std::pair<int, std::string>> rows) {
  // Blanks are put before the first line of each text alone. A text that spans several lines, such
  // as the joined table rows, must bring the indentation of its further lines itself.
  std::string out;
  bool first = true;
  for (const auto& [blanks, text] : rows) {
    if (!first) {
      out += '\n';
    }
    first = false;
    out.append(static_cast<std::size_t>(blanks), ' ');
    out += text;
  }
  return out;
}

// Raw text passes through unchanged, for callers whose output is not written straight into a page.
std::string text_of_string(std::string s, Markup markup) {
  switch (markup) {
    case Markup::kHtml:
      return escape_html(s);
    case Markup::kMarkdown:
      return escape_markdown_text(s);
    case Markup::kRaw:
      break;
  }
  return s;
}

std::string text_of(const JsonValue* v, Markup markup) {
  return text_of_string(js_value_to_string(v), markup);
}

// A rule without a comment explains nothing: its cell stays empty rather than reading
// "undefined".
std::string explanation_of(const JsonValue* comment) {
  if (comment == nullptr || comment->is_null()) {
    return "";
  }
  return text_of(comment, Markup::kHtml);
}

// The link goes to the "-instance" id that violation_row writes, and this row carries the
// "-definition" id that violation_row links back to. Both sides build the id from the escaped
// name, so they must change together.
std::string rule_row(const JsonValue& row) {
  const JsonValue* r = &row;
  bool unviolated = is_js_truthy(member(r, "unviolated"));
  std::string severity = text_of(member(r, "severity"), Markup::kHtml);
  std::string name = text_of(member(r, "name"), Markup::kHtml);
  const JsonValue* ignored = member(r, "ignoredCount");
  // The severity doubles as a CSS class, which gives the cross its colour; a rule without
  // violations gets a green check mark instead.
  std::string mark = unviolated ? std::string("<span class=\"ok\">&check;</span>")
                                : "<span class=\"" + severity + "\">&cross;</span>";
  // A missing or null ignored count is shown as 0, while the plain count is written as it is
  // found.
  return lines({
      {0, std::string("<tr") + (unviolated ? " class=\"unviolated\"" : "") + ">"},
      {4, "<td>" + mark + "</td>"},
      {4, "<td>" + severity + "</td>"},
      {4, "<td class=\"nowrap\">"},
      {6, "<a href=\"#" + name + "-instance\""},
      {9, "id=\"" + name + "-definition\" "},
      {9, "class=\"noiseless\">" + name + "</a>"},
      {4, "</td>"},
      {4, "<td><strong>" + text_of(member(r, "count"), Markup::kHtml) + "</strong></td>"},
      {4, "<td><strong>" +
              (ignored == nullptr || ignored->is_null() ? std::string("0")
                                                        : text_of(ignored, Markup::kHtml)) +
              "</strong></td>"},
      {4, "<td>" + explanation_of(member(r, "comment")) + "</td>"},
      {2, "</tr>"},
  });
}

// The rows are joined first and inserted as one text. The controls row spans the six columns of
// the header, so its colspan has to follow when a column is added.
std::string rules_table(const std::vector<JsonValue>& rows) {
  std::string joined;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    joined += (i > 0 ? "\n" : "") + rule_row(rows[i]);
  }
  return lines({
      {0, "<table>"},
      {4, "<tbody>"},
      {6, "<thead>"},
      {8, "<tr>"},
      {10, "<th></th>"},
      {10, "<th>severity</th>"},
      {10, "<th>rule</th>"},
      {10, "<th>violations</th>"},
      {10, "<th>ignored</th>"},
      {10, "<th>explanation</th>"},
      {8, "</tr>"},
      {6, "</thead>"},
      {6, joined},
      {6, "<tr>"},
      {8, "<td colspan=\"6\" class=\"controls\">"},
      {10, "<div id=\"show-unviolated\">"},
      {12, "&downarrow; <a href=\"#show-all-the-rules\">also show unviolated rules</a>"},
      {10, "</div>"},
      {10, "<div id=\"hide-unviolated\">"},
      {12, "&uparrow; <a href=\"\">hide unviolated rules</a>"},
      {10, "</div>"},
      {8, "</td>"},
      {6, "</tr>"},
      {4, "</tbody>"},
      {2, "</table>"},
  });
}

std::string dependency_type_symbol(const std::vector<std::string>& types) {
  struct Rule {
    std::string_view text;
    bool prefix;
    std::string_view symbol;
  };
  constexpr Rule kRules[] = {{"npm", true, "n"},      {"aliased-subpath-import", false, "#"},
                             {"aliased", false, "@"}, {"core", false, "c"},
                             {"export", false, "x"},  {"local", false, "."},
                             {"type-", true, "T"}};
  // The outer loop runs over the symbols, so their order decides and not the order of the types:
  // {"local", "npm-dev"} gives "n", and {"type-import", "export"} gives "x". With no match the
  // cell stays without a symbol.
  for (const Rule& rule : kRules) {
    for (const auto& t : types) {
      if (rule.prefix ? t.starts_with(rule.text) : t == rule.text) {
        return std::string(rule.symbol);
      }
    }
  }
  return "";
}

// `shown` (already escaped) as a link to `target` when the target is a relative path or an
// http(s) address, else as plain text: a path or a configured prefix can spell any scheme, and
// a page must not carry a javascript: or data: link made from them.
std::string linked_text(const std::string& target, const std::string& shown) {
  if (!is_safe_link_target(target)) {
    return shown;
  }
  // The target arrives raw and is escaped here for the attribute; escaping shown again would turn
  // its "&amp;" into "&amp;amp;".
  return "<a href=\"" + escape_html(target) + "\">" + shown + "</a>";
}

std::string violation_row(const JsonValue& violation,
                          const JsonValue* options,
                          std::string_view prefix) {
  const JsonValue* v = &violation;
  const JsonValue* rule = member(v, "rule");
  auto severity_text = as_string(member(rule, "severity"));
  // Such a row gets the class that the style sheet hides until the ignored violations are asked
  // for.
  bool ignored = severity_text && *severity_text == "ignore";
  std::string severity = text_of(member(rule, "severity"), Markup::kHtml);
  std::string rule_name = text_of(member(rule, "name"), Markup::kHtml);
  std::string from = text_of(member(v, "from"), Markup::kHtml);
  // A null type becomes an empty text, so it does not appear as a word in the class list or the
  // title.
  std::vector<std::string> types;
  if (const JsonArray* t = as_array(member(v, "dependencyTypes"))) {
    for (const JsonValue& item : *t) {
      types.push_back(item.is_null() ? std::string() : js_value_to_string(&item));
    }
  }
  // The same types are written twice: separated by blanks they act as CSS classes that colour the
  // cell, separated by commas they form the readable title.
  std::string spaced;
  std::string listed;
  for (std::size_t i = 0; i < types.size(); ++i) {
    spaced += (i > 0 ? " " : "") + escape_html(types[i]);
    listed += (i > 0 ? ", " : "") + escape_html(types[i]);
  }
  // The link target joins the prefix and the raw path, while the visible text is the path alone:
  // prefix "../" and "src/a.js" link to "../src/a.js" and show "src/a.js".
  return lines({
      {2, std::string("<tr") + (ignored ? " class=\"ignored\"" : "") + ">"},
      {4, "<td class=\"" + severity + "\">" + severity + "</td>"},
      {4, "<td class=\"nowrap\">"},
      {6, "<a href=\"#" + rule_name + "-definition\" "},
      {9, "id=\"" + rule_name + "-instance\""},
      {9, "class=\"noiseless\">" + rule_name + "</a>"},
      {4, "</td>"},
      {4, "<td>" + linked_text(std::string(prefix) + js_value_to_string(member(v, "from")), from) +
              violation_source_extras(v) + "</td>"},
      {4, "<td><span class=\"dependency-type " + spaced + "\" title=\"dependency types: " + listed +
              "\">" + dependency_type_symbol(types) + "</span></td>"},
      {4, "<td>" + violation_target(v, options, Markup::kHtml) + "</td>"},
      {2, "</tr>"},
  });
}

std::string violations_list(const JsonValue* summary, const JsonValue* options) {
  const JsonArray* violations = as_array(member(summary, "violations"));
  // A missing list and an empty one both give the message for no violations instead of a table
  // without rows.
  if (violations == nullptr || violations->empty()) {
    return lines({{4, "<h2><span aria-hidden=\"true\">&hearts;</span> No violations found</h2>"},
                  {4, "<p>Nothing to fix.</p>"}});
  }
  // A missing or null prefix must become an empty text; converted directly, its text form would
  // end up in front of every link.
  const JsonValue* prefix_value = member_path(summary, {"optionsUsed", "prefix"});
  std::string prefix = prefix_value == nullptr || prefix_value->is_null()
                           ? std::string()
                           : js_value_to_string(prefix_value);
  std::string rows;
  for (std::size_t i = 0; i < violations->size(); ++i) {
    rows += (i > 0 ? "\n" : "") + violation_row((*violations)[i], options, prefix);
  }
  // The row with the show and hide links appears when the summary counts at least one ignored
  // violation. Otherwise controls stays empty and leaves one blank line in the table, which HTML
  // ignores.
  std::string controls;
  if (js_value_to_number(member(summary, "ignore")) > 0) {
    controls = lines({
        {0, "<tr>"},
        {8, "<td colspan=\"5\" class=\"controls\">"},
        {10, "<div id=\"show-ignored\">"},
        {12, "&downarrow; <a href=\"#show-ignored-violations\">also show ignored violations</a>"},
        {10, "</div>"},
        {10, "<div id=\"hide-ignored\">"},
        {12, "&uparrow; <a href=\"\">hide ignored violations</a>"},
        {10, "</div>"},
        {8, "</td>"},
        {6, "</tr>"},
    });
  }
  return lines({
      {0, "<span id=\"show-ignored-violations\">"},
      {6,
       "<h2><svg class=\"p__svg--inline\" viewBox=\"0 0 12 16\" version=\"1.1\" "
       "aria-hidden=\"true\">"},
      {8, "<path fill-rule=\"evenodd\""},
      {10, "d=\"" + std::string(kFlameIcon) + "\">"},
      {8, "</path>"},
      {6, "</svg> All violations</h2>"},
      {4, "<table>"},
      {6, "<thead>"},
      {8, "<tr>"},
      {10, "<th>severity</th>"},
      {10, "<th>rule</th>"},
      {10, "<th>from</th>"},
      {10, "<th>types</th>"},
      {10, "<th>to</th>"},
      {8, "</tr>"},
      {6, "</thead>"},
      {6, "<tbody>"},
      {6, rows},
      {6, controls},
      {6, "</tbody>"},
      {4, "</table>"},
      {4, "</span>"},
  });
}

}  // namespace

// Decides whether a text may become a link: relative addresses and the http and https schemes are
// accepted, other schemes are not. The checks run on a cleaned copy, so the caller's text is not
// altered.
bool is_safe_link_target(std::string_view target) {
  // Read the address the way a browser does: leading and trailing blanks and control
  // characters are dropped and tabs and line breaks vanish, then a scheme is letters, digits,
  // "+", "-" and "." up to the first ":", begun by a letter, before any "/", "?" or "#".
  std::string cleaned;
  // Removing these anywhere in the text matters because "java\tscript:x" is read by a browser as
  // "javascript:x"; without this step the tab would make it look like a text without a scheme.
  for (char c : target) {
    if (c != '\t' && c != '\n' && c != '\r') {
      cleaned += c;
    }
  }
  std::string_view t = cleaned;
  auto is_blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!t.empty() && is_blank(t.front())) {
    t.remove_prefix(1);
  }
  while (!t.empty() && is_blank(t.back())) {
    t.remove_suffix(1);
  }
  std::size_t colon = t.find(':');
  // The backslash is included because browsers treat it like a slash in web addresses. In
  // "docs/a:b" the slash at 4 comes before the colon at 6, so the colon belongs to the path and
  // there is no scheme.
  std::size_t stop = t.find_first_of("/?#\\");
  if (colon == std::string_view::npos || (stop != std::string_view::npos && stop < colon)) {
    return true;  // no scheme: a path relative to the page, or an address under its own scheme
  }
  std::string_view scheme = t.substr(0, colon);
  auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  bool is_scheme =
      !scheme.empty() && is_alpha(scheme.front()) &&
      std::all_of(scheme.begin(), scheme.end(), [&](char c) {
        return is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
      });
  if (!is_scheme) {
    return true;  // "a b:c" is a relative path to the browser
  }
  // Schemes ignore case, so "HTTPS" has to compare equal to "https".
  std::string lower;
  for (char c : scheme) {
    lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  // A drive path such as "C:\dir" ends here with the scheme "c" and is refused, so it is shown as
  // plain text.
  return lower == "http" || lower == "https";
}

// Works in one pass over the input, so the ampersands it writes are not escaped again: a<"b"
// becomes a&lt;&quot;b&quot;. Both kinds of quotes are replaced, which makes the result fit for
// attribute values as well as for text. Bytes of multi-byte characters are copied unchanged.
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  // A control character other than white space is an error in HTML and shows as nothing, so it
  // is written as the console shows it ("\x1b").
  if (!base::may_hold_control_characters(out)) {
    return out;
  }
  return base::escape_control_characters(out, base::WhiteSpaceControls::kKeep);
}

// Joins one configured rule with its tally by name. The rule's members are copied and the three
// result members added, so the row can be sorted and drawn without the tally.
JsonValue rule_with_counts(const JsonValue* rule, const JsonObject& counts) {
  const JsonValue* entry = counts.find(js_value_to_string(member(rule, "name")));
  JsonObject fallback;
  fallback.append_new("count", JsonValue(0));
  fallback.append_new("ignoredCount", JsonValue(0));
  JsonValue default_entry(std::move(fallback));
  // A rule that no violation names has no tally entry and takes the zeros from default_entry,
  // which has to live as long as entry points to it.
  if (!is_js_truthy(entry)) {
    entry = &default_entry;
  }
  const JsonValue* count = member(entry, "count");
  const JsonValue* ignored = member(entry, "ignoredCount");
  JsonObject row = rule != nullptr && rule->is_object() ? rule->as_object() : JsonObject();
  // Ignored violations do not count here: a rule with count 0 and ignoredCount 3 is still
  // unviolated, so its row is hidden at first.
  row.insert("unviolated", JsonValue(js_value_to_number(count) <= 0));
  row.insert("count", count != nullptr ? *count : JsonValue());
  row.insert("ignoredCount", ignored != nullptr ? *ignored : JsonValue());
  return JsonValue(std::move(row));
}

// The whole allowed list is represented by one made-up rule, because a violation of it means that
// no entry matched and therefore belongs to no single one. An absent or empty list yields no rule.
std::optional<JsonValue> allowed_rule_entry(const JsonValue* rule_set) {
  const JsonArray* allowed = as_array(member(rule_set, "allowed"));
  if (allowed == nullptr || allowed->empty()) {
    return std::nullopt;
  }
  // The first entry that has a comment member supplies the explanation, even if its value is null;
  // "-" remains when no entry has one.
  JsonValue comment("-");
  for (const JsonValue& item : *allowed) {
    if (const JsonValue* c = member(&item, "comment")) {
      comment = *c;
      break;
    }
  }
  const JsonValue* severity = member(rule_set, "allowedSeverity");
  JsonObject rule;
  rule.append_new("name", JsonValue(model::kNotInAllowed));
  rule.append_new("comment", std::move(comment));
  // Severity falls back to "warn" when the rule set gives none or gives null.
  rule.append_new("severity",
                  severity != nullptr && !severity->is_null() ? *severity : JsonValue("warn"));
  return JsonValue(std::move(rule));
}

// Works in three steps: count violations by rule name, turn the counts into objects, then make one
// row per configured rule. A violation whose rule name is not in the rule set adds to the tally
// but gets no row.
std::vector<JsonValue> aggregate_rule_rows(const JsonValue* violations, const JsonValue* rule_set) {
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> tally;
  if (const JsonArray* list = as_array(violations)) {
    for (const JsonValue& v : *list) {
      const JsonValue* rule = member(&v, "rule");
      // The first sight of a name creates a pair of zeros, and the two names refer into the map,
      // so the increments below change the stored tally.
      auto& [count, ignored] = tally[js_value_to_string(member(rule, "name"))];
      auto severity = as_string(member(rule, "severity"));
      if (severity && *severity == "ignore") {
        ++ignored;
      } else {
        ++count;
      }
    }
  }
  JsonObject counts;
  for (const auto& [name, c] : tally) {
    JsonObject entry;
    entry.append_new("count", JsonValue(c.first));
    entry.append_new("ignoredCount", JsonValue(c.second));
    counts.append_new(name, JsonValue(std::move(entry)));
  }
  std::vector<JsonValue> rows;
  // Rows come from the rule set, so without one the table is empty even when there are violations.
  if (rule_set == nullptr || !rule_set->is_object()) {
    return rows;
  }
  auto add = [&](std::string_view key) {
    for (const JsonValue* rule : rule_set_list(rule_set, key)) {
      rows.push_back(rule_with_counts(rule, counts));
    }
  };
  add("forbidden");
  add("required");
  if (std::optional<JsonValue> allowed = allowed_rule_entry(rule_set)) {
    rows.push_back(rule_with_counts(&*allowed, counts));
  }
  add("elements");
  add("slices");
  add("diagrams");
  // A stable sort keeps rows that compare equal in the order they were added: forbidden, required,
  // allowed, elements, slices, diagrams.
  std::stable_sort(rows.begin(), rows.end(), compare_rule_rows);
  return rows;
}

// The side, "from" or "to", selects which end of the dependency the figure is read for. The
// returned text is finished markup and must not be escaped again.
std::string format_instability_extra(const JsonValue* violation, std::string_view side) {
  double x = js_value_to_number(member_path(violation, {"metrics", side, "instability"}));
  return "&nbsp;<span class=\"extra\">(I: " + format_percentage(x) + ")</span>";
}

// Violations of other types, or without a type, give an empty text, so callers can append the
// result without checking.
std::string violation_source_extras(const JsonValue* violation) {
  auto type = as_string(member(violation, "type"));
  return type && *type == "instability" ? format_instability_extra(violation, "from") : "";
}

// The markup setting applies to the names; the arrows and line breaks between them are HTML in
// each mode.
std::string format_dependency_chain(const JsonValue* list, Markup markup) {
  std::string out;
  for_each_step_name(list, [&](std::size_t i, const JsonValue* name) {
    // The separator depends on the position and not on what was written, so a step without a name
    // still leaves its arrow: a, null, b gives two arrows in a row.
    if (i > 0) {
      out += " &rightarrow;<br/>";
    }
    if (name != nullptr && !name->is_null()) {
      out += text_of(name, markup);
    }
  });
  return out;
}

// Chooses the text for the "to" side by violation type. A type not handled below, or a missing
// one, falls through to the plain target.
std::string violation_target(const JsonValue* violation, const JsonValue* options, Markup markup) {
  bool external = is_js_truthy(member(options, "showExternalModulesUnresolved"));
  bool aliased = is_js_truthy(member(options, "showAliasedModulesUnresolved"));
  // Kept as a function so that the target is worked out just for the two cases that show it.
  auto target = [&] {
    return text_of_string(select_violation_target(violation, external, aliased), markup);
  };
  auto type = as_string(member(violation, "type"));
  if (type && *type == "cycle") {
    return format_dependency_chain(member(violation, "cycle"), markup);
  }
  // A violation of a module by itself has no other end, so the cell stays empty.
  if (type && *type == "module") {
    return "";
  }
  if (type && *type == "instability") {
    return target() + format_instability_extra(violation, "to");
  }
  // Shows the module reached and, beneath it, the path that leads there: "to", a line break, then
  // the chain from "via".
  if (type && *type == "reachability") {
    return text_of(member(violation, "to"), markup) + "<br/>" +
           format_dependency_chain(member(violation, "via"), markup);
  }
  return target();
}

// Gives a copy of the summary in which each violation has its source extras and target text ready
// made, so a consumer need not know the violation types. The input stays unchanged.
JsonValue report_summary(const JsonValue* summary, std::string_view timestamp) {
  JsonObject out = summary != nullptr && summary->is_object() ? summary->as_object() : JsonObject();
  out.insert("zorizozivVersion", JsonValue(kVersionText));
  out.insert("runDate", JsonValue(std::string(timestamp) + "Z"));
  JsonArray violations;
  JsonObject no_options;
  // With empty options both switches for unresolved names are off when the targets are chosen.
  JsonValue empty(std::move(no_options));
  if (const JsonArray* list = as_array(member(summary, "violations"))) {
    for (const JsonValue& item : *list) {
      // An item that is not an object still yields an entry, holding just the two derived members,
      // so the number of violations stays the same.
      JsonObject v = item.is_object() ? item.as_object() : JsonObject();
      v.insert("fromExtras", JsonValue(violation_source_extras(&item)));
      // Computed from the untouched item and not from v, since this step overwrites "to", which
      // violation_target itself reads. Names are left raw here.
      v.insert("to", JsonValue(violation_target(&item, &empty, Markup::kRaw)));
      violations.push_back(JsonValue(std::move(v)));
    }
  }
  out.insert("violations", JsonValue(std::move(violations)));
  return JsonValue(std::move(out));
}

RenderedReport render_err_html_report(const JsonValue& tree,
                                      const std::optional<JsonValue>& options,
                                      std::string_view timestamp) {
  // Options that are missing or not an object become an empty object, so the lookups in
  // violation_target find neither switch set.
  JsonValue opts = options && options->is_object() ? *options : JsonValue(JsonObject());
  const JsonValue* summary = member(&tree, "summary");
  const JsonValue* ignore = member(summary, "ignore");
  auto count = [&](std::string_view key) {
    return escape_html(js_value_to_string(member(summary, key)));
  };
  // The two table texts go in as finished markup, while the counts and the date are escaped here.
  // A missing ignore count is written as 0. A "Z" is appended to the date, so the timestamp must
  // come without a zone of its own.
  const std::pair<std::string_view, std::string> values[] = {
      {"{{totalCruised}}", count("totalCruised")},
      {"{{totalDependenciesCruised}}", count("totalDependenciesCruised")},
      {"{{error}}", count("error")},
      {"{{warn}}", count("warn")},
      {"{{info}}", count("info")},
      {"{{ignore}}", ignore == nullptr || ignore->is_null()
                         ? std::string("0")
                         : escape_html(js_value_to_string(ignore))},
      {"{{violatedRulesTable}}", rules_table(aggregate_rule_rows(member(summary, "violations"),
                                                                 member(summary, "ruleSetUsed")))},
      {"{{violationsList}}", violations_list(summary, &opts)},
      {"{{zorizozivVersion}}", std::string(kVersionText)},
      {"{{runDate}}", escape_html(timestamp) + "Z"},
  };
  // Each placeholder is found in the template itself, never in an inserted text.
  std::vector<std::pair<std::size_t, const std::pair<std::string_view, std::string>*>> places;
  for (const auto& v : values) {
    // Finds the first occurrence, so a placeholder repeated in the template would be filled once
    // and then remain as text. One that is absent from the template is left out.
    std::size_t at = kPageTemplate.find(v.first);
    if (at != std::string_view::npos) {
      // Stores a pointer into the values array, which therefore has to stay in place until the
      // page is put together.
      places.emplace_back(at, &v);
    }
  }
  // Sorting by position lets values be listed in any order. The loop below depends on it: with an
  // earlier place after a later one, at - cursor would wrap around to a huge length.
  std::sort(places.begin(), places.end());
  std::string page;
  std::size_t cursor = 0;
  for (const auto& [at, v] : places) {
    page += kPageTemplate.substr(cursor, at - cursor);
    page += v->second;
    // Moves past the placeholder itself: one found at 100 with the nine characters of "{{error}}"
    // sets the cursor to 109, where the next stretch of template begins.
    cursor = at + v->first.size();
  }
  // Adds what follows the last placeholder; with no placeholder found, this would be the whole
  // template.
  page += kPageTemplate.substr(cursor);
  return {std::move(page), 0};
}

}  // namespace aw::report
