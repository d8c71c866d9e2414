/*
 * Turns judged modules and folders into violation records, and shapes the options and the rule set
 * for the output. Module violations are collected into one share per module on the TBB pool, then
 * joined, sorted and stripped of duplicates. Duplicates are found in two steps: an index keyed by
 * rule, endpoints and cycle narrows the candidates, and is_same_violation decides. Ids come from
 * the rule name, the two ends and the dependency kind, so the modules are needed again when
 * identity is set. collect_identified_violations does all of this in one call and reuses the
 * shares and the order held in a ViolationMemo, which its caller must keep between calls.
 */
#include "rules/summarize.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "config/decision_tokens.h"
#include "model/json_reader.h"
#include "model/json_writer.h"
#include "model/rule_set_used.h"
#include "model/violation.h"
#include "model/violation_id.h"
#include "model/vocab.h"
#include "rules/bridge_rules.h"
#include "rules/order.h"

namespace aw::rules {

namespace {

// Only a boolean false that is present counts. A missing value or one of another type gives no
// violation in the callers that test `valid` this way.
bool is_false(const JsonValue* v) {
  return v != nullptr && v->is_bool() && !v->as_bool();
}

// A missing or non-string name becomes an empty string, so callers can look it up without a check
// of their own.
std::string entry_name(const JsonValue& entry) {
  const JsonValue* n = entry.find("name");
  return n != nullptr && n->is_string() ? std::string(n->as_string()) : std::string();
}

JsonValue copy_or_null(const JsonValue* v) {
  return v != nullptr ? *v : JsonValue();
}

// The key is written even when there is no value: a missing instability shows as null rather than
// as an empty object.
JsonValue instability_metric(const JsonValue* v) {
  JsonObject o;
  o.append_new("instability", copy_or_null(v));
  return JsonValue(std::move(o));
}

JsonValue metrics_of(const JsonValue& from, const JsonValue& to) {
  JsonObject o;
  o.append_new("from", instability_metric(from.find("instability")));
  o.append_new("to", instability_metric(to.find("instability")));
  return JsonValue(std::move(o));
}

// The view points into v's own string, so v must outlive it. No name at all gives nullopt, which
// compares unequal to an empty name.
std::optional<std::string_view> rule_name_of(const JsonValue& v) {
  const JsonValue* rule = v.find("rule");
  const JsonValue* name = rule != nullptr ? rule->find("name") : nullptr;
  if (name == nullptr || !name->is_string()) {
    return std::nullopt;
  }
  return name->as_string();
}

bool key_agrees(const JsonValue& a, const JsonValue& b, std::string_view key) {
  const JsonValue* x = a.find(key);
  const JsonValue* y = b.find(key);
  if (x == nullptr || y == nullptr) {
    // At least one pointer is null here, so they are equal only when both are: a key missing on
    // both sides agrees, a key missing on one side does not.
    return x == y;
  }
  return rules_json_values_equal(*x, *y);
}

// Compares two lists by the names in them, whatever their order; entries without a name are left
// out and a missing list counts as empty. With repeats the test has a direction: a = [x, x]
// matches b = [x, y], since both have two names and x is in b, but a = [x, y] does not match b =
// [x, x]. The identity index is built around this, so keep the argument order in callers.
bool same_named_entries(const JsonValue& a, const JsonValue& b, std::string_view key) {
  static const JsonValue kNull;
  const JsonValue* x = a.find(key);
  const JsonValue* y = b.find(key);
  auto names = [](const JsonValue* list) {
    // StepEntries is given the address of the static null in place of a missing list, so it gets a
    // real value in either case.
    StepEntries entries(list != nullptr ? list : &kNull);
    std::vector<std::string_view> out;
    out.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries.has_name(i)) {
        out.push_back(entries.name(i));
      }
    }
    return out;
  };
  std::vector<std::string_view> na = names(x);
  std::vector<std::string_view> nb = names(y);
  if (na.size() != nb.size()) {
    return false;
  }
  // Every name of one is among the other's (a long cycle's names are looked up, not scanned).
  std::sort(nb.begin(), nb.end());
  for (std::string_view n : na) {
    if (!std::binary_search(nb.begin(), nb.end(), n)) {
      return false;
    }
  }
  return true;
}

// Writes one end so that a missing end and an empty string differ: \x01 alone for missing, \x03
// and the text for a string. An end of another type has no text to write, so it raises the marker
// instead.
void append_endpoint(std::string& out, const JsonValue& v, std::string_view key, bool& marker) {
  const JsonValue* side = v.find(key);
  if (side == nullptr) {
    out += '\x01';
  } else if (!side->is_string()) {
    marker = true;
  } else {
    out += '\x03';
    out += side->as_string();
  }
}

}  // namespace

