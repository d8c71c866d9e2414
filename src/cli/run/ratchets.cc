// Counting ratchets and reading their budgets.
#include "cli/run/ratchets.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/byte_order_mark.h"
#include "base/confined_write.h"
#include "base/file_io.h"
#include "base/message_text.h"
#include "base/utf8.h"
#include "model/json_reader.h"
#include "model/path_text.h"
#include "model/record_codec.h"
#include "rules/edge_counts.h"
#include "rules/pattern_cache.h"
#include "rules/validate.h"
#include "rules/value_bridge.h"

namespace aw::cli::run {

namespace {

// A budget file, UTF-8 JSON:
//   budget := ws ( "{" members "}" | "[" ceiling "]" ) ws
// where the object holds `ceiling` exactly once among any other keys (ignored), and ceiling is
// a whole number from 0 to 2^64-1.
struct Budget {
  // Unsigned and 64 bits wide, like the count it is compared with, so the comparison needs no
  // conversion.
  std::uint64_t ceiling = 0;

  static constexpr std::string_view kName = "Budget";
  // Further keys beside `ceiling` are skipped and do not make the file unreadable.
  static constexpr model::UnknownKeys kUnknownKeys = model::UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("ceiling", self.ceiling);
  }
};

// A path that starts with a slash is kept. Others are joined to the working directory:
// budgets/a.json under /w gives /w/budgets/a.json. With no working directory set, the path stays
// relative.
std::string budget_path(const RunContext& context, const std::string& budget) {
  if (!budget.empty() && budget.front() == '/') {
    return budget;
  }
  return context.cwd.empty() ? budget : context.cwd + "/" + budget;
}

}  // namespace

// A file that cannot be read or is not UTF-8 gives an I/O error; text of the wrong shape gives an
// invalid-input error. The messages name the joined path, not the one written in the
// configuration.
Result<std::uint64_t> read_budget_file(const RunContext& context,
                                       const std::string& budget,
                                       BudgetOrigin origin) {
  std::string path = budget_path(context, budget);
  // A budget of inside origin is read through the confined reader with the working directory as
  // its bound; other origins use the plain reader.
  Result<std::string> text = origin == BudgetOrigin::kInside
                                 ? base::read_confined_file(context.cwd, path)
                                 : base::read_file(path);
  if (!text.has_value()) {
    return fail(ErrorKind::kIo,
                fmt::format("the budget {} cannot be read: {}", base::echoed_input(path),
                            text.error().message));
  }
  if (!base::is_valid_utf8(*text)) {
    return fail(ErrorKind::kIo,
                fmt::format("the budget {} cannot be read: the file is not valid UTF-8",
                            base::echoed_input(path)));
  }
  // A leading byte order mark is dropped first, since it is not part of the JSON text.
  Result<Budget> read = model::read_json_text<Budget>(base::without_byte_order_mark(*text));
  if (!read.has_value()) {
    return fail(ErrorKind::kInvalidInput,
                fmt::format("the budget {} is not {{ \"ceiling\": n }}: {}",
                            base::echoed_input(path), read.error().message));
  }
  return read->ceiling;
}

// A ratchet counts the edges its two sides select. A side whose pattern the rule dialect does
// not compile was refused when the configuration was read; should one still reach here, the
// edges are counted by matching the sides as a rule would, never as an empty selection.
std::uint64_t count_ratchet_edges(const model::GraphDocument& graph,
                                  const config::Ratchet& ratchet) {
  // Yields either the selected edges, whose number is the answer, or another alternative that
  // leads to the slower matching below.
  const rules::EdgeSelection selection =
      rules::count_dependencies_by_kind(graph, ratchet.from, ratchet.to);
  if (const auto* edges = std::get_if<std::vector<rules::SelectedEdge>>(&selection)) {
    return edges->size();
  }
  config::Rule rule;
  rule.name = ratchet.name;
  rule.from = ratchet.from;
  rule.to = ratchet.to;
  rules::PreparedRule prepared = rules::prepare_rule(rule);
  // The code layer is optional, and a null pointer stands for its absence.
  rules::LanguageGroups groups =
      rules::build_language_groups(graph.modules, graph.code ? &*graph.code : nullptr);
  // The rule matcher works on JSON values, so all modules are converted. Only this path pays for
  // that.
  std::vector<model::JsonValue> modules = rules::rules_collect_modules_to_values(graph.modules);
  std::uint64_t count = 0;
  for (const model::JsonValue& module : modules) {
    const model::JsonValue* deps = module.find("dependencies");
    if (deps == nullptr || !deps->is_array()) {
      continue;
    }
    for (const model::JsonValue& dep : deps->as_array()) {
      // A dependency entry adds at most one to the count.
      if (rules::match_dependency_rule(prepared, module, dep, groups)) {
        ++count;
      }
    }
  }
  return count;
}

