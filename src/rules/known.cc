/*
 * Lowers to "ignore" the severity of current violations that a configured known violation covers,
 * and records which entries covered something. The index gives each entry a position and files it
 * under lookup keys that suit its type; the apply functions collect candidate positions through
 * those keys and mark the ones that cover. Marks of the module pass and the violation pass add up
 * in the index, so the unmatched entries have meaning after the passes have run. Saved results go
 * through the same passes as JSON values and are converted back, and restoring severities undoes
 * the lowering from the rule set kept in the summary.
 */
#include "rules/known.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <unordered_map>

#include "model/violation.h"
#include "model/violation_id.h"
#include "model/vocab.h"
#include "rules/report_view.h"
#include "rules/value_bridge.h"

namespace aw::rules {

namespace {

// Strictly earlier, so a date equal to b is not before it: an entry or rule that expires today
// still counts as unexpired for the whole day.
bool date_before(const model::CalendarDate& a, const model::CalendarDate& b) {
  if (a.year != b.year) {
    return a.year < b.year;
  }
  if (a.month != b.month) {
    return a.month < b.month;
  }
  return a.day < b.day;
}

// A missing key and a value that is not a text both give nullopt, so callers need not tell them
// apart. The view borrows the text held in v and must not be used once that member is rewritten.
std::optional<std::string_view> text_of(const JsonValue& v, std::string_view key) {
  const JsonValue* p = v.find(key);
  if (p == nullptr || !p->is_string()) {
    return std::nullopt;
  }
  return p->as_string();
}

std::optional<std::string_view> rule_name_text(const JsonValue& v) {
  const JsonValue* rule = v.find("rule");
  return rule != nullptr ? text_of(*rule, "name") : std::nullopt;
}

bool is_one_of(std::optional<std::string_view> t, std::initializer_list<std::string_view> words) {
  if (!t) {
    return false;
  }
  for (std::string_view w : words) {
    if (*t == w) {
      return true;
    }
  }
  return false;
}

// An absent value is not false. A module or dependency without a "valid" member is therefore
// passed over like one that is valid.
bool is_false(const JsonValue* v) {
  return v != nullptr && v->is_bool() && !v->as_bool();
}

// The entries covered so far, marked from any worker; which worker marks first does not matter.
class CoveredEntries {
 public:
  // make_unique value-initializes the array, so each mark starts as false. The size must be that
  // of the index's entries, because positions are used here without a bounds check.
  explicit CoveredEntries(std::size_t n) : marks_(std::make_unique<std::atomic<bool>[]>(n)) {}
  void mark(std::size_t p) {
    // Reading first spares a write when the entry is already marked, so workers that meet the same
    // popular entry do not keep taking the cache line from each other. Relaxed order is enough
    // because a mark goes from false to true and no other data is published through it.
    if (!marks_[p].load(std::memory_order_relaxed)) {
      marks_[p].store(true, std::memory_order_relaxed);
    }
  }
  // Sets flags and clears none, so a second pass adds to what the first one matched. In the
  // parallel pass this must wait until the workers are done, since the index is read by them
  // without a lock.
  void record_in(KnownViolationIndex& index) const {
    for (std::size_t p = 0; p < index.entries.size(); ++p) {
      if (marks_[p].load(std::memory_order_relaxed)) {
        index.matched[p] = true;
      }
    }
  }

