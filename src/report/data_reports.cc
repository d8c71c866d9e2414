// Reports for tools: the JSON result (with or without the program's additions), the CSV
// dependency matrix, the agent's fix list and the known-violations baseline.
#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/utf8.h"
#include "report/lookups.h"
#include "report/orderings.h"
#include "report/reporters.h"

namespace aw::report {
namespace {

// Turns one result tree into four kinds of output. The tree is only read: strict JSON edits a copy
// in place through strip_additions. The CSV matrix is written piece by piece to a sink, and
// render_csv_report runs that writer twice, to measure and then to fill. The agent report scores
// the violations, groups them by rule and lists the cheapest first; it alone returns a number from
// the tree beside its text. The baseline is built as entries and written separately, so that
// earlier entries can be merged in. Missing or mistyped parts are skipped or replaced by defaults.
void remove_keys(JsonValue* holder, std::initializer_list<std::string_view> keys) {
  if (holder == nullptr || !holder->is_object()) {
    return;
  }
  for (std::string_view key : keys) {
    holder->as_object().remove(key);
  }
}

// The pointer refers into the holder. Callers take a holder's unwanted keys out first and fetch
// the array afterwards, so that no removal happens while they hold it.
JsonArray* mutable_array(JsonValue* holder, std::string_view key) {
  if (holder == nullptr || !holder->is_object()) {
    return nullptr;
  }
  JsonValue* v = holder->find(key);
  return v != nullptr && v->is_array() ? &v->as_array() : nullptr;
}

// Also the predicate that erases rules from the strict output, so it must accept entries that are
// no objects; those are kept.
bool is_project_scoped(const JsonValue& rule) {
  auto scope = as_string(member(&rule, "scope"));
  return rule.is_object() && scope && *scope == "project";
}

// The value a"b is written as "a""b".
void append_quoted_csv_field(std::string& out, std::string_view value) {
  out += '"';
  for (char c : value) {
    if (c == '"') {
      out += '"';
    }
    out += c;
  }
  out += '"';
}

// A quoted field, its quotes doubled. A quoted field holds line breaks and tabs as they are,
// which spreadsheets read back; the other control characters are no CSV text and would reach a
// terminal that shows the file, so they are written as the console writes them ("\x1b").
void append_csv_field(std::string& out, std::string_view value) {
  // Text without such characters, the usual case, is written directly and needs no second string.
  if (base::may_hold_control_characters(value)) {
    append_quoted_csv_field(
        out, base::escape_control_characters(value, base::WhiteSpaceControls::kKeep));
  } else {
    append_quoted_csv_field(out, value);
  }
}

}  // namespace

// ---- json

void strip_additions(JsonValue& tree) {
  // Must come before any removal: the names are read from the rules' scopes, and the project rules
  // are erased further down, while the violations are filtered by these names in between.
  std::vector<std::string> project_rules = project_rule_names(
      member_path(&tree, {"summary", "ruleSetUsed"}), {"forbidden", "allowed", "required"});
  if (!tree.is_object()) {
    return;
  }
  remove_keys(&tree, {"code", "projects"});
  if (JsonArray* modules = mutable_array(&tree, "modules")) {
    for (JsonValue& m : *modules) {
      remove_keys(&m, {"language", "project", "namespaces", "attribution"});
      if (JsonArray* deps = mutable_array(&m, "dependencies")) {
        for (JsonValue& d : *deps) {
          remove_keys(&d, {"line", "column", "dependencyKind", "member", "sidecar", "declared",
                           "approximate"});
        }
      }
    }
  }
  // Looked up only after the top-level keys are gone.
  JsonValue* summary = tree.find("summary");
  if (summary == nullptr || !summary->is_object()) {
    return;
  }
  remove_keys(summary, {"inspected", "vacuousRules", "ratchets", "expired", "affected", "cache",
                        "sidecar", "plugins"});
  if (JsonArray* violations = mutable_array(summary, "violations")) {
    // Violations are dropped whole first; those that stay then lose only their added keys.
    std::erase_if(*violations, [&](const JsonValue& v) {
      return !keeps_violation_in_strict_output(project_rules, v);
    });
    for (JsonValue& v : *violations) {
      remove_keys(&v, {"id", "fix", "decision"});
    }
  }
  JsonValue* rule_set = summary->find("ruleSetUsed");
  if (rule_set != nullptr && rule_set->is_object()) {
    remove_keys(rule_set, {"elements", "slices", "diagrams"});
    // Project rules leave the families they are listed in, in step with the violations dropped
    // above; the rules that stay lose the keys the strict form does not have.
    for (std::string_view family : {"forbidden", "allowed", "required"}) {
      if (JsonArray* rules = mutable_array(rule_set, family)) {
        std::erase_if(*rules, is_project_scoped);
        for (JsonValue& rule : *rules) {
          remove_keys(&rule, {"fix", "examples", "owner", "expires", "allowEmpty"});
        }
      }
    }
  }
}

RenderedReport render_json_report(const JsonValue& tree, bool strict_schema) {
  if (!strict_schema) {
    return {pretty_json(tree) + "\n", 0};
  }
  // The caller's tree is const and may still be needed in full, so the removal works on a copy.
  // The other branch makes none.
  JsonValue copy = tree;
  strip_additions(copy);
  return {pretty_json(copy) + "\n", 0};
}

// ---- csv

void stream_csv_report(const JsonValue& tree, const ReportSink& put) {
  // The key is the source with "0-" or "1-" before it, which puts core modules after all others
  // and orders by bytes within both parts. The module pointer refers into the tree.
  struct Row {
    std::string key;
    std::string source;
    const JsonValue* module;
  };
  std::vector<Row> rows;
  if (const JsonArray* modules = as_array(member(&tree, "modules"))) {
    rows.reserve(modules->size());
    for (const JsonValue& m : *modules) {
      std::string source = value_to_text(member(&m, "source"));
      std::string key = is_js_truthy(member(&m, "coreModule")) ? "1-" : "0-";
      key += source;
      rows.push_back({std::move(key), std::move(source), &m});
    }
  }
  // The order fixes rows and columns alike. Modules with equal keys keep their order in the tree,
  // so the output is the same on every run.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return a.key < b.key; });
  // Columns by source, in order, so that a row's few dependencies find their cells.
  std::unordered_map<std::string_view, std::vector<std::size_t>> columns;
  // The map's keys are views of the rows' source strings, so rows must not be sorted, grown or
  // changed from here on. Several modules may share a source; their columns are then all listed
  // under it.
  for (std::size_t c = 0; c < rows.size(); ++c) {
    columns[rows[c].source].push_back(c);
  }
  // Holds, for the current row, the dependency that decides each column. The touched list names
  // the filled cells, so that clearing costs as much as the row's dependencies and not the whole
  // width.
  std::vector<const JsonValue*> match(rows.size(), nullptr);
  std::vector<std::size_t> touched;
  std::string line;
  // One row's line, without its line feed.
  auto render_row = [&](std::size_t r) {
    // Clears what the previous row set; without this its dependencies would show up in this row
    // too.
    for (std::size_t c : touched) {
      match[c] = nullptr;
    }
    touched.clear();
    // The first dependency per resolved text decides the cell.
    if (const JsonArray* deps = as_array(member(rows[r].module, "dependencies"))) {
      for (const JsonValue& d : *deps) {
        auto it = columns.find(value_to_text(member(&d, "resolved")));
        // Looking at the first column is enough, since columns that share a source are filled
        // together. A dependency on something that is no module in the tree has no column and is
        // left out.
        if (it == columns.end() || match[it->second.front()] != nullptr) {
          continue;
        }
        for (std::size_t c : it->second) {
          match[c] = &d;
          touched.push_back(c);
        }
      }
    }
    line.clear();
    append_csv_field(line, rows[r].source);
    line += ',';
    for (std::size_t c = 0; c < rows.size(); ++c) {
      if (c > 0) {
        line += ',';
      }
      const JsonValue* d = match[c];
      // A cell is "false" without a dependency, "true" for a valid one, and otherwise the severity
      // of the first rule, or "undefined" if there is none. If a depends on b against a warn rule,
      // the row of a is "a","false","warn","".
      if (d == nullptr) {
        line += "\"false\"";
      } else if (is_js_truthy(member(d, "valid"))) {
        line += "\"true\"";
      } else {
        const JsonArray* rules = as_array(member(d, "rules"));
        const JsonValue* severity =
            rules != nullptr && !rules->empty() ? member(&rules->front(), "severity") : nullptr;
        append_csv_field(line, severity != nullptr ? value_to_text(severity) : "undefined");
      }
    }
    // The closing empty field matches the one in the header, so with n modules, n at least 1,
    // header and rows both have n + 2 fields.
    line += ",\"\"";
  };
  std::string out = "\"\",";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) {
      out += ',';
    }
    append_csv_field(out, rows[i].source);
  }
  out += ",\"\"\n";
  put(out);
  // The line buffer is reused for all rows, so a sink that keeps the text has to copy it before
  // the next row.
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) {
      put("\n");
    }
    render_row(r);
    put(line);
  }
  put("\n");
}

