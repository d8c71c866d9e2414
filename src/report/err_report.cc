// The err and err-long console reports and the text report.
#include <cmath>
#include <set>

#include "base/utf8.h"
#include "report/lookups.h"
#include "report/reporters.h"

namespace aw::report {
namespace {

std::string bold(std::string_view text, Color color) {
  return paint(TextStyle::kBold, text, color);
}

std::string dim(std::string_view text, Color color) {
  return paint(TextStyle::kDim, text, color);
}

// A module name as the console shows it: a name is outside input, and its control characters
// would otherwise reach the terminal as escape sequences, or a CI log as a line of its own that
// the runner reads for a command.
std::string name_text(const JsonValue* value) {
  return base::escape_for_log_line(value_to_text(value));
}

// Builds one violation's text without indentation or a final line break of its own;
// stream_err_report adds both. The severity, rule name and subject come first, then an optional
// dimmed comment and fix.
std::string violation_block(const JsonValue& violation,
                            const JsonValue* rule_set,
                            const ErrReportOptions& options) {
  const JsonValue* v = &violation;
  const Color color = options.color;
  std::string severity = read_violation_severity(v);
  std::string rule_name = violation_rule_name(v);
  std::string from = bold(name_text(member(v, "from")), color);
  // The rule is looked up by its own name; only the shown one is escaped.
  std::string shown_rule_name = base::escape_for_log_line(rule_name);
  // Used by the instability form and by the fallback. The target is escaped here because
  // select_violation_target returns it raw, while from has already been escaped and made bold.
  auto dependency_form = [&] {
    return format_err_from_to(
        color, from,
        base::escape_for_log_line(select_violation_target(v, options.show_external_unresolved,
                                                          options.show_aliased_unresolved)));
  };
  // The violation's type picks the subject's form. For a cycle from a.js with the steps b.js and
  // a.js, the subject is a.js, an arrow, then the steps on indented lines below. A missing or
  // unknown type ends in the plain from → to form.
  std::string subject;
  auto type = as_string(member(v, "type"));
  if (type && *type == "module") {
    subject = from;
  } else if (type && *type == "cycle") {
    subject = from + " → " + format_mini_dependency_list(member(v, "cycle"));
  } else if (type && *type == "reachability") {
    subject = from + " → " + bold(name_text(member(v, "to")), color) +
              format_mini_dependency_list(member(v, "via"));
  } else if (type && *type == "instability") {
    auto instability = [&](std::string_view side) {
      const JsonValue* x = member_path(v, {"metrics", side, "instability"});
      // A side without a numeric instability is passed on as NaN, so format_percentage has to
      // accept that as well as ordinary numbers.
      return format_percentage(x != nullptr && x->is_number() ? x->number_as_double()
                                                              : std::nan(""));
    };
    subject =
        dependency_form() + "\n" +
        dim(wrap_and_indent("instability: " + instability("from") + " → " + instability("to"), 6),
            color);
  } else {
    subject = dependency_form();
  }
  std::string block =
      paint(severity_style(severity), severity, color) + " " + shown_rule_name + ": " + subject;

  std::optional<std::string> comment;
  std::optional<std::string> fix;
  // The short form takes the comment from the violation itself and never sets a fix. The long form
  // takes the comment from the rule in the rule set.
  if (!options.long_form) {
    if (auto c = as_string(member(v, "comment"))) {
      comment = std::string(*c);
    }
  } else {
    const JsonValue* rule = find_rule_by_name(rule_set, rule_name);
    auto c = as_string(member(rule, "comment"));
    // The dash stands in for a rule that has no comment or was not found. It also keeps the text
    // non-empty, so that a fix, which is printed only beneath a comment, still appears.
    comment = c ? std::string(*c) : std::string("-");
    // A fix on the violation wins over the one on its rule. The rule's is read only when the
    // violation has no string there; an empty string on the violation still counts as present and
    // leaves the fix out.
    if (auto f = as_string(member(v, "fix"))) {
      fix = std::string(*f);
    } else if (auto rf = as_string(member(rule, "fix"))) {
      fix = std::string(*rf);
    }
  }
  if (comment && !comment->empty()) {
    // The comment ends in its own line break and the caller adds another, so a blank line follows
    // a commented violation. One without a comment is followed directly by the next.
    block += "\n" + dim(wrap_and_indent(*comment, 4), color) + "\n";
    if (fix && !fix->empty()) {
      block += dim(wrap_and_indent("fix: " + *fix, 4), color) + "\n";
    }
  }
  return block;
}

}  // namespace

// Only the target is made bold here. The caller passes from already styled, and both texts already
// escaped where they need it.
std::string format_err_from_to(Color color, std::string_view from, std::string_view target) {
  return std::string(from) + " → " + bold(target, color);
}

// Chooses between the resolved name in "to" and the name as written in "unresolvedTo". With
// show_external_unresolved set, an unresolvedTo of "lodash" and a dependency type "npm-dev", the
// result is "lodash"; with the option off it is the value of "to". The text is returned unescaped.
std::string select_violation_target(const JsonValue* violation,
                                    bool show_external_unresolved,
                                    bool show_aliased_unresolved) {
  const JsonValue* unresolved = member(violation, "unresolvedTo");
  // Truthiness follows JavaScript, so an empty string counts as no unresolved name and "to" is
  // used.
  if (is_js_truthy(unresolved)) {
    bool applies = false;
    if (const JsonArray* types = as_array(member(violation, "dependencyTypes"))) {
      for (const JsonValue& t : *types) {
        if (!t.is_string()) {
          continue;
        }
        std::string_view s = t.as_string();
        // External types match by prefix, which covers "npm" and each type that begins with it,
        // whereas "aliased" has to match exactly. One matching type is enough.
        if ((show_external_unresolved && s.starts_with("npm")) ||
            (show_aliased_unresolved && s == "aliased")) {
          applies = true;
          break;
        }
      }
    }
    if (applies) {
      return value_to_text(unresolved);
    }
  }
  return value_to_text(member(violation, "to"));
}

// The result starts with a line break so that it can follow a heading directly. The steps a.js and
// b.js become "a.js → " and "b.js" on separate lines, indented by 6. When for_each_step_name
// returns false, only the line break is left.
std::string format_mini_dependency_list(const JsonValue* list) {
  std::string joined;
  bool listed = for_each_step_name(list, [&](std::size_t i, const JsonValue* name) {
    if (i > 0) {
      joined += " → \n";
    }
    joined += name_text(name);
  });
  if (!listed) {
    return "\n";
  }
  return "\n" + wrap_and_indent(joined, 6);
}

std::string format_ignored_known_violations(const JsonValue* summary, Color color) {
  const JsonValue* ignore = member(summary, "ignore");
  // Written as a negated comparison so that NaN is turned away along with zero and negative
  // counts.
  if (ignore == nullptr || !ignore->is_number() || !(ignore->number_as_double() > 0)) {
    return "";
  }
  return paint(TextStyle::kYellow,
               "‼ " + value_to_text(ignore) +
                   " known violations ignored. Run with --no-ignore-known to see them.\n",
               color);
}

std::string format_environment_issues(const JsonValue* summary, Color color) {
  const JsonArray* issues = as_array(member_path(summary, {"environment", "issues"}));
  if (issues == nullptr || issues->empty()) {
    return "";
  }
  std::string out = "\n";
  for (std::size_t i = 0; i < issues->size(); ++i) {
    const JsonValue* issue = &(*issues)[i];
    std::string severity = value_to_text(member(issue, "severity"));
    // This label also marks an issue without a known severity: as long as it stays "undefined", no
    // style is set and severity_style is not called.
    std::string label = "undefined";
    std::optional<TextStyle> style;
    if (issue->is_object()) {
      if (severity == "error") {
        label = "x";
      } else if (severity == "warn") {
        label = "‼";
      } else if (severity == "info") {
        label = "i";
      } else if (severity == "ignore") {
        label = "-";
      }
      if (label != "undefined") {
        style = severity_style(severity);
      }
    }
    std::string line = label + " " + bold(value_to_text(member(issue, "name")), color) + ": " +
                       value_to_text(member(issue, "description"));
    // Line breaks go between issues, not after the last one; the closing line break written by
    // stream_err_report ends that line.
    if (i > 0) {
      out += '\n';
    }
    out += paint(style, line, color);
  }
  return out;
}

// Writes the report piece by piece through put, which may also receive empty pieces when there is
// nothing ignored or no environment issue to tell.
void stream_err_report(const JsonValue& tree,
                       const ErrReportOptions& options,
                       const ReportSink& put) {
  const JsonValue* summary = member(&tree, "summary");
  const JsonValue* rule_set = member(summary, "ruleSetUsed");
  // These pointers lead into tree, which must stay alive and unchanged until the report is
  // written.
  std::vector<const JsonValue*> kept;
  if (const JsonArray* violations = as_array(member(summary, "violations"))) {
    for (const JsonValue& v : *violations) {
      if (read_violation_severity(&v) != "ignore") {
        kept.push_back(&v);
      }
    }
  }
  const Color color = options.color;
  std::string modules = value_to_text(member(summary, "totalCruised"));
  std::string dependencies = value_to_text(member(summary, "totalDependenciesCruised"));
  if (kept.empty()) {
    put("\n" + paint(TextStyle::kGreen, "✔", color) + " no dependency violations found (" +
        modules + " modules, " + dependencies + " dependencies cruised)\n");
  } else {
    put("\n");
    std::string block;
    // Violations are printed in reverse, so the last one in the summary comes first.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
      block = "  ";
      block += violation_block(**it, rule_set, options);
      block += '\n';
      // The block's buffer is reused for the next violation, so a sink that keeps the text has to
      // copy it before returning.
      put(block);
    }
    // The totals come from the summary's own counters, not from the number of blocks printed.
    // Infos count towards the total only: 1 error, 2 warnings and 3 infos read "6 dependency
    // violations (1 errors, 2 warnings)".
    std::uint64_t error = count_or_zero(member(summary, "error"));
    std::uint64_t warn = count_or_zero(member(summary, "warn"));
    std::uint64_t info = count_or_zero(member(summary, "info"));
    std::string line = "\nx " + std::to_string(error + warn + info) + " dependency violations (" +
                       std::to_string(error) + " errors, " + std::to_string(warn) + " warnings). " +
                       modules + " modules, " + dependencies + " dependencies cruised.\n";
    put(error > 0 ? paint(TextStyle::kRed, line, color) : line);
  }
  put(format_ignored_known_violations(summary, color));
  put(format_environment_issues(summary, color));
  put("\n");
}

