// The TOML reader (toml++, header-only here and without exceptions) and the conversion.
#include "config/toml_value.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

// Turns TOML text into JSON values in two passes. toml++ parses the text, `fill_table` copies its
// tree into a TomlTable with sorted keys, and `json_value_from_toml` copies that into a JSON
// value. Both walks share one scheme: a container is first made empty by `scalar_of` or
// `json_scalar`, then filled from a stack that pairs a source with its destination. The held
// pointers stay good because a container gets all its slots before the address of one is taken.
#define TOML_EXCEPTIONS 0
// The settings have to stand before the toml++ include, which reads them. With exceptions off,
// `toml::parse` returns a result that may hold an error, and `read_toml_table` relies on that.
#define TOML_HEADER_ONLY 1
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

namespace aw::config {
namespace {

std::string time_text(const toml::time& t) {
  std::string out = fmt::format("{:02}:{:02}:{:02}", t.hour, t.minute, t.second);
  // Padding to nine digits keeps leading zeros: 5000000 gives "005000000", cut to "005", so the
  // text ends in ".005". A zero is left out here, since cutting its zeros would leave a bare
  // point.
  if (t.nanosecond != 0) {
    std::string fraction = fmt::format("{:09}", t.nanosecond);
    fraction.erase(fraction.find_last_not_of('0') + 1);
    out += '.';
    out += fraction;
  }
  return out;
}

std::string date_text(const toml::date& d) {
  return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
}

// Date-times with a zero offset are written "Z": the reader keeps the offset in minutes only,
// so "+00:00" cannot be told from "Z".
std::string date_time_text(const toml::date_time& dt) {
  std::string out = date_text(dt.date) + "T" + time_text(dt.time);
  if (dt.offset) {
    int minutes = dt.offset->minutes;
    if (minutes == 0) {
      out += 'Z';
    } else {
      // The sign is written apart from the hours because m / 60 loses it for offsets under an
      // hour: -30 gives "-00:30", and -420 gives "-07:00".
      int m = minutes < 0 ? -minutes : minutes;
      out += fmt::format("{}{:02}:{:02}", minutes < 0 ? '-' : '+', m / 60, m % 60);
    }
  }
  return out;
}

// A scalar node's value; containers are filled by the walk below.
TomlValue scalar_of(const toml::node& n) {
  switch (n.type()) {
    case toml::node_type::string:
      return TomlValue{std::string(n.as_string()->get())};
    case toml::node_type::integer:
      return TomlValue{n.as_integer()->get()};
    case toml::node_type::floating_point:
      return TomlValue{n.as_floating_point()->get()};
    case toml::node_type::boolean:
      return TomlValue{n.as_boolean()->get()};
    case toml::node_type::date:
      return TomlValue{TomlDateTime{date_text(n.as_date()->get())}};
    case toml::node_type::time:
      return TomlValue{TomlDateTime{time_text(n.as_time()->get())}};
    case toml::node_type::date_time:
      return TomlValue{TomlDateTime{date_time_text(n.as_date_time()->get())}};
    case toml::node_type::array:
      // The empty container matters for its kind: `fill_table` later asks for this very
      // alternative with std::get.
      return TomlValue{TomlArray{}};
    default:
      return TomlValue{TomlTable{}};
  }
}

// Fills `out` from a table node without recursion: every container's slots are made before
// any of them is descended into, so the addresses held on the stack stay valid.
void fill_table(const toml::table& root, TomlTable& out) {
  struct Pending {
    const toml::node* node;
    TomlValue* value;
  };
  std::vector<Pending> stack;
  auto add_table = [&stack](const toml::table& t, TomlTable& slots) {
    slots.reserve(t.size());
    for (auto&& [key, node] : t) {
      slots.emplace_back(std::string(key.str()), scalar_of(node));
    }
    // Sorting moves entries between slots, so it has to come before the loop below takes their
    // addresses.
    std::sort(slots.begin(), slots.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [key, value] : slots) {
      // A slot's position says nothing about the node it came from once sorted, so the node is
      // found again by key.
      const toml::node* n = t.get(key);
      if (n != nullptr && (n->is_array() || n->is_table())) {
        stack.push_back({n, &value});
      }
    }
  };
  auto add_array = [&stack](const toml::array& a, TomlArray& slots) {
    slots.reserve(a.size());
    for (const toml::node& n : a) {
      slots.push_back(scalar_of(n));
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i].is_array() || a[i].is_table()) {
        stack.push_back({&a[i], &slots[i]});
      }
    }
  };
  add_table(root, out);
  while (!stack.empty()) {
    // Copied before the pop, because the calls below push onto the same stack and may reallocate
    // it.
    Pending p = stack.back();
    stack.pop_back();
    if (const toml::table* t = p.node->as_table()) {
      add_table(*t, std::get<TomlTable>(p.value->value));
    } else if (const toml::array* a = p.node->as_array()) {
      add_array(*a, std::get<TomlArray>(p.value->value));
    }
  }
}

