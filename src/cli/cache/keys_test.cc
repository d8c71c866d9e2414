// Framed digests, the configuration hash, the extraction key and the watched candidates.
#include "cli/cache/keys.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/sha256.h"
#include "cli/cache/files.h"
#include "cli/cache/testing/temp_tree.h"

namespace aw::cli::cache {
namespace {

using testing::fresh_folder;
using testing::write_text;

// Digests the pairs in list order. Finishing spends a FramedDigest, so each call builds its own
// and two results can be compared freely.
std::string framed(const std::vector<std::pair<std::string, std::string>>& entries) {
  FramedDigest d;
  for (const auto& [n, v] : entries) {
    d.add(n, v);
  }
  return d.finish_hex();
}

// The expected frame is hashed directly, without FramedDigest, so a change to the framing itself
// shows up here. The literals hold NUL bytes, so their sizes are passed explicitly: 8 length bytes
// plus "ab" make 10, and 8 plus "c" make 9.
TEST(Keys, FramedDigestFeedsLengths) {
  // The frame of ("ab", "c"), written out by hand.
  std::string frame = std::string("\0\0\0\0\0\0\0\2ab", 10) + std::string("\0\0\0\0\0\0\0\1c", 9);
  EXPECT_EQ("sha256:" + framed({{"ab", "c"}}), format_sha256_digest(frame));
  // Joined without lengths, both sides would feed the same bytes "abc".
  EXPECT_NE(framed({{"ab", "c"}}), framed({{"a", "bc"}}));
  // The number of pairs must count too: run together, both sides would read "abcd".
  EXPECT_NE(framed({{"a", "b"}, {"c", "d"}}), framed({{"a", "bcd"}}));
}

TEST(Keys, SlashAndRelativePaths) {
  std::string root = fresh_folder("relative");
  std::filesystem::create_directories(root + "/a/b");
  std::string outside = fresh_folder("relative_outside");
  // The link lies outside the root but leads into it, so outside/link/b is under the root only
  // once made canonical, as root/a/b, which gives "a/b".
  std::filesystem::create_directory_symlink(root + "/a", outside + "/link");
  struct Case {
    std::string path, want;
  };
  // Dots and doubled slashes vanish when the path lies under the root. A path that stays outside
  // keeps its full text, as "a\/b" does in becoming "a//b". The case root + "x/y" shares the
  // root's leading text but not its last component, so a plain prefix test would wrongly accept
  // it.
  for (const Case& c : {
           Case{root, ""},
           Case{root + "/a/b", "a/b"},
           Case{root + "/./a//b", "a/b"},
           Case{outside + "/link/b", "a/b"},
           Case{outside + "/gone", outside + "/gone"},
           Case{root + "x/y", root + "x/y"},
           Case{"/nowhere/at/all", "/nowhere/at/all"},
           Case{"a\\/b", "a//b"},
       }) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(make_relative_slash_path(c.path, root), c.want);
  }
  // This function works on text alone: dot components stay, and only the backslash changes.
  EXPECT_EQ(path_to_slash_string("a\\b/./../c"), "a/b/./../c");
  EXPECT_EQ(path_to_slash_string("bad\xff"), "bad\xEF\xBF\xBD");
}

TEST(Keys, ConfigurationHashAndExtractionKey) {
  std::string root = fresh_folder("hash");
  write_text(root + "/one.json", "1");
  write_text(root + "/two.json", "2");
  // With no recorded sources, the hash falls back to the merged document, fed as one pair named
  // "canonical".
  run::EffectiveConfiguration none;
  none.config.compact_value = R"({"options":{}})";
  FramedDigest canonical;
  canonical.add("canonical", R"({"options":{}})");
  EXPECT_EQ(hash_configuration(none, root), canonical.finish_hex());

  run::EffectiveConfiguration ab = none;
  ab.config.sources = {root + "/one.json", root + "/two.json"};
  run::EffectiveConfiguration ba = none;
  ba.config.sources = {root + "/two.json", root + "/one.json"};
  // Sources are sorted before they are hashed, so the order in which they were recorded must not
  // matter.
  EXPECT_EQ(hash_configuration(ab, root), hash_configuration(ba, root));
  EXPECT_EQ(list_configuration_sources(ba, root),
            (std::vector<std::string>{"one.json", "two.json"}));
  // Taken while two.json still holds "2", so it has to come before the removal.
  std::string before = hash_configuration(ab, root);
  std::filesystem::remove(root + "/two.json");
  std::string unreadable = hash_configuration(ab, root);
  write_text(root + "/two.json", "");
  // A missing source and an empty one hash alike, since an unreadable file counts as empty.
  EXPECT_EQ(unreadable, hash_configuration(ab, root));
  EXPECT_NE(before, unreadable);

  std::string base = compute_extraction_key(none, root, root, {"src"}, std::nullopt);
  // 7 characters of "sha256:" and 64 hexadecimal digits make 71.
  EXPECT_EQ(base.size(), 71u);
  EXPECT_TRUE(base.starts_with("sha256:"));
  // An empty VIRTUAL_ENV counts the same as an unset one.
  EXPECT_EQ(base, compute_extraction_key(none, root, root, {"src"}, std::string()));
  // Each change of a setting that shapes the extraction changes the key.
  auto changed = [&](auto edit) {
    // Each edit starts from a fresh copy of the plain configuration, so edits never add up and a
    // changed key comes from that one edit.
    run::EffectiveConfiguration c = none;
    edit(c);
    return compute_extraction_key(c, root, root, {"src"}, std::nullopt);
  };
  std::vector<std::string> keys = {
      base,
      changed([](run::EffectiveConfiguration& c) { c.sidecar = true; }),
      changed([](run::EffectiveConfiguration& c) { c.config.dotnet = config::DotnetOptions{}; }),
      changed([](run::EffectiveConfiguration& c) { c.config.python = config::PythonOptions{}; }),
      changed([](run::EffectiveConfiguration& c) { c.config.native = true; }),
      changed([](run::EffectiveConfiguration& c) {
        config::Rule r;
        // Empty patterns are enough: it is the presence of a license condition that changes the
        // key.
        r.to.license = model::Patterns{};
        c.config.allowed.push_back(r);
      }),
      changed([](run::EffectiveConfiguration& c) {
        config::Rule r;
        r.to.dependency_types =
            std::vector<model::DependencyType>{model::DependencyType::kDeprecated};
        c.config.forbidden.push_back(r);
      }),
      changed([](run::EffectiveConfiguration& c) { c.config.typescript.preserve_symlinks = true; }),
      changed([](run::EffectiveConfiguration& c) { c.config.options.max_source_file_size = 0; }),
      compute_extraction_key(none, root, root, {"lib"}, std::nullopt),
      [&] {
        run::EffectiveConfiguration c = none;
        c.config.options.paths = {"conf"};
        return compute_extraction_key(c, root, root, {}, std::nullopt);
      }(),
      compute_extraction_key(none, root, root, {"src"}, std::string("/venv")),
      compute_extraction_key(none, root, root + "/sub", {"src"}, std::nullopt),
  };
  // The set drops repeats, so equal sizes prove the keys differ from one another, not merely from
  // the base.
  std::set<std::string> distinct(keys.begin(), keys.end());
  EXPECT_EQ(distinct.size(), keys.size());
  // Not for a rule of its own, whose judgement reads the extraction without shaping it.
  EXPECT_EQ(base, changed([](run::EffectiveConfiguration& c) {
              config::Rule r;
              r.severity = config::Severity::kInfo;
              c.config.forbidden.push_back(r);
            }));
  // Nor for a rule that names "deprecated" only among the types it excludes.
  EXPECT_EQ(base, changed([](run::EffectiveConfiguration& c) {
              config::Rule r;
              r.to.dependency_types_not =
                  std::vector<model::DependencyType>{model::DependencyType::kDeprecated};
              c.config.forbidden.push_back(r);
            }));
}

// Pins the exact names, value texts and order fed to the digest. Changing any of them changes the
// key for an unchanged configuration, so keys computed earlier stop matching.
TEST(Keys, ExtractionKeyEntriesInOrder) {
  std::string root = fresh_folder("key_entries");
  std::filesystem::create_directories(root + "/app/web");
  run::EffectiveConfiguration c;
  c.config.native = true;
  // The unset middle option is left out of the expected JSON, which holds only version and stubs.
  c.config.python = config::PythonOptions{std::string("3.11"), std::nullopt, true};
  c.config.typescript.preserve_symlinks = false;
  c.sidecar = true;
  struct Entry {
    std::string_view name;
    std::string value;
  };
  // Unset settings are still fed, as "null" or "false", rather than skipped. The start folder
  // appears relative to the root, the quote in a"b is escaped as JSON, and the invalid byte in the
  // environment path becomes U+FFFD.
  std::vector<Entry> entries = {
      {"format", "2"},
      {"typescript", R"({"preserveSymlinks":false})"},
      {"maxSourceFileSize", "null"},
      {"dotnet", "null"},
      {"python", R"({"version":"3.11","stubs":true})"},
      {"compat", "native"},
      {"webpack", "null"},
      {"licenses", "false"},
      {"deprecations", "false"},
      {"paths", R"(["src","a\"b"])"},
      {"cwd", "app/web"},
      {"virtualEnv", "/v\xEF\xBF\xBD"},
      {"features", "extract-ts,extract-dotnet,extract-python,source-mode"},
      {"sidecar", "node"},
  };
  FramedDigest want;
  for (const Entry& e : entries) {
    want.add(e.name, e.value);
  }
  EXPECT_EQ(
      compute_extraction_key(c, root, root + "/app/web", {"src", "a\"b"}, std::string("/v\xff")),
      "sha256:" + want.finish_hex());
}

