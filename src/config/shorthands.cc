// Reading and expanding the layers and independence shorthands.
#include "config/shorthands.h"

#include <fmt/format.h>

#include "config/configuration_error.h"
#include "model/json_reader.h"

namespace aw::config {

using model::JsonArray;
using model::JsonObject;
using model::JsonValue;

namespace {

JsonObject side(std::string_view path) {
  JsonObject o;
  o.append_new("path", JsonValue(path));
  return o;
}

// The generated rule with every key of the shorthand but `from` and `to`, which the caller
// gives.
template <class Shorthand>
JsonValue generated_rule(const Shorthand& s, std::string name, JsonObject from, JsonObject to) {
  // Keys go in by append, so the order of these statements is the key order of the written rule.
  JsonObject rule;
  rule.append_new("name", JsonValue(name));
  if (s.comment) {
    rule.append_new("comment", JsonValue(*s.comment));
  }
  if (s.fix) {
    rule.append_new("fix", JsonValue(*s.fix));
  }
  rule.append_new("severity",
                  JsonValue(model::word_of(s.severity.value_or(model::Severity::kError))));
  rule.append_new("from", JsonValue(std::move(from)));
  rule.append_new("to", JsonValue(std::move(to)));
  append_lifecycle_keys(rule, s.since, s.deprecated, s.replaced_by);
  // Only true is written, so a shorthand with false gives the same rule as one that leaves the key
  // out.
  if (s.allow_empty) {
    rule.append_new("allowEmpty", JsonValue(true));
  }
  if (s.graph) {
    rule.append_new("graph", graph_filter_to_value(*s.graph));
  }
  return JsonValue(std::move(rule));
}

// Reads the list under `key`, taken out of the object, with `read` per element.
template <class Record, class Read>
Result<std::vector<Record>> read_shorthand_list(JsonObject& object,
                                                std::string_view key,
                                                Read read) {
  std::vector<Record> records;
  // The key leaves the object even when its value turns out to be unreadable. A missing key gives
  // an empty list, but a null is present and so ends in the "expected a sequence" error.
  std::optional<JsonValue> list = object.remove(key);
  if (!list) {
    return records;
  }
  if (!list->is_array()) {
    return labelled_invalid(fmt::format("rules.{}", key),
                            model::invalid_type_message(model::found_text(*list), "a sequence"));
  }
  // The first element that fails ends the read, and the records read before it are dropped. The
  // elements may be moved from because `list` now owns them.
  for (JsonValue& element : list->as_array()) {
    Result<Record> record = read(std::move(element));
    if (!record) {
      return labelled_invalid(fmt::format("rules.{}", key), record.error().message);
    }
    records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace

Result<LayersShorthand> layers_shorthand_from_value(JsonValue value) {
  return model::read_json_value<LayersShorthand>(std::move(value));
}

Result<IndependenceShorthand> independence_shorthand_from_value(JsonValue value) {
  return model::read_json_value<IndependenceShorthand>(std::move(value));
}

Result<std::optional<model::Severity>> read_optional_severity(const JsonValue& value) {
  return model::read_json_value<std::optional<model::Severity>>(value);
}

void append_lifecycle_keys(JsonObject& rule,
                           const std::optional<std::string>& since,
                           const std::optional<std::string>& deprecated,
                           const std::optional<std::string>& replaced_by) {
  if (since) {
    rule.append_new("since", JsonValue(*since));
  }
  if (deprecated) {
    rule.append_new("deprecated", JsonValue(*deprecated));
  }
  if (replaced_by) {
    rule.append_new("replacedBy", JsonValue(*replaced_by));
  }
}

std::vector<JsonValue> expand_layers_shorthand(const LayersShorthand& shorthand) {
  std::vector<JsonValue> rules;
  const std::vector<std::string>& layers = shorthand.layers;
  // Both numbers count from 1 to match the generated names, hence the `- 1` on each index. Three
  // layers give 2-to-1, 3-to-1 and 3-to-2. With none or one the loop does not run and the result
  // is empty.
  for (std::size_t i = 2; i <= layers.size(); ++i) {
    for (std::size_t j = 1; j < i; ++j) {
      rules.push_back(generated_rule(shorthand, fmt::format("{}:{}-to-{}", shorthand.name, i, j),
                                     side(layers[i - 1]), side(layers[j - 1])));
    }
  }
  return rules;
}

std::vector<std::string> layers_shorthand_rule_names(const LayersShorthand& shorthand) {
  std::vector<std::string> names;
  for (const JsonValue& rule : expand_layers_shorthand(shorthand)) {
    // `find` needs no null check here, since `generated_rule` puts a `name` in every rule it
    // builds.
    names.emplace_back(rule.find("name")->as_string());
  }
  return names;
}

CapturingGroupScan scan_capturing_groups(std::string_view pattern) {
  CapturingGroupScan scan;
  bool in_class = false;
  std::vector<std::size_t> open;
  std::optional<std::size_t> first;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // An escaped character is skipped together with its backslash, inside a class too, so `\(`
    // opens nothing and `\]` does not end a class. A backslash at the very end just ends the loop.
    if (c == '\\') {
      ++i;
      continue;
    }
    if (c == '[') {
      in_class = true;
      continue;
    }
    if (c == ']') {
      in_class = false;
      continue;
    }
    if (in_class) {
      continue;
    }
    if (c == '(') {
      // A "(" not followed by "?" captures. Of the "(?" forms only "(?<" does, unless "=" or "!"
      // comes next, which makes it a lookbehind. A pattern that stops right after "(" or "(?<"
      // still counts as having a group.
      const std::string_view rest = pattern.substr(i + 1);
      bool capturing = rest.empty() || rest.front() != '?';
      if (!capturing && rest.size() >= 2 && rest[1] == '<') {
        capturing = rest.size() == 2 || (rest[2] != '=' && rest[2] != '!');
      }
      if (capturing) {
        ++scan.count;
        if (!first) {
          first = i;
        }
      }
      // Non-capturing groups are pushed as well, so that each ")" is paired with its own "(". In
      // `((?:a)b)` the ")" at 5 closes the group opened at 1, and the one at 7 closes the first
      // group, giving the span [0, 8).
      open.push_back(i);
    } else if (c == ')' && !open.empty()) {
      const std::size_t start = open.back();
      open.pop_back();
      if (first && start == *first && !scan.first_span) {
        scan.first_span.emplace(start, i + 1);
      }
    }
  }
  return scan;
}

Result<JsonValue> expand_independence_shorthand(const IndependenceShorthand& shorthand) {
  const CapturingGroupScan scan = scan_capturing_groups(shorthand.pattern);
  // The count alone is not enough: `src/(x` counts one group but never closes it, so there would
  // be no span to read below.
  if (scan.count != 1 || !scan.first_span) {
    return invalid_configuration(fmt::format(
        "independence `{}`: the pattern must have exactly one capturing group naming the "
        "module, found {}",
        shorthand.name, scan.count));
  }
  const std::string_view p = shorthand.pattern;
  const auto [start, end] = *scan.first_span;
  JsonObject to = side(p);
  // The whole group, parentheses included, gives way to `$1`. For `^(x)/` the span is [1, 4), so
  // the result is `^` + `$1` + `/`.
  to.append_new("pathNot", JsonValue(fmt::format("{}$1{}", p.substr(0, start), p.substr(end))));
  return generated_rule(shorthand, shorthand.name, side(p), std::move(to));
}

Result<ShorthandRecords> expand_rule_shorthands(JsonObject& object) {
  ShorthandRecords records;
  // Both lists are read before any rule is built, so a reading error in either is reported ahead
  // of a refused pattern. The object is changed along the way: a failure here does not put removed
  // keys back.
  AW_TRY(records.layers,
         read_shorthand_list<LayersShorthand>(object, "layers", layers_shorthand_from_value));
  AW_TRY(records.independence, read_shorthand_list<IndependenceShorthand>(
                                   object, "independence", independence_shorthand_from_value));
  // Rules gather here first, so a pattern refused late in the loop below leaves `forbidden` as it
  // was.
  JsonArray generated;
  for (const LayersShorthand& s : records.layers) {
    for (JsonValue& rule : expand_layers_shorthand(s)) {
      generated.push_back(std::move(rule));
    }
  }
  for (const IndependenceShorthand& s : records.independence) {
    AW_TRY(JsonValue rule, expand_independence_shorthand(s));
    generated.push_back(std::move(rule));
  }
  // Without this return, empty shorthands would add an empty `forbidden` or replace one that is
  // not a list.
  if (generated.empty()) {
    return records;
  }
  // Looked up only after both removals, because a removal can move another entry into the freed
  // place.
  JsonValue* forbidden = object.find("forbidden");
  if (forbidden != nullptr && forbidden->is_array()) {
    for (JsonValue& rule : generated) {
      forbidden->as_array().push_back(std::move(rule));
    }
  } else {
    object.insert("forbidden", JsonValue(std::move(generated)));
  }
  return records;
}

}  // namespace aw::config
