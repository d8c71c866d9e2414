// The manifest's exact bytes, its strict reader and the header checks.
#include "cli/cache/manifest.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "cli/cache/files.h"
#include "cli/cache/testing/temp_tree.h"
#include "model/record_codec.h"

namespace aw::cli::cache {
namespace {

using testing::fresh_folder;
using testing::write_text;

// Pins the bytes a manifest is written as, and checks how a kept one is read back, refused or
// explained. The tests build values in memory, mostly from sample(), or spell out a JSON text,
// then change the file or the expected header and compare the wording of the miss. Long maps are
// held to the bytes of the plain record writer when written, and to the original values when read.
// The digest runs through all of this: a text edited by hand reads only while its values still
// give the digest it carries. Tests that touch the disk use folders named for them.
Manifest sample() {
  Manifest m;
  m.tool_version = "0.1.2";
  m.config_hash = "sha256:" + std::string(64, 'a');
  m.worktree = "/repo";
  m.head = std::nullopt;
  m.strategy = model::CacheStrategy::kMetadata;
  // Listed against byte order on purpose: the expected text has "package.json" before "src/b.ts",
  // so the order comes from the map and not from this list.
  m.inputs = {{"src/b.ts", "sha256:" + std::string(64, 'b')}, {"package.json", "absent"}};
  // The second number is the largest a u64 holds, 2^64 - 1. A detour through a signed or floating
  // type would change its digits in the text.
  m.stamps = {{"src/b.ts", {12, 18446744073709551615u}}};
  m.extraction = "sha256:" + std::string(64, 'c');
  // The line feed inside the value must come out as the two characters \n, so that no raw line
  // break lands within a string.
  m.probes = {{"Python environment", "x\ny"}};
  m.watched = {"tools/run.js"};
  return m;
}

ManifestIdentity identity_of(const Manifest& m) {
  return manifest_identity(m);
}

TEST(Manifest, WrittenBytesAreExact) {
  std::string hash(64, 'a');
  // The digest is taken from manifest_digest and not spelled out, so this pins where it stands and
  // how it is laid out, not its value. "paths" is missing from the text because sample() leaves it
  // empty.
  EXPECT_EQ(manifest_file_text(sample()),
            "{\n"
            "  \"toolVersion\": \"0.1.2\",\n"
            "  \"configHash\": \"sha256:" +
                hash +
                "\",\n"
                "  \"worktree\": \"/repo\",\n"
                "  \"head\": null,\n"
                "  \"strategy\": \"metadata\",\n"
                "  \"inputs\": {\n"
                "    \"package.json\": \"absent\",\n"
                "    \"src/b.ts\": \"sha256:" +
                std::string(64, 'b') +
                "\"\n"
                "  },\n"
                "  \"stamps\": {\n"
                "    \"src/b.ts\": [\n"
                "      12,\n"
                "      18446744073709551615\n"
                "    ]\n"
                "  },\n"
                "  \"extraction\": \"sha256:" +
                std::string(64, 'c') +
                "\",\n"
                "  \"probes\": {\n"
                "    \"Python environment\": \"x\\ny\"\n"
                "  },\n"
                "  \"watched\": [\n"
                "    \"tools/run.js\"\n"
                "  ],\n"
                "  \"digest\": \"" +
                manifest_digest(sample()) +
                "\"\n"
                "}\n");
  // Empty maps and sets do not all behave alike: "inputs" is a plain field and stays as {}, while
  // "stamps", "probes" and "watched" are left out entirely when empty. A head that is set is
  // written as a string, and the other strategy gets its own word.
  Manifest bare = sample();
  bare.inputs.clear();
  bare.stamps.clear();
  bare.probes.clear();
  bare.watched.clear();
  bare.head = "abc";
  bare.strategy = model::CacheStrategy::kContent;
  EXPECT_EQ(manifest_file_text(bare),
            "{\n"
            "  \"toolVersion\": \"0.1.2\",\n"
            "  \"configHash\": \"sha256:" +
                hash +
                "\",\n"
                "  \"worktree\": \"/repo\",\n"
                "  \"head\": \"abc\",\n"
                "  \"strategy\": \"content\",\n"
                "  \"inputs\": {},\n"
                "  \"extraction\": \"sha256:" +
                std::string(64, 'c') +
                "\",\n"
                "  \"digest\": \"" +
                manifest_digest(bare) +
                "\"\n"
                "}\n");
  // The digest is of the values: each one takes part in it.
  EXPECT_TRUE(manifest_digest(bare).starts_with("sha256:"));
  // 7 characters of "sha256:" and 64 hex digits make 71.
  EXPECT_EQ(manifest_digest(bare).size(), 71u);
  // Only the extraction differs between the two, which is the change the digest has to catch: the
  // same header and inputs pointing at another kept file.
  Manifest other_extraction = bare;
  other_extraction.extraction = "sha256:" + std::string(64, 'd');
  EXPECT_NE(manifest_digest(other_extraction), manifest_digest(bare));
}

// The text and digest as the record writer makes them, whatever the manifest holds.
std::string record_writer_text(const Manifest& unsealed) {
  // The manifest passed in has an empty `digest`, which the codec omits, so this compact text
  // holds the other values only. Passing one with its digest set would hash the digest as well and
  // give another result.
  std::string compact;
  {
    model::JsonTextWriter w(compact, model::JsonStyle::kCompact);
    model::JsonCodec<Manifest>::write(w, unsealed);
  }
  // The argument stays as it was; the digest goes into a copy, whose text then ends with that
  // field.
  Manifest sealed = unsealed;
  sealed.digest = format_sha256_digest(compact);
  std::string out;
  {
    model::JsonTextWriter w(out, model::JsonStyle::kPretty);
    model::JsonCodec<Manifest>::write(w, sealed);
  }
  // The codec stops at the closing brace, so the final line feed of the file is added here.
  return out + "\n";
}

// Checks that manifest_file_text gives the same bytes as the generic codec at several map sizes
// and with awkward keys. A difference would matter twice over: in the file's layout, and in the
// digest, which both sides compute from the compact text.
TEST(Manifest, LongManifestsAreTheRecordWritersBytes) {
  struct Case {
    std::string_view what;
    std::size_t inputs;
    std::size_t stamps;
    std::string odd_key;  // one more input and stamp, when not empty
  };
  // The counts come on top of what sample() already holds, two inputs and one stamp. The first
  // case therefore makes 2049 inputs and 2048 stamps, the second 2050 and 2049. The two maps also
  // differ in length in some cases, so neither can be written by counting the other.
  for (const Case& c : {
           Case{"short", 2047, 2047, ""},
           Case{"long, whole blocks", 2048, 2048, ""},
           Case{"long, a part block", 2600, 3000, ""},
           Case{"long inputs, no stamps", 3000, 0, ""},
           Case{"keys to escape", 2600, 2600, "src/a\"b\\c\td\u00e9.ts"},
           Case{"a key that is not UTF-8", 2600, 2600, "src/\xff.ts"},
       }) {
    SCOPED_TRACE(c.what);
    Manifest m = sample();
    // Runs to the longer of the two counts, and each map stops at its own. With 2600 inputs and
    // 3000 stamps, the last 400 paths have a stamp and no input.
    for (std::size_t i = 0; i < std::max(c.inputs, c.stamps); ++i) {
      // The paths are made in an order that is not byte order: i = 7 gives "src/f0/m7.ts", which
      // sorts before "src/f1/m1.ts" from i = 1. The text must follow the map's order.
      std::string path = "src/f" + std::to_string(i % 7) + "/m" + std::to_string(i) + ".ts";
      if (i < c.inputs) {
        // Mixes short and longer values: i = 3 gives "absent", i = 8 gives "sha256:8".
        m.inputs.emplace(path, i % 3 == 0 ? "absent" : "sha256:" + std::to_string(i));
      }
      if (i < c.stamps) {
        m.stamps.emplace(path, std::pair<std::uint64_t, std::uint64_t>{i, i * 1000003});
      }
    }
    // The odd key goes into both maps, as each writes its keys by itself. One has a quote, a
    // backslash, a tab and a two-byte character; the other has the byte 0xff, which never occurs
    // in UTF-8.
    if (!c.odd_key.empty()) {
      m.inputs.emplace(c.odd_key, "absent");
      m.stamps.emplace(c.odd_key, std::pair<std::uint64_t, std::uint64_t>{1, 2});
    }
    EXPECT_EQ(manifest_file_text(m), record_writer_text(m));
  }
}

TEST(Manifest, RoundTripAndMisses) {
  std::string dir = fresh_folder("manifest");
  Manifest m = sample();
  // The folder is still empty here, so the read must report a missing entry and not an unusable
  // one.
  ManifestRead none = read_manifest_file(dir, identity_of(m), m.strategy);
  EXPECT_EQ(cache_entry_miss_text(none.miss), "no entry");
  ASSERT_TRUE(write_manifest_file(dir, m).has_value());
  ManifestRead back = read_manifest_file(dir, identity_of(m), m.strategy);
  ASSERT_TRUE(back.manifest.has_value()) << cache_entry_miss_text(back.miss);
  // Holds only because the reader clears `digest` after checking it: `m` never had one, and the
  // comparison covers every field.
  EXPECT_EQ(*back.manifest, m);

  struct Case {
    std::string_view what;
    ManifestIdentity identity;
    model::CacheStrategy strategy;
    std::string_view want;
  };
  // Each expected header differs from the kept one in a single value, so the miss can be tied to
  // that value.
  ManifestIdentity other_version = identity_of(m);
  other_version.tool_version = "0.1.1";
  ManifestIdentity other_key = identity_of(m);
  other_key.config_hash = "sha256:x";
  ManifestIdentity other_root = identity_of(m);
  other_root.worktree = "/moved";
  ManifestIdentity other_head = identity_of(m);
  other_head.head = "1234";
  // The second case differs in both the key and the strategy and must name "configHash", which is
  // checked first. The paths are equal (both empty) in all cases, so none of them is blamed on
  // other paths.
  for (const Case& c : {
           Case{"version", other_version, m.strategy, "toolVersion"},
           Case{"key and strategy", other_key, model::CacheStrategy::kContent, "configHash"},
           Case{"root", other_root, m.strategy, "worktree"},
           Case{"strategy", identity_of(m), model::CacheStrategy::kContent, "strategy"},
       }) {
    SCOPED_TRACE(c.what);
    ManifestRead read = read_manifest_file(dir, c.identity, c.strategy);
    EXPECT_FALSE(read.manifest.has_value());
    EXPECT_EQ(cache_entry_miss_text(read.miss),
              "the entry was written with another " + std::string(c.want));
  }
  // A run at another commit still gets the manifest: the head is kept as information and is not
  // compared.
  EXPECT_TRUE(read_manifest_file(dir, other_head, m.strategy).manifest.has_value());

  // A manifest changed after it was written (pointed at another kept extraction, or given other
  // inputs) no longer matches its digest, and one without a digest is not taken either; the
  // same values written in another layout still read.
  const std::string path = dir + "/manifest.json";
  const std::string written = manifest_file_text(m);
  struct Edit {
    std::string_view what;
    std::string from;
    std::string to;
    std::string want;  // the reason after the path, or "ok"
  };
  // The edit that drops the digest also takes the comma before it, so what is left is still valid
  // JSON and the refusal is for the digest alone. The last edit takes two blanks off each indented
  // line. Line feeds inside values are written as \n escapes and are not touched, so the values,
  // and with them the digest, stay the same.
  for (const Edit& e : {
           Edit{"another kept extraction", std::string(64, 'c'), std::string(64, 'd'),
                " does not match its digest"},
           Edit{"another input state", std::string(64, 'b'), std::string(64, 'e'),
                " does not match its digest"},
           Edit{"no digest", ",\n  \"digest\": \"" + manifest_digest(m) + "\"", "",
                ": it records no digest"},
           Edit{"another digest", manifest_digest(m), "sha256:" + std::string(64, 'f'),
                " does not match its digest"},
           Edit{"another layout", "\n  ", "\n", "ok"},
       }) {
    SCOPED_TRACE(e.what);
    std::string text = written;
    // Guards the table itself: an edit that matches nothing would leave the file intact and test
    // nothing.
    ASSERT_NE(text.find(e.from), std::string::npos);
    // The search goes on behind the replacement. For the layout edit this matters: a line indented
    // by four blanks keeps two, since the line feed just put in is not matched again.
    for (std::size_t at = text.find(e.from); at != std::string::npos;
         at = text.find(e.from, at + e.to.size())) {
      text.replace(at, e.from.size(), e.to);
    }
    write_text(path, text);
    ManifestRead read = read_manifest_file(dir, identity_of(m), m.strategy);
    if (e.want == "ok") {
      ASSERT_TRUE(read.manifest.has_value()) << cache_entry_miss_text(read.miss);
      EXPECT_EQ(*read.manifest, m);
    } else {
      EXPECT_FALSE(read.manifest.has_value());
      EXPECT_EQ(cache_entry_miss_text(read.miss), "the entry is unusable (" + path + e.want + ")");
    }
  }
  ASSERT_TRUE(write_manifest_file(dir, m).has_value());

  // The paths take part in the key: an entry kept for other paths names them, one kept for the
  // same paths (or by a run that kept none) blames the key.
  m.paths = {"."};
  ASSERT_TRUE(write_manifest_file(dir, m).has_value());
  // Key and paths both differ from the kept ones. The message shows the kept path `.`, not the
  // ones this run asked for.
  ManifestIdentity other_paths = identity_of(m);
  other_paths.config_hash = "sha256:y";
  other_paths.paths = {"src", "test"};
  EXPECT_EQ(cache_entry_miss_text(read_manifest_file(dir, other_paths, m.strategy).miss),
            "the entry was written for other paths (`.`)");
  // With equal paths the difference in the key must come from something else, so the key is named.
  other_paths.paths = {"."};
  EXPECT_EQ(cache_entry_miss_text(read_manifest_file(dir, other_paths, m.strategy).miss),
            "the entry was written with another configHash");
  // Without kept paths there is nothing to show the user, so the key is blamed although this run
  // has paths of its own.
  m.paths.clear();
  ASSERT_TRUE(write_manifest_file(dir, m).has_value());
  other_paths.paths = {"src"};
  EXPECT_EQ(cache_entry_miss_text(read_manifest_file(dir, other_paths, m.strategy).miss),
            "the entry was written with another configHash");
}

// A manifest with many inputs and stamps reads back as it was written, whatever its keys hold,
// with and without stamps; and written otherwise than the writer writes it (a member repeated,
// members out of order), it reads as the strict reader reads it: the last of a key counts.
TEST(Manifest, LargeMapsReadAsWritten) {
  std::string dir = fresh_folder("manifest_large");
  Manifest m = sample();
  m.inputs.clear();
  m.stamps.clear();
  // Each key holds i itself, so none repeats. For i = 1 the key is "packages/p1/src/f1.ts", its
  // input 64 times 'b' and its stamp {1, 2^64 - 1}. Every third key has no stamp, which leaves
  // 2000 stamps for 3000 inputs, so the two maps cannot be read in step.
  for (int i = 0; i < 3000; ++i) {
    const std::string key =
        "packages/p" + std::to_string(i % 7) + "/src/f" + std::to_string(i) + ".ts";
    m.inputs[key] = i % 5 == 0 ? "absent" : "sha256:" + std::string(64, 'a' + i % 6);
    if (i % 3 != 0) {
      m.stamps[key] = {static_cast<std::uint64_t>(i), i == 1 ? 18446744073709551615u : 0u};
    }
  }
  // Keys that are written with an escape or hold unusual bytes: two-byte characters, a quote, a
  // backslash, a tab, the DEL byte, and a folder with its closing slash. The input's value repeats
  // the key, so values go through the same handling.
  for (const std::string key : {"src/\xc3\xa9t\xc3\xa9.ts", "src/\"q\".ts", "src/back\\slash.ts",
                                "src/tab\t.ts", "src/del\x7f.ts", "node_modules/"}) {
    m.inputs[key] = "sha256:" + key;
    m.stamps[key] = {7, 8};
  }
  const std::string path = dir + "/manifest.json";
  for (bool stamps : {true, false}) {
    SCOPED_TRACE(stamps ? "with stamps" : "without stamps");
    Manifest written = m;
    if (!stamps) {
      written.stamps.clear();
    }
    ASSERT_TRUE(write_manifest_file(dir, written).has_value());
    ManifestRead back = read_manifest_file(dir, identity_of(written), written.strategy);
    ASSERT_TRUE(back.manifest.has_value()) << cache_entry_miss_text(back.miss);
    EXPECT_EQ(*back.manifest, written);

    const std::string text = manifest_file_text(written);
    // The line exactly as the pretty layout has it: four blanks, as the member sits two levels
    // deep, and a comma, as more members follow. It can only match in "inputs", because a stamp's
    // value is an array.
    const std::string line =
        "    \"packages/p1/src/f1.ts\": \"" + written.inputs["packages/p1/src/f1.ts"] + "\",\n";
    ASSERT_NE(text.find(line), std::string::npos);
    struct Edit {
      std::string_view what;
      std::string text;
    };
    std::string repeated = text;
    // The stale member goes in front of the real one, so the real one is the last and wins. The
    // values read are then those the digest was made from.
    repeated.insert(repeated.find(line), "    \"packages/p1/src/f1.ts\": \"stale\",\n");
    std::string swapped = text;
    // f8 is in the same folder as f1, since 8 % 7 is 1, and sorts after it. Moving its line in
    // front of f1's breaks the order of the keys and changes no value.
    const std::string next =
        "    \"packages/p1/src/f8.ts\": \"" + written.inputs["packages/p1/src/f8.ts"] + "\",\n";
    ASSERT_NE(swapped.find(next), std::string::npos);
    swapped.erase(swapped.find(next), next.size());
    swapped.insert(swapped.find(line), next);
    for (const Edit& e : {Edit{"a member repeated", repeated}, Edit{"out of order", swapped}}) {
      SCOPED_TRACE(e.what);
      write_text(path, e.text);
      ManifestRead read = read_manifest_file(dir, identity_of(written), written.strategy);
      ASSERT_TRUE(read.manifest.has_value()) << cache_entry_miss_text(read.miss);
      // The digest is that of the values in map order, so neither the repeated nor the moved
      // member makes the manifest unusable.
      EXPECT_EQ(*read.manifest, written);
    }
  }
}

TEST(Manifest, StrictReaderTable) {
  std::string dir = fresh_folder("manifest_strict");
  std::string path = dir + "/manifest.json";
  const std::string head =
      R"("toolVersion":"0.1.2","configHash":"k","worktree":"/r","head":null,"strategy":"metadata")";
  // Left open, with the eight values an array needs at least; each case adds further values and
  // the closing bracket. They stand in the order of the object's keys.
  const std::string arr = R"(["0.1.2","k","/r",null,"metadata",{"a":"s"},{"a":[1,2]},"e")";
  struct Case {
    std::string_view what;
    std::string text;
    std::string want;  // the reason after the path, or "ok" (read, but for the digest)
  };
  // Columns count from 1 and point at the last byte of what was refused. `head` has 88 bytes, 89
  // with the brace; `,"inputs":{}` ends at 101, so an object closed there lacks its extraction at
  // column 102, and a second "inputs" key ends at column 110. The empty file is at column 0.
  std::vector<Case> cases = {
      {"minimal", "{" + head + R"(,"inputs":{},"extraction":"e"})", "ok"},
      {"white space after",
       "{" + head +
           R"(,"inputs":{},"extraction":"e"} )"
           "\n\r\t",
       "ok"},
      {"head missing",
       R"({"toolVersion":"0.1.2","configHash":"k","worktree":"/r","strategy":"metadata","inputs":{},"extraction":"e"})",
       "ok"},
      {"strategy as a variant",
       R"({"toolVersion":"0.1.2","configHash":"k","worktree":"/r","strategy":{"metadata":null},"inputs":{},"extraction":"e"})",
       "ok"},
      {"repeated input keeps the last",
       "{" + head + R"(,"inputs":{"a":"1","a":"2"},"extraction":"e"})", "ok"},
      {"extra key", "{" + head + R"(,"inputs":{},"extraction":"e","Metadata":1})",
       "unknown field `Metadata`, expected one of `toolVersion`, `configHash`, `worktree`, "
       "`head`, `strategy`, `inputs`, `stamps`, `extraction`, `probes`, `watched`, `paths`, "
       "`digest` at "
       "line 1 column 129"},
      {"repeated key", "{" + head + R"(,"inputs":{},"inputs":{},"extraction":"e"})",
       "duplicate field `inputs` at line 1 column 110"},
      {"missing key", "{" + head + R"(,"inputs":{}})",
       "missing field `extraction` at line 1 column 102"},
      {"capital strategy",
       R"({"toolVersion":"0.1.2","configHash":"k","worktree":"/r","strategy":"Metadata","inputs":{},"extraction":"e"})",
       "unknown variant `Metadata`, expected `metadata` or `content` at line 1 column 77"},
      {"three numbers", "{" + head + R"(,"inputs":{},"stamps":{"a":[1,2,3]},"extraction":"e"})",
       "trailing characters at line 1 column 122"},
      {"negative stamp", "{" + head + R"(,"inputs":{},"stamps":{"a":[-1,2]},"extraction":"e"})",
       "invalid value: integer `-1`, expected u64 at line 1 column 119"},
      {"trailing text", "{" + head + R"(,"inputs":{},"extraction":"e"}x)",
       "trailing characters at line 1 column 120"},
      {"empty file", "", "EOF while parsing a value at line 1 column 0"},
      {"array of 7", R"(["0.1.2","k","/r",null,"metadata",{},{}])",
       "invalid length 7, expected struct Manifest with 12 elements at line 1 column 40"},
      {"array of 8", arr + "]", "ok"},
      {"array of 10", arr + R"(,{"p":"t"},["w"]])", "ok"},
      {"array of 11", arr + R"(,{"p":"t"},["w"],["src"]])", "ok"},
      {"array of 12", arr + R"(,{"p":"t"},["w"],["src"],"d"])", "ok"},
      {"array of 12, a number last", arr + R"(,{"p":"t"},["w"],["src"],1])",
       "invalid type: integer `1`, expected a string at line 1 column 85"},
      {"array of 13", arr + R"(,{"p":"t"},["w"],["src"],"d",1])",
       "trailing characters at line 1 column 89"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_text(path, c.text);
    // The same header as in the texts that read, so no case is refused for its header.
    ManifestIdentity id{"0.1.2", "k", "/r", std::nullopt, {}};
    ManifestRead read = read_manifest_file(dir, id, model::CacheStrategy::kMetadata);
    if (c.want == "ok") {
      // Every text here holds no digest of its values, or a wrong one: read strictly, then
      // refused for that alone.
      EXPECT_FALSE(read.manifest.has_value());
      // Matches both endings, ": it records no digest)" and " does not match its digest)"; the
      // array of 12 has a digest, the wrong text "d".
      EXPECT_TRUE(cache_entry_miss_text(read.miss).ends_with(" digest)"))
          << cache_entry_miss_text(read.miss);
    } else {
      EXPECT_EQ(cache_entry_miss_text(read.miss),
                "the entry is unusable (" + path + ": " + c.want + ")");
    }
  }
  // The digest is that of the values read, the last of a repeated input among them.
  Manifest last_values;
  // The values as the reader should end up with them: one input "a" with "2". Strategy and head
  // keep their defaults, metadata and no value, which is what the text says.
  last_values.tool_version = "0.1.2";
  last_values.config_hash = "k";
  last_values.worktree = "/r";
  last_values.inputs = {{"a", "2"}};
  last_values.extraction = "e";
  // Succeeds only if the digest is checked against the merged map; one that counted the first "a"
  // would not match.
  write_text(path, "{" + head + R"(,"inputs":{"a":"1","a":"2"},"extraction":"e","digest":")" +
                       manifest_digest(last_values) + R"("})");
  ManifestRead last = read_manifest_file(dir, {"0.1.2", "k", "/r", std::nullopt, {}},
                                         model::CacheStrategy::kMetadata);
  ASSERT_TRUE(last.manifest.has_value());
  EXPECT_EQ(last.manifest->inputs.at("a"), "2");
  EXPECT_FALSE(last.manifest->head.has_value());
}

}  // namespace
}  // namespace aw::cli::cache
