// Loading configurations from files and texts, end to end through the builder.
#include "config/load.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/source_set.h"
#include "config/testing/temp_tree.h"

namespace aw::config {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

// The tests write small configurations into a temporary tree, load them by path or as text, and
// check the fields of the result or the exact error message. `error_of` makes both outcomes
// comparable as one string: `ok` for success, otherwise the message with the tree's folder masked
// as `ROOT`, since that folder differs between runs. The last test leaves the loaders aside and
// checks the ordered source list they rely on.
std::string error_of(const TempTree& tree, const Result<Configuration>& r) {
  return r.has_value() ? std::string("ok") : tree.masked(r.error().message);
}

TEST(LoadTest, FromPathFillsPathSourcesAndLayout) {
  TempTree tree;
  tree.folder(".git");
  const std::string file = tree.write(
      "archwarden.yaml",
      "rules:\n  dependencies:\n    forbidden:\n      - name: no-x\n        from: {}\n        to: {}\n");
  LoadOptions options;
  options.config_via_node = true;
  Result<Configuration> config = load_configuration_from_path(file, options);
  ASSERT_TRUE(config) << config.error().message;
  // The result holds the canonical path, so this equality also needs the tree to hand out paths
  // that are canonical already.
  EXPECT_EQ(config->path, fs::path(file));
  EXPECT_EQ(config->sources, std::vector<fs::path>{file});
  EXPECT_TRUE(config->native);
  EXPECT_TRUE(config->config_via_node);
  ASSERT_EQ(config->forbidden.size(), 1u);
  EXPECT_EQ(config->forbidden[0].name, "no-x");
}

TEST(LoadTest, LinkNamedByItsTarget) {
  TempTree tree;
  // The link's own name would announce the native layout; the canonical name does not, so the
  // layout test decides (no native key: the flat shape stays).
  const std::string target = tree.write("base.yml", "forbidden: []\n");
  const std::string link = tree.path("archwarden.yaml");
  fs::create_symlink(target, link);
  Result<Configuration> config = load_configuration_from_path(link, LoadOptions());
  ASSERT_TRUE(config) << config.error().message;
  // Loading went through the link, yet the path reported is that of the file it points to.
  EXPECT_EQ(config->path, fs::path(target));
  EXPECT_FALSE(config->native);
}

TEST(LoadTest, FormatsAndErrors) {
  TempTree tree;
  tree.write("plain", "module.exports = {forbidden: []};\n");
  tree.write("five.json5", "{forbidden: [], // comment\n}");
  tree.write("list.json", "[]");
  tree.write("native.toml", "[rules]\nbogus = 1\n");
  tree.write("bad.yaml", "a: [\n");
  struct Case {
    std::string name, want;
  };
  // `plain` has no extension and loads because its text is then evaluated as JavaScript.
  // `native.toml` parses well and fails later: its `rules` key selects the native layout, where
  // `bogus` is not a family.
  const Case cases[] = {
      {"plain", "ok"},
      {"five.json5", "ok"},
      {"missing.yaml", "cannot read ROOT/missing.yaml: No such file or directory"},
      {"list.json", "invalid configuration: ROOT/list.json: a configuration must be an object, "
                    "not an array"},
      {"native.toml",
       "invalid configuration: `rules.bogus` is not a rule family; use dependencies, ratchets, "
       "layers, independence, elements, slices or diagrams"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(tree, load_configuration_from_path(tree.path(c.name), LoadOptions())),
              c.want)
        << c.name;
  }
  // This case stands apart because the rest of the message is the parser's own text, so only its
  // start is compared.
  Result<Configuration> bad = load_configuration_from_path(tree.path("bad.yaml"), LoadOptions());
  ASSERT_FALSE(bad);
  EXPECT_EQ(tree.masked(bad.error().message).rfind("ROOT/bad.yaml does not parse: ", 0), 0u);
}

TEST(LoadTest, MissingPathNamedAsGiven) {
  // The path is relative and keeps its `..` in the message, which shows that the error quotes the
  // caller's text and not a resolved form.
  Result<Configuration> r =
      load_configuration_from_path("no/such/dir/../archwarden.yaml", LoadOptions());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "cannot read no/such/dir/../archwarden.yaml: No such file or directory");
}

