// The changelog's contents and its Markdown and JSON documents.
#include "cli/commands/history/changelog_document.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "config/elements_rules.h"
#include "config/shorthands.h"
#include "config/version.h"
#include "model/json_writer.h"
#include "report/diff.h"
#include "rules/pattern_cache.h"
#include "rules/slices.h"

namespace aw::cli {

namespace {

// Compares two snapshots and prints the outcome as Markdown or JSON. build_changelog does all the
// comparing: it sets added edges against the configured layers and path slices, gathers rules that
// were removed or became deprecated between the two versions, and picks the ratchets whose number
// went down. Both writers work from the finished Changelog alone. Edges that could not be compared
// travel as an absent list, and edges that were compared without a find as an empty one; the
// writers keep these two apart.
ReleaseCounts release_counts(const Snapshot& snapshot) {
  return {snapshot.version, snapshot.sha, snapshot.counts};
}

// The 1-based position of the first layer pattern that matches the path; a pattern that does
// not compile is passed over.
std::optional<std::size_t> layer_index_of(const config::LayersShorthand& shorthand,
                                          std::string_view path) {
  // The order of the patterns decides: a path that matches both the first and the third belongs to
  // layer 1.
  for (std::size_t i = 0; i < shorthand.layers.size(); ++i) {
    if (rules::test_cached_pattern(shorthand.layers[i], path)) {
      return i + 1;
    }
  }
  return std::nullopt;
}

// Turns the stored JSON of each slice rule back into a typed rule. The reader takes an array, so
// each value is wrapped in an array of its own; that way a rule that does not read is dropped
// alone and the others stay. Slice rules that do not work on paths are left out too.
std::vector<config::SliceRule> path_slice_rules(const config::Configuration& configuration) {
  std::vector<config::SliceRule> out;
  for (const config::ArchitectureRule& rule : configuration.slices) {
    model::JsonArray one;
    one.emplace_back(model::JsonValue(rule.value));
    Result<std::vector<config::SliceRule>> read =
        config::read_slice_rules(model::JsonValue(std::move(one)));
    if (read.has_value() && read->size() == 1 && rules::is_path_slice_rule(read->front())) {
      out.push_back(std::move(read->front()));
    }
  }
  return out;
}

// A failed lookup and a path outside every slice both give nullopt, so edge_boundaries finds no
// crossing for that rule in either case.
std::optional<std::string> slice_name(const config::SliceRule& rule, std::string_view path) {
  Result<std::optional<std::string>> slice = rules::slice_of_path(rule, path);
  return slice.has_value() ? *slice : std::nullopt;
}

// Gives one entry for each layers shorthand and each slice rule that puts the two ends in
// different places, so one edge can cross several boundaries. An end that a rule does not place
// crosses nothing for it. Direction is not judged: going from layer 3 to layer 1 counts just as
// going from 1 to 3, and gives "3" and "1" as texts.
std::vector<Boundary> edge_boundaries(const config::Configuration& configuration,
                                      const std::vector<config::SliceRule>& slices,
                                      std::string_view from,
                                      std::string_view to) {
  std::vector<Boundary> out;
  for (const config::LayersShorthand& shorthand : configuration.layers) {
    std::optional<std::size_t> a = layer_index_of(shorthand, from);
    std::optional<std::size_t> b = layer_index_of(shorthand, to);
    if (a && b && *a != *b) {
      out.push_back({"layers", shorthand.name, std::to_string(*a), std::to_string(*b)});
    }
  }
  for (const config::SliceRule& rule : slices) {
    std::optional<std::string> a = slice_name(rule, from);
    std::optional<std::string> b = slice_name(rule, to);
    if (a && b && *a != *b) {
      out.push_back({"slices", rule.name, *a, *b});
    }
  }
  return out;
}

// The name is a copy, but the two pointers aim into the configuration, which must outlive the
// list.
struct Lifecycle {
  std::string name;
  const std::string* deprecated;  // null when absent
  const std::string* replaced_by;
};

// The text of an optional field, plain or held out of line; null when absent.
template <class Field>
const std::string* text_of(const Field& field) {
  return field ? &*field : nullptr;
}

// Every named rule with its lifecycle metadata: dependency rules (those a layers shorthand made
// stand under the shorthand's name), the shorthands, the element, slice and diagram rules and the
// ratchets.
std::vector<Lifecycle> list_rule_lifecycles(const config::Configuration& configuration) {
  // The names of the rules that the shorthands expand to. The loop below skips them, so that a
  // shorthand is listed once under its own name and not again through each rule made from it.
  std::set<std::string, std::less<>> expanded;
  for (const config::LayersShorthand& l : configuration.layers) {
    for (std::string& name : config::layers_shorthand_rule_names(l)) {
      expanded.insert(std::move(name));
    }
  }
  std::vector<Lifecycle> out;
  for (const std::vector<config::Rule>* list :
       {&configuration.forbidden, &configuration.allowed, &configuration.required}) {
    for (std::size_t i = 0; i < list->size(); ++i) {
      const config::Rule& r = (*list)[i];
      if (r.name && expanded.count(*r.name) != 0) {
        continue;
      }
      // An allowed rule goes by its zero-based position even when it has a name, so the third is
      // "allowed[2]". Skipped rules still count towards the position.
      std::string name = list == &configuration.allowed ? fmt::format("allowed[{}]", i)
                                                        : std::string(r.display_name());
      if (list != &configuration.allowed && !r.name) {
        continue;  // an unnamed rule has no name to retire
      }
      out.push_back({std::move(name), text_of(r.deprecated), text_of(r.replaced_by)});
    }
  }
  for (const config::LayersShorthand& l : configuration.layers) {
    out.push_back({l.name, text_of(l.deprecated), text_of(l.replaced_by)});
  }
  for (const auto* family :
       {&configuration.elements, &configuration.slices, &configuration.diagrams}) {
    for (const config::ArchitectureRule& r : *family) {
      out.push_back({r.name, text_of(r.metadata.deprecated), text_of(r.metadata.replaced_by)});
    }
  }
  for (const config::Ratchet& r : configuration.ratchets) {
    out.push_back({r.name, text_of(r.deprecated), text_of(r.replaced_by)});
  }
  return out;
}

// In a Markdown table a bare "|" ends the cell, even inside a code span.
std::string escape_pipes(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '|') {
      out += "\\|";
    } else {
      out += c;
    }
  }
  return out;
}

