// Reports for CI services: TeamCity service messages, Azure Pipelines logging commands and
// GitHub Actions workflow commands.
#include <cmath>
#include <cstdio>

#include "base/utf8.h"
#include "model/violation.h"
#include "report/lookups.h"
#include "report/reporters.h"

namespace aw::report {
namespace {

// Keeps violations in document order; a missing or non-array list gives an empty result. The
// pointers lead into the tree of `summary`, so they hold only while that tree lives unchanged. A
// violation without a severity is kept too, because only the exact word "ignore" drops one.
std::vector<const JsonValue*> kept_violations(const JsonValue* summary) {
  std::vector<const JsonValue*> kept;
  if (const JsonArray* violations = as_array(member(summary, "violations"))) {
    for (const JsonValue& v : *violations) {
      if (read_violation_severity(&v) != "ignore") {
        kept.push_back(&v);
      }
    }
  }
  return kept;
}

// NaN stands for a missing or non-numeric value and reaches the reader as "NaN%", so a gap in the
// metrics is not mistaken for 0%.
double instability_of(const JsonValue* violation, std::string_view side) {
  const JsonValue* x = member_path(violation, {"metrics", side, "instability"});
  return x != nullptr && x->is_number() ? x->number_as_double() : std::nan("");
}

// Scans left to right and never looks at inserted text again, so replacing "%" with "%25" ends.
// `what` must not be empty: the search position moves on by its length, and with length 0 the loop
// would never finish.
std::string replace_all(std::string_view text, std::string_view what, std::string_view with) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(what, start);
    if (at == std::string_view::npos) {
      out += text.substr(start);
      return out;
    }
    out += text.substr(start, at - start);
    out += with;
    start = at + what.size();
  }
}

}  // namespace

// ---- shared description of a violation

std::string join_cycle_names(const JsonValue* list) {
  std::string out;
  for_each_step_name(list, [&](std::size_t i, const JsonValue* name) {
    if (i > 0) {
      out += " -> ";
    }
    out += value_to_text(name);
  });
  return out;
}

// The type picks the wording; one that is missing, not a string or unknown falls back to "from ->
// to". Only reachability looks at `parenthesised_via`: from a to c via b and c it gives "a -> c
// (via b -> c)" when set and "a -> c b -> c" when not.
std::string describe_violation(const JsonValue* violation, bool parenthesised_via) {
  std::string from = value_to_text(member(violation, "from"));
  std::string base = from + " -> " + value_to_text(member(violation, "to"));
  auto type = as_string(member(violation, "type"));
  if (!type) {
    return base;
  }
  // The cycle list takes the place of `to`: from a with the steps b, a this reads "a -> b -> a".
  // Adding `to` as well would name b twice.
  if (*type == "cycle") {
    return from + " -> " + join_cycle_names(member(violation, "cycle"));
  }
  if (*type == "module") {
    return from;
  }
  if (*type == "instability") {
    return base + " (instability: " + format_percentage(instability_of(violation, "from")) +
           " -> " + format_percentage(instability_of(violation, "to")) + ")";
  }
  if (*type == "reachability") {
    std::string via = join_cycle_names(member(violation, "via"));
    return parenthesised_via ? base + " (via " + via + ")" : base + " " + via;
  }
  return base;
}

// ---- TeamCity

std::string teamcity_flow_id(const std::vector<const JsonValue*>& kept) {
  // The id is computed from the content of the kept violations, so the same violations in the same
  // order give the same id on each run. With none kept, the start value is reduced directly,
  // giving "9346656037".
  std::uint64_t hash = 14695981039346656037ull;
  for (const JsonValue* v : kept) {
    // The bytes are taken as unsigned, since a negative char would set the upper bits in the xor
    // and make the id depend on the platform's char type. The product may overflow, which for
    // unsigned arithmetic means wrapping modulo 2^64.
    for (unsigned char c : compact_json(*v)) {
      hash ^= c;
      hash *= 1099511628211ull;
    }
  }
  char buf[16];
  // The remainder has at most ten digits and is padded with zeros to exactly ten, so with the
  // terminator it takes 11 of the 16 bytes.
  std::snprintf(buf, sizeof buf, "%010llu", static_cast<unsigned long long>(hash % 10000000000ull));
  return buf;
}

std::string format_teamcity_inspection(std::string_view type_id,
                                       std::string_view message,
                                       std::optional<std::string_view> file,
                                       std::string_view severity,
                                       std::string_view flow_id,
                                       std::string_view timestamp) {
  std::string out = "##teamcity[inspection typeId='" + escape_teamcity_value(type_id) +
                    "' message='" + escape_teamcity_value(message) + "'";
  if (file) {
    out += " file='" + escape_teamcity_value(*file) + "'";
  }
  out += " SEVERITY='" + escape_teamcity_value(severity) + "' flowId='" +
         escape_teamcity_value(flow_id) + "' timestamp='" + escape_teamcity_value(timestamp) + "']";
  return out;
}

