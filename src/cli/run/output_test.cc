// Tests of the cruise's final step (exit codes, standard error order, the Stop-hook answer) and
// of the Graphviz runners.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/testing/temp_folder.h"
#include "cli/run/graphviz.h"
#include "cli/run/reporting.h"
#include "model/graph_document.h"
#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::cli::run {
namespace {

// The inputs of one case for `finish`. Left at its defaults it describes a run with nothing to
// report, which exits with 0. The tests fill it with designated initializers, which must follow
// the order of declaration, so moving a field breaks the cases that name it.
struct Finish {
  std::uint64_t errors = 0;
  std::size_t expired = 0;
  std::size_t exceeded = 0;
  bool no_budget = false;
  bool vacuous = false;
  bool approximate = false;
  std::string output_type = "err";
  LivenessMode liveness = LivenessMode::kWarn;
  ExitCodeMode mode = ExitCodeMode::kDefault;
  // Set only for plugin reports, where the cases expect this count to become the exit code in
  // place of `errors`.
  std::optional<std::uint64_t> plugin_exit = std::nullopt;
  bool allow_approximate = false;
  bool from_hook = false;
  bool stale = false;
  bool allow_stale = false;
};

// Turns the flat case into the tail, arguments and inputs that `finish_cruise_output` takes. The
// rule and ratchet names set here are the ones StandardErrorInItsOrder searches for, so the two
// must change together.
CommandOutput finish(const Finish& f) {
  Tail tail;
  tail.error = f.errors;
  for (std::size_t i = 0; i < f.expired; ++i) {
    tail.expired.push_back(model::ExpiredLine{"rule", "old", "2020-01-01"});
  }
  for (std::size_t i = 0; i < f.exceeded; ++i) {
    // A count of 3 over a ceiling of 2. The status is given outright, as no budget file is read
    // here.
    tail.ratchets.results.push_back(
        model::RatchetResult{"r", "b.json", 3, 2, model::RatchetStatus::kExceeded});
  }
  if (f.no_budget) {
    // No ceiling goes with this status, unlike an exceeded ratchet, which has one.
    tail.ratchets.results.push_back(
        model::RatchetResult{"n", "n.json", 0, std::nullopt, model::RatchetStatus::kNoBudget});
  }
  if (f.vacuous) {
    tail.vacuous.push_back(model::VacuousRule{"v", "from", std::nullopt});
  }
  tail.approximate = f.approximate;
  tail.stale_build = f.stale;
  CruiseArgs args;
  args.exit_code_mode = f.mode;
  args.allow_approximate_gate = f.allow_approximate;
  args.from_hook = f.from_hook;
  args.allow_stale_build = f.allow_stale;
  ReportingInputs inputs;
  inputs.args = &args;
  inputs.output_type = f.output_type;
  // "-" stands for standard output, so the report comes back in `stdout_text`.
  inputs.output_target = "-";
  inputs.liveness = f.liveness;
  inputs.warnings_text = "warning: configured\n";
  RunContext context;
  StageRecorder log(ProgressMode::kNone);
  config::Configuration configuration;
  return finish_cruise_output(context, configuration, tail, CruiseReport{"REPORT\n", f.plugin_exit},
                              inputs, log);
}

// A JSON report written as it is made, to standard output or to a file: the same bytes as the
// whole rendered text; a document whose text is not valid UTF-8 fails as rendering it did, and
// leaves no file.
TEST(FinishCruiseOutput, StreamedDocumentReport) {
  namespace fs = std::filesystem;
  const base::testing::TempFolder folder("aw-streamed-report");
  const fs::path& dir = folder.root();
  // Sets `report.document` and no rendered text, which is what makes the report be written from
  // the document. The report only points at the document, so the document must outlive the call.
  // Relative targets land below `dir`, the working directory of the run.
  auto run = [&](const model::GraphDocument& document, const std::string& target) {
    CruiseArgs args;
    ReportingInputs inputs;
    inputs.args = &args;
    inputs.output_type = "json";
    inputs.output_target = target;
    inputs.warnings_text = "warning: configured\n";
    RunContext context;
    context.cwd = dir.string();
    StageRecorder log(ProgressMode::kNone);
    config::Configuration configuration;
    CruiseReport report;
    report.document = &document;
    return finish_cruise_output(context, configuration, Tail{}, report, inputs, log);
  };
  // A file that cannot be opened reads as an empty string, which then fails the comparison with
  // `want`.
  auto read = [](const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Enough modules for the list to be made in several batches of blocks, each buffer used twice.
  // The code layer's lists follow in the same buffers, with texts shorter than the modules' and
  // then longer, so that nothing a block left behind shows through in the next list.
  model::GraphDocument document = model::new_graph_document();
  for (int i = 0; i < 40000; ++i) {
    model::Module module;
    module.source = "src/m" + std::to_string(i) + ".ts";
    document.modules.push_back(std::move(module));
  }
  model::CodeLayer code;
  // Type names run from T0 to T19999, two to six characters, well below the length of most module
  // paths before them.
  for (int i = 0; i < 20000; ++i) {
    model::TypeElement type;
    type.full_name = "T" + std::to_string(i);
    type.name = type.full_name;
    type.set_kind("class");
    code.types.push_back(std::move(type));
    model::MemberElement member;
    member.declaring_type = "T" + std::to_string(i);
    // Lengths cycle from 40 to 239 characters: i = 0 gives 40, i = 199 gives 239, i = 200 gives 40
    // again.
    member.name = std::string(static_cast<std::size_t>(40 + i % 200), 'm');
    member.set_kind("method");
    code.members.push_back(std::move(member));
  }
  document.code = std::move(code);
  // The expected bytes come from rendering the same document whole; the report adds one newline at
  // the end.
  std::string want;
  ASSERT_TRUE(model::cli_write_graph_document_json_pretty(document, want).has_value());
  want += '\n';
  CommandOutput to_stdout = run(document, "-");
  EXPECT_EQ(to_stdout.exit_code, 0);
  // Compared inside EXPECT_TRUE, so a mismatch does not print two texts of several megabytes.
  EXPECT_TRUE(to_stdout.stdout_text == want);
  // The folder `out` is not there yet, so the run has to create it as well as the file.
  CommandOutput to_file = run(document, "out/report.json");
  EXPECT_EQ(to_file.exit_code, 0);
  EXPECT_EQ(to_file.stdout_text, "");
  EXPECT_TRUE(read(dir / "out/report.json") == want);

  // The byte 0xff never occurs in UTF-8. It sits in the last module, so 39999 good ones come
  // before the failure.
  document.modules.back().source = "bad\xff.ts";
  // Both targets must fail alike: exit code 2, nothing on standard output, and the configured
  // warnings still ahead of the error.
  for (const std::string target : {"-", "bad.json"}) {
    SCOPED_TRACE(target);
    CommandOutput bad = run(document, target);
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_EQ(bad.stdout_text, "");
    EXPECT_TRUE(bad.stderr_text.starts_with("warning: configured\n")) << bad.stderr_text;
    EXPECT_NE(bad.stderr_text.find(model::kInvalidUtf8Text), std::string::npos) << bad.stderr_text;
  }
  EXPECT_FALSE(fs::exists(dir / "bad.json"));
  // The one entry left is `out` from the run that succeeded, so the failed run left no partial or
  // temporary file under another name either.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// Each row changes only the fields it names, so the row shows what decides its exit code.
TEST(FinishCruiseOutput, ExitCodeMatrix) {
  struct Case {
    std::string_view name;
    Finish in;
    int want;
  };
  // The gate counts errors, expired rules and exceeded ratchets together: 1 error and 2 exceeded
  // ratchets give 3. Strict mode adds ten to a failing count, so 244 gives 254, while 245 and 300
  // both end at 255, the largest exit status a process can report. A result that cannot be relied
  // on, such as a missing budget or a stale build that gates, gives 2 whatever the count.
  const Case cases[] = {
      {"json never gates", {.errors = 3, .output_type = "json"}, 0},
      {"err gates", {.errors = 3}, 3},
      {"strict adds ten", {.errors = 3, .mode = ExitCodeMode::kStrict}, 13},
      {"capped", {.errors = 300}, 255},
      {"strict capped", {.errors = 300, .mode = ExitCodeMode::kStrict}, 255},
      {"strict 245", {.errors = 245, .mode = ExitCodeMode::kStrict}, 255},
      {"strict 244", {.errors = 244, .mode = ExitCodeMode::kStrict}, 254},
      {"nothing", {}, 0},
      {"expired alone", {.expired = 1}, 1},
      {"exceeded ratchets count", {.errors = 1, .exceeded = 2, .output_type = "null"}, 3},
      {"no budget is untrusted", {.no_budget = true, .output_type = "json"}, 2},
      {"vacuous under strict", {.vacuous = true, .liveness = LivenessMode::kStrict}, 2},
      {"vacuous under warn", {.errors = 1, .vacuous = true}, 1},
      {"approximate gate", {.errors = 1, .approximate = true}, 2},
      {"approximate allowed", {.errors = 1, .approximate = true, .allow_approximate = true}, 1},
      {"approximate json", {.errors = 1, .approximate = true, .output_type = "json"}, 0},
      {"plugin count", {.output_type = "plugin:x.js", .plugin_exit = 7}, 7},
      {"plugin count capped", {.output_type = "plugin:x.js", .plugin_exit = 1000}, 255},
      {"hook always 0", {.errors = 2, .from_hook = true}, 0},
      {"stale build", {.errors = 1, .stale = true}, 2},
      {"stale build passing", {.stale = true}, 2},
      {"stale build allowed", {.errors = 1, .stale = true, .allow_stale = true}, 1},
      {"stale json", {.errors = 1, .output_type = "json", .stale = true}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(finish(c.in).exit_code, c.want);
  }
}

// One run that raises several messages at once, so their order can be compared by position.
TEST(FinishCruiseOutput, StandardErrorInItsOrder) {
  CommandOutput out =
      finish({.errors = 1, .expired = 1, .no_budget = true, .vacuous = true, .approximate = false});
  EXPECT_EQ(out.stdout_text, "REPORT\n");
  std::string_view err = out.stderr_text;
  // Each search uses the start of a message, enough to find it without fixing its whole wording.
  std::size_t w = err.find("warning: configured");
  std::size_t e = err.find("error: rule `old` expired on 2020-01-01; it no longer applies");
  std::size_t r = err.find("error ratchet `n`: the budget n.json cannot be read");
  std::size_t v = err.find("warning: rule `v` is vacuous: its from side");
  // Only the last position needs this check. A message not found yields npos, the largest value,
  // so any earlier one that is missing fails its EXPECT_LT below.
  ASSERT_NE(v, std::string_view::npos) << err;
  EXPECT_LT(w, e);
  EXPECT_LT(e, r);
  EXPECT_LT(r, v);
  // The approximate-graph warning has to be the last line, after everything else on standard
  // error.
  CommandOutput gate = finish({.errors = 1, .approximate = true});
  EXPECT_TRUE(
      gate.stderr_text.ends_with("warning: " + std::string(kApproximateNotAGateText) + "\n"));
}

// For a hook the verdict travels in the JSON on standard output, so the exit code stays 0 even
// with errors.
TEST(FinishCruiseOutput, HookAnswerCarriesTheErrorLinesAndTheReport) {
  CommandOutput out = finish({.errors = 2, .expired = 0, .from_hook = true});
  EXPECT_EQ(out.exit_code, 0);
  Result<model::JsonValue> answer = model::parse_json(out.stdout_text);
  ASSERT_TRUE(answer.has_value()) << out.stdout_text;
  EXPECT_EQ(answer->find("decision")->as_string(), "block");
  // The reason is the sentence with the error count followed by the report text, newline included.
  EXPECT_EQ(answer->find("reason")->as_string(),
            "archwarden found 2 error(s) against the architecture rules; fix them before ending "
            "the turn. Each rule's `fix` says how.\nREPORT\n");
  EXPECT_TRUE(out.stdout_text.ends_with("}\n"));
  // With nothing to block, the hook gets no output at all, not an answer that allows the turn to
  // end.
  EXPECT_EQ(finish({.from_hook = true}).stdout_text, "");
}

// Runs the real `dot` found through PATH, so the test fails on a machine without Graphviz.
TEST(GraphvizRunner, RunsDotAndReportsItsFailures) {
  DotProcessRunner runner;
  report::DotRun version = runner.run({"-V"}, "");
  ASSERT_EQ(version.status, 0) << "Graphviz dot is needed for this test: "
                               << version.error.value_or("");
  EXPECT_TRUE(version.stderr_text.starts_with("dot - graphviz version")) << version.stderr_text;

  // An unclosed graph is a failure of dot itself: a nonzero status and a message on standard
  // error, while `error` stays unset because the process did start and take its input.
  report::DotRun bad = runner.run({"-Tsvg"}, "digraph {");
  EXPECT_NE(bad.status.value_or(0), 0);
  EXPECT_FALSE(bad.error.has_value());
  EXPECT_FALSE(bad.stderr_text.empty());

  // Megabytes in and out, with little to lay out: both pipes must be drained while feeding.
  std::string big = "digraph {\n";
  // 500 nodes of 4000 characters make about two megabytes, far more than a pipe holds. A runner
  // that wrote all its input before reading any output would block, with dot blocked on the other
  // side.
  for (int i = 0; i < 500; ++i) {
    big += "n" + std::to_string(i) + " [tooltip=\"" + std::string(4000, 'x') + "\"];\n";
  }
  big += "}\n";
  // The canonical form prints the attributes back, so the output must be larger than the tooltips
  // alone.
  report::DotRun large = runner.run({"-Tcanon"}, big);
  EXPECT_EQ(large.status, 0);
  EXPECT_GT(large.stdout_text.size(), 500u * 4000u);

  // dot stops at the first string longer than it takes, long before the input ends.
  std::string refused = "digraph { n [tooltip=\"" + std::string(2000000, 'x') + "\"]; }\n";
  // dot stops reading, so the write fails with a broken pipe. The runner must report that and
  // still collect the status and the message dot left.
  report::DotRun stopped = runner.run({"-Tsvg"}, refused);
  EXPECT_EQ(stopped.error, "spawnSync dot EPIPE");
  EXPECT_NE(stopped.status.value_or(0), 0);
  EXPECT_FALSE(stopped.stderr_text.empty());

  const char* path = std::getenv("PATH");
  // Copied before PATH is changed, since setenv may invalidate the pointer getenv returned.
  std::string saved = path != nullptr ? path : "";
  ::setenv("PATH", "/nonexistent-folder", 1);
  // PATH belongs to the whole process, so it is put back right after this call and before any
  // check.
  report::DotRun missing = runner.run({"-V"}, "");
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(missing.error, "spawnSync dot ENOENT");
  // No process was started, so there is no status, as opposed to a status other than 0.
  EXPECT_FALSE(missing.status.has_value());
  EXPECT_TRUE(missing.stdout_text.empty());
}

TEST(RecordedGraphviz, ReadsTheTwoAnswersOfARequest) {
  // The result is used without a check, so the texts given here must be valid JSON.
  auto read = [](std::string_view text) {
    Result<model::JsonValue> v = model::parse_json(text);
    return read_recorded_graphviz_answers(&*v);
  };
  // `spawnFunction` must be an object; an array counts as no recording, as does a null request.
  EXPECT_FALSE(read(R"({"spawnFunction": []})").has_value());
  EXPECT_FALSE(read_recorded_graphviz_answers(nullptr).has_value());
  // An empty object is a recording whose answers are unset, which differs from having no
  // recording.
  std::optional<RecordedGraphvizAnswers> empty = read(R"({"spawnFunction": {}})");
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(empty->version.status.has_value());
  std::optional<RecordedGraphvizAnswers> only =
      read(R"({"spawnFunction": {"convert": {"status": 1, "stdout": "<svg/>", "error": "e"}}})");
  ASSERT_TRUE(only.has_value());
  RecordedGraphvizRunner runner(*only);
  // Asking twice gives the same answer, so a recorded answer is not used up.
  EXPECT_EQ(runner.run({"-Tsvg"}, "x").stdout_text, "<svg/>");
  EXPECT_EQ(runner.run({"-Tsvg"}, "x").status, 1);
  // The arguments choose the answer: `-V` gets the version one, which this recording does not
  // hold.
  EXPECT_FALSE(runner.run({"-V"}, "").status.has_value());
}

}  // namespace
}  // namespace aw::cli::run