 private:
  std::unique_ptr<std::atomic<bool>[]> marks_;
};

// Records a cover of the entry at p; true when the entry is active.
struct Cover {
  const KnownViolationIndex& index;
  CoveredEntries& covered;
  bool active = false;
  void mark(std::size_t p) {
    covered.mark(p);
    // One active entry is enough: when an expired and an active entry cover the same violation,
    // this ends up true in either order, while both are marked as covered.
    active = active || index.entries[p].active;
  }
};

std::optional<std::string> owned(std::optional<std::string_view> text) {
  return text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
}

// An absent side stays nullopt instead of becoming an empty text, so an entry that names just
// "from" gets another key than one that names both sides. Lookups have to build the same shape of
// key to find it.
ElementKey element_key(std::string_view type,
                       std::string_view name,
                       std::optional<std::string_view> from,
                       std::optional<std::string_view> to) {
  return {std::string(type), std::string(name), owned(from), owned(to)};
}

// Lets the position lookups return a reference on a miss too, without allocating a list for the
// caller.
const std::vector<std::size_t> kNoPositions;

// The digest under which `by_cycle_step` keeps a step of a rule's cycle.
std::uint64_t cycle_step_key(std::optional<std::string_view> rule,
                             std::string_view from,
                             std::string_view to) {
  // Two different steps may share a digest, so a hit only proposes candidates and
  // covers_dependency or known_violation_matches has to confirm them. The mixing depends on order:
  // a to b and b to a are different steps. Building and looking up must both go through this
  // function.
  std::uint64_t h = rule ? std::hash<std::string_view>{}(*rule) : 0x51ed27u;
  for (std::string_view part : {from, to}) {
    h ^= std::hash<std::string_view>{}(part) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  }
  return h;
}

// The names of a known entry's cycle: each element's `name`, or the element itself where it is
// a text, as older files wrote them.
std::vector<std::string> cycle_names(const JsonValue& cycle) {
  std::vector<std::string> out;
  if (!cycle.is_array()) {
    return out;
  }
  for (const JsonValue& e : cycle.as_array()) {
    if (e.is_string()) {
      out.emplace_back(e.as_string());
    } else if (std::optional<std::string_view> name = text_of(e, "name")) {
      out.emplace_back(*name);
    }
  }
  return out;
}

// Whether a known entry that names a cycle accepted the current cycle violation's dependency:
// the dependency is one of the entry's steps, or the entry's own dependency. An entry written
// when another way back was reported for the dependency, or when the dependency's cycle was
// listed under another dependency of the same cycle, still covers it.
bool on_known_cycle(const JsonValue& k, const JsonValue& c) {
  // Comparing the optional names means that two values without a rule name also count as the same
  // rule. Both sides need a cycle; a plain dependency entry is left to is_same_violation.
  if (!is_truthy(k.find("cycle")) || !is_truthy(c.find("cycle")) ||
      rule_name_text(k) != rule_name_text(c)) {
    return false;
  }
  std::optional<std::string_view> from = text_of(c, "from");
  std::optional<std::string_view> to = text_of(c, "to");
  if (!from || !to) {
    return false;
  }
  if (text_of(k, "from") == from && text_of(k, "to") == to) {
    return true;
  }
  const std::vector<std::string> names = cycle_names(*k.find("cycle"));
  // The modulo closes the ring. For names a, b, c the steps are a to b, b to c and, at i = 2 with
  // (2 + 1) % 3 = 0, c to a. A dependency from a to c is not a step and stays uncovered.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == *from && names[(i + 1) % names.size()] == *to) {
      return true;
    }
  }
  return false;
}

// Whether a known entry of the dependency kinds covers a current violation: the same violation,
// or a dependency on a cycle it accepted.
bool covers_dependency(const JsonValue& k, const JsonValue& c) {
  return is_same_violation(k, c) || on_known_cycle(k, c);
}

// The entries whose cycle holds the current violation's dependency as a step.
void add_cycle_step_candidates(const KnownViolationIndex& index,
                               const JsonValue& current,
                               std::vector<std::size_t>& out) {
  if (index.by_cycle_step.empty() || !is_truthy(current.find("cycle"))) {
    return;
  }
  std::optional<std::string_view> from = text_of(current, "from");
  std::optional<std::string_view> to = text_of(current, "to");
  if (!from || !to) {
    return;
  }
  auto it = index.by_cycle_step.find(cycle_step_key(rule_name_text(current), *from, *to));
  if (it != index.by_cycle_step.end()) {
    // Appends without removing duplicates, so a position may already be in the list from the
    // identity lookup. That costs a repeated check at most, as marking an entry twice changes
    // nothing.
    out.insert(out.end(), it->second.begin(), it->second.end());
  }
}

bool entry_has_id(const KnownViolationIndex& index, std::size_t p, std::string_view id) {
  return index.entries[p].id && *index.entries[p].id == id;
}

}  // namespace

