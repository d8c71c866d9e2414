// The TOML reader (toml++, header-only here and without exceptions) and the conversion.
#include "config/toml_value.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#define TOML_EXCEPTIONS 0
#define TOML_HEADER_ONLY 1
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

namespace aw::config {
namespace {

std::string time_text(const toml::time& t) {
  std::string out = fmt::format("{:02}:{:02}:{:02}", t.hour, t.minute, t.second);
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
      return TomlValue::of_string(std::string(n.as_string()->get()));
    case toml::node_type::integer:
      return TomlValue::of_integer(n.as_integer()->get());
    case toml::node_type::floating_point:
      return TomlValue::of_float(n.as_floating_point()->get());
    case toml::node_type::boolean:
      return TomlValue::of_boolean(n.as_boolean()->get());
    case toml::node_type::date:
      return TomlValue::of_date_time(date_text(n.as_date()->get()));
    case toml::node_type::time:
      return TomlValue::of_date_time(time_text(n.as_time()->get()));
    case toml::node_type::date_time:
      return TomlValue::of_date_time(date_time_text(n.as_date_time()->get()));
    case toml::node_type::array:
      return TomlValue::of_array({});
    default:
      return TomlValue::of_table({});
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
      slots.push_back(TomlEntry{std::string(key.str()), scalar_of(node)});
    }
    std::sort(slots.begin(), slots.end(),
              [](const TomlEntry& a, const TomlEntry& b) { return a.key < b.key; });
    for (auto& [key, value] : slots) {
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
    Pending p = stack.back();
    stack.pop_back();
    if (const toml::table* t = p.node->as_table()) {
      add_table(*t, p.value->table);
    } else if (const toml::array* a = p.node->as_array()) {
      add_array(*a, p.value->array);
    }
  }
}

// Two faults of the reader are kept from it by a scan before parsing, outside strings and
// comments (the only places TOML allows bytes beyond ASCII):
// - it descends recursively into dotted keys and table headers without a bound, so a document
//   of many thousand key components could exhaust the stack; the nesting is estimated (each open
//   array or inline table one level plus the dotted key that opened it, a key chain its dots);
// - its test for Unicode blanks reaches an "unreachable" branch for many characters beyond
//   ASCII, which a valid document never has outside strings and comments.
constexpr std::size_t kMaxTomlNesting = 512;

std::string prescan_fault(std::string_view text) {
  std::vector<std::size_t> open;
  std::size_t total = 0;
  std::size_t dots = 0;
  std::size_t last_chain = 0;
  std::size_t line = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') {
      ++line;
      dots = 0;
      last_chain = 0;
    } else if (c == '#') {
      while (i + 1 < text.size() && text[i + 1] != '\n') {
        ++i;
      }
    } else if (c == '"' || c == '\'') {
      const std::string delimiter(3, c);
      bool triple = text.substr(i, 3) == delimiter;
      std::size_t j = i + (triple ? 3 : 1);
      while (j < text.size()) {
        if (c == '"' && text[j] == '\\') {
          if (j + 1 < text.size() && text[j + 1] == '\n') {
            ++line;
          }
          j += 2;
          continue;
        }
        if (text[j] == '\n') {
          ++line;
          if (!triple) {
            break;
          }
        }
        if (!triple && text[j] == c) {
          break;
        }
        if (triple && text.substr(j, 3) == delimiter) {
          // Up to two quotes may stand right before the closing delimiter.
          for (int extra = 0; extra < 2 && j + 3 < text.size() && text[j + 3] == c; ++extra) {
            ++j;
          }
          j += 2;
          break;
        }
        ++j;
      }
      i = j;
      if (triple) {
        dots = 0;
      }
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      return fmt::format("a character beyond ASCII stands outside a string or comment at line {}",
                         line);
    } else if (c == '.') {
      ++dots;
    } else if (c == '=') {
      last_chain = dots;
      dots = 0;
    } else if (c == '[' || c == '{') {
      open.push_back(last_chain + 1);
      total += last_chain + 1;
      dots = 0;
      last_chain = 0;
    } else if (c == ']' || c == '}') {
      if (!open.empty()) {
        total -= open.back();
        open.pop_back();
      }
      dots = 0;
      last_chain = 0;
    } else if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == ' ' ||
                 c == '\t')) {
      dots = 0;
      last_chain = 0;
    }
    if (total + dots > kMaxTomlNesting) {
      return fmt::format("keys and values nest deeper than {} levels at line {}", kMaxTomlNesting,
                         line);
    }
  }
  return {};
}

