// Shared value operations of the reporters.
#include "report/value_ops.h"

#include <algorithm>
#include <cmath>

#include "model/number_text.h"
#include "report/style.h"

namespace aw::report {

// Gives the reporters their common handling of JSON values: escaping strings, flattening nested
// objects, and building and formatting metrics rows. Metrics pass through two steps: metrics_rows
// collects named values and drops rows without a usable module count, then format_metrics_cell
// pads one row into cells. The order of the pairs in a row carries through to the order of its
// cells. The functions share no state and work only on their arguments.
JsonObject clone_json_object(const JsonObject& object) {
  return object;
}

void write_json_string_literal(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the control test below.
    // As unsigned values they fall through to the plain append, so UTF-8 sequences stay intact.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case 0x08:
        out += "\\b";
        break;
      case 0x09:
        out += "\\t";
        break;
      case 0x0A:
        out += "\\n";
        break;
      case 0x0C:
        out += "\\f";
        break;
      case 0x0D:
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

// Only objects are opened, so an array becomes one pair, and an empty object adds nothing. With
// prefix "p", {"b":1,"a":{"c":2}} gives p.a.c and then p.b. A value that is not an object is
// stored under the bare prefix.
void flatten_json_properties(std::string_view prefix,
                             const JsonValue& value,
                             std::vector<std::pair<std::string, std::string>>& out) {
  // Depth-first with an explicit stack; an object's keys are visited in byte order.
  std::vector<std::pair<std::string, const JsonValue*>> stack{{std::string(prefix), &value}};
  while (!stack.empty()) {
    // The entry is moved out before the pop, since pop_back destroys the element that back refers
    // to.
    auto [path, v] = std::move(stack.back());
    stack.pop_back();
    if (v->is_null()) {
      continue;
    }
    if (!v->is_object()) {
      out.emplace_back(std::move(path), value_to_text(v));
      continue;
    }
    std::vector<const model::JsonMember*> members;
    for (const auto& m : v->as_object()) {
      members.push_back(&m);
    }
    std::sort(members.begin(), members.end(),
              [](const auto* a, const auto* b) { return a->key() < b->key(); });
    // The stack hands back the last entry first, so the keys are pushed from last to first to be
    // visited in ascending order.
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
      stack.emplace_back(path + "." + std::string((*it)->key()), &(*it)->value());
    }
  }
}

bool has_countable_module_count(const NamedRecord& row) {
  std::optional<JsonValue> count = find_named_value(row, "moduleCount");
  if (!count || !count->is_number()) {
    return false;
  }
  double d = count->number_as_double();
  // For a whole number, above -1 means zero or more: 0 and 12 pass, while 2.5 and -1 do not.
  return std::isfinite(d) && d == std::trunc(d) && js_value_to_number(&*count) > -1;
}

std::vector<NamedRecord> metrics_rows(
    const JsonValue& tree,
    const std::function<NamedRecord(const JsonValue&)>& row_from_folder,
    const std::function<NamedRecord(NamedRecord, const JsonValue&)>& add_experimental_stats) {
  std::vector<NamedRecord> rows;
  if (const JsonArray* folders = as_array(member(&tree, "folders"))) {
    for (const JsonValue& f : *folders) {
      NamedRecord row = row_from_folder(f);
      if (has_countable_module_count(row)) {
        rows.push_back(std::move(row));
      }
    }
  }
  if (const JsonArray* projects = as_array(member(&tree, "projects"))) {
    for (const JsonValue& p : *projects) {
      NamedRecord row = row_from_folder(p);
      // A project is shaped by the folder callback and then relabelled in place, so the type keeps
      // its position in the row. A row without a type pair does not gain one.
      for (auto& [name, value] : row) {
        if (name == "type") {
          value = JsonValue("project");
        }
      }
      if (has_countable_module_count(row)) {
        rows.push_back(std::move(row));
      }
    }
  }
  if (const JsonArray* modules = as_array(member(&tree, "modules"))) {
    for (const JsonValue& m : *modules) {
      const JsonValue* instability = member(&m, "instability");
      // Modules without an instability member get no row.
      if (instability == nullptr) {
        continue;
      }
      const JsonValue* source = member(&m, "source");
      const JsonArray* dependents = as_array(member(&m, "dependents"));
      const JsonArray* dependencies = as_array(member(&m, "dependencies"));
      // The order of these pairs decides the order of the cells later. A missing source leaves the
      // name unset, and a missing dependents or dependencies array counts as 0.
      NamedRecord row = {
          {"type", JsonValue("module")},
          {"name", source != nullptr ? std::optional<JsonValue>(*source) : std::nullopt},
          {"moduleCount", JsonValue(1)},
          {"afferentCouplings", JsonValue(dependents != nullptr ? dependents->size() : 0)},
          {"efferentCouplings", JsonValue(dependencies != nullptr ? dependencies->size() : 0)},
          {"instability", *instability},
      };
      row = add_experimental_stats(std::move(row), m);
      if (has_countable_module_count(row)) {
        rows.push_back(std::move(row));
      }
    }
  }
  return rows;
}

std::vector<std::string> format_metrics_cell(const NamedRecord& row,
                                             const std::vector<MetricsColumn>& columns) {
  std::vector<std::string> cells;
  // The loop follows the row, not the columns: a pair without a column is skipped, and a column
  // without a pair gets no cell. A pair whose value is unset still gets one.
  for (const auto& pair : row) {
    const std::string& name = pair.first;
    const std::optional<JsonValue>& value = pair.second;
    auto column = std::find_if(columns.begin(), columns.end(),
                               [&](const MetricsColumn& c) { return c.name == name; });
    if (column == columns.end()) {
      continue;
    }
    const JsonValue* v = value ? &*value : nullptr;
    const std::size_t width = column->width + 1;
    if (column->kind == 0) {
      cells.push_back(js_pad_end(js_value_to_string(v), width));
    } else if (column->kind == 1) {
      // Stays empty for a missing, fractional or non-numeric value, so the cell is then padding
      // only.
      std::string text;
      if (v != nullptr && v->is_number()) {
        double d = v->number_as_double();
        if (std::isfinite(d) && d == std::trunc(d)) {
          std::string digits = model::js_number_to_string(std::fabs(d));
          for (std::size_t i = 0; i < digits.size(); ++i) {
            // A comma goes in wherever the digits left are a multiple of three: 1234567 has 6 left
            // at index 1 and 3 left at index 4, giving 1,234,567. The sign is added afterwards so
            // that it does not shift this count.
            if (i > 0 && (digits.size() - i) % 3 == 0) {
              text += ',';
            }
            text += digits[i];
          }
          if (d < 0) {
            text.insert(text.begin(), '-');
          }
        }
      }
      cells.push_back(js_pad_start(text, width));
    } else {
      cells.push_back(js_pad_start(format_percentage(js_value_to_number(v)), width));
    }
  }
  return cells;
}

// Only the listed keys are compared, and the result follows their order. A key in neither map is
// skipped.
std::vector<CountChange> changed_count_entries(
    const std::vector<std::string>& keys,
    const std::map<std::string, std::uint64_t, std::less<>>& first,
    const std::map<std::string, std::uint64_t, std::less<>>& second) {
  std::vector<CountChange> out;
  for (const std::string& key : keys) {
    auto a = first.find(key);
    auto b = second.find(key);
    std::optional<std::uint64_t> x;
    std::optional<std::uint64_t> y;
    if (a != first.end()) {
      x = a->second;
    }
    if (b != second.end()) {
      y = b->second;
    }
    // An absent count differs from a count of 0: a key missing from the first map and 0 in the
    // second is reported as nothing against 0.
    if (x != y) {
      out.push_back({key, x, y});
    }
  }
  return out;
}

}  // namespace aw::report
