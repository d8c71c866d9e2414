// Tests of step paths and of the JSON values that hold them: a path reads, writes and compares
// as the array of its steps would, copies share the steps, and a ring's rotations read round
// the end of one list.
#include "model/step_path.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/dependency.h"
#include "model/graph_document.h"
#include "model/json_writer.h"
#include "model/record.h"

namespace aw::model {
namespace {

std::string text(const JsonValue& v, JsonStyle style = JsonStyle::kCompact) {
  return write_json_value(v, style).value();
}

// A ring a -> b -> c -> a whose step k is entered by the edge from step k - 1.
std::shared_ptr<const StepList> ring() {
  StepTableBuilder b;
  auto list = std::make_shared<StepList>();
  JsonArray local{JsonValue("local")};
  JsonArray both{JsonValue("local"), JsonValue("type-only")};
  list->steps = {{b.name("a"), b.types(JsonValue(JsonArray(local)))},
                 {b.name("b"), b.types(JsonValue(JsonArray(both)))},
                 {b.name("c"), b.types(JsonValue(JsonArray(local)))}};
  list->table = b.finish();
  return list;
}

TEST(StepPath, RotationsReadRoundTheEndOfTheList) {
  struct Case {
    std::uint32_t offset, length;
    std::string_view want;
  };
  const Case cases[] = {
      {0, 3,
       R"([{"name":"a","dependencyTypes":["local"]},{"name":"b","dependencyTypes":["local",)"
       R"("type-only"]},{"name":"c","dependencyTypes":["local"]}])"},
      {2, 3,
       R"([{"name":"c","dependencyTypes":["local"]},{"name":"a","dependencyTypes":["local"]},)"
       R"({"name":"b","dependencyTypes":["local","type-only"]}])"},
      {1, 1, R"([{"name":"b","dependencyTypes":["local","type-only"]}])"},
      {0, 0, "[]"},
  };
  std::shared_ptr<const StepList> list = ring();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    StepPath path(list, c.offset, c.length);
    JsonValue held(path);
    JsonValue plain(path.to_array());
    EXPECT_TRUE(held.is_array());
    EXPECT_EQ(held.kind(), JsonKind::kArray);
    // Written step by step, compact and pretty, as the plain array is.
    EXPECT_EQ(text(held), c.want);
    EXPECT_EQ(text(held, JsonStyle::kPretty), text(plain, JsonStyle::kPretty));
    EXPECT_EQ(write_json(path, JsonStyle::kPretty).value(), text(plain, JsonStyle::kPretty));
    EXPECT_TRUE(held == plain);
    EXPECT_TRUE(plain == held);
    // A path read back from its own text equals it, and the typed steps agree.
    Result<StepPath> back = read_json_text<StepPath>(c.want);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, path);
    EXPECT_EQ(path.entries(), back->entries());
  }
  EXPECT_EQ(StepPath(list, 1, 2).types(0),
            (std::vector{DependencyType::kLocal, DependencyType::kTypeOnly}));
  EXPECT_FALSE(StepPath(list, 0, 3) == StepPath(list, 1, 3));
  EXPECT_FALSE(JsonValue(StepPath(list, 0, 2)) == JsonValue(StepPath(list, 0, 3)));
}

// Paths over one table, each a list of its own: "abc" is a -> b -> c, each step entered with
// the types "local", or "type-only" for an upper-case name.
std::vector<StepPath> own_lists(const std::vector<std::string_view>& specs) {
  StepTableBuilder b;
  std::vector<std::vector<PathStep>> steps;
  for (std::string_view spec : specs) {
    std::vector<PathStep> list;
    for (char c : spec) {
      const bool upper = c >= 'A' && c <= 'Z';
      list.push_back({b.name(std::string(1, static_cast<char>(upper ? c - 'A' + 'a' : c))),
                      b.types(JsonValue(JsonArray{JsonValue(upper ? "type-only" : "local")}))});
    }
    steps.push_back(std::move(list));
  }
  std::shared_ptr<const StepTable> table = b.finish();
  std::vector<StepPath> paths;
  for (auto& list : steps) {
    auto shared = std::make_shared<StepList>();
    shared->table = table;
    shared->steps = std::move(list);
    const auto n = static_cast<std::uint32_t>(shared->steps.size());
    paths.emplace_back(std::move(shared), 0, n);
  }
  return paths;
}

