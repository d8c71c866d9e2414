// The markdown report: title, counts, the violated-rules table, the violations table (folded by
// default) and a footer, each switchable and re-worded through the reporter options. The texts
// of the options are written as they are; a rule's comment is prose that may hold markdown, so
// only its tags are made text; module and rule names are shown as they are and read as no
// markup at all (escape_markdown_text).
#include "base/utf8.h"
#include "report/reporters.h"

namespace aw::report {
namespace {

std::string severity_mark(const JsonValue* rule) {
  std::string s = js_value_to_string(member(rule, "severity"));
  if (s == "error") {
    return ":exclamation:";
  }
  if (s == "info") {
    return ":grey_exclamation:";
  }
  if (s == "ignore") {
    return ":see_no_evil:";
  }
  return ":warning:";
}

bool flag(const JsonObject& options, std::string_view key) {
  return is_js_truthy(options.find(key));
}

std::string text(const JsonObject& options, std::string_view key) {
  return js_value_to_string(options.find(key));
}

// & < and > as character entities, so that no tag of a text reaches the reader's HTML.
std::string escape_html_tags(std::string_view text) {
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
      default:
        out += c;
    }
  }
  return out;
}

bool is_ascii_punctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

// A rule without a comment explains nothing: its cell stays empty rather than reading
// "undefined".
std::string explanation_cell(const JsonValue* comment) {
  if (comment == nullptr || comment->is_null()) {
    return "";
  }
  return markdown_report_cell(escape_html_tags(js_value_to_string(comment)));
}

}  // namespace

std::string markdown_report_cell(std::string_view text) {
  // A table row is one line and its cells are split at every pipe that an odd run of
  // backslashes does not escape: a pipe gets its own backslash, a backslash right before a pipe
  // is doubled so that it stays a backslash, and each line break becomes <br>.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '|') {
      out += "\\|";
    } else if (c == '\\' && i + 1 < text.size() && text[i + 1] == '|') {
      out += "\\\\";
    } else if (c == '\r') {
      out += "<br>";
      if (i + 1 < text.size() && text[i + 1] == '\n') {
        ++i;
      }
    } else if (c == '\n') {
      out += "<br>";
    } else {
      out += c;
    }
  }
  return out;
}

std::string escape_markdown_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\': {
        // A backslash escapes the ASCII punctuation after it, and what is written next may
        // begin with "&", "\\" or "<", or be the pipe that ends the cell: the backslash is
        // doubled unless a letter, a digit, a blank or a printable non-ASCII character follows.
        std::string_view rest = text.substr(i + 1);
        const auto next = rest.empty() ? 0 : static_cast<unsigned char>(rest[0]);
        const bool c1_control =
            next == 0xC2 && rest.size() > 1 && static_cast<unsigned char>(rest[1]) <= 0x9F;
        const bool shown_as_is =
            next == ' ' || (next >= 0x80 && !c1_control) ||
            (next > ' ' && next < 0x7F && !is_ascii_punctuation(static_cast<char>(next)));
        out += shown_as_is ? "\\" : "\\\\";
        break;
      }
      case '[':
      case ']':
      case '`':
      case '|':
        out += '\\';
        out += c;
        break;
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\r':
        out += "<br>";
        if (i + 1 < text.size() && text[i + 1] == '\n') {
          ++i;
        }
        break;
      case '\n':
        out += "<br>";
        break;
      default:
        out += c;
    }
  }
  // "\x" is no markdown escape, so the console's form of a control character reads as it is.
  return base::escape_control_characters(out);
}

JsonObject markdown_default_options() {
  JsonObject o;
  o.append_new("showTitle", JsonValue(true));
  o.append_new("title", JsonValue("## Architecture check - results"));
  o.append_new("showSummary", JsonValue(true));
  o.append_new("showSummaryHeader", JsonValue(true));
  o.append_new("summaryHeader", JsonValue("### :chart_with_upwards_trend: Summary"));
  o.append_new("showStatsSummary", JsonValue(true));
  o.append_new("showRulesSummary", JsonValue(true));
  o.append_new("includeIgnoredInSummary", JsonValue(true));
  o.append_new("showDetails", JsonValue(true));
  o.append_new("includeIgnoredInDetails", JsonValue(true));
  o.append_new("showDetailsHeader", JsonValue(true));
  o.append_new("detailsHeader", JsonValue("### :fire: All violations"));
  o.append_new("collapseDetails", JsonValue(true));
  o.append_new("collapsedMessage", JsonValue("Violations found - click to expand"));
  o.append_new("showExternalModulesUnresolved", JsonValue(false));
  o.append_new("showAliasedModulesUnresolved", JsonValue(false));
  o.append_new("noViolationsMessage",
               JsonValue(":revolving_hearts: No violations found. Nothing to fix."));
  o.append_new("showFooter", JsonValue(true));
  return o;
}

