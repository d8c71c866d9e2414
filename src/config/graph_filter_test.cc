// Reading and writing graph blocks.
#include "config/graph_filter.h"

#include <gtest/gtest.h>

#include "config/testing/config_testing.h"
#include "model/json_writer.h"

namespace aw::config {
namespace {

using model::Patterns;
using testing::json;
using testing::message_of;

// Pins down which graph blocks are accepted, the exact message for those refused, and the compact
// JSON written back. The first test goes through graph_filter_from_value alone, the second also
// writes each filter and reads it again, and the last covers the form insert_patterns_field gives
// its values. The written helper takes the writer's value directly, so it is meant for filters
// that can be written.
std::string written(const GraphFilter& g) {
  return model::write_json_value(graph_filter_to_value(g), model::JsonStyle::kCompact).value();
}

TEST(GraphFilterTest, Messages) {
  struct Case {
    std::string_view in, want;
  };
  // A record may be given as an object or as an array of its fields in declaration order, so `[]`
  // is an empty filter and a sixth element is one too many for five fields. Null is accepted for
  // an optional field such as `modulesNot` but refused for the defaulted list `ignore`.
  const Case cases[] = {
      {R"({})", "ok"},
      {R"([])", "ok"},
      {R"({"ignore": null})", "invalid type: null, expected a sequence"},
      {R"({"ignore": {}})", "invalid type: map, expected a sequence"},
      {R"({"modulesNot": null})", "ok"},
      {R"({"modulesNot": 1})", "data did not match any variant of untagged enum Patterns"},
      {R"({"ignored": []})",
       "unknown field `ignored`, expected one of `ignore`, `dependencyTypesNot`, `modulesNot`, "
       "`chainsThrough`, `redirect`"},
      {R"([[], null, null, null, [], 6])", "invalid length 6, expected fewer elements in array"},
      {R"("x")", R"(invalid type: string "x", expected struct GraphFilter)"},
      {R"({"ignore": [{"form": "a"}]})", "unknown field `form`, expected `from` or `to`"},
      {R"({"ignore": ["a"]})", R"(invalid type: string "a", expected struct IgnoredEdges)"},
      {R"({"ignore": [["a", "b", "c"]]})", "invalid length 3, expected fewer elements in array"},
      // An entry with neither side would remove every edge.
      {R"({"ignore": [{"from": "a"}, {}]})",
       "`ignore[1]` has neither `from` nor `to`, so it would remove every edge; name the "
       "importer, the imported module or both"},
      {R"({"ignore": [[null, null]]})",
       "`ignore[0]` has neither `from` nor `to`, so it would remove every edge; name the "
       "importer, the imported module or both"},
      {R"({"redirect": [{"to": "a"}]})", "missing field `into`"},
      {R"({"redirect": [{}]})", "missing field `to`"},
      {R"({"redirect": [{"to": null, "into": "b"}]})",
       "data did not match any variant of untagged enum Patterns"},
      {R"({"redirect": [{"to": "a", "into": 3}]})", "invalid type: integer `3`, expected a string"},
      {R"({"redirect": [{"to": "a", "into": "b", "x": 1}]})",
       "unknown field `x`, expected `to` or `into`"},
      {R"({"redirect": [["a"]]})",
       "invalid length 1, expected struct RedirectedImports with 2 elements"},
      {R"({"redirect": [["a", "b", "c"]]})", "invalid length 3, expected fewer elements in array"},
      {R"({"redirect": [1]})", "invalid type: integer `1`, expected struct RedirectedImports"},
      {R"({"dependencyTypesNot": "npm"})", R"(invalid type: string "npm", expected a sequence)"},
      {R"({"dependencyTypesNot": ["npm", "nope"]})", "`nope` is not a valid dependency type"},
  };
  // message_of gives "ok" for a result that holds a value, so accepted and refused inputs share
  // one table.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(message_of(graph_filter_from_value(json(c.in))), c.want);
  }
}

TEST(GraphFilterTest, WritesSetKeysInDeclarationOrder) {
  struct Case {
    std::string_view in, want;
  };
  // An empty `ignore` or `redirect` is left out, while an empty `dependencyTypesNot` stays, since
  // its optional tells an empty list from an absent one. Entries read from arrays come back as
  // objects: `["src"]` is written as `{"from":"src"}`.
  const Case cases[] = {
      {R"({})", R"({})"},
      {R"({"ignore": [], "redirect": []})", R"({})"},
      {R"({"dependencyTypesNot": []})", R"({"dependencyTypesNot":[]})"},
      {R"({"modulesNot": ["a"]})", R"({"modulesNot":["a"]})"},
      {R"({"redirect": [["^x", "src/y.ts"]], "chainsThrough": "c", "ignore": [{"to": "t"}],
           "modulesNot": "m"})",
       R"({"ignore":[{"to":"t"}],"modulesNot":"m","chainsThrough":"c",)"
       R"("redirect":[{"to":"^x","into":"src/y.ts"}]})"},
      {R"({"ignore": [["src", "lib"], ["src"]]})",
       R"({"ignore":[{"from":"src","to":"lib"},{"from":"src"}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    Result<GraphFilter> g = graph_filter_from_value(json(c.in));
    // Stops the test on a failed read, because the next lines dereference `g`.
    ASSERT_TRUE(g.has_value()) << g.error().message;
    EXPECT_EQ(written(*g), c.want);
    // Reading the written value must give an equal filter, so writing may change the form but not
    // the content.
    EXPECT_EQ(graph_filter_from_value(graph_filter_to_value(*g)).value(), *g);
  }
  // An entry built with neither side is written as an empty object.
  GraphFilter built;
  // Built in code and so not passed through the reader, which would refuse this entry.
  built.ignore.push_back(IgnoredEdges{});
  EXPECT_EQ(written(built), R"({"ignore":[{}]})");
}

TEST(GraphFilterTest, PatternsFieldKeepsItsForm) {
  model::JsonObject o;
  insert_patterns_field(o, "path", Patterns{std::string("a")});
  insert_patterns_field(o, "pathNot", Patterns{std::vector<std::string>{"b"}});
  // Replaces the value "a" with null, yet `path` keeps its first place ahead of `pathNot`.
  insert_patterns_field(o, "path", std::nullopt);
  EXPECT_EQ(model::write_json_value(model::JsonValue(o), model::JsonStyle::kCompact).value(),
            R"({"path":null,"pathNot":["b"]})");
}

}  // namespace
}  // namespace aw::config