TEST(StepPath, CyclesBegunAtOtherStepsShareOneList) {
  struct Case {
    std::vector<std::string_view> paths;
    std::size_t min_length;
    // Per path, the earlier path whose list it reads afterwards (itself when it keeps its own).
    std::vector<std::size_t> shares;
  };
  const Case cases[] = {
      {{"abcd", "cdab", "bcda", "dabc"}, 1, {0, 0, 0, 0}},
      // The same names with other types, or in another order, or fewer: no rotation.
      {{"abcd", "abCd", "acbd", "abc"}, 1, {0, 1, 2, 3}},
      {{"abcd", "dabc"}, 5, {0, 1}},
      // The smallest name is met twice: a path that is no cycle is compared step by step.
      {{"abab", "baba", "abab"}, 1, {0, 0, 0}},
      {{"bcde", "xbcd", "debc", "cdxb"}, 2, {0, 1, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.paths));
    std::vector<StepPath> paths = own_lists(c.paths);
    const std::vector<StepPath> before = paths;
    std::vector<std::size_t> all(paths.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
      all[i] = i;
    }
    share_cycle_rotations(paths, all, c.min_length);
    for (std::size_t i = 0; i < paths.size(); ++i) {
      EXPECT_EQ(paths[i], before[i]) << i;
      EXPECT_EQ(text(JsonValue(paths[i])), text(JsonValue(before[i]))) << i;
      const std::size_t owner = c.shares[i];
      // Reading the owner's list: a rotation of it reads the same steps.
      bool shares = false;
      for (std::uint32_t by = 0; by < paths[owner].size(); ++by) {
        shares = shares || paths[owner].rotated(by).same_view(paths[i]);
      }
      EXPECT_TRUE(shares) << i << " reads " << owner;
      if (owner == i) {
        EXPECT_TRUE(paths[i].same_view(before[i])) << i;
      }
    }
  }
  // A path that reads only part of its list, and one not listed, keep their own lists.
  StepTableBuilder b;
  const PathStep a{b.name("a"), b.types(JsonValue(JsonArray{}))};
  const PathStep bb{b.name("b"), a.types};
  std::shared_ptr<const StepTable> table = b.finish();
  auto whole = std::make_shared<StepList>(StepList{table, {a, bb}});
  auto longer = std::make_shared<StepList>(StepList{table, {bb, a, bb}});
  auto again = std::make_shared<StepList>(StepList{table, {bb, a}});
  std::vector<StepPath> mixed{StepPath(whole, 0, 2), StepPath(longer, 0, 2), StepPath(again, 0, 2)};
  const std::vector<StepPath> kept = mixed;
  share_cycle_rotations(mixed, {0, 1}, 1);
  for (std::size_t i = 0; i < mixed.size(); ++i) {
    EXPECT_TRUE(mixed[i].same_view(kept[i])) << i;
  }
  EXPECT_EQ(StepPath(whole, 0, 2).rotated(1), StepPath(again, 0, 2));
}

