// The guard's options and change batches, the re-check that reuses its last answer, a failed
// full read, and the loop's heartbeat and request handling on fake time.
#include "cli/guard/refresh.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>

#include "base/file_io.h"
#include "cli/cache/testing/temp_tree.h"
#include "cli/dispatch.h"
#include "cli/guard/loop.h"
#include "cli/guard/testing/fake_platform.h"
#include "cli/run/evaluation.h"

namespace aw::cli::guard {
namespace {

using cache::testing::fresh_folder;
using cache::testing::write_text;

// Builds a batch entry whose recorded name and disk path differ: "pkg/b.py" gets the path
// "/w/pkg/b.py". Expected values in the tests hold the bare names, so a split that reported paths
// would fail them.
ChangedFile changed(std::string name, GuardLanguage language) {
  return ChangedFile{name, language, "/w/" + name};
}

// Each file state is left at its default because the split tests look only at which names are
// recorded. A name given twice would still make one entry.
model::Extraction with_files(std::initializer_list<const char*> names) {
  model::Extraction e;
  for (const char* name : names) {
    e.files[name] = model::FileState{};
  }
  return e;
}

TEST(GuardBatch, SplitByLanguageAndRecordedName) {
  // Out of order and with pkg/a.py twice on purpose, so that the expected list of a then b can
  // only come from sorting and dropping repeats.
  const std::vector<ChangedFile> batch = {changed("pkg/b.py", GuardLanguage::kPython),
                                          changed("pkg/a.py", GuardLanguage::kPython),
                                          changed("pkg/a.py", GuardLanguage::kPython)};
  std::optional<model::Extraction> ts = with_files({"src/a.ts"});
  // The batch holds Python names alone, so the TypeScript share must come back as untouched with
  // its kept extraction whole.
  GuardLanguageWork ts_work = split_guard_batch(batch, GuardLanguage::kTypeScript, ts);
  ASSERT_TRUE(std::holds_alternative<LanguageUntouched>(ts_work));
  EXPECT_EQ(std::get<LanguageUntouched>(ts_work).kept, with_files({"src/a.ts"}));
  // Moving out of an optional leaves it engaged, so the split has to empty the slot itself for
  // this to hold.
  EXPECT_FALSE(ts.has_value()) << "the kept state is taken out";

  // No kept extraction and no changed file still gives the untouched alternative; a missing
  // extraction alone is no reason to re-check a language.
  std::optional<model::Extraction> none;
  EXPECT_TRUE(std::holds_alternative<LanguageUntouched>(
      split_guard_batch(batch, GuardLanguage::kDotnet, none)));

  // Kept are a and c, changed are a and b. So b counts as changed although the kept state has
  // never held it, and c is the one name left as unchanged.
  std::optional<model::Extraction> py = with_files({"pkg/a.py", "pkg/c.py"});
  GuardLanguageWork py_work = split_guard_batch(batch, GuardLanguage::kPython, py);
  ASSERT_TRUE(std::holds_alternative<LanguageRecheck>(py_work));
  // Refers into py_work, which has to outlive it. The assertion before it matters too, since
  // std::get throws when the variant holds the other alternative.
  const auto& recheck = std::get<LanguageRecheck>(py_work);
  EXPECT_EQ(recheck.changed, (std::vector<std::string>{"pkg/a.py", "pkg/b.py"}));
  EXPECT_EQ(recheck.unchanged, (std::vector<std::string>{"pkg/c.py"}));
  EXPECT_FALSE(recheck.typescript);

  // A changed file with nothing kept must give a re-check with an empty extraction, so the work
  // can be passed on without a special case for the first source of a language.
  std::optional<model::Extraction> empty;
  GuardLanguageWork fresh = split_guard_batch({changed("a.ts", GuardLanguage::kTypeScript)},
                                              GuardLanguage::kTypeScript, empty);
  const auto& first = std::get<LanguageRecheck>(fresh);
  EXPECT_TRUE(first.kept.files.empty());
  EXPECT_EQ(first.changed, std::vector<std::string>{"a.ts"});
  EXPECT_TRUE(first.unchanged.empty());
  EXPECT_TRUE(first.typescript);

  // Sources that came or went move the walk; a source edited in place does not.
  struct Case {
    std::string_view name;
    std::vector<ChangedFile> batch, went;
    std::vector<std::string> changed, unchanged;
    // Compared apart from the name lists because "edited" and "came" both have one changed name:
    // b.ts is among the kept names and d.ts is not, and that alone decides the flag.
    bool walk_moved;
  };
  const Case cases[] = {
      {"edited", {changed("b.ts", GuardLanguage::kTypeScript)}, {}, {"b.ts"}, {"a.ts", "c.ts"},
       false},
      {"came", {changed("d.ts", GuardLanguage::kTypeScript)}, {}, {"d.ts"},
       {"a.ts", "b.ts", "c.ts"}, true},
      {"went", {}, {changed("b.ts", GuardLanguage::kTypeScript)}, {}, {"a.ts", "c.ts"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, since the split empties the slot it is given.
    std::optional<model::Extraction> kept = with_files({"a.ts", "b.ts", "c.ts"});
    // In the "went" case the batch is empty, yet the result must be a re-check: b.ts is gone from
    // the unchanged names and does not appear among the changed ones, as there is nothing left to
    // extract. The folders_moved argument keeps its default of false, so the moved walk comes from
    // the file lists alone.
    GuardLanguageWork work = split_guard_batch(c.batch, GuardLanguage::kTypeScript, kept, c.went);
    const auto* split = std::get_if<LanguageRecheck>(&work);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->changed, c.changed);
    EXPECT_EQ(split->unchanged, c.unchanged);
    EXPECT_EQ(split->walk_moved, c.walk_moved);
  }
}

TEST(GuardBatch, CruiseOptionsOfTheChecks) {
  GuardArgs args;
  args.paths = {"src"};
  args.max_findings = 4;
  args.watch = true;
  CruiseArgs options = clone_guard_args(args);
  EXPECT_EQ(options.paths, args.paths);
  EXPECT_EQ(options.max_findings, 4u);
  // No mode was given, so this is the guard's own default; the check with kCompiled further down
  // shows that a given mode wins over it.
  EXPECT_EQ(options.mode, DotnetMode::kSource);
  EXPECT_TRUE(options.from_hook);
  EXPECT_EQ(options.color, ColorMode::kAuto);
  // These options are tested for being unset. With an output file or type set, the answer would
  // not come back as the plain hook text the guard records.
  EXPECT_FALSE(options.output_type || options.output_to || options.graph || options.progress);
  args.mode = DotnetMode::kCompiled;
  EXPECT_EQ(clone_guard_args(args).mode, DotnetMode::kCompiled);
  EXPECT_TRUE(stop_after_one_check());
}

TEST(GuardLoop, RequestTimes) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> want;
  };
  // Surrounding white space and one plus sign are accepted; a minus sign, inner blanks and a sign
  // without digits are not. The largest 64-bit value passes, and one more gives no value instead
  // of wrapping to 0. The byte-order mark is a literal of its own because a hex escape takes in
  // all hex digits that follow, so "42" directly behind it would become part of the escape.
  const Case cases[] = {
      {"1700000000000", 1700000000000},
      {" \n12\t", 12},
      {"+5", 5},
      {"\xEF\xBB\xBF"
       "42\n",
       42},  // a byte-order mark in front
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"abc", std::nullopt},
      {"1 2", std::nullopt},
      {"+", std::nullopt},
      {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_request_time(c.text), c.want);
  }
}