// Builds the key under which the index files a violation. Violations that is_same_violation could
// match must be reachable from each other's keys; keys that agree by chance cost just one more
// comparison. From "a" to "b" gives the endpoints \x03a, a newline, \x03b. If `to` is missing, the
// part after the newline is \x01.
ViolationIdentityKey violation_identity_key(const JsonValue& v) {
  ViolationIdentityKey key;
  if (std::optional<std::string_view> name = rule_name_of(v)) {
    key.rule_name = std::string(*name);
  }
  bool marker = false;
  append_endpoint(key.endpoints, v, "from", marker);
  key.endpoints += '\n';
  append_endpoint(key.endpoints, v, "to", marker);
  // One end that is not a string puts the violation in a single shared bucket for its rule, where
  // the full comparison of the values sorts out which ones agree.
  if (marker) {
    key.endpoints.assign(1, '\x02');
  }
  key.cyclic = is_truthy(v.find("cycle"));
  if (key.cyclic) {
    StepEntries entries(v.find("cycle"));
    std::vector<std::string_view> names;
    names.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries.has_name(i)) {
        names.push_back(entries.name(i));
      }
    }
    std::sort(names.begin(), names.end());
    // Without repeats, two cycles match just when their name sets are equal, so equal digests are
    // a necessary condition. With repeats, lists of different names can match, so cycle_names
    // stays unset and the index takes a wider path.
    if (std::adjacent_find(names.begin(), names.end()) == names.end()) {
      // A digest of the sorted names rather than their text: the index only narrows the
      // candidates, and is_same_violation compares the names themselves. A long cycle's names
      // would otherwise be held once per violation.
      std::uint64_t digest = 0x9e3779b97f4a7c15ULL ^ names.size();
      for (std::string_view n : names) {
        // std::hash gives equal results for equal text within one run of the program, which is
        // enough here. The digest must not be stored or compared across runs.
        std::uint64_t h = std::hash<std::string_view>{}(n);
        digest ^= h + 0x9e3779b97f4a7c15ULL + (digest << 6) + (digest >> 2);
      }
      key.cycle_names = std::string(reinterpret_cast<const char*>(&digest), sizeof digest);
    }
  }
  return key;
}

// position is the violation's place in the caller's own list; the index stores no violation
// itself. A cyclic violation is filed under its endpoints too, because a comparison with one that
// has no cycle falls back to the endpoints.
void ViolationIdentityIndex::insert(std::size_t position, const ViolationIdentityKey& key) {
  by_rule_and_endpoints_[std::pair(key.rule_name, key.endpoints)].push_back(position);
  if (key.cyclic) {
    if (key.cycle_names) {
      by_rule_and_cycle_[std::pair(key.rule_name, *key.cycle_names)].push_back(position);
    } else {
      repeated_cycle_by_rule_[key.rule_name].push_back(position);
    }
    cyclic_by_rule_[key.rule_name].push_back(position);
  }
}

// Gives the positions worth comparing, not the matches. A position can appear twice, for instance
// when endpoints and cycle both agree, and the list is not sorted by position.
std::vector<std::size_t> ViolationIdentityIndex::candidates(const ViolationIdentityKey& key,
                                                            IdentityMode mode) const {
  std::vector<std::size_t> out;
  auto add = [&out](const auto& map, const auto& k) {
    auto it = map.find(k);
    if (it != map.end()) {
      out.insert(out.end(), it->second.begin(), it->second.end());
    }
  };
  add(by_rule_and_endpoints_, std::pair(key.rule_name, key.endpoints));
  if (key.cyclic && !key.cycle_names) {
    // The lists follow the direction of the name test. For kDuplicates the probe is the first
    // argument of is_same_violation: a probe with repeats may match any cyclic violation of the
    // rule, while one without repeats can match only the same set of names. The lists for
    // kKnownViolations fit the reverse order: if the probe has repeats, the indexed cycle must
    // have them too, and if it has none, the indexed cycle may have either form.
    if (mode == IdentityMode::kKnownViolations) {
      add(repeated_cycle_by_rule_, key.rule_name);
    } else {
      add(cyclic_by_rule_, key.rule_name);
    }
  } else if (key.cyclic) {
    add(by_rule_and_cycle_, std::pair(key.rule_name, *key.cycle_names));
    if (mode == IdentityMode::kKnownViolations) {
      add(repeated_cycle_by_rule_, key.rule_name);
    }
  }
  return out;
}

// Holds pointers to the caller's rules, so those must outlive this object and stay where they are.
// A null argument gives an empty table. Allowed rules are not entered; set_identity deals with
// them on its own.
ConfiguredRuleNames::ConfiguredRuleNames(const ConfiguredRules* rules) {
  if (rules == nullptr) {
    return;
  }
  by_name_.reserve(rules->forbidden.size() + rules->required.size());
  // try_emplace keeps the first rule of a name, forbidden ones before required ones.
  for (std::span<const config::Rule> list : {rules->forbidden, rules->required}) {
    for (const config::Rule& r : list) {
      by_name_.try_emplace(r.display_name(), &r);
    }
  }
}

const config::Rule* ConfiguredRuleNames::find(std::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

// Keeps the order and any repeats, but skips entries without a name, so the result can be shorter
// than the list and its indexes need not match.
std::vector<std::string> list_entry_names(const JsonValue& value) {
  std::vector<std::string> out;
  StepEntries entries(&value);
  out.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries.has_name(i)) {
      out.emplace_back(entries.name(i));
    }
  }
  return out;
}

// The rule names must agree first; two violations that both lack a name agree on it. Then the
// strongest shared evidence decides: cycles if both have one, else the `via` paths along with both
// ends, else the two ends alone. Any change to these cases must be matched in
// violation_identity_key and in the index, or duplicates will be missed before they are compared.
bool is_same_violation(const JsonValue& a, const JsonValue& b) {
  if (rule_name_of(a) != rule_name_of(b)) {
    return false;
  }
  // The ends are left out on purpose of the cycle case: a cycle over a and b is the same violation
  // whether it was reported from a to b or from b to a.
  if (is_truthy(a.find("cycle")) && is_truthy(b.find("cycle"))) {
    return same_named_entries(a, b, "cycle");
  }
  if (is_truthy(a.find("via")) && is_truthy(b.find("via"))) {
    return key_agrees(a, b, "from") && key_agrees(a, b, "to") && same_named_entries(a, b, "via");
  }
  return key_agrees(a, b, "from") && key_agrees(a, b, "to");
}

