// The rule catalogue: rules collected from the rule set, the violations, the ratchets and the
// vacuous entries; ids; ownership; the cases with their errors, failures and output lines.
#include "report/catalog.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <unordered_set>

#include "base/utf8.h"
#include "model/violation.h"
#include "report/lookups.h"
#include "report/value_ops.h"

namespace aw::report {
namespace {

// Turns the result tree of a run into a list of test cases, plus the lookups and XML text helpers
// used to report them. Rules are collected first and given ids; an index then assigns each
// violation to one rule, a locator finds its line and column, and build_rule_catalog joins these
// with the ratchets, vacuous entries and expired entries. The indexes keep views and pointers into
// the tree and the rule list instead of copies, so both must stay alive and unchanged while an
// index is in use.
constexpr std::string_view kRatchets = "ratchets";

std::optional<std::string> string_copy(const JsonValue* value) {
  if (auto s = as_string(value)) {
    return std::string(*s);
  }
  return std::nullopt;
}

const JsonArray* summary_list(const JsonValue& tree, std::string_view key) {
  return as_array(member(member(&tree, "summary"), key));
}

// A non-negative whole number: an unsigned integer, or a double with no fraction.
std::optional<std::uint64_t> non_negative_whole(const JsonValue* value) {
  if (value == nullptr) {
    return std::nullopt;
  }
  if (value->is_unsigned()) {
    return value->as_unsigned();
  }
  if (value->is_double()) {
    double d = value->as_double();
    // The upper bound is 2^64, the first value that no longer fits; converting it would be
    // undefined. NaN fails the first comparison, and 3.5 fails the floor test.
    if (d >= 0 && d < 18446744073709551616.0 && std::floor(d) == d) {
      return static_cast<std::uint64_t>(d);
    }
  }
  return std::nullopt;
}

// A violation without a usable rule name gets the empty name, which is then collected and looked
// up like any other name.
std::string_view rule_name_of(const JsonValue* violation) {
  return as_string(member(member(violation, "rule"), "name")).value_or("");
}

std::optional<std::string_view> type_of(const JsonValue* violation) {
  return as_string(member(violation, "type"));
}

// Gives the first rule of a name that name as its id and numbers the later ones from 2. Names a,
// a#2, a get the ids a, a#2 and a#3: the last one first tries a#2 and finds it taken.
void give_ids(std::vector<CatalogRule>& rules) {
  std::unordered_set<std::string> taken;
  // All names are reserved before any id is made, so a generated id cannot take the plain name of
  // a rule that comes later in the list.
  for (const CatalogRule& r : rules) {
    taken.insert(r.name);
  }
  std::unordered_map<std::string, std::size_t> seen;
  for (CatalogRule& r : rules) {
    std::size_t& earlier = seen[r.name];
    if (earlier == 0) {
      r.id = r.name;
    } else {
      // `earlier` counts the previous rules of this name, so the second rule starts at 2 and the
      // third at 3.
      std::size_t k = earlier + 1;
      std::string candidate = r.name + "#" + std::to_string(k);
      while (taken.contains(candidate)) {
        ++k;
        candidate = r.name + "#" + std::to_string(k);
      }
      taken.insert(candidate);
      r.id = std::move(candidate);
    }
    ++earlier;
  }
}

std::string join_lines(const std::vector<std::string>& lines, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count && i < lines.size(); ++i) {
    if (i > 0) {
      out += '\n';
    }
    out += lines[i];
  }
  return out;
}

}  // namespace

CatalogRule catalog_rule_from_value(std::string_view family, const JsonValue& rule) {
  CatalogRule r;
  r.name = std::string(as_string(member(&rule, "name")).value_or(""));
  r.family = std::string(family);
  r.severity = std::string(as_string(member(&rule, "severity")).value_or("warn"));
  r.comment = string_copy(member(&rule, "comment"));
  r.fix = string_copy(member(&rule, "fix"));
  return r;
}

// Decides which rule families can explain a violation. A slice violation fits only "slices", an
// element violation "elements" or "diagrams", and any other type, or none, the three dependency
// families. "rules" takes everything, because such a rule was itself made from a violation or a
// vacuous entry.
bool family_accepts_violation_type(std::string_view family, std::optional<std::string_view> type) {
  if (family == "rules") {
    return true;
  }
  if (type == "slice") {
    return family == "slices";
  }
  if (type == "element") {
    return family == "elements" || family == "diagrams";
  }
  return family == "allowed" || family == "required" || family == "forbidden";
}