// Collects the streamed pieces into one string, so both ways of reporting give the same text. The
// number returned with it is the summary's error count; warnings and infos do not add to it.
RenderedReport render_err_report(const JsonValue& tree, const ErrReportOptions& options) {
  std::string out;
  stream_err_report(tree, options, [&](std::string_view piece) { out.append(piece); });
  return {std::move(out), count_or_zero(member(member(&tree, "summary"), "error"))};
}

// Writes one "from → to" line per dependency. The focused names are gathered in a pass of their
// own first, because a dependency may point to a module that comes later in the list.
RenderedReport render_text_report(const JsonValue& tree, bool highlight_focused, Color color) {
  const JsonArray* modules = as_array(member(&tree, "modules"));
  std::set<std::string, std::less<>> focus;
  if (modules != nullptr) {
    for (const JsonValue& m : *modules) {
      if (m.is_object() && (is_js_truthy(member(&m, "matchesFocus")) ||
                            is_js_truthy(member(&m, "matchesReaches")))) {
        // Names are stored escaped, as the targets are escaped before the lookup below; both sides
        // must go through name_text to match.
        focus.insert(name_text(member(&m, "source")));
      }
    }
  }
  const bool highlight_targets = highlight_focused && !focus.empty();
  auto underline = [color](std::string_view text, bool on) {
    return on ? paint(TextStyle::kUnderline, text, color) : std::string(text);
  };
  std::string out;
  if (modules != nullptr) {
    for (const JsonValue& m : *modules) {
      std::string from = name_text(member(&m, "source"));
      // A source is underlined only for matchesFocus, while a target is also underlined when its
      // module has matchesReaches.
      bool from_focused = highlight_focused && is_js_truthy(member(&m, "matchesFocus"));
      const JsonArray* deps = as_array(member(&m, "dependencies"));
      if (deps == nullptr) {
        continue;
      }
      for (const JsonValue& d : *deps) {
        std::string to = name_text(member(&d, "resolved"));
        bool to_focused = highlight_targets && focus.contains(to);
        out += underline(from, from_focused) + " → " + underline(to, to_focused) + "\n";
      }
    }
  }
  // A result without any dependencies still gives one line break rather than an empty text.
  if (out.empty()) {
    out = "\n";
  }
  return {std::move(out), 0};
}

}  // namespace aw::report