namespace {

// The violations of one module's dependencies, in dependency and entry order.
void collect_dependency_violations(const JsonValue& m,
                                   const ConfiguredRuleNames& rules,
                                   JsonArray& out,
                                   const RuleCycles* rule_cycles = nullptr,
                                   std::size_t position = 0) {
  const JsonArray* deps = json_array_property(m, "dependencies");
  if (deps == nullptr) {
    return;
  }
  // k and position together form the key into rule_cycles, so the modules and their dependencies
  // must stand in the same order as when that map was filled.
  for (std::size_t k = 0; k < deps->size(); ++k) {
    const JsonValue& d = (*deps)[k];
    // The cycles some rules were judged on in place of the recorded one.
    const std::vector<std::pair<std::string, JsonValue>>* own = nullptr;
    if (rule_cycles != nullptr) {
      auto at = rule_cycles->find({position, k});
      own = at != rule_cycles->end() ? &at->second : nullptr;
    }
    if (!is_false(d.find("valid"))) {
      continue;
    }
    const JsonArray* entries = json_array_property(d, "rules");
    if (entries == nullptr) {
      continue;
    }
    // A dependency that breaks three rules gives three violations, which differ in their rule and
    // perhaps in their type.
    for (const JsonValue& entry : *entries) {
      JsonValue v = JsonValue(JsonObject());
      set_json_property(v, "type", JsonValue("dependency"));
      set_json_property(v, "from", JsonValue(get_json_property_text(m, "source")));
      set_json_property(v, "to", JsonValue(get_json_property_text(d, "resolved")));
      if (const JsonValue* module = d.find("module")) {
        set_json_property(v, "unresolvedTo", *module);
      }
      if (const JsonValue* types = d.find("dependencyTypes")) {
        set_json_property(v, "dependencyTypes", *types);
      }
      set_json_property(v, "rule", entry);
      const config::Rule* rule = rules.find(entry_name(entry));
      // The type starts as "dependency" and is replaced by the more specific ones below. The cycle
      // is added only for a rule that asks for circular = true, even if the dependency has a cycle
      // recorded for another reason.
      if (rule != nullptr && d.find("cycle") != nullptr &&
          rule->to.circular == std::optional<bool>(true)) {
        set_json_property(v, "type", JsonValue("cycle"));
        const JsonValue* cycle = d.find("cycle");
        if (own != nullptr) {
          // The first judged cycle under this rule's name replaces the recorded one; if there is
          // none by that name, the recorded cycle stays.
          for (const auto& [name, judged] : *own) {
            if (name == entry_name(entry)) {
              cycle = &judged;
              break;
            }
          }
        }
        set_json_property(v, "cycle", *cycle);
      }
      // Comes after the cycle step, so a rule that sets both ends up as "instability" and still
      // carries its `cycle`. Both sides need an instability, since the metrics show the two
      // together. moreUnstable counts whether it is true or false.
      if (rule != nullptr && m.find("instability") != nullptr && d.find("instability") != nullptr &&
          rule->to.more_unstable.has_value()) {
        set_json_property(v, "type", JsonValue("instability"));
        set_json_property(v, "metrics", metrics_of(m, d));
      }
      out.push_back(std::move(v));
    }
  }
}

// The violations of one module itself, in entry order.
void collect_module_violations(const JsonValue& m,
                               const ConfiguredRuleNames& rules,
                               JsonArray& out) {
  if (!is_false(m.find("valid"))) {
    return;
  }
  const JsonArray* entries = json_array_property(m, "rules");
  if (entries == nullptr) {
    return;
  }
  std::string source = get_json_property_text(m, "source");
  for (const JsonValue& entry : *entries) {
    std::string name = entry_name(entry);
    const config::Rule* rule = rules.find(name);
    // A reachability rule reports the modules reached rather than the module itself, so one rule
    // entry can give many violations, or none.
    if (rule != nullptr && rule->to.reachable == std::optional<bool>(true) &&
        is_truthy(m.find("reaches"))) {
      if (const JsonArray* reaches = json_array_property(m, "reaches")) {
        for (const JsonValue& r : *reaches) {
          // The module's `reaches` may hold results for several rules, so only those recorded
          // under this rule's name belong to this entry.
          const JsonValue* defined = r.find("asDefinedInRule");
          if (defined == nullptr || !defined->is_string() || defined->as_string() != name) {
            continue;
          }
          const JsonArray* reached = json_array_property(r, "modules");
          if (reached == nullptr) {
            continue;
          }
          for (const JsonValue& target : *reached) {
            JsonValue v = JsonValue(JsonObject());
            set_json_property(v, "type", JsonValue("reachability"));
            set_json_property(v, "from", JsonValue(source));
            set_json_property(v, "to", JsonValue(get_json_property_text(target, "source")));
            set_json_property(v, "rule", entry);
            set_json_property(v, "via", copy_or_null(target.find("via")));
            out.push_back(std::move(v));
          }
        }
      }
      // Skips the plain violation below even when no reached module was found for the rule.
      continue;
    }
    // A violation of the module itself has no second end, so its source fills both `from` and
    // `to`.
    JsonValue v = JsonValue(JsonObject());
    set_json_property(v, "type", JsonValue("module"));
    set_json_property(v, "from", JsonValue(source));
    set_json_property(v, "to", JsonValue(source));
    set_json_property(v, "rule", entry);
    out.push_back(std::move(v));
  }
}

}  // namespace

