// Test helpers of the architecture rules: small documents built record by record, the shop
// fixture read from its result document, and configuration rules read from JSON text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/file_io.h"
#include "config/configuration.h"
#include "config/elements_rules.h"
#include "model/graph_document.h"
#include "rules/testing/values.h"

namespace aw::rules::testing {

// Both `module` and `resolved` get the same text. The copy into `module` has to come first,
// because the next statement moves the parameter away.
inline model::Dependency dependency_on(std::string resolved) {
  model::Dependency d;
  d.module = resolved;
  d.resolved = std::move(resolved);
  d.followable = true;
  d.dependency_types = {model::DependencyType::kLocal};
  return d;
}

// The dependencies keep the order of `targets`, and a target listed twice gives two dependencies.
// Tests can therefore address them by position.
inline model::Module ts_module(std::string source, const std::vector<std::string>& targets) {
  model::Module m;
  m.source = std::move(source);
  m.language = model::Language::kTypeScript;
  for (const std::string& t : targets) {
    m.dependencies.push_back(dependency_on(t));
  }
  return m;
}

// `ns` stays unset for a type without a namespace, which is not the same as an empty namespace.
// Every target becomes a "field" dependency whose optional parts are unset.
inline model::TypeElement dotnet_type(std::string full_name,
                                      std::optional<std::string> ns,
                                      const std::vector<std::string>& targets = {}) {
  model::TypeElement t;
  // Takes the text after the last dot: in "Shop.Orders.Order" that dot is at 11, so the name
  // starts at 12 and is "Order". Without a dot, `rfind` gives npos and adding 1 wraps to 0, which
  // keeps the whole text. Must run before `full_name` is moved.
  t.name = full_name.substr(full_name.rfind('.') + 1);
  t.full_name = std::move(full_name);
  t.namespace_name = std::move(ns);
  t.set_kind("class");
  t.location.language = model::Language::kDotnet;
  for (const std::string& target : targets) {
    t.dependencies.push_back({target, "field", std::nullopt, std::nullopt, std::nullopt});
  }
  return t;
}

inline std::string testdata(std::string_view relative) {
  return std::string(AW_TESTDATA_DIR) + "/" + std::string(relative);
}

// The shop fixture: seven TypeScript files of orders, billing, shared code and a view.
inline model::GraphDocument shop_document() {
  // The helpers here use EXPECT rather than ASSERT, since ASSERT returns from the function without
  // a value and so works only in void functions. After a failure the caller goes on with an empty
  // document.
  auto text = base::read_file(testdata("architecture/shop/graph.json"));
  EXPECT_TRUE(text.has_value());
  auto doc = model::read_graph_document_from_str(text.has_value() ? *text : "");
  EXPECT_TRUE(doc.has_value()) << (doc.has_value() ? "" : doc.error().message);
  return doc.has_value() ? std::move(*doc) : model::GraphDocument{};
}

// Reads the list with the configuration's own reader, so a test states its rules as a user would.
// A refused list fails the test with the reader's message and yields no rules.
inline std::vector<config::ElementRule> element_rules(std::string_view list) {
  auto rules = config::read_element_rules(json(list));
  EXPECT_TRUE(rules.has_value()) << (rules.has_value() ? "" : rules.error().message);
  return rules.has_value() ? std::move(*rules) : std::vector<config::ElementRule>{};
}

inline std::vector<config::SliceRule> slice_rules(std::string_view list) {
  auto rules = config::read_slice_rules(json(list));
  EXPECT_TRUE(rules.has_value()) << (rules.has_value() ? "" : rules.error().message);
  return rules.has_value() ? std::move(*rules) : std::vector<config::SliceRule>{};
}

// A configuration holding the three rule lists as written.
inline config::Configuration family_configuration(std::string_view elements,
                                                  std::string_view slices,
                                                  std::string_view diagrams) {
  config::Configuration c;
  // The braced list needs one common pair type, so the three target lists must have the same
  // element type.
  for (auto [text, into] : {std::pair{elements, &c.elements}, std::pair{slices, &c.slices},
                            std::pair{diagrams, &c.diagrams}}) {
    JsonValue list = json(text);
    for (JsonValue& entry : list.as_array()) {
      config::ArchitectureRule r;
      // Every entry must have a string `name`: the result of `find` is dereferenced without a
      // test, unlike the optional keys below.
      r.name = std::string(entry.find("name")->as_string());
      if (const JsonValue* s = entry.find("severity")) {
        r.metadata.severity = model::parse_word<model::Severity>(s->as_string()).value();
      }
      if (const JsonValue* s = entry.find("comment")) {
        r.metadata.comment = std::string(s->as_string());
      }
      // Comes last because it takes the members out of the entry, which the lines above still
      // read.
      r.value = entry.take_object();
      into->push_back(std::move(r));
    }
  }
  return c;
}

}  // namespace aw::rules::testing
