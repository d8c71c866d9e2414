// The guard's record: its status line, how an outcome becomes a record, the file round trip,
// which files read as no record, and the request key.
#include "cli/guard/findings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <variant>

#include "base/file_io.h"
#include "cli/cache/files.h"
#include "cli/cache/testing/temp_tree.h"
#include "cli/guard/testing/fake_platform.h"

namespace aw::cli::guard {
namespace {

using cache::testing::fresh_folder;
using cache::testing::write_text;

// Checks the record code from both ends: what it builds, prints and stores, and what it refuses to
// read or to overwrite. This helper makes a record with the fields the status line depends on, and
// the storage tests reuse it as a small valid record. Building runs against a fake clock, while
// the storage and ownership tests use real files and locks in a fresh folder each. The key tests
// compare hashes with each other instead of pinning a value, so the canonical text may change as
// long as equal requests stay equal.
Findings record(std::vector<std::string> rechecked,
                std::optional<std::uint64_t> latency,
                std::optional<std::string> error,
                std::optional<Timings> timings,
                std::string answer = "") {
  Findings f;
  f.tool = "archwarden 0.1.2";
  f.rechecked = std::move(rechecked);
  f.latency_ms = latency;
  f.error = std::move(error);
  f.timings = timings;
  f.answer = std::move(answer);
  return f;
}

TEST(GuardFindings, StatusLines) {
  struct Case {
    Findings findings;
    std::string_view want;
  };
  // The cases cover a full read with and without timings, the three verdicts, and a re-check with
  // and without a latency. The timings 1 and 0 show that a zero is printed, not left out.
  const Case cases[] = {
      {record({}, {}, {}, Timings{12, 3}),
       "guard: read everything (extract 12 ms, answer 3 ms); clean: the hook lets the turn end"},
      {record({}, {}, {}, {}, "{\"decision\":\"block\"}"),
       "guard: read everything; errors: the hook will keep the agent going"},
      {record({}, {}, "tsconfig.json: could not be read", Timings{1, 0}),
       "guard: read everything (extract 1 ms, answer 0 ms); no answer: tsconfig.json: could not "
       "be read"},
      {record({"src/a.ts", "src/b.ts"}, 40, {}, Timings{5, 6}),
       "guard: checked src/a.ts, src/b.ts again in 40 ms (extract 5 ms, answer 6 ms); clean: the "
       "hook lets the turn end"},
      {record({"src/a.ts"}, {}, {}, {}),
       "guard: checked src/a.ts again; clean: the hook lets the turn end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(describe_guard_check(c.findings), c.want);
  }
}

TEST(GuardFindings, OutcomesBecomeRecords) {
  testing::FakePlatform platform;
  platform.set_wall_ms(5000);
  CruiseArgs options;
  options.mode = DotnetMode::kCompiled;
  // In field order: failed, the text, the change with its newest save at 4000 ms given in
  // nanoseconds, no graph, 7 ms to extract, 8 ms to answer, and seen up to 4321.
  RefreshOutcome failed{true, "it broke", {{"a.ts"}, 4000 * 1000000ULL}, nullptr, 7, 8, 4321};
  Findings f = build_findings(failed, options, "hash", platform);
  EXPECT_EQ(f.answer, "");
  EXPECT_EQ(f.error, "it broke");
  EXPECT_EQ(f.written_at, 5000u);
  EXPECT_EQ(f.seen_up_to, 4321u);
  // The clock stands at 5000 ms and the newest save at 4000 ms, hence 1000.
  EXPECT_EQ(f.latency_ms, 1000u);
  EXPECT_EQ(f.mode, "compiled");
  EXPECT_EQ(f.timings, (Timings{7, 8}));
  EXPECT_EQ(f.key, compute_request_key(options));
  // The 24 characters end before the latency, so this only pins that a failed re-check still names
  // its file.
  EXPECT_EQ(describe_guard_check(f).substr(0, 24), "guard: checked a.ts agai");

  // A change stamped in the future gives no negative latency; no change gives none at all.
  RefreshOutcome future{false, "answer", {{"a.ts"}, 9000 * 1000000ULL}, nullptr, 0, 0, 0};
  EXPECT_EQ(build_findings(future, CruiseArgs{}, "h", platform).latency_ms, 0u);
  // An empty change stands for a full read: no files and no newest time.
  RefreshOutcome first{false, "answer", {}, nullptr, 0, 0, 0};
  Findings plain = build_findings(first, CruiseArgs{}, "h", platform);
  EXPECT_EQ(plain.latency_ms, std::nullopt);
  EXPECT_EQ(plain.error, std::nullopt);
  EXPECT_EQ(plain.answer, "answer");
  EXPECT_EQ(plain.mode, "source");
}

TEST(GuardFindings, WrittenAndReadBack) {
  std::string cwd = fresh_folder("guard_findings");
  Findings f = record({}, {}, {}, {});
  f.written_at = 1;
  f.seen_up_to = 2;
  ASSERT_TRUE(write_findings(cwd, f).has_value());
  Result<std::string> text = base::read_file(findings_path(cwd));
  ASSERT_TRUE(text.has_value());
  // Pins the exact bytes: keys in the order of describe, unset optionals left out instead of
  // written as null, the empty list on one line, and a line end after the closing brace.
  EXPECT_EQ(*text,
            "{\n  \"tool\": \"archwarden 0.1.2\",\n  \"writtenAt\": 1,\n  \"seenUpTo\": 2,\n"
            "  \"configHash\": \"\",\n  \"key\": \"\",\n  \"mode\": \"\",\n  \"answer\": \"\",\n"
            "  \"rechecked\": []\n}\n");
  EXPECT_EQ(read_findings(cwd), f);
  // The second write goes over an existing file and sets optionals of several types, so both the
  // replacement and their round trip are checked.
  f.latency_ms = 3;
  f.error = "e";
  f.timings = Timings{4, 5};
  f.pid = 6;
  f.token = "t";
  ASSERT_TRUE(write_findings(cwd, f).has_value());
  EXPECT_EQ(read_findings(cwd), f);
  // Neither of the two writes may leave its temporary file behind.
  for (const auto& entry : std::filesystem::directory_iterator(guard_folder(cwd))) {
    EXPECT_FALSE(entry.path().native().ends_with(".tmp")) << entry.path();
  }
}

using Taken = std::variant<GuardOwnership, GuardOwner>;

// The folder taken for `owner`; none when another holds it or the take failed.
std::optional<GuardOwnership> take_folder(const std::string& cwd, const GuardOwner& owner) {
  // A refusal and an error look the same to the caller; tests that need to tell them apart call
  // take() directly.
  Result<Taken> taken = GuardOwnership::take(cwd, owner);
  if (!taken || !std::holds_alternative<GuardOwnership>(*taken)) {
    return std::nullopt;
  }
  // The variant still holds a moved-from ownership whose destructor runs on return. If that one
  // still counted as the owner, it would remove the owner file just taken.
  return std::get<GuardOwnership>(std::move(*taken));
}

// One guard at a time owns the folder; the owner's record names it to the next one; a guard
// whose owner file somebody removed (and another guard took the folder anew) removes nothing.
TEST(GuardFindings, OwnershipOfTheFolder) {
  std::string cwd = fresh_folder("guard_findings_owner");
  // take() does not create the folder, so it has to be there first.
  std::filesystem::create_directories(guard_folder(cwd));
  const GuardOwner first_owner{11, 1798689959005, new_guard_token(), {"src", "test"}};
  EXPECT_EQ(first_owner.token.size(), 32u);
  // A missing owner file counts as not locked.
  EXPECT_FALSE(run::owner_file_is_locked(guard_owner_path(cwd)));
  std::optional<GuardOwnership> first = take_folder(cwd, first_owner);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->still_owner());
  EXPECT_TRUE(run::owner_file_is_locked(guard_owner_path(cwd)));
  // The refusal comes back as a value, not an error, and carries the holder's record. The refused
  // owner's own data must not have reached the file, or the comparison below would fail.
  Result<Taken> refused = GuardOwnership::take(cwd, GuardOwner{12, 2, "b", {}});
  ASSERT_TRUE(refused);
  ASSERT_TRUE(std::holds_alternative<GuardOwner>(*refused));
  EXPECT_EQ(std::get<GuardOwner>(*refused), first_owner);
  EXPECT_EQ(describe_guard_owner(first_owner),
            "pid 11, since 2026-12-31T04:05:59.005, on `src test`");
  // With pid, start time and paths all at their defaults, only the pid part is left.
  EXPECT_EQ(describe_guard_owner(GuardOwner{}), "pid unknown");

  // Somebody removes the owner file: a second guard takes the folder and writes its record.
  std::filesystem::remove(guard_owner_path(cwd));
  // The first guard still has its file open, but the name no longer leads to it.
  EXPECT_FALSE(first->still_owner());
  // This succeeds although the first guard has not let go, because its lock belongs to the removed
  // file and not to the new one of that name.
  std::optional<GuardOwnership> second = take_folder(cwd, GuardOwner{12, 2, "b", {}});
  ASSERT_TRUE(second);
  Findings theirs = record({}, {}, {}, {});
  ASSERT_TRUE(write_findings(cwd, theirs).has_value());
  // Both calls must do nothing: the first guard lost the folder, so neither the explicit removal
  // nor its destructor may touch files that now belong to the second.
  first->remove_owned("findings.json");
  first.reset();
  EXPECT_TRUE(read_findings(cwd).has_value()) << "the first guard removed the second's record";
  // A third take shows that the second guard's owner file also survived the first one's
  // destructor, still locked and with its record unchanged.
  Result<Taken> refused_again = GuardOwnership::take(cwd, GuardOwner{13, 3, "c", {}});
  ASSERT_TRUE(refused_again && std::holds_alternative<GuardOwner>(*refused_again));
  EXPECT_EQ(std::get<GuardOwner>(*refused_again), (GuardOwner{12, 2, "b", {}}));
  // The counterpart: the same call from the real owner does remove the record.
  second->remove_owned("findings.json");
  EXPECT_FALSE(read_findings(cwd).has_value());
  second.reset();
  // Letting go removes the owner file itself, not just the lock on it.
  EXPECT_FALSE(std::filesystem::exists(guard_owner_path(cwd)));
  EXPECT_FALSE(run::owner_file_is_locked(guard_owner_path(cwd)));
}

TEST(GuardFindings, PlantedLinkAtTheTemporaryNameIsNotWrittenThrough) {
  std::string cwd = fresh_folder("guard_findings_link");
  std::string victim = cwd + "/victim";
  write_text(victim, "keep");
  std::filesystem::create_directories(guard_folder(cwd));
  // Links at every temporary name the writer could take first.
  for (int n = 0; n < 64; ++n) {
    // The names follow the pattern findings.json.PID.N.tmp with this process's own pid, for N from
    // 0 to 63.
    std::filesystem::create_symlink(
        victim, cache::join_path(guard_folder(cwd), "findings.json." + std::to_string(::getpid()) +
                                                        "." + std::to_string(n) + ".tmp"));
  }
  // The write has to succeed despite the links; leaving the victim alone by giving up would not be
  // enough.
  ASSERT_TRUE(write_findings(cwd, record({}, {}, {}, {})).has_value());
  EXPECT_EQ(*base::read_file(victim), "keep");
  EXPECT_TRUE(read_findings(cwd).has_value());
}

TEST(GuardFindings, WriteFailuresNameTheirPath) {
  std::string cwd = fresh_folder("guard_findings_fail");
  // A regular file at .graph makes it impossible to create the guard folder below it, whoever runs
  // the test.
  write_text(cwd + "/.graph", "a file where the folder belongs");
  Status written = write_findings(cwd, record({}, {}, {}, {}));
  ASSERT_FALSE(written.has_value());
  // rfind with position 0 tests for a prefix; the reason after the colon is left open.
  EXPECT_EQ(written.error().message.rfind("cannot create " + cwd + "/.graph/guard: ", 0), 0u)
      << written.error().message;
}

TEST(GuardFindings, MalformedFilesAreNoRecord) {
  // The closing brace is left off on purpose, so that each case can append further keys before
  // closing the object.
  const std::string good =
      R"({"tool":"t","writtenAt":1,"seenUpTo":2,"configHash":"c","key":"k","mode":"source",)"
      R"("answer":"","rechecked":[])";
  struct Case {
    std::string text;
    bool record;
  };
  // The accepted cases also show that null reads as an unset optional and that an unknown key is
  // skipped with its nested value. Among the refused ones, a number given as text and the same
  // values as a plain array are no record either.
  const Case cases[] = {
      {good + "}", true},
      {"\xEF\xBB\xBF" + good + "}", true},  // a byte-order mark in front
      {good + R"(,"latencyMs":null,"error":null,"timings":null,"later":{"x":[1]}})", true},
      {"{}", false},
      {good, false},                                   // truncated
      {good + R"(,"answer":"again"})", false},         // a key twice
      {good + R"(,"latencyMs":-1})", false},           // wrong type
      {good + R"(,"timings":{"extract":1}})", false},  // incomplete timings
      {R"({"tool":"t","writtenAt":"1","seenUpTo":2,"configHash":"c","key":"k","mode":"m",)"
       R"("answer":"","rechecked":[]})",
       false},
      {R"(["t",1,2,"c","k","m","",[]])", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_findings(c.text).has_value(), c.record);
  }
}

TEST(GuardFindings, RequestKeyKeepsWhatChangesTheAnswer) {
  CruiseArgs base;
  base.paths = {"src"};
  std::string key = compute_request_key(base);
  EXPECT_EQ(key.size(), 64u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);

  // Each change concerns how the answer is shown, cached or asked for. The compiled mode belongs
  // here because the record carries the mode in a field of its own.
  std::vector<std::function<void(CruiseArgs&)>> same = {
      [](CruiseArgs& a) { a.output_type = "agent"; },
      [](CruiseArgs& a) { a.color = ColorMode::kAlways; },
      [](CruiseArgs& a) { a.progress = ProgressMode::kNone; },
      [](CruiseArgs& a) { a.mode = DotnetMode::kCompiled; },
      [](CruiseArgs& a) { a.from_hook = true; },
      [](CruiseArgs& a) { a.no_cache = true; },
  };
  for (std::size_t i = 0; i < same.size(); ++i) {
    // Starts from the base each time, so a failure points to one option and not to a build-up of
    // earlier changes.
    CruiseArgs changed = base;
    same[i](changed);
    EXPECT_EQ(compute_request_key(changed), key) << "presentation option " << i;
  }
  // Each of these can change the answer itself, so a record made for one must not pass for the
  // other.
  std::vector<std::function<void(CruiseArgs&)>> other = {
      [](CruiseArgs& a) { a.paths = {"lib"}; },
      [](CruiseArgs& a) { a.max_findings = 3; },
      [](CruiseArgs& a) { a.config.config = "other.yaml"; },
      [](CruiseArgs& a) { a.affected = "main"; },
  };
  for (std::size_t i = 0; i < other.size(); ++i) {
    CruiseArgs changed = base;
    other[i](changed);
    EXPECT_NE(compute_request_key(changed), key) << "kept option " << i;
  }
  // No text can pass for a boundary between two list elements.
  CruiseArgs one;
  // The single path is built to look like two joined ones. The count and length in front keep them
  // apart: the list renders as [1:6"a", "b",] here and as [2:1"a",1"b",] for the two paths.
  one.paths = {"a\", \"b"};
  CruiseArgs two;
  two.paths = {"a", "b"};
  EXPECT_NE(compute_request_key(one), compute_request_key(two));
}

}  // namespace
}  // namespace aw::cli::guard
