// Each group is merged in place: its value takes every member's keys in turn exactly as an
// overlay of copies would, but the dependency and rule lists grow by appending, and the rules
// are sorted once when the group is complete. Because the rule order is total, one stable
// sort of the whole list equals sorting after every member.
#include "rules/consolidate.h"

#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "rules/order.h"
#include "rules/pattern_cache.h"

namespace aw::rules {
namespace {

// json_logical_and / json_logical_or on optional values (nullopt is a missing key).
std::optional<JsonValue> logical_and(const JsonValue* a, const JsonValue* b) {
  // A missing left side gives a missing result whatever b holds, so once a group has lost its
  // "valid", no later member can bring it back.
  if (a == nullptr) {
    return std::nullopt;
  }
  // The result is one of the operands and not a bool: true with 1 gives 1, while 0 with true gives
  // 0.
  if (!is_truthy(a)) {
    return *a;
  }
  if (b == nullptr) {
    return std::nullopt;
  }
  return *b;
}

std::optional<JsonValue> logical_or(const JsonValue* a, const JsonValue* b) {
  // When a is not truthy the result is b, even a missing b: false with a missing b gives nullopt,
  // and the caller then removes the key.
  if (a != nullptr && is_truthy(a)) {
    return *a;
  }
  if (b != nullptr) {
    return *b;
  }
  return std::nullopt;
}

// A missing result must take the key out, not merely skip the insert, because the overlay just
// before may have written the newest member's own value there.
void set_or_remove(JsonObject& object, std::string_view key, std::optional<JsonValue> result) {
  if (result.has_value()) {
    object.insert(key, std::move(*result));
  } else {
    object.remove(key);
  }
}

// Returns a copy because the callers move the object's members away before they use the value.
std::optional<JsonValue> copy_of(const JsonValue& object, std::string_view key) {
  const JsonValue* v = object.find(key);
  return v != nullptr ? std::optional<JsonValue>(*v) : std::nullopt;
}

const JsonValue* ptr(const std::optional<JsonValue>& v) {
  return v ? &*v : nullptr;
}

// Inserts the members of other into the group value in their order, except the keys that the
// group always holds (their values are set when the group is complete).
void overlay_in_place(JsonObject& group,
                      JsonValue&& other,
                      std::string_view kept_a,
                      std::string_view kept_b) {
  if (!other.is_object()) {
    return;
  }
  for (auto& member : other.as_object()) {
    std::string_view key = member.key();
    if (key == kept_a || key == kept_b) {
      continue;
    }
    group.insert(key, std::move(member.value()));
  }
}

void append_rules(JsonArray& into, const JsonValue& value) {
  if (const JsonArray* rules = json_array_property(value, "rules")) {
    into.insert(into.end(), rules->begin(), rules->end());
  }
}

// The running state of one merge group. The two lists grow beside value and are put into it only
// at the end, so adding a member does not rebuild them.
struct Group {
  JsonObject value;
  JsonArray rules;
  JsonArray list;  // dependencies or dependency types
  // The "resolved" texts already in list. Only the module merge fills it; the dependency merge
  // compares types by value instead.
  std::unordered_set<std::string> seen;
};

// The placeholders fix the key order, since later inserts replace their values in place. Starting
// "valid" at true makes the first logical_and yield the first member's own value, or nothing if it
// has none.
JsonObject seed(std::string_view list_key) {
  JsonObject o;
  o.append_new(list_key, JsonValue(JsonArray{}));
  o.append_new("rules", JsonValue(JsonArray{}));
  o.append_new("valid", JsonValue(true));
  return o;
}

}  // namespace

// Scans backwards for the slash that ends the folder part, passing over trailing slashes. In
// "a/b/", index 3 is skipped, index 2 sets seen_name and index 1 becomes end, which gives "a".
std::string compute_posix_dirname(std::string_view p) {
  // Without this return, p.size() - 1 would wrap around and p[0] would read from an empty view.
  if (p.empty()) {
    return ".";
  }
  bool seen_name = false;
  std::size_t end = std::string_view::npos;
  for (std::size_t i = p.size() - 1; i >= 1; --i) {
    if (p[i] != '/') {
      seen_name = true;
    } else if (seen_name) {
      end = i;
      break;
    }
  }
  // Index 0 is not scanned, so a path whose only separating slash is the root ends up here: "/a"
  // gives "/", while "a/" gives ".".
  if (end == std::string_view::npos) {
    return p[0] == '/' ? "/" : ".";
  }
  // Exactly two leading slashes are kept: for "//a" end is 1, and the substring alone would give
  // "/".
  if (p[0] == '/' && end == 1) {
    return "//";
  }
  return std::string(p.substr(0, end));
}

// Shared keys keep their place in base and take other's value; new keys follow. A value that is
// not an object counts as empty.
JsonValue overlay_json_objects(const JsonValue& base, const JsonValue& other) {
  JsonObject out = base.is_object() ? base.as_object() : JsonObject{};
  if (other.is_object()) {
    for (const auto& member : other.as_object()) {
      out.insert(member.key(), member.value());
    }
  }
  return JsonValue(std::move(out));
}

JsonValue json_object_with_property(const JsonValue& value,
                                    std::string_view key,
                                    JsonValue new_value) {
  JsonObject out = value.is_object() ? value.as_object() : JsonObject{};
  out.insert(key, std::move(new_value));
  return JsonValue(std::move(out));
}

// Neither input is changed, and an entry that occurs in both lists stays in twice.
JsonArray merge_rule_lists(const JsonValue& a, const JsonValue& b) {
  JsonArray out;
  append_rules(out, a);
  append_rules(out, b);
  sort_rule_entries(out);
  return out;
}

// The map finds a member's group, and order remembers first appearances because the map's own
// iteration order is unspecified.
JsonArray merge_modules_by_source(JsonArray modules) {
  std::vector<std::string> order;
  std::unordered_map<std::string, Group> groups;
  for (JsonValue& v : modules) {
    std::string key = get_json_property_text(v, "source");
    auto it = groups.find(key);
    if (it == groups.end()) {
      order.push_back(key);
      it = groups.emplace(key, Group{seed("dependencies"), {}, {}, {}}).first;
    }
    Group& g = it->second;
    // The group's flags are copied before the overlay, which overwrites them with v's own values
    // and may leave pointers into the group stale.
    const JsonValue* old_valid = g.value.find("valid");
    const JsonValue* old_consolidated = g.value.find("consolidated");
    std::optional<JsonValue> a_valid =
        old_valid != nullptr ? std::optional<JsonValue>(*old_valid) : std::nullopt;
    std::optional<JsonValue> a_consolidated =
        old_consolidated != nullptr ? std::optional<JsonValue>(*old_consolidated) : std::nullopt;
    std::optional<JsonValue> v_valid = copy_of(v, "valid");
    std::optional<JsonValue> v_consolidated = copy_of(v, "consolidated");
    append_rules(g.rules, v);
    if (JsonArray* deps = json_array_property(v, "dependencies")) {
      for (JsonValue& d : *deps) {
        // The first dependency per "resolved" text wins; a later one is dropped whole, with its
        // rules and types.
        if (g.seen.insert(get_json_property_text(d, "resolved")).second) {
          g.list.push_back(std::move(d));
        }
      }
    }
    // Runs after everything that reads v, whose values it moves out, and before the flag results,
    // which must replace what it writes.
    overlay_in_place(g.value, std::move(v), "dependencies", "rules");
    set_or_remove(g.value, "valid", logical_and(ptr(a_valid), ptr(v_valid)));
    set_or_remove(g.value, "consolidated", logical_or(ptr(a_consolidated), ptr(v_consolidated)));
  }
  JsonArray out;
  out.reserve(order.size());
  for (const std::string& key : order) {
    Group& g = groups.at(key);
    sort_rule_entries(g.rules);
    // These inserts land on the seeded placeholders, so both lists keep their leading places.
    g.value.insert("dependencies", JsonValue(std::move(g.list)));
    g.value.insert("rules", JsonValue(std::move(g.rules)));
    out.emplace_back(std::move(g.value));
  }
  return out;
}

// Unlike the module merge, this one unites repeated targets: types ["npm"] and ["npm","dev"] give
// ["npm","dev"]. After merge_modules_by_source each target occurs once, so there it mainly brings
// the edges into one shape.
JsonValue merge_dependencies_by_target(JsonValue module) {
  std::vector<std::string> order;
  std::unordered_map<std::string, Group> groups;
  JsonArray* deps = json_array_property(module, "dependencies");
  JsonArray merged;
  if (deps != nullptr) {
    for (JsonValue& d : *deps) {
      std::string key = get_json_property_text(d, "resolved");
      auto it = groups.find(key);
      if (it == groups.end()) {
        order.push_back(key);
        it = groups.emplace(key, Group{seed("dependencyTypes"), {}, {}, {}}).first;
      }
      Group& g = it->second;
      const JsonValue* old_valid = g.value.find("valid");
      std::optional<JsonValue> a_valid =
          old_valid != nullptr ? std::optional<JsonValue>(*old_valid) : std::nullopt;
      std::optional<JsonValue> d_valid = copy_of(d, "valid");
      append_rules(g.rules, d);
      auto add_type = [&](JsonValue t) {
        for (const JsonValue& kept : g.list) {
          if (rules_json_values_equal(kept, t)) {
            return;
          }
        }
        g.list.push_back(std::move(t));
      };
      // Points into d, so the types must be read before d is moved into the overlay. A missing key
      // is recorded as null, giving [null], and a lone value such as "x" becomes ["x"].
      const JsonValue* types = d.find("dependencyTypes");
      if (types == nullptr) {
        add_type(JsonValue());
      } else if (types->is_array()) {
        for (const JsonValue& t : types->as_array()) {
          add_type(t);
        }
      } else {
        add_type(*types);
      }
      overlay_in_place(g.value, std::move(d), "dependencyTypes", "rules");
      set_or_remove(g.value, "valid", logical_and(ptr(a_valid), ptr(d_valid)));
    }
    merged.reserve(order.size());
    for (const std::string& key : order) {
      Group& g = groups.at(key);
      sort_rule_entries(g.rules);
      g.value.insert("dependencyTypes", JsonValue(std::move(g.list)));
      g.value.insert("rules", JsonValue(std::move(g.rules)));
      merged.emplace_back(std::move(g.value));
    }
  }
  // A module that is not an object is replaced by one that holds just an empty dependency list.
  if (!module.is_object()) {
    JsonObject o;
    o.append_new("dependencies", JsonValue(std::move(merged)));
    return JsonValue(std::move(o));
  }
  // deps points into the module, so the old list may be replaced only now that it has been read.
  module.as_object().insert("dependencies", JsonValue(std::move(merged)));
  return module;
}

namespace {

// Modules go first because that step joins the dependency lists of a group; the second step then
// works on each joined list.
JsonArray merge_groups(JsonArray named) {
  JsonArray merged = merge_modules_by_source(std::move(named));
  for (JsonValue& m : merged) {
    m = merge_dependencies_by_target(std::move(m));
  }
  return merged;
}

// A copy of the module as an object, with its dependency list taken out (empty when it had none).
std::pair<JsonObject, JsonArray> split_module(const JsonValue& module) {
  JsonObject copy = module.is_object() ? module.as_object() : JsonObject{};
  JsonArray deps;
  // The list is taken from the copy, so the caller's module stays whole. A value that is no array
  // remains in the copy until the callers overwrite it with the returned list.
  if (JsonValue* list = copy.find("dependencies"); list != nullptr && list->is_array()) {
    deps = list->take_array();
  }
  return {std::move(copy), std::move(deps)};
}

}  // namespace

namespace {

// Whether a module or dependency names something outside the repository's folders.
bool lies_outside_folders(const JsonValue& value) {
  const JsonValue* core = value.find("coreModule");
  const JsonValue* unresolved = value.find("couldNotResolve");
  return (core != nullptr && is_truthy(core)) || (unresolved != nullptr && is_truthy(unresolved));
}

// The node names of the folder graph. With kOwnNodes, a name outside the folders keeps its
// text, marked when a folder (or another kind of outside name) has the same text, so that no
// two different things share a node.
class FolderNames {
 public:
  // Collects the texts of the whole list before any name is given, since a clash may come from a
  // later entry. With kByDirname the sets stay empty and unused.
  FolderNames(const JsonArray& modules, OutsideModules outside) : outside_(outside) {
    if (outside_ == OutsideModules::kByDirname) {
      return;
    }
    auto note = [&](const JsonValue& v, std::string_view key) {
      if (!v.is_object()) {
        return;
      }
      std::string text = get_json_property_text(v, key);
      if (lies_outside_folders(v)) {
        (is_core(v) ? core_ : unresolved_).insert(text);
      } else {
        folders_.insert(compute_posix_dirname(text));
      }
    };
    for (const JsonValue& m : modules) {
      note(m, "source");
      if (const JsonValue* deps = m.find("dependencies"); deps != nullptr && deps->is_array()) {
        for (const JsonValue& d : deps->as_array()) {
          note(d, "resolved");
        }
      }
    }
  }