// Builds the JSON form that the matching functions compare with current violations. Absent fields
// are left out rather than written as null, because known_violation_matches treats a missing
// "from" or "to" as a side that is not restricted.
JsonValue known_violation_value(const config::KnownViolation& k) {
  JsonObject o;
  if (k.id) {
    o.append_new("id", JsonValue(*k.id));
  }
  if (k.from) {
    o.append_new("from", JsonValue(*k.from));
  }
  if (k.to) {
    o.append_new("to", JsonValue(*k.to));
  }
  if (k.rule) {
    JsonObject rule;
    rule.append_new("name", JsonValue(k.rule->name));
    if (k.rule->severity) {
      rule.append_new("severity", JsonValue(model::word_of(*k.rule->severity)));
    }
    o.append_new("rule", JsonValue(std::move(rule)));
  }
  if (k.cycle) {
    o.append_new("cycle", JsonValue(JsonArray(*k.cycle)));
  }
  if (k.via) {
    o.append_new("via", JsonValue(JsonArray(*k.via)));
  }
  if (k.expires) {
    o.append_new("expires", JsonValue(model::calendar_date_text(*k.expires)));
  }
  if (k.owner) {
    o.append_new("owner", JsonValue(*k.owner));
  }
  if (k.reason) {
    o.append_new("reason", JsonValue(*k.reason));
  }
  // No typed field above writes "type", so the member that decides how an entry is indexed and
  // matched comes from these extra members. Dropping them would leave entries that can cover by id
  // alone.
  for (const model::JsonMember& m : k.extra) {
    o.insert(m.key(), m.value());
  }
  return JsonValue(std::move(o));
}

KnownViolationIndex build_known_violation_index(const std::vector<config::KnownViolation>& known,
                                                const model::CalendarDate& today,
                                                std::vector<ExpiredItem>& expired) {
  KnownViolationIndex index;
  for (const config::KnownViolation& k : known) {
    // An expired entry still goes into the index, with active false. It can then be marked as
    // matched, so it is reported as expired without also being listed as unmatched when its
    // violation still exists.
    bool is_expired = k.expires && date_before(*k.expires, today);
    if (is_expired) {
      // The label is the id, or else the two ends with "?" for a missing one: an entry with just
      // from = "a" is listed as "a -> ?".
      std::string name =
          k.id ? *k.id
               : (k.from ? *k.from : std::string("?")) + " -> " + (k.to ? *k.to : std::string("?"));
      expired.push_back({std::move(name), "knownViolation", *k.expires});
    }
    index.entries.push_back({k.id, known_violation_value(k), !is_expired});
  }
  // The position p is the common handle: entries, matched and the lists in the lookup maps all use
  // it. The entries are complete before the maps are filled, so the reference e below is not
  // invalidated by growth.
  index.matched.assign(index.entries.size(), false);
  for (std::size_t p = 0; p < index.entries.size(); ++p) {
    const KnownViolationEntry& e = index.entries[p];
    // Filed by id whatever its type, so an entry with an unknown type or none can still cover a
    // violation that shows the same id.
    if (e.id) {
      index.by_id[*e.id].push_back(p);
    }
    std::optional<std::string_view> type = text_of(e.value, "type");
    std::optional<std::string_view> name = rule_name_text(e.value);
    std::optional<std::string_view> from = text_of(e.value, "from");
    std::optional<std::string_view> to = text_of(e.value, "to");
    if (is_one_of(type, {"module", "reachability"})) {
      if (name && from) {
        index.by_source_rule[{std::string(*from), std::string(*name)}].push_back(p);
      }
    } else if (is_one_of(type, {"slice", "element"})) {
      // The key holds exactly the sides the entry names. An entry with neither side is not filed
      // here, in line with known_violation_matches, which rejects it.
      if (name && (from || to)) {
        index.by_element[element_key(*type, *name, from, to)].push_back(p);
      }
    } else if (is_one_of(type, {"cycle", "dependency", "instability"})) {
      index.identity.insert(p, violation_identity_key(e.value));
      if (const JsonValue* cycle = e.value.find("cycle"); cycle != nullptr && is_truthy(cycle)) {
        auto add = [&](std::string_view f, std::string_view t) {
          std::vector<std::size_t>& list = index.by_cycle_step[cycle_step_key(name, f, t)];
          // Entries are visited in rising order of p, so looking at the last element is enough to
          // keep p once per list. For an entry from a to b with the cycle a, b, the step a to b
          // comes up twice and is stored once.
          if (list.empty() || list.back() != p) {
            list.push_back(p);
          }
        };
        if (from && to) {
          add(*from, *to);
        }
        const std::vector<std::string> names = cycle_names(*cycle);
        for (std::size_t i = 0; i < names.size(); ++i) {
          add(names[i], names[(i + 1) % names.size()]);
        }
      }
    }
  }
  return index;
}

