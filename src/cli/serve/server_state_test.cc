// The server's graph slot against the two saved files, the watched files, installed graphs and
// the command bridge.
#include "cli/run/server_state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <variant>

#include "base/testing/temp_folder.h"
#include "cli/guard/findings.h"
#include "cli/read/light_graph.h"
#include "cli/serve/command_line.h"
#include "cli/serve/lsp.h"

namespace aw::cli {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so every test starts with its own temporary
// folder, no loaded graph and generation 0. The counts the tests expect rest on that.
class ServerGraphTest : public ::testing::Test {
 protected:
  // The folders must exist before any graph is written, because an output stream does not create
  // missing directories and its failure would go unnoticed here.
  void SetUp() override {
    fs::create_directories(root_ + "/.graph/guard");
    state_.cwd = root_;
  }

  // A graph document with one module of that name, written with that modified time.
  void write_graph(const std::string& relative, const std::string& module, long seconds) {
    const std::string path = root_ + "/" + relative;
    // The stream is a temporary that closes at the end of this statement. That has to come before
    // touch, since a later flush would replace the chosen modified time with the current one.
    std::ofstream(path, std::ios::trunc)
        << R"({"modules":[{"source":")" << module
        << R"(","dependencies":[],"dependents":[],"orphan":false,"valid":true}],"summary":{"violations":[],"error":0,"warn":0,"info":0,"ignore":0,"totalCruised":1,"totalDependenciesCruised":0,"optionsUsed":{}}})";
    touch(path, seconds);
  }
  void touch(const std::string& path, long seconds) {
    // Access and modified time are both set to a whole second, so which file is newer does not
    // depend on the clock or on how fast the test runs. If this fails, the assertion leaves only
    // this helper, not the calling test.
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  // The context is built anew for each call with nothing on standard input, so whatever carries
  // over from one load to the next lives in state_.
  Result<GraphRefresh> load() {
    std::istringstream empty;
    RunContext context = server_run_context(state_, empty);
    return load_server_graph(state_, context);
  }
  std::string loaded_module() const {
    return state_.graph && !state_.graph->document.modules.empty()
               ? state_.graph->document.modules.front().source
               : "<none>";
  }

  // Members are initialised in the order they are declared, and root_ reads folder_, so folder_
  // must stay first.
  base::testing::TempFolder folder_{"aw-server-graph"};
  const std::string root_ = folder_.root().string();
  ServerState state_;
};

// The guard folder held for a guard of this process, as a running guard holds it.
std::optional<guard::GuardOwnership> own_guard_folder(const std::string& root) {
  // Taking the folder can give the ownership, the record of a guard that already holds it, or an
  // error. The last two both become nullopt, so callers need one check.
  Result<std::variant<guard::GuardOwnership, guard::GuardOwner>> taken =
      guard::GuardOwnership::take(root, guard::GuardOwner{1, 2, "token", {"src"}});
  if (!taken || !std::holds_alternative<guard::GuardOwnership>(*taken)) {
    return std::nullopt;
  }
  // The ownership is moved out to the caller, and the folder is held for as long as that object
  // lives. A caller must keep it in a variable, or the hold ends at once.
  return std::get<guard::GuardOwnership>(std::move(*taken));
}

