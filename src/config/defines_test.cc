// Defines: selecting values from JSON files and substituting their references in pattern keys.
#include "config/defines.h"

#include <gtest/gtest.h>

#include "base/file_io.h"
#include "base/testing/temp_folder.h"
#include "config/testing/config_testing.h"
#include "model/json_writer.h"

namespace aw::config {
namespace {

namespace fs = std::filesystem;
using model::JsonObject;
using model::JsonValue;
using testing::json;

// Runs substitution end to end: SetUp writes JSON files into a temporary folder, and `substitute`
// passes a configuration text through `substitute_defines` and flattens the outcome to one string,
// either the remaining object as compact JSON or the error's message. The table tests can then
// compare successes and failures in the same way. Defines are resolved from the `config` subfolder
// while the root is its parent, so one `..` stays inside the root and two leave it. The
// `parse_select` test at the end needs none of this.
class DefinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "config");
    // The file offers a value of each shape the cases select: a list, an object, numbers, a
    // boolean and a nested list of objects. `nested.looks` is spelled like a reference, to show
    // that selected text is not substituted again.
    write("config/package.json", R"({
      "workspaces": ["packages/a", "packages/b"],
      "dependencies": {"left-pad": "^1.0", "right": "2"},
      "numbers": [1, 2.5],
      "flags": true,
      "nested": {"looks": "${ws}", "list": [{"n": "x"}, {"n": "y"}]}
    })");
    write("config/broken.json", "{\"a\": [1,}");
  }
  // Returns void because the ASSERT macros need it. A failed assertion leaves only this helper,
  // not the test that called it.
  void write(const std::string& name, std::string_view text) {
    ASSERT_TRUE(base::write_file_atomic((root_ / name).string(), text).has_value());
  }
  // The object after substitution, compact, or the error's message.
  std::string substitute(std::string_view text) {
    // Substitution changes the object in place, so the parsed value is kept in a local of its own.
    JsonObject object = json(text).as_object();
    Status done = substitute_defines(object, root_ / "config", root_);
    if (!done) {
      return done.error().message;
    }
    // The result is rebuilt without `defines`, so the expected texts hold just the rules. Values
    // are moved out, which is fine because `object` is not read again.
    JsonObject rest;
    for (model::JsonMember& m : object) {
      if (m.key() != "defines") {
        rest.append_new(m.key(), std::move(m.value()));
      }
    }
    return model::write_json_value(JsonValue(std::move(rest)), model::JsonStyle::kCompact).value();
  }
  base::testing::TempFolder folder_{"aw-defines"};
  // Initialised from `folder_`, so it must stay declared after it.
  const fs::path root_ = folder_.root();
};

TEST_F(DefinesTest, SubstitutesSelectedValues) {
  struct Case {
    std::string_view in, want;
  };
  // The expected texts are JSON, so each backslash of the escaping appears doubled: `packages/a`
  // becomes `packages\/a` in the pattern and `packages\\/a` here. The replacement brings no
  // parentheses of its own, which is why the first pattern writes `(${ws})`. `${a b}`, `${}` and
  // `${` are not references, having a space, no name or no closing brace, and pass through
  // unchanged, while `${wörk_2}` shows that letters beyond ASCII do count.
  const Case cases[] = {
      {R"({"defines": {"ws": {"fromJson": "package.json", "select": "workspaces"}},
           "forbidden": [{"from": {"path": "^(${ws})/"}}]})",
       R"({"forbidden":[{"from":{"path":"^(packages\\/a|packages\\/b)/"}}]})"},
      {R"({"defines": {"ws": {"fromJson": "package.json", "select": "workspaces[*]"}},
           "forbidden": [{"from": {"path": "${ws}"}}]})",
       R"({"forbidden":[{"from":{"path":"packages\\/a|packages\\/b"}}]})"},
      {R"({"defines": {"ws": {"fromJson": "package.json", "select": "workspaces[+1]"}},
           "forbidden": [{"to": {"pathNot": ["${ws}", "x"]}}]})",
       R"({"forbidden":[{"to":{"pathNot":["packages\\/b","x"]}}]})"},
      {R"({"defines": {"ws": {"fromJson": "package.json", "select": ".workspaces..", "joinWith": ","}},
           "forbidden": [{"from": {"path": "${ws}"}}]})",
       R"({"forbidden":[{"from":{"path":"packages\\/a,packages\\/b"}}]})"},
      // Member values of an object, numbers as JSON writes them, booleans as words.
      {R"({"defines": {"d": {"fromJson": "package.json", "select": "dependencies[*]"},
                       "n": {"fromJson": "package.json", "select": "numbers"},
                       "f": {"fromJson": "package.json", "select": "flags"}},
           "forbidden": [{"from": {"path": "${d};${n};${f}"}}]})",
       R"({"forbidden":[{"from":{"path":"\\^1\\.0|2;1|2\\.5;true"}}]})"},
      {R"({"defines": {"k": {"fromJson": "package.json", "select": "nested.list[*].n"}},
           "forbidden": [{"from": {"path": "${k}"}}]})",
       R"({"forbidden":[{"from":{"path":"x|y"}}]})"},
      // A selected text that looks like a reference is escaped, so it stays one.
      {R"({"defines": {"ws": {"fromJson": "package.json", "select": "nested.looks"}},
           "forbidden": [{"from": {"path": "${ws}"}}]})",
       R"({"forbidden":[{"from":{"path":"\\$\\{ws\\}"}}]})"},
      // Only pattern keys are touched; a pattern key's flag does not carry into other keys.
      {R"({"defines": {"ws": {"fromJson": "package.json", "select": "workspaces[0]"}},
           "forbidden": [{"comment": "${ws}", "to": {"dependencyTypes": ["${ws}"]}}],
           "options": {"doNotFollow": {"path": "${ws}", "dependencyTypes": ["${ws}"]}}})",
       R"({"forbidden":[{"comment":"${ws}","to":{"dependencyTypes":["${ws}"]}}],)"
       R"("options":{"doNotFollow":{"path":"packages\\/a","dependencyTypes":["${ws}"]}}})"},
      {R"({"forbidden": [{"from": {"path": "${a b}${}${"}}]})",
       R"({"forbidden":[{"from":{"path":"${a b}${}${"}}]})"},
      {R"({"layers": [{"name": "s", "layers": ["${missing}"]}]})",
       "defines `missing`: `${missing}` is used but not defined under `defines`"},
      {R"({"forbidden": [{"from": {"path": "${wörk_2}"}}]})",
       "defines `wörk_2`: `${wörk_2}` is used but not defined under `defines`"},
      {R"({"defines": {"ws": {"fromJson": "package.json", "select": "flags"}},
           "forbidden": [{"from": {"path": "${ws}${other}"}}]})",
       "defines `other`: `${other}` is used but not defined under `defines`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(substitute(c.in), c.want);
  }
}