// Compares by type and content and ignores ids, which the callers check on their own. An entry k
// without a type, or with one that none of the groups below names, matches nothing here.
bool known_violation_matches(const JsonValue& k, const JsonValue& c) {
  std::optional<std::string_view> type = text_of(k, "type");
  if (!type) {
    return false;
  }
  if (is_one_of(type, {"module", "reachability"})) {
    std::optional<std::string_view> from = text_of(k, "from");
    std::optional<std::string_view> name = rule_name_text(k);
    // Module and reachability are interchangeable and the target is not compared, so one entry
    // covers the rule's violations from that source whichever modules are reached.
    return is_one_of(text_of(c, "type"), {"module", "reachability"}) && from &&
           *from == get_json_property_text(c, "from") && name && rule_name_text(c) &&
           *name == *rule_name_text(c);
  }
  if (is_one_of(type, {"cycle", "dependency", "instability"})) {
    return is_one_of(text_of(c, "type"), {"cycle", "dependency", "instability"}) &&
           covers_dependency(k, c);
  }
  if (is_one_of(type, {"slice", "element"})) {
    if (k.find("from") == nullptr && k.find("to") == nullptr) {
      return false;
    }
    std::optional<std::string_view> name = rule_name_text(k);
    if (text_of(c, "type") != type || !name || rule_name_text(c) != name) {
      return false;
    }
    // Only the sides present in the entry are compared. An entry with from = "a" and no "to"
    // covers a to b as well as a to c, while one that names both sides covers a single pair.
    for (std::string_view side : {"from", "to"}) {
      const JsonValue* ks = k.find(side);
      const JsonValue* cs = c.find(side);
      if (ks != nullptr && (cs == nullptr || !rules_json_values_equal(*ks, *cs))) {
        return false;
      }
    }
    return true;
  }
  return false;
}