RenderedReport render_csv_report(const JsonValue& tree) {
  // The matrix grows with the square of the modules: it is measured first and made once at its
  // size, never grown by doubling.
  std::size_t size = 0;
  // This pass only adds up sizes. Both passes walk the same unchanged tree and so yield the same
  // pieces, which makes the reserved size exact.
  stream_csv_report(tree, [&](std::string_view piece) { size += piece.size(); });
  std::string out;
  out.reserve(size);
  stream_csv_report(tree, [&](std::string_view piece) { out.append(piece); });
  return {std::move(out), 0};
}

// ---- agent

RenderedReport render_agent_report(const JsonValue& tree, std::uint64_t max_findings) {
  const JsonValue* summary = member(&tree, "summary");
  const JsonValue* rule_set = member(summary, "ruleSetUsed");
  // Counts dependency entries by resolved text, not distinct modules: a module that lists the same
  // target twice adds 2.
  std::map<std::string, std::uint64_t, std::less<>> fan_in;
  if (const JsonArray* modules = as_array(member(&tree, "modules"))) {
    for (const JsonValue& m : *modules) {
      if (!m.is_object()) {
        continue;
      }
      if (const JsonArray* deps = as_array(member(&m, "dependencies"))) {
        for (const JsonValue& d : *deps) {
          ++fan_in[value_to_text(member(&d, "resolved"))];
        }
      }
    }
  }
  ModuleDependencyIndex index = index_module_dependencies(tree);
  // The score and the two ends are kept beside the finished JSON only for sorting, so that the
  // sort does not have to read them back.
  struct Finding {
    std::uint64_t score;
    std::string from;
    std::string to;
    JsonValue value;
  };
  // The severity is that of the first violation seen for the name; later ones do not change it.
  struct Group {
    std::string name;
    std::string severity;
    std::vector<Finding> findings;
  };
  std::vector<Group> groups;
  // Holds positions and not pointers, because the groups move when the vector grows.
  std::map<std::string, std::size_t, std::less<>> group_of;
  if (const JsonArray* violations = as_array(member(summary, "violations"))) {
    for (const JsonValue& element : *violations) {
      const JsonValue* v = &element;
      std::string severity = read_violation_severity(v);
      // Skipped before grouping, so a rule with nothing but ignored violations does not appear at
      // all.
      if (severity == "ignore") {
        continue;
      }
      std::string from = value_to_text(member(v, "from"));
      std::string to = value_to_text(member(v, "to"));
      auto type = as_string(member(v, "type"));
      // The edges to move: the length of the cycle or of the path for those types, 0 if that list
      // is missing, 0 for a module violation and 1 otherwise.
      std::uint64_t edges = 1;
      std::uint64_t target_fan_in = 0;
      if (type && *type == "cycle") {
        edges = list_size(member(v, "cycle")).value_or(0);
      } else if (type && *type == "reachability") {
        edges = list_size(member(v, "via")).value_or(0);
      } else if (type && *type == "module") {
        edges = 0;
      }
      // A module violation has no target to count. For the rest, a cycle of 3 whose target is
      // named by 4 dependency entries scores 3 + 4 = 7.
      if (!(type && *type == "module")) {
        auto it = fan_in.find(to);
        target_fan_in = it != fan_in.end() ? it->second : 0;
      }
      // May find nothing; the members read from it below are then absent and become null.
      const JsonValue* dep = find_dependency_by_resolved(index, from, to);
      JsonObject f;
      const JsonValue* id = member(v, "id");
      f.append_new("id", id != nullptr ? *id : JsonValue());
      f.append_new("from", JsonValue(from));
      f.append_new("to", JsonValue(to));
      auto line = whole_count(member(dep, "line"));
      auto column = whole_count(member(dep, "column"));
      // The position is given whole or not at all: with just one of the two known, both are null.
      if (line && column) {
        f.append_new("line", JsonValue(*line));
        f.append_new("column", JsonValue(*column));
      } else {
        f.append_new("line", JsonValue());
        f.append_new("column", JsonValue());
      }
      f.append_new("member", JsonValue());
      const JsonValue* kind = member(dep, "dependencyKind");
      f.append_new("dependencyKind", kind != nullptr ? *kind : JsonValue());
      JsonObject cost;
      cost.append_new("edgesToMove", JsonValue(edges));
      cost.append_new("targetFanIn", JsonValue(target_fan_in));
      cost.append_new("score", JsonValue(edges + target_fan_in));
      f.append_new("cost", JsonValue(std::move(cost)));
      const JsonValue* approximate = member(dep, "approximate");
      // Only a literal true adds the key; otherwise it is left out and not written as false.
      if (approximate != nullptr && approximate->is_bool() && approximate->as_bool()) {
        f.append_new("approximate", JsonValue(true));
      }
      std::string name = violation_rule_name(v);
      // For a new name the stored position is the size before the push, which is where the group
      // lands. For a known name emplace changes nothing and returns the old position.
      auto [it, added] = group_of.emplace(name, groups.size());
      if (added) {
        groups.push_back({name, severity, {}});
      }
      // The ends can be moved here because the JSON object took its own copies earlier.
      groups[it->second].findings.push_back(
          {edges + target_fan_in, std::move(from), std::move(to), JsonValue(std::move(f))});
    }
  }
  for (Group& g : groups) {
    // Lowest score first, so the cheapest fixes survive when the list is cut; ties go by the two
    // ends.
    std::stable_sort(g.findings.begin(), g.findings.end(), [](const Finding& a, const Finding& b) {
      if (a.score != b.score) {
        return a.score < b.score;
      }
      if (a.from != b.from) {
        return a.from < b.from;
      }
      return a.to < b.to;
    });
  }
  // Needs the findings sorted already, as a group stands where its cheapest finding puts it.
  // front() is valid because a group is created together with its first finding.
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    if (a.findings.front().score != b.findings.front().score) {
      return a.findings.front().score < b.findings.front().score;
    }
    return a.name < b.name;
  });
  bool truncated = false;
  JsonArray rules;
  for (Group& g : groups) {
    std::uint64_t count = g.findings.size();
    // The limit holds for each rule, not for the whole report. With a limit of 2 and 5 findings
    // the entry has count 5 and shown 2, and the report is marked truncated; a limit of 0 still
    // lists the rules with their counts.
    std::uint64_t shown = std::min<std::uint64_t>(count, max_findings);
    truncated = truncated || shown < count;
    // The rule may be missing from the rule set; its fix and decision are then null.
    const JsonValue* definition = find_rule_by_name(rule_set, g.name);
    JsonObject entry;
    entry.append_new("name", JsonValue(g.name));
    entry.append_new("severity", JsonValue(g.severity));
    entry.append_new("count", JsonValue(count));
    entry.append_new("shown", JsonValue(shown));
    const JsonValue* fix = member(definition, "fix");
    entry.append_new("fix", fix != nullptr ? *fix : JsonValue());
    auto comment = as_string(member(definition, "comment"));
    std::optional<std::string> decision = comment ? find_decision_token(*comment) : std::nullopt;
    entry.append_new("decision", decision ? JsonValue(*decision) : JsonValue());
    JsonArray listed;
    for (std::uint64_t i = 0; i < shown; ++i) {
      // Moves the value out, so the findings must not be read after this.
      listed.push_back(std::move(g.findings[i].value));
    }
    entry.append_new("violations", JsonValue(std::move(listed)));
    rules.push_back(JsonValue(std::move(entry)));
  }
  JsonObject document;
  const JsonValue* inspected = member(summary, "inspected");
  bool approximate = false;
  if (inspected != nullptr && inspected->is_object()) {
    // One inspected entry in source mode is enough to put the notice at the top of the document.
    for (const auto& m : inspected->as_object()) {
      auto mode = as_string(member(&m.value(), "mode"));
      if (mode && *mode == "source") {
        approximate = true;
        break;
      }
    }
  }
  if (approximate) {
    document.append_new("approximate",
                        JsonValue("approximate: .NET was read from source (--mode source), so its "
                                  "findings are namespace-level and may miss or add an edge a "
                                  "build would not; compiled mode is the gate"));
  }
  // Absent parts are written as an empty object and an empty list, so a reader finds the keys in
  // any case.
  document.append_new("inspected", inspected != nullptr ? *inspected : JsonValue(JsonObject()));
  const JsonValue* vacuous = member(summary, "vacuousRules");
  document.append_new("vacuousRules", vacuous != nullptr ? *vacuous : JsonValue(JsonArray()));
  document.append_new("rules", JsonValue(std::move(rules)));
  JsonObject budget;
  budget.append_new("maxFindings", JsonValue(max_findings));
  budget.append_new("truncated", JsonValue(truncated));
  document.append_new("budget", JsonValue(std::move(budget)));
  // The number returned is the summary's error count; neither the limit nor the grouping changes
  // it.
  return {pretty_json(JsonValue(std::move(document))) + "\n",
          count_or_zero(member(summary, "error"))};
}

