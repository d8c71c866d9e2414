// The module resolver and reader: served modules, refusals, file and package lookup.
#include "config/js/resolver.h"

#include <gtest/gtest.h>

#include "config/js/paths.h"
#include "config/js/testing/temp_repo.h"
#include "model/json_reader.h"

namespace aw::config::js {
namespace {

using testing::TempRepo;

// The root is made canonical because resolved targets are canonical paths too; resolve() below can
// replace it with "<root>" only when the two texts agree. Both sets start empty, so each test
// counts only its own entries.
SandboxLoader loader_for(const TempRepo& repo) {
  SandboxLoader loader;
  loader.root = sandbox_canonical_path(repo.root());
  return loader;
}

// What a specifier resolves to from the repository's main file: the target with the root
// written as "<root>", or "!" and the message.
std::string resolve(SandboxLoader& loader, std::string_view from, std::string_view specifier) {
  Resolution r = resolve_sandbox_specifier(loader, from, specifier);
  std::string text = r.text;
  // A message can hold the root twice, once in the asking file's path and once as the root itself,
  // so the search repeats. It ends because "<root>" has no slash and cannot contain an absolute
  // path again.
  for (std::size_t at; (at = text.find(loader.root)) != std::string::npos;) {
    text.replace(at, loader.root.size(), "<root>");
  }
  return r.ok ? text : "!" + text;
}

TEST(SandboxResolver, ServedModulesBuiltinsAndPresets) {
  TempRepo repo;
  SandboxLoader loader = loader_for(repo);
  std::string from = repo.path("cfg.js");
  const std::string fs_refusal =
      "!`fs` is not available in the configuration sandbox (no filesystem, network or process "
      "access, ADR-0006); run with --config-via-node to evaluate this configuration with Node";
  struct Case {
    std::string_view specifier, want;
  };
  // The second fs row repeats the first, to show that a refusal is stored once. Without the node:
  // prefix, util/types is looked up like a package and not found, while fs/promises is refused as
  // a built-in. A preset name works with or without .cjs, and an unknown one gets its own message.
  const Case cases[] = {
      {"path", "aw:path"},
      {"node:path", "aw:path"},
      {"path/posix", "aw:path"},
      {"node:path/posix", "aw:path"},
      {"url", "aw:url"},
      {"node:url", "aw:url"},
      {"fs", fs_refusal},
      {"fs", fs_refusal},
      {"fs/promises",
       "!`fs/promises` is not available in the configuration sandbox (no filesystem, network or "
       "process access, ADR-0006); run with --config-via-node to evaluate this configuration "
       "with Node"},
      {"node:test",
       "!`node:test` is not available in the configuration sandbox (no filesystem, network or "
       "process access, ADR-0006); run with --config-via-node to evaluate this configuration "
       "with Node"},
      {"util/types", "!cannot find `util/types` from <root>/cfg.js inside the repository"},
      {"voduvovuru-zarevad/configs/recommended", "aw:vz-preset/recommended.cjs"},
      {"voduvovuru-zarevad/configs/recommended.cjs", "aw:vz-preset/recommended.cjs"},
      {"voduvovuru-zarevad/configs/./rules/no-circular", "aw:vz-preset/rules/no-circular.cjs"},
      {"voduvovuru-zarevad/configs/nope",
       "!`voduvovuru-zarevad/configs/nope` is not a bundled voduvovuru-zarevad preset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.specifier);
    EXPECT_EQ(resolve(loader, from, c.specifier), c.want);
  }
  // Each refusal is kept once, in byte order; the not-found and not-a-preset messages are not.
  ASSERT_EQ(loader.refusals.size(), 3u);
  // The set holds the bare sentence, so the "!" that resolve() puts in front is cut off. The three
  // entries are those for fs, fs/promises and node:test.
  EXPECT_EQ(loader.refusals.count(fs_refusal.substr(1)), 1u);
  EXPECT_EQ(find_refusal(loader, "`node:test`").value_or(""),
            resolve(loader, from, "node:test").substr(1));

  // Inside a preset, relative requires stay inside the preset prefix.
  EXPECT_EQ(resolve(loader, "aw:vz-preset/recommended.cjs", "./rules/no-circular.cjs"),
            "aw:vz-preset/rules/no-circular.cjs");
  EXPECT_EQ(resolve(loader, "aw:vz-preset/rules/no-circular.cjs", "../recommended"),
            "aw:vz-preset/recommended.cjs");
  EXPECT_EQ(resolve(loader, "aw:vz-preset/recommended.cjs", "./nope.cjs"),
            "!`./nope.cjs` is not a bundled voduvovuru-zarevad preset");
}

TEST(SandboxResolver, OutsideTheRootIsRefusedAndRemembered) {
  TempRepo repo;
  repo.write("in.js", "");
  // The file really exists outside the root, so the failures below come from the root rule and not
  // from a missing file.
  TempRepo::write_at(repo.outer() + "/secret.js", "");
  repo.link("escape.js", repo.outer() + "/secret.js");
  repo.link("linkdir", repo.outer());
  SandboxLoader loader = loader_for(repo);
  std::string from = repo.path("in.js");
  std::string root = loader.root;
  EXPECT_EQ(resolve(loader, from, "../secret.js"),
            "!`../secret.js` from <root>/in.js is outside the repository; the configuration "
            "sandbox reads only files inside the repository, <root> (ADR-0006)");
  // Two characters are enough to tell the answers apart: a refusal starts with the backquoted
  // specifier, a failed lookup with "cannot find".
  EXPECT_EQ(resolve(loader, from, repo.outer() + "/secret.js").substr(0, 2), "!`");
  // Links inside the repository that lead out are passed over as candidates.
  EXPECT_EQ(resolve(loader, from, "./escape.js"),
            "!cannot find `./escape.js` from <root>/in.js inside the repository");
  EXPECT_EQ(resolve(loader, from, "./linkdir/secret"),
            "!cannot find `./linkdir/secret` from <root>/in.js inside the repository");
  // A requiring module that is itself outside the root.
  EXPECT_EQ(resolve(loader, repo.outer() + "/secret.js", "./in.js"),
            "!`./in.js` was asked for from " + repo.outer() +
                "/secret.js, which is outside the repository; the configuration sandbox reads "
                "only files inside the repository, <root> (ADR-0006)");
  // The three are ../secret.js, the absolute path, and ./in.js asked for from outside. The two
  // links ended as failed lookups, which are not recorded.
  EXPECT_EQ(loader.refusals.size(), 3u);

  // The mode is read at each call, so the same loader changes its wording from here on: the
  // sentence names the reporter sandbox and drops the --config-via-node hint.
  loader.mode = SandboxMode::kReporter;
  EXPECT_EQ(resolve(loader, from, "child_process"),
            "!`child_process` is not available in the reporter sandbox (no filesystem, network or "
            "process access, ADR-0006)");
  EXPECT_EQ(resolve(loader, from, "../x"),
            "!`../x` from <root>/in.js is outside the repository; the reporter sandbox reads "
            "only files inside the repository, <root> (ADR-0006)");

  // The reader refuses a target outside the root and records what it read inside.
  Resolution outside = read_sandbox_target(loader, repo.outer() + "/secret.js");
  EXPECT_FALSE(outside.ok);
  EXPECT_EQ(outside.text, repo.outer() + "/secret.js is outside the repository");
  EXPECT_TRUE(read_sandbox_target(loader, from).ok);
  // The file is recorded under its full path text, and the refused read before it left no entry.
  EXPECT_EQ(loader.files_read, std::set<std::string>{from});
  Resolution missing = read_sandbox_target(loader, repo.path("gone.js"));
  EXPECT_EQ(missing.text, repo.path("gone.js") + ": No such file or directory (os error 2)");
  EXPECT_EQ(read_sandbox_target(loader, "aw:vz-preset/nope.cjs").text,
            "no bundled preset `nope.cjs`");
  EXPECT_TRUE(read_sandbox_target(loader, "aw:vz-preset/rules/no-orphans.cjs").ok);
  // The count is still 1: neither the missing file, the unknown preset nor the served preset adds
  // an entry, because the set lists only files read from the repository.
  EXPECT_EQ(loader.files_read.size(), 1u);
}

TEST(SandboxResolver, FilesFoldersAndExtensions) {
  TempRepo repo;
  repo.write("lib/package.json", R"({"main": "main.js"})");
  repo.write("lib/main.js", "");
  repo.write("lib/index.js", "");
  repo.write("plain/index.js", "");
  repo.write("plain.js", "");
  repo.write("x.mjs", "");
  repo.write("only/index.mjs", "");
  repo.write("data.json", "{}");
  repo.write("sub/deep.cjs", "");
  SandboxLoader loader = loader_for(repo);
  std::string from = repo.path("cfg.js");
  struct Case {
    std::string_view specifier, want;
  };
  // The folder's "main" beats lib/index.js, and plain.js beats plain/index.js even when the
  // specifier ends in a slash. The .mjs extension is tried for ./x, but index.mjs is not an index
  // candidate, so ./only is not found.
  const Case cases[] = {
      {"./lib", "<root>/lib/main.js"},
      {"./plain", "<root>/plain.js"},
      {"./plain/", "<root>/plain.js"},
      {"./x", "<root>/x.mjs"},
      {"./only", "!cannot find `./only` from <root>/cfg.js inside the repository"},
      {"./data", "<root>/data.json"},
      {"./sub/deep", "<root>/sub/deep.cjs"},
      {"./sub/../plain/index", "<root>/plain/index.js"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.specifier);
    EXPECT_EQ(resolve(loader, from, c.specifier), c.want);
  }
  // Without the manifest, lib.js and lib/index.js compete, and the extension is tried before the
  // index file. The same loader now answers ./lib differently, so an earlier lookup must not be
  // kept and reused.
  std::filesystem::remove(repo.path("lib/package.json"));
  repo.write("lib.js", "");
  EXPECT_EQ(resolve(loader, from, "./lib"), "<root>/lib.js");
}

TEST(SandboxResolver, PackagesWithExportsMainAndTheirOwnName) {
  TempRepo repo;
  repo.write("node_modules/pkg/package.json",
             R"({"exports": {".": "./main.js", "./feature/*": "./dist/*.js", "./x/*": null}})");
  repo.write("node_modules/pkg/main.js", "");
  repo.write("node_modules/pkg/dist/a.js", "");
  repo.write("node_modules/dual/package.json",
             R"({"exports": {"require": "./a.cjs", "import": "./a.mjs"}})");
  repo.write("node_modules/dual/a.cjs", "");
  repo.write("node_modules/dual/a.mjs", "");
  repo.write("node_modules/@scope/pkg/sub.js", "");
  repo.write("node_modules/old/package.json", R"({"main": "lib/start.js"})");
  repo.write("node_modules/old/lib/start.js", "");
  repo.write("package.json", R"({"name": "self", "exports": {"./tool": "./tools/t.js"}})");
  repo.write("tools/t.js", "");
  repo.write("app/node_modules/pkg/index.js", "");
  SandboxLoader loader = loader_for(repo);
  std::string from = repo.path("cfg.js");
  struct Case {
    std::string_view from, specifier, want;
  };
  // For pkg/feature/a the star stands for "a", which gives ./dist/a.js. In pkg/feature/../x it
  // would stand for "../x", whose ".." segment is invalid, and the result is a failed lookup, not
  // a refusal. For dual, import wins although require is written first. The scoped package has no
  // manifest, so sub gains .js. From app/, the nearer node_modules wins over the one at the root.
  const Case cases[] = {
      {"cfg.js", "pkg", "<root>/node_modules/pkg/main.js"},
      {"cfg.js", "pkg/feature/a", "<root>/node_modules/pkg/dist/a.js"},
      {"cfg.js", "pkg/feature/../x",
       "!cannot find `pkg/feature/../x` from <root>/cfg.js inside the repository"},
      {"cfg.js", "pkg/x/y", "!cannot find `pkg/x/y` from <root>/cfg.js inside the repository"},
      {"cfg.js", "dual", "<root>/node_modules/dual/a.mjs"},
      {"cfg.js", "@scope/pkg/sub", "<root>/node_modules/@scope/pkg/sub.js"},
      {"cfg.js", "old", "<root>/node_modules/old/lib/start.js"},
      {"cfg.js", "self/tool", "<root>/tools/t.js"},
      {"app/cfg.js", "pkg", "<root>/app/node_modules/pkg/index.js"},
      {"cfg.js", "nothing-here",
       "!cannot find `nothing-here` from <root>/cfg.js inside the repository"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.specifier);
    EXPECT_EQ(resolve(loader, repo.path(c.from), c.specifier), c.want);
  }
}

TEST(SandboxResolver, ExportsMapsAndTargetSegments) {
  struct Exports {
    std::string_view exports, subpath, want;
  };
  const Exports maps[] = {
      {R"("./a.js")", ".", "./a.js"},
      {R"("./a.js")", "./b", ""},
      {R"("a.js")", ".", ""},
      {R"(["nope", {"default": "./d.js"}])", ".", "./d.js"},
      {R"({"node": "./n.js", "import": "./i.js"})", ".", "./i.js"},
      {R"({"browser": "./b.js"})", ".", ""},
      {R"({"./*": "./s/*.js", "./a/*": "./long/*.js"})", "./a/b", "./long/b.js"},
      {R"({"./a/*": "./first/*", "./a/*x": "./second/*"})", "./a/bx", "./second/b"},
      {R"({"./p/*": "./q/*"})", "./p/node_modules/x", ""},
      {R"({".": "./m.js", "./exact": {"require": "./e.cjs"}})", "./exact", "./e.cjs"},
      {R"({".": "./m.js"})", "./other", ""},
  };
  for (const Exports& c : maps) {
    SCOPED_TRACE(std::string(c.exports) + " " + std::string(c.subpath));
    auto value = model::parse_json(c.exports);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(resolve_package_exports(*value, c.subpath).value_or(""), c.want);
  }
  struct Case {
    std::string_view text;
    bool invalid;
  };
  // Percent codes are decoded and letter case is ignored before the comparison: NODE%5fMODULES
  // counts as node_modules and %2E%2e as "..". An encoded slash does not split the text, so a%2fb
  // stays one valid segment. Empty text is one empty segment and therefore invalid.
  const Case segments[] = {
      {"a/b.js", false},
      {"a//b", true},
      {"./a", true},
      {"a/..", true},
      {"%2E%2e/x", true},
      {"node_modules/x", true},
      {"NODE%5fMODULES", true},
      {"%6eode_modules", true},
      {"a%2fb", false},
      {"", true},
  };
  for (const Case& c : segments) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(has_invalid_target_segment(c.text), c.invalid);
  }
}

}  // namespace
}  // namespace aw::config::js