model::JsonValue json_scalar(const TomlValue& v) {
  switch (v.kind) {
    case TomlValue::Kind::kString:
      return model::JsonValue(v.text);
    case TomlValue::Kind::kInteger:
      return model::JsonValue(v.integer);
    case TomlValue::Kind::kFloat:
      return std::isfinite(v.number) ? model::JsonValue(v.number) : model::JsonValue();
    case TomlValue::Kind::kBoolean:
      return model::JsonValue(v.boolean);
    case TomlValue::Kind::kDateTime: {
      model::JsonObject o;
      o.append_new(kTomlDateTimeKey, model::JsonValue(v.text));
      return model::JsonValue(std::move(o));
    }
    case TomlValue::Kind::kArray:
      return model::JsonValue(model::JsonArray{});
    case TomlValue::Kind::kTable:
      break;
  }
  return model::JsonValue(model::JsonObject{});
}

}  // namespace

TomlValue TomlValue::of_string(std::string s) {
  TomlValue v;
  v.kind = Kind::kString;
  v.text = std::move(s);
  return v;
}
TomlValue TomlValue::of_integer(std::int64_t i) {
  TomlValue v;
  v.kind = Kind::kInteger;
  v.integer = i;
  return v;
}
TomlValue TomlValue::of_float(double d) {
  TomlValue v;
  v.kind = Kind::kFloat;
  v.number = d;
  return v;
}
TomlValue TomlValue::of_boolean(bool b) {
  TomlValue v;
  v.kind = Kind::kBoolean;
  v.boolean = b;
  return v;
}
TomlValue TomlValue::of_date_time(std::string text) {
  TomlValue v;
  v.kind = Kind::kDateTime;
  v.text = std::move(text);
  return v;
}
TomlValue TomlValue::of_array(TomlArray a) {
  TomlValue v;
  v.kind = Kind::kArray;
  v.array = std::move(a);
  return v;
}
TomlValue TomlValue::of_table(TomlTable t) {
  TomlValue v;
  v.kind = Kind::kTable;
  v.table = std::move(t);
  return v;
}

// Compares kind and the members that kind uses; a float compares by value (nan unequal).
bool operator==(const TomlValue& a, const TomlValue& b) {
  if (a.kind != b.kind) {
    return false;
  }
  switch (a.kind) {
    case TomlValue::Kind::kString:
    case TomlValue::Kind::kDateTime:
      return a.text == b.text;
    case TomlValue::Kind::kInteger:
      return a.integer == b.integer;
    case TomlValue::Kind::kFloat:
      return a.number == b.number;
    case TomlValue::Kind::kBoolean:
      return a.boolean == b.boolean;
    case TomlValue::Kind::kArray:
      return a.array == b.array;
    case TomlValue::Kind::kTable:
      return a.table == b.table;
  }
  return false;
}

Result<TomlTable> read_toml_table(std::string_view text) {
  if (std::string fault = prescan_fault(text); !fault.empty()) {
    return fail(ErrorKind::kInvalidInput, std::move(fault));
  }
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) {
    const toml::parse_error& e = parsed.error();
    return fail(ErrorKind::kInvalidInput,
                fmt::format("{} at line {} column {}", e.description(), e.source().begin.line,
                            e.source().begin.column));
  }
  TomlTable out;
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
    if (p.from->kind == TomlValue::Kind::kArray) {
      const TomlArray& a = p.from->array;
      model::JsonArray& out = p.to->as_array();
      out.reserve(a.size());
      for (const TomlValue& e : a) {
        out.push_back(json_scalar(e));
      }
      for (std::size_t i = 0; i < a.size(); ++i) {
        stack.push_back({&a[i], &out[i]});
      }
    } else if (p.from->kind == TomlValue::Kind::kTable) {
      const TomlTable& t = p.from->table;
      model::JsonObject& out = p.to->as_object();
      out.reserve(t.size());
      for (const auto& [key, e] : t) {
        out.append_new(key, json_scalar(e));
      }
      for (std::size_t i = 0; i < t.size(); ++i) {
        stack.push_back({&t[i].value, &out.at(i).value()});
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
  return json_value_from_toml(TomlValue::of_table(std::move(*table)));
}

}  // namespace aw::config
