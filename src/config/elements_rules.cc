// Reading element, slice and diagram rules.
#include "config/elements_rules.h"

#include <fmt/format.h>

#include <array>
#include <cmath>

#include "config/configuration_error.h"
#include "config/internal/elements_graph_block.h"
#include "config/pattern.h"

namespace aw::config {

namespace {

using model::JsonObject;
using model::JsonValue;

// Each family's list repeats the ten keys of `kMetadataKeys` and adds its own, here `because`,
// `select` and `should`. A new metadata key must be added to all four arrays. The order shows:
// `check_rule_keys` prints the allowed keys in it.
constexpr std::array<std::string_view, 13> kElementKeys = {
    "name",       "comment",    "fix",        "severity", "expires", "owner", "since",
    "deprecated", "replacedBy", "allowEmpty", "because",  "select",  "should"};
constexpr std::array<std::string_view, 16> kSliceKeys = {
    "name",   "comment",    "fix",        "severity",   "expires",  "owner",
    "since",  "deprecated", "replacedBy", "allowEmpty", "matching", "should",
    "ignore", "where",      "segments",   "graph"};
constexpr std::array<std::string_view, 12> kDiagramKeys = {
    "name",  "comment",    "fix",        "severity",   "expires", "owner",
    "since", "deprecated", "replacedBy", "allowEmpty", "select",  "adhereTo"};
constexpr std::array<std::string_view, 10> kMetadataKeys = {
    "name",  "comment", "fix",        "severity",   "expires",
    "owner", "since",   "deprecated", "replacedBy", "allowEmpty"};

// The list, each entry's name and path, and its key check; `read_entry` reads the rest.
template <class Record, class F>
Result<std::vector<Record>> read_family(std::string_view family,
                                        const JsonValue& value,
                                        F&& read_entry) {
  // An empty list is accepted and gives an empty vector; anything other than a list is refused,
  // null included.
  if (!value.is_array()) {
    return invalid_configuration(fmt::format("rules.{} must be a list", family));
  }
  std::vector<Record> out;
  const auto& list = value.as_array();
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Runs first because it supplies the path for every later error, and because `as_object` on
    // the next line relies on its refusal of entries that are not objects.
    AW_TRY(RuleEntryName entry, rule_entry_name(family, list[i], i));
    const JsonObject& mapping = list[i].as_object();
    // Has to precede the key check: `examples` is not in `kElementKeys`, so it would otherwise be
    // refused with the general message, without the explanation. In the other families it does get
    // the general one.
    if (family == "elements" && mapping.contains("examples")) {
      return config_error(entry.path,
                          "`examples` is a dependency rule's key (`\"from -> to\"` edges for "
                          "`archwarden test`); an element rule has none, so remove it");
    }
    AW_TRY(check_rule_keys(mapping, rule_family_keys(family), entry.path));
    AW_TRY(RuleMetadata metadata, read_rule_metadata(mapping, entry.path));
    AW_TRY(Record record, read_entry(mapping, entry, std::move(metadata)));
    out.push_back(std::move(record));
  }
  return out;
}

Result<ElementSelect> required_select(const JsonObject& mapping, const std::string& path) {
  const JsonValue* select = mapping.find("select");
  if (select == nullptr) {
    return config_error(path, "`select` is required");
  }
  return read_element_select(*select, path + ".select");
}

// Accepts only a number held as unsigned, so 0, a negative number and a string all fail. The
// caller depends on this before it calls `as_unsigned`.
bool is_whole_from_one(const JsonValue& v) {
  if (v.is_unsigned()) {
    return v.as_unsigned() >= 1;
  }
  return false;
}

}  // namespace

// The spans view constant arrays with static storage, so they never dangle. A family name that
// matches none of the three gets the metadata keys alone.
std::span<const std::string_view> rule_family_keys(std::string_view family) {
  if (family == "elements") {
    return kElementKeys;
  }
  if (family == "slices") {
    return kSliceKeys;
  }
  if (family == "diagrams") {
    return kDiagramKeys;
  }
  return kMetadataKeys;
}

