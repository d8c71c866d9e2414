// Webpack resolve blocks from evaluated configurations and from JSON documents.
#include "config/js/webpack.h"

#include <gtest/gtest.h>

#include <chrono>

#include "config/js/testing/temp_repo.h"
#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::config::js {
namespace {

using testing::TempRepo;

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. On bad text the
// test is marked as failed and goes on with null.
model::JsonValue json(std::string_view text) {
  auto v = model::parse_json(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.has_value() ? *v : model::JsonValue();
}

std::string run(const TempRepo& repo,
                std::string_view file,
                std::string_view text,
                std::optional<model::JsonValue> env = std::nullopt,
                std::optional<model::JsonValue> args = std::nullopt,
                ConfigRoute route = ConfigRoute::kSandbox) {
  repo.write(file, text);
  auto out = evaluate_webpack_configuration(WebpackOption{std::string(file), env, args},
                                            repo.root(), repo.root(), kConfigurationLimits, route);
  if (!out) {
    return "<none>";
  }
  if (out->error) {
    return "error: " + out->error->text();
  }
  auto written = model::write_json_value(model::JsonValue(out->evaluation->resolve),
                                         model::JsonStyle::kCompact);
  return *written;
}

// The evaluation itself picks the block out of the export: it calls a function, takes the first
// element of an array and waits for a promise, in whatever combination the module needs.
TEST(Webpack, PickUnwrapsWhatTheModuleExports) {
  TempRepo repo;
  struct Case {
    std::string_view name, file, text, want;
  };
  // A missing, false or empty-text `resolve` gives {}, whereas the non-empty text 'x' in the
  // Errors test is refused.
  const Case cases[] = {
      {"object", "a.js", "module.exports = { resolve: { alias: { x: './x' } } };",
       R"({"alias":{"x":"./x"}})"},
      {"function gets env and args", "b.cjs",
       "module.exports = (env, args) => ({ resolve: { env, args } });",
       R"({"env":{"prod":true},"args":["--mode"]})"},
      {"array uses the first", "c.js",
       "module.exports = [{ resolve: { n: 1 } }, { resolve: { n: 2 } }];", R"({"n":1})"},
      {"array of functions calls the first", "d.js",
       "module.exports = [() => ({ resolve: { f: 1 } }), () => ({ resolve: { f: 2 } })];",
       R"({"f":1})"},
      {"no resolve", "e.mjs", "export default { entry: './x' };", "{}"},
      {"resolve false", "f.js", "module.exports = { resolve: false };", "{}"},
      {"resolve empty text", "g.js", "module.exports = { resolve: '' };", "{}"},
      {"json", "h.json", R"({"resolve": {"extensions": [".ts"]}})", R"({"extensions":[".ts"]})"},
      {"promise is awaited", "i.js", "module.exports = async () => ({ resolve: { later: true } });",
       R"({"later":true})"},
      {"chained promise", "j.js",
       "module.exports = () => Promise.resolve(1).then(() => ({ resolve: { n: 3 } }));",
       R"({"n":3})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets the same env and arguments, but only the function in the second row passes
    // them on to its result.
    EXPECT_EQ(run(repo, c.file, c.text, json(R"({"prod": true})"), json(R"(["--mode"])")), c.want);
  }
  // Without the option the function receives null and not undefined, which would have dropped both
  // keys from the JSON.
  EXPECT_EQ(run(repo, "k.js", "module.exports = (e, a) => ({ resolve: { e, a } });"),
            R"({"e":null,"a":null})");
}

TEST(Webpack, Errors) {
  TempRepo repo;
  // Builds the text of an error from the evaluation, which starts with the file's path. The two
  // errors about the extension are written out below because "invalid configuration: " comes
  // before their path.
  auto error = [&repo](std::string_view file, std::string_view message) {
    return "error: " + repo.path(file) + ": " + std::string(message);
  };
  EXPECT_EQ(run(repo, "a.js", "module.exports = null;"),
            error("a.js", "the webpack config evaluated to null, which has no resolve block"));
  EXPECT_EQ(run(repo, "b.js", "module.exports = () => undefined;"),
            error("b.js", "the webpack config evaluated to undefined, which has no resolve block"));
  EXPECT_EQ(run(repo, "c.js", "module.exports = { resolve: 'x' };"),
            error("c.js", "the configuration is not a JSON-shaped object (String)"));
  // A promise that nothing can settle has its own message, distinct from the one for the time
  // limit.
  EXPECT_EQ(run(repo, "d.js", "module.exports = () => new Promise(() => {});"),
            error("d.js", "the webpack configuration gave a promise that never settles"));
  EXPECT_EQ(run(repo, "e.js", "module.exports = async () => { throw new Error('no config'); };"),
            error("e.js", "no config"));
  // The text would be a valid module, so the refusal rests on the extension alone.
  EXPECT_EQ(run(repo, "f.ts", "export default {};"),
            "error: invalid configuration: webpackConfig.fileName " + repo.path("f.ts") +
                ": a .ts webpack configuration needs a transpiler; evaluate it with "
                "--config-via-node, or pass its resolve block with --webpack-config-json");
  // With no extension at all the message has nothing after its dot.
  EXPECT_EQ(run(repo, "webpackfile", "{}"),
            "error: invalid configuration: webpackConfig.fileName " + repo.path("webpackfile") +
                ": a . webpack configuration needs a transpiler; evaluate it with "
                "--config-via-node, or pass its resolve block with --webpack-config-json");
  auto none = evaluate_webpack_configuration(std::nullopt, repo.root(), repo.root(),
                                             kConfigurationLimits, ConfigRoute::kSandbox);
  EXPECT_FALSE(none.has_value());
}

TEST(Webpack, AFunctionThatNeverReturnsIsStoppedAtTheLimit) {
  TempRepo repo;
  struct Case {
    std::string_view file, text;
  };
  // Loading these modules ends at once, and the time is spent in the call to the exported
  // function, so the limit must cover that call too. The pattern needs a y that the 60 letters
  // lack, and it fails only after trying a vast number of ways to split them.
  const Case cases[] = {
      {"loop.js", "module.exports = () => { for (;;) {} };"},
      {"regex.js", "module.exports = () => ({ resolve: { m: /(x+x+)+y/.test('x'.repeat(60)) } });"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run(repo, c.file, c.text),
              "error: " + repo.path(c.file) +
                  ": evaluation exceeded the 5-second limit; a configuration must not loop");
    auto took = std::chrono::steady_clock::now() - start;
    // Not before the limit, and at most 1.5 seconds after it.
    EXPECT_GE(took, std::chrono::seconds(5));
    EXPECT_LT(took, std::chrono::milliseconds(6500));
  }
}

TEST(Webpack, ResolveBlockFromJson) {
  struct Case {
    std::string_view name, document, want;
  };
  // An object without a `resolve` member is itself the block, as in the first row. Only one array
  // level is unwrapped, so ["x"] leaves the string "x", which is refused like a bare string.
  const Case cases[] = {
      {"block alone", R"({"alias": {"a": "./a"}})", R"({"alias":{"a":"./a"}})"},
      {"whole configuration", R"({"entry": "x", "resolve": {"mainFields": ["main"]}})",
       R"({"mainFields":["main"]})"},
      {"array of configurations", R"([{"resolve": {"n": 1}}, {"resolve": {"n": 2}}])",
       R"({"n":1})"},
      {"string", R"("nope")", "error"},
      {"empty array", "[]", "error"},
      {"array of a string", R"(["x"])", "error"},
      {"resolve not an object", R"({"resolve": 3})", "error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResolveBlockOutcome out = read_webpack_resolve_block(json(c.document), "wp.json");
    // "error" marks the rows to be refused. They all share one message, which names the source
    // passed in and not what was found.
    if (c.want == "error") {
      EXPECT_FALSE(out.resolve);
      EXPECT_EQ(out.error, "wp.json: the webpack resolve block must be an object");
    } else {
      ASSERT_TRUE(out.resolve);
      EXPECT_EQ(
          *model::write_json_value(model::JsonValue(*out.resolve), model::JsonStyle::kCompact),
          c.want);
    }
  }
}

}  // namespace
}  // namespace aw::config::js