namespace {

// The sorted violations without duplicates: a violation that is the same as one kept before it
// goes.
JsonArray drop_duplicates(JsonArray out) {
  // The keys are read on the pool; only the comparisons with the kept ones run in order.
  std::vector<ViolationIdentityKey> keys(out.size());
  // Each task writes only keys[i] for its own range and the vector is sized beforehand, so no lock
  // is needed. Reading the keys must finish before the loop below starts moving values out.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, out.size(), 256),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i != r.end(); ++i) {
                        keys[i] = violation_identity_key(out[i]);
                      }
                    });
  ViolationIdentityIndex index;
  JsonArray unique;
  unique.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    JsonValue& v = out[i];
    const ViolationIdentityKey& key = keys[i];
    bool duplicate = false;
    // The positions refer to `unique`, not to `out`, because only kept violations are ever
    // inserted.
    for (std::size_t c : index.candidates(key, IdentityMode::kDuplicates)) {
      // The new violation goes first and the kept one second, as the kDuplicates candidates
      // assume. Swapping them would change which cycles with repeated names match.
      if (is_same_violation(v, unique[c])) {
        duplicate = true;
        break;
      }
    }
    if (!duplicate) {
      // The size is read before the push, so it is exactly the place the violation takes on the
      // next line.
      index.insert(unique.size(), key);
      unique.push_back(std::move(v));
    }
  }
  return unique;
}

// The modules' shares joined (every dependency share in module order, then every module share
// in module order), sorted, and without duplicates.
JsonArray join_shares(std::vector<JsonArray>& from_dependencies,
                      std::vector<JsonArray>& from_modules) {
  JsonArray out;
  std::size_t total = 0;
  for (const auto* shares : {&from_dependencies, &from_modules}) {
    for (const JsonArray& share : *shares) {
      total += share.size();
    }
  }
  out.reserve(total);
  for (auto* shares : {&from_dependencies, &from_modules}) {
    for (JsonArray& share : *shares) {
      for (JsonValue& v : share) {
        out.push_back(std::move(v));
      }
    }
  }
  if (out.size() > 1) {
    sort_violations(out);
  }
  return drop_duplicates(std::move(out));
}

}  // namespace

// Gives violations without `id`, `fix` or `decision`; assign_violation_identity adds those. rules
// and rule_cycles may be null: then the rule-specific types are not applied or the recorded cycles
// are used.
JsonArray collect_violations(const JsonArray& modules,
                             const ConfiguredRules* rules,
                             const RuleCycles* rule_cycles) {
  // Each module's share is collected on the pool and the shares joined in module order.
  const ConfiguredRuleNames names(rules);
  std::vector<JsonArray> from_dependencies(modules.size());
  std::vector<JsonArray> from_modules(modules.size());
  // The tasks share `names` read-only and each module has its own two slots, so the result does
  // not depend on how the work is split.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, modules.size(), 64),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i != r.end(); ++i) {
                        collect_dependency_violations(modules[i], names, from_dependencies[i],
                                                      rule_cycles, i);
                        collect_module_violations(modules[i], names, from_modules[i]);
                      }
                    });
  return join_shares(from_dependencies, from_modules);
}

// Unlike collect_violations, this runs in order on one thread and neither sorts nor removes
// duplicates: the result follows the groups, their dependencies and their rule entries.
JsonArray collect_folder_violations(const JsonArray& groups,
                                    const ConfiguredRules* rules,
                                    std::string_view scope) {
  const ConfiguredRuleNames names(rules);
  JsonArray out;
  for (const JsonValue& g : groups) {
    const JsonArray* deps = json_array_property(g, "dependencies");
    if (deps == nullptr) {
      continue;
    }
    for (const JsonValue& d : *deps) {
      // Here a missing `valid` counts as a violation as long as there are rule entries, whereas
      // collect_dependency_violations asks for an explicit false.
      if (is_truthy(d.find("valid"))) {
        continue;
      }
      const JsonArray* entries = json_array_property(d, "rules");
      if (entries == nullptr) {
        continue;
      }
      for (const JsonValue& entry : *entries) {
        const config::Rule* rule = names.find(entry_name(entry));
        std::string_view type = scope;
        // Instability wins over cycle when a rule sets both. Each condition counts as soon as it
        // is set, true or false. Without either, or when the rule is not found, the type is the
        // caller's scope.
        if (rule != nullptr && rule->to.more_unstable.has_value()) {
          type = "instability";
        } else if (rule != nullptr && rule->to.circular.has_value()) {
          type = "cycle";
        }
        JsonValue v = JsonValue(JsonObject());
        set_json_property(v, "type", JsonValue(type));
        set_json_property(v, "from", JsonValue(get_json_property_text(g, "name")));
        set_json_property(v, "to", JsonValue(get_json_property_text(d, "name")));
        set_json_property(v, "rule", entry);
        if (type == "cycle") {
          set_json_property(v, "cycle", copy_or_null(d.find("cycle")));
        } else if (type == "instability") {
          set_json_property(v, "metrics", metrics_of(g, d));
        }
        out.push_back(std::move(v));
      }
    }
  }
  return out;
}

// Maps an edge's `from`, then its `to`, to its dependency kind; an edge with no known kind keeps
// an empty string. Pointers to the strings stay good while other entries are added, as
// unordered_map does not move its elements.
struct EdgeKinds {
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> by_from;
};

namespace {
bool is_edge_violation(const JsonValue& v) {
  const JsonValue* type = v.find("type");
  if (type == nullptr || !type->is_string()) {
    return false;
  }
  std::string_view t = type->as_string();
  return t == "dependency" || t == "cycle" || t == "instability";
}
}  // namespace

