// Tests of the folder records: forms, the list writers of the root and reading faults.
#include "model/folder.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/testing/graph_fixtures.h"
#include "model/testing/record_testing.h"

namespace aw::model {
namespace {

using testing::cursor_message;
using testing::expect_round_trip;
using testing::kFullFolder;
using testing::kMinimalFolder;
using testing::read_message;

// Checks the folder records by comparing exact JSON text, record values and error messages. The
// tests read a fixture or inline text into a record, write it back or convert it, and hold the
// result against one expected form. The list writers for compact text, pretty text and value
// objects are all measured against a single expected string, so a difference between them shows
// up. Error cases sit in one table whose rows pair an input with the reader to run and the message
// it must give. The helper here sets the name alone, so the other members of its folders keep
// their defaults.
Folder folder_named(std::string name) {
  Folder f;
  f.name = std::move(name);
  return f;
}

TEST(Folder, FullAndMinimalFormsAgree) {
  Folder full = expect_round_trip<Folder>(kFullFolder);
  // The fixture covers the edge values: a negative count, and a coupling of zero that must be read
  // as present, since an empty optional would not compare equal to 0.
  EXPECT_EQ(full.module_count, -1);
  EXPECT_EQ(full.afferent_couplings, 0);
  EXPECT_EQ(full.instability, 1.0);
  JsonValue v = to_json_value(full);
  // A count of -1 has to stay a signed integer in the value form too, not only in the text.
  EXPECT_TRUE(v.find("moduleCount")->is_signed());

  Folder minimal = expect_round_trip<Folder>(kMinimalFolder);
  // Equality with a folder that has nothing but its name set shows that the reader leaves absent
  // members at their defaults.
  EXPECT_EQ(minimal, folder_named("src"));
  expect_round_trip<FolderDependency>(R"({"name":"a","valid":false,"circular":false})");
  expect_round_trip<FolderDependent>(R"({"name":""})");
  // Empty lists are present lists: they must come back as `[]` and not vanish as an absent list
  // would.
  expect_round_trip<Folder>(R"({"name":"a","dependents":[],"dependencies":[],"moduleCount":3})");
}

TEST(Folder, ListFieldWritersAgree) {
  std::optional<std::vector<Folder>> folders =
      std::vector<Folder>{read_json_text<Folder>(kFullFolder).value(), folder_named("src")};
  // JSON has no form for NaN or infinity, so this folder puts one on the record itself and one on
  // a nested dependency.
  Folder nan_folder = folder_named("n");
  nan_folder.instability = std::numeric_limits<double>::quiet_NaN();
  FolderDependency edge;
  edge.name = "m";
  edge.instability = std::numeric_limits<double>::infinity();
  nan_folder.dependencies = std::vector{edge};
  folders->push_back(nan_folder);
  // A non-finite number that is present is written as null, while the edge's unset `cycle` and
  // `rules` are left out altogether. Its `valid` is never assigned here, so the expected true is
  // the member's default.
  const std::string nan_text =
      R"({"name":"n","dependencies":[{"name":"m","instability":null,"valid":true,)"
      R"("circular":false}],"moduleCount":0,"instability":null})";
  // At this level an absent list is written as null, unlike an absent list inside a folder, which
  // has no key at all.
  const std::string want = R"({"folders":[)" + std::string(kFullFolder) + "," +
                           std::string(kMinimalFolder) + "," + nan_text + R"(],"projects":null})";

  std::string compact;
  JsonTextWriter c(compact, JsonStyle::kCompact);
  // The field writers add a key and its value only, so the caller has to open the object before
  // them and close it after.
  c.begin_object();
  cli_write_folder_list_field_json(c, "folders", folders);
  cli_write_folder_list_field_json(c, "projects", std::nullopt);
  c.end_object();
  EXPECT_EQ(compact, want);

  std::string pretty;
  JsonTextWriter p(pretty, JsonStyle::kPretty);
  p.begin_object();
  cli_write_folder_list_field_json_pretty(p, "folders", folders);
  cli_write_folder_list_field_json_pretty(p, "projects", std::nullopt);
  p.end_object();
  // Parsing both sides compares the content whatever the layout; the prefix check after it pins
  // the layout, with two spaces for each level: 2 before `folders`, 4 before the folder's brace, 6
  // before `name`.
  EXPECT_EQ(parse_json(pretty).value(), parse_json(want).value());
  EXPECT_TRUE(pretty.starts_with("{\n  \"folders\": [\n    {\n      \"name\": \"src/app\",\n"))
      << pretty;

  JsonObject root;
  // A member already in the object shows that the lists are added after what is there.
  root.insert("modules", JsonArray{});
  cli_folder_list_field_to_value(root, "folders", folders);
  cli_folder_list_field_to_value(root, "projects", std::nullopt);
  // Dropping the first character of the expected text removes its opening brace, so the `modules`
  // member can be put in front.
  EXPECT_EQ(write_json_value(JsonValue(root), JsonStyle::kCompact).value(),
            R"({"modules":[],)" + want.substr(1));
  EXPECT_TRUE(cli_folder_list_to_value(std::nullopt).is_null());
}

TEST(Folder, InstabilityFromCouplings) {
  // With no couplings at all the result is 0, not the NaN that dividing 0 by 0 would give.
  EXPECT_EQ(folder_instability(0, 0), 0.0);
  // The second argument is the one that raises the result: 3 / (1 + 3) = 0.75. Swapping the
  // arguments would give 0.25.
  EXPECT_EQ(folder_instability(1, 3), 0.75);
  EXPECT_EQ(folder_instability(5, 0), 0.0);
  EXPECT_EQ(folder_instability(0, 5), 1.0);
  Folder f = folder_named("a");
  // Couplings set to zero must be written, whereas unset ones are left out as in the minimal form.
  // The instability of 0.0 appears as a plain `0`.
  f.afferent_couplings = 0;
  f.efferent_couplings = 0;
  f.instability = folder_instability(0, 0);
  EXPECT_EQ(write_json(f, JsonStyle::kCompact).value(),
            R"({"name":"a","moduleCount":0,"afferentCouplings":0,"efferentCouplings":0,)"
            R"("instability":0})");
}

TEST(Folder, ArrayForms) {
  // A record may also be given as an array in declaration order. This one stops after `circular`,
  // so the trailing optional `cycle` and `rules` are simply absent.
  auto d = read_json_text<FolderDependency>(R"(["b",null,true,false])");
  ASSERT_TRUE(d.has_value()) << d.error().message;
  EXPECT_EQ(d->name, "b");
  EXPECT_TRUE(d->valid);
  // For the optional members this tests presence, not value, so the null in second place must have
  // left `instability` empty.
  EXPECT_FALSE(d->circular || d->instability || d->cycle || d->rules);
  // The forms nest: `[["b"]]` is a list of one dependent, itself in array form, and the null after
  // it stands for absent dependencies.
  auto f = read_json_text<Folder>(R"(["a",[["b"]],null,2])");
  ASSERT_TRUE(f.has_value()) << f.error().message;
  EXPECT_EQ(f->dependents, (std::vector{FolderDependent{"b"}}));
  EXPECT_EQ(f->module_count, 2);
}

using OptionalFolders = std::optional<std::vector<Folder>>;
using OptionalDependents = std::optional<std::vector<FolderDependent>>;
using OptionalDependencies = std::optional<std::vector<FolderDependency>>;

TEST(Folder, Messages) {
  // Both kinds of reader, whole records and cursor functions for optional lists, are reduced to
  // one plain function pointer so that they fit the same table.
  struct Case {
    std::string_view in;
    std::string (*read)(std::string_view);
    std::string_view want;
  };
  // In array form the reported length is the index of the first required element not found:
  // `["a"]` gives 3, because the two optional lists after the name may be absent and `moduleCount`
  // comes fourth. Integers are tried at the limits of i64: the lowest value is accepted, one above
  // the highest is an invalid value, and 2^64 and `-0` are reported as floating point. Bad values
  // and unknown or repeated keys are reported where they occur, before any check for missing
  // fields, which waits for the closing brace.
  const Case cases[] = {
      {"{}", read_message<Folder>, "missing field `name` at line 1 column 2"},
      {R"({"name":"a"})", read_message<Folder>, "missing field `moduleCount` at line 1 column 12"},
      {R"({"name":"a","moduleCount":2.5})", read_message<Folder>,
       "invalid type: floating point `2.5`, expected i64 at line 1 column 29"},
      {R"({"name":"a","moduleCount":9223372036854775808})", read_message<Folder>,
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 45"},
      {R"({"name":"a","moduleCount":-0})", read_message<Folder>,
       "invalid type: floating point `-0.0`, expected i64 at line 1 column 28"},
      {R"({"name":"a","moduleCount":18446744073709551616})", read_message<Folder>,
       "invalid type: floating point `1.8446744073709552e19`, expected i64 at line 1 column 46"},
      {R"({"name":"a","moduleCount":-9223372036854775808})", read_message<Folder>, "ok"},
      {R"({"name":null})", read_message<Folder>,
       "invalid type: null, expected a string at line 1 column 12"},
      {R"({"moduleCount":null})", read_message<Folder>,
       "invalid type: null, expected i64 at line 1 column 19"},
      {R"({"instability":"0.5"})", read_message<Folder>,
       "invalid type: string \"0.5\", expected f64 at line 1 column 20"},
      {R"({"name":"a","size":1})", read_message<Folder>,
       "unknown field `size`, expected one of `name`, `dependents`, `dependencies`, "
       "`moduleCount`, `afferentCouplings`, `efferentCouplings`, `instability`, "
       "`experimentalStats` at line 1 column 18"},
      {R"({"name":"a","name":"a"})", read_message<Folder>,
       "duplicate field `name` at line 1 column 18"},
      {R"(["a"])", read_message<Folder>,
       "invalid length 3, expected struct Folder with 8 elements at line 1 column 5"},
      {R"(["a",null,null,1,null,null,null,null,null])", read_message<Folder>,
       "trailing characters at line 1 column 38"},
      {R"({"dependents":[{"size":1}]})", read_message<Folder>,
       "unknown field `size`, expected `name` at line 1 column 22"},
      {R"({"dependents":[[]]})", read_message<Folder>,
       "invalid length 0, expected struct FolderDependent with 1 element at line 1 column 17"},
      {R"({"dependents":{}})", read_message<Folder>,
       "invalid type: map, expected a sequence at line 1 column ?"},
      {R"(["b",0.5])", read_message<FolderDependency>,
       "invalid length 2, expected struct FolderDependency with 6 elements at line 1 column 9"},
      {R"({"name":"b","circular":true})", read_message<FolderDependency>,
       "missing field `valid` at line 1 column 28"},
      {R"({"name":"b","valid":null})", read_message<FolderDependency>,
       "invalid type: null, expected a boolean at line 1 column 24"},
      {R"({"name":"b","weight":1})", read_message<FolderDependency>,
       "unknown field `weight`, expected one of `name`, `instability`, `valid`, `circular`, "
       "`cycle`, `rules` at line 1 column 20"},
      {"null", cursor_message<OptionalFolders, read_optional_folder_list>, "ok"},
      {"{}", cursor_message<OptionalFolders, read_optional_folder_list>,
       "invalid type: map, expected a sequence at line 1 column ?"},
      {"[null]", cursor_message<OptionalFolders, read_optional_folder_list>,
       "invalid type: null, expected struct Folder at line 1 column 5"},
      {R"([{"name":"a","moduleCount":1},["b",null,null,2]])",
       cursor_message<OptionalFolders, read_optional_folder_list>, "ok"},
      {"[7]", cursor_message<OptionalDependents, read_optional_folder_dependent_list>,
       "invalid type: integer `7`, expected struct FolderDependent at line 1 column 2"},
      {"null", cursor_message<OptionalDependents, read_optional_folder_dependent_list>, "ok"},
      {R"([["a",null,true,true,[],[]]])",
       cursor_message<OptionalDependencies, read_optional_folder_dependency_list>, "ok"},
      {R"([true])", cursor_message<OptionalDependencies, read_optional_folder_dependency_list>,
       "invalid type: boolean `true`, expected struct FolderDependency at line 1 column 5"},
  };
  for (const Case& c : cases) {
    // All rows share one assertion, so the input is added to a failure's output to tell which row
    // it was.
    SCOPED_TRACE(c.in);
    testing::expect_message(c.read(c.in), c.want);
  }
}

}  // namespace
}  // namespace aw::model
