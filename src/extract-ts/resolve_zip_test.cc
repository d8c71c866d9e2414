/*
 * Builds small zip archives in memory, writes them into a temporary tree and reads them back
 * through ZipArchive. A second test maps virtual paths as plain text. The last one puts both
 * together: a Plug'n'Play state names packages inside archives, and the resolver made from the
 * extraction context must find their files. All archives come from make_zip, whose byte layout has
 * to agree with the offsets that ZipArchive reads.
 */
#include "extract-ts/resolve_zip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>

#include "extract-ts/context.h"
#include "extract-ts/resolve_module.h"
#include "extract-ts/testing/resolve_fixture.h"

namespace aw::ts {
namespace {

using testing::FixtureTree;

// Low byte first, as the zip format wants; the masks drop whatever lies above 16 bits.
void put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, unsigned long v) {
  put16(out, static_cast<unsigned>(v & 0xFFFF));
  put16(out, static_cast<unsigned>((v >> 16) & 0xFFFF));
}

// A zip archive of (name, content) entries; even entries stored, odd ones deflated; a name
// ending in "/" is a folder entry.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  // `out` collects local headers and data while `directory` collects the central records. They
  // grow side by side because each record needs the offset and sizes of its local entry, yet the
  // directory must come after all of the data.
  std::string out;
  std::string directory;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& [name, content] = entries[i];
    const bool deflated = i % 2 == 1;
    std::string data = content;
    if (deflated) {
      z_stream z{};
      // Raw deflate, matching the negative window bits that the reader gives to inflateInit2.
      deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
      // deflateBound makes room for the worst case, so a single deflate call with Z_FINISH
      // completes; the text is then cut to the bytes produced.
      data.resize(deflateBound(&z, content.size()));
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
      z.avail_in = static_cast<uInt>(content.size());
      z.next_out = reinterpret_cast<Bytef*>(data.data());
      z.avail_out = static_cast<uInt>(data.size());
      deflate(&z, Z_FINISH);
      data.resize(z.total_out);
      deflateEnd(&z);
    }
    const unsigned long crc =
        crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size()));
    // Taken before the local header is written, as the central record must point at the header and
    // not at the data.
    const unsigned long offset = out.size();
    // The local header takes 30 bytes before the name. The reader uses its signature and the two
    // lengths at 26 and 28; method and sizes it takes from the directory.
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, 0);
    put16(out, deflated ? 8 : 0);
    put32(out, 0);
    put32(out, crc);
    put32(out, data.size());
    put32(out, content.size());
    put16(out, static_cast<unsigned>(name.size()));
    put16(out, 0);
    out += name;
    out += data;
    // The central record takes 46 bytes before the name. The reader finds the method at 10, the
    // sizes at 20 and 24, the name length at 28 and the local offset at 42, so a field added or
    // dropped here shifts all that follow.
    put32(directory, 0x02014b50);
    put16(directory, 20);
    put16(directory, 20);
    put16(directory, 0);
    put16(directory, deflated ? 8 : 0);
    put32(directory, 0);
    put32(directory, crc);
    put32(directory, data.size());
    put32(directory, content.size());
    put16(directory, static_cast<unsigned>(name.size()));
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put32(directory, 0);
    put32(directory, offset);
    directory += name;
  }
  const unsigned long dir_offset = out.size();
  out += directory;
  // The end record, 22 bytes with an empty comment. The entry count stands twice, for this disk
  // and in total; the reader takes the second, at offset 10.
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<unsigned>(entries.size()));
  put16(out, static_cast<unsigned>(entries.size()));
  put32(out, directory.size());
  put32(out, dir_offset);
  put16(out, 0);
  return out;
}

TEST(ZipArchive, FoldersFilesAndBothMethods) {
  FixtureTree tree(std::vector<std::pair<std::string, std::string>>{{"not-a-zip.zip", "plain"}});
  const std::string path = tree.path("pkg.zip");
  // The stream is a temporary that is closed at the end of this statement, so the archive is
  // complete on disk before open() reads it.
  std::ofstream(path, std::ios::binary)
      << make_zip({{"node_modules/", ""},
                   {"node_modules/left/package.json", R"({"main":"lib/main.js"})"},
                   {"node_modules/left/lib/main.js", "module.exports = 1;"},
                   {"node_modules/left/README.md", std::string(5000, 'x')}});
  auto zip = ZipArchive::open(path);
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(zip->kind(""), ZipArchive::Kind::kDirectory);
  // This folder has no entry of its own; it is known only as a parent of the files below it.
  EXPECT_EQ(zip->kind("node_modules/left"), ZipArchive::Kind::kDirectory);
  EXPECT_EQ(zip->kind("node_modules/left/lib"), ZipArchive::Kind::kDirectory);
  EXPECT_EQ(zip->kind("node_modules/left/lib/main.js"), ZipArchive::Kind::kFile);
  EXPECT_EQ(zip->kind("node_modules/left/lib/none.js"), ZipArchive::Kind::kMissing);
  // package.json and README.md are at the odd indices 1 and 3, so both reads go through inflate.
  EXPECT_EQ(zip->read("node_modules/left/package.json"), R"({"main":"lib/main.js"})");
  EXPECT_EQ(zip->read("node_modules/left/README.md"), std::string(5000, 'x'));
  EXPECT_FALSE(zip->read("node_modules/left").has_value());
  // Five bytes cannot hold a 22-byte end record, so the size check already refuses this file.
  EXPECT_EQ(ZipArchive::open(tree.path("not-a-zip.zip")), nullptr);
  EXPECT_EQ(ZipArchive::open(tree.path("absent.zip")), nullptr);
}

