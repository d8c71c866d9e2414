// The dispatcher: which stream an answer goes to, with which exit code, and the protocol
// commands' request reading.
#include "cli/dispatch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/testing/temp_folder.h"
#include "base/utf8.h"
#include "cli/commands.h"
#include "cli/utilities.h"

namespace aw::cli {
namespace {

using Args = std::vector<std::string>;

// The context holds a pointer to the `input` member, so a Fixture has to stay where it was built:
// after a move, the context would still point at the stream of the old object.
struct Fixture {
  std::istringstream input;
  RunContext context;
  explicit Fixture(std::string stdin_text = {}, std::string cwd = "/") : input(stdin_text) {
    context.cwd = std::move(cwd);
    context.stdin_stream = &input;
  }
};

TEST(Dispatch, HelpAndVersionGoToStandardOutput) {
  struct Case {
    Args args;
    std::string_view starts;
  };
  // Only the beginning of each answer is compared, so the rest of a help page can change. A help
  // flag behind a subcommand asks for that subcommand's page, even after an operand as in `cruise
  // src -h`.
  const Case cases[] = {
      {{},
       "archwarden: one architecture rule set for TypeScript, .NET and Python\n\nUsage: "
       "archwarden <COMMAND>\n"},
      {{"--help"}, "archwarden: one architecture rule set"},
      {{"-h"}, "archwarden: one architecture rule set"},
      {{"--version"}, "archwarden 0.1.2\n"},
      {{"-V"}, "archwarden 0.1.2\n"},
      {{"cruise", "--help"}, "Extract, evaluate and report"},
      {{"cruise", "src", "-h"}, "Extract, evaluate and report"},
      {{"config", "lint", "--help"}, "Report rules that can never match"},
      {{"rules", "--help"}, "Every rule, its family"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(nothing)" : c.args[0]);
    Fixture f;
    CommandOutput out = dispatch_command(f.context, c.args);
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.stderr_text, "");
    EXPECT_TRUE(out.stdout_text.starts_with(c.starts)) << out.stdout_text;
    EXPECT_EQ(out.stdout_text.find('\x1b'), std::string::npos);
  }
  Fixture f;
  // Both sides come from render_help_text: an empty list is sent there, and a context with no
  // terminal width falls back to the default width that the bare call uses.
  EXPECT_EQ(dispatch_command(f.context, {}).stdout_text, render_help_text());
  EXPECT_EQ(dispatch_command(f.context, Args{"--version"}).stdout_text,
            make_tool_version_text() + "\n");
}

TEST(Dispatch, TheRootHelpListsTheShownCommandsInOrder) {
  std::string help = render_help_text();
  std::size_t last = 0;
  for (const CommandEntry& entry : kCommandTable) {
    // The line break, the two spaces and the closing space pin the match to the name column of a
    // list row, so `import` is not found inside `can-import`.
    std::size_t at = help.find("\n  " + std::string(entry.name) + " ");
    if (entry.visibility == Visibility::kHidden) {
      EXPECT_EQ(at, std::string::npos) << entry.name;
      continue;
    }
    // The test has to stop here: npos is the largest size_t, so the order check below would pass
    // for a missing name, and the names after it would then be measured against npos.
    ASSERT_NE(at, std::string::npos) << entry.name;
    EXPECT_GT(at, last) << entry.name;
    last = at;
  }
  EXPECT_EQ(help.find("\n  help "), std::string::npos);
  EXPECT_NE(help.find("into a archwarden.yaml"), std::string::npos);
  EXPECT_EQ(help.find("--validate"), std::string::npos);
}

// A missing subcommand is no request for help, so the page takes the error road, to standard error
// with exit 3. The text is the help alone, without an `error:` line.
TEST(Dispatch, AGroupingCommandGivenNothingShowsItsHelpAsAnError) {
  for (std::string_view name : {"config", "hooks", "import"}) {
    SCOPED_TRACE(name);
    Fixture f;
    CommandOutput out = dispatch_command(f.context, Args{std::string(name)});
    EXPECT_EQ(out.exit_code, 3);
    EXPECT_EQ(out.stdout_text, "");
    EXPECT_TRUE(out.stderr_text.find("Usage: archwarden " + std::string(name) + " <COMMAND>") !=
                std::string::npos)
        << out.stderr_text;
    EXPECT_EQ(out.stderr_text.find("error:"), std::string::npos);
  }
}

TEST(Dispatch, TheParserRefusesWhatTheGrammarDoesNotTake) {
  for (const Args& args :
       {Args{"config", "nope"}, Args{"rules", "--releases", "0"}, Args{"config", "lint", "--bogus"},
        Args{"decisions", "new", "--bogus"}}) {
    SCOPED_TRACE(args[1]);
    Fixture f;
    CommandOutput out = dispatch_command(f.context, args);
    EXPECT_EQ(out.exit_code, 3);
    EXPECT_TRUE(out.stderr_text.starts_with("error: ")) << out.stderr_text;
  }
}

TEST(Dispatch, ProtocolRequests) {
  namespace fs = std::filesystem;
  const base::testing::TempFolder folder("aw-dispatch-protocol");
  const fs::path& dir = folder.root();
  // The stream is a temporary, so it is closed and its bytes are written out by the end of this
  // statement, before the first read below.
  std::ofstream(dir / "req.json") << "{\"a\":1}";

  Fixture relative({}, dir.string());
  ProtocolArgs by_name;
  by_name.input = "req.json";
  EXPECT_EQ(read_protocol_request(relative.context, by_name).value(), "{\"a\":1}");

  // The foreign cwd would show if it were joined to an absolute path, and the word `ignored` would
  // show if standard input were read although a file is given.
  Fixture elsewhere("ignored", "/somewhere/else");
  ProtocolArgs absolute;
  absolute.input = (dir / "req.json").string();
  EXPECT_EQ(read_protocol_request(elsewhere.context, absolute).value(), "{\"a\":1}");

  Fixture from_stdin("{\"from\":\"stdin\"}");
  EXPECT_EQ(read_protocol_request(from_stdin.context, ProtocolArgs{}).value(),
            "{\"from\":\"stdin\"}");
  Fixture empty_stdin;
  EXPECT_EQ(read_protocol_request(empty_stdin.context, ProtocolArgs{}).value(), "");
  Fixture not_utf8("\xff\xfe");
  auto bad = read_protocol_request(not_utf8.context, ProtocolArgs{});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "stream did not contain valid UTF-8");