// The order of the steps fixes the order of the cases: forbidden, allowed, required, elements,
// slices, diagrams, then rules found only in violations, then ratchets, then rules found only as
// vacuous. Ids come last because they depend on every name in that order.
std::vector<CatalogRule> collect_catalog_rules(const JsonValue& tree) {
  std::vector<CatalogRule> rules;
  const JsonValue* rule_set = member(member(&tree, "summary"), "ruleSetUsed");
  if (const JsonArray* forbidden = as_array(member(rule_set, "forbidden"))) {
    for (const JsonValue& rule : *forbidden) {
      rules.push_back(catalog_rule_from_value("forbidden", rule));
    }
  }
  // The whole allowed list becomes one rule under a fixed name, however many entries it has; its
  // comment and fix come from the first entry and its severity from `allowedSeverity`. An empty
  // list adds no rule.
  if (const JsonArray* allowed = as_array(member(rule_set, "allowed"));
      allowed != nullptr && !allowed->empty()) {
    CatalogRule r;
    r.name = model::kNotInAllowed;
    r.family = "allowed";
    r.severity = std::string(as_string(member(rule_set, "allowedSeverity")).value_or("warn"));
    r.comment = string_copy(member(&allowed->front(), "comment"));
    r.fix = string_copy(member(&allowed->front(), "fix"));
    rules.push_back(std::move(r));
  }
  for (std::string_view key : {"required", "elements", "slices", "diagrams"}) {
    if (const JsonArray* list = as_array(member(rule_set, key))) {
      for (const JsonValue& rule : *list) {
        rules.push_back(catalog_rule_from_value(key, rule));
      }
    }
  }

  // Rules known only from violations: a name whose rule-set rules cannot own the violation.
  std::unordered_map<std::string_view, std::vector<std::string_view>> families;
  // The map holds views of the strings inside `rules`. New rules therefore go to a separate vector
  // until the map is no longer needed, since growing `rules` could move those strings.
  for (const CatalogRule& r : rules) {
    families[r.name].push_back(r.family);
  }
  std::vector<CatalogRule> from_violations;
  std::unordered_set<std::string> added;
  if (const JsonArray* violations = summary_list(tree, "violations")) {
    for (const JsonValue& v : *violations) {
      std::string_view name = rule_name_of(&v);
      // One "rules" entry per name is enough, since that family accepts every type. The first
      // violation that needs the entry supplies its severity, comment and fix.
      if (added.contains(std::string(name))) {
        continue;
      }
      auto type = type_of(&v);
      auto it = families.find(name);
      // A known name alone is not enough. If layers exists only under "forbidden" and an element
      // violation names layers, no family accepts it, so a second layers rule with the family
      // "rules" is added to own it.
      if (it != families.end() &&
          std::any_of(it->second.begin(), it->second.end(), [&](std::string_view f) {
            return family_accepts_violation_type(f, type);
          })) {
        continue;
      }
      CatalogRule r;
      r.name = std::string(name);
      r.family = "rules";
      r.severity = read_violation_severity(&v);
      r.comment = string_copy(member(&v, "comment"));
      r.fix = string_copy(member(&v, "fix"));
      added.insert(r.name);
      from_violations.push_back(std::move(r));
    }
  }
  // Sorting by name keeps the order of these cases independent of the order in which the
  // violations were listed.
  std::stable_sort(from_violations.begin(), from_violations.end(),
                   [](const CatalogRule& a, const CatalogRule& b) { return a.name < b.name; });
  for (CatalogRule& r : from_violations) {
    rules.push_back(std::move(r));
  }

  if (const JsonArray* ratchets = summary_list(tree, "ratchets")) {
    // Each ratchet gets a rule, repeated names included, in array order. build_rule_catalog pairs
    // the n-th ratchet rule with the n-th array element, so skipping or reordering one here would
    // attach the wrong counts.
    for (const JsonValue& ratchet : *ratchets) {
      CatalogRule r;
      r.name = value_to_text(member(&ratchet, "name"));
      r.family = std::string(kRatchets);
      r.severity = "error";
      rules.push_back(std::move(r));
    }
  }
  if (const JsonArray* vacuous = summary_list(tree, "vacuousRules")) {
    // Only a vacuous name that no rule collected so far carries gets a rule here. The insert below
    // also adds new names to the set, so a name listed twice still gives one rule.
    std::unordered_set<std::string> names;
    for (const CatalogRule& r : rules) {
      names.insert(r.name);
    }
    for (const JsonValue& entry : *vacuous) {
      std::string name = value_to_text(member(&entry, "name"));
      if (names.insert(name).second) {
        CatalogRule r;
        r.name = std::move(name);
        r.family = "rules";
        r.severity = "error";
        rules.push_back(std::move(r));
      }
    }
  }
  give_ids(rules);
  return rules;
}

