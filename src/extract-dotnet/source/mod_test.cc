// The parse stage and the kept facts stages.
#include "extract-dotnet/source/mod.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <string>

#include "base/testing/temp_folder.h"

namespace aw::dotnet {
namespace {

namespace fs = std::filesystem;

// Exercises the stages around the syntax walk with real files in a temporary folder and with
// per-file maps built in memory. The parse tests go through result_text, which flattens either
// outcome into one string, so a single comparison covers project, path and facts. The kept-record
// tests build their input with kept_with and state_of, which use the production writer, so reading
// is checked against what writing makes. Each test makes its own folder or map and shares nothing
// with the others.
class TempDir {
 public:
  const fs::path& path() const { return folder_.root(); }
  fs::path write(const std::string& rel, const std::string& text) const {
    return folder_.write(rel, text);
  }

 private:
  base::testing::TempFolder folder_{"aw-dotnet"};
};

// An absent project or path prints as "-", so it cannot be mistaken for project 0 or an empty
// path.
std::string result_text(const ParseResult& r) {
  if (const auto* w = std::get_if<Warning>(&r)) {
    return "warning " + (w->path ? std::string(*w->path) : "-") + ": " + w->message;
  }
  const auto& f = std::get<ParsedFile>(r);
  return (f.project ? std::to_string(*f.project) : "-") + " " + f.file + " " +
         model::write_json(f.facts, model::JsonStyle::kCompact).value();
}

TEST(ParseStage, RelativePathTexts) {
  EXPECT_EQ(relative_path_text("/repo", "/repo/src/App/Program.cs"), "src/App/Program.cs");
  // The trailing slash gives the root an empty last component in std::filesystem, which must not
  // count against the match.
  EXPECT_EQ(relative_path_text("/repo/", "/repo/src/A.cs"), "src/A.cs");
  // "/repository" begins with the characters of "/repo" but is another component; cutting a plain
  // string prefix would give "sitory/x.cs".
  EXPECT_EQ(relative_path_text("/repo", "/repository/x.cs"), "/repository/x.cs");
  EXPECT_EQ(relative_path_text("/repo", "/other/x.cs"), "/other/x.cs");
}

TEST(ParseStage, EntriesKeepTheirPositions) {
  EXPECT_TRUE(parse_cs_files_parallel("/nowhere", {}).empty());
  TempDir dir;
  fs::path a = dir.write("src/A.cs", "\xEF\xBB\xBFusing X;");
  FileFacts kept;
  kept.top_level = true;
  std::vector<ParseInput> in;
  in.push_back({0, a, std::nullopt});
  in.push_back({std::nullopt, dir.path() / "gone.cs", std::nullopt});
  // This path does not exist either, so getting facts instead of a warning shows that a kept entry
  // never touches the disk.
  in.push_back({1, dir.path() / "also-gone.cs", kept});
  auto out = parse_cs_files_parallel(dir.path(), std::move(in));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(result_text(out[0]),
            R"(0 src/A.cs {"declarations":[],"scopes":[{"namespace":"","parent":null,"usings":[{"target":["X"],"alias":null,"is_static":false,"global":false,"line":1,"column":1}]}],"references":[],"top_level":false,"syntax_errors":false})");
  EXPECT_EQ(result_text(out[1]),
            "warning " + (dir.path() / "gone.cs").string() +
                ": was removed while the run read the tree; it is left out of this run");
  EXPECT_EQ(result_text(out[2]), R"(1 also-gone.cs {"declarations":[],"scopes":[],"references":[],"top_level":true,"syntax_errors":false})");
}

TEST(ParseStage, GrammarLoads) {
  auto p = make_cs_parser();
  ASSERT_TRUE(std::holds_alternative<TSParser*>(p));
  // The caller owns the parser that make_cs_parser returns and has to delete it.
  ts_parser_delete(std::get<TSParser*>(p));
}

TEST(ParseStage, FactsAreTheSameAtAnyThreadCount) {
  TempDir dir;
  std::vector<fs::path> paths;
  // Every eleventh file, 28 of the 300, gets an unclosed class at its end, so parses with errors
  // are compared across thread counts too.
  for (int i = 0; i < 300; ++i) {
    std::string n = std::to_string(i);
    paths.push_back(dir.write(
        "p" + std::to_string(i % 7) + "/F" + n + ".cs",
        "using System;\nnamespace N" + n + " {\n  class C" + n + "<T> : Base" +
            std::to_string(i % 5) + " {\n    void M() { Console.WriteLine(\"é\"); items?.Add(" +
            n + "); var x = new List<T" + n + ">(); }\n  }\n}\n" +
            (i % 11 == 0 ? "class {" : "")));
  }
  auto run = [&](int threads) {
    // The cap holds only while this object lives, so each run sets its own limit and lifts it on
    // return.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                              static_cast<std::size_t>(threads));
    std::vector<ParseInput> in;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      // The index doubles as the project number, so a result at the wrong position changes the
      // joined text.
      in.push_back({i, paths[i], std::nullopt});
    }
    std::string all;
    for (const ParseResult& r : parse_cs_files_parallel(dir.path(), std::move(in))) {
      all += result_text(r) + "\n";
    }
    return all;
  };
  std::string one = run(1);
  EXPECT_EQ(run(8), one);
  EXPECT_EQ(run(3), one);
  // Guards the comparison itself: equal outputs would prove less if no file had reached the error
  // path.
  EXPECT_NE(one.find("\"syntax_errors\":true"), std::string::npos);
}

model::FileState state_of(const Kept& k) {
  model::FileState s;
  s.code = model::JsonValue(write_kept_record(k).value());
  return s;
}

Kept kept_with(bool top_level) {
  Kept k;
  // One root scope without a namespace or parent; top_level is then the only difference between
  // two records, which lets the tests tell them apart.
  k.facts.scopes = {Scope{"", std::nullopt, {}}};
  k.facts.top_level = top_level;
  return k;
}

TEST(KeptStages, ReadIsAllOrNothing) {
  model::FileStateMap map;
  map["a.cs"] = state_of(kept_with(true));
  map["b.cs"] = state_of(kept_with(false));
  // An entry that exists but holds cut-off JSON, as opposed to a path with no entry at all.
  map["broken.cs"].code = model::JsonValue(std::string("{"));
  // Requesting nothing succeeds with an empty list; it is not the "none" of a failed read.
  auto none = read_kept_facts_parallel({}, map);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // The request runs against alphabetical order, so the result must follow the request and not the
  // map.
  auto both = read_kept_facts_parallel({"b.cs", "a.cs"}, map);
  ASSERT_TRUE(both);
  ASSERT_EQ(both->size(), 2u);
  EXPECT_EQ((*both)[0].first, "b.cs");
  EXPECT_FALSE((*both)[0].second.facts.top_level);
  EXPECT_EQ((*both)[1].first, "a.cs");
  EXPECT_FALSE(read_kept_facts_parallel({"a.cs", "missing.cs", "b.cs"}, map));
  EXPECT_FALSE(read_kept_facts_parallel({"a.cs", "broken.cs"}, map));
}

TEST(KeptStages, WriteCarriesTheTableInTheFirstFile) {
  Table table;
  table.projects = {KeptProject{"src/App/App.csproj", false, {}, {}}};
  // The holder comes second here, which shows that the table goes by the given path and not by
  // position.
  std::vector<ParsedFile> files = {{0, "b/B.cs", kept_with(false).facts},
                                   {0, "a/A.cs", kept_with(true).facts}};
  auto out = write_kept_facts_parallel(files, std::nullopt, std::string("a/A.cs"), table);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].first, "b/B.cs");
  EXPECT_EQ(out[1].first, "a/A.cs");
  EXPECT_EQ(std::string(out[0].second.code->as_string()).find("\"table\""), std::string::npos);
  auto holder = read_kept_record(out[1].second);
  ASSERT_TRUE(holder && holder->table);
  EXPECT_EQ(*holder->table, table);
  EXPECT_EQ(holder->project, 0u);
  EXPECT_TRUE(out[1].second.warnings.empty());

  // A carried-over holder keeps its previous entry unchanged, whatever it holds.
  model::FileStateMap previous;
  // "old" is not a readable record, so the equality below can only come from copying the entry as
  // it is.
  previous["a/A.cs"].code = model::JsonValue(std::string("old"));
  previous["a/A.cs"].warnings = {Warning{std::nullopt, "kept"}};
  std::set<std::string> carried = {"a/A.cs", "b/B.cs"};
  auto again = write_kept_facts_parallel(files, CarryOver{&previous, &carried},
                                         std::string("a/A.cs"), table);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1].second, previous["a/A.cs"]);
  EXPECT_TRUE(read_kept_record(again[0].second));  // not in the previous map: written fresh

  // A table whose warning path is not UTF-8 cannot be written: its holder gets no entry.
  table.warnings = {Warning{model::PathString("bad\xFF"), "x"}};
  auto skipped = write_kept_facts_parallel(files, std::nullopt, std::string("a/A.cs"), table);
  // Only the record that contains the table fails; the other file's record is still written.
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0].first, "b/B.cs");
}

