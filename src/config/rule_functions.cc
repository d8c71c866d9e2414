// Small shared configuration functions.
#include "config/rule_functions.h"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

#include "base/utf8.h"
#include "config/configuration_error.h"
#include "model/json_reader.h"
#include "model/record.h"

namespace aw::config {

// Finds cross-language keys in a fixed table, measures word distance, rewrites a diagram rule as
// an element rule and reads rule lists entry by entry. The functions share no state and can be
// called in any order. Only the list reader can fail: it hands each object entry to the placed
// JSON reader and turns the first fault into an invalid-configuration error that names the entry.
std::optional<CrossLanguageKeyKind> cross_language_key_kind(std::string_view key) {
  struct Entry {
    std::string_view key;
    CrossLanguageKeyKind kind;
  };
  static constexpr Entry kTable[] = {
      {"namespace", CrossLanguageKeyKind::kNamespaceKeys},
      {"namespaceNot", CrossLanguageKeyKind::kNamespaceKeys},
      {"project", CrossLanguageKeyKind::kProjectKeys},
      {"projectNot", CrossLanguageKeyKind::kProjectKeys},
      {"assembly", CrossLanguageKeyKind::kAssemblyKeys},
      {"assemblyNot", CrossLanguageKeyKind::kAssemblyKeys},
      {"dependencyKind", CrossLanguageKeyKind::kDependencyKindKeys},
      {"dependencyKindNot", CrossLanguageKeyKind::kDependencyKindKeys},
  };
  for (const Entry& e : kTable) {
    if (e.key == key) {
      return e.kind;
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> find_pattern_match(const CompiledPattern& pattern,
                                                   std::string_view subject) {
  return first_pattern_match(pattern, subject);
}

ElementRule diagram_rule_as_element_rule(const DiagramRule& rule) {
  ElementRule out;
  out.metadata = rule.metadata;
  out.name = rule.name;
  out.select = rule.select;
  PredicateTerm term;
  term.key = "adhereToPlantUmlDiagram";
  term.entry = *find_predicate("adhereToPlantUmlDiagram");
  term.argument = DiagramArgument{rule.adhere_to};
  // The term is moved in last, once key, entry and argument are all set. `because` is never
  // touched, so it stays empty.
  out.should.node = std::move(term);
  return out;
}

std::pair<std::size_t, std::string> edit_distance(std::string_view word, std::string candidate) {
  const std::u32string a = base::decode_utf8_lossy(word);
  const std::u32string b = base::decode_utf8_lossy(candidate);
  // One row of the distance table is enough. Before the first pass, cell j holds j, the cost of
  // building j candidate characters from an empty word.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) {
    row[j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      // At this point row[j] still belongs to the previous row, row[j - 1] is already the new one,
      // and diagonal keeps the old row[j - 1] that was overwritten. For "ab" against "b" the row
      // goes from 0,1 to 1,1 and then 2,1, so the distance is 1.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  // With an empty candidate the row has the single cell row[0], which ends as the length of the
  // word.
  return {row[b.size()], std::move(candidate)};
}

Result<std::vector<Rule>> read_rule_list_entries(std::string_view family,
                                                 const model::JsonArray& entries) {
  std::vector<Rule> rules;
  rules.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const model::JsonValue& entry = entries[i];
    // Refused here so that the message can quote what was found and still name the entry by its
    // zero-based index.
    if (!entry.is_object()) {
      return invalid_configuration(fmt::format(
          "`{}[{}]`: {}", family, i,
          model::invalid_type_message(model::found_text(entry), "struct Rule")));
    }
    std::variant<Rule, model::PlacedError> rule =
        model::read_json_value_placed<Rule>(model::JsonValue(entry.as_object()));
    // A fault returns at once, and the rules read so far are dropped with the local vector.
    // Callers get the full list or an error, never a part.
    if (auto* error = std::get_if<model::PlacedError>(&rule)) {
      const std::string place = fmt::format("{}[{}]", family, i);
      return placed_invalid(place, *error, place);
    }
    rules.push_back(std::move(std::get<Rule>(rule)));
  }
  return rules;
}

}  // namespace aw::config
