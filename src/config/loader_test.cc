// Configuration files and texts read in every syntax, and their errors.
#include "config/loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "config/jsonc.h"
#include "model/json_writer.h"

namespace aw::config {
namespace {

namespace fs = std::filesystem;
using F = ConfigurationFormat;

// Gives each test its own directory under the system's temporary path and removes it with
// everything in it when the test ends, so files written by one test never meet those of another.
class Fixture {
 public:
  Fixture() {
    // mkdtemp writes the generated suffix over the six X in place, so the pattern has to be a
    // mutable string.
    std::string pattern = (fs::temp_directory_path() / "aw-loader-XXXXXX").string();
    // The loader takes a canonical path, so symbolic links in the temporary directory's own path
    // are resolved once here and each path from `write` inherits that.
    root_ = fs::canonical(::mkdtemp(pattern.data())).string();
  }
  ~Fixture() { fs::remove_all(root_); }
  std::string write(const std::string& name, std::string_view text) const {
    const std::string path = root_ + "/" + name;
    // The stream is a temporary that dies at the end of this statement, so the text is flushed and
    // the file closed before a test hands the path to the loader.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

// Comparing written text rather than values makes key order part of the expectation: `{"b": 1,
// "a": 2}` must come back with b first.
std::string compact(const model::JsonValue& v) {
  return model::write_json_value(v, model::JsonStyle::kCompact).value();
}

// Folds success and failure into one string, so one table column can hold either. The random
// directory name in an error becomes ROOT, which keeps the expected messages constant.
std::string loaded(const Fixture& fx, const std::string& name, std::string_view text, F format) {
  const std::string path = fx.write(name, text);
  Result<LoadedFile> f = load_configuration_file(path, format, fx.root(), SandboxSettings());
  if (!f.has_value()) {
    std::string m = f.error().message;
    const std::size_t at = m.find(fx.root());
    if (at != std::string::npos) {
      m.replace(at, fx.root().size(), "ROOT");
    }
    return "error: " + m;
  }
  EXPECT_EQ(f->sources, std::vector<std::string>{path}) << name;
  return compact(f->value);
}

TEST(LoaderTest, EachSyntax) {
  Fixture fx;
  struct Case {
    std::string name;
    std::string_view text;
    F format;
    std::string want;
  };
  // Both JSON paths are covered: comments.json and unquoted.json5 fail the strict reader and need
  // the engine, while empty.json and broken.json fail in both and must keep the strict reader's
  // message. In `{"a": }` the brace is the seventh character, hence column 7. JSONC has no such
  // fallback, so an unquoted key is refused there. list.yaml shows that loading accepts a
  // top-level array; refusing it is left to `require_configuration_object`.
  const Case cases[] = {
      {"a.yaml", "forbidden:\n  - name: x\n", F::kYaml, R"({"forbidden":[{"name":"x"}]})"},
      {"empty.yaml", "", F::kYaml, "{}"},
      {"blank.yaml", " \n\t\u3000\n", F::kYaml, "{}"},
      {"json-in.yaml", R"({"a": [1, "b"]})", F::kYaml, R"({"a":[1,"b"]})"},
      {"a.json", R"({"b": 1, "a": 2})", F::kJson, R"({"b":1,"a":2})"},
      {"comments.json", "{\n  // note\n  \"a\": 1,\n}", F::kJson, R"({"a":1})"},
      {"unquoted.json5", "{a: 'x', /* c */ b: [1,],}", F::kJson, R"({"a":"x","b":[1]})"},
      {"empty.json", "", F::kJson, "error: ROOT/empty.json does not parse: EOF while parsing a "
                                   "value at line 1 column 0"},
      {"broken.json", "{\"a\": }", F::kJson,
       "error: ROOT/broken.json does not parse: expected value at line 1 column 7"},
      {"a.jsonc", "{\n  \"u\": \"http://x/*y*/\", // c\n  \"b\": [1, 2,],\n}", F::kJsonc,
       R"({"u":"http://x/*y*/","b":[1,2]})"},
      {"keys.jsonc", "{a: 1}", F::kJsonc,
       "error: ROOT/keys.jsonc does not parse: key must be a string at line 1 column 2"},
      {"a.toml", "b = 1\n[a]\nx = 'y'\n", F::kToml, R"({"a":{"x":"y"},"b":1})"},
      {"bad.yaml", "a: [1", F::kYaml,
       "error: ROOT/bad.yaml does not parse: did not find expected ',' or ']' at line 2 column 1, "
       "while parsing a flow sequence at line 1 column 4"},
      {"latin1.yaml", "a: caf\xe9\n", F::kYaml,
       "error: cannot read ROOT/latin1.yaml: stream did not contain valid UTF-8"},
      {"list.yaml", "- 1\n", F::kYaml, "[1]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(loaded(fx, c.name, c.text, c.format), c.want) << c.name;
  }
}

TEST(LoaderTest, MissingFileIsUnreadable) {
  Fixture fx;
  Result<LoadedFile> f =
      load_configuration_file(fx.root() + "/none.yaml", F::kYaml, fx.root(), SandboxSettings());
  ASSERT_FALSE(f.has_value());
  // `rfind` with position 0 can only match at the start, so this is a prefix test; the rest of the
  // system's message is left open.
  EXPECT_EQ(f.error().message.rfind("cannot read " + fx.root() + "/none.yaml: No such file", 0), 0u)
      << f.error().message;
}

TEST(LoaderTest, JavaScriptFile) {
  Fixture fx;
  // The sum `1 + 1` must arrive as 2, which shows that the module was evaluated and not merely
  // parsed.
  const std::string path = fx.write("c.cjs", "module.exports = { forbidden: [], n: 1 + 1 };\n");
  Result<LoadedFile> f = load_configuration_file(path, F::kJavaScript, fx.root(), SandboxSettings());
  ASSERT_TRUE(f.has_value()) << f.error().message;
  EXPECT_EQ(compact(f->value), R"({"forbidden":[],"n":2})");
  EXPECT_EQ(f->sources, std::vector<std::string>{path});
  const std::string bad = fx.write("t.cjs", "throw new Error('boom');\n");
  Result<LoadedFile> e = load_configuration_file(bad, F::kJavaScript, fx.root(), SandboxSettings());
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().message.rfind(bad + ": ", 0), 0u) << e.error().message;
}

TEST(LoaderTest, RequireObject) {
  struct Case {
    std::string_view text, want;
  };
  const Case cases[] = {
      {"[1]", "invalid configuration: /r/c.json: a configuration must be an object, not an array"},
      {"3", "invalid configuration: /r/c.json: a configuration must be an object, not a scalar"},
      {"\"x\"", "invalid configuration: /r/c.json: a configuration must be an object, not a scalar"},
      {"null", "invalid configuration: /r/c.json: a configuration must be an object, not null"},
      {"{\"a\":1}", ""},
  };
  for (const Case& c : cases) {
    // The path serves only as a name in messages: the text is passed in directly and no such file
    // is opened. All five texts are strict JSON, so `value()` holds a value and the engine is not
    // needed.
    Result<model::JsonObject> o = require_configuration_object(
        parse_configuration_text(c.text, F::kJson, "/r/c.json", "/r", SandboxSettings()).value(),
        "/r/c.json");
    EXPECT_EQ(o.has_value() ? "" : o.error().message, c.want) << c.text;
  }
}

TEST(LoaderTest, StripJsonc) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {R"({"a": "//x", "b": "/*y*/"})", R"({"a": "//x", "b": "/*y*/"})"},
      {R"({"a": "q\"//", "b": 1})", R"({"a": "q\"//", "b": 1})"},
      {"[1, 2 , ]", "[1, 2  ]"},
      {"[1, /* c */ ]", "[1,  ]"},
      {"[1, // c\n]", "[1, \n]"},
      {"[1,  ", "[1,  "},
      {"{\"a\": 1} /* open", "{\"a\": 1} "},
      {"\"open \\", "\"open \\"},
      {"a / b", "a / b"},
      {"[1,\n/* two\nlines */ 2]", "[1,\n 2]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strip_jsonc(c.in), c.want) << c.in;
  }
}

}  // namespace
}  // namespace aw::config