// A table cell or code span of one line: "|" escaped and every line break a blank, so a name
// with a line feed cannot end its row.
std::string one_line_cell(std::string_view text) {
  std::string out = escape_pipes(text);
  // Each character is replaced on its own, so a carriage return with a line feed becomes two
  // blanks.
  std::replace(out.begin(), out.end(), '\n', ' ');
  std::replace(out.begin(), out.end(), '\r', ' ');
  return out;
}

// A list item's text with every line break a blank, so it stays one item.
std::string without_line_breaks(std::string_view text) {
  // Pipes stay as they are, since they have no meaning in a list item.
  std::string out(text);
  std::replace(out.begin(), out.end(), '\n', ' ');
  std::replace(out.begin(), out.end(), '\r', ' ');
  return out;
}

std::string change_text(std::uint64_t before, std::uint64_t after) {
  if (before == after) {
    return "0";
  }
  // The numbers are unsigned, so the smaller is always taken from the larger and the sign is
  // written by hand: 12 to 9 gives "-3", where 9 - 12 would wrap round to a huge value.
  return after > before ? fmt::format("+{}", after - before) : fmt::format("-{}", before - after);
}

void write_side(model::JsonTextWriter& w, std::string_view key, const ReleaseCounts& side) {
  w.key(key);
  w.begin_object();
  w.key("version");
  w.string(side.version);
  w.key("sha");
  // The key is written either way, with null for a snapshot without a commit, so both sides have
  // the same shape.
  if (side.sha) {
    w.string(*side.sha);
  } else {
    w.null();
  }
  w.key("counts");
  w.begin_object();
  w.key("modules");
  w.unsigned_number(side.counts.modules);
  w.key("dependencies");
  w.unsigned_number(side.counts.dependencies);
  w.key("violations");
  w.begin_object();
  w.key("error");
  w.unsigned_number(side.counts.violations.error);
  w.key("warn");
  w.unsigned_number(side.counts.violations.warn);
  w.key("info");
  w.unsigned_number(side.counts.violations.info);
  // Closes the violations, the counts and the side itself, in that order.
  w.end_object();
  w.end_object();
  w.end_object();
}