namespace {

// Lowers the covered entries of one module and of its dependencies; only that module is written.
void apply_known_violations_to_module(const KnownViolationIndex& index,
                                      CoveredEntries& covered,
                                      JsonValue& m,
                                      const ConfiguredRules* rules,
                                      const ConfiguredRuleNames& names) {
  if (!m.is_object()) {
    return;
  }
  const std::string source = get_json_property_text(m, "source");
  // The ids a report shows for this module's entries: a reachability entry shows one per
  // reached module, any other module entry one from the source to itself.
  if (is_false(m.find("valid"))) {
    if (JsonArray* entries = json_array_property(m, "rules")) {
      for (JsonValue& e : *entries) {
        const std::string name = get_json_property_text(e, "name");
        std::vector<std::string> ids;
        const config::Rule* rule = names.find(name);
        // Without the configured rules, as for a saved result, an entry's kind cannot be looked
        // up. Both forms are then tried: the id from the source to itself is added just below and
        // the branch for reached modules adds the rest. With the rules at hand, exactly one form
        // is used.
        const bool reachability =
            rules == nullptr ||
            (rule != nullptr && rule->to.reachable == std::optional<bool>(true) &&
             is_truthy(m.find("reaches")));
        if (rules == nullptr) {
          ids.push_back(model::compute_violation_id(name, source, source, ""));
        }
        if (reachability) {
          if (const JsonArray* reaches = json_array_property(m, "reaches")) {
            for (const JsonValue& r : *reaches) {
              // The reached modules are grouped by rule, and groups of other rules must not lend
              // their ids to this entry.
              if (text_of(r, "asDefinedInRule") != std::optional<std::string_view>(name)) {
                continue;
              }
              if (const JsonArray* reached = json_array_property(r, "modules")) {
                for (const JsonValue& t : *reached) {
                  ids.push_back(model::compute_violation_id(
                      name, source, get_json_property_text(t, "source"), ""));
                }
              }
            }
          }
        } else {
          ids.push_back(model::compute_violation_id(name, source, source, ""));
        }
        // A stand-alone violation in the shape known_violation_matches expects. The type "module"
        // serves for reachability entries too, because that function accepts either.
        JsonObject current;
        current.append_new("type", JsonValue("module"));
        JsonObject rule_value;
        rule_value.append_new("name", JsonValue(name));
        current.append_new("rule", JsonValue(std::move(rule_value)));
        current.append_new("from", JsonValue(source));
        const JsonValue current_value(std::move(current));
        Cover cover{index, covered};
        for (const std::string& id : ids) {
          for (std::size_t p : known_positions_by_id(index, id)) {
            cover.mark(p);
          }
        }
        auto it = index.by_source_rule.find({source, name});
        if (it != index.by_source_rule.end()) {
          for (std::size_t p : it->second) {
            if (known_violation_matches(index.entries[p].value, current_value)) {
              cover.mark(p);
            }
          }
        }
        if (cover.active) {
          set_json_property(e, "severity", JsonValue("ignore"));
        }
      }
    }
  }
  JsonArray* deps = json_array_property(m, "dependencies");
  if (deps == nullptr) {
    return;
  }
  // The kind a report's id uses for an edge: that of the edge's last dependency with one.
  std::unordered_map<std::string, std::string> edge_kind;
  // This pass has to finish before the next loop starts, because a dependency can take its kind
  // from a later one with the same target. With two dependencies on b of kinds x and then y, the
  // ids of both use y.
  for (const JsonValue& d : *deps) {
    if (std::optional<std::string_view> kind = text_of(d, "dependencyKind")) {
      edge_kind[get_json_property_text(d, "resolved")] = std::string(*kind);
    }
  }
  for (JsonValue& d : *deps) {
    if (!d.is_object() || !is_false(d.find("valid"))) {
      continue;
    }
    const std::string to = get_json_property_text(d, "resolved");
    auto kind_it = edge_kind.find(to);
    // Both arms a view: a text literal beside the mapped string would make a temporary string.
    const std::string_view kind =
        kind_it == edge_kind.end() ? std::string_view() : std::string_view(kind_it->second);
    const JsonValue* cycle = d.find("cycle");
    std::optional<JsonValue> cycle_copy;
    if (cycle != nullptr) {
      cycle_copy = *cycle;
    }
    JsonArray* entries = json_array_property(d, "rules");
    if (entries == nullptr) {
      continue;
    }
    for (JsonValue& e : *entries) {
      const std::string name = get_json_property_text(e, "name");
      const std::string id = model::compute_violation_id(name, source, to, kind);
      JsonObject current;
      current.append_new("type", JsonValue("dependency"));
      // The whole rule entry is copied, not just its name, and before its severity is lowered
      // further down.
      current.append_new("rule", e);
      current.append_new("from", JsonValue(source));
      current.append_new("to", JsonValue(to));
      if (cycle_copy) {
        current.append_new("cycle", *cycle_copy);
      }
      const JsonValue current_value(std::move(current));
      Cover cover{index, covered};
      // The identity and cycle-step lookups hold only entries of type cycle, dependency or
      // instability, so the candidates need no check of their type, just a matching id or
      // covers_dependency.
      std::vector<std::size_t> candidates = index.identity.candidates(
          violation_identity_key(current_value), IdentityMode::kKnownViolations);
      add_cycle_step_candidates(index, current_value, candidates);
      for (std::size_t p : candidates) {
        if (entry_has_id(index, p, id) ||
            covers_dependency(index.entries[p].value, current_value)) {
          cover.mark(p);
        }
      }
      // Entries outside those two lookups, such as ones without a type, are reached through the id
      // alone.
      for (std::size_t p : known_positions_by_id(index, id)) {
        cover.mark(p);
      }
      if (cover.active) {
        set_json_property(e, "severity", JsonValue("ignore"));
      }
    }
  }
}

}  // namespace