TEST_F(DefinesTest, RefusesADefineThatCannotBeResolved) {
  struct Case {
    std::string_view defines, want;
  };
  const std::string folder = (root_ / "config").string();
  // No case here has a pattern that uses the define, so each error comes from reading or resolving
  // it. The index of twenty nines is above the 64-bit maximum of about 1.8e19. In the case with
  // `a` and `b`, `a` selects a whole object and would fail too, but the missing field of `b` is
  // what gets reported: the shape of all defines is checked before the first is resolved.
  const Case cases[] = {
      {R"({"a": {"fromJson": "package.json", "select": "workspaces[0]x"}})",
       "defines `a`: unexpected `x` in `workspaces[0]x`"},
      {R"({"a": {"fromJson": "package.json", "select": "a["}})",
       "defines `a`: unclosed `[` in `a[`"},
      {R"({"a": {"fromJson": "package.json", "select": "a[-1]"}})",
       "defines `a`: `[-1]` is not `[*]` or an index"},
      {R"({"a": {"fromJson": "package.json", "select": "a[]"}})",
       "defines `a`: `[]` is not `[*]` or an index"},
      {R"({"a": {"fromJson": "package.json", "select": "a[99999999999999999999]"}})",
       "defines `a`: `[99999999999999999999]` is not `[*]` or an index"},
      {R"({"a": {"fromJson": "package.json", "select": "nope"}})",
       "defines `a`: `select` matched nothing in package.json"},
      {R"({"a": {"fromJson": "package.json", "select": "dependencies"}})",
       "defines `a`: the selection must yield strings, numbers or booleans"},
      {R"({"a": {"fromJson": "../../outside.json"}})",
       "invalid configuration: `defines.a.fromJson` names `../../outside.json`, which lies "
       "outside the repository; name a file inside it"},
      {R"({"a": {"fromJson": "package.json"}, "b": {}})", "defines `b`: missing field `fromJson`"},
      {R"([])", "defines `defines`: invalid type: sequence, expected a map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.defines);
    // The define text is spliced in rather than wrapped in an object, so that `[]` can take the
    // place of the whole map.
    EXPECT_EQ(substitute("{\"defines\": " + std::string(c.defines) + "}"), c.want);
  }
  // A define no pattern uses is still resolved; the file's own faults name the joined path.
  EXPECT_EQ(substitute(R"({"defines": {"m": {"fromJson": "missing.json"}}})")
                .rfind("defines `m`: " + folder + "/missing.json: ", 0),
            0u);
  // `rfind(prefix, 0)` gives 0 exactly when the message starts with the prefix. The rest of the
  // message is left open, so its wording can change without breaking the test.
  EXPECT_EQ(substitute(R"({"defines": {"b": {"fromJson": "broken.json"}}})")
                .rfind("defines `b`: " + folder + "/broken.json: ", 0),
            0u);
}

TEST(DefinesSelect, ParsesSteps) {
  // The text splits at the dots into `a`, `b[*][2]` and `[0]`. The last piece has no key before
  // its bracket and adds an index alone, so the steps are two keys, one "all" and the indexes 2
  // and 0, five in total.
  Result<std::vector<SelectStep>> steps = parse_select("a.b[*][2].[0]");
  ASSERT_TRUE(steps.has_value());
  // Asserted rather than expected, because the lines below index into the vector.
  ASSERT_EQ(steps->size(), 5u);
  EXPECT_EQ(std::get<SelectKey>((*steps)[0]).name, "a");
  EXPECT_EQ(std::get<SelectKey>((*steps)[1]).name, "b");
  EXPECT_TRUE(std::holds_alternative<SelectAll>((*steps)[2]));
  EXPECT_EQ(std::get<SelectIndex>((*steps)[3]).index, 2u);
  EXPECT_EQ(std::get<SelectIndex>((*steps)[4]).index, 0u);
  // An empty `select` is no error: it gives no steps, which leaves the whole document selected.
  EXPECT_TRUE(parse_select("").value().empty());
}

}  // namespace
}  // namespace aw::config
