// Building the view: filters and collapse on module values, then the summary rebuilt from the
// viewed values with the identity of the evaluated violations carried over.
#include "rules/report_view.h"

#include <fmt/format.h>

#include <unordered_map>

#include "base/pool_room.h"
#include "rules/consolidate.h"
#include "rules/derive.h"
#include "rules/evaluate.h"
#include "rules/order.h"
#include "rules/value_bridge.h"

namespace aw::rules {
namespace {

Error invalid_document(const Error& cause) {
  return Error{ErrorKind::kInvalidInput,
               fmt::format("the annotated graph is not a valid document: {}", cause.text()),
               {}};
}

// Joins from, rule name and to with NUL bytes so that neighbouring texts do not run together. The
// leading 1 or 0 keeps an absent rule name apart from an empty one: name `r` gives `1r`, an empty
// name `1`, no name `0`.
std::string key_of(const ViolationKeyTexts& k) {
  std::string key = k.from;
  key += '\0';
  key += k.rule_name ? "1" + *k.rule_name : std::string("0");
  key += '\0';
  key += k.to;
  return key;
}

// A violation whose type is missing or not a string is not carried over; a rebuilt list then holds
// it only if the collector reports it again.
bool carried_over(const JsonValue& violation) {
  const JsonValue* type = violation.find("type");
  if (type == nullptr || !type->is_string()) {
    return false;
  }
  std::string_view t = type->as_string();
  // Element and slice violations come from the rule families, project violations from the
  // project metrics; the view rebuilds neither, so they pass through unchanged.
  return t == "element" || t == "slice" || t == "project";
}

// Splits at each blank and keeps empty pieces, so joining them with one blank gives back the exact
// text: `src  lib` becomes `src`, an empty piece and `lib`. A missing or non-text `args` gives no
// pieces, while an empty text gives one empty piece.
std::vector<std::string> split_args(const JsonObject& options) {
  const JsonValue* args = options.find("args");
  if (args == nullptr || !args->is_string()) {
    return {};
  }
  std::vector<std::string> pieces;
  std::string_view text = args->as_string();
  std::size_t at = 0;
  while (true) {
    std::size_t blank = text.find(' ', at);
    pieces.emplace_back(text.substr(at, blank == std::string_view::npos ? text.npos : blank - at));
    if (blank == std::string_view::npos) {
      break;
    }
    at = blank + 1;
  }
  return pieces;
}

std::uint64_t count_of(const JsonObject& counts, std::string_view key) {
  const JsonValue* v = counts.find(key);
  return v != nullptr && v->is_unsigned() ? v->as_unsigned() : 0;
}

}  // namespace

Result<std::optional<std::string>> make_collapse_pattern(const JsonValue& value) {
  std::uint64_t levels = 0;
  if (value.is_string()) {
    std::string_view text = value.as_string();
    // A longer text stays a pattern even when it is all digits: `10` is returned as it stands, not
    // read as ten levels.
    if (text.size() != 1 || text[0] < '0' || text[0] > '9') {
      return std::optional<std::string>(std::string(text));
    }
    levels = static_cast<std::uint64_t>(text[0] - '0');
  } else if (value.is_unsigned()) {
    levels = value.as_unsigned();
  } else {
    return std::optional<std::string>();
  }
  // The limit is checked before room is reserved and the loop runs, since a level count of
  // 4000000000 would otherwise ask for about 24 GB of text.
  if (levels > kMaxCollapseLevels) {
    return fail(ErrorKind::kConfig,
                fmt::format("collapse `{}` is not a usable pattern: more than {} folder levels",
                            levels, kMaxCollapseLevels));
  }
  std::string pattern = "node_modules/[^/]+|^";
  pattern.reserve(pattern.size() + 6 * levels);
  for (std::uint64_t i = 0; i < levels; ++i) {
    pattern += "[^/]+/";
  }
  return std::optional<std::string>(std::move(pattern));
}

Result<ReportViewOptions> build_report_view_options(const std::optional<PathDepthFilter>& reaches,
                                                    const std::optional<PathDepthFilter>& highlight,
                                                    const JsonValue* collapse) {
  ReportViewOptions view;
  if (reaches) {
    view.filters.reaches = PathDepthFilter{reaches->path, std::nullopt};
    // A reaches filter without a path, or with an empty one, narrows nothing, so the evaluation
    // stays the gate.
    if (reaches->path && !reaches->path->empty()) {
      view.gate = ViewGate::kView;
    }
  }
  if (highlight) {
    view.filters.highlight = PathDepthFilter{highlight->path, std::nullopt};
  }
  if (collapse != nullptr) {
    Result<std::optional<std::string>> pattern = make_collapse_pattern(*collapse);
    if (!pattern.has_value()) {
      return fail(pattern.error());
    }
    view.collapse_pattern = std::move(*pattern);
  }
  return view;
}

// A value without a text severity, or with a word outside the four, is counted nowhere, so the
// counts can add up to less than the list's length.
JsonObject count_severities(const JsonArray& violations) {
  std::uint64_t counts[4] = {0, 0, 0, 0};
  constexpr std::string_view kWords[4] = {"error", "warn", "info", "ignore"};
  for (const JsonValue& v : violations) {
    const JsonValue* rule = v.find("rule");
    const JsonValue* severity = rule != nullptr ? rule->find("severity") : nullptr;
    if (severity == nullptr || !severity->is_string()) {
      continue;
    }
    for (int i = 0; i < 4; ++i) {
      if (severity->as_string() == kWords[i]) {
        ++counts[i];
      }
    }
  }
  JsonObject out;
  for (int i = 0; i < 4; ++i) {
    out.append_new(kWords[i], JsonValue(counts[i]));
  }
  return out;
}

namespace {

// The view's own violations, built again from its modules and folders, each keeping the id, fix
// and decision of the first evaluated violation with its key, and counted.
Status rebuild_view_violations(model::Summary& summary,
                               const JsonArray& modules,
                               const std::optional<std::vector<model::Folder>>& folder_records,
                               const ReportViewServices& services) {
  JsonArray folders = rules_collect_folder_values(folder_records);
  JsonArray old_violations = rules_collect_violations_to_values(summary.violations);
  base::release_room(summary.violations);

  JsonArray violations;
  // Without a collector the list starts empty, and the result holds just the carried-over
  // violations.
  if (services.collect_violations) {
    violations = services.collect_violations(modules, folders);
  }
  sort_violations(violations);

  // The map points into old_violations, which must stay unchanged while it is in use. try_emplace
  // ignores later duplicates of a key, so the first evaluated violation supplies the identity.
  std::unordered_map<std::string, const JsonValue*> first_old;
  for (const JsonValue& old : old_violations) {
    first_old.try_emplace(key_of(violation_key_texts(old)), &old);
  }
  for (JsonValue& v : violations) {
    auto it = first_old.find(key_of(violation_key_texts(v)));
    if (it == first_old.end() || !v.is_object()) {
      continue;
    }
    for (std::string_view key : {"id", "fix", "decision"}) {
      if (const JsonValue* kept = it->second->find(key)) {
        rules_json_object_insert(v.as_object(), key, *kept);
      }
    }
  }
  // These are appended after sorting, so they follow the rebuilt ones in their evaluated order.
  for (const JsonValue& old : old_violations) {
    if (carried_over(old)) {
      violations.push_back(old);
    }
  }
  // The counts need the carried-over violations in the list and must be taken before the list is
  // moved into the conversion.
  JsonObject counts = count_severities(violations);

  Result<std::vector<model::Violation>> typed =
      rules_collect_violations_from_values(std::move(violations));
  if (!typed.has_value()) {
    return fail(invalid_document(typed.error()));
  }
  summary.violations = std::move(*typed);
  summary.error = count_of(counts, "error");
  summary.warn = count_of(counts, "warn");
  summary.info = count_of(counts, "info");
  summary.ignore = count_of(counts, "ignore");
  return {};
}

}  // namespace

// Filters and collapses the values first, then fits the summary to them, and converts the modules
// to records last because that step consumes the values. Both conversions can fail, and the
// half-built document is then dropped while `whole` stays untouched.
Result<model::GraphDocument> prepare_report_view(const model::GraphDocument& whole,
                                                 const ReportViewOptions& view,
                                                 const ReportViewServices& services) {
  // The view is made from the whole document's values, never from a copy of its records: the
  // records are read once, and the view's own records come from the viewed values.
  JsonArray modules = modules_to_values_parallel(whole.modules);
  modules = apply_report_filters(std::move(modules), view.filters);
  // Collapsing comes after filtering, so filter patterns are matched against the original module
  // names and not against group names.
  if (view.collapse_pattern) {
    modules = consolidate_to_pattern(modules, *view.collapse_pattern);
    sort_modules(modules);
    for (JsonValue& m : modules) {
      JsonArray* deps = json_array_property(m, "dependencies");
      if (deps == nullptr) {
        continue;
      }
      std::string source = get_json_property_text(m, "source");
      // Grouping can turn an edge between two members into an edge from the group to itself: with
      // `^src/[^/]+`, src/a/x.ts -> src/a/y.ts becomes src/a -> src/a, which is removed here.
      std::erase_if(*deps, [&](const JsonValue& d) {
        return get_json_property_text(d, "resolved") == source;
      });
    }
  }
  model::GraphDocument document;
  document.folders = whole.folders;
  document.projects = whole.projects;
  document.revision_data = whole.revision_data;
  document.summary = whole.summary;
  model::Summary& summary = document.summary;
  // Under the evaluation's gate the verdict is the evaluation's: its violations stay as they
  // are, so that the list, the counts and the exit code agree whatever the view leaves out or
  // merges (a collapsed group that swallows both ends of a violation must not read as clean).
  if (view.gate == ViewGate::kView) {
    AW_TRY(rebuild_view_violations(summary, modules, document.folders, services));
  }
  JsonObject options = summary.options_used;
  for (const auto& member : view.option_overrides) {
    rules_json_object_insert(options, member.key(), member.value());
  }
  // The pieces come from the evaluated options, not from the copy with the overrides, so an
  // override of `args` does not change them.
  std::vector<std::string> args = split_args(summary.options_used);
  JsonObject options_used =
      services.summarize_options ? services.summarize_options(options, args) : options;

  // Both totals describe the filtered and collapsed list, so they are taken before `modules` is
  // moved away below.
  summary.total_cruised = modules.size();
  std::uint64_t edges = 0;
  for (const JsonValue& m : modules) {
    if (const JsonArray* deps = json_array_property(m, "dependencies")) {
      edges += deps->size();
    }
  }
  summary.total_dependencies_cruised = edges;
  summary.options_used = std::move(options_used);
  // Without this service the rule set copied from the evaluated summary stays. With it, three keys
  // are taken over from the evaluated rule set when present there, and an empty result replaces
  // nothing.
  if (services.summarize_rule_set) {
    JsonObject rule_set = services.summarize_rule_set();
    if (summary.rule_set_used) {
      for (std::string_view key : {"slices", "elements", "diagrams"}) {
        if (const JsonValue* kept = summary.rule_set_used->find(key)) {
          rules_json_object_insert(rule_set, key, *kept);
        }
      }
    }
    if (!rule_set.empty()) {
      summary.rule_set_used = std::move(rule_set);
    }
  }
  Result<std::vector<model::Module>> typed_modules =
      modules_from_values_parallel(std::move(modules));
  if (!typed_modules.has_value()) {
    return fail(invalid_document(typed_modules.error()));
  }
  document.modules = std::move(*typed_modules);
  return document;
}

}  // namespace aw::rules
