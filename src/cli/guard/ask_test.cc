// The asking side: when a record is taken, when it is not, and the wait for a confirmation, on
// fake time.
#include "cli/guard/ask.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string_view>

#include "base/file_io.h"
#include "cli/cache/files.h"
#include "cli/cache/testing/temp_tree.h"
#include "cli/guard/testing/fake_platform.h"

namespace aw::cli::guard {
namespace {

using cache::testing::fresh_folder;
using cache::testing::write_text;

constexpr std::uint64_t kNow = 1700000000000;

struct Asker {
  std::string cwd;
  std::istringstream in;
  RunContext context;
  CruiseArgs options;
  testing::FakePlatform platform;

  explicit Asker(const std::string& name) : cwd(fresh_folder(name)) {
    context.cwd = cwd;
    context.stdin_stream = &in;
    options.paths = {"src"};
    options.from_hook = true;
    platform.set_wall_ms(kNow);
  }
  // A record that matches these options and the configuration on disk.
  Findings matching(std::uint64_t written_at, std::uint64_t seen_up_to) {
    Findings f;
    f.tool = guard_tool_identity();
    f.written_at = written_at;
    f.seen_up_to = seen_up_to;
    run::ConfigLoadOutcome loaded = run::load_command_configuration(context, options.config);
    f.config_hash =
        hash_current_configuration(cwd, std::get_if<run::EffectiveConfiguration>(&loaded));
    f.key = compute_request_key(options);
    f.mode = "source";
    f.answer = "the answer";
    return f;
  }
  std::optional<std::string> ask() { return ask_running_guard(context, options, platform).answer; }
  bool asked() const { return std::filesystem::exists(request_path(cwd)); }
};

TEST(GuardAsk, FreshnessAndIdentity) {
  struct Case {
    std::string_view name;
    std::function<void(Findings&, Asker&)> change;
    bool answered;
  };
  const Case cases[] = {
      {"current", [](Findings&, Asker&) {}, true},
      {"4999 ms old", [](Findings& f, Asker&) { f.written_at = kNow - 4999; }, true},
      {"5000 ms old", [](Findings& f, Asker&) { f.written_at = kNow - 5000; }, false},
      {"1000 ms ahead", [](Findings& f, Asker&) { f.written_at = kNow + 1000; }, true},
      {"1001 ms ahead", [](Findings& f, Asker&) { f.written_at = kNow + 1001; }, false},
      {"another tool", [](Findings& f, Asker&) { f.tool = "archwarden 0.1.1"; }, false},
      {"other options", [](Findings&, Asker& a) { a.options.max_findings = 2; }, false},
      {"presentation only", [](Findings&, Asker& a) { a.options.output_type = "agent"; }, true},
      {"configuration edited",
       [](Findings&, Asker& a) { write_text(a.cwd + "/archwarden.yaml", "forbidden: []\n"); },
       false},
      // A record of a failed check is no answer: the asker's own cruise reports the failure.
      {"error record", [](Findings& f, Asker&) { f.error = "cannot read tsconfig.json"; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Asker asker("guard_ask_case");
    Findings f = asker.matching(kNow, kNow);
    c.change(f, asker);
    f.answer = f.error ? "" : f.answer;
    ASSERT_TRUE(write_findings(asker.cwd, f).has_value());
    std::optional<std::string> got = asker.ask();
    EXPECT_EQ(got.has_value(), c.answered);
    if (c.answered) {
      EXPECT_EQ(*got, "the answer");
      EXPECT_FALSE(asker.asked()) << "seenUpTo equal to now needs no request";
    }
  }
}

TEST(GuardAsk, NoRecordAndStandardInputConfiguration) {
  Asker asker("guard_ask_none");
  EXPECT_EQ(asker.ask(), std::nullopt);
  EXPECT_FALSE(asker.asked());
  ASSERT_TRUE(write_findings(asker.cwd, asker.matching(kNow, kNow)).has_value());
  asker.options.config.config = "-";
  EXPECT_EQ(asker.ask(), std::nullopt);
  EXPECT_FALSE(asker.asked());
}

TEST(GuardAsk, WaitsForTheGuardToConfirm) {
  Asker asker("guard_ask_confirm");
  Findings f = asker.matching(kNow - 100, kNow - 50);
  ASSERT_TRUE(write_findings(asker.cwd, f).has_value());
  asker.platform.on_sleep = [&] {
    if (asker.platform.sleeps == 3) {
      Result<std::string> request = base::read_file(request_path(asker.cwd));
      ASSERT_TRUE(request.has_value());
      EXPECT_EQ(*request, std::to_string(kNow));
      Findings confirmed = f;
      confirmed.seen_up_to = kNow + 1;
      confirmed.answer = "confirmed";
      ASSERT_TRUE(write_findings(asker.cwd, confirmed).has_value());
    }
  };
  EXPECT_EQ(asker.ask(), "confirmed");
  EXPECT_EQ(asker.platform.sleeps, 3);
}

TEST(GuardAsk, ConfirmedErrorIsNoAnswer) {
  Asker asker("guard_ask_confirm_error");
  Findings f = asker.matching(kNow, kNow - 1);
  ASSERT_TRUE(write_findings(asker.cwd, f).has_value());
  asker.platform.on_sleep = [&] {
    Findings failed = f;
    failed.seen_up_to = kNow;
    failed.answer = "";
    failed.error = "archwarden cruise: the configuration does not load";
    ASSERT_TRUE(write_findings(asker.cwd, failed).has_value());
  };
  EXPECT_EQ(asker.ask(), std::nullopt);
  EXPECT_EQ(asker.platform.sleeps, 1);
}

TEST(GuardAsk, GivesUpAfterFourWholeSeconds) {
  Asker asker("guard_ask_give_up");
  ASSERT_TRUE(write_findings(asker.cwd, asker.matching(kNow, kNow - 1)).has_value());
  asker.platform.advance_wall_on_sleep = false;
  EXPECT_EQ(asker.ask(), std::nullopt);
  EXPECT_TRUE(asker.asked());
  // 2 ms a poll until the fifth whole second has begun.
  EXPECT_EQ(asker.platform.sleeps, 2500);
}

// The wait is weighed against a cold run: a guard whose last re-check took clearly longer than
// a cold run is not waited for at all, another is waited for one and a half cold runs. The
// last cold run a hook made here counts over the guard's own full read.
TEST(GuardAsk, WaitsNoLongerThanAColdRun) {
  struct Case {
    std::string_view name;
    std::optional<std::uint64_t> full, recheck, interval, cold;
    std::optional<std::uint64_t> want;
  };
  const std::uint64_t longest = 5000;
  const Case cases[] = {
      {"no costs told", std::nullopt, std::nullopt, std::nullopt, std::nullopt, longest},
      {"quick re-checks", 700, 40, 25, 300, 510},
      {"re-checks about as slow as a cold run", 700, 340, 25, 300, 510},
      {"re-checks clearly slower than a cold run", 700, 510, 25, 300, std::nullopt},
      {"no cold run kept: the full read counts", 700, 510, 25, std::nullopt, 1110},
      {"no re-check yet", 300, std::nullopt, 25, std::nullopt, 510},
      {"small tree", 10, 2, 25, 20, kShortestWaitMs},
      {"small tree, slower than a cold run", 10, 150, 25, 20, kShortestWaitMs},
      {"a guard that re-read everything", 700, 2000, 25, 300, std::nullopt},
      {"a cold run of minutes", 700, 40, 25, 600000, longest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Findings f;
    f.full_read_ms = c.full;
    f.recheck_ms = c.recheck;
    f.interval_ms = c.interval;
    EXPECT_EQ(confirmation_wait_ms(f, c.cold, kNow), c.want);
  }

  // A guard reading everything again answers when that read is done: what is left of it (as
  // long as its last full read) is weighed in place of a re-check.
  struct Reading {
    std::string_view name;
    std::uint64_t reading_for;
    std::optional<std::uint64_t> want;
  };
  const Reading readings[] = {
      {"most of the read left", 100, std::nullopt},
      {"the read nearly done", 650, 510},
      {"the read longer than the last one", 900, 510},
  };
  for (const Reading& r : readings) {
    SCOPED_TRACE(r.name);
    Findings f;
    f.full_read_ms = 700;
    f.recheck_ms = 40;
    f.interval_ms = 25;
    f.reading_since = kNow - r.reading_for;
    EXPECT_EQ(confirmation_wait_ms(f, 300, kNow), r.want);
  }

  // What a hook's cruise cost is kept only beside a guard's folder, and read back.
  Asker kept("guard_ask_cold_run");
  remember_cold_run(kept.cwd, 123);
  EXPECT_EQ(remembered_cold_run(kept.cwd), std::nullopt);
  std::filesystem::create_directories(guard_folder(kept.cwd));
  remember_cold_run(kept.cwd, 123);
  EXPECT_EQ(remembered_cold_run(kept.cwd), 123u);

  // Not waited for: no request, no sleep, the hook cruises.
  Asker slow("guard_ask_slow");
  Findings f = slow.matching(kNow, kNow - 1);
  f.full_read_ms = 300;
  f.recheck_ms = 600;
  f.interval_ms = 25;
  ASSERT_TRUE(write_findings(slow.cwd, f).has_value());
  EXPECT_EQ(slow.ask(), std::nullopt);
  EXPECT_FALSE(slow.asked());
  EXPECT_EQ(slow.platform.sleeps, 0);
  // Waited for one and a half cold runs (of the one kept): 2 ms a poll.
  Asker quick("guard_ask_quick");
  f.recheck_ms = 40;
  ASSERT_TRUE(write_findings(quick.cwd, f).has_value());
  remember_cold_run(quick.cwd, 200);
  EXPECT_EQ(quick.ask(), std::nullopt);
  EXPECT_TRUE(quick.asked());
  EXPECT_EQ(quick.platform.sleeps, 181);

  // A guard that begins to read everything while the hook waits: the hook cruises at once.
  Asker waiting("guard_ask_full_read");
  ASSERT_TRUE(write_findings(waiting.cwd, f).has_value());
  remember_cold_run(waiting.cwd, 100);
  waiting.platform.on_sleep = [&] {
    if (waiting.platform.sleeps == 2) {
      Findings reading = f;
      reading.full_read_ms = 900;
      reading.reading_since = waiting.platform.wall_ms();
      ASSERT_TRUE(write_findings(waiting.cwd, reading).has_value());
    }
  };
  EXPECT_EQ(waiting.ask(), std::nullopt);
  EXPECT_TRUE(waiting.asked());
  EXPECT_EQ(waiting.platform.sleeps, 2);
  // And one that reads everything when the hook comes is not asked at all.
  Asker late("guard_ask_reading");
  f.full_read_ms = 900;
  f.reading_since = kNow - 10;
  ASSERT_TRUE(write_findings(late.cwd, f).has_value());
  remember_cold_run(late.cwd, 100);
  EXPECT_EQ(late.ask(), std::nullopt);
  EXPECT_FALSE(late.asked());
  EXPECT_EQ(late.platform.sleeps, 0);
}

// A record whose guard no longer runs (run once, or killed) is never waited on; one whose
// guard stops while the asker waits ends the wait.
TEST(GuardAsk, NoWaitWithoutARunningGuard) {
  Asker asker("guard_ask_not_running");
  ASSERT_TRUE(write_findings(asker.cwd, asker.matching(kNow, kNow - 1)).has_value());
  asker.platform.running = false;
  EXPECT_EQ(asker.ask(), std::nullopt);
  EXPECT_FALSE(asker.asked());
  EXPECT_EQ(asker.platform.sleeps, 0);

  Asker stopping("guard_ask_stops");
  ASSERT_TRUE(write_findings(stopping.cwd, stopping.matching(kNow, kNow - 1)).has_value());
  stopping.platform.on_sleep = [&] { stopping.platform.running = stopping.platform.sleeps < 3; };
  EXPECT_EQ(stopping.ask(), std::nullopt);
  EXPECT_EQ(stopping.platform.sleeps, 3);

  // A record that is current needs no guard to confirm it.
  Asker current("guard_ask_current");
  ASSERT_TRUE(write_findings(current.cwd, current.matching(kNow, kNow)).has_value());
  current.platform.running = false;
  EXPECT_EQ(current.ask(), "the answer");
}

// The same paths written another way hit the guard's record; other paths miss it, and the
// asker then says which paths the running guard answers for.
TEST(GuardAsk, PathsNormalisedAndOtherPathsNamed) {
  struct Case {
    std::vector<std::string> guard, hook;
    bool answered;
    std::string_view note;
  };
  const Case cases[] = {
      {{"packages/zod/src"}, {"./packages/zod/src"}, true, ""},
      {{"packages/zod/src"}, {"packages/zod/src/"}, true, ""},
      {{"./packages//zod/./src/"}, {"packages/zod/src"}, true, ""},
      {{"packages/zod/src"},
       {},
       false,
       "answers for `packages/zod/src`, and this hook asks for no paths"},
      {{"src", "lib"}, {"src"}, false, "answers for `src lib`, and this hook asks for `src`"},
      {{"."}, {"./"}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.guard) + " / " + ::testing::PrintToString(c.hook));
    Asker asker("guard_ask_paths");
    asker.options.paths = c.guard;
    Findings f = asker.matching(kNow, kNow);
    f.paths = normalized_request_paths(c.guard);
    ASSERT_TRUE(write_findings(asker.cwd, f).has_value());
    asker.options.paths = c.hook;
    GuardAnswer got = ask_running_guard(asker.context, asker.options, asker.platform);
    EXPECT_EQ(got.answer.has_value(), c.answered);
    if (c.note.empty()) {
      EXPECT_EQ(got.note, "");
    } else {
      EXPECT_NE(got.note.find(c.note), std::string::npos) << got.note;
      EXPECT_TRUE(got.note.starts_with("archwarden cruise: ") && got.note.ends_with(")\n"));
    }
  }
  // A guard that no longer runs is not named.
  Asker gone("guard_ask_paths_gone");
  gone.options.paths = {"lib"};
  Findings f = gone.matching(kNow, kNow);
  f.paths = std::vector<std::string>{"lib"};
  ASSERT_TRUE(write_findings(gone.cwd, f).has_value());
  gone.options.paths = {"src"};
  gone.platform.running = false;
  EXPECT_EQ(ask_running_guard(gone.context, gone.options, gone.platform).note, "");
}

// The lock on the folder is seen while it is held and gone once its holder lets it go; a
// missing folder has no guard.
TEST(GuardAsk, LockOnTheGuardFolder) {
  std::string folder = fresh_folder("guard_ask_lock");
  EXPECT_FALSE(guard_lock_is_held(folder));
  EXPECT_FALSE(guard_lock_is_held(folder + "/missing"));
  {
    const GuardLock first(folder);
    const GuardLock second(folder);
    EXPECT_TRUE(first.held());
    EXPECT_TRUE(second.held()) << "guards side by side each hold it";
    EXPECT_TRUE(guard_lock_is_held(folder));
    EXPECT_TRUE(system_guard_platform().guard_running(folder));
  }
  EXPECT_FALSE(guard_lock_is_held(folder));
}

// An editor's check holds a lock on the guard's editor file while it lives, several side by
// side; it opens only a regular file already there, never through a link and without waiting on
// a pipe, and makes nothing where there is none.
TEST(GuardAsk, EditorCheckOnTheGuardsEditorFile) {
  struct Case {
    std::string_view name;
    std::function<void(const std::string&)> make;  // puts the entry at the file's name
    bool held;
  };
  const Case cases[] = {
      {"the guard's file", [](const std::string& path) { write_text(path, ""); }, true},
      {"no file", [](const std::string&) {}, false},
      {"a link to a file",
       [](const std::string& path) {
         write_text(path + ".target", "");
         std::filesystem::create_symlink(path + ".target", path);
       },
       false},
      {"a pipe", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       false},
      {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = fresh_folder("guard_editor_check");
    const std::string path = folder + "/editor.lock";
    c.make(path);
    EXPECT_FALSE(editor_check_is_held(path));
    {
      const EditorCheck first(folder);
      const EditorCheck second(folder);
      EXPECT_EQ(first.held(), c.held);
      EXPECT_EQ(second.held(), c.held);
      EXPECT_EQ(editor_check_is_held(path), c.held);
      EXPECT_EQ(system_guard_platform().editor_checking(path), c.held);
    }
    EXPECT_FALSE(editor_check_is_held(path));
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(path)), c.name != "no file");
  }
}

TEST(GuardAsk, RecordRemovedWhileWaiting) {
  Asker asker("guard_ask_removed");
  ASSERT_TRUE(write_findings(asker.cwd, asker.matching(kNow, kNow - 1)).has_value());
  asker.platform.on_sleep = [&] { std::filesystem::remove(findings_path(asker.cwd)); };
  EXPECT_EQ(asker.ask(), std::nullopt);
  EXPECT_EQ(asker.platform.sleeps, 1);
}

}  // namespace
}  // namespace aw::cli::guard

namespace aw::cli::guard {
namespace {

// A server beside the guard: the graph answers once the guard has confirmed the disk and its
// writer has stored the graph of the confirming record; else the server reads the tree itself.
TEST(GuardAsk, ServerWaitsForTheConfirmedGraph) {
  struct Case {
    std::string_view name;
    bool graph_file;                         // graph.json exists
    bool running;                            // the guard holds its lock
    std::uint64_t seen_up_to;                // the record on disk, before any sleep
    std::optional<std::uint64_t> confirmed;  // the seenUpTo written at the second sleep
    std::optional<std::string> stored;       // graph-serial, written at the fourth sleep
    bool failed;                             // the record carries an error
    GuardGraphStanding want;
  };
  const Case cases[] = {
      {"no graph", false, true, kNow, std::nullopt, "3", false, GuardGraphStanding::kNoGuard},
      {"no guard", true, false, kNow, std::nullopt, "3", false, GuardGraphStanding::kNoGuard},
      {"confirmed, its graph stored", true, true, kNow - 50, kNow + 1, "3", false,
       GuardGraphStanding::kCurrent},
      {"already current, its graph stored", true, true, kNow, std::nullopt, "3", false,
       GuardGraphStanding::kCurrent},
      {"confirmed, a newer graph stored", true, true, kNow, std::nullopt, "4", false,
       GuardGraphStanding::kCurrent},
      {"confirmed, the graph before stored", true, true, kNow - 50, kNow + 1, "2", false,
       GuardGraphStanding::kBehind},
      {"confirmed, no graph stored", true, true, kNow - 50, kNow + 1, std::nullopt, false,
       GuardGraphStanding::kBehind},
      {"never confirmed", true, true, kNow - 50, std::nullopt, "3", false,
       GuardGraphStanding::kBehind},
      {"confirmed by a failed check", true, true, kNow - 50, kNow + 1, "3", true,
       GuardGraphStanding::kBehind},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Asker asker("guard_ask_server");
    if (c.graph_file) {
      write_text(guard_graph_path(asker.cwd), "{}");
    }
    asker.platform.running = c.running;
    Findings f = asker.matching(kNow - 100, c.seen_up_to);
    f.full_read_ms = 20;
    f.recheck_ms = 5;
    f.interval_ms = 25;
    f.graph_serial = 3;
    f.error = c.failed ? std::optional<std::string>("cannot read tsconfig.json") : std::nullopt;
    ASSERT_TRUE(write_findings(asker.cwd, f).has_value());
    asker.platform.on_sleep = [&] {
      if (asker.platform.sleeps == 2 && c.confirmed) {
        Findings confirmed = f;
        confirmed.seen_up_to = *c.confirmed;
        ASSERT_TRUE(write_findings(asker.cwd, confirmed).has_value());
      }
      if (asker.platform.sleeps == 4 && c.stored) {
        write_text(graph_serial_path(asker.cwd), *c.stored + "\n");
      }
    };
    EXPECT_EQ(confirm_guard_graph(asker.cwd, asker.platform), c.want);
    EXPECT_EQ(asker.asked(), c.graph_file && c.running && c.seen_up_to < kNow);
  }
}

}  // namespace
}  // namespace aw::cli::guard