void optional_string(model::JsonTextWriter& w,
                     std::string_view key,
                     const std::optional<std::string>& text) {
  w.key(key);
  if (text) {
    w.string(*text);
  } else {
    w.null();
  }
}

}  // namespace

// Takes the edges from the cruise results, and the counts, removed rules and ratchets from the
// snapshots. Boundaries and deprecations come from the configuration passed in, so both releases
// are judged by that one configuration.
Changelog build_changelog(const config::Configuration& configuration,
                          const Snapshot& since,
                          const Snapshot& to,
                          const ChangelogResults& results) {
  Changelog out;
  out.since = release_counts(since);
  out.to = release_counts(to);
  if (results.older != nullptr && results.newer != nullptr) {
    const report::ArchitectureDiff diff =
        report::compute_architecture_diff(*results.older, *results.newer);
    // Read once before the loop, as the same rules serve every edge.
    const std::vector<config::SliceRule> slices = path_slice_rules(configuration);
    std::vector<BoundaryEdge> edges;
    for (const report::DiffEdge& edge : diff.added_edges) {
      std::vector<Boundary> crossed = edge_boundaries(configuration, slices, edge.from, edge.to);
      if (crossed.empty()) {
        continue;
      }
      // Only the last kept edge is looked at, so repeats are recognised when they stand together
      // in `added_edges`. Edges that cross nothing were skipped above and do not come between
      // them.
      if (!edges.empty() && edges.back().from == edge.from && edges.back().to == edge.to) {
        continue;  // the same edge at another source line
      }
      edges.push_back({edge.from, edge.to, std::move(crossed)});
    }
    // Set even when no edge was found: an empty list says "compared, none", an absent one "not
    // compared".
    out.new_edges_across_boundaries = std::move(edges);
  } else {
    out.missing_cruise_results = results.missing;
  }

  // Keyed by name, so a rule that was both removed and deprecated becomes one entry, and the
  // finished list is in name order.
  std::map<std::string, RetiredRule> retired;
  for (const auto& [name, counts] : since.rules) {
    // Removal is judged by the two snapshots alone, whatever the configuration says about the
    // rule.
    if (to.rules.count(name) == 0) {
      retired[name] = RetiredRule{name, true, std::nullopt, std::nullopt};
    }
  }
  for (const Lifecycle& rule : list_rule_lifecycles(configuration)) {
    if (rule.deprecated == nullptr) {
      continue;
    }
    const std::string& deprecated = *rule.deprecated;
    // The window leaves out the older version and takes in the newer one. From 1.2.0 to 1.4.0, a
    // rule deprecated in 1.3.0 or 1.4.0 is listed; one deprecated in 1.2.0 is not, nor is one set
    // for 1.5.0.
    if (config::compare_versions(deprecated, since.version) == config::Order::kGreater &&
        config::compare_versions(deprecated, to.version) != config::Order::kGreater) {
      // try_emplace leaves an existing entry alone, so a rule already marked as removed stays so
      // and only gains its deprecation. A new entry starts as not removed.
      auto it =
          retired.try_emplace(rule.name, RetiredRule{rule.name, false, std::nullopt, std::nullopt})
              .first;
      // Names may repeat across rule families. The first value found is kept, and later rules of
      // the same name only fill what is still unset.
      if (!it->second.deprecated) {
        it->second.deprecated = deprecated;
      }
      if (!it->second.replaced_by && rule.replaced_by != nullptr) {
        it->second.replaced_by = *rule.replaced_by;
      }
    }
  }
  for (auto& [name, rule] : retired) {
    // Moves the values out of the map, which is not used after this.
    out.retired_rules.push_back(std::move(rule));
  }

  for (const auto& [name, before] : since.ratchets) {
    auto it = to.ratchets.find(name);
    // Needs the ratchet in both snapshots and a strictly lower number: 10 to 7 is listed, while 7
    // to 7, a rise, or a ratchet that is gone is not.
    if (it != to.ratchets.end() && it->second < before) {
      out.ratchets_fell.push_back({name, before, it->second});
    }
  }
  return out;
}

