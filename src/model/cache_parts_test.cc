/*
 * Pins down the exact JSON text that the field writers for cached results, filters and manifests
 * add to an object that is already open. Tests that expect success build small records, pass a
 * lambda of writer calls to a shared helper that opens and closes the object, and compare the text
 * it returns. Tests that expect failure open the object themselves, look only at the returned
 * status and leave the object unclosed. The block test has no literal for its many modules: it
 * takes one overload's output as the expected text for the other.
 */
#include "model/cache_parts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace aw::model {
namespace {

// Writes the fields that `body` adds into one object and returns the text.
template <class Body>
std::string object_text(JsonStyle style, Body body) {
  // The writer is given this string to fill, so the string is declared first and outlives it. An
  // ASSERT inside `body` returns from the lambda only: the object is still closed and the caller's
  // comparison still runs on what was written.
  std::string out;
  JsonTextWriter w(out, style);
  w.begin_object();
  body(w);
  w.end_object();
  return out;
}

// Sets the source alone, so the `dependencies` and `valid` keys in the expected texts come from a
// module's defaults.
Module tiny_module() {
  Module m;
  m.source = "a.ts";
  return m;
}

TEST(CacheParts, ExtractionPartLeavesOutWhatIsEmptyOrAbsent) {
  Extraction part;
  part.modules = {tiny_module()};
  part.inspected = counts_receipt(1, 1);
  EXPECT_EQ(
      object_text(
          JsonStyle::kCompact,
          [&](JsonTextWriter& w) {
            ASSERT_TRUE(
                cli_write_extraction_field_json(w, Language::kTypeScript, &part).has_value());
            // A null part still writes its key, with the value null.
            ASSERT_TRUE(cli_write_extraction_field_json(w, Language::kPython, nullptr).has_value());
          }),
      R"({"typescript":{"modules":[{"source":"a.ts","dependencies":[],"valid":true}],)"
      R"("inspected":{"files":1,"assemblies":0,"modules":1}},"python":null})");

  // The same part is used again, so `inspected` keeps its earlier counts and shows up in the
  // second text too. The emptied module list is still written, as `[]`.
  part.modules.clear();
  part.code = CodeLayer{};
  // The second warning has no path, and its object leaves the key out rather than writing null.
  part.warnings = {Warning{"src/é.ts", "could not parse"}, Warning{std::nullopt, "late"}};
  part.sidecar = SidecarReceipt{"voduvovuru-zarevad", "16.1.0", 2};
  EXPECT_EQ(
      object_text(JsonStyle::kCompact,
                  [&](JsonTextWriter& w) {
                    ASSERT_TRUE(
                        cli_write_extraction_field_json(w, Language::kDotnet, &part).has_value());
                  }),
      R"({"dotnet":{"modules":[],"code":{"types":[],"members":[],"attributes":[],)"
      R"("calls":[]},"inspected":{"files":1,"assemblies":0,"modules":1},)"
      R"("warnings":[{"path":"src/é.ts","message":"could not parse"},{"message":"late"}],)"
      R"("sidecar":{"tool":"voduvovuru-zarevad","version":"16.1.0","files":2}}})");
}

TEST(CacheParts, WarningPathThatIsNotUtf8FailsTheWrite) {
  Extraction part;
  // The byte FF occurs nowhere in valid UTF-8. The hex escape ends at the dot, which is not a hex
  // digit.
  part.warnings = {Warning{std::string("src/\xff.ts"), "bad"}};
  std::string out;
  JsonTextWriter w(out, JsonStyle::kCompact);
  w.begin_object();
  Status status = cli_write_extraction_field_json(w, Language::kTypeScript, &part);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message, "path contains invalid UTF-8 characters");

  FileStateMap states;
  // C0 AF is an overlong two-byte form of "/": its bit pattern looks like a lead and a
  // continuation byte, yet UTF-8 forbids it. The map key is valid, so the error comes from the
  // warning's path.
  states["b.ts"].warnings = {Warning{std::string("\xc0\xaf"), "bad"}};
  status = cli_write_file_state_map_field_json(w, Language::kTypeScript, states);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message, "path contains invalid UTF-8 characters");
}

TEST(CacheParts, OtherTextThatIsNotUtf8FailsTheWriteToo) {
  Extraction part;
  part.modules = {tiny_module()};
  // A module's source reports the general text error, not the message that a warning's path gives.
  part.modules[0].source = "src/\xff.ts";
  std::string out;
  JsonTextWriter w(out, JsonStyle::kCompact);
  w.begin_object();
  Status status = cli_write_extraction_field_json(w, Language::kTypeScript, &part);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message, kInvalidUtf8Text);

  FileStateMap states;
  // Here the bad text is the map key itself, and the state under it is empty.
  states["src/\xff.ts"] = FileState{};
  std::string out2;
  JsonTextWriter w2(out2, JsonStyle::kCompact);
  w2.begin_object();
  EXPECT_FALSE(cli_write_file_state_map_field_json(w2, Language::kTypeScript, states).has_value());
}

