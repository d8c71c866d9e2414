// The plain worker threads, the guard's coalescing graph writer and the input watcher.
#include "cli/cache/workers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "cli/cache/testing/temp_tree.h"

namespace aw::cli::cache {
namespace {

// Pins both ends of a worker's join: a returned value arrives inside a Result, and a body that
// throws arrives as an error with fixed text. join_cache_writer relies on the second when it turns
// a failed join into an outcome.
TEST(Workers, ValuesComeBackThroughTheJoin) {
  Worker<int> worker([] { return 42; });
  Result<int> value = worker.join();
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, 42);
  // The thrown value is an int, not a std::exception, so a handler for standard exceptions alone
  // would let it escape the thread and end the process.
  Worker<int> throwing([]() -> int { throw 1; });
  Result<int> failed = throwing.join();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "the thread ended abnormally");
}

// The guard's paths go into each graph written: into the text of a graph without options, and
// through a copy into one whose options hold something else; paths a graph names stay its own.
TEST(Workers, GraphsWrittenNameThePaths) {
  std::string dir = testing::fresh_folder("guard_graphs_args");
  std::string target = dir + "/graph.json";
  struct Case {
    std::string_view name;
    std::string source;               // the one module's
    std::optional<std::string> args;  // the graph's own optionsUsed.args
    bool other_option;
    std::string want;
  };
  // The arguments hold quotes, so they must be escaped on their way into the JSON. In the second
  // case the source's own quotes are written as \", so the searched key still occurs once in the
  // text. The third case has a non-empty options object, which rules out the text insertion and
  // takes the copy.
  const Case cases[] = {
      {"no options", "a.ts", std::nullopt, false, "src \"test\""},
      {"a source that looks like the key", R"(x"optionsUsed":{}.ts)", std::nullopt, false,
       "src \"test\""},
      {"other options", "a.ts", std::nullopt, true, "src \"test\""},
      {"paths of its own", "a.ts", "lib", false, "lib"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GraphChannel channel;
    WorkerThread writer([&] { write_guard_graphs(channel, target, {}, "src \"test\""); });
    auto g = std::make_shared<model::GraphDocument>(model::new_graph_document());
    g->modules.emplace_back();
    g->modules.back().source = c.source;
    if (c.args) {
      g->summary.options_used.insert("args", model::JsonValue(*c.args));
    }
    if (c.other_option) {
      g->summary.options_used.insert("tsConfig", model::JsonValue("tsconfig.json"));
    }
    channel.send(std::move(g));
    // Closing right after the send loses nothing: receive() hands out what is queued before it
    // reports the end, so the join returns only after this graph's write attempt.
    channel.close();
    ASSERT_TRUE(writer.join().has_value());
    std::ifstream in(target);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Reading the document back proves that the inserted text left valid JSON, which a search for
    // a substring would not.
    Result<model::GraphDocument> back = model::read_graph_document_from_str(text);
    ASSERT_TRUE(back.has_value()) << text;
    const model::JsonValue* args = back->summary.options_used.find("args");
    ASSERT_NE(args, nullptr) << text;
    EXPECT_EQ(args->as_string(), c.want);
    ASSERT_EQ(back->modules.size(), 1u);
    EXPECT_EQ(back->modules.front().source, c.source);
  }
}

TEST(Workers, ThreeGraphsAtOnceGiveAtMostTwoWrites) {
  std::string dir = testing::fresh_folder("guard_graphs");
  std::string target = dir + "/.graph/guard/graph.json";
  GraphChannel channel;
  auto graph = [](std::string source) {
    auto g = std::make_shared<model::GraphDocument>(model::new_graph_document());
    g->modules.emplace_back();
    g->modules.back().source = std::move(source);
    return std::shared_ptr<const model::GraphDocument>(std::move(g));
  };
  // Declared before the writer thread, as are the counter and the list, because the callback uses
  // them by reference on that thread. The test reads them only after the join.
  std::mutex gate;
  gate.lock();  // holds the writer after its first write, while the next graphs arrive
  int writes = 0;
  std::vector<std::string> seen;
  WorkerThread writer([&] {
    write_guard_graphs(channel, target, [&](bool) {
      std::ifstream in(target);
      seen.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (++writes == 1) {
        gate.lock();
        gate.unlock();
      }
    });
  });
  channel.send(graph("first.ts"));
  while (true) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The target appears through a rename, so once it exists the first graph has been taken and
    // written. Sending the next two earlier could let the writer merge them with the first and
    // make one write.
    if (std::filesystem::exists(target)) {
      break;
    }
  }
  channel.send(graph("second.ts"));
  channel.send(graph("third.ts"));
  // Both graphs are queued by now. The writer's next receive() takes second.ts, try_receive()
  // replaces it with third.ts, and one write follows: two writes for three graphs.
  gate.unlock();
  channel.close();
  ASSERT_TRUE(writer.join().has_value());
  ASSERT_EQ(writes, 2);
  EXPECT_NE(seen[0].find("first.ts"), std::string::npos);
  EXPECT_NE(seen[1].find("third.ts"), std::string::npos);
  EXPECT_EQ(seen[1].find("second.ts"), std::string::npos);
  std::size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir + "/.graph/guard")) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u) << "no temporary file is left";
}

TEST(Workers, InputAtItsEndSetsTheStopFlag) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Three bytes fit in the pipe's buffer, so this does not block without a reader. The watcher's
  // first read returns 3 and goes on; the next returns 0, because the write end is closed, and
  // ends the loop.
  ASSERT_EQ(::write(fds[1], "abc", 3), 3);
  ::close(fds[1]);
  std::atomic<bool> stop{false};
  watch_stdin_until_closed(fds[0], stop);
  ::close(fds[0]);
  EXPECT_TRUE(stop.load());
}

}  // namespace
}  // namespace aw::cli::cache