// Positions are added in list order, which is what lets owner() prefer the earliest rule. Ratchets
// are left out so that a ratchet sharing a rule's name cannot receive its violations.
RuleOwnerIndex::RuleOwnerIndex(const std::vector<CatalogRule>& rules) : rules_(rules) {
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (rules[i].family != kRatchets) {
      by_name_[rules[i].name].push_back(i);
    }
  }
}

// Narrows in three steps: rules of the same name, those whose family accepts the type, then the
// first with the violation's severity. With a forbidden layers at "warn" and another at "error",
// an error violation goes to the second although the first comes earlier.
std::optional<std::size_t> RuleOwnerIndex::owner(const JsonValue* violation) const {
  auto it = by_name_.find(rule_name_of(violation));
  if (it == by_name_.end()) {
    return std::nullopt;
  }
  const std::vector<std::size_t>& candidates = it->second;
  auto type = type_of(violation);
  std::vector<std::size_t> accepted;
  for (std::size_t i : candidates) {
    if (family_accepts_violation_type(rules_[i].family, type)) {
      accepted.push_back(i);
    }
  }
  // When no family fits, the name alone decides, so a known name still yields an owner. The pool
  // is not empty in either case, which makes the final front() valid.
  const std::vector<std::size_t>& pool = accepted.empty() ? candidates : accepted;
  const std::string severity = read_violation_severity(violation);
  for (std::size_t i : pool) {
    if (rules_[i].severity == severity) {
      return i;
    }
  }
  return pool.front();
}

// Builds the index anew for each call; keep a RuleOwnerIndex when asking about many violations.
std::optional<std::size_t> find_case_for_violation(const std::vector<CatalogRule>& rules,
                                                   const JsonValue* violation) {
  return RuleOwnerIndex(rules).owner(violation);
}

// The standard library has no hash for a pair. The second hash is mixed with shifted copies of the
// first, so that swapping source and target normally gives another value.
std::size_t ViolationLocator::PairHash::operator()(
    const std::pair<std::string_view, std::string_view>& p) const {
  std::size_t h = std::hash<std::string_view>()(p.first);
  return h ^ (std::hash<std::string_view>()(p.second) + 0x9e3779b97f4a7c15ULL + (h << 6) +
              (h >> 2));
}

ViolationLocator::ViolationLocator(const JsonValue& tree) {
  if (const JsonArray* modules = as_array(member(&tree, "modules"))) {
    modules_.reserve(modules->size());
    for (const JsonValue& m : *modules) {
      auto source = as_string(member(&m, "source"));
      // emplace refuses a source that is already present, and the module is then skipped whole.
      // The dependencies of a repeated module are thus not merged into those of the first.
      if (!source || !modules_.emplace(*source, &m).second) {
        continue;
      }
      if (const JsonArray* deps = as_array(member(&m, "dependencies"))) {
        for (const JsonValue& d : *deps) {
          if (auto resolved = as_string(member(&d, "resolved"))) {
            // The key needs both ends, because many modules can depend on the same resolved file.
            // A later dependency with the same pair is ignored.
            dependencies_.emplace(std::make_pair(*source, *resolved), &d);
          }
        }
      }
    }
  }
  if (const JsonArray* types = as_array(member(member(&tree, "code"), "types"))) {
    for (const JsonValue& t : *types) {
      // Types without a string `fullName` cannot be looked up and are left out.
      if (auto name = as_string(member(&t, "fullName"))) {
        types_.emplace(*name, &t);
      }
    }
  }
}

