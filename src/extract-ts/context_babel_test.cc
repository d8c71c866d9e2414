/*
 * Checks Babel aliases from the JSON configuration through to the rewritten specifier, and then as
 * one step of preparing a run. Each test writes a small file tree, reads a configuration from it
 * and compares results against paths inside that tree. Failures are compared by message text, so
 * rewording an error in the reader or in the preparation breaks these tests.
 */
#include "extract-ts/context_babel.h"

#include <gtest/gtest.h>

#include "extract-ts/context.h"
#include "extract-ts/testing/resolve_fixture.h"

namespace aw::ts {
namespace {

using testing::FixtureTree;

// The configuration mixes a bare plugin name without options, the plugin with options, and another
// plugin whose "alias" must be ignored.
TEST(BabelAliases, ReadAndApplied) {
  FixtureTree tree(std::vector<std::pair<std::string, std::string>>{
      {"repo/.babelrc", R"({"plugins":["module-resolver",
        ["module-resolver",{"alias":{"app":"./src/app","utils$":"./src/utils/index",
          "^ns/(.+)$":"packages/\\1","arr":["./lib/arr","./other"],"skipped":3}}],
        ["other-plugin",{"alias":{"x":"./y"}}]]})"},
  });
  auto read = read_babel_aliases(tree.path("repo/.babelrc"), tree.path("repo"));
  ASSERT_TRUE(std::holds_alternative<BabelAliases>(read));
  const auto& aliases = std::get<BabelAliases>(read);
  // Four of the five keys count: "skipped" has a number as its target and is dropped, and "x"
  // belongs to the other plugin.
  ASSERT_EQ(aliases.aliases.size(), 4U);
  const std::string importer = tree.path("repo/lib/a.js");
  struct Case {
    std::string specifier;
    std::optional<std::string> want;
  };
  // Expected values are seen from repo/lib, the importer's folder. "app/x" maps to repo/src/app/x,
  // hence "../src/app/x", while "arr" maps to repo/lib/arr, hence "./arr". "apple" and "utils/x"
  // show where plain and "$" keys stop matching, and "ns/core" fills "\1" with "core".
  for (const Case& c : std::vector<Case>{
           {"app/x", "../src/app/x"},
           {"app", "../src/app"},
           {"apple", std::nullopt},
           {"utils", "../src/utils/index"},
           {"utils/x", std::nullopt},
           {"ns/core", "packages/core"},
           {"arr", "./arr"},
           {"skipped", std::nullopt},
       }) {
    SCOPED_TRACE(c.specifier);
    EXPECT_EQ(apply_babel_aliases(aliases, c.specifier, importer), c.want);
  }
  // A target that is the importing file's own folder.
  EXPECT_EQ(apply_babel_aliases(aliases, "arr", tree.path("repo/lib/arr/b.js")), ".");
}

TEST(BabelAliases, BaseAndFailures) {
  FixtureTree tree({
      {"repo/conf/.babelrc", R"({"plugins":[["module-resolver",{"alias":{"a":"./a"}}],
        ["babel-plugin-module-resolver",{"cwd":"babelrc","alias":{"b":"./b"}}]]})"},
      {"repo/commented.json", "{ // no\n}"},
      {"repo/package.json", R"({"name":"x"})"},
      {"repo/bad-key.json", R"({"plugins":[["module-resolver",{"alias":{"^(":"x"}}]]})"},
  });
  auto read = read_babel_aliases(tree.path("repo/conf/.babelrc"), tree.path("repo"));
  ASSERT_TRUE(std::holds_alternative<BabelAliases>(read));
  // The second plugin entry sets "cwd" to "babelrc", which replaces the default base with the
  // configuration's own folder.
  EXPECT_EQ(std::get<BabelAliases>(read).base, tree.path("repo/conf"));
  // The alias "a" comes from the first entry, yet it resolves under repo/conf because the base is
  // shared.
  EXPECT_EQ(apply_babel_aliases(std::get<BabelAliases>(read), "a", tree.path("repo/x.js")),
            "./conf/a");

  auto none = read_babel_aliases(tree.path("repo/package.json"), tree.path("repo"));
  ASSERT_TRUE(std::holds_alternative<BabelAliases>(none));
  EXPECT_TRUE(std::get<BabelAliases>(none).aliases.empty());

  auto message = [&](const std::string& file) {
    auto r = read_babel_aliases(tree.path(file), tree.path("repo"));
    // The placeholder makes an unexpected success fail the comparison with a readable text instead
    // of throwing from `std::get`.
    return std::holds_alternative<BabelConfigError>(r) ? std::get<BabelConfigError>(r).message
                                                       : std::string("no error");
  };
  // The tree holds no babel.config.js: the refusal rests on the extension alone.
  EXPECT_EQ(message("repo/babel.config.js"),
            "a JavaScript Babel config is a program and is not evaluated; move the "
            "module-resolver options to babel.config.json or .babelrc");
  EXPECT_TRUE(message("repo/commented.json").starts_with("not valid JSON: ")) << message("repo/commented.json");
  // The key starts with "^", so its unclosed parenthesis reaches RE2 unescaped. Only the prefix is
  // compared, since the rest is RE2's own wording.
  EXPECT_TRUE(message("repo/bad-key.json").starts_with("alias `^(`: ")) << message("repo/bad-key.json");
}

TEST(PrepareJsExtraction, BabelConfigurationStep) {
  FixtureTree tree({
      {"tsconfig.json", R"({"compilerOptions":{"module":"commonjs"}})"},
      {".babelrc", R"({"plugins":[["module-resolver",{"alias":{"app":"./src"}}]]})"},
  });
  model::TypeScriptOptions options;
  options.ts_config = model::FileReference{"tsconfig.json"};
  options.babel_config = model::FileReference{".babelrc"};
  // The configuration names are relative and are found under the working directory, here the root
  // of the tree.
  auto ok = prepare_js_extraction(options, tree.root());
  ASSERT_TRUE(ok.has_value()) << ok.error().message;
  ASSERT_TRUE(ok->babel_aliases.has_value());
  EXPECT_EQ(ok->babel_aliases->aliases.size(), 1U);

  // A refused configuration ends the preparation although the tsconfig step succeeded.
  options.babel_config = model::FileReference{"babel.config.js"};
  auto refused = prepare_js_extraction(options, tree.root());
  ASSERT_FALSE(refused.has_value());
  const std::string path = tree.path("babel.config.js");
  EXPECT_EQ(refused.error().message,
            path +
                ": babelConfig: a JavaScript Babel config is a program and is not evaluated; move "
                "the module-resolver options to babel.config.json or .babelrc");
  // The conversion must separate path and cause again, and the error's text must join them back
  // into the same message.
  const model::ExtractError as_extract = preparation_error(refused.error());
  ASSERT_TRUE(std::holds_alternative<model::ExtractError::File>(as_extract.value));
  EXPECT_EQ(std::get<model::ExtractError::File>(as_extract.value).path, path);
  EXPECT_EQ(model::extract_error_text(as_extract), refused.error().message);
}

}  // namespace
}  // namespace aw::ts
