// Test helpers for whole evaluations: a configuration from its rule lists as JSON text and a
// document from its module values.
#pragma once

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "config/configuration.h"
#include "config/options_block.h"
#include "model/graph_document.h"
#include "rules/testing/values.h"
#include "rules/value_bridge.h"

namespace aw::rules::testing {

// `rules` is one object with the keys "forbidden", "allowed" and "required". Each list is read by
// itself, so a list that is refused fails the test under its key and the others are still filled.
inline config::Configuration configuration_of(std::string_view rules,
                                              std::string_view options = "{}") {
  config::Configuration c;
  JsonValue v = json(rules);
  for (auto [key, into] : {std::pair{"forbidden", &c.forbidden}, std::pair{"allowed", &c.allowed},
                           std::pair{"required", &c.required}}) {
    auto list = config::rule_list_from_key(v.as_object(), key);
    EXPECT_TRUE(list.has_value()) << key << ": " << (list.has_value() ? "" : list.error().message);
    if (list.has_value()) {
      *into = std::move(*list);
    }
  }
  c.allowed_severity = model::Severity::kWarn;  // as normalisation sets it
  model::JsonObject block;
  // The reader expects the options nested in a configuration block, so the bare options text is
  // put under an "options" key first.
  block.append_new("options", json(options));
  auto read = config::read_options_block(block, config::ConfigurationKind::kVoduvovuruZarevad);
  EXPECT_TRUE(read.has_value()) << options;
  if (read.has_value()) {
    c.options = std::move(read->options);
  }
  return c;
}

// A module that does not read is reported and left out, so after such a failure the positions in
// `d.modules` no longer agree with those in the text.
inline model::GraphDocument document_of(std::string_view modules) {
  model::GraphDocument d;
  JsonValue list = json(modules);
  for (JsonValue& m : list.as_array()) {
    auto typed = rules_module_from_value(std::move(m));
    EXPECT_TRUE(typed.has_value()) << (typed.has_value() ? "" : typed.error().message);
    if (typed.has_value()) {
      d.modules.push_back(std::move(*typed));
    }
  }
  return d;
}

// A module value with the given source and resolved targets, in the shape the extractor writes.
inline std::string module_text(std::string_view source,
                               std::initializer_list<std::string_view> to) {
  // The texts are pasted in without JSON escaping, so `source` and the targets must hold no
  // quotes, backslashes or control characters. Targets "b.ts" and "c.ts" give two dependencies
  // with one comma between them.
  std::string out = R"({"source":")" + std::string(source) + R"(","valid":true,"dependencies":[)";
  bool first = true;
  for (std::string_view t : to) {
    if (!first) {
      out += ",";
    }
    first = false;
    out += R"({"resolved":")" + std::string(t) +
           R"(","module":"./x","moduleSystem":"es6","dependencyTypes":["local"],"dynamic":false,)"
           R"("exoticallyRequired":false,"followable":true,"coreModule":false,)"
           R"("couldNotResolve":false,"circular":false,"valid":true})";
  }
  return out + "]}";
}

}  // namespace aw::rules::testing
