// The Node route, run against the installed Node.
#include "config/js/node.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>

#include "config/js/testing/temp_repo.h"
#include "model/json_writer.h"

namespace aw::config::js {
namespace {

using testing::TempRepo;

// Folds both results into one text, so that a single EXPECT_EQ checks a value and a failure alike.
// A failure begins with "error: "; a string value would begin with a quote in its JSON form, so
// the two cannot be confused.
std::string describe(const NodeOutcome& out) {
  if (!out.ok()) {
    return "error: " + out.error.text();
  }
  return *model::write_json_value(*out.value, model::JsonStyle::kCompact);
}

// Sets ARCHWARDEN_NODE for one scope.
class NodeProgram {
 public:
  // A null `value` removes the variable instead of emptying it; the tests that want the installed
  // Node pass null.
  explicit NodeProgram(const char* value) {
    // The old value is copied into old_ before the variable changes, because the pointer getenv
    // returns may stop being valid after setenv or unsetenv.
    if (const char* old = std::getenv("ARCHWARDEN_NODE")) {
      old_ = old;
    }
    if (value) {
      ::setenv("ARCHWARDEN_NODE", value, 1);
    } else {
      ::unsetenv("ARCHWARDEN_NODE");
    }
  }
  // Puts back what the constructor found, so a test that ends early through ASSERT_FALSE still
  // leaves the environment as it was. A variable that was unset is unset again, not left as an
  // empty text.
  ~NodeProgram() {
    if (old_) {
      ::setenv("ARCHWARDEN_NODE", old_->c_str(), 1);
    } else {
      ::unsetenv("ARCHWARDEN_NODE");
    }
  }