// Two separate lookups: an element violation is searched by its `to` among the types, any other by
// its `from` and `to` among the dependencies. An element violation that finds no type does not
// fall back to the dependencies.
std::optional<ViolationLocation> ViolationLocator::locate(const JsonValue* violation) const {
  const std::string to = value_to_text(member(violation, "to"));
  if (type_of(violation) == "element") {
    // An element violation names its type in `to`; `from` is the type's file when it has one.
    auto it = types_.find(to);
    if (it == types_.end()) {
      return std::nullopt;
    }
    auto line = non_negative_whole(member(it->second, "line"));
    if (!line) {
      return std::nullopt;
    }
    return ViolationLocation{*line, non_negative_whole(member(it->second, "column")).value_or(1)};
  }
  const std::string from = value_to_text(member(violation, "from"));
  // The key views the two local strings, which is enough because it is used only for this search
  // and is not stored.
  auto it = dependencies_.find(std::make_pair(std::string_view(from), std::string_view(to)));
  if (it == dependencies_.end()) {
    return std::nullopt;
  }
  auto line = non_negative_whole(member(it->second, "line"));
  auto column = non_negative_whole(member(it->second, "column"));
  // Here both numbers are required, while an element violation with a line but no usable column is
  // placed at column 1.
  if (!line || !column) {
    return std::nullopt;
  }
  return ViolationLocation{*line, *column};
}

// Indexes the whole tree for a single answer; for a list of violations, build one ViolationLocator
// and reuse it.
std::optional<ViolationLocation> find_violation_location(const JsonValue& tree,
                                                         const JsonValue* violation) {
  return ViolationLocator(tree).locate(violation);
}

// The pointers refer to elements of the tree, so they are valid only as long as it is alive and
// unchanged.
std::vector<const JsonValue*> summary_violation_list(const JsonValue& tree) {
  std::vector<const JsonValue*> out;
  if (const JsonArray* violations = summary_list(tree, "violations")) {
    out.reserve(violations->size());
    for (const JsonValue& v : *violations) {
      out.push_back(&v);
    }
  }
  return out;
}

std::string format_violation_line(const ViolationLocator& locator, const JsonValue* violation) {
  std::string out;
  if (auto id = as_string(member(violation, "id"))) {
    out.append(*id).append(" ");
  }
  out += value_to_text(member(violation, "from"));
  out += " -> ";
  out += value_to_text(member(violation, "to"));
  // Without a location the line simply ends after the target; the position is not replaced by
  // zeros.
  if (auto at = locator.locate(violation)) {
    out += " (line " + std::to_string(at->line) + ", column " + std::to_string(at->column) + ")";
  }
  if (read_violation_severity(violation) == "ignore") {
    out += " [known]";
  }
  return out;
}

std::string format_violation_line(const JsonValue& tree, const JsonValue* violation) {
  return format_violation_line(ViolationLocator(tree), violation);
}

std::optional<std::string> violation_fix_text(const JsonValue* violation,
                                              const CatalogRule& rule) {
  if (auto own = string_copy(member(violation, "fix"))) {
    return own;
  }
  return rule.fix;
}

// Serves both uses of expired entries in build_rule_catalog: an error added to an existing rule's
// case, and the only error of a case made for the entry itself.
std::string expired_entry_message(const JsonValue* entry) {
  return value_to_text(member(entry, "kind")) + " `" + value_to_text(member(entry, "name")) +
         "` expired on " + value_to_text(member(entry, "expires")) +
         "; it no longer applies and the run fails";
}

std::string vacuous_rule_message(const JsonValue* entry) {
  return "rule `" + value_to_text(member(entry, "name")) + "` is vacuous: its " +
         value_to_text(member(entry, "side")) +
         " side matched nothing, so it checks nothing (ADR-0007)";
}

