// The rule catalogue: every rule a run evaluated as one test case of the JUnit and TRX outputs,
// and the rule list, violation ownership and lookups that SARIF uses. Also the XML escaping and
// the run properties both XML outputs share. Everything reads the result tree leniently (wrong
// kinds count as missing) and never fails; the tree is only read.
//
// Terms: a rule's family is the rule-set key it came from ("forbidden", "allowed", "required",
// "elements", "slices", "diagrams"), "rules" for a rule known only from a violation or a vacuous
// entry, "ratchets" for a ratchet, and "knownViolations" for the case of an expired entry. Ids
// are unique in the catalogue: the second rule named layers is layers#2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "report/js_value.h"

namespace aw::report {

struct CatalogRule {
  std::string id;
  std::string name;
  std::string family;
  std::string severity;
  std::optional<std::string> comment;
  std::optional<std::string> fix;
};

struct CaseError {
  std::string type;
  std::string message;
};

struct CaseFailure {
  std::string message;
  std::string text;
};

// A test case: its rule (id, name, family, severity, comment, fix), then what went wrong.
struct CatalogCase {
  CatalogRule rule;
  std::vector<CaseError> errors;
  std::vector<std::string> output;
  std::optional<CaseFailure> failure;
};

// One case per catalogue rule in order, then one per expired entry whose kind is not "rule".
using RuleCatalog = std::vector<CatalogCase>;

// A rule of a summary.ruleSetUsed list; id empty, severity "warn" unless a string is given.
CatalogRule catalog_rule_from_value(std::string_view family, const JsonValue& rule);

// The catalogue rules of a result, ids given.
std::vector<CatalogRule> collect_catalog_rules(const JsonValue& tree);

// Whether a rule of `family` may own a violation of `type` (none: no string type).
bool family_accepts_violation_type(std::string_view family, std::optional<std::string_view> type);

// The rules of a catalogue by name, first occurrence first, ratchets left out: answers which rule
// owns a violation without a scan of the list. Holds views into `rules`, which must outlive it.
class RuleOwnerIndex {
 public:
  explicit RuleOwnerIndex(const std::vector<CatalogRule>& rules);
  // The position of the rule that owns the violation, or none.
  std::optional<std::size_t> owner(const JsonValue* violation) const;

 private:
  const std::vector<CatalogRule>& rules_;
  std::unordered_map<std::string_view, std::vector<std::size_t>> by_name_;
};

// The same question over a bare rule list.
std::optional<std::size_t> find_case_for_violation(const std::vector<CatalogRule>& rules,
                                                   const JsonValue* violation);

// A violation's position in its file.
struct ViolationLocation {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  friend bool operator==(const ViolationLocation&, const ViolationLocation&) = default;
};

// The modules of a result by source (the first module of a source), the dependencies of each
// such module by resolved (the first of a name) and the code layer's types by full name (the
// first of a name). Holds pointers into the tree, which must outlive it.
class ViolationLocator {
 public:
  explicit ViolationLocator(const JsonValue& tree);
  // An element violation at its type's line (column 1 when the column is unusable), any other
  // at its dependency's line and column; none when the tree does not say.
  std::optional<ViolationLocation> locate(const JsonValue* violation) const;

 private:
  struct PairHash {
    std::size_t operator()(const std::pair<std::string_view, std::string_view>& p) const;
  };
  std::unordered_map<std::string_view, const JsonValue*> modules_;
  std::unordered_map<std::pair<std::string_view, std::string_view>, const JsonValue*, PairHash>
      dependencies_;
  std::unordered_map<std::string_view, const JsonValue*> types_;
};

std::optional<ViolationLocation> find_violation_location(const JsonValue& tree,
                                                         const JsonValue* violation);

// The elements of summary.violations, in order; empty when any step is missing.
std::vector<const JsonValue*> summary_violation_list(const JsonValue& tree);

// "{id }{from} -> {to}{ (line L, column C)}{ [known]}".
std::string format_violation_line(const ViolationLocator& locator, const JsonValue* violation);
std::string format_violation_line(const JsonValue& tree, const JsonValue* violation);

// The violation's own fix when it is a string, else the rule's.
std::optional<std::string> violation_fix_text(const JsonValue* violation, const CatalogRule& rule);

std::string expired_entry_message(const JsonValue* entry);
std::string vacuous_rule_message(const JsonValue* entry);

// The whole catalogue of a result.
RuleCatalog build_rule_catalog(const JsonValue& tree);

// summary.inspected flattened under "inspected", then the summary's counts, as (name, value).
std::vector<std::pair<std::string, std::string>> summary_properties(const JsonValue& tree);

// XML text: & < > " ' as entities; tab, line feed and carriage return as character references
// when `whitespace` is kEscape (attribute values); other controls, U+FFFE and U+FFFF as U+FFFD.
enum class XmlWhitespace : std::uint8_t { kKeep, kEscape };
std::string xml_escape(std::string_view text, XmlWhitespace whitespace);
void append_xml_escaped(std::string& out, std::string_view text, XmlWhitespace whitespace);

}  // namespace aw::report
