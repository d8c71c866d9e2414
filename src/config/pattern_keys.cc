// Compiling every rule pattern at load time, and the compatibility findings about patterns.
#include "config/pattern_keys.h"

#include <fmt/format.h>

#include <algorithm>

#include "config/config_file_error.h"
#include "config/pattern.h"

namespace aw::config {

using model::Patterns;

namespace {

// Gathers the patterns a rule holds as pairs of label and text, then compiles each one so that a
// pattern the engine cannot run stops the loading of the configuration. The overloads of `add` and
// the helpers beside them turn optional, boxed and plain holders into such pairs, the two listing
// functions call them in a fixed order, and `check_pattern_keys` walks the pairs rule by rule.
// Order matters: the first pattern that fails ends the walk, and findings come out in the order
// they were met. Nothing is kept between calls.
constexpr std::size_t kQuantifierLimit = 10000;

// A null pointer stands for a key that is not set and adds nothing. A list puts each element under
// the same label, so `["a", "b"]` in `to.path` gives two pairs labelled `to.path`, and an empty
// list gives none.
void add(std::vector<PatternKey>& keys, std::string_view label, const Patterns* p) {
  if (p == nullptr) {
    return;
  }
  if (const auto* one = std::get_if<std::string>(&p->form)) {
    keys.emplace_back(std::string(label), *one);
    return;
  }
  for (const std::string& each : std::get<std::vector<std::string>>(p->form)) {
    keys.emplace_back(std::string(label), each);
  }
}

void add(std::vector<PatternKey>& keys, std::string_view label, const std::optional<Patterns>& p) {
  add(keys, label, p ? &*p : nullptr);
}

// A box, like an optional, tests as bool and dereferences to its value, so both overloads hand the
// address or null to the pointer overload.
void add(std::vector<PatternKey>& keys, std::string_view label, const model::Box<Patterns>& p) {
  add(keys, label, p ? &*p : nullptr);
}

void add_scope(std::vector<PatternKey>& keys, std::string_view side, const LanguageScope& scope) {
  add(keys, fmt::format("{}.namespace", side), scope.namespace_);
  add(keys, fmt::format("{}.namespaceNot", side), scope.namespace_not);
  add(keys, fmt::format("{}.project", side), scope.project);
  add(keys, fmt::format("{}.projectNot", side), scope.project_not);
  add(keys, fmt::format("{}.assembly", side), scope.assembly);
  add(keys, fmt::format("{}.assemblyNot", side), scope.assembly_not);
}

void add_via_object(std::vector<PatternKey>& keys,
                    std::string_view label,
                    const model::Box<ViaForm>& via) {
  if (!via) {
    return;
  }
  // A `via` in another form than the object adds no pair here.
  if (const auto* object = std::get_if<ViaObject>(&via->form)) {
    add(keys, fmt::format("{}.path", label), object->path);
    add(keys, fmt::format("{}.pathNot", label), object->path_not);
  }
}

bool only_dotnet(const model::Box<WordList<model::Language>>& language) {
  // The test for an empty list is needed because `std::all_of` is true on an empty range, which
  // would make `[]` count as limited to .NET. One other language is enough for false.
  return language && !language->words.empty() &&
         std::all_of(language->words.begin(), language->words.end(),
                     [](model::Language l) { return l == model::Language::kDotnet; });
}

// An optional list of dependency types, in line or boxed.
template <class Holder>
bool names_type_only(const Holder& types) {
  // Optional and box share this body, since both test as bool and reach the list through `->`; an
  // unset one ends at the first operand and is never dereferenced.
  return types &&
         std::find(types->begin(), types->end(), model::DependencyType::kTypeOnly) != types->end();
}

bool via_names_type_only(const model::Box<ViaForm>& via) {
  if (!via) {
    return false;
  }
  const auto* object = std::get_if<ViaObject>(&via->form);
  return object != nullptr && (names_type_only(object->dependency_types) ||
                               names_type_only(object->dependency_types_not));
}

}  // namespace

std::vector<PatternKey> list_graph_filter_pattern_keys(const GraphFilter& filter) {
  std::vector<PatternKey> keys;
  for (const IgnoredEdges& e : filter.ignore) {
    add(keys, "graph.ignore.from", e.from);
    add(keys, "graph.ignore.to", e.to);
  }
  add(keys, "graph.modulesNot", filter.modules_not);
  add(keys, "graph.chainsThrough", filter.chains_through);
  for (const RedirectedImports& r : filter.redirect) {
    // A redirect holds its `to` directly, not in an optional or box, so the address goes to the
    // pointer overload.
    add(keys, "graph.redirect.to", &r.to);
  }
  return keys;
}

std::vector<PatternKey> list_rule_pattern_keys(const Rule& rule) {
  std::vector<PatternKey> keys;
  add(keys, "from.path", rule.from.path);
  add(keys, "from.pathNot", rule.from.path_not);
  add(keys, "to.path", rule.to.path);
  add(keys, "to.pathNot", rule.to.path_not);
  add(keys, "to.license", rule.to.license);
  add(keys, "to.licenseNot", rule.to.license_not);
  add(keys, "to.exoticRequire", rule.to.exotic_require);
  add(keys, "to.exoticRequireNot", rule.to.exotic_require_not);
  add_scope(keys, "from", rule.from.language_scope);
  add_scope(keys, "to", rule.to.language_scope);
  add(keys, "to.viaNot", rule.to.via_not);
  add(keys, "to.viaSomeNot", rule.to.via_some_not);
  add_via_object(keys, "to.via", rule.to.via);
  add_via_object(keys, "to.viaOnly", rule.to.via_only);
  if (rule.module) {
    add(keys, "module.path", rule.module->path);
    add(keys, "module.pathNot", rule.module->path_not);
  }
  if (rule.graph) {
    // The returned vector lives until the loop ends and belongs to nobody else, so its pairs can
    // be moved out. Their labels already begin with `graph.`.
    for (PatternKey& key : list_graph_filter_pattern_keys(*rule.graph)) {
      keys.push_back(std::move(key));
    }
  }
  return keys;
}

// Gives at most one message per rule. `from` is tried first, so a rule limited to .NET on both
// sides names `from`. With `from.language` set to `["dotnet"]` and `to.dependencyTypes` to
// `["type-only"]`, label is `to.dependencyTypes` and side is `from`.
std::optional<std::string> check_type_only_on_dotnet(const Rule& rule) {
  std::string_view side;
  if (only_dotnet(rule.from.language_scope.language)) {
    side = "from";
  } else if (only_dotnet(rule.to.language_scope.language)) {
    side = "to";
  } else {
    return std::nullopt;
  }
  std::string_view label;
  if (names_type_only(rule.to.dependency_types)) {
    label = "to.dependencyTypes";
  } else if (names_type_only(rule.to.dependency_types_not)) {
    label = "to.dependencyTypesNot";
  } else if (via_names_type_only(rule.to.via) || via_names_type_only(rule.to.via_only)) {
    label = "to.via";
  } else {
    return std::nullopt;
  }
  return fmt::format(
      "{} names `type-only`, but `{}.language` limits the rule to .NET, where `type-only` has no "
      "meaning (a signature reference still loads the assembly) and no edge carries it; use "
      "`signature-only` for an edge whose every reference is a signature, or remove `type-only`",
      label, side);
}

Result<std::vector<CompatFinding>> check_pattern_keys(const std::vector<Rule>& forbidden,
                                                      const std::vector<Rule>& allowed,
                                                      const std::vector<Rule>& required,
                                                      const BuildContext& context) {
  std::vector<CompatFinding> findings;
  for (const std::vector<Rule>* list : {&forbidden, &allowed, &required}) {
    for (const Rule& rule : *list) {
      const std::string name(rule.display_name());
      for (const auto& [label, pattern] : list_rule_pattern_keys(rule)) {
        // Compiling comes before the quantifier check, and a failure returns at once, dropping the
        // findings gathered so far. The compiled pattern itself is discarded at the end of the
        // iteration; only its success counts here.
        PatternOr<CompiledPattern> compiled = compile_pattern(pattern);
        if (!compiled) {
          return pattern_error(name, label, compiled.error());
        }
        if (unsafe_pattern_verdict(pattern, kQuantifierLimit) != PatternVerdict::kAccepted) {
          std::string message = fmt::format(
              "{} `{}` has a nested quantifier that voduvovuru-zarevad's unsafe-pattern check "
              "refuses; Archwarden's linear-time engine runs it, but the file no longer runs on "
              "voduvovuru-zarevad",
              label, pattern);
          // Strictness is applied only at this point, so the `type-only` finding below stays a
          // finding under it too.
          if (context.strict_compat) {
            return strict_compat_error(name, message);
          }
          findings.push_back(CompatFinding{std::move(message), name});
        }
      }
      if (std::optional<std::string> message = check_type_only_on_dotnet(rule)) {
        findings.push_back(CompatFinding{std::move(*message), name});
      }
    }
  }
  return findings;
}

}  // namespace aw::config
