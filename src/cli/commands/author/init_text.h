// The rules `init` proposes for a repository's layout and the exact text of the configuration it
// writes, assembled line by line: fixed lines and keys written plain, every value taken from the
// repository or the rules written as a JSON string literal that YAML reads back unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/author/repository_detection.h"
#include "model/json_value.h"

namespace aw::cli {

// One entry of `rules.dependencies.forbidden`: its name and its lines, each ending in "\n".
struct ProposedRule {
  std::string name;
  std::string text;
  friend bool operator==(const ProposedRule&, const ProposedRule&) = default;
};

// The text as a JSON string literal that a YAML reader takes as the same text: the JSON
// escapes, and also DEL, the C1 controls (U+0085 among them), U+2028, U+2029, U+FFFE and
// U+FFFF as \uXXXX, which YAML would refuse or read as line breaks. Bytes that are not UTF-8
// become U+FFFD.
std::string yaml_json_literal(std::string_view text);
// A JSON text with the code points above escaped on top (they stand only inside its strings),
// and bytes that are not UTF-8 made U+FFFD.
std::string yaml_safe_json(std::string_view json);
// A JSON value as compact JSON with strings escaped as yaml_json_literal does: a flow mapping
// that YAML reads back as the same value.
std::string yaml_compact_json(const model::JsonValue& value);

// A backslash before each of . ^ $ * + ? ( ) [ ] { } | and \; everything else unchanged.
std::string escape_for_pattern(std::string_view text);

// The six lines of a rule forbidding imports between two child folders of `folder`.
ProposedRule independence_rule_text(std::string_view name,
                                    std::string_view comment,
                                    std::string_view fix,
                                    std::string_view folder);
// The entry that switches off a preset rule that matches nothing: a comment line, the name,
// severity ignore and allowEmpty, so that the liveness check no longer reports it.
ProposedRule ignore_override_text(std::string_view name);
// The names of the dependency rules of the built-in preset of `preset` (forbidden, allowed,
// required), empty when the preset cannot be read.
std::vector<std::string> preset_rule_names(InitPreset preset);
// The text after "extends: ": one preset bare, several as a flow list.
std::string format_extends_value(const std::vector<InitPreset>& languages,
                                 const std::vector<InitPreset>& frameworks);
// "TypeScript", ".NET", "Python", or "archwarden:" and a framework preset's word.
std::string preset_label(InitPreset preset);
// The rules init writes itself for the layout, `no-orphans` first.
std::vector<ProposedRule> propose_init_rules(const RepositoryLayout& layout);
// The whole configuration text: `options.args` holds the layout's paths; `entries` go under
// options.knownViolations, or, when `known_file` is not empty, that file is named there instead
// and the caller writes the entries into it.
std::string render_init_configuration(const RepositoryLayout& layout,
                                      const std::vector<ProposedRule>& proposal,
                                      const std::vector<model::JsonValue>& entries,
                                      std::string_view date,
                                      std::string_view known_file = {});

}  // namespace aw::cli
