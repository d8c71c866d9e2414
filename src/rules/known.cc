#include "rules/known.h"

#include <unordered_map>

#include "model/violation_id.h"
#include "model/vocab.h"

namespace aw::rules {

namespace {

bool date_before(const model::CalendarDate& a, const model::CalendarDate& b) {
  if (a.year != b.year) {
    return a.year < b.year;
  }
  if (a.month != b.month) {
    return a.month < b.month;
  }
  return a.day < b.day;
}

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

bool is_false(const JsonValue* v) {
  return v != nullptr && v->is_bool() && !v->as_bool();
}

// Records a cover of the entry at p; true when the entry is active.
struct Cover {
  KnownViolationIndex& index;
  bool active = false;
  void mark(std::size_t p) {
    index.matched[p] = true;
    active = active || index.entries[p].active;
  }
};

const std::vector<std::size_t>& positions_by_id(const KnownViolationIndex& index,
                                                std::string_view id) {
  static const std::vector<std::size_t> kNone;
  auto it = index.by_id.find(id);
  return it == index.by_id.end() ? kNone : it->second;
}

bool entry_has_id(const KnownViolationIndex& index, std::size_t p, std::string_view id) {
  return index.entries[p].id && *index.entries[p].id == id;
}

}  // namespace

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
    bool is_expired = k.expires && date_before(*k.expires, today);
    if (is_expired) {
      std::string name =
          k.id ? *k.id
               : (k.from ? *k.from : std::string("?")) + " -> " + (k.to ? *k.to : std::string("?"));
      expired.push_back({std::move(name), "knownViolation", *k.expires});
    }
    index.entries.push_back({k.id, known_violation_value(k), !is_expired});
  }
  index.matched.assign(index.entries.size(), false);
  for (std::size_t p = 0; p < index.entries.size(); ++p) {
    const KnownViolationEntry& e = index.entries[p];
    if (e.id) {
      index.by_id[*e.id].push_back(p);
    }
    std::optional<std::string_view> type = text_of(e.value, "type");
    std::optional<std::string_view> name = rule_name_text(e.value);
    std::optional<std::string_view> from = text_of(e.value, "from");
    if (is_one_of(type, {"module", "reachability"}) && name && from) {
      index.by_source_rule[{std::string(*from), std::string(*name)}].push_back(p);
    } else if (is_one_of(type, {"cycle", "dependency", "instability"})) {
      index.edge_entries.push_back(p);
    }
  }
  return index;
}

bool known_violation_matches(const JsonValue& k, const JsonValue& c) {
  std::optional<std::string_view> type = text_of(k, "type");
  if (!type) {
    return false;
  }
  if (is_one_of(type, {"module", "reachability"})) {
    std::optional<std::string_view> from = text_of(k, "from");
    std::optional<std::string_view> name = rule_name_text(k);
    return is_one_of(text_of(c, "type"), {"module", "reachability"}) && from &&
           *from == get_json_property_text(c, "from") && name && rule_name_text(c) &&
           *name == *rule_name_text(c);
  }
  if (is_one_of(type, {"cycle", "dependency", "instability"})) {
    return is_one_of(text_of(c, "type"), {"cycle", "dependency", "instability"}) &&
           is_same_violation(k, c);
  }
  if (is_one_of(type, {"slice", "element"})) {
    if (k.find("from") == nullptr && k.find("to") == nullptr) {
      return false;
    }
    std::optional<std::string_view> name = rule_name_text(k);
    if (text_of(c, "type") != type || !name || rule_name_text(c) != name) {
      return false;
    }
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

void apply_known_violations(KnownViolationIndex& index,
                            JsonArray& modules,
                            const ConfiguredRules* rules) {
  if (index.entries.empty() || modules.empty()) {
    return;
  }
  for (JsonValue& m : modules) {
    if (!m.is_object()) {
      continue;
    }
    const std::string source = get_json_property_text(m, "source");
    // The ids a report shows for this module's entries: a reachability entry shows one per
    // reached module, any other module entry one from the source to itself.
    if (is_false(m.find("valid"))) {
      if (JsonArray* entries = json_array_property(m, "rules")) {
        for (JsonValue& e : *entries) {
          const std::string name = get_json_property_text(e, "name");
          std::vector<std::string> ids;
          const config::Rule* rule = find_configured_rule(rules, name);
          if (rule != nullptr && rule->to.reachable == std::optional<bool>(true) &&
              is_truthy(m.find("reaches"))) {
            if (const JsonArray* reaches = json_array_property(m, "reaches")) {
              for (const JsonValue& r : *reaches) {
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
          JsonObject current;
          current.append_new("type", JsonValue("module"));
          JsonObject rule_value;
          rule_value.append_new("name", JsonValue(name));
          current.append_new("rule", JsonValue(std::move(rule_value)));
          current.append_new("from", JsonValue(source));
          const JsonValue current_value(std::move(current));
          Cover cover{index};
          for (const std::string& id : ids) {
            for (std::size_t p : positions_by_id(index, id)) {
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
      continue;
    }
    // The kind a report's id uses for an edge: that of the edge's last dependency with one.
    std::unordered_map<std::string, std::string> edge_kind;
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
      const std::string_view kind = kind_it == edge_kind.end() ? "" : kind_it->second;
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
        current.append_new("rule", e);
        current.append_new("from", JsonValue(source));
        current.append_new("to", JsonValue(to));
        if (cycle_copy) {
          current.append_new("cycle", *cycle_copy);
        }
        const JsonValue current_value(std::move(current));
        Cover cover{index};
        for (std::size_t p : index.edge_entries) {
          if (entry_has_id(index, p, id) ||
              is_same_violation(index.entries[p].value, current_value)) {
            cover.mark(p);
          }
        }
        for (std::size_t p : positions_by_id(index, id)) {
          cover.mark(p);
        }
        if (cover.active) {
          set_json_property(e, "severity", JsonValue("ignore"));
        }
      }
    }
  }
}

std::vector<std::size_t> unmatched_known_violations(const KnownViolationIndex& index) {
  std::vector<std::size_t> out;
  for (std::size_t p = 0; p < index.matched.size(); ++p) {
    if (!index.matched[p]) {
      out.push_back(p);
    }
  }
  return out;
}

}  // namespace aw::rules