  // The words parse well and only the file is absent, so protocol_command answers with exit 2,
  // apart from the 3 of a refused command line. Comparing the whole output also checks that
  // standard output stays empty.
  Fixture missing({}, dir.string());
  CommandOutput out = dispatch_command(missing.context, Args{"report", "--input", "absent.json"});
  EXPECT_EQ(out, (CommandOutput{{},
                                "archwarden report: cannot read the request: No such file or "
                                "directory\n",
                                2}));
  CommandOutput validate =
      dispatch_command(missing.context, Args{"validate", "--input", "absent.json"});
  EXPECT_EQ(validate.stderr_text,
            "archwarden validate: cannot read the request: No such file or directory\n");
}

TEST(Dispatch, ServeContextCopiesTheRunContext) {
  RunContext context;
  context.cwd = "/w";
  context.timestamp = "2024-05-01T12:00:00.000";
  context.date = {2024, 5, 1};
  ServeContext serve = serve_context_from_run_context(context);
  EXPECT_EQ(serve.cwd, "/w");
  EXPECT_EQ(serve.timestamp, "2024-05-01T12:00:00.000");
  EXPECT_EQ(serve.date, (base::CivilDate{2024, 5, 1}));
}

}  // namespace
}  // namespace aw::cli

namespace aw::cli {
namespace {

// A slip on the command line is answered with the nearest valid word, and the valid words are
// listed where there are few; words too far from any are not guessed at.
TEST(Dispatch, SlipsAreAnsweredWithTheNearestWord) {
  struct Case {
    Args args;
    std::string_view has;      // in standard error
    std::string_view has_not;  // never in standard error
  };
  // Near slips expect a tip and far words expect none, for subcommands, nested subcommands, option
  // names and option values, the last in both forms, `-T value` and `--progress=value`.
  const Case cases[] = {
      {{"cruse"}, "unrecognized subcommand 'cruse'\n\n  tip: did you mean 'cruise'?", ""},
      {{"imprt", "eslint"}, "tip: did you mean 'import'?", ""},
      {{"xyzzy"}, "unrecognized subcommand 'xyzzy'", "tip:"},
      {{"config", "lnt"},
       "tip: did you mean 'lint'?\n  [possible values: convert, expand, lint]",
       ""},
      {{"config", "zzzzzz"}, "\n\n  [possible values: convert, expand, lint]", "tip:"},
      {{"cruise", "--ouptut-type", "json"}, "tip: did you mean '--output-type'?", ""},
      {{"cruise", "--no-confg"}, "tip: did you mean '--no-config'?", ""},
      {{"cruise", "--qqqqqqq"}, "unexpected argument '--qqqqqqq' found", "tip:"},
      {{"cruise", "-T", "jsno"}, "tip: did you mean 'json'?", "invalid configuration"},
      {{"cruise", "-T", "err_long"}, "tip: did you mean 'err-long'?", ""},
      {{"cruise", "-T", "nonsense-type"}, "[possible values: err, err-long", "tip:"},
      {{"cruise", "--progress=ndjsn"}, "tip: did you mean 'ndjson'?", ""},
      {{"cruise", "--exit-code-mode", "strct"}, "tip: did you mean 'strict'?", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    Fixture f;
    CommandOutput out = dispatch_command(f.context, c.args);
    EXPECT_EQ(out.exit_code, 3);
    EXPECT_EQ(out.stdout_text, "");
    EXPECT_NE(out.stderr_text.find(c.has), std::string::npos) << out.stderr_text;
    // An empty has_not forbids nothing and has to be skipped: searching for an empty text answers
    // 0, not npos, so the check would fail.
    if (!c.has_not.empty()) {
      EXPECT_EQ(out.stderr_text.find(c.has_not), std::string::npos) << out.stderr_text;
    }
  }
}

TEST(Dispatch, NearestWordNeedsTheWordToBeClose) {
  struct Case {
    std::string_view word;
    std::optional<std::string_view> want;
  };
  const std::string_view words[] = {"json", "err", "err-long", "teamcity", "dot", "ddot"};
  // `jsno` and `dto` have two letters swapped, `eror` has one too many and `err-lng` one too few.
  // `dott` is one edit from `dot` but two from `ddot`, so the closer word has to win. `érr` is one
  // character away from `err` but four bytes long, which covers words outside ASCII.
  const Case cases[] = {
      {"jsno", "json"},           {"eror", "err"},      {"err-lng", "err-long"},
      {"teamcty", "teamcity"},    {"dto", "dot"},       {"dott", "dot"},
      {"x", std::nullopt},        {"ab", std::nullopt}, {"", std::nullopt},
      {"zzzzzzzz", std::nullopt}, {"érr", "err"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(nearest_word(c.word, words), c.want);
  }
}

// Help fits the width it is given and never cuts a word; the commands of this build that only
// answer that they are not there say so in the command list.
TEST(Dispatch, HelpIsWrappedToTheTerminalAndMarksCommandsNotBuilt) {
  for (std::size_t width : {std::size_t{0}, std::size_t{60}, std::size_t{120}}) {
    SCOPED_TRACE(width);
    Fixture f;
    f.context.terminal_columns = width;
    // Mirrors the choice in dispatch_command, where 0 columns means an unknown width; if the two
    // differ, the round with width 0 checks against the wrong limit.
    const std::size_t limit = width == 0 ? kDefaultHelpWidth : width;
    for (const Args& args : {Args{"--help"}, Args{"cruise", "--help"}, Args{"cruise", "-h"}}) {
      std::string text = dispatch_command(f.context, args).stdout_text;
      ASSERT_FALSE(text.empty());
      std::istringstream lines(text);
      bool after_help = false;  // the exit-code text is printed as written
      for (std::string line; std::getline(lines, line);) {
        after_help = after_help || line == "Exit codes:";
        if (after_help) {
          continue;
        }
        // Counted in decoded characters, since a line with multi-byte characters would seem too
        // long by its byte size.
        std::size_t columns = base::decode_utf8_lossy(line).size();
        // A line holding a single word may run past the limit, as there is nowhere to break it.
        // The search starts behind the indent: in `    --option` it starts at 4 and finds no
        // further space. The blank-line test comes first because such a line has no starting
        // position.
        bool one_word = line.find_first_not_of(' ') == std::string::npos ||
                        line.find(' ', line.find_first_not_of(' ')) == std::string::npos;
        EXPECT_TRUE(columns <= limit || one_word) << line;
      }
    }
  }
  // Wrapping keeps every word: the help read as words is the same at every width.
  auto words_of = [](std::size_t width) {
    Fixture f;
    f.context.terminal_columns = width;
    std::istringstream in(dispatch_command(f.context, Args{"cruise", "--help"}).stdout_text);
    std::vector<std::string> words;
    // Splitting at white space drops the line breaks and indents, which change with the width, and
    // keeps the words in their order.
    for (std::string w; in >> w;) {
      words.push_back(w);
    }
    return words;
  };
  EXPECT_EQ(words_of(50), words_of(400));
}

}  // namespace
}  // namespace aw::cli
