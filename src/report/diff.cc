// The architecture diff and its renderings.
//
// Violations are matched by a key: their stored id when every counted violation of both sides
// has one, else an id computed afresh from rule name, from and to (the kind left out), so that a
// side written without ids still matches the other. The id shown stays the stored one.
#include "report/diff.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "base/text.h"
#include "base/utf8.h"
#include "model/violation_id.h"
#include "model/vocabulary.h"

namespace aw::report {
namespace {

using EdgeKey = std::pair<std::string_view, std::string_view>;
// The standard library has no hash for a pair. Combining the two hashes with a plain exclusive or
// would give a → b and b → a the same value, and every self edge zero, so the first hash is also
// shifted into the second.
struct EdgeKeyHash {
  std::size_t operator()(const EdgeKey& k) const {
    std::size_t h = std::hash<std::string_view>()(k.first);
    return h ^ (std::hash<std::string_view>()(k.second) + 0x9e3779b97f4a7c15ULL + (h << 6) +
                (h >> 2));
  }
};
// What the diff keeps of an edge: the position of its first dependency and the kind of its
// last dependency that has one.
struct EdgeInfo {
  std::optional<std::uint32_t> line;
  std::optional<std::uint32_t> column;
  // Empty as long as no dependency of the edge has a kind.
  std::string_view kind;
};
// The edges of a document in first-occurrence order, with a hash index; only the edges that one
// side lacks are ever put in byte order, so two large documents are compared without sorting
// every edge.
struct EdgeTable {
  // keys and infos run in parallel, and index maps a key to its position in both. The keys are
  // views, so the document they were read from must outlive the table.
  std::vector<EdgeKey> keys;
  std::vector<EdgeInfo> infos;
  std::unordered_map<EdgeKey, std::size_t, EdgeKeyHash> index;