// Errors use the index until the name is known; after that the path carries the name. The third
// slice entry, named `layers`, is `rules.slices[2]` while its name is missing or not a string, and
// `rules.slices[layers]` afterwards.
Result<RuleEntryName> rule_entry_name(std::string_view family,
                                      const JsonValue& entry,
                                      std::size_t index) {
  if (!entry.is_object()) {
    return invalid_configuration(fmt::format("rules.{}[{}] must be an object", family, index));
  }
  const JsonValue* name = entry.find("name");
  if (name == nullptr || !name->is_string()) {
    return invalid_configuration(
        fmt::format("rules.{}[{}] needs a `name` (a string)", family, index));
  }
  return RuleEntryName{std::string(name->as_string()),
                       fmt::format("rules.{}[{}]", family, name->as_string())};
}

// A missing key gives an empty optional, but a key written with null is an error, because null is
// not a string. An empty string counts as present.
Result<std::optional<std::string>> read_optional_string(const JsonObject& mapping,
                                                        std::string_view key,
                                                        std::string_view path) {
  const JsonValue* v = mapping.find(key);
  if (v == nullptr) {
    return std::optional<std::string>();
  }
  if (!v->is_string()) {
    return config_error(path, fmt::format("`{}` must be a string", key));
  }
  return std::optional<std::string>(std::string(v->as_string()));
}

// A missing key means false. Only a JSON boolean is accepted, so the string "true" is an error.
Result<bool> read_allow_empty(const JsonObject& mapping, std::string_view path) {
  const JsonValue* v = mapping.find("allowEmpty");
  if (v == nullptr) {
    return false;
  }
  if (!v->is_bool()) {
    return config_error(path, "`allowEmpty` must be true or false");
  }
  return v->as_bool();
}

Result<std::vector<ElementRule>> read_element_rules(const JsonValue& value) {
  return read_family<ElementRule>(
      "elements", value,
      [](const JsonObject& mapping, const RuleEntryName& entry,
         RuleMetadata metadata) -> Result<ElementRule> {
        ElementRule rule;
        rule.metadata = std::move(metadata);
        rule.name = entry.name;
        AW_TRY(rule.select, required_select(mapping, entry.path));
        const JsonValue* should = mapping.find("should");
        if (should == nullptr) {
          return config_error(entry.path, "`should` is required");
        }
        // The condition mode matters: the same reader serves `select.where` with the selection
        // mode, and the two modes list different keys.
        AW_TRY(rule.should, parse_element_expression(*should, ExpressionMode::kCondition,
                                                     entry.path + ".should"));
        AW_TRY(rule.because, read_optional_string(mapping, "because", entry.path));
        return rule;
      });
}

Result<std::vector<DiagramRule>> read_diagram_rules(const JsonValue& value) {
  return read_family<DiagramRule>("diagrams", value,
                                  [](const JsonObject& mapping, const RuleEntryName& entry,
                                     RuleMetadata metadata) -> Result<DiagramRule> {
                                    DiagramRule rule;
                                    rule.metadata = std::move(metadata);
                                    rule.name = entry.name;
                                    AW_TRY(rule.select, required_select(mapping, entry.path));
                                    AW_TRY(std::optional<std::string> adhere,
                                           read_optional_string(mapping, "adhereTo", entry.path));
                                    // Tests presence only; the wrong type was already refused by
                                    // the call above. The path is stored as text, and no file is
                                    // opened here.
                                    if (!adhere) {
                                      return config_error(entry.path,
                                                          "`adhereTo` is required: the .puml file");
                                    }
                                    rule.adhere_to = std::move(*adhere);
                                    return rule;
                                  });
}