TEST(StepPath, ValuesShareTheStepsUntilChanged) {
  std::shared_ptr<const StepList> list = ring();
  JsonValue held(StepPath(list, 1, 3));
  JsonValue copy = held;  // shares
  ASSERT_NE(copy.as_path(), nullptr);
  EXPECT_TRUE(copy.as_path()->same_view(*held.as_path()));
  // Read as an array, the elements are made once and the value stays a path.
  const JsonValue& reader = copy;
  const JsonArray& made = reader.as_array();
  EXPECT_EQ(&made, &reader.as_array());
  EXPECT_EQ(made.size(), 3u);
  EXPECT_EQ(made[0].find("name")->as_string(), "b");
  EXPECT_NE(copy.as_path(), nullptr);
  // Changed, it becomes a plain array; the other holder is untouched.
  copy.as_array().pop_back();
  EXPECT_EQ(copy.as_path(), nullptr);
  EXPECT_EQ(copy.as_array().size(), 2u);
  EXPECT_EQ(held.as_path()->size(), 3u);
  JsonValue taken(StepPath(list, 0, 3));
  JsonArray out = taken.take_array();
  EXPECT_EQ(out.size(), 3u);
  EXPECT_TRUE(taken.is_null());
  // Nested in objects and arrays, a path is copied, compared and freed with them.
  JsonObject dep;
  dep.append_new("cycle", held);
  JsonArray deps{JsonValue(std::move(dep))};
  JsonValue tree(std::move(deps));
  JsonValue tree_copy = tree;
  EXPECT_TRUE(tree == tree_copy);
  EXPECT_EQ(text(tree), text(tree_copy));
}

TEST(StepPath, RecordsReadAHeldPathWithoutCopyingItsSteps) {
  Dependency d;
  d.module = "./b";
  d.resolved = "b";
  d.circular = true;
  d.cycle = StepPath(ring(), 1, 3);
  JsonValue value = to_json_value(d);
  ASSERT_NE(value.find("cycle")->as_path(), nullptr);
  Result<Dependency> back = read_json_value<Dependency>(value);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  ASSERT_TRUE(back->cycle.has_value());
  EXPECT_TRUE(back->cycle->same_view(*d.cycle));
  // The text of the record equals the text of the same record with the steps as entries.
  Dependency plain = d;
  plain.cycle = StepPath(d.cycle->entries());
  EXPECT_FALSE(plain.cycle->same_view(*d.cycle));
  EXPECT_EQ(write_json(d, JsonStyle::kPretty).value(),
            write_json(plain, JsonStyle::kPretty).value());
  EXPECT_EQ(d, plain);
  // A list that is no sequence fails as the list of steps did.
  Result<Dependency> bad = read_json_text<Dependency>(
      R"({"module":"a","resolved":"a","coreModule":false,"dependencyTypes":[],)"
      R"("followable":true,"dynamic":false,"exoticallyRequired":false,"couldNotResolve":false,)"
      R"("circular":true,"cycle":{},"moduleSystem":"es6","valid":true})");
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().message.find("expected a sequence"), std::string::npos)
      << bad.error().message;
}

TEST(StepPath, ASavedResultReadsEqualListsIntoOneShared) {
  const std::vector<MiniDependency> round{{"b", {DependencyType::kLocal}},
                                          {"a", {DependencyType::kLocal, DependencyType::kImport}}};
  GraphDocument written;
  for (std::string_view name : {"a", "b"}) {
    Module m;
    m.source = std::string(name);
    Dependency d;
    d.module = d.resolved = name == "a" ? "b" : "a";
    d.circular = true;
    d.cycle = round;
    m.dependencies.push_back(d);
    written.modules.push_back(m);
  }
  Violation v;
  v.from = "a";
  v.to = "b";
  v.cycle = round;
  written.summary.violations.push_back(v);
  std::string text;
  ASSERT_TRUE(cli_write_graph_document_json(written, text).has_value());

  Result<GraphDocument> read = read_graph_document_from_str(text);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  const StepPath& first = *read->modules[0].dependencies[0].cycle;
  EXPECT_TRUE(first.same_view(*read->modules[1].dependencies[0].cycle));
  EXPECT_TRUE(first.same_view(*read->summary.violations[0].cycle));
  EXPECT_EQ(first.entries(), round);
  // Outside a document read each list is a path of its own.
  Result<GraphDocument> plain = read_json_text<GraphDocument>(text);
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(
      plain->modules[0].dependencies[0].cycle->same_view(*plain->modules[1].dependencies[0].cycle));
}

}  // namespace
}  // namespace aw::model