// A small TypeScript repository whose files all lie well before the fake clock's now.
struct Repo {
  std::string cwd;
  // Stands in for standard input and stays empty. The context holds a pointer to this member, so a
  // Repo has to stay where it was built; the helpers take it by reference.
  std::istringstream in;
  RunContext context;
  testing::FakePlatform platform;

  explicit Repo(const std::string& name) : cwd(fresh_folder(name)) {
    // This import from src/a to src/b is the one dependency in the repository, and it breaks the
    // rule written below. That is what gives the first check an error to block on.
    write_text(cwd + "/src/a/a.ts", "import { b } from '../b/b';\nexport const a = b;\n");
    write_text(cwd + "/src/b/b.ts", "export const b = 1;\n");
    write_text(cwd + "/archwarden.yaml",
               "forbidden:\n  - name: no-a-to-b\n    severity: error\n    from: { path: "
               "\"^src/a\" }\n    to: { path: \"^src/b\" }\n");
    context.cwd = cwd;
    context.stdin_stream = &in;
    // File times come from the real clock while the guard reads the fake one. Ten seconds of lead
    // also cover files that a test rewrites later, as long as it runs for less than that.
    platform.set_wall_ms(system_guard_platform().wall_ms() + 10000);
  }
  // Goes through clone_guard_args as a guard run does, so the re-check tests use the source mode
  // and hook answer of real checks.
  CruiseArgs options() const {
    GuardArgs args;
    args.paths = {"src"};
    return clone_guard_args(args);
  }
};

