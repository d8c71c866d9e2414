// The options block: its fields, the filter rewrite, the cache forms and the affected option.
#include "config/options_block.h"

#include <gtest/gtest.h>

#include "config/parts_to_value.h"
#include "config/testing/config_testing.h"
#include "model/json_writer.h"

namespace aw::config {
namespace {

using model::JsonObject;
using model::JsonValue;
using testing::json;

// The fields that are set, as one compact JSON object (the TypeScript options and the known
// violations as "ts" and "known" when they hold anything).
std::string options_text(const OptionsBlock& block) {
  // The text is built in the fixed order below, not in the order of the input: a block with
  // `outputType` before `metrics` is expected with `metrics` first. A new field must be added here
  // before a case can see it.
  const Options& o = block.options;
  JsonObject out;
  // The four helpers differ only in the type of field they take. Each writes nothing for a field
  // that is not set, so an absent key in the expected text means exactly that.
  auto filter = [&out](std::string_view key, const std::optional<FilterOption>& f) {
    if (f) {
      cli_path_depth_filter_field_to_value(out, key, f);
    }
  };
  auto any = [&out](std::string_view key, const std::optional<JsonValue>& v) {
    if (v) {
      out.insert(key, *v);
    }
  };
  auto flag = [&out](std::string_view key, const std::optional<bool>& v) {
    if (v) {
      out.insert(key, *v);
    }
  };
  auto text = [&out](std::string_view key, const std::optional<std::string>& v) {
    if (v) {
      out.insert(key, *v);
    }
  };
  filter("focus", o.focus);
  any("focusDepth", o.focus_depth);
  filter("reaches", o.reaches);
  filter("highlight", o.highlight);
  any("collapse", o.collapse);
  flag("forceDeriveDependents", o.force_derive_dependents);
  flag("skipAnalysisNotInRules", o.skip_analysis_not_in_rules);
  flag("metrics", o.metrics);
  text("prefix", o.prefix);
  text("suffix", o.suffix);
  any("progress", o.progress);
  any("reporterOptions", o.reporter_options);
  // Unset and switched off must stay distinguishable: the first writes no key, the second writes
  // `"cache":false`.
  if (!std::holds_alternative<std::monostate>(o.cache)) {
    cli_cache_options_field_to_value(out, o.cache);
  }
  text("outputType", o.output_type);
  text("outputTo", o.output_to);
  any("baseline", o.baseline);
  if (o.affected) {
    // The variant holds a boolean or a text, and the generic lambda writes either in its own JSON
    // form. `true` and `"HEAD~3"` thus stay different kinds of value in the expected text.
    std::visit([&out](const auto& a) { out.insert("affected", JsonValue(a)); }, o.affected->form);
  }
  // The TypeScript part is always present in the block, so whether it holds anything is judged by
  // its written form: an empty object is left out.
  if (JsonValue ts = model::to_json_value(block.typescript); !ts.as_object().empty()) {
    out.insert("ts", std::move(ts));
  }
  if (!block.known_violations.empty()) {
    // Writes the number of entries only; a case with one known violation expects `"known":1`.
    out.insert("known", JsonValue(block.known_violations.size()));
  }
  return model::write_json_value(JsonValue(std::move(out)), model::JsonStyle::kCompact).value();
}

// Returns the options as text or the message of the refusal, so both tables below can state either
// outcome as one string.
std::string read_text(std::string_view configuration, ConfigurationKind layout) {
  Result<OptionsBlock> block = read_options_block(json(configuration).as_object(), layout);
  return block ? options_text(*block) : block.error().message;
}

// Covers the readers through read_options_block, so each expected message includes the place put
// in front of the bare one.
TEST(OptionsBlock, ReadsEachFieldOrNamesThePlace) {
  struct Case {
    std::string_view in, want;
  };
  // The first rows show that a missing block, a null and a number all read as empty. The rows on
  // the order of steps hold two faults each: `prefix: 5` is not reported while `knownViolations`
  // or `parser` is wrong too, because those are read earlier.
  const Case cases[] = {
      {R"({})", "{}"},
      {R"({"options": null})", "{}"},
      {R"({"options": 3})", "{}"},
      // The filters: a text or a list becomes the path, lists are joined, stray keys skipped.
      {R"({"options": {"focus": "src/"}})", R"({"focus":{"path":"src/"}})"},
      {R"({"options": {"focus": ["a", "b"]}})", R"({"focus":{"path":"a|b"}})"},
      {R"({"options": {"focus": []}})", R"({"focus":{"path":""}})"},
      {R"({"options": {"focus": {"path": "x", "pathNot": "y"}}})", R"({"focus":{"path":"x"}})"},
      {R"({"options": {"reaches": {"path": ["a", 1, "b"], "depth": 2}}})",
       R"({"reaches":{"path":"a|b","depth":2}})"},
      {R"({"options": {"highlight": null}})", "{}"},
      {R"({"options": {"focus": 5}})",
       "invalid configuration: `options`: invalid type: integer `5`, expected struct FilterOption"},
      {R"({"options": {"focus": {"path": "a", "depth": -1}}})",
       "invalid configuration: `options`: invalid value: integer `-1`, expected u32"},
      {R"({"options": {"focus": {"path": 3}}})",
       "invalid configuration: `options`: invalid type: integer `3`, expected a string"},
      // Values kept as written, texts and flags.
      {R"({"options": {"focusDepth": "3", "collapse": 2, "progress": {"type": "none"}}})",
       R"({"focusDepth":"3","collapse":2,"progress":{"type":"none"}})"},
      {R"({"options": {"prefix": 5}})",
       "invalid configuration: `options`: invalid type: integer `5`, expected a string"},
      {R"({"options": {"metrics": "yes"}})",
       R"(invalid configuration: `options`: invalid type: string "yes", expected a boolean)"},
      {R"({"options": {"outputType": "json", "metrics": true, "suffix": null}})",
       R"({"metrics":true,"outputType":"json"})"},
      {R"({"options": {"rulesFile": 1, "validate": [], "args": {"x": 1}}})", "{}"},
      // The order of the steps decides which fault is reported.
      {R"({"options": {"prefix": 5, "knownViolations": null}})",
       "invalid configuration: `options.knownViolations`: invalid type: null, expected a "
       "sequence"},
      {R"({"options": {"prefix": 5, "parser": "babel"}})",
       "invalid configuration: `options.parser`: one of acorn, tsc, swc, not the string \"babel\""},
      {R"({"options": {"parser": "babel", "baseDir": 3}})",
       "invalid configuration: `options.baseDir`: a text, not the number 3"},
      {R"({"options": {"tsConfig": {"fileName": "t.json"}, "knownViolations": [{"id": "AW-1"}]}})",
       R"({"ts":{"tsConfig":{"fileName":"t.json"}},"known":1})"},
      // The affected option.
      {R"({"options": {"affected": true}})", R"({"affected":true})"},
      {R"({"options": {"affected": "HEAD~3"}})", R"({"affected":"HEAD~3"})"},
      {R"({"options": {"affected": ""}})", R"({"affected":""})"},
      {R"({"options": {"affected": null}})", "{}"},
      {R"({"options": {"affected": 1}})",
       "invalid configuration: `options`: data did not match any variant of untagged enum "
       "AffectedOption"},
      {R"({"options": {"affected": {}}})",
       "invalid configuration: `options`: data did not match any variant of untagged enum "
       "AffectedOption"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // The layout affects only the default cache folder, and no case in this table has a `cache`
    // key, so one layout is enough.
    EXPECT_EQ(read_text(c.in, ConfigurationKind::kVoduvovuruZarevad), c.want);
  }
}

// Each row names its layout, because the same `true` gives `.graph/cache` for the native layout
// and a folder under `node_modules` for the other.
TEST(OptionsBlock, CacheForms) {
  struct Case {
    std::string_view cache;
    ConfigurationKind layout;
    // An owned string, since many of the expected texts are joined from parts at run time.
    std::string want;
  };
  constexpr auto kNative = ConfigurationKind::kNative;
  constexpr auto kOther = ConfigurationKind::kVoduvovuruZarevad;
  // Repeated here in full instead of being shared with the reader, so a change of the wording
  // makes the test fail.
  constexpr std::string_view kHint =
      "; use folder (a path), strategy (metadata or content) and compress (true or false)";
  // Begins with a blank because the refused value, as compact JSON, is put in front of it.
  const std::string refused =
      " is not a cache setting; use true, false, a folder, or { folder, strategy, compress }";
  const std::string place = "invalid configuration: `options.cache`: ";
  // Two kinds of refusal appear. A value of the wrong form gets the general text, while a record
  // with a bad field gets the field's own message followed by the hint. The record with an empty
  // folder is the exception: it can be read, and then gets the general text.
  const Case cases[] = {
      {"true", kNative, R"({"cache":{"folder":".graph/cache","strategy":"metadata"}})"},
      {"true", kOther,
       R"({"cache":{"folder":"node_modules/.cache/voduvovuru-zarevad","strategy":"metadata"}})"},
      {"false", kNative, R"({"cache":false})"},
      {R"(".cache/x")", kOther, R"({"cache":{"folder":".cache/x","strategy":"metadata"}})"},
      {R"({"strategy": "content"})", kNative,
       R"({"cache":{"folder":".graph/cache","strategy":"content"}})"},
      {R"({"compress": true, "folder": "x"})", kOther,
       R"({"cache":{"folder":"x","strategy":"metadata","compress":true}})"},
      {R"({"strategy": {"content": null}, "compress": null})", kNative,
       R"({"cache":{"folder":".graph/cache","strategy":"content"}})"},
      {R"("")", kNative, place + R"("")" + refused},
      {"null", kNative, place + "null" + refused},
      {"5", kNative, place + "5" + refused},
      {R"(["a", 1])", kNative, place + R"(["a",1])" + refused},
      {R"({"folder": null})", kNative,
       place + "invalid type: null, expected a string" + std::string(kHint)},
      {R"({"strategy": "fast"})", kNative,
       place + "unknown variant `fast`, expected `metadata` or `content`" + std::string(kHint)},
      {R"({"strategy": null})", kNative,
       place + "invalid type: null, expected string or map" + std::string(kHint)},
      {R"({"strategy": {}})", kNative,
       place + "invalid value: map, expected map with a single key" + std::string(kHint)},
      {R"({"ttl": 3})", kNative,
       place + "unknown field `ttl`, expected one of `folder`, `strategy`, `compress`" +
           std::string(kHint)},
      // An empty folder in the record would cache into the working folder: refused as in the
      // text form.
      {R"({"folder": ""})", kNative, place + R"("")" + refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cache);
    // The cache value is pasted into the configuration as raw JSON, so a folder needs its own
    // quotes in the table: `".cache/x"` with the quotes included.
    const std::string configuration = "{\"options\": {\"cache\": " + std::string(c.cache) + "}}";
    EXPECT_EQ(read_text(configuration, c.layout), c.want);
  }
}

// Calls read_cache_setting directly, because through the block the normalisation would come first:
// it turns `true` into a record and refuses null, so neither value would arrive here.
TEST(OptionsBlock, CacheSettingFromTheCanonicalForm) {
  // A default-constructed value is JSON null, which reads as not set; `false` on the next line
  // reads as off.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(read_cache_setting(JsonValue()).value()));
  EXPECT_TRUE(std::holds_alternative<CacheOff>(read_cache_setting(JsonValue(false)).value()));
  EXPECT_EQ(testing::message_of(read_cache_setting(JsonValue(true))),
            "cache: true must be normalised to a folder first");
  // The record lacks `folder`, which the normalisation would have filled in. The expected text is
  // the general one and does not name the missing field.
  EXPECT_EQ(testing::message_of(read_cache_setting(json(R"({"strategy": "content"})"))),
            "data did not match any variant of untagged enum Written");
  // A text is valid as a written setting but not in canonical form, where a folder stands only
  // inside a record.
  EXPECT_EQ(testing::message_of(read_cache_setting(JsonValue("x"))),
            "data did not match any variant of untagged enum Written");
}

}  // namespace
}  // namespace aw::config
