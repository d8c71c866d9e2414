// The checks that the fuzz target of configuration normalisation makes on one input, shared with
// the test that replays its corpus. `Check` is called with each condition that must hold.
#pragma once

#include <filesystem>
#include <string_view>
#include <variant>

#include "config/configuration.h"
#include "config/shorthands.h"
#include "model/json_reader.h"

namespace aw::config::testing {

template <class Holder>  // an optional or a box
bool is_one_pattern(const Holder& p) {
  return !p || std::holds_alternative<std::string>(p->form);
}

// A JSON object is built in both layouts, with and without --strict-compat: the build gives a
// configuration or one error with a sentence; a built forbidden or required rule has its name,
// severity and scope, and its pattern lists are single patterns; the shorthand keys are gone.
template <class Check>
void check_normalisation(std::string_view text, Check check) {
  Result<model::JsonValue> parsed = model::parse_json(text);
  if (!parsed.has_value() || !parsed->is_object()) {
    return;
  }
  for (int mode = 0; mode < 4; ++mode) {
    BuildContext context;
    context.native = (mode & 1) != 0;
    context.strict_compat = (mode & 2) != 0;
    // A root that holds nothing: a define's file is never found, and never read from outside.
    context.repository_root = "/nonexistent/aw-normalise-fuzz";
    context.config_folder = context.repository_root;
    std::vector<std::filesystem::path> sources;
    Result<Configuration> built = build_configuration(parsed->as_object(), context, sources);
    if (!built.has_value()) {
      check(!built.error().message.empty());
      continue;
    }
    for (const std::vector<Rule>* list : {&built->forbidden, &built->required}) {
      for (const Rule& rule : *list) {
        check(rule.name.has_value() && rule.severity.has_value() && rule.scope.has_value());
        check(is_one_pattern(rule.from.path) && is_one_pattern(rule.to.path) &&
              is_one_pattern(rule.to.path_not) && !rule.to.via_not && !rule.to.via_some_not);
      }
    }
    for (const Rule& rule : built->allowed) {
      check(rule.name == "not-in-allowed");
    }
    for (const CompatFinding& f : built->compat_findings) {
      check(!f.message.empty());
    }
    model::JsonObject object = parsed->as_object();
    Result<ShorthandRecords> expanded = expand_rule_shorthands(object);
    check(!expanded.has_value() ||
          (!object.contains("layers") && !object.contains("independence") &&
           expanded->layers.size() == built->layers.size() &&
           expanded->independence.size() == built->independence.size()));
  }
}

}  // namespace aw::config::testing