// The headings for counts, edges, retired rules and ratchets are written every time; a section
// with nothing to show says "None." instead of vanishing.
std::string write_changelog_markdown(const Changelog& changelog) {
  const ReleaseCounts& a = changelog.since;
  const ReleaseCounts& b = changelog.to;
  std::string out = fmt::format("# Architecture changelog: {} to {}\n\n", a.version, b.version);
  // The line needs both commits, so it is left out when either snapshot has none.
  if (a.sha && b.sha) {
    out += fmt::format("From commit `{}` to commit `{}`.\n\n", *a.sha, *b.sha);
  }
  out += "## Counts\n\n";
  out += fmt::format("| Count | {} | {} | Change |\n| --- | ---: | ---: | ---: |\n",
                     escape_pipes(a.version), escape_pipes(b.version));
  const std::pair<std::string_view, std::pair<std::uint64_t, std::uint64_t>> rows[] = {
      {"Modules", {a.counts.modules, b.counts.modules}},
      {"Dependencies", {a.counts.dependencies, b.counts.dependencies}},
      {"Error violations", {a.counts.violations.error, b.counts.violations.error}},
      {"Warn violations", {a.counts.violations.warn, b.counts.violations.warn}},
      {"Info violations", {a.counts.violations.info, b.counts.violations.info}},
  };
  // Each pair becomes one row, for example "| Modules | 12 | 9 | -3 |".
  for (const auto& [label, counts] : rows) {
    out += fmt::format("| {} | {} | {} | {} |\n", label, counts.first, counts.second,
                       change_text(counts.first, counts.second));
  }

  out += "\n## New edges across boundaries\n\n";
  if (!changelog.new_edges_across_boundaries) {
    std::vector<std::string> missing;
    for (const std::string& file : changelog.missing_cruise_results) {
      missing.push_back(fmt::format("`{}`", file));
    }
    // The verb follows the number of files: "`a` is missing", but "`a` and `b` are missing".
    out += fmt::format(
        "Not available: the edges need the cruise results `archwarden snapshot` writes beside "
        "both snapshots, and {}{} missing.\n",
        fmt::join(missing, " and "), missing.size() == 1 ? " is" : " are");
  } else if (changelog.new_edges_across_boundaries->empty()) {
    out += "None.\n";
  } else {
    out += "| From | To | Boundary |\n| --- | --- | --- |\n";
    for (const BoundaryEdge& edge : *changelog.new_edges_across_boundaries) {
      std::vector<std::string> crossed;
      for (const Boundary& boundary : edge.boundaries) {
        // Layer positions are digits made by edge_boundaries and go in as they are. Rule and slice
        // names are free text, so they pass through one_line_cell to keep the row whole. Several
        // crossings share one cell, parted by "; ".
        crossed.push_back(
            boundary.kind == "layers"
                ? fmt::format("`{}` layer {} to layer {}", one_line_cell(boundary.rule),
                              boundary.from, boundary.to)
                : fmt::format("`{}` slice `{}` to slice `{}`", one_line_cell(boundary.rule),
                              one_line_cell(boundary.from), one_line_cell(boundary.to)));
      }
      out += fmt::format("| `{}` | `{}` | {} |\n", one_line_cell(edge.from), one_line_cell(edge.to),
                         fmt::join(crossed, "; "));
    }
  }

  out += "\n## Retired rules\n\n";
  if (changelog.retired_rules.empty()) {
    out += "None.\n";
  }
  for (const RetiredRule& rule : changelog.retired_rules) {
    // For a changelog from build_changelog this never stays empty: an entry is made either for a
    // removed rule or together with a deprecation version, so the colon is always followed by a
    // fact.
    std::vector<std::string> facts;
    if (rule.removed) {
      facts.emplace_back("removed");
    }
    if (rule.deprecated) {
      facts.push_back(fmt::format("deprecated in {}", without_line_breaks(*rule.deprecated)));
    }
    if (rule.replaced_by) {
      facts.push_back(fmt::format("replaced by `{}`", without_line_breaks(*rule.replaced_by)));
    }
    out += fmt::format("- `{}`: {}\n", without_line_breaks(rule.name), fmt::join(facts, ", "));
  }

  out += "\n## Ratchets that fell\n\n";
  if (changelog.ratchets_fell.empty()) {
    out += "None.\n";
  } else {
    // The versions head the columns, so their pipes are escaped as in the counts table.
    out += fmt::format("| Ratchet | {} | {} |\n| --- | ---: | ---: |\n", escape_pipes(a.version),
                       escape_pipes(b.version));
    for (const FallenRatchet& ratchet : changelog.ratchets_fell) {
      out += fmt::format("| `{}` | {} | {} |\n", one_line_cell(ratchet.name), ratchet.before,
                         ratchet.after);
    }
  }
  return out;
}