// Pass null for rules when the configured rules are not at hand. Both early exits leave the
// matched flags as they were, so entries stay unmatched when there are no modules.
void apply_known_violations(KnownViolationIndex& index,
                            JsonArray& modules,
                            const ConfiguredRules* rules) {
  if (index.entries.empty() || modules.empty()) {
    return;
  }
  CoveredEntries covered(index.entries.size());
  const ConfiguredRuleNames names(rules);
  // Each index belongs to one worker, which writes to that module alone. The index is only read
  // here and the shared marks are atomic, so no lock is needed. record_in follows after
  // parallel_for has returned, when no worker is still marking.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, modules.size(), 64),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i != r.end(); ++i) {
                        apply_known_violations_to_module(index, covered, modules[i], rules, names);
                      }
                    });
  covered.record_in(index);
}

// Positions come out in the order of the configured entries. Before an apply pass has run, every
// entry counts as unmatched.
std::vector<std::size_t> unmatched_known_violations(const KnownViolationIndex& index) {
  std::vector<std::size_t> out;
  for (std::size_t p = 0; p < index.matched.size(); ++p) {
    if (!index.matched[p]) {
      out.push_back(p);
    }
  }
  return out;
}

// The reference points into the index, or to the shared empty list on a miss, so it must not be
// kept beyond the index or across a change to its maps.
const std::vector<std::size_t>& known_positions_by_id(const KnownViolationIndex& index,
                                                      std::string_view id) {
  auto it = index.by_id.find(id);
  return it == index.by_id.end() ? kNoPositions : it->second;
}

const std::vector<std::size_t>& known_positions_by_source_rule(const KnownViolationIndex& index,
                                                               std::string_view from,
                                                               std::string_view rule_name) {
  auto it = index.by_source_rule.find({std::string(from), std::string(rule_name)});
  return it == index.by_source_rule.end() ? kNoPositions : it->second;
}

// Handles violations of all types in one list, so candidates are gathered from each lookup first
// and then confirmed in one place. It runs on one thread but uses the same marks as the module
// pass.
void apply_known_violations_to_violations(KnownViolationIndex& index, JsonArray& violations) {
  if (index.entries.empty()) {
    return;
  }
  CoveredEntries covered(index.entries.size());
  for (JsonValue& v : violations) {
    std::optional<std::string_view> id = text_of(v, "id");
    std::vector<std::size_t> candidates =
        index.identity.candidates(violation_identity_key(v), IdentityMode::kKnownViolations);
    auto add = [&](const std::vector<std::size_t>& more) {
      candidates.insert(candidates.end(), more.begin(), more.end());
    };
    if (id) {
      add(known_positions_by_id(index, *id));
    }
    add_cycle_step_candidates(index, v, candidates);
    if (std::optional<std::string_view> name = rule_name_text(v)) {
      std::optional<std::string_view> from = text_of(v, "from");
      std::optional<std::string_view> to = text_of(v, "to");
      if (from) {
        add(known_positions_by_source_rule(index, *from, *name));
      }
      if (std::optional<std::string_view> type = text_of(v, "type")) {
        auto add_element = [&](std::optional<std::string_view> f,
                               std::optional<std::string_view> t) {
          auto it = index.by_element.find(element_key(*type, *name, f, t));
          if (it != index.by_element.end()) {
            add(it->second);
          }
        };
        // An entry is filed under the sides it names, so a violation from a to b is looked up as a
        // alone, b alone and both together. A violation lacking a side may ask for a key with no
        // sides, which the index does not contain.
        add_element(from, std::nullopt);
        add_element(std::nullopt, to);
        if (from && to) {
          add_element(from, to);
        }
      }
    }
    Cover cover{index, covered};
    for (std::size_t p : candidates) {
      // An equal id is enough whatever the content. The other candidates must match by content,
      // which also weeds out collisions of the cycle-step digest.
      if ((id && entry_has_id(index, p, *id)) ||
          known_violation_matches(index.entries[p].value, v)) {
        cover.mark(p);
      }
    }
    if (cover.active) {
      if (JsonValue* rule = v.find("rule")) {
        set_json_property(*rule, "severity", JsonValue("ignore"));
      }
    }
  }
  covered.record_in(index);
}