TEST(KeptStages, CollectsTheTablesPaths) {
  model::FileStateMap map;
  EXPECT_FALSE(collect_kept_source_paths("/repo", map));
  map["src/App/X.cs"] = state_of(kept_with(false));
  // A first record without a table gives none, just as the empty map does.
  EXPECT_FALSE(collect_kept_source_paths("/repo", map));
  Kept holder = kept_with(false);
  // Covers a project listed twice, a warning path outside the root and a warning without a path.
  // The duplicate collapses, the absolute path replaces the root when joined, and the last adds
  // nothing.
  holder.table = Table{{KeptProject{"src/App/App.csproj", false, {}, {}},
                        KeptProject{"src/App/App.csproj", true, {}, {}}},
                       {Warning{model::PathString("/elsewhere/x.csproj"), "w"},
                        Warning{std::nullopt, "no path"}},
                       std::string("App.sln")};
  // In byte order "." comes before "/", so "src/App.cs" precedes "src/App/X.cs" and becomes the
  // first record, the one whose table is read.
  map["src/App.cs"] = state_of(holder);
  auto paths = collect_kept_source_paths("/repo", map);
  ASSERT_TRUE(paths);
  EXPECT_EQ(*paths, (std::vector<fs::path>{"/elsewhere/x.csproj", "/repo/App.sln",
                                           "/repo/src/App/App.csproj"}));
}

}  // namespace
}  // namespace aw::dotnet
