// Tests of the cache folder's tag and of which folders the cache takes.
#include "cli/cache/cache_tag.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "cli/cache/manifest.h"
#include "cli/cache/testing/temp_tree.h"

namespace aw::cli::cache {
namespace {

using testing::fresh_folder;
using testing::write_text;

// The first test checks names alone; the second lays out a folder on disk for each row, claims it,
// and looks at the outcome. A row there with an empty `refusal` must end with a folder that reads
// as tagged, and the others must fail with a message holding the given words. The rows follow the
// order of decisions in claim_cache_folder: missing folder, whole tag, then a scan of the entries
// that weighs the manifest and a torn tag.
TEST(CacheTag, TheCachesOwnNamesAndTheirTemporaries) {
  struct Case {
    std::string_view name;
    bool own;
  };
  // A temporary is judged by the name left once its suffix is off: "notes.txt.4242.7.tmp" becomes
  // "notes.txt", which is foreign, while "manifest.json.pid.7.tmp" keeps its suffix because "pid"
  // is not digits. Index copies take lowercase digits only. In "extraction-0123456789abcdefg.json"
  // the first 16 digits pass, but "g.json" is no known ending.
  const Case cases[] = {
      {"manifest.json", true},
      {"evaluated.json", true},
      {"rendered.out", true},
      {"CACHEDIR.TAG", true},
      {"extraction-0123456789abcdef.json", true},
      {"extraction-0123456789abcdef.json.z", true},
      {"evaluated-fedcba9876543210.json", true},
      {"extraction.json.4242.7.tmp", true},
      {"manifest.json.4242.Xa9z1Q.tmp", true},
      {"git-index-0123456789abcdef", true},
      {"git-index-0123456789abcdef.lock", true},
      {"git-index-0123456789abcdef.4242.7.tmp", true},
      {"git-index-0123456789ABCDEF", false},
      {"git-index-0123456789abcde", false},
      {"git-index-0123456789abcdef.json", false},
      {"extraction-0123.json", false},
      {"extraction-0123456789abcdefg.json", false},
      {"evaluated-0123456789abcdef.txt", false},
      {"package.json", false},
      {"notes.txt.4242.7.tmp", false},
      {"manifest.json.pid.7.tmp", false},
      {"a.ts", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_cache_file_name(c.name), c.own);
  }
}

TEST(CacheTag, AFolderIsTakenWhenEmptyTaggedOrHoldingOnlyTheCachesFiles) {
  Manifest manifest;
  manifest.tool_version = "1";
  manifest.extraction = "sha256:00";
  // Written by the cache's own serializer, so that the claim can read it back as a Manifest,
  // unlike the web extension's file of the same name.
  const std::string ours = manifest_file_text(manifest);
  struct Case {
    std::string_view name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string_view refusal;  // empty when taken
  };
  // "Signature: 8a47" is a beginning of the tag's text, so the cut manifest beside it is not even
  // read. One more "x" makes it foreign text: the tag then counts as a plain entry, and without a
  // manifest the folder is refused. The warm graph's folder is skipped in the scan, so it alone
  // counts as no entry.
  const Case cases[] = {
      {"missing", {}, ""},
      {"empty", {{".", ""}}, ""},
      {"an earlier cache",
       {{"manifest.json", ours}, {"extraction-0123456789abcdef.json", "{}"}},
       ""},
      {"tagged, whatever it holds",
       {{"CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55\n"}, {"notes.txt", "x"}},
       ""},
      {"the warm graphs alone", {{"0123456789abcdef/graph.json", "{}"}}, ""},
      {"a web extension's manifest",
       {{"manifest.json", "{\"manifest_version\": 3}"}},
       "holds a manifest.json that the cache did not write"},
      {"the cache's names without its manifest",
       {{"extraction-0123456789abcdef.json", "{}"}},
       "without the cache's manifest.json"},
      {"a foreign file beside a cache",
       {{"manifest.json", ours}, {"notes.txt", "x"}},
       "holds notes.txt, which the cache did not write"},
      {"a tag with another signature",
       {{"CACHEDIR.TAG", "Signature: 0\n"}},
       "without the cache's manifest.json"},
      // What a crash may leave of a tag renamed into place before its bytes reached the disk.
      {"an empty tag beside the cache's files and no manifest",
       {{"CACHEDIR.TAG", ""}, {"extraction-0123456789abcdef.json", "{}"}},
       ""},
      {"a tag cut short beside a cut manifest",
       {{"CACHEDIR.TAG", "Signature: 8a47"}, {"manifest.json", "{\"tool"}},
       ""},
      {"a zero-filled tag beside the cache's files",
       {{"CACHEDIR.TAG", std::string(12, '\0')}, {"evaluated-fedcba9876543210.json", ""}},
       ""},
      {"an empty tag beside a foreign file",
       {{"CACHEDIR.TAG", ""}, {"notes.txt", "x"}},
       "holds notes.txt, which the cache did not write"},
      {"a tag's beginning followed by other text",
       {{"CACHEDIR.TAG", "Signature: 8a47x"}, {"extraction-0123456789abcdef.json", "{}"}},
       "without the cache's manifest.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The claimed folder is one level below, so a row without files leaves it to
    // claim_cache_folder to make.
    const std::string folder = fresh_folder("claim") + "/c";
    for (const auto& [name, text] : c.files) {
      // A "." entry makes the folder and puts nothing in it, which tells the empty row from the
      // missing one.
      if (name == ".") {
        std::filesystem::create_directories(folder);
      } else {
        write_text(folder + "/" + name, text);
      }
    }
    Status claimed = claim_cache_folder({}, folder);
    if (c.refusal.empty()) {
      ASSERT_TRUE(claimed.has_value()) << claimed.error().message;
      // For the torn rows this also proves that the tag was written anew, since an empty, cut or
      // zero-filled one does not hold the signature.
      EXPECT_TRUE(is_tagged_cache_folder(folder));
      continue;
    }
    // ASSERT, not EXPECT, because the lines below read error(), which a claim that succeeded does
    // not have.
    ASSERT_FALSE(claimed.has_value());
    EXPECT_EQ(claimed.error().kind, ErrorKind::kConfig);
    // Only a part is matched, as the message puts the folder before the reason and advice after
    // it.
    EXPECT_NE(claimed.error().message.find(c.refusal), std::string::npos)
        << claimed.error().message;
    EXPECT_NE(claimed.error().message.find(folder), std::string::npos);
  }
}

}  // namespace
}  // namespace aw::cli::cache