// ---- baseline

std::vector<JsonValue> build_baseline_entries(const JsonValue& tree,
                                              const Lifecycle& lifecycle,
                                              const std::vector<JsonValue>& previous) {
  std::vector<JsonValue> entries;
  const JsonArray* violations = as_array(member_path(&tree, {"summary", "violations"}));
  if (violations == nullptr) {
    return entries;
  }
  for (const JsonValue& v : *violations) {
    JsonValue entry = v;
    // An entry that is no object cannot take the lifecycle keys and is carried over as it is.
    if (!entry.is_object()) {
      entries.push_back(std::move(entry));
      continue;
    }
    const JsonValue* match = nullptr;
    // Matches by text id only, and the first earlier entry with that id wins. A violation without
    // an id is treated as new.
    if (auto id = as_string(member(&v, "id"))) {
      for (const JsonValue& p : previous) {
        auto pid = as_string(member(&p, "id"));
        if (p.is_object() && pid && *pid == *id) {
          match = &p;
          break;
        }
      }
    }
    // Pairs each key with a pointer to the given value, so nothing is copied until it is needed.
    const std::pair<std::string_view, const std::optional<std::string>*> fields[] = {
        {"expires", &lifecycle.expires},
        {"owner", &lifecycle.owner},
        {"reason", &lifecycle.reason}};
    for (const auto& [key, given] : fields) {
      // An earlier value beats the given one: an entry that had an owner keeps it when the
      // baseline is written again with another. A null or missing earlier value counts as none.
      // Keys are decided one by one, so an entry can keep its owner and still take the given
      // expiry.
      const JsonValue* kept = member(match, key);
      if (kept != nullptr && !kept->is_null()) {
        entry.as_object().insert(key, *kept);
      } else if (*given) {
        entry.as_object().insert(key, JsonValue(**given));
      }
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string write_baseline_json(const std::vector<JsonValue>& entries) {
  return pretty_json(JsonValue(JsonArray(entries))) + "\n";
}

RenderedReport render_baseline_report(const JsonValue& tree, const Lifecycle& lifecycle) {
  // No earlier entries are passed, so the given lifecycle values go to all entries that are
  // objects.
  return {write_baseline_json(build_baseline_entries(tree, lifecycle, {})), 0};
}

}  // namespace aw::report