// The cases cover depth 0, depth 2 (two folders up from "/r/.yarn" is the root), a path that ends
// at the hash, a depth that is no number, and a path without a virtual folder. The last two come
// back unchanged.
TEST(ZipArchive, VirtualFoldersStandForTheirTargets) {
  for (const auto& [virtual_path, want] : std::vector<std::pair<std::string, std::string>>{
           {"/r/.yarn/__virtual__/x-virtual-abc/0/cache/x.zip/node_modules/x",
            "/r/.yarn/cache/x.zip/node_modules/x"},
           {"/r/.yarn/__virtual__/x-virtual-abc/2/w/x", "/w/x"},
           {"/r/.yarn/__virtual__/x-virtual-abc", "/r/.yarn"},
           {"/r/.yarn/__virtual__/x-virtual-abc/notanumber/x",
            "/r/.yarn/__virtual__/x-virtual-abc/notanumber/x"},
           {"/plain/path", "/plain/path"},
       }) {
    EXPECT_EQ(devirtualize_path(virtual_path), want) << virtual_path;
  }
}

// "left" lies directly in its archive, while "right" is reached through a virtual folder of depth
// 0 that stands for ".yarn/cache". The state also gives "right" a dependency on "left", for the
// lookup from inside an archive.
TEST(ZipArchive, PlugAndPlayPackagesResolveInsideTheirArchives) {
  constexpr std::string_view kState = R"('{"packageRegistryData": [
    [null, [[null, {"packageLocation": "./", "packageDependencies":
      [["left", "npm:1.0.0"], ["right", "virtual:abc#npm:2.0.0"]]}]]],
    ["left", [["npm:1.0.0", {"packageLocation":
      "./.yarn/cache/left-npm-1.0.0.zip/node_modules/left/", "packageDependencies": []}]]],
    ["right", [["virtual:abc#npm:2.0.0", {"packageLocation":
      "./.yarn/__virtual__/right-virtual-abc/0/cache/right-npm-2.0.0.zip/node_modules/right/",
      "packageDependencies": [["left", "npm:1.0.0"]]}]]]
  ]}')";
  FixtureTree tree(std::vector<std::pair<std::string, std::string>>{
      {".pnp.cjs", "const RAW_RUNTIME_STATE =\n" + std::string(kState) + ";\n"},
      {"src/app.js", ""},
  });
  // An output stream does not create missing folders, so the cache folder has to exist before the
  // archives are written.
  std::filesystem::create_directories(tree.path(".yarn/cache"));
  std::ofstream(tree.path(".yarn/cache/left-npm-1.0.0.zip"), std::ios::binary)
      << make_zip({{"node_modules/left/package.json", R"({"main":"lib/main"})"},
                   {"node_modules/left/lib/main.js", ""},
                   {"node_modules/left/extra/index.js", ""}});
  std::ofstream(tree.path(".yarn/cache/right-npm-2.0.0.zip"), std::ios::binary)
      << make_zip({{"node_modules/right/index.js", ""}});
  model::TypeScriptOptions options;
  options.external_module_resolution_strategy = model::ExternalModuleResolutionStrategy::kYarnPnp;
  auto context = prepare_js_extraction(options, tree.root());
  ASSERT_TRUE(context.has_value()) << context.error().message;
  auto resolver = context->state->main_resolver(context->resolver);
  ASSERT_NE(resolver, nullptr);
  // Both locations keep their trailing "/", so that file names can be appended directly.
  const std::string left = tree.path(".yarn/cache/left-npm-1.0.0.zip/node_modules/left/");
  const std::string right = tree.path(
      ".yarn/__virtual__/right-virtual-abc/0/cache/right-npm-2.0.0.zip/node_modules/right/");
  // `main` says "lib/main" without an extension; the resolver has to find "lib/main.js" among the
  // archive's entries.
  EXPECT_EQ(resolver->resolve(tree.path("src"), "left"), left + "lib/main.js");
  EXPECT_EQ(resolver->resolve(tree.path("src"), "left/extra"), left + "extra/index.js");
  EXPECT_FALSE(resolver->resolve(tree.path("src"), "left/none").has_value());
  // The answer keeps the virtual path, although the bytes lie in
  // ".yarn/cache/right-npm-2.0.0.zip".
  EXPECT_EQ(resolver->resolve(tree.path("src"), "right"), right + "index.js");
  // From inside an archive: its own dependencies, and relative paths within it.
  EXPECT_EQ(resolver->resolve(right.substr(0, right.size() - 1), "left"), left + "lib/main.js");
  EXPECT_EQ(resolver->resolve(left + "lib", "../extra"), left + "extra/index.js");
}

}  // namespace
}  // namespace aw::ts