// Builds the cases in rule order. Errors hold problems with the check itself (vacuous, expired,
// unreadable budget), the failure holds broken rules, and output holds lines that do not fail the
// case.
RuleCatalog build_rule_catalog(const JsonValue& tree) {
  // `owners` refers to this list and `named` below holds views of its strings, so it is const and
  // each case works on a copy.
  const std::vector<CatalogRule> rules = collect_catalog_rules(tree);
  const RuleOwnerIndex owners(rules);
  const ViolationLocator locator(tree);

  // Runs parallel to `rules`: owned[i] lists the violations of rules[i] in the order of the
  // summary.
  std::vector<std::vector<const JsonValue*>> owned(rules.size());
  for (const JsonValue* v : summary_violation_list(tree)) {
    if (auto i = owners.owner(v)) {
      owned[*i].push_back(v);
    }
  }
  // The vacuous and expired-rule entries by name, and the first rule of each name.
  std::unordered_map<std::string, std::vector<const JsonValue*>> vacuous_by_name;
  if (const JsonArray* vacuous = summary_list(tree, "vacuousRules")) {
    for (const JsonValue& e : *vacuous) {
      vacuous_by_name[value_to_text(member(&e, "name"))].push_back(&e);
    }
  }
  std::unordered_map<std::string, std::vector<const JsonValue*>> expired_rules_by_name;
  const JsonArray* expired = summary_list(tree, "expired");
  if (expired != nullptr) {
    for (const JsonValue& e : *expired) {
      // Only entries of kind "rule" are attached to a rule by name; the loop at the end turns the
      // others into cases of their own.
      if (value_to_text(member(&e, "kind")) == "rule") {
        expired_rules_by_name[value_to_text(member(&e, "name"))].push_back(&e);
      }
    }
  }
  std::unordered_set<std::string_view> named;
  const JsonArray* ratchets = summary_list(tree, "ratchets");
  std::size_t ratchet_number = 0;

  RuleCatalog catalog;
  catalog.reserve(rules.size());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    CatalogCase c;
    c.rule = rules[i];
    const std::string& name = c.rule.name;
    if (c.rule.family != kRatchets) {
      std::vector<std::string> error_lines;
      for (const JsonValue* v : owned[i]) {
        const JsonValue* rule = member(v, "rule");
        const JsonValue* severity = member(rule, "severity");
        // The severity stored in the violation decides, not that of the owning rule: a violation
        // marked "error" fails the case even under a "warn" rule. All others are only listed in
        // the output.
        if (severity != nullptr && value_to_text(severity) == "error") {
          error_lines.push_back(format_violation_line(locator, v));
        } else {
          c.output.push_back(read_violation_severity(v) + ": " + format_violation_line(locator, v));
        }
      }
      if (!error_lines.empty()) {
        const std::size_t n = error_lines.size();
        // A fix text makes the best heading, taken from the case's first violation or else from
        // the rule; the plain count is used only when neither has one.
        std::string heading = violation_fix_text(owned[i].front(), c.rule)
                                  .value_or(std::to_string(n) + " violation(s) of `" + name + "`");
        CaseFailure f;
        // The message stays short while the text lists every line. With 7 errors the message shows
        // five and ends in "... and 2 more".
        f.message = heading + "\n" + join_lines(error_lines, 5);
        if (n > 5) {
          f.message += "\n... and " + std::to_string(n - 5) + " more";
        }
        f.text = join_lines(error_lines, n);
        c.failure = std::move(f);
      }
    } else {
      // Matched by position, not by name, so ratchets with equal names keep their own numbers. The
      // counter must advance once for every ratchet rule, which is why it sits outside the null
      // check.
      const JsonValue* ratchet =
          ratchets != nullptr && ratchet_number < ratchets->size() ? &(*ratchets)[ratchet_number]
                                                                   : nullptr;
      ++ratchet_number;
      if (ratchet != nullptr) {
        const std::string count = value_to_text(member(ratchet, "count"));
        const std::string budget = value_to_text(member(ratchet, "budget"));
        const std::string ceiling = value_to_text(member(ratchet, "ceiling"));
        auto status = as_string(member(ratchet, "status"));
        // An unreadable budget is an error, because nothing could be compared, while an exceeded
        // ceiling is a failure. Any other status, a missing one included, is reported as within
        // the ceiling.
        if (status == "no-budget") {
          c.errors.push_back({"no-budget", "ratchet `" + name + "`: the budget " + budget +
                                               " cannot be read, so the count " + count +
                                               " is checked against nothing"});
        } else if (status == "exceeded") {
          std::string text = "ratchet `" + name + "`: " + count +
                             " edges exceed the ceiling of " + ceiling + " in " + budget;
          c.failure = CaseFailure{text, text};
        } else {
          c.output.push_back(count + " edges, within the ceiling of " + ceiling + " in " + budget);
        }
      }
    }
    // Entries are matched by name only, so when several rules share a name the first one alone
    // carries them and nothing is reported twice. The set must view rules[i].name and not `name`,
    // which belongs to `c` and is moved away at the end of the pass.
    if (named.insert(rules[i].name).second) {
      if (auto it = vacuous_by_name.find(name); it != vacuous_by_name.end()) {
        for (const JsonValue* e : it->second) {
          // Only an explicit "warn" softens a vacuous rule to an output line; a missing or
          // different severity makes it an error.
          if (as_string(member(e, "severity")) == "warn") {
            c.output.push_back("warning: " + vacuous_rule_message(e));
          } else {
            c.errors.push_back({"vacuous", vacuous_rule_message(e)});
          }
        }
      }
      if (auto it = expired_rules_by_name.find(name); it != expired_rules_by_name.end()) {
        for (const JsonValue* e : it->second) {
          c.errors.push_back({"expired", expired_entry_message(e)});
        }
      }
    }
    catalog.push_back(std::move(c));
  }
  if (expired != nullptr) {
    for (const JsonValue& e : *expired) {
      if (value_to_text(member(&e, "kind")) == "rule") {
        continue;
      }
      CatalogCase c;
      c.rule.name = value_to_text(member(&e, "name"));
      c.rule.id = c.rule.name;
      c.rule.family = "knownViolations";
      c.rule.severity = "error";
      c.errors.push_back({"expired", expired_entry_message(&e)});
      catalog.push_back(std::move(c));
    }
  }
  return catalog;
}