TEST(LoadTest, FromText) {
  TempTree tree;
  struct Case {
    std::string_view text;
    ConfigurationFormat format;
    ConfigurationKind kind;
    bool native;
  };
  // The first two texts leave the kind open, and their keys decide: `rules` makes the layout
  // native, `forbidden` keeps it flat. The empty text has no keys to judge by, so only the given
  // kind makes it native, and it must load without an error.
  const Case cases[] = {
      {"rules:\n  dependencies: {forbidden: []}\n", ConfigurationFormat::kYaml, ConfigurationKind::kUndecided, true},
      {"forbidden: []\n", ConfigurationFormat::kYaml, ConfigurationKind::kUndecided, false},
      {"", ConfigurationFormat::kYaml, ConfigurationKind::kNative, true},
      {"module.exports = {forbidden: []};", ConfigurationFormat::kJavaScript,
       ConfigurationKind::kVoduvovuruZarevad, false},
  };
  for (const Case& c : cases) {
    LoadOptions options;
    options.kind = c.kind;
    // The switch is turned on so that the check for false below means something: a text load does
    // not copy it into the result.
    options.config_via_node = true;
    Result<Configuration> config =
        load_configuration_from_text(c.text, c.format, tree.root(), options);
    ASSERT_TRUE(config) << c.text << ": " << config.error().message;
    EXPECT_EQ(config->native, c.native) << c.text;
    EXPECT_FALSE(config->path.has_value());
    EXPECT_TRUE(config->sources.empty());
    EXPECT_FALSE(config->config_via_node);
  }
  // `12` is valid YAML, so parsing succeeds and the demand for an object is what refuses it, under
  // the made-up name `<stdin>`.
  Result<Configuration> scalar = load_configuration_from_text(
      "12", ConfigurationFormat::kYaml, tree.root(), LoadOptions());
  EXPECT_EQ(error_of(tree, scalar),
            "invalid configuration: ROOT/<stdin>: a configuration must be an object, not a scalar");
}

TEST(LoadTest, ExtendedFilesAreSourcesOfAFileOnly) {
  TempTree tree;
  const std::string base = tree.write("base.yaml", "forbidden: [{name: b, from: {}, to: {}}]\n");
  // `./base.yaml` and `./base` lead to the same file. `extends` keeps both spellings, but the file
  // is listed once in `sources` and its rule `b` appears once, not twice.
  const std::string file =
      tree.write(".voduvovuru-zarevad.json", R"({"extends":["./base.yaml","./base"]})");
  Result<Configuration> config = load_configuration_from_path(file, LoadOptions());
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_EQ(config->sources, (std::vector<fs::path>{file, base}));
  EXPECT_EQ(config->extends, (std::vector<std::string>{"./base.yaml", "./base"}));
  ASSERT_EQ(config->forbidden.size(), 1u);
  // The text is JSON read as YAML, which accepts it. Its `./base.yaml` is found through the folder
  // argument, as the rule count shows, yet the file is not listed as a source.
  Result<Configuration> text = load_configuration_from_text(
      R"({"extends":"./base.yaml"})", ConfigurationFormat::kYaml, tree.root(), LoadOptions());
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_TRUE(text->sources.empty());
  EXPECT_EQ(text->forbidden.size(), 1u);
}

TEST(LoadTest, AnEarlierPresetWins) {
  TempTree tree;
  LoadOptions options;
  Result<Configuration> config = load_configuration_from_text(
      "extends: [archwarden:python, archwarden:recommended]\n", ConfigurationFormat::kYaml,
      tree.root(), options);
  ASSERT_TRUE(config) << config.error().message;
  const model::JsonValue* exclude = config->options_value->find("exclude");
  // `find` gives a null pointer for a key that is absent, so this must stop the test before
  // `exclude` is followed.
  ASSERT_NE(exclude, nullptr);
  EXPECT_EQ(exclude->find("path")->as_array().size(), 1u);
}

TEST(SourceSetTest, PathOrderWithoutDuplicates) {
  std::vector<fs::path> set;
  for (const char* p : {"/r/b.yaml", "/r/a.yaml", "/r/./a.yaml", "/r//b.yaml", "/r/a/x.yaml",
                        "/q.yaml"}) {
    add_source(set, p);
  }
  // Six paths go in and four remain, since `/r/./a.yaml` and `/r//b.yaml` are other spellings of
  // paths already held. Order goes by component: `a` sorts before `a.yaml`, so `/r/a/x.yaml` comes
  // first. Compared as plain strings, `/r/a.yaml` would lead, because `.` sorts before `/`.
  EXPECT_EQ(set, (std::vector<fs::path>{"/q.yaml", "/r/a/x.yaml", "/r/a.yaml", "/r/b.yaml"}));
}

}  // namespace
}  // namespace aw::config