// The splicing writer makes a long list of modules in blocks on the pool: its bytes are the
// record writer's, to a buffer and to a sink, at the sizes around a block's and the parallel
// path's bounds and with kept texts copied among written records; text that is not UTF-8 in
// a late block still fails the write.
TEST(CacheParts, ModulesWrittenInBlocksGiveTheRecordWritersBytes) {
  auto modules_of = [](std::size_t count) {
    Extraction part;
    for (std::size_t i = 0; i != count; ++i) {
      Module& m = part.modules.emplace_back();
      m.source = "src/m" + std::to_string(i) + ".ts";
      m.language = Language::kTypeScript;
      m.dependencies.emplace_back().module = "./m" + std::to_string(i + 1);
    }
    part.files["src/m0.ts"] = FileState{};
    return part;
  };
  // The record writer's text of every module, to copy as the kept one for every third.
  struct Case {
    std::size_t count;
    bool kept;
  };
  // 64 * 9 + 5 is 581, five past a multiple of 64. With one module and kept texts, index 0 is a
  // multiple of 3, so the whole list is copied text.
  for (const Case& c : {Case{0, false}, Case{1, true}, Case{255, false}, Case{256, true},
                        Case{257, false}, Case{64 * 9 + 5, true}, Case{2000, false}}) {
    SCOPED_TRACE(std::to_string(c.count) + (c.kept ? " with kept texts" : ""));
    Extraction part = modules_of(c.count);
    std::string want = object_text(JsonStyle::kCompact, [&](JsonTextWriter& w) {
      ASSERT_TRUE(cli_write_extraction_field_json(w, Language::kDotnet, &part));
    });
    // Sized once and not resized afterwards, because the callback below hands out views into these
    // strings.
    std::vector<std::string> texts(part.modules.size());
    for (std::size_t i = 0; i != texts.size(); ++i) {
      JsonTextWriter w(texts[i], JsonStyle::kCompact);
      JsonCodec<Module>::write(w, part.modules[i]);
    }
    KeptTexts kept;
    if (c.kept) {
      kept.module = [&](const Module& m) -> std::optional<std::string_view> {
        // The index comes from the module's address, so the writer must pass the element of
        // `part.modules` itself. For a copy the subtraction would be meaningless.
        const std::size_t i = static_cast<std::size_t>(&m - part.modules.data());
        return i % 3 == 0 ? std::optional<std::string_view>(texts[i]) : std::nullopt;
      };
    }
    // Comparing with == inside EXPECT_TRUE keeps a mismatch from printing two texts of up to 2000
    // modules; the trace above names the failing case.
    EXPECT_TRUE(object_text(JsonStyle::kCompact, [&](JsonTextWriter& w) {
                  ASSERT_TRUE(cli_write_extraction_field_json(w, Language::kDotnet, part, kept));
                }) == want);
    std::string streamed;
    {
      // The inner scope destroys the writer and then the sink before `streamed` is compared, so
      // anything they do on destruction has already happened.
      StringJsonSink sink(streamed);
      JsonTextWriter w(sink, JsonStyle::kCompact);
      w.begin_object();
      ASSERT_TRUE(cli_write_extraction_field_json(w, Language::kDotnet, part, kept));
      w.end_object();
    }
    EXPECT_TRUE(streamed == want);
  }
  Extraction bad = modules_of(1000);
  // 990 valid modules come before this one, and no texts are kept, so its source has to be encoded
  // rather than copied.
  bad.modules[990].source = "src/\xff.ts";
  std::string out;
  JsonTextWriter w(out, JsonStyle::kCompact);
  w.begin_object();
  Status status = cli_write_extraction_field_json(w, Language::kTypeScript, bad, KeptTexts{});
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message, kInvalidUtf8Text);
}

TEST(CacheParts, FileStatesAreWrittenInByteOrderOfTheirPaths) {
  FileStateMap states;
  states["a.ts"] = FileState{};
  // The integer 1 is written as `1`, while the double 2.0 keeps its fraction as `2.0`. By bytes
  // "B" (0x42) comes before "a" (0x61), so this entry leads although it was added second.
  states["B.ts"].code = JsonValue(JsonArray{JsonValue(1), JsonValue(2.0)});
  states["c\"d.ts"].warnings = {Warning{"c\"d.ts", "w"}};
  EXPECT_EQ(
      object_text(
          JsonStyle::kCompact,
          [&](JsonTextWriter& w) {
            ASSERT_TRUE(
                cli_write_file_state_map_field_json(w, Language::kJavaScript, states).has_value());
            ASSERT_TRUE(cli_write_file_state_map_field_json(w, Language::kPython, {}).has_value());
          }),
      R"({"javascript":{"B.ts":{"code":[1,2.0]},"a.ts":{},)"
      R"("c\"d.ts":{"warnings":[{"path":"c\"d.ts","message":"w"}]}},"python":{}})");
}