std::string write_changelog_json(const Changelog& changelog) {
  std::string out;
  {
    // The writer lives only in this block and is gone before the closing line feed is added to the
    // same string.
    model::JsonTextWriter w(out, model::JsonStyle::kPretty);
    w.begin_object();
    write_side(w, "since", changelog.since);
    write_side(w, "to", changelog.to);
    w.key("newEdgesAcrossBoundaries");
    if (!changelog.new_edges_across_boundaries) {
      // Null means the edges could not be compared; an empty array means they were and none
      // crossed a boundary.
      w.null();
    } else {
      w.begin_array();
      for (const BoundaryEdge& edge : *changelog.new_edges_across_boundaries) {
        w.element();
        w.begin_object();
        w.key("from");
        w.string(edge.from);
        w.key("to");
        w.string(edge.to);
        w.key("boundaries");
        w.begin_array();
        for (const Boundary& boundary : edge.boundaries) {
          w.element();
          w.begin_object();
          w.key("kind");
          w.string(boundary.kind);
          w.key("rule");
          w.string(boundary.rule);
          // For layers these are positions held as text, so "from" is "1" and not the number 1,
          // the same type as a slice name.
          w.key("from");
          w.string(boundary.from);
          w.key("to");
          w.string(boundary.to);
          w.end_object();
        }
        w.end_array();
        w.end_object();
      }
      w.end_array();
    }
    // Unlike the other keys, this one appears only when a result was missing.
    if (!changelog.missing_cruise_results.empty()) {
      w.key("missingCruiseResults");
      w.begin_array();
      for (const std::string& file : changelog.missing_cruise_results) {
        w.element();
        w.string(file);
      }
      w.end_array();
    }
    w.key("retiredRules");
    w.begin_array();
    for (const RetiredRule& rule : changelog.retired_rules) {
      w.element();
      w.begin_object();
      w.key("name");
      w.string(rule.name);
      w.key("removed");
      w.boolean(rule.removed);
      // Both keys are present for every rule, with null where there is no value.
      optional_string(w, "deprecated", rule.deprecated);
      optional_string(w, "replacedBy", rule.replaced_by);
      w.end_object();
    }
    w.end_array();
    w.key("ratchetsFell");
    w.begin_array();
    // Only the two numbers are given; a consumer that wants the drop subtracts them.
    for (const FallenRatchet& ratchet : changelog.ratchets_fell) {
      w.element();
      w.begin_object();
      w.key("name");
      w.string(ratchet.name);
      w.key("before");
      w.unsigned_number(ratchet.before);
      w.key("after");
      w.unsigned_number(ratchet.after);
      w.end_object();
    }
    w.end_array();
    w.end_object();
  }
  out += "\n";
  return out;
}

}  // namespace aw::cli