TEST(Keys, ConfigFileCandidates) {
  std::string root = fresh_folder("candidates");
  std::string start = root + "/app";
  std::filesystem::create_directories(start);
  write_text(root + "/a.sln", "");
  // Neither this bare extension nor the upper-case B.CSPROJ is expected among the candidates.
  write_text(root + "/.csproj", "");
  write_text(root + "/B.CSPROJ", "");
  write_text(start + "/web.csproj", "");
  run::EffectiveConfiguration c;
  model::JsonObject ts;
  ts.insert("fileName", model::JsonValue("tsconfig.build.json"));
  model::JsonObject webpack;
  webpack.insert("fileName", model::JsonValue("/abs/webpack.js"));
  model::JsonObject options;
  options.insert("tsConfig", model::JsonValue(std::move(ts)));
  // A value that is not an object names no file, so babelConfig adds nothing to the list.
  options.insert("babelConfig", model::JsonValue("not an object"));
  options.insert("webpackConfig", model::JsonValue(std::move(webpack)));
  c.config.options_value = model::JsonValue(std::move(options));
  std::vector<std::string> got = collect_config_file_stamps(root, start, c);
  // Each folder gives 15 fixed names and one project file, so 16 + 16 + 2 option names make 34.
  // This is an ASSERT because the lines below index up to 33 and would read past the end of a
  // shorter list.
  ASSERT_EQ(got.size(), 34u);
  EXPECT_EQ(got[0], root + "/package.json");
  EXPECT_EQ(got[14], root + "/Directory.Packages.props");
  EXPECT_EQ(got[15], root + "/a.sln");
  EXPECT_EQ(got[16], start + "/package.json");
  EXPECT_EQ(got[31], start + "/web.csproj");
  // A relative file name is joined to the start folder, not the root; the absolute webpack path is
  // kept as given.
  EXPECT_EQ(got[32], start + "/tsconfig.build.json");
  EXPECT_EQ(got[33], "/abs/webpack.js");
}

}  // namespace
}  // namespace aw::cli::cache