std::vector<ExpiredItem> collect_expired_rules(const config::Configuration& configuration,
                                               const model::CalendarDate& today) {
  std::vector<ExpiredItem> expired;
  for (const std::vector<config::Rule>* list :
       {&configuration.forbidden, &configuration.allowed, &configuration.required}) {
    for (const config::Rule& r : *list) {
      if (r.expires && date_before(*r.expires, today)) {
        // The kind "rule" keeps these items apart from those of known violations, whose kind is
        // "knownViolation" and which restore_rule_severities removes again.
        expired.push_back({std::string(r.display_name()), "rule", *r.expires});
      }
    }
  }
  for (const std::vector<config::ArchitectureRule>* list :
       {&configuration.elements, &configuration.slices, &configuration.diagrams}) {
    for (const config::ArchitectureRule& r : *list) {
      if (r.metadata.expires && date_before(*r.metadata.expires, today)) {
        expired.push_back({r.name, "rule", *r.metadata.expires});
      }
    }
  }
  return expired;
}

model::ExpiredEntry expired_item_to_entry(const ExpiredItem& item) {
  return {item.name, model::calendar_date_text(item.expires), item.kind};
}

// Overwrites the four counts from the given values and leaves the rest of the summary alone. Call
// it after the severities were changed and before the values are moved away; a severity without an
// unsigned count becomes 0.
void recount_summary_severities(model::Summary& summary, const JsonArray& violations) {
  JsonObject counts = count_severities(violations);
  auto count = [&counts](std::string_view key) -> std::uint64_t {
    const JsonValue* v = counts.find(key);
    return v != nullptr && v->is_unsigned() ? v->as_unsigned() : 0;
  };
  summary.error = count("error");
  summary.warn = count("warn");
  summary.info = count("info");
  summary.ignore = count("ignore");
}

namespace {

Result<JsonArray> summary_violation_values(const model::Summary& summary) {
  return rules_collect_violations_to_values(summary.violations);
}

// The summary is assigned after the whole list has been converted, so a failed conversion keeps
// the old violations. replace_modules works the same way for the modules.
Status replace_summary_violations(model::Summary& summary, JsonArray values) {
  Result<std::vector<model::Violation>> typed =
      rules_collect_violations_from_values(std::move(values));
  if (!typed.has_value()) {
    return fail(typed.error());
  }
  summary.violations = std::move(*typed);
  return {};
}

Status replace_modules(model::GraphDocument& document, JsonArray values) {
  Result<std::vector<model::Module>> typed = rules_collect_modules_from_values(std::move(values));
  if (!typed.has_value()) {
    return fail(typed.error());
  }
  document.modules = std::move(*typed);
  return {};
}

}  // namespace

Result<SavedResultKnown> apply_known_violations_to_saved_result(
    model::GraphDocument& document,
    const std::vector<config::KnownViolation>& known,
    const model::CalendarDate& today) {
  SavedResultKnown out;
  // The same index serves both passes below, so an entry that covers just a module or just a
  // listed violation is matched either way.
  KnownViolationIndex index = build_known_violation_index(known, today, out.expired);
  JsonArray modules = rules_collect_modules_to_values(document.modules);
  apply_known_violations(index, modules, nullptr);
  AW_TRY(replace_modules(document, std::move(modules)));
  Result<JsonArray> violations = summary_violation_values(document.summary);
  if (!violations.has_value()) {
    return fail(violations.error());
  }
  apply_known_violations_to_violations(index, *violations);
  recount_summary_severities(document.summary, *violations);
  AW_TRY(replace_summary_violations(document.summary, std::move(*violations)));
  // The optional list is created only when something has expired, so a document without one does
  // not gain an empty list.
  if (!out.expired.empty()) {
    std::vector<model::ExpiredEntry>& entries =
        document.summary.expired ? *document.summary.expired : document.summary.expired.emplace();
    for (const ExpiredItem& item : out.expired) {
      model::ExpiredEntry entry = expired_item_to_entry(item);
      // Name, date text and kind together identify an item. Applying the same entries to a
      // document that already lists them adds no second copy.
      bool listed = std::any_of(entries.begin(), entries.end(), [&](const model::ExpiredEntry& e) {
        return e.name == entry.name && e.expires == entry.expires && e.kind == entry.kind;
      });
      if (!listed) {
        entries.push_back(std::move(entry));
      }
    }
  }
  out.unmatched = unmatched_known_violations(index);
  return out;
}