TEST(GuardRecheck, ReusesTheAnswerOfAnUnchangedGraph) {
  Repo repo("guard_reuse");
  CruiseArgs options = repo.options();
  GuardReadOutcome read = read_guard_engine(repo.context, options, repo.platform);
  // The streamed message is evaluated only when the assertion fails, so the error is read only
  // when there is no engine.
  ASSERT_TRUE(read.engine) << read.error->message;
  // Nothing is kept yet, so this call runs the cruise and leaves its answer in the engine for the
  // next call to compare with.
  RecheckOutcome first = recheck_guard_answer(repo.context, options, *read.engine, false);
  EXPECT_FALSE(first.error);
  EXPECT_NE(first.text.find("\"decision\":\"block\""), std::string::npos) << first.text;
  EXPECT_EQ(first.graph, nullptr) << "no graph without keep graph";
  ASSERT_TRUE(read.engine->kept.has_value());

  // Asks for the graph this time, and still gets none: the reuse path returns before a cruise
  // could hand one out. A caller must therefore read a null graph as "no new graph", not as a
  // failure.
  RecheckOutcome again = recheck_guard_answer(repo.context, options, *read.engine, true);
  EXPECT_EQ(again.text, first.text);
  EXPECT_EQ(again.graph, nullptr) << "a reused answer hands out no graph";

  // With --affected every check runs the cruise and nothing is kept.
  options.affected = "HEAD";
  RecheckOutcome affected = recheck_guard_answer(repo.context, options, *read.engine, true);
  EXPECT_NE(affected.graph, nullptr);
  // The answer kept by the first check is dropped as well, so a later check without --affected
  // cannot reuse one from before this run.
  EXPECT_FALSE(read.engine->kept.has_value());
}

TEST(GuardRecheck, TheShareAssemblesTheGraphOfTheWholeParts) {
  Repo repo("guard_share");
  CruiseArgs options = repo.options();
  GuardReadOutcome read = read_guard_engine(repo.context, options, repo.platform);
  ASSERT_TRUE(read.engine) << read.error->message;
  const run::Parts& parts = read.engine->parts;
  ASSERT_TRUE(parts.typescript.has_value());
  // Guards the checks below: if the engine's file states were empty already, finding them empty in
  // the share would prove nothing.
  ASSERT_FALSE(parts.typescript->files.empty()) << "the engine keeps the file states";
  run::Parts share = graph_share_of(parts);
  EXPECT_TRUE(share.typescript->files.empty());
  EXPECT_FALSE(share.typescript->walk.has_value());
  const config::Configuration& configuration = read.engine->configuration.config;
  // Assembled from a copy, because the assembly takes its parts by value and the engine's own must
  // stay in place. The share is moved in instead, which is why its fields are checked before this
  // point.
  run::ExtractResult<run::AssembledGraph> whole =
      run::assemble_graph_document(configuration, run::Parts(parts));
  run::ExtractResult<run::AssembledGraph> shared =
      run::assemble_graph_document(configuration, std::move(share));
  ASSERT_TRUE(whole.has_value());
  ASSERT_TRUE(shared.has_value());
  EXPECT_EQ(shared.value->document, whole.value->document);
  // The warnings count as much as the document, because the reuse of a kept answer depends on both
  // being unchanged.
  EXPECT_EQ(shared.value->warnings, whole.value->warnings);
  EXPECT_EQ(run::copy_document_parallel(whole.value->document), whole.value->document);
}