// Type lines are gathered first and the inspections that refer to them by typeId after, as
// TeamCity needs a type declared before its use. The lines share one flow id and timestamp.
RenderedReport render_teamcity_report(const JsonValue& tree, std::string_view timestamp) {
  const JsonValue* summary = member(&tree, "summary");
  const JsonValue* rule_set = member(summary, "ruleSetUsed");
  std::vector<const JsonValue*> kept = kept_violations(summary);
  const std::string flow = teamcity_flow_id(kept);
  // The lookup by rule name takes an array of values, so the kept violations are copied out of the
  // tree. Searching the kept ones alone means that a rule with nothing but ignored violations
  // counts as not violated.
  JsonArray kept_array;
  kept_array.reserve(kept.size());
  for (const JsonValue* v : kept) {
    kept_array.push_back(*v);
  }
  auto violated = [&](std::string_view name) {
    return report_has_violation_with_rule_name(kept_array, name);
  };
  std::vector<std::string> lines;
  auto add_family = [&](std::string_view key) {
    if (const JsonArray* rules = as_array(member(rule_set, key))) {
      for (auto& line : teamcity_inspection_type_lines(*rules, violated, flow, timestamp)) {
        lines.push_back(std::move(line));
      }
    }
  };
  add_family("forbidden");
  const JsonArray* allowed = as_array(member(rule_set, "allowed"));
  // The allowed rules share one type line under a common name. It is written only if the set has
  // rules and a kept violation bears that name.
  if (allowed != nullptr && !allowed->empty() && violated(model::kNotInAllowed)) {
    lines.push_back(teamcity_inspection_type_line(
        model::kNotInAllowed, "dependency is not in the 'allowed' set of rules", flow, timestamp));
  }
  add_family("required");
  // This count comes from the summary, as ignored violations were filtered out of `kept`. If it is
  // above zero, it gives a type line here and a single inspection at the end.
  const std::uint64_t ignored = count_or_zero(member(summary, "ignore"));
  if (ignored > 0) {
    lines.push_back(teamcity_inspection_type_line(
        "ignored-known-violations",
        "some dependency violations were ignored; run with --no-ignore-known to see them", flow,
        timestamp));
  }
  for (const JsonValue* v : kept) {
    std::string severity = read_violation_severity(v);
    std::string word = severity == "error" ? "ERROR" : severity == "warn" ? "WARNING" : "INFO";
    auto from = as_string(member(v, "from"));
    std::optional<std::string_view> file;
    // A `from` that is absent, empty or not a string leaves `file` unset, and the attribute is
    // then left out of the line.
    if (from && !from->empty()) {
      file = *from;
    }
    lines.push_back(format_teamcity_inspection(violation_rule_name(v), describe_violation(v, false),
                                               file, word, flow, timestamp));
  }
  if (ignored > 0) {
    lines.push_back(format_teamcity_inspection(
        "ignored-known-violations",
        std::to_string(ignored) +
            " known violations ignored. Run with --no-ignore-known to see them.",
        std::nullopt, "WARNING", flow, timestamp));
  }
  std::string out;
  for (const auto& line : lines) {
    out += line + "\n";
  }
  if (out.empty()) {
    out = "\n";
  }
  return {std::move(out), count_or_zero(member(summary, "error"))};
}

// ---- Azure Pipelines

// Azure Pipelines' logging commands: the agent reads "%AZP25", "%0D" and "%0A" back in the
// message and in properties, and "%3B" and "%5D" in properties, where ";" and "]" would end a
// property or the command. The agent has no escape for the other control characters, so they
// are written as the console shows them ("\x1b"): a raw escape would paint the log.
std::string escape_azure_message(std::string_view text) {
  // One pass over the input, so the percent signs written for CR and LF are not escaped a second
  // time: "%3A" becomes "%AZP253A", but a newline just "%0A".
  std::string out;
  for (char c : text) {
    switch (c) {
      case '%':
        out += "%AZP25";
        break;
      case '\r':
        out += "%0D";
        break;
      case '\n':
        out += "%0A";
        break;
      default:
        out += c;
    }
  }
  return base::escape_control_characters(out);
}

std::string escape_azure_property(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '%':
        out += "%AZP25";
        break;
      case '\r':
        out += "%0D";
        break;
      case '\n':
        out += "%0A";
        break;
      // Here ";" and "]" are syntax; in a message they are plain text, so "a;b]c" changes to
      // "a%3Bb%5Dc" only in a property.
      case ';':
        out += "%3B";
        break;
      case ']':
        out += "%5D";
        break;
      default:
        out += c;
    }
  }
  return base::escape_control_characters(out);
}

