// The asking side: when a record is taken, when it is not, and the wait for a confirmation, on
// fake time.
#include "cli/guard/ask.h"

#include <gtest/gtest.h>

#include <filesystem>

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
  std::optional<std::string> ask() { return ask_running_guard(context, options, platform); }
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

TEST(GuardAsk, RecordRemovedWhileWaiting) {
  Asker asker("guard_ask_removed");
  ASSERT_TRUE(write_findings(asker.cwd, asker.matching(kNow, kNow - 1)).has_value());
  asker.platform.on_sleep = [&] { std::filesystem::remove(findings_path(asker.cwd)); };
  EXPECT_EQ(asker.ask(), std::nullopt);
  EXPECT_EQ(asker.platform.sleeps, 1);
}

}  // namespace
}  // namespace aw::cli::guard