  // A core "fs" keeps its text unless, say, "fs/a.ts" makes a folder "fs"; then it becomes "fs
  // (core)". When a core and an unresolved entry share a text, both are marked.
  std::string of(const JsonValue& value, std::string_view key) const {
    std::string text = get_json_property_text(value, key);
    if (outside_ == OutsideModules::kByDirname || !value.is_object() ||
        !lies_outside_folders(value)) {
      return compute_posix_dirname(text);
    }
    bool core = is_core(value);
    bool shared = folders_.contains(text) || (core ? unresolved_ : core_).contains(text);
    if (shared) {
      text += core ? " (core)" : " (unresolved)";
    }
    return text;
  }

 private:
  // Decides the kind for both the sets and the mark, so an entry with both flags truthy counts as
  // core throughout.
  static bool is_core(const JsonValue& v) {
    const JsonValue* core = v.find("coreModule");
    return core != nullptr && is_truthy(core);
  }

  OutsideModules outside_;
  std::set<std::string, std::less<>> folders_;
  std::set<std::string, std::less<>> core_;
  std::set<std::string, std::less<>> unresolved_;
};

}  // namespace

JsonArray consolidate_to_folders(const JsonArray& modules, OutsideModules outside) {
  FolderNames names(modules, outside);
  JsonArray named;
  named.reserve(modules.size());
  for (const JsonValue& module : modules) {
    auto [copy, deps] = split_module(module);
    for (JsonValue& d : deps) {
      // Worked out before a non-object d is replaced, because the replacement no longer holds its
      // text.
      std::string folder = names.of(d, "resolved");
      if (!d.is_object()) {
        d = JsonValue(JsonObject{});
      }
      d.as_object().insert("resolved", JsonValue(folder));
    }
    copy.insert("source", JsonValue(names.of(module, "source")));
    copy.insert("consolidated", JsonValue(true));
    copy.insert("dependencies", JsonValue(std::move(deps)));
    named.emplace_back(std::move(copy));
  }
  return merge_groups(std::move(named));
}

// With "node_modules/[^/]+", the source "node_modules/p/a.js" becomes "node_modules/p", while
// "lib/y.ts" has no match and keeps its name. Dependency targets are renamed the same way, so
// edges still point at the merged modules.
JsonArray consolidate_to_pattern(const JsonArray& modules, std::string_view pattern) {
  JsonArray named;
  named.reserve(modules.size());
  static const JsonValue kTrue(true);
  for (const JsonValue& module : modules) {
    std::string source = get_json_property_text(module, "source");
    std::optional<std::string> match = find_cached_pattern(pattern, source);
    bool consolidated;
    const JsonValue* was = module.find("consolidated");
    // The earlier flag is compared with true itself, not tested for truthiness.
    if (was != nullptr && rules_json_values_equal(*was, kTrue)) {
      consolidated = true;
    } else if (!match) {
      consolidated = false;
    } else {
      // A match that covers the whole source changes nothing, so the module is not marked. If
      // another member did collapse onto that name, logical_or still marks the group.
      consolidated = *match != source;
    }
    auto [copy, deps] = split_module(module);
    for (JsonValue& d : deps) {
      std::string resolved = get_json_property_text(d, "resolved");
      std::optional<std::string> group = find_cached_pattern(pattern, resolved);
      if (!d.is_object()) {
        d = JsonValue(JsonObject{});
      }
      d.as_object().insert("resolved", JsonValue(group ? *group : resolved));
    }
    copy.insert("source", JsonValue(match ? *match : source));
    copy.insert("consolidated", JsonValue(consolidated));
    copy.insert("dependencies", JsonValue(std::move(deps)));
    named.emplace_back(std::move(copy));
  }
  return merge_groups(std::move(named));
}

}  // namespace aw::rules