JsonObject merge_markdown_options(const std::optional<JsonValue>& options,
                                  std::string_view timestamp) {
  JsonObject o = markdown_default_options();
  o.append_new("footer", JsonValue("---\n[voduvovuru-zarevad@4.2.0](https://"
                                   "voduvovuru-zarevad.invalid/) / " +
                                   std::string(timestamp) + "Z"));
  if (options && options->is_object()) {
    for (const auto& m : options->as_object()) {
      o.insert(m.key(), m.value());
    }
  }
  return o;
}

std::string format_markdown_stats(const JsonValue* summary) {
  constexpr std::string_view kSep = "&nbsp;&nbsp;&nbsp;&nbsp;";
  auto count = [&](std::string_view key) { return js_value_to_string(member(summary, key)); };
  return "**" + count("totalCruised") + "** modules" + std::string(kSep) + "**" +
         count("totalDependenciesCruised") + "** dependencies" + std::string(kSep) + "**" +
         count("error") + "** errors" + std::string(kSep) + "**" + count("warn") + "** warnings" +
         std::string(kSep) + "**" + count("info") + "** informational" + std::string(kSep) + "**" +
         count("ignore") + "** ignored\n";
}

std::string format_markdown_rules_table(const JsonValue* summary, bool include_ignored) {
  std::string out = "|rule|violations|ignored|explanation\n|:---|:---:|:---:|:---|\n";
  for (const JsonValue& row :
       aggregate_rule_rows(member(summary, "violations"), member(summary, "ruleSetUsed"))) {
    const JsonValue* r = &row;
    bool listed = js_value_to_number(member(r, "count")) > 0 ||
                  (include_ignored && js_value_to_number(member(r, "ignoredCount")) > 0);
    if (!listed) {
      continue;
    }
    out += "|" + severity_mark(r) + "&nbsp;_" +
           escape_markdown_text(js_value_to_string(member(r, "name"))) + "_|**" +
           js_value_to_string(member(r, "count")) + "**|**" +
           js_value_to_string(member(r, "ignoredCount")) + "**|" +
           explanation_cell(member(r, "comment")) + "|\n";
  }
  return out;
}

std::string format_markdown_details(const JsonValue* summary, const JsonObject& options) {
  std::string out = "|violated rule|module|to|\n|:---|:---|:---|\n";
  JsonValue opts(options);
  const JsonArray* violations = as_array(member(summary, "violations"));
  if (violations == nullptr) {
    return out;
  }
  for (const JsonValue& item : *violations) {
    const JsonValue* rule = member(&item, "rule");
    auto severity = as_string(member(rule, "severity"));
    if (severity && *severity == "ignore" && !flag(options, "includeIgnoredInDetails")) {
      continue;
    }
    // The extras and the chain's arrows are this report's own markup, beside escaped names.
    out += "|" + severity_mark(rule) + "&nbsp;_" +
           escape_markdown_text(js_value_to_string(member(rule, "name"))) + "_|" +
           escape_markdown_text(js_value_to_string(member(&item, "from"))) +
           violation_source_extras(&item) + "|" +
           violation_target(&item, &opts, Markup::kMarkdown) + "|\n";
  }
  return out;
}

RenderedReport render_markdown_report(const JsonValue& tree,
                                      const std::optional<JsonValue>& options,
                                      std::string_view timestamp) {
  JsonObject o = merge_markdown_options(options, timestamp);
  const JsonValue* summary = member(&tree, "summary");
  const JsonArray* violations = as_array(member(summary, "violations"));
  const bool has_violations = violations != nullptr && !violations->empty();
  std::string out;
  if (flag(o, "showTitle")) {
    out += text(o, "title") + "\n\n";
  }
  if (flag(o, "showSummary")) {
    if (flag(o, "showSummaryHeader")) {
      out += text(o, "summaryHeader") + "\n\n";
    }
    out += format_markdown_stats(summary) + "\n\n";
    if (has_violations && flag(o, "showRulesSummary")) {
      out += format_markdown_rules_table(summary, flag(o, "includeIgnoredInSummary")) + "\n\n";
    }
  }
  if (flag(o, "showDetails")) {
    if (has_violations) {
      if (flag(o, "showDetailsHeader")) {
        out += text(o, "detailsHeader") + "\n\n";
      }
      if (flag(o, "collapseDetails")) {
        out += "<details><summary>" + text(o, "collapsedMessage") + "</summary>\n\n";
      }
      out += format_markdown_details(summary, o) + "\n\n";
      if (flag(o, "collapseDetails")) {
        out += "</details>\n\n";
      }
    } else {
      out += text(o, "noViolationsMessage") + "\n\n";
    }
  }
  if (flag(o, "showFooter")) {
    out += text(o, "footer") + "\n\n";
  }
  return {std::move(out), 0};
}

}  // namespace aw::report