TEST(CacheParts, VerdictPartsAndKeyFilters) {
  // `false` is a set value and is written; the two absent fields leave no key.
  PathFilter compound{CompoundFilter{std::nullopt, std::nullopt, false}};
  PathFilter patterns{Patterns{std::vector<std::string>{"^a"}}};
  std::string text = object_text(JsonStyle::kCompact, [&](JsonTextWriter& w) {
    cli_write_expired_line_list_field_json(w, {});
    cli_write_ratchets_field_json(w, RatchetsPart{});
    cli_write_path_filter_field_json(w, "doNotFollow", compound);
    cli_write_path_filter_field_json(w, "exclude", patterns);
    cli_write_path_filter_field_json(w, "includeOnly", std::nullopt);
    cli_write_file_reference_field_json(w, "tsConfig", FileReference{});
    cli_write_file_reference_field_json(w, "babelConfig", std::nullopt);
    cli_write_path_depth_filter_field_json(w, "focus", PathDepthFilter{std::nullopt, 2});
    // A filter that is present but has nothing set gives `{}`, while an absent one gives null, so
    // the two stay distinct in the text.
    cli_write_path_depth_filter_field_json(w, "reaches", PathDepthFilter{});
    cli_write_path_depth_filter_field_json(w, "highlight", std::nullopt);
    cli_write_cache_strategy_field_json(w, CacheStrategy::kContent);
    cli_write_optional_json_list_field_json(w, "cycle", std::vector<JsonValue>{"a", nullptr});
    cli_write_optional_json_list_field_json(w, "via", std::nullopt);
  });
  EXPECT_EQ(text, R"({"expired":[],"ratchets":{"results":[],"vacuous":[]},)"
                  R"("doNotFollow":{"dynamic":false},"exclude":["^a"],"includeOnly":null,)"
                  R"("tsConfig":{},"babelConfig":null,"focus":{"depth":2},"reaches":{},)"
                  R"("highlight":null,"strategy":"content","cycle":["a",null],"via":null})");

  text = object_text(JsonStyle::kCompact, [&](JsonTextWriter& w) {
    cli_write_expired_line_list_field_json(w, {ExpiredLine{"rule", "old", "2024-01-01"}});
    // Absent fields inside these records are left out, unlike the absent filters above, whose keys
    // are written with null.
    cli_write_ratchets_field_json(
        w, RatchetsPart{{RatchetResult{"r", "b.json", 2, std::nullopt, RatchetStatus::kNoBudget}},
                        {VacuousRule{"v", "from", std::nullopt}}});
  });
  EXPECT_EQ(text, R"({"expired":[{"kind":"rule","name":"old","expires":"2024-01-01"}],)"
                  R"("ratchets":{"results":[{"name":"r","budget":"b.json","count":2,)"
                  R"("status":"no-budget"}],"vacuous":[{"name":"v","side":"from"}]}})");
}

TEST(CacheParts, ManifestSnapshotAndChangelogPartsInPrettyForm) {
  // JSON has no NaN, so that entry becomes null and keeps its key. This map writes 1.0 as `1`,
  // without a fraction.
  std::map<std::string, double> instability{
      {"src/a", 0.5}, {"src/b", 1.0}, {"src/c", std::numeric_limits<double>::quiet_NaN()}};
  // The absent second field appears as `"sha": null`, not as a missing key.
  VersionCounts since{"1.2.0", std::nullopt, Counts{3, 4, ViolationCounts{1, 0, 2}}};
  std::string text = object_text(JsonStyle::kPretty, [&](JsonTextWriter& w) {
    cli_write_string_map_field_json_pretty(w, "inputs", {{"b", "2"}, {"A", "1"}});
    cli_write_string_map_field_json_pretty(w, "probes", {});
    cli_write_number_map_field_json_pretty(w, "instability", instability);
    cli_write_version_counts_field_json_pretty(w, "since", since);
    cli_write_usize_field_json_pretty(w, "violations", 0);
  });
  // The raw string is compared byte for byte, so its line breaks and two-space indents are part of
  // the check and must not be reformatted.
  EXPECT_EQ(text, R"({
  "inputs": {
    "A": "1",
    "b": "2"
  },
  "probes": {},
  "instability": {
    "src/a": 0.5,
    "src/b": 1,
    "src/c": null
  },
  "since": {
    "version": "1.2.0",
    "sha": null,
    "counts": {
      "modules": 3,
      "dependencies": 4,
      "violations": {
        "error": 1,
        "warn": 0,
        "info": 2
      }
    }
  },
  "violations": 0
})");
}

}  // namespace
}  // namespace aw::model