  const EdgeInfo* find(const EdgeKey& key) const {
    auto it = index.find(key);
    return it == index.end() ? nullptr : &infos[it->second];
  }
};
using ViolationTable = std::map<std::string, DiffViolation, std::less<>>;
using RatchetTable = std::map<std::string_view, std::uint64_t>;

EdgeTable collect_dependency_edges(const std::vector<model::Module>& modules) {
  EdgeTable edges;
  std::size_t n = 0;
  for (const model::Module& m : modules) {
    n += m.dependencies.size();
  }
  edges.index.reserve(n);
  for (const model::Module& m : modules) {
    for (const model::Dependency& d : m.dependencies) {
      EdgeKey key(m.source, d.resolved);
      // The position offered is the current size of keys, so it fits the entry pushed just below
      // when the key is new; for a known key the stored position is left as it was.
      auto [it, inserted] = edges.index.try_emplace(key, edges.keys.size());
      if (inserted) {
        edges.keys.push_back(key);
        edges.infos.push_back(EdgeInfo{d.line, d.column, {}});
      }
      // This stands outside the branch for new keys, so later dependencies can still set the kind.
      // One without a kind does not erase an earlier one.
      if (d.dependency_kind) {
        edges.infos[it->second].kind = model::word_of(*d.dependency_kind);
      }
    }
  }
  return edges;
}

// Violations of severity ignore take no part in the diff: they enter neither table, and a missing
// id on one of them does not force computed keys.
bool counted(const model::Violation& v) {
  return v.rule.severity != model::Severity::kIgnore;
}

// A stored, non-empty id is returned as it is. Otherwise the id is computed, with the edge's kind
// for dependency, cycle and instability violations. The kind stays empty for other types and when
// from and to are not joined by a direct edge.
std::string diff_violation_id(const model::Violation& v, const EdgeTable& edges) {
  if (v.id && !v.id->empty()) {
    return *v.id;
  }
  std::string_view kind;
  if (v.type == model::ViolationType::kDependency || v.type == model::ViolationType::kCycle ||
      v.type == model::ViolationType::kInstability) {
    if (const EdgeInfo* edge = edges.find(EdgeKey(v.from, v.to))) {
      kind = edge->kind;
    }
  }
  return model::compute_violation_id(v.rule.name, v.from, v.to, kind);
}

// The first object of the rule-set list `key` whose "name" is the string `name`.
const model::JsonValue* find_named_rule(const model::JsonObject& rule_set,
                                        std::string_view key,
                                        std::string_view name) {
  const model::JsonValue* list = rule_set.find(key);
  if (list == nullptr || !list->is_array()) {
    return nullptr;
  }
  for (const model::JsonValue& rule : list->as_array()) {
    const model::JsonValue* n = rule.find("name");
    if (n != nullptr && n->is_string() && n->as_string() == name) {
      return &rule;
    }
  }
  return nullptr;
}

std::optional<std::string> rule_set_fix(const model::Summary& summary, std::string_view name) {
  if (!summary.rule_set_used) {
    return std::nullopt;
  }
  const model::JsonValue* rule = find_named_rule(*summary.rule_set_used, "forbidden", name);
  // "required" is searched only when no forbidden rule has the name. A forbidden rule that is
  // found but has no text as its "fix" ends the search without a result.
  if (rule == nullptr) {
    rule = find_named_rule(*summary.rule_set_used, "required", name);
  }
  const model::JsonValue* fix = rule != nullptr ? rule->find("fix") : nullptr;
  if (fix != nullptr && fix->is_string()) {
    return std::string(fix->as_string());
  }
  return std::nullopt;
}

ViolationTable collect_diff_violations(const model::GraphDocument& document,
                                       const EdgeTable& edges,
                                       bool recompute_keys) {
  ViolationTable table;
  for (const model::Violation& v : document.summary.violations) {
    if (!counted(v)) {
      continue;
    }
    std::string shown = diff_violation_id(v, edges);
    // The recomputed key passes an empty kind, so the same rule, from and to match even if the
    // kind differs between the two sides. When every id is stored, the key is a copy of the id
    // shown.
    std::string key =
        recompute_keys ? model::compute_violation_id(v.rule.name, v.from, v.to, "") : shown;
    // The first violation with a key is kept and later ones are dropped, so the diff's totals
    // count distinct keys, not list entries.
    if (table.contains(key)) {
      continue;
    }
    DiffViolation d;
    // Moving is possible here because key already holds its own text.
    d.id = std::move(shown);
    d.rule = v.rule.name;
    d.severity = v.rule.severity;
    d.from = v.from;
    d.to = v.to;
    // The position is that of the edge's first dependency. A violation whose from and to are not
    // directly joined, such as one about a single module, keeps no line or column.
    if (const EdgeInfo* edge = edges.find(EdgeKey(v.from, v.to))) {
      d.line = edge->line;
      d.column = edge->column;
    }
    // The violation's own fix wins; the rule set is consulted only when there is none.
    d.fix = v.fix ? v.fix : rule_set_fix(document.summary, v.rule.name);
    table.emplace(std::move(key), std::move(d));
  }
  return table;
}

RatchetTable collect_ratchet_counts(const model::GraphDocument& document) {
  RatchetTable counts;
  if (document.summary.ratchets) {
    for (const model::RatchetResult& r : *document.summary.ratchets) {
      // If a name is listed twice, the last count stands.
      counts[r.name] = r.count;
    }
  }
  return counts;
}

// One direction of the comparison: the edges of a that b lacks. Only source and target are
// compared, so an edge that merely moved to another line is no change. Positions are sorted rather
// than the edges, and strings are built just for the edges that are returned.
std::vector<DiffEdge> edges_missing_from(const EdgeTable& a, const EdgeTable& b) {
  std::vector<std::size_t> missing;
  for (std::size_t i = 0; i < a.keys.size(); ++i) {
    if (!b.index.contains(a.keys[i])) {
      missing.push_back(i);
    }
  }
  std::sort(missing.begin(), missing.end(),
            [&](std::size_t x, std::size_t y) { return a.keys[x] < a.keys[y]; });
  std::vector<DiffEdge> out;
  out.reserve(missing.size());
  for (std::size_t i : missing) {
    out.push_back(DiffEdge{std::string(a.keys[i].first), std::string(a.keys[i].second),
                           a.infos[i].line, a.infos[i].column});
  }
  return out;
}

std::vector<DiffViolation> violations_missing_from(const ViolationTable& a,
                                                   const ViolationTable& b) {
  std::vector<DiffViolation> out;
  for (const auto& [key, v] : a) {
    if (!b.contains(key)) {
      out.push_back(v);
    }
  }
  // The table is ordered by key, which may be an id. Sorting by rule, from and to first groups the
  // output by rule, and the id only breaks ties.
  std::stable_sort(out.begin(), out.end(), [](const DiffViolation& x, const DiffViolation& y) {
    return std::tie(x.rule, x.from, x.to, x.id) < std::tie(y.rule, y.from, y.to, y.id);
  });
  return out;
}

// A document supplies a commit hash at most; a revision name can only come in through
// set_diff_revisions. An empty hash counts as none.
std::optional<DiffSide> side_of(const model::GraphDocument& document) {
  if (document.revision_data && !document.revision_data->sha1.empty()) {
    return DiffSide{std::nullopt, document.revision_data->sha1};
  }
  return std::nullopt;
}

std::optional<DiffSide> make_side(std::optional<std::string> revision,
                                  std::optional<std::string> sha) {
  // With neither part known there is no side at all, so the markdown heading leaves it out.
  if (!revision && !sha) {
    return std::nullopt;
  }
  return DiffSide{std::move(revision), std::move(sha)};
}

// The text's white-space runs as one blank, without leading or trailing white space.
std::string collapse_white_space(std::string_view text) {
  std::string out;
  bool pending = false;
  std::size_t i = 0;
  while (i < text.size()) {
    base::Utf8Step step = base::decode_utf8_step(text, i);
    // At least one byte is consumed per round, so the loop ends even on bytes that do not decode.
    // Those are copied as they stand.
    std::size_t n = std::max<std::size_t>(step.length, 1);
    if (step.valid && base::is_unicode_white_space(step.scalar)) {
      // A blank is only noted here and written when further text follows. White space at the start
      // is not noted, as out is still empty, and at the end it is never written: "  a \n b "
      // becomes "a b".
      pending = !out.empty();
    } else {
      if (pending) {
        out += ' ';
        pending = false;
      }
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

// A text that stands on one agent line: line feeds and carriage returns become blanks, and the
// other control characters, which would reach a terminal or a log raw, are written as the console
// shows them ("\x1b").
std::string one_line(std::string_view text) {
  std::string out(text);
  // Line breaks are replaced before the escaping step, so they turn into blanks and not into
  // visible escapes. Each character is replaced by itself, so CR LF leaves two blanks.
  std::replace(out.begin(), out.end(), '\n', ' ');
  std::replace(out.begin(), out.end(), '\r', ' ');
  return base::may_hold_control_characters(out) ? base::escape_control_characters(out) : out;
}

// Markdown tables split a row at a bare pipe even inside a code span, so both the code spans and
// the plain cells pass through here.
std::string replace_pipes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '|') {
      out += "\\|";
    } else {
      out += c;
    }
  }
  return out;
}

// Only 1 takes the singular: "0 edges", "1 edge", "2 edges".
std::string counted_words(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// Shared by the agent and markdown forms, so their totals agree. A result reads "2 new violations,
// 0 resolved; 1 edge added, 0 removed; 1 ratchet changed"; the closing punctuation is left to the
// caller.
std::string summary_pieces(const ArchitectureDiff& diff) {
  return counted_words(diff.new_violations.size(), "new violation", "new violations") + ", " +
         std::to_string(diff.resolved_violations.size()) + " resolved; " +
         counted_words(diff.added_edges.size(), "edge", "edges") + " added, " +
         std::to_string(diff.removed_edges.size()) + " removed; " +
         counted_words(diff.ratchets.size(), "ratchet changed", "ratchets changed");
}

std::string markdown_violation_table(const std::vector<DiffViolation>& violations) {
  std::string out =
      "| Id | Rule | Severity | From | To | Fix |\n| --- | --- | --- | --- | --- | --- |\n";
  for (const DiffViolation& v : violations) {
    // Ids, names and paths are set as code spans so their characters are shown literally. The fix
    // is prose and goes in as a plain cell, empty when there is none.
    out += "| " + markdown_code_span(v.id) + " | " + markdown_code_span(v.rule) + " | " +
           std::string(model::word_of(v.severity)) + " | " +
           markdown_code_span(diff_location_text(v.from, v.line, v.column)) + " | " +
           markdown_code_span(v.to) + " | " + (v.fix ? markdown_table_cell(*v.fix) : "") +
           " |\n";
  }
  return out;
}

std::string markdown_edge_table(const std::vector<DiffEdge>& edges) {
  std::string out = "| From | To |\n| --- | --- |\n";
  for (const DiffEdge& e : edges) {
    out += "| " + markdown_code_span(diff_location_text(e.from, e.line, e.column)) + " | " +
           markdown_code_span(e.to) + " |\n";
  }
  return out;
}

// Keeps a count of 0 apart from a ratchet that one side does not have.
std::string count_or_absent(const std::optional<std::uint64_t>& n) {
  return n ? std::to_string(*n) : "absent";
}

}  // namespace

// Both documents are reduced to tables first, and each list of the diff is then a difference of
// two tables. The tables hold views into base and head, while names and edges are copied into the
// result.
ArchitectureDiff compute_architecture_diff(const model::GraphDocument& base,
                                           const model::GraphDocument& head) {
  const EdgeTable base_edges = collect_dependency_edges(base.modules);
  const EdgeTable head_edges = collect_dependency_edges(head.modules);
  bool recompute_keys = false;
  for (const model::GraphDocument* d : {&base, &head}) {
    for (const model::Violation& v : d->summary.violations) {
      // A single counted violation without an id, on either side, switches both sides to computed
      // keys. Were only one side switched, a stored id would be compared with a computed one and
      // the same violation could appear as both new and resolved.
      if (counted(v) && (!v.id || v.id->empty())) {
        recompute_keys = true;
      }
    }
  }
  const ViolationTable base_violations = collect_diff_violations(base, base_edges, recompute_keys);
  const ViolationTable head_violations = collect_diff_violations(head, head_edges, recompute_keys);
  const RatchetTable base_ratchets = collect_ratchet_counts(base);
  const RatchetTable head_ratchets = collect_ratchet_counts(head);

  ArchitectureDiff diff;
  // Used as a sorted set: the union of the ratchet names of both sides, each once. The mapped
  // number is not read.
  std::map<std::string_view, int> names;
  for (const auto& [name, _] : base_ratchets) {
    names.emplace(name, 0);
  }
  for (const auto& [name, _] : head_ratchets) {
    names.emplace(name, 0);
  }
  for (const auto& [name, _] : names) {
    RatchetChange change;
    change.name = std::string(name);
    if (auto it = base_ratchets.find(name); it != base_ratchets.end()) {
      change.before = it->second;
    }
    if (auto it = head_ratchets.find(name); it != head_ratchets.end()) {
      change.after = it->second;
    }
    // A ratchet is left out only when both sides have it with equal counts. Going from 0 to absent
    // is therefore reported as a change.
    if (!(change.before && change.after && *change.before == *change.after)) {
      diff.ratchets.push_back(std::move(change));
    }
  }
  // The order of the arguments gives the meaning: what head has and base lacks was added, the
  // reverse was removed. The violations below follow the same pattern.
  diff.added_edges = edges_missing_from(head_edges, base_edges);
  diff.removed_edges = edges_missing_from(base_edges, head_edges);
  diff.new_violations = violations_missing_from(head_violations, base_violations);
  diff.resolved_violations = violations_missing_from(base_violations, head_violations);
  diff.base = side_of(base);
  diff.head = side_of(head);
  return diff;
}

ArchitectureDiff set_diff_revisions(ArchitectureDiff diff,
                                    std::optional<std::string> base_revision,
                                    std::optional<std::string> base_sha,
                                    std::optional<std::string> head_revision,
                                    std::optional<std::string> head_sha) {
  // Both sides are replaced as a whole, including a hash read from the documents. Passing neither
  // a revision nor a hash for a side clears it.
  diff.base = make_side(std::move(base_revision), std::move(base_sha));
  diff.head = make_side(std::move(head_revision), std::move(head_sha));
  return diff;
}

// A column is written only after a line: "a.ts:3:7", "a.ts:3" or just "a.ts". A column without a
// line is dropped, since it would read as a line number.
std::string diff_location_text(std::string_view from,
                               std::optional<std::uint32_t> line,
                               std::optional<std::uint32_t> column) {
  std::string out(from);
  if (line) {
    out += ":" + std::to_string(*line);
    if (column) {
      out += ":" + std::to_string(*column);
    }
  }
  return out;
}

// A code span ends at a run of backticks as long as the one that opened it, so the fence is one
// longer than the longest run inside: "a``b" gets three. A text that begins or ends with a
// backtick is padded with blanks to keep it apart from the fence; markdown removes one blank on
// each side again when it renders the span.
std::string markdown_code_span(std::string_view text) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  const std::string fence(longest + 1, '`');
  const bool pad = !text.empty() && (text.front() == '`' || text.back() == '`');
  std::string body = replace_pipes(one_line(text));
  return fence + (pad ? " " : "") + body + (pad ? " " : "") + fence;
}

std::string markdown_table_cell(std::string_view text) {
  // White space is collapsed first because a line feed would end the table row.
  return replace_pipes(collapse_white_space(text));
}

// With both parts the text reads "`main` at `abc`", with one it is that part alone. The empty text
// for a side with neither is treated like a missing side by the markdown renderer.
std::string diff_revision_text(const DiffSide& side) {
  if (side.revision && side.sha) {
    return markdown_code_span(*side.revision) + " at " + markdown_code_span(*side.sha);
  }
  if (side.revision) {
    return markdown_code_span(*side.revision);
  }
  if (side.sha) {
    return markdown_code_span(*side.sha);
  }
  return "";
}

// Only new violations get a line of their own, such as "new ID error rule: a.ts:3:7 -> b.ts. Fix:
// text". Resolved violations, edges and ratchets appear just as numbers in the last line, which is
// written even for an empty diff.
std::string render_architecture_diff_agent(const ArchitectureDiff& diff) {
  std::string out;
  for (const DiffViolation& v : diff.new_violations) {
    out += "new " + one_line(v.id) + " " + std::string(model::word_of(v.severity)) + " " +
           one_line(v.rule) + ": " + one_line(diff_location_text(v.from, v.line, v.column)) +
           " -> " + one_line(v.to);
    if (v.fix) {
      // The fix may span several lines in its source; collapsing its white space keeps the
      // violation on one line.
      out += ". Fix: " + collapse_white_space(*v.fix);
    }
    out += "\n";
  }
  out += "diff: " + summary_pieces(diff) + "\n";
  return out;
}

// Every section is written in a fixed order even when it has nothing to list; a sentence then
// takes the place of the table, so a reader can tell an empty result from a missing section.
std::string render_architecture_diff_markdown(const ArchitectureDiff& diff) {
  std::string out = "## Architecture diff\n\n";
  const std::string b = diff.base ? diff_revision_text(*diff.base) : "";
  const std::string h = diff.head ? diff_revision_text(*diff.head) : "";
  // Four outcomes: both sides in one sentence, either side alone, or no sentence when neither is
  // known.
  if (!b.empty() && !h.empty()) {
    out += "Base " + b + ", head " + h + ".\n\n";
  } else if (!b.empty()) {
    out += "Base " + b + ".\n\n";
  } else if (!h.empty()) {
    out += "Head " + h + ".\n\n";
  }
  out += summary_pieces(diff) + ".\n\n";
  out += "### New violations\n\n";
  out += diff.new_violations.empty() ? "No new violations.\n"
                                     : markdown_violation_table(diff.new_violations);
  out += "\n### Resolved violations\n\n";
  out += diff.resolved_violations.empty() ? "No violations resolved.\n"
                                          : markdown_violation_table(diff.resolved_violations);
  out += "\n### Ratchets\n\n";
  if (diff.ratchets.empty()) {
    out += "No ratchet counts changed.\n";
  } else {
    out += "| Ratchet | Before | After |\n| --- | --- | --- |\n";
    for (const RatchetChange& r : diff.ratchets) {
      out += "| " + markdown_code_span(r.name) + " | " + count_or_absent(r.before) + " | " +
             count_or_absent(r.after) + " |\n";
    }
  }
  out += "\n### Added edges\n\n";
  out += diff.added_edges.empty() ? "No edges added.\n" : markdown_edge_table(diff.added_edges);
  out += "\n### Removed edges\n\n";
  out +=
      diff.removed_edges.empty() ? "No edges removed.\n" : markdown_edge_table(diff.removed_edges);
  return out;
}

// Format names are matched exactly, case included. For an unknown one the error is of the usage
// kind and its message is the rejected name alone, without any explanation.
Result<std::string> render_architecture_diff(std::string_view format, const ArchitectureDiff& diff) {
  if (format == "json") {
    return write_architecture_diff_json(diff);
  }
  if (format == "agent") {
    return render_architecture_diff_agent(diff);
  }
  if (format == "markdown") {
    return render_architecture_diff_markdown(diff);
  }
  return fail(ErrorKind::kUsage, std::string(format));
}

}  // namespace aw::report