// Gives one result per ratchet, in the order of the configuration. A budget that cannot be read
// marks its own ratchet and does not stop the others.
RatchetEvaluation evaluate_ratchets(const RunContext& context,
                                    const config::Configuration& configuration,
                                    const model::GraphDocument& graph,
                                    bool liveness) {
  RatchetEvaluation out;
  for (const config::Ratchet& ratchet : configuration.ratchets) {
    model::RatchetResult result;
    result.name = ratchet.name;
    result.budget = ratchet.budget;
    result.count = count_ratchet_edges(graph, ratchet);
    Result<std::uint64_t> ceiling = read_budget_file(context, ratchet.budget);
    if (ceiling.has_value()) {
      result.ceiling = *ceiling;
      // Reaching the ceiling is allowed: 5 edges against 5 are held, 6 are exceeded.
      result.status =
          result.count > *ceiling ? model::RatchetStatus::kExceeded : model::RatchetStatus::kHeld;
    } else {
      // Only the status is kept; the reader's error text is dropped, and `ceiling` stays unset.
      result.status = model::RatchetStatus::kNoBudget;
    }
    bool excused = std::find(configuration.allow_empty.begin(), configuration.allow_empty.end(),
                             ratchet.name) != configuration.allow_empty.end();
    // Only a from side with a path can be found vacuous, and a ratchet named in `allow_empty` is
    // left out.
    if (liveness && !excused && ratchet.from.path) {
      std::string pattern = model::join_patterns(*ratchet.from.path);
      if (!pattern.empty()) {
        // Looks at module paths, not at edges. A ratchet whose from side matches modules but
        // selects no edge has a count of 0 and is not vacuous.
        bool matched = std::any_of(
            graph.modules.begin(), graph.modules.end(),
            [&](const model::Module& m) { return rules::test_cached_pattern(pattern, m.source); });
        if (!matched) {
          out.vacuous.push_back(model::VacuousRule{ratchet.name, "from", std::nullopt});
        }
      }
    }
    out.results.push_back(std::move(result));
  }
  return out;
}

// Lines for ratchets come first, in result order, then those for vacuous ones. A held ratchet
// prints nothing, so an empty string means there is nothing to say.
std::string write_ratchet_lines(const config::Configuration& configuration,
                                const std::vector<model::RatchetResult>& results,
                                const std::vector<model::VacuousRule>& vacuous,
                                bool strict) {
  std::string out;
  for (const model::RatchetResult& r : results) {
    switch (r.status) {
      case model::RatchetStatus::kHeld:
        break;
      case model::RatchetStatus::kNoBudget:
        out += fmt::format(
            "error ratchet `{}`: the budget {} cannot be read, so the ratchet checks nothing. "
            "Create it with `archwarden count --from <from> --to <to> --budget {} --write` "
            "(ADR-0029)\n",
            r.name, r.budget, r.budget);
        break;
      case model::RatchetStatus::kExceeded: {
        std::string fix;
        // A result carries no fix text, so it is looked up by name and the first ratchet of that
        // name decides. The text starts with a space so that it continues the line; without a fix
        // nothing is added.
        for (const config::Ratchet& ratchet : configuration.ratchets) {
          if (ratchet.name == r.name) {
            if (ratchet.fix) {
              fix = " Fix: " + *ratchet.fix;
            }
            break;
          }
        }
        out += fmt::format(
            "error ratchet `{}`: {} edges, over the ceiling of {} in {}. Remove the new edges; "
            "the ceiling may only fall.{}\n",
            r.name, r.count, r.ceiling.value_or(0), r.budget, fix);
        break;
      }
    }
  }
  // `strict` changes only the leading word of these lines, from warning to error.
  for (const model::VacuousRule& v : vacuous) {
    out += fmt::format(
        "{}: ratchet `{}` is vacuous: its from side matched no module, so it counts nothing. Fix "
        "the pattern, delete the ratchet, or excuse it with allowEmpty (ADR-0007, ADR-0032)\n",
        strict ? "error" : "warning", v.name);
  }
  return out;
}

// Results exceeded, held, without budget and exceeded give {2, true}. Absent results give {0,
// false}, the same as an empty list.
std::pair<std::uint64_t, bool> tally_ratchets(
    const std::optional<std::vector<model::RatchetResult>>& results) {
  std::uint64_t exceeded = 0;
  bool no_budget = false;
  if (results) {
    for (const model::RatchetResult& r : *results) {
      exceeded += r.status == model::RatchetStatus::kExceeded ? 1 : 0;
      // One unreadable budget is enough, and it is kept apart from the number of exceeded
      // ratchets.
      no_budget = no_budget || r.status == model::RatchetStatus::kNoBudget;
    }
  }
  return {exceeded, no_budget};
}

}  // namespace aw::cli::run