// Registers only the edges that the violations use, then looks those up among all the modules, so
// the table stays small for a large graph. The kinds are copied, so neither the modules nor the
// violations need to outlive this object.
ViolationIds::ViolationIds(const JsonArray& modules, const JsonArray& violations)
    : kinds_(std::make_unique<EdgeKinds>()) {
  for (const JsonValue& v : violations) {
    if (is_edge_violation(v)) {
      kinds_->by_from[get_json_property_text(v, "from")].try_emplace(
          get_json_property_text(v, "to"));
    }
  }
  if (kinds_->by_from.empty()) {
    return;
  }
  // The modules are searched on the pool and the kinds found written in module order, so the
  // last one named for an edge wins whatever the scheduling.
  std::vector<std::vector<std::pair<std::string*, std::string_view>>> found(modules.size());
  // The table's shape is fixed by now, so the tasks may search it together. They write no kind
  // yet, only note the slot and the text: two modules with the same source would otherwise write
  // to one string at the same time.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, modules.size(), 64),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i != r.end(); ++i) {
                        const JsonValue& m = modules[i];
                        auto it = kinds_->by_from.find(get_json_property_text(m, "source"));
                        const JsonArray* deps = json_array_property(m, "dependencies");
                        if (it == kinds_->by_from.end() || deps == nullptr) {
                          continue;
                        }
                        for (const JsonValue& d : *deps) {
                          const JsonValue* kind = d.find("dependencyKind");
                          if (kind == nullptr || !kind->is_string()) {
                            continue;
                          }
                          auto edge = it->second.find(get_json_property_text(d, "resolved"));
                          if (edge != it->second.end()) {
                            found[i].emplace_back(&edge->second, kind->as_string());
                          }
                        }
                      }
                    });
  for (const auto& kinds : found) {
    for (const auto& [slot, kind] : kinds) {
      *slot = std::string(kind);
    }
  }
}

// Defined here, where EdgeKinds is a complete type, because unique_ptr needs that to delete it.
ViolationIds::~ViolationIds() = default;

// Only reads the table, so many threads may call it at once. The kind stays empty for a violation
// that is not about an edge and for an edge whose kind was not found.
std::string ViolationIds::id_of(const JsonValue& v) const {
  std::string name;
  if (const JsonValue* rule = v.find("rule")) {
    name = get_json_property_text(*rule, "name");
  }
  std::string from = get_json_property_text(v, "from");
  std::string to = get_json_property_text(v, "to");
  std::string_view kind;
  if (is_edge_violation(v)) {
    if (auto it = kinds_->by_from.find(from); it != kinds_->by_from.end()) {
      if (auto edge = it->second.find(to); edge != it->second.end()) {
        kind = edge->second;
      }
    }
  }
  return model::compute_violation_id(name, from, to, kind);
}

namespace {

std::string violation_rule_name(const JsonValue& v) {
  if (const JsonValue* rule = v.find("rule")) {
    return get_json_property_text(*rule, "name");
  }
  return {};
}

// Sets the violation's `id`, then its `fix` and `decision` from the configured rule.
void set_identity(JsonValue& v,
                  const std::string& name,
                  std::string id,
                  const ConfiguredRuleNames& names,
                  const ConfiguredRules& rules) {
  set_json_property(v, "id", JsonValue(std::move(id)));
  const config::Rule* rule = names.find(name);
  // The name for "not in allowed" stands for the allowed list as a whole, which the name table
  // does not hold. The first allowed rule speaks for the list, unless a forbidden or required rule
  // has that very name.
  if (rule == nullptr && name == model::kNotInAllowed && !rules.allowed.empty()) {
    rule = &rules.allowed.front();
  }
  if (rule == nullptr) {
    return;
  }
  if (rule->fix) {
    set_json_property(v, "fix", JsonValue(*rule->fix));
  }
  if (rule->comment) {
    if (std::optional<std::string> token = config::extract_decision_tokens(*rule->comment)) {
      set_json_property(v, "decision", JsonValue(*token));
    }
  }
}

}  // namespace

// The ids table must be complete before the loop starts. It holds its own copies of the edges and
// kinds, so adding keys to the violations meanwhile does not disturb it.
void assign_violation_identity(JsonArray& violations,
                               const JsonArray& modules,
                               const ConfiguredRules& rules) {
  ViolationIds ids(modules, violations);
  const ConfiguredRuleNames names(&rules);
  // Each violation is given its own keys; the rules and the ids are only read.
  tbb::parallel_for(std::size_t{0}, violations.size(), [&](std::size_t i) {
    JsonValue& v = violations[i];
    set_identity(v, violation_rule_name(v), ids.id_of(v), names, rules);
  });
}

namespace {

// What the violations of a module read of the configured rules besides its value: the rule a
// name finds and the parts of it that shape or identify a violation.
std::string memo_rules_key(const ConfiguredRules& rules) {
  std::string key;
  auto text = [&key](const model::Box<std::string>& t) {
    // The sign keeps an empty text, "+", apart from a missing one, "-".
    key += t ? "+" + *t : std::string("-");
    key += '\0';
  };
  auto flag = [&key](const std::optional<bool>& b) { key += !b ? '-' : (*b ? 't' : 'f'); };
  for (std::span<const config::Rule> list : {rules.forbidden, rules.required}) {
    for (const config::Rule& r : list) {
      key += r.display_name();
      key += '\0';
      flag(r.to.circular);
      flag(r.to.more_unstable);
      flag(r.to.reachable);
      text(r.fix);
      text(r.comment);
    }
    key += '\1';
  }
  // Only the first allowed rule is read, because set_identity uses no other.
  if (!rules.allowed.empty()) {
    text(rules.allowed.front().fix);
    text(rules.allowed.front().comment);
  }
  return key;
}

// Gives the violations of one module their identity. An edge violation's dependency kind is the
// one of the module's last dependency on that edge that has one: with no other module of the
// same source, no other module's dependencies are on its edges.
void identify_share(JsonArray& share,
                    const JsonValue& module,
                    const ConfiguredRuleNames& names,
                    const ConfiguredRules& rules) {
  const JsonArray* deps = json_array_property(module, "dependencies");
  for (JsonValue& v : share) {
    std::string name = violation_rule_name(v);
    std::string from = get_json_property_text(v, "from");
    std::string to = get_json_property_text(v, "to");
    std::string_view kind;
    if (deps != nullptr && is_edge_violation(v)) {
      // Runs to the end without stopping at a match, so the last fitting dependency wins, just as
      // in ViolationIds. The two ways must agree, or an id would depend on whether the memo was
      // used.
      for (const JsonValue& d : *deps) {
        const JsonValue* k = d.find("dependencyKind");
        if (k != nullptr && k->is_string() && get_json_property_text(d, "resolved") == to) {
          kind = k->as_string();
        }
      }
    }
    std::string id = model::compute_violation_id(name, from, to, kind);
    set_identity(v, name, std::move(id), names, rules);
  }
}

}  // namespace