TEST(GuardRecheck, FailedFullReadKeepsTheEngine) {
  Repo repo("guard_failed_read");
  CruiseArgs options = repo.options();
  GuardReadOutcome read = read_guard_engine(repo.context, options, repo.platform);
  ASSERT_TRUE(read.engine);
  std::unique_ptr<GuardEngine> engine = std::move(read.engine);
  // Kept only to compare addresses: the engine must be the very same object after the failed read,
  // not an equal one built again.
  const GuardEngine* before = engine.get();
  std::size_t files = engine->watch.files.size();
  // The bracket is never closed, so the YAML does not parse and the full read fails at the
  // configuration.
  write_text(repo.cwd + "/archwarden.yaml", "forbidden: [\n");
  RefreshOutcome outcome =
      refresh_guard_engine(repo.context, options, engine, FullReadRequest{}, {}, 77, repo.platform);
  EXPECT_TRUE(outcome.failed);
  EXPECT_FALSE(outcome.text.empty());
  // The time passed in comes back even on failure, so the caller can still record how far this
  // refresh looked.
  EXPECT_EQ(outcome.seen_up_to_ms, 77u);
  EXPECT_EQ(outcome.graph, nullptr);
  EXPECT_EQ(engine.get(), before);
  EXPECT_EQ(engine->watch.files.size(), files);
  EXPECT_EQ(engine->watch.change_note, "the last full read failed");

  // A full read that works again replaces the engine whole.
  write_text(repo.cwd + "/archwarden.yaml", "forbidden: []\n");
  outcome =
      refresh_guard_engine(repo.context, options, engine, FullReadRequest{}, {}, 78, repo.platform);
  EXPECT_FALSE(outcome.failed) << outcome.text;
  EXPECT_EQ(outcome.text, "");
  EXPECT_NE(outcome.graph, nullptr);
  // The note sat on the old engine's watch state, so replacing the engine is enough to lose it.
  EXPECT_EQ(engine->watch.change_note, std::nullopt);
}

// Runs the loop for `passes` passes, calling `each` before every sleep with the pass number.
int run_passes(Repo& repo,
               GuardArgs args,
               int passes,
               const std::function<void(int)>& each,
               std::string& log) {
  int asked = 0;
  // The hook refers to this call's locals, so it is good only while the loop below runs; each call
  // installs its own.
  repo.platform.on_sleep = [&] { each(asked); };
  std::ostringstream sink;
  // The count rises with each asking, so with 3 passes the answers are no, no, no, yes, and the
  // sleeps between them see the numbers 1, 2 and 3. With 0 passes the first asking already stops
  // the loop.
  int code = run_guard_loop(
      repo.context, args, [&] { return asked++ >= passes; }, sink, repo.platform);
  log = std::move(sink).str();
  return code;
}

TEST(GuardLoop, HeartbeatAndRequests) {
  Repo repo("guard_loop");
  GuardArgs args;
  args.paths = {"src"};
  args.watch = true;
  std::vector<std::pair<int, Findings>> writes;  // pass, record seen after its sleep
  std::optional<std::uint64_t> last_written;
  std::string log;
  int code = run_passes(
      repo, args, 120,
      [&](int pass) {
        // The first sleep must already find a record, so the loop has to write one before it ever
        // waits.
        std::optional<Findings> now = read_findings(repo.cwd);
        ASSERT_TRUE(now.has_value());
        // An empty optional differs from any value, so the first record is always noted; after
        // that only a new write time counts as a write.
        if (last_written != now->written_at) {
          writes.emplace_back(pass, *now);
          last_written = now->written_at;
        }
        std::string request = request_path(repo.cwd);
        // Three requests that must not cause a write: two that do not parse and one for a time the
        // record already confirms. The one at pass 60 asks for a single millisecond more and must
        // be answered.
        if (pass == 10) {
          write_text(request, "abc");
        } else if (pass == 11) {
          write_text(request, "-1");
        } else if (pass == 12) {
          write_text(request, std::to_string(now->seen_up_to));
        } else if (pass == 60) {
          write_text(request, std::to_string(now->seen_up_to + 1));
        }
      },
      log);
  EXPECT_EQ(code, 0) << log;
  // The first record, the heartbeat a second later, the request at pass 60 answered at once,
  // then the heartbeat a second after that answer.
  std::vector<int> passes;
  for (const auto& [pass, record] : writes) {
    passes.push_back(pass);
    EXPECT_EQ(record.answer, writes.front().second.answer);
  }
  // Forty passes make up the second between heartbeats: 1 + 40 = 41. The request left in the sleep
  // of pass 60 is answered by the next pass, seen at 61, and restarts the count: 61 + 40 = 101.
  // The next would be 141, past the 120 passes run.
  EXPECT_EQ(passes, (std::vector<int>{1, 41, 61, 101})) << log;
  EXPECT_GT(writes[2].second.seen_up_to, writes[1].second.seen_up_to);
  EXPECT_NE(log.find("guard: watching 2 source(s) and "), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with("guard: standard input closed; stopped\n")) << log;
  // A loop that ends takes its files with it, so nobody reads a record that no guard keeps up to
  // date.
  for (const std::string& path :
       {findings_path(repo.cwd), request_path(repo.cwd), guard_graph_path(repo.cwd)}) {
    EXPECT_FALSE(std::filesystem::exists(path)) << path;
  }
}