// Gives a scalar its final JSON value and a container an empty one of the same kind, which
// `json_value_from_toml` then fills.
model::JsonValue json_scalar(const TomlValue& v) {
  if (const auto* s = std::get_if<std::string>(&v.value)) {
    return model::JsonValue(*s);
  }
  if (const auto* i = std::get_if<std::int64_t>(&v.value)) {
    return model::JsonValue(*i);
  }
  if (const auto* d = std::get_if<double>(&v.value)) {
    return std::isfinite(*d) ? model::JsonValue(*d) : model::JsonValue();
  }
  if (const auto* b = std::get_if<bool>(&v.value)) {
    return model::JsonValue(*b);
  }
  if (const auto* dt = std::get_if<TomlDateTime>(&v.value)) {
    model::JsonObject o;
    o.append_new(kTomlDateTimeKey, model::JsonValue(dt->text));
    return model::JsonValue(std::move(o));
  }
  if (std::holds_alternative<TomlArray>(v.value)) {
    return model::JsonValue(model::JsonArray{});
  }
  return model::JsonValue(model::JsonObject{});
}

}  // namespace

Result<TomlTable> read_toml_table(std::string_view text) {
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) {
    const toml::parse_error& e = parsed.error();
    return fail(ErrorKind::kInvalidInput,
                fmt::format("{} at line {} column {}", e.description(), e.source().begin.line,
                            e.source().begin.column));
  }
  TomlTable out;
  // Keys and texts are copied, so the table outlives the parsed tree, which ends with this
  // function.
  fill_table(parsed.table(), out);
  return out;
}

model::JsonValue json_value_from_toml(const TomlValue& value) {
  struct Pending {
    const TomlValue* from;
    model::JsonValue* to;
  };
  model::JsonValue root = json_scalar(value);
  std::vector<Pending> stack{{&value, &root}};
  while (!stack.empty()) {
    Pending p = stack.back();
    stack.pop_back();
    if (const auto* a = std::get_if<TomlArray>(&p.from->value)) {
      model::JsonArray& out = p.to->as_array();
      out.reserve(a->size());
      for (const TomlValue& e : *a) {
        out.push_back(json_scalar(e));
      }
      // A second loop, after the last push_back, so that `out` no longer grows while the stack
      // points into it. Scalars are pushed too; when popped they match neither branch and are
      // dropped.
      for (std::size_t i = 0; i < a->size(); ++i) {
        stack.push_back({&(*a)[i], &out[i]});
      }
    } else if (const auto* t = std::get_if<TomlTable>(&p.from->value)) {
      model::JsonObject& out = p.to->as_object();
      out.reserve(t->size());
      for (const auto& [key, e] : *t) {
        out.append_new(key, json_scalar(e));
      }
      // Pairs entry i of the table with member i of the object, which needs both to keep the same
      // order and the same number of entries.
      for (std::size_t i = 0; i < t->size(); ++i) {
        stack.push_back({&(*t)[i].second, &out.at(i).value()});
      }
    }
  }
  return root;
}

Result<model::JsonValue> json_value_from_toml_text(std::string_view text) {
  Result<TomlTable> table = read_toml_table(text);
  if (!table) {
    return fail(table.error());
  }
  return json_value_from_toml(TomlValue{std::move(*table)});
}

}  // namespace aw::config