RenderedReport render_azure_devops_report(const JsonValue& tree) {
  const JsonValue* summary = member(&tree, "summary");
  std::string out;
  if (const JsonArray* violations = as_array(member(summary, "violations"))) {
    for (const JsonValue& element : *violations) {
      const JsonValue* v = &element;
      std::string severity = read_violation_severity(v);
      if (severity == "ignore") {
        continue;
      }
      // Whatever is neither "error" nor "ignore" is written as a warning, including "info" and a
      // missing severity.
      std::string type = severity == "error" ? "error" : "warning";
      out += "##vso[task.logissue type=" + type +
             ";sourcepath=" + escape_azure_property(value_to_text(member(v, "from"))) +
             ";code=" + escape_azure_property(violation_rule_name(v)) + ";]" +
             escape_azure_message(describe_violation(v, true)) + "\n";
    }
  }
  std::uint64_t e = count_or_zero(member(summary, "error"));
  std::uint64_t w = count_or_zero(member(summary, "warn"));
  std::uint64_t i = count_or_zero(member(summary, "info"));
  std::uint64_t g = count_or_zero(member(summary, "ignore"));
  // Ignored violations stay out of the total and are named separately: 2 errors, 1 warning and 3
  // ignored read "3 dependency violations (2 error, 1 warning/ informational, 3 ignored)".
  std::uint64_t total = e + w + i;
  const JsonValue* deps = member(summary, "totalDependenciesCruised");
  std::string stats = value_to_text(member(summary, "totalCruised")) + " modules, " +
                      (deps == nullptr ? std::string("0") : value_to_text(deps)) +
                      " dependencies cruised";
  std::string message;
  if (total != 0) {
    message = std::to_string(total) + " dependency violations (" + std::to_string(e) + " error, " +
              std::to_string(w + i) + " warning/ informational" +
              (g != 0 ? ", " + std::to_string(g) + " ignored" : std::string()) + "). " + stats;
  } else {
    message = "no dependency violations found" +
              (g != 0 ? " - " + std::to_string(g) + " violations ignored " : std::string()) + " (" +
              stats + ")";
  }
  // Only errors in the summary fail the task; warnings alone leave it Succeeded. This line is
  // written even when there is no summary.
  out += "##vso[task.complete result=" + std::string(e != 0 ? "Failed" : "Succeeded") + ";]" +
         escape_azure_message(message) + "\n";
  return {std::move(out), e};
}

// ---- GitHub Actions

// GitHub's workflow commands: the runner reads "%25", "%0D" and "%0A" back in the data and in
// properties, and "%3A" and "%2C" in properties, where ":" and "," would end a property. The
// runner has no escape for the other control characters, so they are written as the console
// shows them ("\x1b"): a raw escape would paint the log.
std::string escape_annotation_data(std::string_view text) {
  // The percent sign has to go first. If it came after the newline step, "%0A" would turn into
  // "%250A", and the runner would show it as text.
  return base::escape_control_characters(
      replace_all(replace_all(replace_all(text, "%", "%25"), "\r", "%0D"), "\n", "%0A"));
}

std::string escape_annotation_property(std::string_view text) {
  return replace_all(replace_all(escape_annotation_data(text), ":", "%3A"), ",", "%2C");
}

RenderedReport render_github_annotations_report(const JsonValue& tree,
                                                std::string_view path_prefix) {
  const JsonValue* summary = member(&tree, "summary");
  const JsonValue* rule_set = member(summary, "ruleSetUsed");
  ModuleDependencyIndex index = index_module_dependencies(tree);
  std::string out;
  if (const JsonArray* violations = as_array(member(summary, "violations"))) {
    for (const JsonValue& element : *violations) {
      const JsonValue* v = &element;
      std::string severity = read_violation_severity(v);
      std::string_view level;
      if (severity == "error") {
        level = "error";
      } else if (severity == "warn") {
        level = "warning";
      } else if (severity == "info") {
        level = "notice";
      } else {
        // An ignored, missing or unknown severity has no annotation level, so the violation gives
        // no line.
        continue;
      }
      std::string from = value_to_text(member(v, "from"));
      std::string to = value_to_text(member(v, "to"));
      std::string rule_name = value_to_text(member(member(v, "rule"), "name"));
      const JsonValue* definition = find_rule_by_name(rule_set, rule_name);
      // The prefix is joined as it is, with no separator added: "packages/api/" needs its own
      // slash to give "packages/api/src/a.ts".
      std::string properties =
          "file=" + escape_annotation_property(std::string(path_prefix) + from);
      const JsonValue* dependency = find_dependency_by_resolved(index, from, to);
      auto line = whole_count(member(dependency, "line"));
      auto column = whole_count(member(dependency, "column"));
      if (line && column) {
        properties += ",line=" + std::to_string(*line) + ",col=" + std::to_string(*column);
      }
      properties += ",title=" + escape_annotation_property(rule_name);
      auto type = as_string(member(v, "type"));
      std::string message = type && *type == "module" ? from : from + " -> " + to;
      auto comment = as_string(member(definition, "comment"));
      if (comment && !comment->empty()) {
        message += ": ";
        message += *comment;
      }
      std::optional<std::string_view> fix = as_string(member(v, "fix"));
      // The rule's fix is a fallback for a violation that has none. An empty string counts as
      // present, so an empty fix on the violation hides the rule's and nothing is printed.
      if (!fix) {
        fix = as_string(member(definition, "fix"));
      }
      if (fix && !fix->empty()) {
        message += " Fix: ";
        message += *fix;
      }
      out += "::" + std::string(level) + " " + properties + "::" + escape_annotation_data(message) +
             "\n";
    }
  }
  return {std::move(out), count_or_zero(member(summary, "error"))};
}

}  // namespace aw::report