std::vector<std::pair<std::string, std::string>> summary_properties(const JsonValue& tree) {
  std::vector<std::pair<std::string, std::string>> out;
  const JsonValue* summary = member(&tree, "summary");
  if (summary == nullptr || !summary->is_object()) {
    return out;
  }
  // Comes before the counts so that the flattened properties lead the list; both callers' outputs
  // show the pairs in this order.
  if (const JsonValue* inspected = member(summary, "inspected")) {
    flatten_json_properties("inspected", *inspected, out);
  }
  for (std::string_view key :
       {"totalCruised", "totalDependenciesCruised", "error", "warn", "info", "ignore"}) {
    const JsonValue* v = member(summary, key);
    // A count of 0 is still written; only an absent or null one is left out.
    if (v != nullptr && !v->is_null()) {
      out.emplace_back(std::string(key), value_to_text(v));
    }
  }
  return out;
}

void append_xml_escaped(std::string& out, std::string_view text, XmlWhitespace whitespace) {
  // XML parsers turn a literal tab or line break inside an attribute value into a space, so there
  // they must be written as character references to survive.
  const bool attribute = whitespace == XmlWhitespace::kEscape;
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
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
          out += "&apos;";
          break;
        case '\t':
          out += attribute ? "&#9;" : "\t";
          break;
        case '\n':
          out += attribute ? "&#10;" : "\n";
          break;
        case '\r':
          out += attribute ? "&#13;" : "\r";
          break;
        default:
          // XML 1.0 forbids the remaining control characters even as references, so they are
          // replaced rather than escaped.
          if (c < 0x20) {
            out += kReplacement;
          } else {
            out += static_cast<char>(c);
          }
      }
      continue;
    }
    base::Utf8Step step = base::decode_utf8_step(text, i);
    // Bytes that are not UTF-8 cannot stand in an XML document; they become U+FFFD as well.
    if (!step.valid || step.scalar == 0xFFFE || step.scalar == 0xFFFF) {
      out += kReplacement;
    } else {
      out.append(text.substr(i, step.length));
    }
    // Advancing by at least one byte guarantees that the loop ends even if a decoding step reports
    // length 0.
    i += std::max<std::size_t>(step.length, 1);
  }
}

std::string xml_escape(std::string_view text, XmlWhitespace whitespace) {
  std::string out;
  out.reserve(text.size());
  append_xml_escaped(out, text, whitespace);
  return out;
}

}  // namespace aw::report