// The guard folder is held through the whole test. Without that the guard's graph would be passed
// over, however new it is.
TEST_F(ServerGraphTest, PicksTheNewerFileAndReadsOnlyOnChange) {
  std::optional<guard::GuardOwnership> guard = own_guard_folder(root_);
  ASSERT_TRUE(guard);
  // Nothing at all.
  Result<GraphRefresh> none = load();
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, GraphRefresh::kNoGraph);
  // Finding nothing is a success with its own answer, and it does not raise the generation.
  EXPECT_EQ(state_.generation, 0u);

  // Equal times: the guard's graph.
  write_graph(".graph/cruise.json", "result.ts", 1000);
  write_graph(".graph/guard/graph.json", "guard.ts", 1000);
  EXPECT_EQ(*load(), GraphRefresh::kChanged);
  EXPECT_EQ(loaded_module(), "guard.ts");
  EXPECT_EQ(state_.graph->source.value_or(""), ".graph/guard/graph.json");
  EXPECT_EQ(*load(), GraphRefresh::kUnchanged);
  EXPECT_EQ(state_.generation, 1u);

  // The saved result turns newer.
  touch(root_ + "/.graph/cruise.json", 2000);
  // Only the modified time moved, from 1000 to 2000 against the guard's 1000, and that alone
  // switches the source.
  EXPECT_EQ(*load(), GraphRefresh::kChanged);
  EXPECT_EQ(loaded_module(), "result.ts");
  // The guard's graph is rewritten later: it wins again.
  write_graph(".graph/guard/graph.json", "guard2.ts", 3000);
  EXPECT_EQ(*load(), GraphRefresh::kChanged);
  EXPECT_EQ(loaded_module(), "guard2.ts");
  // Same time, another size: read again.
  write_graph(".graph/guard/graph.json", "guard-longer.ts", 3000);
  // The module name grew from 9 to 15 characters while the time stayed at 3000, so time alone is
  // not enough to recognise an unchanged file.
  EXPECT_EQ(*load(), GraphRefresh::kChanged);
  EXPECT_EQ(loaded_module(), "guard-longer.ts");
  // One step for each kChanged so far: guard.ts, result.ts, guard2.ts and guard-longer.ts. The
  // load that answered kUnchanged added none.
  EXPECT_EQ(state_.generation, 4u);

  // Both files gone: the last graph stays.
  fs::remove(root_ + "/.graph/cruise.json");
  fs::remove(root_ + "/.graph/guard/graph.json");
  EXPECT_EQ(*load(), GraphRefresh::kUnchanged);
  EXPECT_EQ(loaded_module(), "guard-longer.ts");
}

TEST_F(ServerGraphTest, TheGuardsGraphAnswersOnlyWhileItsGuardLives) {
  write_graph(".graph/cruise.json", "result.ts", 1000);
  write_graph(".graph/guard/graph.json", "guard.ts", 2000);
  // No guard holds the folder: its graph is what a guard that died left behind.
  EXPECT_EQ(*load(), GraphRefresh::kChanged);
  // The guard's file is newer, 2000 against 1000, yet loses because nobody owns the folder.
  // Ownership is decided before times are compared.
  EXPECT_EQ(loaded_module(), "result.ts");
  {
    std::optional<guard::GuardOwnership> guard = own_guard_folder(root_);
    ASSERT_TRUE(guard);
    // No graph file was touched since the last load; only the ownership is new. The choice between
    // the files must therefore be made again on each load, not just when a time changes.
    EXPECT_EQ(*load(), GraphRefresh::kChanged);
    EXPECT_EQ(loaded_module(), "guard.ts");
    // A second guard is refused, and is told who holds the folder.
    Result<std::variant<guard::GuardOwnership, guard::GuardOwner>> second =
        guard::GuardOwnership::take(root_, guard::GuardOwner{9, 9, "other", {}});
    // A refusal is not an error: the result succeeds and carries the present holder, so callers
    // have to look at which alternative they got.
    ASSERT_TRUE(second);
    ASSERT_TRUE(std::holds_alternative<guard::GuardOwner>(*second));
    EXPECT_EQ(std::get<guard::GuardOwner>(*second), (guard::GuardOwner{1, 2, "token", {"src"}}));
  }
  // The guard let go (as its death lets go): the saved result answers again, and with no saved
  // result nothing does.
  EXPECT_FALSE(fs::exists(root_ + "/.graph/guard/owner.json"));
  // Leaving the block destroyed the ownership, which also removed owner.json, and the older saved
  // result takes over again.
  EXPECT_EQ(*load(), GraphRefresh::kChanged);
  EXPECT_EQ(loaded_module(), "result.ts");
  // With the saved result removed, the guard's graph is the only one left, so letting go of the
  // guard below leaves nothing to fall back on.
  fs::remove(root_ + "/.graph/cruise.json");
  write_graph(".graph/guard/graph.json", "guard.ts", 3000);
  std::optional<guard::GuardOwnership> guard = own_guard_folder(root_);
  ASSERT_TRUE(guard);
  EXPECT_EQ(*load(), GraphRefresh::kChanged);
  EXPECT_EQ(loaded_module(), "guard.ts");
  guard.reset();
  EXPECT_EQ(*load(), GraphRefresh::kChanged);
  // kChanged can also mean that the graph was dropped, so a caller must check the slot before
  // using it. This differs from files that vanish while the guard is held, where the last graph
  // stays.
  EXPECT_FALSE(state_.graph);
}