// The checks run in the order `graph`, `segments`, `matching`, `should`, `ignore`, `where`, and
// the first failure is returned, so an entry with several mistakes shows one at a time.
Result<std::vector<SliceRule>> read_slice_rules(const JsonValue& value) {
  return read_family<SliceRule>(
      "slices", value,
      [](const JsonObject& mapping, const RuleEntryName& entry,
         RuleMetadata metadata) -> Result<SliceRule> {
        SliceRule rule;
        rule.metadata = std::move(metadata);
        rule.name = entry.name;
        const std::string& path = entry.path;
        if (const JsonValue* graph = mapping.find("graph")) {
          // The block is checked in its raw form before it is converted, so these errors carry the
          // `.graph` path. A failure of the conversion itself is reported under the entry's path,
          // with its message wrapped.
          AW_TRY(elements_internal::check_slice_graph_block(*graph, path + ".graph"));
          auto filter = graph_filter_from_value(*graph);
          if (!filter.has_value()) {
            return config_error(path, fmt::format("`graph`: {}", filter.error().message));
          }
          if (filter->chains_through) {
            return config_error(path,
                                "`graph.chainsThrough` restricts the chains of a reachability "
                                "rule; a slice edge is one import, so there is no chain to "
                                "restrict");
          }
          // Patterns are compiled only to find mistakes while the configuration is being read; the
          // compiled form is discarded and the rule keeps the filter. The key is passed on so that
          // the error can say which pattern failed.
          for (const auto& [key, text] : elements_internal::graph_pattern_texts(*filter)) {
            auto compiled = compile_pattern(text);
            if (!compiled) {
              return pattern_error(rule.name, key, compiled.error());
            }
          }
          // The filter is moved only here, after the last check that reads it.
          rule.graph = std::move(*filter);
        }
        if (const JsonValue* segments = mapping.find("segments")) {
          if (!is_whole_from_one(*segments)) {
            return config_error(path, "`segments` must be a whole number from 1");
          }
          // Without the key, `segments` keeps whatever default `SliceRule` gives it.
          rule.segments = segments->as_unsigned();
        }
        AW_TRY(std::optional<std::string> matching,
               read_optional_string(mapping, "matching", path));
        if (!matching) {
          return config_error(path, "`matching` is required, for example \"MyApp.(*)\"");
        }
        rule.matching = std::move(*matching);
        static const JsonValue kNull;
        const JsonValue* should = mapping.find("should");
        // A missing `should` is read as the default value `kNull`, so absence and a wrong shape
        // share one error path. The reader's own message is dropped for one that names the two
        // valid words.
        auto words = read_string_or_list(should != nullptr ? *should : kNull, path + ".should");
        if (!words.has_value()) {
          return config_error(
              path, "`should` must be notDependOnEachOther, beFreeOfCycles or a list of them");
        }
        // Without this check an empty list would pass the loop below and yield a rule with no
        // condition to test.
        if (words->empty()) {
          return config_error(
              path,
              "`should` lists no condition; use notDependOnEachOther, beFreeOfCycles or both");
        }
        // Words must match exactly, including case. Written order and repeats are kept, so a list
        // naming `beFreeOfCycles` twice puts the condition in the rule twice.
        for (const std::string& w : *words) {
          if (w == "notDependOnEachOther") {
            rule.should.push_back(SliceCondition::kNotDependOnEachOther);
          } else if (w == "beFreeOfCycles") {
            rule.should.push_back(SliceCondition::kBeFreeOfCycles);
          } else {
            return config_error(
                path + ".should",
                fmt::format("`{}` is not a slice condition; use notDependOnEachOther or "
                            "beFreeOfCycles",
                            w));
          }
        }
        if (const JsonValue* ignore = mapping.find("ignore")) {
          AW_TRY(rule.ignore, read_string_or_list(*ignore, path + ".ignore"));
        }
        // Only the type is checked at this point: the text is stored as written, and a missing key
        // leaves the optional empty.
        AW_TRY(rule.where, read_optional_string(mapping, "where", path));
        return rule;
      });
}

}  // namespace aw::config