// Gives the same result as collect_violations followed by assign_violation_identity, but works out
// again only the modules that changed. The steps are: take or compute each module's share, update
// the memo, order the violations by reusing the last order where possible, then drop duplicates.
// The memo is changed throughout, so two calls must not share one at the same time.
JsonArray collect_identified_violations(const JsonArray& modules,
                                        const ConfiguredRules& rules,
                                        ViolationMemo& memo,
                                        const RuleCycles* rule_cycles) {
  std::string key = memo_rules_key(rules);
  // A change in the rules can alter any share, so everything kept is dropped at once rather than
  // checked module by module.
  if (memo.rules_key != key) {
    memo.modules.clear();
    memo.order.reset();
    memo.rules_key = std::move(key);
  }
  const std::size_t n = modules.size();
  std::vector<std::string> sources(n);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 256),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i != r.end(); ++i) {
                        sources[i] = get_json_property_text(modules[i], "source");
                      }
                    });
  // Holds views into `sources`, which must therefore not change until the last use of `present` in
  // the clean-up of the memo.
  std::unordered_set<std::string_view> present;
  present.reserve(n);
  for (const std::string& source : sources) {
    if (!present.insert(source).second) {
      // Two modules of one source: an edge's kind may come from either, so nothing is kept.
      memo.modules.clear();
      memo.order.reset();
      JsonArray violations = collect_violations(modules, &rules, rule_cycles);
      assign_violation_identity(violations, modules, rules);
      return violations;
    }
  }
  const ConfiguredRuleNames names(&rules);
  std::vector<JsonArray> from_dependencies(n);
  std::vector<JsonArray> from_modules(n);
  // The module's place in the last evaluation's list where its share is taken from the memo.
  constexpr std::size_t kFresh = static_cast<std::size_t>(-1);
  std::vector<std::size_t> kept_at(n, kFresh);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 64),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i != r.end(); ++i) {
                        // A cycle searched for a rule is not part of the module's value, so
                        // the memo cannot tell whether it still holds.
                        bool searched = false;
                        if (rule_cycles != nullptr) {
                          // Finds the first entry at or after module i. With a single entry for
                          // module 2, dependency 5, both i = 1 and i = 2 land on it, and the test
                          // on the module number lets only i = 2 count as searched.
                          auto at = rule_cycles->lower_bound({i, 0});
                          searched = at != rule_cycles->end() && at->first.first == i;
                        }
                        auto kept = memo.modules.find(sources[i]);
                        // The module's whole value is compared, so a change in any part of it
                        // leads to a new evaluation.
                        if (!searched && kept != memo.modules.end() &&
                            kept->second.judged == modules[i]) {
                          // Copied rather than moved: the memo needs its shares for the next call,
                          // while the local ones are emptied when the result is built.
                          from_dependencies[i] = kept->second.dependency_share;
                          from_modules[i] = kept->second.module_share;
                          kept_at[i] = kept->second.position;
                          continue;
                        }
                        collect_dependency_violations(modules[i], names, from_dependencies[i],
                                                      rule_cycles, i);
                        collect_module_violations(modules[i], names, from_modules[i]);
                        identify_share(from_dependencies[i], modules[i], names, rules);
                        identify_share(from_modules[i], modules[i], names, rules);
                      }
                    });
  // The last order serves when the kept modules keep their order among themselves: then the
  // order of their violations among themselves is the same as before.
  std::optional<std::vector<std::size_t>> now_at;
  // now_at turns a module's old place into its new one. Places that stay kFresh belong to modules
  // that are gone or were computed again.
  if (memo.order) {
    now_at.emplace(memo.module_count, kFresh);
    std::size_t last = 0;
    for (std::size_t i = 0; i < n && now_at; ++i) {
      if (kept_at[i] == kFresh) {
        continue;
      }
      // `last` is one past the previous kept place, with 0 for none yet. Kept places 0 and 2 pass,
      // as 2 is not below 1; places 2 and 0 fail, as 0 is below 3, and the old order is given up.
      // The second test keeps the index below within now_at.
      if ((last > 0 && kept_at[i] < last) || kept_at[i] >= memo.module_count) {
        now_at.reset();
        break;
      }
      last = kept_at[i] + 1;
      (*now_at)[kept_at[i]] = i;
    }
  }
  // Must come before the shares are moved into the result, since the memo takes copies of them.
  // The 0 is filled in with the real position further down.
  for (std::size_t i = 0; i < n; ++i) {
    if (kept_at[i] == kFresh) {
      memo.modules.insert_or_assign(
          sources[i], ViolationMemo::Module{modules[i], from_dependencies[i], from_modules[i], 0});
    }
  }
  // Each current source is in the map by now, so a different size means that sources from earlier
  // calls are left over.
  if (memo.modules.size() != n) {
    std::erase_if(memo.modules, [&present](const auto& entry) {
      return !present.contains(std::string_view(entry.first));
    });
  }
  // Positions are set for kept modules too, since they may have moved. The sources are distinct at
  // this point, so no two tasks write to the same entry, and the map itself does not change.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 256),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i != r.end(); ++i) {
                        memo.modules.find(sources[i])->second.position = i;
                      }
                    });
  using Place = ViolationMemo::Place;
  // The references are good only until the shares are moved into `out`, so all the ordering has to
  // be done before that.
  auto value_at = [&](const Place& p) -> const JsonValue& {
    return p.section == 0 ? from_dependencies[p.module][p.index] : from_modules[p.module][p.index];
  };
  // The order of the joined list: by the violation order, ties by place (dependency shares in
  // module order before module shares in module order, each share in its own order).
  auto before = [&](const Place& a, const Place& b) {
    const int c = compareViolations(value_at(a), value_at(b));
    return c < 0 ||
           (c == 0 && std::tie(a.section, a.module, a.index) < std::tie(b.section, b.module, b.index));
  };
  // Filled by section, module and index, so that a place's index in `fresh` already follows the
  // tie order. If the old order cannot be used, it holds all the violations, not just the new
  // ones.
  std::vector<Place> fresh;
  std::vector<Place> order;
  for (std::uint8_t section = 0; section < 2; ++section) {
    const std::vector<JsonArray>& shares = section == 0 ? from_dependencies : from_modules;
    for (std::size_t i = 0; i < n; ++i) {
      if (now_at && kept_at[i] != kFresh) {
        continue;
      }
      for (std::size_t k = 0; k < shares[i].size(); ++k) {
        fresh.push_back(Place{section, i, k});
      }
    }
  }
  if (now_at) {
    // The kept violations in their last order, then each new one put in its place.
    std::vector<Place> kept;
    kept.reserve(memo.order->size());
    // A place keeps its section and index, because a kept share was copied unchanged; only the
    // module number is translated. Violations of dropped or recomputed modules fall away here, and
    // the recomputed ones return through `fresh`.
    for (const Place& p : *memo.order) {
      if (const std::size_t i = (*now_at)[p.module]; i != kFresh) {
        kept.push_back(Place{p.section, i, p.index});
      }
    }
    std::stable_sort(fresh.begin(), fresh.end(), before);
    order.reserve(kept.size() + fresh.size());
    auto from = kept.begin();
    for (const Place& p : fresh) {
      // Both lists are sorted, so each search can start where the last one ended. With kept 1, 4,
      // 9 and new 3, 5, the 3 goes in after 1, then the search from 4 puts 5 before 9, and the
      // tail 9 is added after the loop.
      auto at = std::lower_bound(from, kept.end(), p, before);
      order.insert(order.end(), from, at);
      order.push_back(p);
      from = at;
    }
    order.insert(order.end(), from, kept.end());
  } else {
    JsonArray joined;
    joined.reserve(fresh.size());
    for (const Place& p : fresh) {
      joined.push_back(value_at(p));
    }
    // The indexes returned refer to `joined`, which was filled in step with `fresh`, so the same
    // index finds the place.
    for (std::size_t at : violation_order(joined)) {
      order.push_back(fresh[at]);
    }
  }
  JsonArray out;
  out.reserve(order.size());
  for (const Place& p : order) {
    out.push_back(std::move(p.section == 0 ? from_dependencies[p.module][p.index]
                                           : from_modules[p.module][p.index]));
  }
  // Stored before duplicates are dropped. A violation hidden by an equal one must stay in the
  // order, since it has to show up again once the other's module changes or goes away.
  memo.order = std::move(order);
  memo.module_count = n;
  // The identity fields are read by neither the order nor the duplicate test, so setting them
  // before both gives what setting them after gives.
  return drop_duplicates(std::move(out));
}