TEST_F(ServerGraphTest, AFileThatIsNoResultKeepsTheLoadedGraph) {
  write_graph(".graph/cruise.json", "good.ts", 1000);
  ASSERT_TRUE(load());
  std::ofstream(root_ + "/.graph/cruise.json", std::ios::trunc) << "{ broken";
  touch(root_ + "/.graph/cruise.json", 2000);
  Result<GraphRefresh> bad = load();
  ASSERT_FALSE(bad);
  // rfind with position 0 matches only at the start of the text. The check fixes the path and the
  // wording but leaves the parser's own detail after the colon open.
  EXPECT_EQ(bad.error().message.rfind(root_ + "/.graph/cruise.json is not a cruise result: ", 0),
            0u)
      << bad.error().message;
  EXPECT_EQ(loaded_module(), "good.ts");
  // A failed read leaves the generation alone along with the graph, so work cached under that
  // number still matches what is loaded.
  EXPECT_EQ(state_.generation, 1u);
}

TEST_F(ServerGraphTest, WatchedFilesRaiseTheGenerationOnce) {
  write_graph(".graph/cruise.json", "a.ts", 1000);
  ASSERT_TRUE(load());
  const std::string watched = root_ + "/archwarden.json";
  std::ofstream(watched) << "{}";
  touch(watched, 500);
  // Recording comes after the touch, so 500 is the time later loads compare with.
  record_watched_files(state_, {watched});
  EXPECT_EQ(*load(), GraphRefresh::kUnchanged);
  touch(watched, 600);
  // The watched file's content and the graph file are both unchanged; the move from 500 to 600 is
  // enough. The new time is then remembered, which is why the next load is quiet and the
  // generation ends at 2: one for the graph, one for this.
  EXPECT_EQ(*load(), GraphRefresh::kChanged);
  EXPECT_EQ(*load(), GraphRefresh::kUnchanged);
  EXPECT_EQ(state_.generation, 2u);
}

TEST_F(ServerGraphTest, AnInstalledGraphGivesWayOnlyToANewerFile) {
  write_graph(".graph/cruise.json", "saved.ts", 1000);
  std::istringstream empty;
  RunContext context = server_run_context(state_, empty);
  model::GraphDocument mine = model::new_graph_document();
  mine.modules.emplace_back();
  mine.modules.back().source = "installed.ts";
  install_server_graph(state_, context, std::move(mine));
  // Installing raises the generation itself, without a load, so users of the state notice the new
  // graph.
  EXPECT_EQ(state_.generation, 1u);
  // An installed graph came from no file, so its source is empty; code that names the source must
  // allow for that.
  EXPECT_FALSE(state_.graph->source);
  EXPECT_NE(server_graph_text(*state_.graph).find("installed.ts"), std::string::npos);
  // The saved file, still at 1000, was there before the install and does not push the installed
  // graph out.
  EXPECT_EQ(*load(), GraphRefresh::kUnchanged);
  EXPECT_EQ(loaded_module(), "installed.ts");
  touch(root_ + "/.graph/cruise.json", 900);  // older than the recorded stamp
  EXPECT_EQ(*load(), GraphRefresh::kUnchanged);
  EXPECT_EQ(loaded_module(), "installed.ts");
  // 2000 is later than the recorded 1000, so the file wins now, whereas 900 was merely different
  // and did not.
  touch(root_ + "/.graph/cruise.json", 2000);
  EXPECT_EQ(*load(), GraphRefresh::kChanged);
  EXPECT_EQ(loaded_module(), "saved.ts");
}

