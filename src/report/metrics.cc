// The metrics reporter.
#include "report/metrics.h"

#include <algorithm>
#include <cmath>

#include "base/utf8.h"
#include "report/value_ops.h"

namespace aw::report {

// Turns the folders, projects and modules of a cruise result into a fixed-width text table. Each
// row is a NamedRecord, a list of name and optional value pairs, and the later steps work on those
// records: names are escaped and measured, hidden types dropped, rows sorted by name and then by
// one metric, and cells padded into lines. The name sort has to come first, because the metric
// sort is stable and leaves ties in the order it finds them. Without folder data a fixed error
// text is returned with 1 in place of 0.
const std::string_view kMissingMetricsText =
    "\nERROR: The cruise result didn't contain any metrics - re-running the cruise with\n"
    "       the '--metrics' command line option should fix that.\n\n";

namespace {

// An absent key gives an empty optional, not a JSON null, so a record can keep the key's place and
// still show that no value was there.
std::optional<JsonValue> copy_member(const JsonValue* holder, std::string_view key) {
  const JsonValue* v = member(holder, key);
  return v != nullptr ? std::optional<JsonValue>(*v) : std::nullopt;
}

}  // namespace

// With truthy experimentalStats both keys are appended, even when one is missing there and stays
// empty; otherwise neither key enters the record. find_named_value answers nothing in either case.
NamedRecord add_experimental_stats(NamedRecord record, const JsonValue& source) {
  const JsonValue* stats = member(&source, "experimentalStats");
  if (is_js_truthy(stats)) {
    record.emplace_back("size", copy_member(stats, "size"));
    record.emplace_back("topLevelStatementCount", copy_member(stats, "topLevelStatementCount"));
  }
  return record;
}

NamedRecord folder_metrics_record(const JsonValue& value) {
  NamedRecord r;
  r.emplace_back("type", JsonValue("folder"));
  for (std::string_view key :
       {"name", "moduleCount", "afferentCouplings", "efferentCouplings", "instability"}) {
    r.emplace_back(std::string(key), copy_member(&value, key));
  }
  return add_experimental_stats(std::move(r), value);
}

void metrics_insertion_sort(
    std::vector<NamedRecord>& records,
    const std::function<bool(const NamedRecord&, const NamedRecord&)>& before) {
  const std::size_t n = records.size();
  if (n < 2) {
    return;
  }
  const bool descending = before(records[1], records[0]);
  std::size_t run = 2;
  // The run grows while each neighbouring pair answers as the first pair did. With a greater-than
  // order, 1 2 3 is a descending run and is reversed to 3 2 1, while 3 3 2 is already in order. A
  // descending run has no equal neighbours, so reversing it swaps no ties.
  while (run < n && before(records[run], records[run - 1]) == descending) {
    ++run;
  }
  if (descending) {
    std::reverse(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(run));
  }
  for (std::size_t i = run; i < n; ++i) {
    std::size_t lo = 0;
    std::size_t hi = i;
    while (lo < hi) {
      std::size_t mid = lo + (hi - lo) / 2;
      // A tie moves right, so a record lands behind its equals: inserting 2 into 3 2 1 ends with
      // lo at 2, after the first 2. Moving left on a tie would make the sort unstable.
      if (before(records[i], records[mid])) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    std::rotate(records.begin() + static_cast<std::ptrdiff_t>(lo),
                records.begin() + static_cast<std::ptrdiff_t>(i),
                records.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  }
}

RenderedReport render_metrics_report(const JsonValue& tree,
                                     const std::optional<JsonValue>& options,
                                     bool color) {
  if (!tree.is_object() || !is_js_truthy(tree.find("folders"))) {
    return RenderedReport{std::string(kMissingMetricsText), 1};
  }
  const JsonValue* o = options && options->is_object() ? &*options : nullptr;
  const bool hide_modules = is_js_truthy(member(o, "hideModules"));
  const bool hide_folders = is_js_truthy(member(o, "hideFolders"));
  const bool hide_projects = is_js_truthy(member(o, "hideProjects"));
  const JsonValue* order_value = member(o, "orderBy");
  const std::string order_by =
      is_js_truthy(order_value) ? js_value_to_string(order_value) : std::string("instability");

  std::vector<NamedRecord> records =
      metrics_rows(tree, folder_metrics_record, add_experimental_stats);
  // The table is read in consoles and CI logs: a name's control characters are written as
  // "\x1b" and a CI command's markers broken, as the err report writes them, before the widths
  // are measured.
  for (NamedRecord& r : records) {
    for (auto& [key, value] : r) {
      if (key == "name" && value && value->is_string()) {
        value = JsonValue(base::escape_for_log_line(value->as_string()));
      }
    }
  }
  // Starts at 4, the length of the heading "name". Hidden rows are still among the records here,
  // so a long name in one of them widens the column too.
  std::size_t name_width = 4;
  for (const NamedRecord& r : records) {
    name_width = std::max(name_width, js_name_length(r));
  }
  const JsonArray* projects = as_array(tree.find("projects"));
  // Seven characters fit "project"; "folder" and "module" need six.
  const std::size_t type_width = projects != nullptr && !projects->empty() && !hide_projects ? 7 : 6;

  // A record whose type is missing, not a string or none of these three names is dropped as well,
  // whatever the hide options say.
  std::erase_if(records, [&](const NamedRecord& r) {
    std::optional<JsonValue> type = find_named_value(r, "type");
    std::string_view t = type && type->is_string() ? type->as_string() : std::string_view();
    return !((t == "module" && !hide_modules) || (t == "folder" && !hide_folders) ||
             (t == "project" && !hide_projects));
  });

  // By name, then by the ordering metric, descending. Both orders are stable sorts of the
  // records unless a metric is NaN, where only the literal procedure gives the same order.
  std::stable_sort(records.begin(), records.end(), compare_by_js_name);
  std::vector<std::pair<double, std::size_t>> keyed;
  keyed.reserve(records.size());
  bool has_nan = false;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // The metric is converted once per record here, and the pair remembers the record's place in
    // the name order.
    double v = metric_number_or_zero(records[i], order_by);
    has_nan = has_nan || std::isnan(v);
    keyed.emplace_back(v, i);
  }
  if (has_nan) {
    metrics_insertion_sort(records, [&](const NamedRecord& a, const NamedRecord& b) {
      return metric_number_or_zero(a, order_by) > metric_number_or_zero(b, order_by);
    });
  } else {
    // Only the metric is compared, never the index, so ties stay in name order: a 0.5, b 1, c 0.5
    // become b, a, c.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<NamedRecord> sorted;
    sorted.reserve(records.size());
    for (const auto& k : keyed) {
      sorted.push_back(std::move(records[k.second]));
    }
    records = std::move(sorted);
  }

  const std::vector<MetricsColumn> columns = {
      {"type", type_width, 0},        {"name", name_width, 0},
      {"moduleCount", 5, 1},          {"afferentCouplings", 5, 1},
      {"efferentCouplings", 5, 1},    {"instability", 5, 2},
      {"size", 10, 1},                {"topLevelStatementCount", 5, 1},
  };
  // Read with the same index as columns, so both lists must keep the same order and length.
  const std::string_view headers[] = {"type", "name", "N", "Ca", "Ce", "I (%)", "size", "#tls"};
  std::string header;
  std::string separator;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) {
      header += ' ';
      separator += ' ';
    }
    const std::size_t w = columns[i].width + 1;
    header += columns[i].kind == 0 ? js_pad_end(headers[i], w) : js_pad_start(headers[i], w);
    separator += std::string(w, '-');
  }
  std::string out;
  if (color) {
    // The escape codes wrap text that is already padded, so they don't disturb the column widths.
    out += "\x1b[1m" + header + "\x1b[22m";
  } else {
    out += header;
  }
  out += '\n';
  out += separator;
  out += '\n';
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Line breaks go between rows and the one after the loop closes the last row. With no rows
    // left, the table ends in an empty line.
    if (i > 0) {
      out += '\n';
    }
    std::vector<std::string> cells = format_metrics_cell(records[i], columns);
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (c > 0) {
        out += ' ';
      }
      out += cells[c];
    }
  }
  out += '\n';
  return RenderedReport{std::move(out), 0};
}

}  // namespace aw::report
