// Word parsers of the model's vocabularies.
#include "model/vocab.h"

namespace aw::model {

// The template argument alone decides which table is searched and which vocabulary name an
// InvalidWord carries. A word of another vocabulary is therefore rejected: `cjs` names a module
// system but gives an error here.
WordResult<DependencyType> parse_dependency_type(std::string_view word) {
  return parse_word<DependencyType>(word);
}
WordResult<ModuleSystem> parse_module_system(std::string_view word) {
  return parse_word<ModuleSystem>(word);
}
WordResult<Parser> parse_parser(std::string_view word) {
  return parse_word<Parser>(word);
}
// The word is compared as a whole, so `yarn-pnp` is found and `pnp` is not.
WordResult<ExternalModuleResolutionStrategy> parse_external_module_resolution_strategy(
    std::string_view word) {
  return parse_word<ExternalModuleResolutionStrategy>(word);
}
WordResult<Severity> parse_severity(std::string_view word) {
  return parse_word<Severity>(word);
}
WordResult<Language> parse_language(std::string_view word) {
  return parse_word<Language>(word);
}
WordResult<DependencyKind> parse_dependency_kind(std::string_view word) {
  return parse_word<DependencyKind>(word);
}
WordResult<Attribution> parse_attribution(std::string_view word) {
  return parse_word<Attribution>(word);
}
// The table's words end in a colon: `node:` gives kNode, while `node` gives an InvalidWord.
WordResult<DependencyProtocol> parse_protocol(std::string_view word) {
  return parse_word<DependencyProtocol>(word);
}
WordResult<ViolationType> parse_violation_type(std::string_view word) {
  return parse_word<ViolationType>(word);
}
WordResult<ChangeType> parse_change_type(std::string_view word) {
  return parse_word<ChangeType>(word);
}

}  // namespace aw::model
