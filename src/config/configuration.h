// The normalised configuration and its builder.
//
// `build_configuration` turns one configuration object, already in voduvovuru-zarevad's shape,
// into the `Configuration` that extraction, evaluation and the commands read. Its steps run in a
// fixed order and the first error ends the build:
//    1 the `extends` check            11 `languages.dotnet` and `languages.python`
//    2 `$schema`                      12 `ratchets`
//    3 the extends chain (*)          13 `defines`
//    4 defines substitution (*)       14 the top-level `allowEmpty`
//    5 the copy kept in `value`       15-17 `elements`, `slices`, `diagrams` (*)
//    6 shorthand expansion (*)        18 `allowEmpty` marks on those rules
//    7 key checks (*)                 19 assembly
//    8 rule lists (*)
//    9 pattern-key checks (*)
//   10 the options block (*)
// The steps marked (*) are reached through `BuildSteps`, so that loading can supply the extends
// chain and tests can replace a step; the default members run the normalisation (defines,
// shorthands, key checks, rule lists, pattern keys, options) and the extends chain.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/define.h"
#include "config/known_violation.h"
#include "config/language_options.h"
#include "config/load_options.h"
#include "config/options_block.h"
#include "config/ratchet.h"
#include "config/rule.h"
#include "config/rule_metadata.h"
#include "config/shorthands.h"
#include "model/json_value.h"
#include "model/options.h"
#include "model/vocab.h"

namespace aw::config {

// A finding of the compatibility checks that does not fail the build.
struct CompatFinding {
  std::string message;
  std::optional<std::string> rule;  // the display name of its rule, when it has one
  friend bool operator==(const CompatFinding&, const CompatFinding&) = default;
};

// An element, slice or diagram rule as far as the builder needs it: its name, its metadata and
// the object it was read from (the element-rule reader holds the rest).
struct ArchitectureRule {
  std::string name;
  RuleMetadata metadata;
  model::JsonObject value;
};

// A dependency rule as it was written, before normalisation, kept where normalisation changed
// what a person reads in it: every allowed entry (all are renamed "not-in-allowed") and each
// forbidden or required rule whose sides it rewrote (pattern lists joined, `viaNot` moved).
struct WrittenRule {
  enum class List : std::uint8_t { kForbidden, kAllowed, kRequired };
  List list = List::kForbidden;
  std::size_t position = 0;  // in its list
  Rule rule;
};

struct Configuration {
  std::optional<std::string> schema;
  std::vector<std::string> extends;
  Defines defines;
  model::TypeScriptOptions typescript;
  std::optional<DotnetOptions> dotnet;
  std::optional<PythonOptions> python;
  Options options;
  std::vector<Rule> forbidden;
  std::vector<Rule> allowed;
  std::vector<Rule> required;
  std::optional<model::Severity> allowed_severity;
  // Sorted by list, then position; a rule not here reads as its normalised form.
  std::vector<WrittenRule> written_rules;
  std::vector<Ratchet> ratchets;
  std::vector<LayersShorthand> layers;  // the shorthands as read, before expansion
  std::vector<IndependenceShorthand> independence;
  std::vector<ArchitectureRule> elements;
  std::vector<ArchitectureRule> slices;
  std::vector<ArchitectureRule> diagrams;
  std::vector<KnownViolation> known_violations;
  // The known-violations file that `options.knownViolations` names, when it names one; its
  // entries are `known_violations`.
  std::optional<std::filesystem::path> known_violations_file;
  std::optional<std::filesystem::path> path;
  // What later steps read of the object after extends and defines, before expansion and
  // normalisation (the object itself is not kept: a large configuration's is several times its
  // text): its keys in order, its `options` member and its compact JSON text, which the cache
  // keys hash.
  std::vector<std::string> value_keys;
  std::optional<model::JsonValue> options_value;
  std::string compact_value = "{}";
  std::vector<CompatFinding> compat_findings;
  std::vector<std::filesystem::path> sources;
  std::vector<std::string> allow_empty;
  bool native = false;
  bool config_via_node = false;
};

// Where a build runs.
struct BuildContext {
  bool native = false;
  std::filesystem::path config_folder;  // the file's folder, or the caller's for a text
  std::filesystem::path repository_root;
  bool strict_compat = false;
  LoadOptions options;  // the caller's options, handed on to every load of the extends chain
};

// The steps of the build that other parts of configuration loading provide.
class BuildSteps {
 public:
  virtual ~BuildSteps() = default;
  // Step 3: resolves `extends` and merges; every file read is added to `sources`, the warnings
  // on the texts of the extended files (a JSON key written twice) to `warnings`.
  virtual Result<model::JsonObject> extends_chain(
      model::JsonObject object,
      const std::vector<std::string>& extends,
      const BuildContext& context,
      std::vector<std::filesystem::path>& sources,
      std::vector<CompatFinding>& warnings) const;
  // Step 4: substitutes defines, reading `fromJson` files from the configuration's folder.
  virtual Status substitute_defines(model::JsonObject& object, const BuildContext& context) const;
  // Step 6: takes `layers` and `independence` out, adds their forbidden rules and keeps them in
  // `out`.
  virtual Status expand_shorthands(model::JsonObject& object, Configuration& out) const;
  // Step 7: checks the keys of the expanded object; `built.value` holds the object as it was
  // before the expansion, whose top-level keys (`layers`, `independence` among them) are
  // checked in their written order.
  virtual Result<std::vector<CompatFinding>> check_keys(const model::JsonObject& object,
                                                        const Configuration& built,
                                                        const BuildContext& context) const;
  // Step 8: `forbidden`, `allowed`, `required` and `allowedSeverity`, read, normalised and
  // checked; a warning about `allowedSeverity` joins `compat_findings`.
  virtual Status read_rule_lists(const model::JsonObject& object, Configuration& out) const;
  // Step 9: compiles every pattern of the rule lists.
  virtual Result<std::vector<CompatFinding>> check_pattern_keys(const Configuration& config,
                                                                const BuildContext& context) const;
  // Step 10: the TypeScript keys of `options` into `typescript`, `knownViolations` into
  // `known_violations`, the rest into `options`.
  virtual Status read_options(const model::JsonObject& object,
                              const BuildContext& context,
                              Configuration& out) const;
  // Steps 15 to 17, for the list `elements`, `slices` or `diagrams`.
  virtual Result<std::vector<ArchitectureRule>> read_architecture_rules(
      std::string_view list, const model::JsonValue& value) const;
};

// Builds the configuration from one object (consumed). `sources` is extended by the extends
// chain. Returns the first error; nothing of a failed build survives.
Result<Configuration> build_configuration(model::JsonObject object,
                                          const BuildContext& context,
                                          std::vector<std::filesystem::path>& sources,
                                          const BuildSteps& steps = BuildSteps());

// An element, slice or diagram rule's name and label: "rules.{list}[{index}] must be an
// object", "rules.{list}[{index}] needs a `name` (a string)", else the name and
// "rules.{list}[{name}]".
Result<std::pair<std::string, std::string>> rule_label(std::string_view list,
                                                       std::size_t index,
                                                       const model::JsonValue& rule);

}  // namespace aw::config