// Changes only entries that stand at "ignore"; other severities are kept as they are. Without a
// name, or with a name the map does not know, the entry stays ignored.
void restore_entry_severity(JsonValue& rule, const SeverityMap& severities) {
  std::optional<std::string_view> severity = text_of(rule, "severity");
  std::optional<std::string_view> name = text_of(rule, "name");
  if (severity != std::optional<std::string_view>("ignore") || !name) {
    return;
  }
  auto it = severities.find(*name);
  if (it != severities.end()) {
    set_json_property(rule, "severity", JsonValue(it->second));
  }
}

Status restore_rule_severities(model::GraphDocument& document) {
  SeverityMap severities;
  if (const std::optional<model::RuleSetUsed>& used = document.summary.rule_set_used) {
    for (std::string_view family : {"forbidden", "required", "elements", "slices", "diagrams"}) {
      const JsonValue* list = used->find(family);
      if (list == nullptr || !list->is_array()) {
        continue;
      }
      for (const JsonValue& rule : list->as_array()) {
        std::optional<std::string_view> name = text_of(rule, "name");
        std::optional<std::string_view> severity = text_of(rule, "severity");
        if (rule.is_object() && name && severity) {
          // try_emplace keeps the first severity seen, so when two families share a rule name the
          // one earlier in the list of families wins.
          severities.try_emplace(std::string(*name), std::string(*severity));
        }
      }
    }
    if (used->find("allowed") != nullptr) {
      const JsonValue* allowed_severity = used->find("allowedSeverity");
      // Violations of the allowed rules carry one common name and one common severity, "warn"
      // unless the rule set gives a text for it. Assigning here, unlike try_emplace above,
      // replaces a listed rule that has the same name.
      severities.insert_or_assign(model::kNotInAllowed,
                                  allowed_severity != nullptr && allowed_severity->is_string()
                                      ? std::string(allowed_severity->as_string())
                                      : std::string("warn"));
    }
  }
  JsonArray modules = rules_collect_modules_to_values(document.modules);
  for (JsonValue& m : modules) {
    if (JsonArray* entries = json_array_property(m, "rules")) {
      for (JsonValue& e : *entries) {
        restore_entry_severity(e, severities);
      }
    }
    if (JsonArray* deps = json_array_property(m, "dependencies")) {
      for (JsonValue& d : *deps) {
        if (JsonArray* entries = json_array_property(d, "rules")) {
          for (JsonValue& e : *entries) {
            restore_entry_severity(e, severities);
          }
        }
      }
    }
  }
  AW_TRY(replace_modules(document, std::move(modules)));
  Result<JsonArray> violations = summary_violation_values(document.summary);
  if (!violations.has_value()) {
    return fail(violations.error());
  }
  for (JsonValue& v : *violations) {
    if (JsonValue* rule = v.find("rule")) {
      restore_entry_severity(*rule, severities);
    }
  }
  // The counts still reflect the lowered severities until this runs, and it needs the values
  // before they are moved into the summary on the next line.
  recount_summary_severities(document.summary, *violations);
  AW_TRY(replace_summary_violations(document.summary, std::move(*violations)));
  if (document.summary.expired) {
    // Expired rules stay listed. Once the last item is gone the list becomes absent rather than
    // empty, the counterpart of creating it on demand when known violations are applied.
    std::erase_if(*document.summary.expired,
                  [](const model::ExpiredEntry& e) { return e.kind == "knownViolation"; });
    if (document.summary.expired->empty()) {
      document.summary.expired.reset();
    }
  }
  return {};
}

}  // namespace aw::rules