 private:
  // Holds no value when the variable was unset, which differs from a variable set to the empty
  // text.
  std::optional<std::string> old_;
};

TEST(NodeRoute, ModulesGiveTheirExport) {
  NodeProgram program(nullptr);
  TempRepo repo;
  struct Case {
    std::string_view name, file, text, want;
  };
  // The extension tells Node how to load each file: .cjs as CommonJS, .mjs as an ES module.
  // Without a default export the module's namespace is the value, so both x and y appear in the
  // third row.
  const Case cases[] = {
      {"commonjs", "a.cjs", "module.exports = { a: [1, 'x'] };", R"({"a":[1,"x"]})"},
      {"es default", "b.mjs", "export default { b: true };", R"({"b":true})"},
      {"es without default", "c.mjs", "export const x = 1; export const y = 'z';",
       R"({"x":1,"y":"z"})"},
      {"stderr of a success is ignored", "d.cjs", "console.error('noise'); module.exports = {};",
       "{}"},
      {"node modules are allowed", "e.cjs",
       "module.exports = { cwd: require('fs').existsSync(__filename) };", R"({"cwd":true})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(evaluate_configuration_via_node(repo.write(c.file, c.text))), c.want);
  }
}

// Two files answer to the same relative text. Taken from the current folder, "cfg/x.cjs" is the
// first one; taken from the folder of the file itself, it would be cfg/cfg/x.cjs, whose different
// export would show the mistake.
TEST(NodeRoute, ARelativePathNamesTheFileFromTheCallersFolder) {
  NodeProgram program(nullptr);
  TempRepo repo;
  repo.write("cfg/x.cjs", "module.exports = { here: 'cfg/x' };");
  repo.write("cfg/cfg/x.cjs", "module.exports = { here: 'cfg/cfg/x' };");
  // The current folder belongs to the whole process. It is put back before the result is checked,
  // so a failed expectation does not leave the following tests in the temporary folder.
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(repo.root());
  NodeOutcome out = evaluate_configuration_via_node("cfg/x.cjs");
  std::filesystem::current_path(previous);
  EXPECT_EQ(describe(out), R"({"here":"cfg/x"})");
}

TEST(NodeRoute, Failures) {
  TempRepo repo;
  {
    NodeProgram program(nullptr);
    std::string file = repo.write("throws.cjs", "throw new Error('broken config');");
    NodeOutcome out = evaluate_configuration_via_node(file);
    // Stops the test here on an unexpected success, since the lines below read the error.
    ASSERT_FALSE(out.ok());
    std::string text = out.error.text();
    EXPECT_TRUE(text.starts_with(file + ": --config-via-node: node exited 1: ")) << text;
    EXPECT_NE(text.find("broken config"), std::string::npos);
    // An uncaught error leaves a line break at the end of what Node prints; the message must not
    // carry it along.
    EXPECT_NE(text.back(), '\n');

    // The default export is undefined, so the namespace stands in for it. JSON leaves out members
    // that are undefined, and with both `default` and `u` gone an empty object remains.
    std::string silent =
        repo.write("undef.mjs", "export default undefined; export const u = undefined;");
    EXPECT_EQ(describe(evaluate_configuration_via_node(silent)),
              R"({})");  // the namespace, whose members are undefined
  }
  {
    // No file has this name, so the start itself fails and the message carries the system's error
    // 2 instead of an exit status.
    NodeProgram program("/no/such/node");
    std::string file = repo.write("ok.cjs", "module.exports = {};");
    EXPECT_EQ(describe(evaluate_configuration_via_node(file)),
              "error: " + file +
                  ": --config-via-node could not start `/no/such/node`: No such file or directory "
                  "(os error 2)");
  }
  {
    // A stand-in for Node that prints what it is told to, or nothing, or never ends.
    std::string fake = repo.write(
        "fake-node.sh",
        "#!/bin/sh\ncase \"$*\" in\n*quiet*) ;;\n*trailing*) printf '{\"a\":1}\\n\\r\\t ';;\n"
        "*junk*) printf '{} x';;\n*hang*) sleep 30;;\nesac\n");
    // The script is started as a program of its own, which needs the execute permission.
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    NodeProgram program(fake.c_str());
    struct Case {
      std::string_view file, want;
    };
    // The script looks for a word in its arguments, so the name of the configuration file picks
    // what it prints, and the files themselves can stay empty. In "{} x" the stray x is the fourth
    // character, hence column 4; with no output at all the parser stops at column 0. An empty
    // `want` marks the row that must succeed: white space after the value is accepted.
    const Case cases[] = {
        {"quiet.cjs",
         "--config-via-node printed invalid JSON: EOF while parsing a value at line 1 column 0"},
        {"trailing.cjs", ""},
        {"junk.cjs",
         "--config-via-node printed invalid JSON: trailing characters at line 1 column 4"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.file);
      std::string file = repo.write(c.file, "");
      NodeOutcome out = evaluate_configuration_via_node(file);
      if (c.want.empty()) {
        EXPECT_EQ(describe(out), R"({"a":1})");
      } else {
        EXPECT_EQ(out.error.text(), file + ": " + std::string(c.want));
      }
    }
    std::string hang = repo.write("hang.cjs", "");
    // The script sleeps for 30 seconds and the limit is 1 second. The bound of 3 seconds leaves
    // room for starting and stopping the process, yet fails if the route waits for the script to
    // finish.
    auto start = std::chrono::steady_clock::now();
    NodeOutcome out = evaluate_configuration_via_node(hang, base::system_process_runner(),
                                                      std::chrono::milliseconds(1000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(out.error.text(), hang +
                                    ": --config-via-node: node did not finish within the 1-second "
                                    "limit and was stopped; a configuration must not loop");
  }
}

TEST(NodeRoute, WebpackGetsEnvAndArguments) {
  NodeProgram program(nullptr);
  TempRepo repo;
  // An array whose first element is a function covers two unwrapping steps at once: the first
  // element is taken, then called with env and args. The second element, with its `no` member,
  // must leave no trace in the result.
  std::string file = repo.write(
      "webpack.config.cjs",
      "module.exports = [(env, args) => ({ resolve: { env, args } }), { resolve: { no: 1 } }];");
  model::JsonObject env;
  env.insert("production", true);
  // A default-constructed JsonValue is null, and it reaches the function as null: the expected
  // text has "args":null, where an undefined argument would have dropped the member.
  NodeOutcome out =
      evaluate_webpack_configuration_via_node(file, model::JsonValue(env), model::JsonValue());
  EXPECT_EQ(describe(out), R"({"env":{"production":true},"args":null})");
  // An async function gives a promise, so the `resolve` block can be taken only after the promise
  // settles.
  std::string later =
      repo.write("later.mjs", "export default async () => ({ resolve: { late: 1 } });");
  EXPECT_EQ(describe(evaluate_webpack_configuration_via_node(later, {}, {})), R"({"late":1})");
}

}  // namespace
}  // namespace aw::config::js
