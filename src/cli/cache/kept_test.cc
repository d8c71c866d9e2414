// The kept extraction file and the writer chain that keeps it with the evaluation and report.
#include "cli/cache/kept.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <unordered_set>

#include "cli/cache/cache_tag.h"
#include "cli/cache/report_cache.h"
#include "cli/cache/testing/cache_bytes.h"
#include "cli/cache/testing/temp_tree.h"
#include "cli/cache/writer_chain.h"
#include "cli/run/reporting.h"
#include "cli/utilities.h"
#include "extract-ts/code_merge.h"
#include "extract-ts/file_code_json.h"

namespace aw::cli::cache {
namespace {

using testing::fresh_folder;
using testing::write_text;

// The kept file streamed and then settled under the manifest, as the cache writer does.
ExtractionWrite write_extraction_files(const std::string& folder,
                                       Manifest manifest,
                                       Parts& parts,
                                       bool compress) {
  return settle_extraction_files(folder, std::move(manifest),
                                 stream_extraction_file(folder, parts, compress), compress);
}

model::Extraction one_file(std::string source) {
  model::Extraction e;
  e.modules.emplace_back();
  e.modules.back().source = source;
  e.files[source] = model::FileState{};
  return e;
}

TEST(KeptExtraction, TextHoldsPresentLanguagesInBothValues) {
  struct Case {
    std::string_view what;
    Parts parts;
    std::string_view head;  // how each value begins
  };
  Parts ts_only;
  ts_only.typescript = one_file("a.ts");
  Parts ts_python;
  ts_python.typescript = one_file("a.ts");
  ts_python.python = model::Extraction{};
  Case cases[] = {
      {"nothing", Parts{}, "{}\n{}"},
      {"typescript alone", ts_only, "{\"typescript\":{\"modules\""},
      {"two languages", ts_python, "{\"typescript\":"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<std::string> text = kept_extraction_text(c.parts);
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->starts_with(c.head)) << *text;
    std::size_t feed = text->find('\n');
    ASSERT_NE(feed, std::string::npos);
    // The states are in the second value only, and every present language has its key there.
    EXPECT_EQ(text->substr(0, feed).find("\"a.ts\":{"), std::string::npos);
    std::string states = text->substr(feed + 1);
    EXPECT_EQ(states.find("\"typescript\"") != std::string::npos, c.parts.typescript.has_value());
    EXPECT_EQ(states.find("\"python\":{}") != std::string::npos, c.parts.python.has_value());
    // The parts are handed back as they were given.
    if (c.parts.typescript) {
      EXPECT_EQ(c.parts.typescript->files.size(), 1u);
    }
  }
}

Manifest manifest_for_test() {
  Manifest m;
  m.tool_version = "0.1.2";
  m.config_hash = "sha256:x";
  m.worktree = "/r";
  return m;
}

// A TypeScript extraction of two sources, each with a code record of one class, and the code
// layer merged from those records, as a run with the code layer on makes it.
model::Extraction typescript_with_code() {
  model::Extraction e;
  std::vector<ts::PackedFileCode> records;
  for (std::string source : {"src/a.ts", "src/b.ts"}) {
    model::Module& m = e.modules.emplace_back();
    m.source = source;
    m.language = model::Language::kTypeScript;
    ts::FileCode code;
    code.file = source;
    ts::PendingType& t = code.types.emplace_back();
    t.element.full_name = source + "#A";
    t.element.name = "A";
    t.element.set_kind("class");
    Result<model::JsonValue> value = ts::file_code_to_value(code);
    EXPECT_TRUE(value.has_value());
    e.files[source].code = std::move(*value);
    records.push_back(ts::pack_file_code(std::move(code)));
  }
  // A module that is no source (a package) has neither state nor record.
  e.modules.emplace_back().source = "lodash";
  e.code = ts::merge_packed_code_layer(std::move(records));
  return e;
}

TEST(KeptExtraction, TypeScriptCodeLayerIsKeptOnceInTheStates) {
  struct Case {
    std::string_view what;
    std::function<void(model::Extraction&)> change;
    bool in_states;  // the parts mark the layer as kept in the states
    bool restored;   // restore_kept_code_layer gives the layer back
  };
  Case cases[] = {
      {"every source has a state", [](model::Extraction&) {}, true, true},
      // The layer could not be merged again from the states: it stays in the parts.
      {"a source without a state", [](model::Extraction& e) { e.files.erase("src/b.ts"); }, false,
       true},
      {"no code layer", [](model::Extraction& e) { e.code.reset(); }, false, true},
      // Damage inside a kept record that the digest does not see (the file is written anew
      // after the change, so its digest holds) makes the entry unusable.
      {"a record that does not read",
       [](model::Extraction& e) { e.files["src/a.ts"].code = model::JsonValue("junk"); }, true,
       false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string folder = fresh_folder("kept_code");
    Parts parts;
    parts.typescript = typescript_with_code();
    c.change(*parts.typescript);
    const std::optional<model::CodeLayer> layer = parts.typescript->code;
    Result<std::string> text = kept_extraction_text(parts);
    ASSERT_TRUE(text.has_value());
    std::string first = text->substr(0, text->find('\n'));
    EXPECT_EQ(first.find("\"typescriptCodeInStates\":true") != std::string::npos, c.in_states);
    EXPECT_EQ(first.find("\"code\":{") != std::string::npos, layer && !c.in_states) << first;
    EXPECT_EQ(parts.typescript->code, layer);  // handed back as given

    ExtractionWrite written = write_extraction_files(folder, manifest_for_test(), parts, false);
    ASSERT_TRUE(written.manifest) << written.error->text();
    StatesRead read = read_kept_extractions_with_states(folder, *written.manifest, false);
    ASSERT_TRUE(read.parts) << cache_entry_miss_text(read.miss);
    EXPECT_EQ(read.parts->typescript_code_in_states, c.in_states);
    std::optional<CacheMiss> miss = restore_kept_code_layer(*read.parts, "kept");
    if (c.restored) {
      ASSERT_FALSE(miss) << cache_entry_miss_text(*miss);
      EXPECT_EQ(read.parts->typescript->code, layer);
      EXPECT_FALSE(read.parts->typescript_code_in_states);
    } else {
      ASSERT_TRUE(miss);
      EXPECT_EQ(cache_entry_miss_text(*miss),
                "the entry is unusable (kept: a kept code record does not read)");
    }
  }
}

TEST(KeptExtraction, UnknownKeyBesideTheLanguagesStillRefusesTheParts) {
  // Only the one marker is known; any other key makes the entry unusable, as before.
  std::string folder = fresh_folder("kept_marker");
  std::string text = "{\"typescriptCodeInState\":true}\n{}";
  Manifest m = manifest_for_test();
  m.extraction = format_sha256_digest(text);
  write_text(join_path(folder, extraction_file_name(m.extraction, false)), text);
  KeptRead read = read_kept_extractions(folder, m, false);
  EXPECT_FALSE(read.kept);
}

TEST(KeptExtraction, StatesReadOnThePoolEqualTheWholeReader) {
  // A TypeScript map large enough to be read member by member, and texts that are not in the
  // plain layout: each reads exactly as the whole reader reads it, errors included.
  auto members = [](int from, int to) {
    std::string out;
    for (int i = from; i < to; ++i) {
      out += fmt::format("{}\"src/f{:03}.ts\":{{\"code\":{{\"n\":{},\"s\":\"a,}}]\\\"\"}}}}",
                         out.empty() ? "" : ",", i, i);
    }
    return out;
  };
  std::string plain = "{\"typescript\":{" + members(0, 100) + "}}";
  // Past the reader's bound once the states' own levels are counted.
  std::string deep = std::string(126, '[') + std::string(126, ']');
  struct Case {
    std::string_view what;
    std::string text;
  };
  Case cases[] = {
      {"plain", "\n" + plain},
      {"with python after it", "\n{\"typescript\":{" + members(0, 100) + "},\"python\":{}}"},
      {"keys out of order", "\n{\"typescript\":{" + members(50, 100) + "," + members(0, 50) + "}}"},
      {"a key given twice", "\n{\"typescript\":{" + members(0, 100) + "," + members(5, 6) + "}}"},
      {"an escaped key", "\n{\"typescript\":{\"src/\\u0061.ts\":{}," + members(0, 100) + "}}"},
      {"blanks between members",
       "\n{\"typescript\":{" + members(0, 50) + ", " + members(50, 100) + "}}"},
      {"typescript twice", "\n{\"typescript\":{" + members(0, 100) + "},\"typescript\":{}}"},
      {"another key", "\n{\"typescript\":{" + members(0, 100) + "},\"java\":{}}"},
      {"nested past the bound",
       "\n{\"typescript\":{" + members(0, 100) + ",\"z.ts\":{\"code\":" + deep + "}}}"},
      {"junk after it", "\n" + plain + "x"},
      {"cut", "\n" + plain.substr(0, plain.size() - 5)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<States> whole = model::read_json_bytes<States>(c.text);
    KeptExtractions kept;
    kept.parts.typescript = model::Extraction{};
    kept.parts.python = model::Extraction{};
    kept.rest = c.text;
    StatesRead read = read_kept_states(std::move(kept));
    ASSERT_EQ(read.parts.has_value(), whole.has_value());
    if (whole) {
      EXPECT_EQ(read.parts->typescript->files, whole->typescript);
      EXPECT_GE(read.parts->typescript->files.size(), 100u);
    } else {
      EXPECT_EQ(cache_entry_miss_text(read.miss),
                "the entry is unusable (the per-file states: " + whole.error().message + ")");
    }
  }
}

// A kept file read beside its states, the modules apart and the code records on demand, gives
// what the whole readers give, and the same miss for a file they refuse: whatever the strings
// hold, and however the layout strays from the one this program writes.
TEST(KeptExtraction, PartsAndRecordsReadApartEqualTheWholeReaders) {
  Parts parts;
  model::Extraction& e = parts.typescript.emplace();
  for (int i = 0; i < 100; ++i) {
    std::string source = fmt::format("src/m{:03}.ts", i);
    model::Module& m = e.modules.emplace_back();
    m.source = source;
    m.language = model::Language::kTypeScript;
    model::Dependency& d = m.dependencies.emplace_back();
    d.module = fmt::format("./a,}}]\"{{[{:03}", i);
    d.resolved = fmt::format("src/m{:03}.ts", (i + 1) % 100);
    Result<model::JsonValue> code = model::read_json_bytes<model::JsonValue>(
        fmt::format(R"({{"n":{},"s":"a,}}]\"{{[","t":[{{"u":[1,2]}},[]]}})", i));
    ASSERT_TRUE(code.has_value());
    e.files[source].code = std::move(*code);
  }
  const std::string folder = fresh_folder("kept_apart");
  std::string written;
  model::StringJsonSink sink(written);
  ASSERT_TRUE(write_kept_values(sink, parts));
  const std::size_t feed = written.find('\n');
  const std::string head = written.substr(0, feed);
  const std::string states = written.substr(feed);
  auto swap = [](std::string text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  const std::string first = "{\"source\":\"src/m000.ts\"";
  const std::string inspected = ",\"inspected\":";
  const std::string deep = std::string(126, '[') + std::string(126, ']');
  struct Case {
    std::string_view what;
    std::string bytes;
  };
  Case cases[] = {
      {"as written", written},
      {"a module that is no object", swap(written, first, "\"x\",{\"source\":\"src/m000.ts\"")},
      {"a comma after the last module", swap(written, "]" + inspected, ",]" + inspected)},
      {"a blank between modules",
       swap(written, "},{\"source\":\"src/m001", "}, {\"source\":\"src/m001")},
      {"the modules twice", swap(written, inspected, ",\"modules\":[]" + inspected)},
      {"the typescript part twice",
       head.substr(0, head.size() - 1) + ",\"typescript\":null}" + states},
      {"a module nested past the bound",
       swap(written, first, "{\"x\":" + deep + ",\"source\":\"src/m000.ts\"")},
      {"a module cut short", swap(written, first, "{\"source\":")},
      {"a record with a blank", swap(written, "{\"n\":7,", "{\"n\": 7,")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Manifest m = manifest_for_test();
    m.extraction = format_sha256_digest(c.bytes);
    write_text(join_path(folder, extraction_file_name(m.extraction, false)), c.bytes);
    KeptRead whole = read_kept_extractions(folder, m, false);
    std::optional<StatesRead> want;
    if (whole.kept) {
      want = read_kept_states(std::move(*whole.kept));
    }
    std::optional<KeptSpans> spans;
    StatesRead apart =
        read_kept_extractions_with_states(folder, m, false, &spans, KeptCodes::kOnDemand);
    if (!want || !want->parts) {
      ASSERT_FALSE(apart.parts);
      EXPECT_EQ(cache_entry_miss_text(apart.miss),
                cache_entry_miss_text(want ? want->miss : whole.miss));
      continue;
    }
    ASSERT_TRUE(apart.parts) << cache_entry_miss_text(apart.miss);
    if (spans) {
      Status codes = read_kept_codes(apart.parts->typescript->files, *spans);
      if (!codes) {
        // Only a record that is no JSON fails here; the whole reader refused its states.
        ADD_FAILURE() << codes.error().message;
        continue;
      }
    }
    EXPECT_EQ(*apart.parts, *want->parts);
  }
}

TEST(KeptExtraction, WrittenFilesReadBackWithTheirStates) {
  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress);
    std::string folder = fresh_folder(compress ? "kept_z" : "kept");
    ASSERT_TRUE(claim_cache_folder({}, folder).has_value());
    Parts parts;
    parts.typescript = one_file("src/a.ts");
    ExtractionWrite first = write_extraction_files(folder, manifest_for_test(), parts, compress);
    ASSERT_TRUE(first.manifest) << first.error->text();
    // Another compress setting leaves one kept file: the older one is removed.
    ExtractionWrite other = write_extraction_files(folder, manifest_for_test(), parts, !compress);
    ASSERT_TRUE(other.manifest);
    ExtractionWrite again = write_extraction_files(folder, manifest_for_test(), parts, compress);
    ASSERT_TRUE(again.manifest);
    EXPECT_EQ(again.manifest->extraction, first.manifest->extraction);
    std::size_t kept_files = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      kept_files += e.path().filename().native().starts_with("extraction-") ? 1 : 0;
    }
    EXPECT_EQ(kept_files, 1u);
    KeptRead read = read_kept_extractions(folder, *again.manifest, compress);
    ASSERT_TRUE(read.kept) << cache_entry_miss_text(read.miss);
    EXPECT_TRUE(read.kept->parts.typescript->files.empty());
    StatesRead states = read_kept_states(std::move(*read.kept));
    ASSERT_TRUE(states.parts) << cache_entry_miss_text(states.miss);
    EXPECT_EQ(*states.parts, parts);
    KeptRead wrong = read_kept_extractions(folder, *again.manifest, !compress);
    EXPECT_EQ(cache_entry_miss_text(wrong.miss), "the entry was written with another compress");
  }
}