// Copies only the listed options, and in the order of the list rather than of the input, so the
// output does not depend on how the options were given. Other options are left out without notice.
JsonObject summarize_options(const JsonObject& options, const std::vector<std::string>& args) {
  static constexpr std::string_view kKeys[] = {
      "babelConfig",
      "baseDir",
      "cache",
      "collapse",
      "combinedDependencies",
      "detectJSDocImports",
      "detectProcessBuiltinModuleCalls",
      "doNotFollow",
      "enhancedResolveOptions",
      "exclude",
      "exoticallyRequired",
      "exoticRequireStrings",
      "experimentalStats",
      "externalModuleResolutionStrategy",
      "focus",
      "focusDepth",
      "includeOnly",
      "knownViolations",
      "maxDepth",
      "maxSourceFileSize",
      "metrics",
      "moduleSystems",
      "outputTo",
      "outputType",
      "parser",
      "prefix",
      "preserveSymlinks",
      "reaches",
      "reporterOptions",
      "rulesFile",
      "skipAnalysisNotInRules",
      "suffix",
      "tsConfig",
      "tsPreCompilationDeps",
      "webpackConfig",
  };
  JsonObject out;
  const JsonValue zero(0);
  for (std::string_view key : kKeys) {
    const JsonValue* v = options.find(key);
    // An option equal to the number 0 is treated like one that is not set.
    if (v == nullptr || rules_json_values_equal(*v, zero)) {
      continue;
    }
    if ((key == "doNotFollow" || key == "exclude") && v->is_object() && v->as_object().empty()) {
      continue;
    }
    if (key == "knownViolations" && v->is_array() && v->as_array().empty()) {
      continue;
    }
    // Reduces an object to its path: {"path": "^src"} becomes "^src". Without a path, the value is
    // copied as it is by the line after this block.
    if (key == "includeOnly" && v->find("path") != nullptr) {
      out.append_new(key, *v->find("path"));
      continue;
    }
    out.append_new(key, *v);
  }
  std::string joined;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) {
      joined += ' ';
    }
    joined += args[i];
  }
  // Written even for an empty list, as an empty string. The arguments src and test become "src
  // test"; an argument that contains a space is not quoted.
  out.insert("args", JsonValue(joined));
  return out;
}

