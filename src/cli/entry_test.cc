// The entry paths' own work: the standard-input watcher of `guard --watch`, and which command
// lines the first two paths decline.
#include "cli/entry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "report/dot/dot_webpage.h"

namespace aw::cli {
namespace {

TEST(Entry, TheWatcherStopsWhenItsInputEnds) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::atomic<bool> stop{false};
  std::thread watcher([&] { watch_input_until_closed(fds[0], stop); });
  // With the write end still open the watcher can see no end of input, so the flag must be false
  // whether or not it has read these five bytes yet.
  ASSERT_EQ(::write(fds[1], "chunk", 5), 5);
  EXPECT_FALSE(stop.load());
  ::close(fds[1]);
  // The write end has to be closed before the join, or the watcher would stay blocked in its read.
  // Once the join returns the flag has been set, so the check below does not race.
  watcher.join();
  EXPECT_TRUE(stop.load());
  ::close(fds[0]);

  // An input already at its end raises the flag at once.
  int empty[2];
  ASSERT_EQ(::pipe(empty), 0);
  ::close(empty[1]);
  std::atomic<bool> at_once{false};
  watch_input_until_closed(empty[0], at_once);
  EXPECT_TRUE(at_once.load());
  ::close(empty[0]);
}

TEST(Entry, TheFirstTwoPathsDeclineEverythingElseWithoutWriting) {
  using Args = std::vector<std::string>;
  // The last two name a streaming command, so the name alone must not be enough for a command line
  // to be taken.
  const Args declined[] = {{},         {"--help"}, {"--version"},        {"guard"},
                           {"cruise"}, {"bogus"},  {"serve", "--bogus"}, {"wrap-html", "x"}};
  for (const Args& args : declined) {
    SCOPED_TRACE(args.empty() ? "(nothing)" : args[0]);
    const CliResult<Cli> cli = parse_command_line(args);
    EXPECT_EQ(run_guard_watch_entry(cli), std::nullopt);
    std::istringstream in("data");
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(run_streaming_entry(cli, in, out, err), std::nullopt);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "");
  }
}

TEST(Entry, StreamingCommandsAreHandled) {
  std::istringstream in("<svg/>");
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(run_streaming_entry(parse_command_line(std::vector<std::string>{"wrap-html"}), in, out,
                                err),
            0);
  EXPECT_EQ(err.str(), "");
  // The input goes between head and tail byte for byte, with no escaping of the markup.
  EXPECT_EQ(out.str(),
            std::string(report::dot_page_head()) + "<svg/>" + std::string(report::dot_page_tail()));
}

TEST(Entry, WrapHtmlRefusesAClosedStandardInput) {
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  // The stream itself is merely empty here; the last argument is what tells a closed input from an
  // empty one. The refusal must come before the page head is written.
  EXPECT_EQ(run_streaming_entry(parse_command_line(std::vector<std::string>{"wrap-html"}), in, out,
                                err, StandardInput::kClosed),
            2);
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(err.str().find("standard input is closed"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace aw::cli
