// A configuration file in a temporary repository, loaded from its path into the normalised
// configuration: syntax, layout, the extends chain, defines from a file beside it, shorthands,
// key checks, rule lists, pattern keys and options.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "config/configuration.h"
#include "config/load.h"

namespace aw::config {
namespace {

namespace fs = std::filesystem;

// A throwaway repository for one test, removed with its contents when the object goes out of
// scope. `load` is given only a file path, never a root, so the tree itself has to show where the
// repository begins.
class Repository {
 public:
  Repository() {
    // `mkdtemp` writes the final name over the six X characters, so the template must be a
    // modifiable string.
    std::string pattern = (fs::temp_directory_path() / "aw-chain-XXXXXX").string();
    // Canonical form matters because the temporary folder may itself be reached through a link,
    // and tests compare loaded paths with ones built from `root_`.
    root_ = fs::canonical(::mkdtemp(pattern.data()));
    fs::create_directories(root_ / ".git");
    fs::create_directories(root_ / "config");
  }
  ~Repository() {
    std::error_code ec;
    // The overload with an error code does not throw on a failed removal, which matters in a
    // destructor.
    fs::remove_all(root_, ec);
  }
  fs::path write(const std::string& name, std::string_view text) const {
    const fs::path path = root_ / name;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is returned. It creates no folders; only `config` and `.git` exist beforehand.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  Result<Configuration> load(const fs::path& path, bool strict_compat = false) const {
    LoadOptions options;
    options.strict_compat = strict_compat;
    return load_configuration_from_path(path.string(), options);
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

constexpr std::string_view kYaml = R"(# voduvovuru-zarevad's layout, with additions
defines:
  apps:
    fromJson: workspaces.json
    select: packages[*].path
forbidden:
  - name: no-circular
    severity: error
    to:
      circular: true
  - name: apps-apart
    from:
      path: ["^(${apps})/", "^tools/"]
    to:
      viaNot: "^shared/"
layers:
  - name: stack
    layers: ["^src/ui/", "^src/app/", "^src/domain/"]
independence:
  - name: modules
    pattern: "^src/modules/([^/]+)/"
    severity: warn
allowed:
  - from: {path: "^src/"}
    to: {path: ["^src/", "^node_modules/"]}
allowedSeverity: Error
options:
  cache: {strategy: content}
  focus: ["^src/", "^apps/"]
  tsConfig: {fileName: tsconfig.json}
  affected: main
)";

constexpr std::string_view kWorkspaces =
    R"({"packages": [{"path": "apps/web"}, {"path": "apps/api"}]})";

// Follows one file through the whole build. The indices into `forbidden` used below depend on the
// order of names asserted first.
TEST(ConfigurationChain, FromAFileInARepository) {
  Repository repo;
  repo.write("config/workspaces.json", kWorkspaces);
  const fs::path file = repo.write("config/.voduvovuru-zarevad.yaml", kYaml);
  Result<Configuration> c = repo.load(file);
  ASSERT_TRUE(c.has_value()) << c.error().message;

  std::vector<std::string> names;
  for (const Rule& r : c->forbidden) {
    names.push_back(std::string(r.display_name()));
  }
  // Written rules come first, then those made from shorthands. Three layers give three pairs, each
  // from a later layer to an earlier one: 2 to 1, 3 to 1 and 3 to 2.
  EXPECT_EQ(names, (std::vector<std::string>{"no-circular", "apps-apart", "stack:2-to-1",
                                             "stack:3-to-1", "stack:3-to-2", "modules"}));
  const Rule& apart = c->forbidden[1];
  // `${apps}` turns into the two workspace paths as alternatives, with their slashes escaped, and
  // the two list entries are joined with `|`. The rule names no severity, so it reads as a
  // warning.
  EXPECT_EQ(apart.from.path, (model::Patterns{"^(apps\\/web|apps\\/api)/|^tools/"}));
  EXPECT_EQ(apart.severity, model::Severity::kWarn);
  // The rule was written with `viaNot`; normalisation moves its pattern to the `path_not` of
  // `via_only` and leaves `via_not` empty.
  ASSERT_TRUE(apart.to.via_only.has_value());
  EXPECT_EQ(std::get<ViaObject>(apart.to.via_only->form).path_not, (model::Patterns{"^shared/"}));
  EXPECT_FALSE(apart.to.via_not.has_value());
  EXPECT_EQ(c->forbidden[2].from.path, (model::Patterns{"^src/app/"}));
  EXPECT_EQ(c->forbidden[2].severity, model::Severity::kError);
  // `$1` refers to the folder captured by the group in the shorthand's pattern, so a module may
  // still depend on itself.
  EXPECT_EQ(c->forbidden[5].to.path_not, (model::Patterns{"^src/modules/$1/"}));
  EXPECT_EQ(c->forbidden[5].severity, model::Severity::kWarn);

  ASSERT_EQ(c->allowed.size(), 1u);
  EXPECT_EQ(c->allowed[0].name, "not-in-allowed");
  EXPECT_EQ(c->allowed[0].to.path, (model::Patterns{"^src/|^node_modules/"}));
  // The file says `Error` with a capital letter. That is not taken as the severity `error`: the
  // value falls back to a warning, and the last finding asserted below reports it.
  EXPECT_EQ(c->allowed_severity, model::Severity::kWarn);

  // Only the strategy was written, so the folder is the default one for this layout.
  EXPECT_EQ(c->options.cache,
            CacheSetting(CacheOptions{
                "node_modules/.cache/voduvovuru-zarevad", CacheStrategy::kContent, {}}));
  EXPECT_EQ(c->options.focus, (FilterOption{"^src/|^apps/", std::nullopt}));
  EXPECT_EQ(c->options.affected, (AffectedOption{std::string("main")}));
  EXPECT_EQ(c->typescript.ts_config, (model::FileReference{"tsconfig.json"}));
  ASSERT_EQ(c->layers.size(), 1u);
  ASSERT_EQ(c->independence.size(), 1u);
  EXPECT_EQ(c->defines.count("apps"), 1u);

  std::vector<std::string> findings;
  for (const CompatFinding& f : c->compat_findings) {
    // Keeps the first word of each message, the quoted key, so the test does not depend on the
    // rest of the wording.
    findings.push_back(f.message.substr(0, f.message.find(' ', 2)));
  }
  EXPECT_EQ(findings, (std::vector<std::string>{"`defines`", "`layers`", "`independence`",
                                                "`allowedSeverity`"}));

  // The same file under --strict-compat is refused at its first addition.
  Result<Configuration> strict = repo.load(file, true);
  ASSERT_FALSE(strict.has_value());
  EXPECT_EQ(strict.error().message,
            "--strict-compat: `defines` is an Archwarden addition; voduvovuru-zarevad will refuse "
            "this file");
}

// From `config`, two steps up leads to the folder that holds the repository. The test never
// creates `outside.json`; the expected error is about where the path lies, not about a missing
// file.
TEST(ConfigurationChain, ADefineFileOutsideTheRepositoryIsRefused) {
  Repository repo;
  const fs::path file = repo.write("config/.voduvovuru-zarevad.json",
                                   R"({"defines": {"x": {"fromJson": "../../outside.json"}}})");
  Result<Configuration> c = repo.load(file);
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().message,
            "invalid configuration: `defines.x.fromJson` names `../../outside.json`, which lies "
            "outside the repository; name a file inside it");
}

constexpr std::string_view kNativeBase = R"(rules:
  dependencies:
    forbidden:
      - name: base-rule
        from: {path: "^lib/"}
        to: {path: "^app/"}
)";

constexpr std::string_view kNative = R"(extends: ./base.yaml
defines:
  apps:
    fromJson: workspaces.json
    select: packages[*].path
languages:
  typescript:
    tsConfig: {fileName: tsconfig.json}
rules:
  layers:
    - name: stack
      layers: ["^(${apps})/", "^src/"]
      graph: {modulesNot: "^src/generated/"}
  dependencies:
    forbidden:
      - name: no-py
        owner: team
        from: {language: python}
        to: {path: "^src/"}
options:
  cache: true
  affected: true
)";

TEST(ConfigurationChain, ANativeFileWithItsExtends) {
  Repository repo;
  repo.write("config/workspaces.json", kWorkspaces);
  repo.write("config/base.yaml", kNativeBase);
  const fs::path file = repo.write("config/archwarden.yaml", kNative);
  Result<Configuration> c = repo.load(file);
  ASSERT_TRUE(c.has_value()) << c.error().message;
  EXPECT_TRUE(c->native);
  EXPECT_EQ(c->path, fs::canonical(file));
  // Three files are read in this test, but the workspaces file that the define uses is not among
  // the sources.
  EXPECT_EQ(c->sources.size(), 2u);
  std::vector<std::string> names;
  for (const Rule& r : c->forbidden) {
    names.push_back(std::string(r.display_name()));
  }
  // The file's own rule stands before the inherited one, and the shorthand's rule follows both.
  // Two layers make a single pair.
  EXPECT_EQ(names, (std::vector<std::string>{"no-py", "base-rule", "stack:2-to-1"}));
  const Rule& layer = c->forbidden[2];
  EXPECT_EQ(layer.from.path, (model::Patterns{"^src/"}));
  EXPECT_EQ(layer.to.path, (model::Patterns{"^(apps\\/web|apps\\/api)/"}));
  // The `graph` block was written on the shorthand, and the rule made from it has to carry it.
  ASSERT_TRUE(layer.graph.has_value());
  EXPECT_EQ(layer.graph->modules_not, (model::Patterns{"^src/generated/"}));
  // A bare `true` takes the native defaults, whose folder differs from the one in the other
  // layout's test above.
  EXPECT_EQ(c->options.cache,
            CacheSetting(CacheOptions{".graph/cache", CacheStrategy::kMetadata, {}}));
  EXPECT_EQ(c->options.affected, (AffectedOption{true}));
  EXPECT_EQ(c->typescript.ts_config, (model::FileReference{"tsconfig.json"}));
  // A native file may use every addition: no finding.
  EXPECT_TRUE(c->compat_findings.empty());
}

TEST(ConfigurationChain, AnExtendedKnownViolationsFileLiesBesideTheFileThatNamesIt) {
  struct Case {
    // A space in `want` is what marks it as error text, since neither expected path contains one.
    std::string_view name, base, want;  // want: the file's path below the root, or the error
  };
  const Case cases[] = {
      {"beside the extended file", "options:\n  knownViolations: kv.json\n", "config/kv.json"},
      {"a path up from it", "options:\n  knownViolations: ../kv.json\n", "kv.json"},
      {"out of the repository", "options:\n  knownViolations: ../../kv.json\n",
       "lies outside the repository; name a file inside it (a file outside it may be given on "
       "the command line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Repository repo;
    // A file exists at both places, so resolving from the wrong folder would still load; the
    // comparison of paths at the end is what tells the two apart.
    repo.write("kv.json", "[]");
    repo.write("config/kv.json", "[]");
    repo.write("config/base.yaml", c.base);
    // The top file sits at the root and its base in `config`, so the two folders differ and
    // `kv.json` must be resolved from the base's folder.
    const fs::path top = repo.write("archwarden.yaml", "extends: ./config/base.yaml\n");
    Result<Configuration> loaded = repo.load(top);
    if (std::string_view(c.want).find(' ') != std::string_view::npos) {
      ASSERT_FALSE(loaded.has_value());
      EXPECT_NE(loaded.error().message.find(c.want), std::string::npos) << loaded.error().message;
      continue;
    }
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    ASSERT_TRUE(loaded->known_violations_file.has_value());
    EXPECT_EQ(*loaded->known_violations_file, repo.root() / c.want);
  }
}

}  // namespace
}  // namespace aw::config