// Empty lists get no key. The order forbidden, allowed, allowedSeverity, required is repeated by
// hand in summarize_rule_set_used, so a change here has to be made there as well.
JsonObject summarize_rule_set(const std::vector<config::Rule>& forbidden,
                              const std::vector<config::Rule>& allowed,
                              const std::vector<config::Rule>& required,
                              std::optional<model::Severity> allowed_severity) {
  JsonObject out;
  if (!forbidden.empty()) {
    out.append_new("forbidden", rules_rule_list_to_value(forbidden));
  }
  if (!allowed.empty()) {
    JsonValue list = rules_rule_list_to_value(allowed);
    if (list.is_array()) {
      for (JsonValue& rule : list.as_array()) {
        if (rule.is_object()) {
          rule.as_object().remove("name");  // the last key takes the place of `name`
        }
      }
    }
    out.append_new("allowed", std::move(list));
  }
  if (allowed_severity) {
    out.append_new("allowedSeverity", JsonValue(model::word_of(*allowed_severity)));
  }
  if (!required.empty()) {
    out.append_new("required", rules_rule_list_to_value(required));
  }
  return out;
}

namespace {

// Whether compact JSON text surely reads back as the value it was written from: its strings are
// printable ASCII without escapes and its numbers unsigned integers (no sign, fraction or
// exponent). Anything else is read back and compared.
bool reads_back_plainly(std::string_view text) {
  bool in_string = false;
  char before = 0;
  for (char c : text) {
    // Works whether char is signed or not: a byte above 0x7f is either negative or greater than
    // 0x7e. Refusing the backslash here is also what makes it right to flip in_string at each
    // quote, as no quote can be escaped.
    if (c < 0x20 || c > 0x7e || c == '\\') {
      return false;
    }
    if (c == '"') {
      in_string = !in_string;
    } else if (!in_string &&
               (c == '-' || c == '+' || c == '.' || ((c == 'e' || c == 'E') && before >= '0' &&
                                                     before <= '9'))) {
      return false;
    }
    before = c;
  }
  return true;
}

}  // namespace

// Gives the content of summarize_rule_set, held as compact text when that loses nothing and as
// values otherwise. With no rules and no severity there is nothing to report, hence nullopt.
std::optional<model::RuleSetUsed> summarize_rule_set_used(
    const std::vector<config::Rule>& forbidden,
    const std::vector<config::Rule>& allowed,
    const std::vector<config::Rule>& required,
    std::optional<model::Severity> allowed_severity) {
  if (forbidden.empty() && allowed.empty() && required.empty() && !allowed_severity) {
    return std::nullopt;
  }
  // The text is made a rule at a time, so that the rule set is never held as values whole; each
  // rule's text is read back and compared, and a rule that would not come back as it is (a text
  // the writer had to mend, say) keeps the whole set as values.
  std::string text = "{";
  bool exact = true;
  std::string rule_text;
  auto list = [&](std::string_view key, const std::vector<config::Rule>& rules,
                  bool without_name) {
    // The text starts with the opening brace, so a length above 1 means that a key was written
    // before and a comma is due.
    if (text.size() > 1) {
      text += ',';
    }
    text += '"';
    text += key;
    text += "\":[";
    // Stops at the first rule that would not survive the round trip. The text is then incomplete,
    // which does no harm because it is discarded below.
    for (std::size_t i = 0; i < rules.size() && exact; ++i) {
      JsonValue value = rules_rule_to_value(rules[i]);
      if (without_name && value.is_object()) {
        value.as_object().remove("name");  // as summarize_rule_set leaves an allowed rule
      }
      rule_text.clear();
      {
        // The inner block ends the writer's life before rule_text is read.
        model::JsonTextWriter w(rule_text, model::JsonStyle::kCompact);
        w.value(value);
        exact = w.valid();
      }
      // The order of the tests matters for cost: the parse is needed only for valid text that the
      // quick scan could not clear.
      if (exact && !reads_back_plainly(rule_text)) {
        Result<JsonValue> back = model::parse_json(rule_text);
        exact = back.has_value() && *back == value;
      }
      if (i > 0) {
        text += ',';
      }
      text += rule_text;
    }
    text += ']';
  };
  if (!forbidden.empty()) {
    list("forbidden", forbidden, false);
  }
  if (!allowed.empty()) {
    list("allowed", allowed, true);
  }
  if (allowed_severity) {
    text += text.size() > 1 ? ",\"allowedSeverity\":\"" : "\"allowedSeverity\":\"";
    // Goes in between quotes without escaping, so the severity words must not contain characters
    // that JSON has to escape.
    text += model::word_of(*allowed_severity);
    text += '"';
  }
  if (!required.empty()) {
    list("required", required, false);
  }
  text += '}';
  // Builds everything again from the rules, because the text may have stopped partway.
  if (!exact) {
    return model::RuleSetUsed(
        summarize_rule_set(forbidden, allowed, required, allowed_severity));
  }
  // The text grew piece by piece and may hold spare capacity; this asks for it back before the
  // text is handed over.
  text.shrink_to_fit();
  return model::RuleSetUsed::from_compact_text(std::move(text));
}

}  // namespace aw::rules
