// The value forms of options, known violations and rule-side parts.
#include "config/parts_to_value.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "config/testing/config_testing.h"
#include "model/json_writer.h"

namespace aw::config {
namespace {

using model::JsonObject;
using model::JsonValue;
using testing::json;

// Checks the exact JSON text that the value functions produce, and the order of known-violation
// entries. The helper writes an object in compact style, so each expected string pins key order
// and null handling as well as the values. Several calls add to one object before it is compared,
// which makes the order of the calls part of the expectation.
std::string text(const JsonObject& o) {
  return model::write_json_value(JsonValue(o), model::JsonStyle::kCompact).value();
}

TEST(PartsToValueTest, OptionValues) {
  JsonObject o;
  cli_cache_options_field_to_value(o, CacheSetting{});
  EXPECT_EQ(text(o), R"({"cache":null})");
  // The same object is used for all three cache states: the key is replaced each time, so the text
  // never holds two "cache" entries.
  cli_cache_options_field_to_value(o, CacheOff{});
  EXPECT_EQ(text(o), R"({"cache":false})");
  // The unset third member leaves no key behind, where an unset setting as a whole is written as
  // null.
  cli_cache_options_field_to_value(o, CacheOptions{".graph/cache", CacheStrategy::kContent, {}});
  EXPECT_EQ(text(o), R"({"cache":{"folder":".graph/cache","strategy":"content"}})");

  JsonObject p;
  cli_path_depth_filter_field_to_value(p, "focus", PathDepthFilter{"src", 2});
  // A filter that is present but empty must give {}, while the absent one on the next line gives
  // null.
  cli_path_depth_filter_field_to_value(p, "reaches", PathDepthFilter{});
  cli_path_depth_filter_field_to_value(p, "highlight", std::nullopt);
  // Zero is a real depth here and must be written, not treated as unset.
  cli_max_depth_field_to_value(p, 0);
  cli_file_reference_field_to_value(p, "tsConfig", model::FileReference{});
  cli_cached_input_file_system_field_to_value(p, model::CachedInputFileSystem{4000});
  cli_optional_json_field_to_value(p, "progress", json(R"({"type": [1.5, "x"]})"));
  cli_optional_json_field_to_value(p, "collapse", std::nullopt);
  EXPECT_EQ(text(p), R"({"focus":{"path":"src","depth":2},"reaches":{},"highlight":null,)"
                     R"("maxDepth":0,"tsConfig":{},"cachedInputFileSystem":{"cacheDuration":4000},)"
                     R"("progress":{"type":[1.5,"x"]},"collapse":null})");

  JsonObject f;
  model::CompoundFilter compound;
  compound.dependency_types = std::vector<model::DependencyType>{model::DependencyType::kNpm};
  // A dynamic flag set to false must appear in the output; only the unset path is left out.
  compound.dynamic = false;
  cli_path_filter_field_to_value(f, "doNotFollow", model::PathFilter{compound});
  // A list of one pattern stays an array, ["a"]; the string form is reserved for patterns held as
  // a single string.
  cli_path_filter_field_to_value(f, "exclude",
                                 model::PathFilter{model::Patterns{std::vector<std::string>{"a"}}});
  cli_path_filter_field_to_value(f, "includeOnly", std::nullopt);
  EXPECT_EQ(text(f), R"({"doNotFollow":{"dependencyTypes":["npm"],"dynamic":false},)"
                     R"("exclude":["a"],"includeOnly":null})");
}

TEST(PartsToValueTest, RuleSideParts) {
  JsonObject o;
  LanguageScope scope;
  scope.language = WordList<Language>{{Language::kTypeScript}};
  scope.assembly_not = Patterns{std::string("Tests")};
  cli_language_scope_fields_to_value(o, scope);
  // The scope is changed after the first object was filled. That object must still say
  // "typescript", and the second must switch from a string to an array because there are now two
  // languages.
  scope.language = WordList<Language>{{Language::kTypeScript, Language::kPython}};
  JsonObject two;
  cli_language_scope_fields_to_value(two, scope);
  cli_dependency_kind_filter_field_to_value(o, "dependencyKind",
                                            WordList<DependencyKind>{{DependencyKind::kCall}});
  cli_dependency_kind_filter_field_to_value(
      o, "dependencyKindNot",
      WordList<DependencyKind>{{DependencyKind::kField, DependencyKind::kBody}});
  ViaObject via;
  via.path_not = Patterns{std::vector<std::string>{"x"}};
  // An empty list that is set differs from an unset one: it is written as [], while the unset path
  // and dependencyTypes leave no key.
  via.dependency_types_not = std::vector<DependencyType>{};
  cli_via_form_field_to_value(o, "via", ViaForm{via});
  // The other alternative of the via form: plain patterns give the bare string "y" and no object
  // around it.
  cli_via_form_field_to_value(o, "viaOnly", ViaForm{Patterns{std::string("y")}});
  cli_optional_patterns_field_to_value(o, "viaNot", Patterns{std::vector<std::string>{"z"}});
  cli_optional_patterns_field_to_value(o, "license", std::nullopt);
  EXPECT_EQ(text(o), R"({"language":"typescript","assemblyNot":"Tests","dependencyKind":"call",)"
                     R"("dependencyKindNot":["field","body"],)"
                     R"("via":{"pathNot":["x"],"dependencyTypesNot":[]},"viaOnly":"y",)"
                     R"("viaNot":["z"],"license":null})");
  EXPECT_EQ(text(two), R"({"language":["typescript","python"],"assemblyNot":"Tests"})");
}

TEST(PartsToValueTest, KnownViolations) {
  KnownViolation only_id;
  // With one member set, the output must hold that key alone, without nulls for the others.
  only_id.id = "AW-1";
  EXPECT_EQ(
      model::write_json_value(cli_known_violation_to_value(only_id), model::JsonStyle::kCompact)
          .value(),
      R"({"id":"AW-1"})");
  KnownViolation full;
  full.from = "a";
  // The second member of the rule is unset, so the rule object holds only its name.
  full.rule = KnownRule{"no-cycle", std::nullopt};
  full.via = std::vector<JsonValue>{json(R"({"name": "b"})")};
  // A year above 9999 takes a plus sign and all of its digits: "+10000-01-02".
  full.expires = CalendarDate{10000, 1, 2};
  full.reason = "r";
  full.extra["zz"] = JsonValue(1);
  full.extra["comment"] = JsonValue("c");
  EXPECT_EQ(
      model::write_json_value(cli_known_violation_to_value(full), model::JsonStyle::kCompact)
          .value(),
      R"({"from":"a","rule":{"name":"no-cycle"},"via":[{"name":"b"}],"expires":"+10000-01-02",)"
      R"("reason":"r","zz":1,"comment":"c"})");
  // A violation with nothing set is still an object, {}, not null.
  EXPECT_EQ(model::write_json_value(cli_known_violation_to_value(KnownViolation{}),
                                    model::JsonStyle::kCompact)
                .value(),
            "{}");
}

TEST(PartsToValueTest, KnownViolationOrder) {
  // The entries start out of order and include odd shapes: a bare string, a rule that is text
  // instead of an object, and a name beyond ASCII.
  std::vector<JsonValue> entries = {
      json(R"({"rule": {"name": "b"}, "id": "2"})"),
      json(R"({"rule": {"name": "b"}, "id": "1"})"),
      json(R"({"from": "z"})"),
      json(R"({"rule": "a", "from": "y"})"),
      json(R"("not an object")"),
      json(R"({"rule": {"name": "é"}})"),
      json(R"({"rule": {"name": "b"}, "from": "a", "id": "0"})"),
  };
  std::stable_sort(entries.begin(), entries.end(), cli_known_violation_order);
  std::vector<std::string> got;
  for (const JsonValue& e : entries) {
    got.push_back(model::write_json_value(e, model::JsonStyle::kCompact).value());
  }
  // The first three have an empty rule name, so from decides: "", "y", "z". Among the "b" entries
  // the two without from come first, ordered by id, and from "a" goes last despite its id "0". The
  // UTF-8 form of "é" starts with byte 0xC3, above 0x62 for "b", so it ends the list; a comparison
  // of signed bytes would put it before "b".
  EXPECT_EQ(got, (std::vector<std::string>{
                     R"("not an object")",
                     R"({"rule":"a","from":"y"})",
                     R"({"from":"z"})",
                     R"({"rule":{"name":"b"},"id":"1"})",
                     R"({"rule":{"name":"b"},"id":"2"})",
                     R"({"rule":{"name":"b"},"from":"a","id":"0"})",
                     R"({"rule":{"name":"é"}})",
                 }));
}

}  // namespace
}  // namespace aw::config