// A save made in the millisecond a pass began may come after the pass's look at the disk: a
// request naming that millisecond is confirmed only by a pass begun in a later one.
TEST(GuardLoop, ARequestInTheMillisecondAPassBeganWaitsForTheNext) {
  Repo repo("guard_loop_same_ms");
  // The clock stands still, so every pass begins in the same millisecond until the test moves it
  // by hand.
  repo.platform.advance_wall_on_sleep = false;
  GuardArgs args;
  args.paths = {"src"};
  args.watch = true;
  std::uint64_t asked = 0;
  std::vector<std::uint64_t> seen;  // the record's seenUpTo after each pass from the request on
  std::string log;
  int code = run_passes(
      repo, args, 30,
      [&](int pass) {
        if (pass == 5) {
          asked = repo.platform.wall_ms();
          write_text(request_path(repo.cwd), std::to_string(asked));
        } else if (pass > 5 && pass < 10) {
          // Read before the clock is moved in pass 8, so that pass still shows the old value.
          // Passes 6 to 9 give four readings.
          seen.push_back(read_findings(repo.cwd)->seen_up_to);
        }
        if (pass == 8) {
          repo.platform.set_wall_ms(asked + 1);
        }
      },
      log);
  EXPECT_EQ(code, 0) << log;
  // A pass confirms only the millisecond before its own start. Those begun at the asked time
  // record asked - 1; the one begun at asked + 1, seen in pass 9, records asked.
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{asked - 1, asked - 1, asked - 1, asked})) << log;
}

// A request that comes while a change is checked, later than what the check's record confirms,
// is confirmed by a pass begun at once, not one the interval's end begins.
TEST(GuardLoop, ARequestDuringACheckIsConfirmedWithoutWaitingTheInterval) {
  Repo repo("guard_loop_asked_meanwhile");
  repo.platform.wall_step_ms = 1;  // the clock moves while the check runs
  GuardArgs args;
  args.paths = {"src"};
  args.watch = true;
  std::uint64_t asked = 0;
  std::optional<std::uint64_t> seen_at_next_sleep;
  std::string log;
  int code = run_passes(
      repo, args, 12,
      [&](int pass) {
        // The second condition keeps the save and the request to one each, even if the hook runs
        // again under the same pass number.
        if (pass == 5 && asked == 0) {
          write_text(repo.cwd + "/src/b/b.ts", "export const b = 2;\n");
          // As an asker's clock reads once the check has begun.
          asked = repo.platform.wall_ms() + 2;
          write_text(request_path(repo.cwd), std::to_string(asked));
        } else if (pass > 5 && !seen_at_next_sleep) {
          // Only the first sleep after the request is looked at. Had the loop waited out its
          // interval before confirming, this sleep would still show the older record.
          seen_at_next_sleep = read_findings(repo.cwd)->seen_up_to;
        }
      },
      log);
  EXPECT_EQ(code, 0) << log;
  EXPECT_NE(log.find("guard: checked src/b/b.ts again"), std::string::npos) << log;
  ASSERT_TRUE(seen_at_next_sleep.has_value());
  EXPECT_GE(*seen_at_next_sleep, asked) << log;
}

// A change found while an editor's server checks a save is checked once that server is done,
// or once the wait's bound has passed; a quiet pass does not ask.
TEST(GuardLoop, AChangeWaitsForTheEditorsCheck) {
  struct Case {
    std::string_view name;
    int busy_polls;  // how many times the editor is still checking when asked; -1: always
    int asks;        // how many times the guard asks
  };
  const Case cases[] = {
      {"no editor checking", 0, 1},
      {"an editor checking for three polls", 3, 4},
      {"an editor that never ends", -1, 2501},  // 5 s of 2 ms polls, and the first ask
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Repo repo("guard_loop_editor");
    GuardArgs args;
    args.paths = {"src"};
    args.watch = true;
    int asks = 0;
    int busy_left = c.busy_polls;
    std::string asked_path;
    repo.platform.editor_busy = [&](const std::string& path) {
      ++asks;
      asked_path = path;
      // The negative case is tested first and leaves the counter alone. With 3 polls the counter
      // gives busy at 3, 2 and 1 and free at 0, which makes four asks.
      return c.busy_polls < 0 || busy_left-- > 0;
    };
    bool saved = false;
    std::string log;
    int code = run_passes(
        repo, args, 8,
        [&](int pass) {
          if (pass == 3 && !saved) {
            write_text(repo.cwd + "/src/b/b.ts", "export const b = 2;\n");
            saved = true;
          }
        },
        log);
    EXPECT_EQ(code, 0) << log;
    // Holds for the editor that never ends too: the wait may delay the check but not drop it.
    EXPECT_NE(log.find("guard: checked src/b/b.ts again"), std::string::npos) << log;
    // An exact count, so it also shows that the quiet passes among the eight did not ask.
    EXPECT_EQ(asks, c.asks);
    EXPECT_EQ(asked_path, repo.cwd + "/.graph/guard/editor.lock");
  }
}