TEST(KeptExtraction, DamagedContentIsUnusable) {
  struct Case {
    std::string_view what;
    std::string bytes;
    std::string_view want;  // the start of the reason after the path
  };
  Case cases[] = {
      {"blanks only", " \n\t\r\n", " is empty"},
      {"another language", "{\"java\":null}\n{}", ": unknown field `java`"},
      {"a language twice", "{\"python\":null,\"python\":null}\n{}", ": duplicate field `python`"},
      {"states without their extraction", "{}\n{\"python\":{\"a.py\":{}}}",
       "per-file states for a language with no extraction"},
      {"states twice", "{}\n{\"typescript\":{},\n\"typescript\":{}}",
       "the per-file states: duplicate field `typescript` at line 3 column 12"},
      {"states missing", "{}\n   ", "the per-file states: EOF while parsing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string folder = fresh_folder("kept_damage");
    Manifest m = manifest_for_test();
    m.extraction = format_sha256_digest(c.bytes);
    write_text(folder + "/" + extraction_file_name(m.extraction, false), c.bytes);
    KeptRead read = read_kept_extractions(folder, m, false);
    std::string reason;
    if (!read.kept) {
      reason = cache_entry_miss_text(read.miss);
    } else {
      StatesRead states = read_kept_states(std::move(*read.kept));
      ASSERT_FALSE(states.parts);
      reason = cache_entry_miss_text(states.miss);
    }
    EXPECT_NE(reason.find(c.want), std::string::npos) << reason;
    EXPECT_TRUE(reason.starts_with("the entry is unusable (")) << reason;
    // Reading the states beside the parts gives the same reason.
    StatesRead both = read_kept_extractions_with_states(folder, m, false);
    ASSERT_FALSE(both.parts);
    EXPECT_EQ(cache_entry_miss_text(both.miss), reason);
  }
}

// A kept file whose parts do not end at its first line feed (white space before them) is read
// as written: the states are found behind the parts, not at the line feed.
TEST(KeptExtraction, StatesReadBesideThePartsFollowTheParts) {
  std::string folder = fresh_folder("kept_beside");
  std::string bytes =
      " \n{\"typescript\":{\"modules\":[],\"inspected\":{\"files\":0,\"assemblies\":0,"
      "\"modules\":0}}}\n{\"typescript\":{\"a.ts\":{}}}";
  Manifest m = manifest_for_test();
  m.extraction = format_sha256_digest(bytes);
  write_text(folder + "/" + extraction_file_name(m.extraction, false), bytes);
  StatesRead both = read_kept_extractions_with_states(folder, m, false);
  ASSERT_TRUE(both.parts) << cache_entry_miss_text(both.miss);
  ASSERT_TRUE(both.parts->typescript);
  EXPECT_EQ(both.parts->typescript->files.count("a.ts"), 1u);
}

// A writer that copies the kept texts of the records that did not change gives the very bytes
// of the writer that writes every record, whichever records changed; the spans are only given
// for a file laid out as this program writes it.
TEST(KeptExtraction, CopiedRecordsGiveTheWritersBytes) {
  auto make = [] {
    Parts parts;
    model::Extraction& e = parts.typescript.emplace();
    for (int i = 0; i < 300; ++i) {
      std::string source = fmt::format("src/m{:03}.ts", i);
      model::Module& m = e.modules.emplace_back();
      m.source = source;
      m.language = model::Language::kTypeScript;
      model::Dependency& d = m.dependencies.emplace_back();
      d.module = fmt::format("./m{:03}", i + 1);
      d.resolved = fmt::format("src/m{:03}.ts", i + 1);
      model::FileState& state = e.files[source];
      state.code = model::JsonValue(fmt::format("code of \"{}\"", i));
      if (i % 7 == 0) {
        state.warnings.push_back(model::Warning{std::nullopt, "a warning"});
      }
    }
    e.modules.emplace_back().source = "node:path";
    parts.python = model::Extraction{};
    return parts;
  };
  std::string folder = fresh_folder("kept_spans");
  Parts first = make();
  ExtractionWrite written = write_extraction_files(folder, manifest_for_test(), first, false);
  ASSERT_TRUE(written.manifest) << written.error->text();
  std::optional<KeptSpans> spans;
  StatesRead read = read_kept_extractions_with_states(folder, *written.manifest, false, &spans);
  ASSERT_TRUE(read.parts) << cache_entry_miss_text(read.miss);
  ASSERT_TRUE(spans);
  EXPECT_EQ(spans->typescript_modules.size(), 301u);
  EXPECT_EQ(spans->typescript_states.size(), 300u);
  struct Case {
    std::string_view what;
    std::function<void(model::Extraction&)> change;
    std::set<std::string> again;  // the sources read again
  };
  Case cases[] = {
      {"nothing changed", [](model::Extraction&) {}, {}},
      {"a module and its state",
       [](model::Extraction& e) {
         e.modules[3].dependencies.clear();
         e.files["src/m003.ts"].code = model::JsonValue("other");
       },
       {"src/m003.ts"}},
      {"a new package and a state's warning",
       [](model::Extraction& e) {
         e.modules.emplace_back().source = "lodash";
         e.files["src/m010.ts"].warnings.push_back(model::Warning{std::nullopt, "new"});
       },
       {"src/m010.ts"}},
      {"the first and the last",
       [](model::Extraction& e) {
         e.modules.front().valid = false;
         e.files.rbegin()->second.code.reset();
       },
       {"src/m000.ts", "src/m299.ts"}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Parts parts = *read.parts;
    c.change(*parts.typescript);
    std::set<std::string> unchanged;
    for (const auto& [key, state] : parts.typescript->files) {
      if (!c.again.contains(key)) {
        unchanged.insert(key);
      }
    }
    model::KeptTexts texts;
    auto text = [&](std::pair<std::size_t, std::size_t> span) {
      return spans->bytes.substr(span.first, span.second - span.first);
    };
    texts.module = [&](const model::Module& m) -> std::optional<std::string_view> {
      auto it = spans->typescript_modules.find(m.source);
      if (!m.language || !unchanged.contains(m.source) || it == spans->typescript_modules.end()) {
        return std::nullopt;
      }
      return text(it->second);
    };
    texts.state = [&](const std::string& key) -> std::optional<std::string_view> {
      auto it = spans->typescript_states.find(key);
      if (!unchanged.contains(key) || it == spans->typescript_states.end()) {
        return std::nullopt;
      }
      return text(it->second);
    };
    std::string whole;
    std::string copied;
    model::StringJsonSink whole_sink(whole);
    model::StringJsonSink copied_sink(copied);
    ASSERT_TRUE(write_kept_values(whole_sink, parts));
    ASSERT_TRUE(write_kept_values(copied_sink, parts, &texts));
    EXPECT_TRUE(whole == copied);
    // The states, written in blocks, are the bytes of the record writer's own map writer.
    std::string states;
    {
      model::JsonTextWriter w(states, model::JsonStyle::kCompact);
      w.begin_object();
      ASSERT_TRUE(model::cli_write_file_state_map_field_json(w, model::Language::kTypeScript,
                                                             parts.typescript->files));
      ASSERT_TRUE(model::cli_write_file_state_map_field_json(w, model::Language::kPython,
                                                             parts.python->files));
      w.end_object();
    }
    EXPECT_TRUE(whole.substr(whole.find('\n') + 1) == states);
  }

  // A file laid out otherwise (blanks between its members) reads the same, without spans.
  std::string text(spans->bytes);
  std::string spaced = "{ " + text.substr(1);
  Manifest m = manifest_for_test();
  m.extraction = format_sha256_digest(spaced);
  write_text(join_path(folder, extraction_file_name(m.extraction, false)), spaced);
  std::optional<KeptSpans> none;
  StatesRead again = read_kept_extractions_with_states(folder, m, false, &none);
  ASSERT_TRUE(again.parts) << cache_entry_miss_text(again.miss);
  EXPECT_EQ(*again.parts, *read.parts);
  EXPECT_FALSE(none);

  // With the code records on demand the states come without them; reading them in, for some
  // keys and then for all, gives the states the whole reader gives.
  std::optional<KeptSpans> lazy;
  StatesRead heads = read_kept_extractions_with_states(folder, *written.manifest, false, &lazy,
                                                       KeptCodes::kOnDemand);
  ASSERT_TRUE(heads.parts) << cache_entry_miss_text(heads.miss);
  ASSERT_TRUE(lazy);
  EXPECT_EQ(lazy->typescript_codes.size(), 300u);
  model::FileStateMap& files = heads.parts->typescript->files;
  const model::FileStateMap& whole_files = read.parts->typescript->files;
  EXPECT_FALSE(files.at("src/m007.ts").code);
  EXPECT_EQ(files.at("src/m007.ts").warnings, whole_files.at("src/m007.ts").warnings);
  const std::unordered_set<std::string> some{"src/m007.ts"};
  ASSERT_TRUE(read_kept_codes(files, *lazy, &some));
  EXPECT_EQ(files.at("src/m007.ts"), whole_files.at("src/m007.ts"));
  EXPECT_FALSE(files.at("src/m008.ts").code);
  ASSERT_TRUE(read_kept_codes(files, *lazy));
  EXPECT_EQ(*heads.parts, *read.parts);

  // A record that is no JSON, under a matching digest: the whole reader refuses the states, and
  // on demand the reading of that record fails.
  const std::string good = "\"code\":\"code of \\\"5\\\"\"";
  ASSERT_NE(text.find(good), std::string::npos);
  std::string broken = text;
  broken.replace(broken.find(good), good.size(), "\"code\":tru");
  Manifest b = manifest_for_test();
  b.extraction = format_sha256_digest(broken);
  write_text(join_path(folder, extraction_file_name(b.extraction, false)), broken);
  EXPECT_FALSE(read_kept_extractions_with_states(folder, b, false).parts);
  std::optional<KeptSpans> broken_spans;
  StatesRead broken_heads =
      read_kept_extractions_with_states(folder, b, false, &broken_spans, KeptCodes::kOnDemand);
  ASSERT_TRUE(broken_heads.parts) << cache_entry_miss_text(broken_heads.miss);
  ASSERT_TRUE(broken_spans);
  EXPECT_FALSE(read_kept_codes(broken_heads.parts->typescript->files, *broken_spans));
}

TEST(WriterChain, FailuresTravelDownAndTheReportIsStillKept) {
  // A first link that stops abnormally: the evaluation writer writes nothing.
  std::string folder = fresh_folder("chain");
  PendingCacheWrite stopped =
      PendingCacheWrite::start([]() -> WriterOutcome { throw std::runtime_error("boom"); });
  auto verdict = std::make_shared<const run::Verdict>(
      run::Verdict{model::new_graph_document(), {}, {}, {}, {}});
  PendingCacheWrite evaluated = spawn_cache_writer(std::move(stopped), folder, "k", verdict, false);
  EXPECT_EQ(join_cache_writer(std::move(evaluated)).error, "the cache writer stopped");
  EXPECT_FALSE(std::filesystem::exists(folder + "/evaluated.json"));
  // The body streamed beside the failed link is removed, not named.
  EXPECT_TRUE(std::filesystem::is_empty(folder));

  // A finished link without a reference: the evaluation needs one, the report does not.
  PendingCacheWrite none =
      spawn_cache_writer(PendingCacheWrite::finished(std::nullopt), folder, "k", verdict, false);
  EXPECT_EQ(join_cache_writer(std::move(none)).error, "no extraction was written");
  Tail tail;
  tail.error = 3;
  PendingCacheWrite rendered = spawn_render_cache_writer(PendingCacheWrite::finished(std::nullopt),
                                                         folder, "r", "report\n", tail);
  EXPECT_EQ(join_cache_writer(std::move(rendered)).error, "no extraction was written");
  RenderedRead back = read_rendered_cache(folder, "r");
  ASSERT_TRUE(back.report) << cache_entry_miss_text(back.miss);
  EXPECT_EQ(back.report->first, "report\n");
  EXPECT_EQ(back.report->second.error, 3u);

  // With a reference the evaluation is kept under the key made of both.
  PendingCacheWrite kept =
      spawn_cache_writer(PendingCacheWrite::finished("sha256:e"), folder, "k", verdict, true);
  WriterOutcome outcome = join_cache_writer(std::move(kept));
  EXPECT_FALSE(outcome.error);
  EXPECT_EQ(outcome.reference, "sha256:e");
  EXPECT_TRUE(probe_evaluated_cache(folder, chained_key("k", "sha256:e")));
  VerdictRead verdict_back = read_evaluated_cache(folder, chained_key("k", "sha256:e"), true);
  ASSERT_TRUE(verdict_back.verdict) << cache_entry_miss_text(verdict_back.miss);
  EXPECT_EQ(verdict_back.verdict->document, verdict->document);
  EXPECT_EQ(cache_entry_miss_text(read_evaluated_cache(folder, chained_key("k", "x"), true).miss),
            "the entry was written with another evaluation key");
}

TEST(WriterChain, AReferenceNamedEarlyKeysTheEvaluationAndTheLinksOutcomeStillWins) {
  // The extraction's link tells the reference once its kept file is named and before the
  // manifest names it.
  {
    std::string folder = fresh_folder("named_settle");
    ASSERT_TRUE(claim_cache_folder({}, folder).has_value());
    Parts parts;
    parts.typescript = one_file("src/a.ts");
    std::optional<std::string> told;
    bool kept_file_there = false;
    bool manifest_there = true;
    ExtractionWrite written = settle_extraction_files(
        folder, manifest_for_test(), stream_extraction_file(folder, parts, false), false,
        [&](const std::string& reference) {
          told = reference;
          kept_file_there = std::filesystem::exists(
              join_path(folder, extraction_file_name(reference, false)));
          manifest_there = std::filesystem::exists(join_path(folder, "manifest.json"));
        });
    ASSERT_TRUE(written.manifest) << written.error->text();
    EXPECT_EQ(told, written.manifest->extraction);
    EXPECT_TRUE(kept_file_there);
    EXPECT_FALSE(manifest_there);
  }
  auto verdict = std::make_shared<const run::Verdict>(
      run::Verdict{model::new_graph_document(), {}, {}, {}, {}});
  struct Case {
    std::string_view name;
    std::optional<std::string> named;  // told before the link ends
    WriterOutcome ends_with;
    bool throws = false;
    std::optional<std::string> want_error;
    std::optional<std::string> want_key;  // the extraction reference the evaluation is kept under
  };
  const Case cases[] = {
      {"named, then the manifest written", "sha256:e", {"sha256:e", std::nullopt}, false,
       std::nullopt, "sha256:e"},
      {"named, then the manifest failed", "sha256:e", {std::nullopt, "cannot write manifest"},
       false, "cannot write manifest", "sha256:e"},
      {"named, then stopped", "sha256:e", {}, true, std::string(kWriterStoppedText), "sha256:e"},
      {"ended without naming", std::nullopt, {"sha256:f", std::nullopt}, false, std::nullopt,
       "sha256:f"},
      {"failed without naming", std::nullopt, {std::nullopt, "cannot serialise"}, false,
       "cannot serialise", std::nullopt},
      {"stopped without naming", std::nullopt, {}, true, std::string(kWriterStoppedText),
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = fresh_folder("named_chain");
    PendingCacheWrite first =
        PendingCacheWrite::start_naming([&c](const ReferenceNamed& named) -> WriterOutcome {
          if (c.named) {
            named(*c.named);
          }
          if (c.throws) {
            throw std::runtime_error("boom");
          }
          return c.ends_with;
        });
    PendingCacheWrite evaluated = spawn_cache_writer(std::move(first), folder, "k", verdict, false);
    WriterOutcome outcome = join_cache_writer(std::move(evaluated));
    EXPECT_EQ(outcome.error, c.want_error);
    if (!c.want_error) {
      EXPECT_EQ(outcome.reference, c.want_key);
    }
    if (c.want_key) {
      EXPECT_TRUE(probe_evaluated_cache(folder, chained_key("k", *c.want_key)));
    } else {
      EXPECT_FALSE(std::filesystem::exists(folder + "/evaluated.json"));
    }
  }
}

TEST(WriterChain, AReportKeptBesideItsVerdictIsFoundUnderTheVerdictsKey) {
  std::string folder = fresh_folder("beside");
  auto verdict = std::make_shared<const run::Verdict>(
      run::Verdict{model::new_graph_document(), {}, {}, {}, {}});
  Tail tail;
  tail.error = 2;
  const RenderedReport report{"err\n-", "x 2 errors\n", tail};
  // Without an extraction reference neither the verdict nor its report is kept.
  PendingCacheWrite none = spawn_rendered_report_writer(
      spawn_cache_writer(PendingCacheWrite::finished(std::nullopt), folder, "k", verdict, false),
      folder, "k", report);
  EXPECT_EQ(join_cache_writer(std::move(none)).error, "no extraction was written");
  EXPECT_FALSE(std::filesystem::exists(folder + "/rendered.json"));
  // Nor beside a verdict whose link failed.
  PendingCacheWrite stopped = spawn_rendered_report_writer(
      spawn_cache_writer(
          PendingCacheWrite::start([]() -> WriterOutcome { throw std::runtime_error("boom"); }),
          folder, "k", verdict, false),
      folder, "k", report);
  EXPECT_EQ(join_cache_writer(std::move(stopped)).error, "the cache writer stopped");
  EXPECT_FALSE(std::filesystem::exists(folder + "/rendered.json"));

  PendingCacheWrite kept = spawn_rendered_report_writer(
      spawn_cache_writer(PendingCacheWrite::finished("sha256:e"), folder, "k", verdict, false),
      folder, "k", report);
  WriterOutcome outcome = join_cache_writer(std::move(kept));
  EXPECT_FALSE(outcome.error);
  EXPECT_EQ(outcome.reference, "sha256:e");
  const std::string evaluation_key = chained_key("k", "sha256:e");
  EXPECT_TRUE(probe_evaluated_cache(folder, evaluation_key));
  RenderedRead back = read_rendered_cache(folder, chained_key(evaluation_key, "err\n-"));
  ASSERT_TRUE(back.report) << cache_entry_miss_text(back.miss);
  EXPECT_EQ(back.report->first, "x 2 errors\n");
  EXPECT_EQ(back.report->second.error, 2u);
  EXPECT_EQ(cache_entry_miss_text(
                read_rendered_cache(folder, chained_key(evaluation_key, "json\n-")).miss),
            "the entry was written with another report key");
}

TEST(WriterChain, AnUnchangedManifestStartsNoThread) {
  std::string folder = fresh_folder("rewrite");
  Manifest stored = manifest_for_test();
  stored.extraction = "sha256:s";
  PendingCacheWrite same = spawn_manifest_rewrite(stored, stored, folder);
  EXPECT_FALSE(same.running());
  EXPECT_EQ(join_cache_writer(std::move(same)).reference, "sha256:s");
  EXPECT_FALSE(std::filesystem::exists(folder + "/manifest.json"));
  Manifest moved = stored;
  moved.head = "abc";
  PendingCacheWrite rewrite = spawn_manifest_rewrite(stored, moved, folder);
  EXPECT_TRUE(rewrite.running());
  EXPECT_EQ(join_cache_writer(std::move(rewrite)).reference, "sha256:s");
  EXPECT_TRUE(std::filesystem::exists(folder + "/manifest.json"));
}

// Processes that share a cache folder take a writing turn for a settling, a manifest's rewrite
// and a reader's manifest with its mapped file; a reader's mapping outlives the removal of the
// file by a writer after it, and a rewrite leaves the manifest of a newer settling standing.
TEST(WritingTurn, ReadersKeepTheirMappedFileAndRewritesYieldToANewerSettling) {
  std::string folder = fresh_folder("turns");
  ASSERT_TRUE(claim_cache_folder({}, folder).has_value());
  std::atomic<int> turns = 0;
  set_writing_turn([&turns]() -> std::shared_ptr<const void> {
    ++turns;
    return std::make_shared<int>(0);
  });
  struct Reset {
    ~Reset() { set_writing_turn(nullptr); }
  } reset;

  Parts parts;
  parts.typescript = one_file("src/a.ts");
  ExtractionWrite first = write_extraction_files(folder, manifest_for_test(), parts, false);
  ASSERT_TRUE(first.manifest) << first.error->text();
  EXPECT_EQ(turns.load(), 1);
  const std::string kept_file =
      join_path(folder, extraction_file_name(first.manifest->extraction, false));
  EXPECT_TRUE(holds_kept_extraction(folder, first.manifest->extraction));

  // A reader maps the file the manifest names; a newer settling then removes it.
  auto mapped = std::make_shared<const CacheFileMap>(map_cache_file(kept_file, kCacheFileLimit));
  Parts newer;
  newer.typescript = one_file("src/b.ts");
  ExtractionWrite second = write_extraction_files(folder, manifest_for_test(), newer, false);
  ASSERT_TRUE(second.manifest);
  EXPECT_EQ(turns.load(), 2);
  EXPECT_FALSE(std::filesystem::exists(kept_file));
  StatesRead read = read_kept_extractions_with_states(folder, *first.manifest, false, nullptr,
                                                      KeptCodes::kRead, nullptr, mapped);
  ASSERT_TRUE(read.parts) << cache_entry_miss_text(read.miss);
  EXPECT_EQ(*read.parts, parts);
  EXPECT_FALSE(read_kept_extractions_with_states(folder, *first.manifest, false).parts);
  EXPECT_TRUE(read_kept_extractions(folder, *first.manifest, false, mapped).kept);
  EXPECT_FALSE(read_kept_extractions(folder, *first.manifest, false).kept);

  // The reader's refreshed manifest names the removed file: the newer settling's stands.
  Manifest refreshed = *first.manifest;
  refreshed.head = "abc";
  EXPECT_EQ(join_cache_writer(spawn_manifest_rewrite(*first.manifest, refreshed, folder)).reference,
            first.manifest->extraction);
  EXPECT_EQ(turns.load(), 3);
  ManifestRead stands =
      read_manifest_file(folder, manifest_identity(*second.manifest), second.manifest->strategy);
  ASSERT_TRUE(stands.manifest);
  EXPECT_EQ(stands.manifest->extraction, second.manifest->extraction);
  // Naming a file that is there, the rewrite is written.
  Manifest moved = *second.manifest;
  moved.head = "def";
  EXPECT_FALSE(join_cache_writer(spawn_manifest_rewrite(*second.manifest, moved, folder)).error);
  ManifestRead rewritten = read_manifest_file(folder, manifest_identity(moved), moved.strategy);
  ASSERT_TRUE(rewritten.manifest);
  EXPECT_EQ(rewritten.manifest->head, "def");
}

}  // namespace
}  // namespace aw::cli::cache