TEST_F(ServerGraphTest, TheBridgeRunsCommandLinesAgainstTheState) {
  struct Case {
    std::vector<std::string> args;
    int want_code;
    std::string_view stdout_starts, stderr_starts;
  };
  write_graph(".graph/cruise.json", "src/a.ts", 1000);
  // An empty expected prefix matches any text, so the --help row checks little beyond the exit
  // code, and the --bogus row does not claim that its standard output is empty.
  const Case cases[] = {
      {{"count", "--json", "--from", "^src", "--to", "x"}, 0, "{\n  \"count\": 0", ""},
      {{"count", "--bogus"}, 3, "", "error: unexpected argument '--bogus'"},
      {{"count", "--help"}, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args[1]);
    CommandOutput output = run_captured_command_line(state_, c.args);
    EXPECT_EQ(output.exit_code, c.want_code) << output.stderr_text;
    EXPECT_EQ(output.stdout_text.rfind(c.stdout_starts, 0), 0u) << output.stdout_text;
    EXPECT_EQ(output.stderr_text.rfind(c.stderr_starts, 0), 0u) << output.stderr_text;
  }
  EXPECT_EQ(state_.generation, 1u);  // one read for every command

  // The saved result is the server's graph even after the file is gone.
  fs::remove(root_ + "/.graph/cruise.json");
  // The bridge loads the graph before the command runs, and a missing file keeps the one in the
  // state, so this count still has something to answer from.
  CommandOutput kept = run_captured_command_line(
      state_, std::vector<std::string>{"count", "--json", "--from", "^src/a", "--to", "."});
  EXPECT_EQ(kept.exit_code, 0) << kept.stderr_text;

  // A saved result that is not a result document: the command does not run.
  std::ofstream(root_ + "/.graph/cruise.json") << "[]";
  CommandOutput refused = run_captured_command_line(
      state_, std::vector<std::string>{"count", "--json", "--from", "x", "--to", "y"});
  // The failed load ends the run with code 2 before the command writes anything, even though an
  // older graph is still in the state. The message goes to the captured error text.
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.stdout_text, "");
  EXPECT_EQ(refused.stderr_text.rfind(
                "archwarden serve: " + root_ + "/.graph/cruise.json is not a cruise result", 0),
            0u)
      << refused.stderr_text;
}

TEST_F(ServerGraphTest, TheLightViewIsReadOncePerLoadedGraph) {
  std::istringstream empty;
  RunContext outside = server_run_context(state_, empty);
  // Here no graph is loaded and the test has set no server on the context. The answer is a
  // successful result holding a null pointer, so callers must check both the result and the
  // pointer.
  EXPECT_EQ(*served_light_graph(outside), nullptr);
  write_graph(".graph/cruise.json", "src/a.ts", 1000);
  ASSERT_TRUE(load());
  RunContext served = server_run_context(state_, empty);
  // The context has to point at the state for the light view to be served from it.
  served.server = &state_;
  Result<const LightGraph*> first = served_light_graph(served);
  ASSERT_TRUE(first);
  ASSERT_NE(*first, nullptr);
  EXPECT_EQ((*first)->modules.front().source, "src/a.ts");
  EXPECT_EQ(*served_light_graph(served), *first);
  write_graph(".graph/cruise.json", "src/b.ts", 2000);
  ASSERT_TRUE(load());
  Result<const LightGraph*> second = served_light_graph(served);
  ASSERT_TRUE(second);
  // The same context now serves the newly loaded graph. The check is on content, because a new
  // view could sit at the same address as the old one.
  EXPECT_EQ((*second)->modules.front().source, "src/b.ts");
}

TEST_F(ServerGraphTest, ARecheckWithoutChangesEvaluatesOnce) {
  DiagnosticsCache cache;
  recheck_for_diagnostics(state_, cache);  // no graph at all
  // With no graph to check, the cache gets an empty document rather than staying unset, so there
  // are findings to publish, namely none.
  ASSERT_TRUE(cache.graph);
  EXPECT_TRUE(cache.graph->modules.empty());
  EXPECT_FALSE(cache.pending_message);
  write_graph(".graph/cruise.json", "src/a.ts", 1000);
  recheck_for_diagnostics(state_, cache);
  ASSERT_TRUE(cache.graph);
  ASSERT_EQ(cache.graph->modules.size(), 1u);
  EXPECT_EQ(cache.generation, 1u);
  // An unchanged state keeps the cached graph (the same object, not a new evaluation).
  const model::GraphDocument* before = &*cache.graph;
  recheck_for_diagnostics(state_, cache);
  EXPECT_EQ(&*cache.graph, before);
  EXPECT_EQ(cache.generation, 1u);
  // An invalid configuration: a pending message, the findings kept.
  std::ofstream(root_ + "/archwarden.json") << "{ not json";
  // The later time makes the next load see a change, which gives the recheck a reason to evaluate
  // and so to meet the broken configuration.
  touch(root_ + "/.graph/cruise.json", 2000);
  recheck_for_diagnostics(state_, cache);
  ASSERT_TRUE(cache.pending_message);
  // The cache keeps the generation of the findings it still holds, not that of the newer graph, so
  // the two numbers stay different while the message is pending.
  EXPECT_EQ(cache.generation, 1u);
  EXPECT_EQ(cache.graph->modules.size(), 1u);
}

}  // namespace
}  // namespace aw::cli