TEST(GuardLoop, NoSleepWithoutAnInterval) {
  Repo repo("guard_loop_zero");
  GuardArgs args;
  args.paths = {"src"};
  args.watch = true;
  args.interval = 0;
  std::string log;
  EXPECT_EQ(run_passes(
                repo, args, 10, [](int) {}, log),
            0)
      << log;
  // The passes must still end through the stop test, which is asked whether or not the loop
  // sleeps.
  EXPECT_EQ(repo.platform.sleeps, 0);
}

// The system platform's wait for a folder event: the whole time while nothing comes, and only a
// moment past an event that is already waiting.
TEST(GuardLoop, QuietPassWakesOnAnEvent) {
  // Both ends stay open until the last check, because closing the write end would itself wake a
  // wait on the read end.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const GuardPlatform& platform = system_guard_platform();
  auto start = std::chrono::steady_clock::now();
  platform.sleep_until_readable_ms(ends[0], 30, 3);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30))
      << "nothing to read: the whole interval";
  ASSERT_EQ(::write(ends[1], "x", 1), 1);
  start = std::chrono::steady_clock::now();
  // The byte is not read beforehand, so the pipe is readable from the start. The interval is twice
  // the bound checked below, which leaves a slow machine plenty of room and still tells an early
  // wake from a full wait.
  platform.sleep_until_readable_ms(ends[0], 20000, 3);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(3)) << "the settling moment";
  EXPECT_LT(waited, std::chrono::seconds(10)) << "an event waiting ends the wait";
  ::close(ends[0]);
  ::close(ends[1]);
}

TEST(GuardLoop, ConfigurationThatDoesNotLoad) {
  Repo repo("guard_loop_broken");
  write_text(repo.cwd + "/archwarden.yaml", "forbidden: [\n");
  GuardArgs args;
  std::string log;
  // The stop test would end the loop at its first asking, and a normal stop gives 0, so the 3 can
  // only come from the failed load.
  EXPECT_EQ(run_passes(
                repo, args, 0, [](int) {}, log),
            3);
  EXPECT_TRUE(log.starts_with("archwarden guard: ")) << log;
  EXPECT_FALSE(std::filesystem::exists(findings_path(repo.cwd)));
}

TEST(GuardLoop, DispatcherRefusesToWatch) {
  Repo repo("guard_dispatch");
  const std::vector<std::string> watch = {"guard", "--watch", "src"};
  CommandOutput out = dispatch_command(repo.context, watch);
  // Compares the whole output: nothing on standard output, the reason on standard error, and the
  // same exit code as a configuration that does not load.
  EXPECT_EQ(out,
            (CommandOutput{"",
                           "archwarden guard --watch: run it from the archwarden binary, which "
                           "watches its own standard input to know when to stop\n",
                           3}));
  EXPECT_FALSE(std::filesystem::exists(findings_path(repo.cwd)));
  const std::vector<std::string> once = {"guard", "src"};
  out = dispatch_command(repo.context, once);
  // Exit code 0 although the repository breaks its rule: a single check reports errors through its
  // record and its closing line, not through the exit code.
  EXPECT_EQ(out.exit_code, 0) << out.stderr_text;
  EXPECT_TRUE(out.stderr_text.ends_with("; errors: the hook will keep the agent going\n"))
      << out.stderr_text;
  // Unlike a watching loop, a single check leaves its record behind for the hook to read.
  EXPECT_TRUE(std::filesystem::exists(findings_path(repo.cwd)));
}

}  // namespace
}  // namespace aw::cli::guard
