// The grammar of cruise, fmt, the option groups and the value lists: command lines in, parsed
// records or exact errors out.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "cli/command_table.h"
#include "cli/dispatch.h"

namespace aw::cli {
namespace {

using Args = std::vector<std::string>;

// The list starts at the subcommand word, without the program name; the helpers below put that
// word in front.
CliResult<Cli> parse(const Args& args) {
  return parse_command_line(args);
}

// Streams the record through its `operator<<`. The text serves as the failure output of the
// comparisons and is itself checked by the DebugText test.
std::string debug(const CruiseArgs& a) {
  std::ostringstream out;
  out << a;
  return out.str();
}

// Parses `args` as a `cruise` command line and returns the record. `args` is taken by value
// because the subcommand word is inserted at its front. The checks are EXPECT and not ASSERT,
// since a fatal assertion can only be used in a function that returns void.
CruiseArgs cruise(Args args) {
  args.insert(args.begin(), "cruise");
  auto cli = parse(args);
  EXPECT_TRUE(cli.has_value()) << (cli ? "" : cli.error().text);
  if (!cli) {
    // After a failed parse there is no value to read, so the caller gets an absent record and goes
    // on; the failure is already recorded above.
    return {};
  }
  EXPECT_EQ(cli->command.id(), CommandId::kCruise);
  // Alternative 0 holds its record behind a handle, hence the extra dereference. The record is
  // copied out because `cli` dies with this call.
  return *std::get<0>(cli->command.value);
}

// The same helper for `fmt`. Callers must pass the input positional themselves: without it the
// parse fails and they get a default record.
FmtArgs fmt_args(Args args) {
  args.insert(args.begin(), "fmt");
  auto cli = parse(args);
  EXPECT_TRUE(cli.has_value()) << (cli ? "" : cli.error().text);
  if (!cli) {
    return {};
  }
  // Unlike alternative 0, this one holds its record directly, so nothing is dereferenced.
  return std::get<1>(cli->command.value);
}

// Grammar below builds its wanted records from `CruiseArgs{}`, so this equality is the ground it
// stands on. The two modes are also named outright, because a default changed in both the record
// and the parser would still compare equal.
TEST(CruiseArgs, NoOptionsGiveTheAbsentValues) {
  CruiseArgs a = cruise({});
  EXPECT_EQ(a, CruiseArgs{}) << debug(a);
  EXPECT_EQ(a.color, ColorMode::kAuto);
  EXPECT_EQ(a.exit_code_mode, ExitCodeMode::kDefault);
}

// Each row is compared as a whole record, so a row also states what must stay untouched: in
// `--metrics --no-metrics` the wanted record leaves `metrics` at its absent value, which fails if
// the earlier flag is not dropped.
TEST(CruiseArgs, Grammar) {
  struct Case {
    Args args;
    std::function<void(CruiseArgs&)> want;  // edits the absent record into the wanted one
  };
  // The first rows give each overriding pair in both orders, since a parser that always favoured
  // one partner would pass with one order only. The `-T` rows show that the reporter name is free
  // text at this stage: `no-such-reporter` parses and lands in the record unchanged.
  const Case cases[] = {
      {{"--metrics", "--no-metrics"}, [](CruiseArgs& a) { a.no_metrics = true; }},
      {{"--no-metrics", "--metrics"}, [](CruiseArgs& a) { a.metrics = true; }},
      {{"--no-cache", "--cache"}, [](CruiseArgs& a) { a.cache = ""; }},
      {{"--cache", "build/cache", "--no-cache"}, [](CruiseArgs& a) { a.no_cache = true; }},
      {{"--cache", "src"}, [](CruiseArgs& a) { a.cache = "src"; }},
      {{"src", "--cache"},
       [](CruiseArgs& a) {
         // The order of the words decides: in `--cache src` the word is the option's value, while
         // here `src` comes first and is a path, and `--cache` has no word left to take.
         a.paths = {"src"};
         a.cache = "";
       }},
      {{"src", "-p"},
       [](CruiseArgs& a) {
         // The short form follows the same rule. With nothing after it, `-p` takes its bare value,
         // which reads as `kCliFeedback`.
         a.paths = {"src"};
         a.progress = ProgressMode::kCliFeedback;
       }},
      {{"--progress=ndjson"}, [](CruiseArgs& a) { a.progress = ProgressMode::kNdjson; }},
      {{"-pndjson"}, [](CruiseArgs& a) { a.progress = ProgressMode::kNdjson; }},
      {{"--progress", "ndjson", "--no-progress"},
       [](CruiseArgs& a) {
         // These two do not override each other, unlike the cache and metrics pairs: both stay in
         // the record, and the parser does not decide between them.
         a.progress = ProgressMode::kNdjson;
         a.no_progress = true;
       }},
      {{"--affected", "--init", "--ts-config", "--webpack-config", "--ts-pre-compilation-deps"},
       [](CruiseArgs& a) {
         // Each of the first four options is followed by a word that begins with "-", and the last
         // by nothing, so none of them takes a neighbour as its value. The five texts are five
         // separate bare values.
         a.affected = "main";
         a.init = "yes";
         a.ts_config = "tsconfig.json";
         a.webpack_config = "webpack.config.js";
         a.ts_pre_compilation_deps = "true";
       }},
      {{"--init", "x-scripts", "--preset", "nextjs,django", "--preset", "python"},
       [](CruiseArgs& a) {
         // Occurrences add up in the order written: `nextjs,django` is split into two entries,
         // then `python` is appended as the third.
         a.init = "x-scripts";
         a.preset = {PresetChoice::kNextjs, PresetChoice::kDjango, PresetChoice::kPython};
       }},
      {{"--init", "--preset", "typescript,django", "src"},
       [](CruiseArgs& a) {
         // `--preset` takes one word per occurrence, however many entries the word holds, so `src`
         // after it is a path and not a further preset. `--init` is bare here because `--preset`
         // follows it.
         a.init = "yes";
         a.preset = {PresetChoice::kTypescript, PresetChoice::kDjango};
         a.paths = {"src"};
       }},
      {{"--max-depth", "255", "--focus-depth", "0", "--max-findings", "+7"},
       [](CruiseArgs& a) {
         // 255 is the largest depth accepted, as 256 is refused in RefusedLines, and 0 is a valid
         // focus depth and not the same as absent. A leading "+" is allowed: `+7` reads as 7.
         a.max_depth = 255;
         a.focus_depth = 0;
         a.max_findings = 7;
       }},
      {{"--focus-depth", "4294967295", "--max-findings", "18446744073709551615"},
       [](CruiseArgs& a) {
         // The largest values of 32 and 64 bits, 2^32 - 1 and 2^64 - 1, must come through whole.
         // RefusedLines has the same numbers plus one, so the two tests together pin both limits
         // exactly.
         a.focus_depth = 4294967295u;
         a.max_findings = 18446744073709551615ull;
       }},
      {{"-T", "json"}, [](CruiseArgs& a) { a.output_type = "json"; }},
      {{"--output-type", "json"}, [](CruiseArgs& a) { a.output_type = "json"; }},
      {{"--output-type=json"}, [](CruiseArgs& a) { a.output_type = "json"; }},
      {{"-T", "no-such-reporter"}, [](CruiseArgs& a) { a.output_type = "no-such-reporter"; }},
      {{"-mi"},
       [](CruiseArgs& a) {
         // The cluster is read letter by letter: `m` takes no value, so `i` is the next option and
         // not the text of the first.
         a.metrics = true;
         a.info = true;
       }},
      {{"--liveness", "strict", "--exit-code-mode", "strict"},
       [](CruiseArgs& a) {
         a.liveness = LivenessMode::kStrict;
         a.exit_code_mode = ExitCodeMode::kStrict;
       }},
      {{"--color", "always", "--sidecar", "node", "--mode", "source", "--cache-strategy", "content",
        "--from", "folders"},
       [](CruiseArgs& a) {
         // Each word must arrive as the enumerator of its own option. `from` stays text in the
         // record, although `cruise` accepts only listed words for it.
         a.color = ColorMode::kAlways;
         a.sidecar = SidecarRuntime::kNode;
         a.mode = DotnetMode::kSource;
         a.cache_strategy = CacheStrategyChoice::kContent;
         a.from = "folders";
       }},
      {{"a", "-x", "re", "b", "--", "-c", "--metrics"},
       [](CruiseArgs& a) {
         // `re` belongs to `-x`, so the paths resume with `b`. After `--` the words `-c` and
         // `--metrics` are paths, and neither the config nor the metrics field is set; the `--`
         // itself is not kept.
         a.paths = {"a", "b", "-c", "--metrics"};
         a.exclude = "re";
       }},
      {{"-f", "-"}, [](CruiseArgs& a) { a.output_to = "-"; }},
      // Configuration group: bare values, the next word, "=" with nothing after it.
      {{"--config", "src"}, [](CruiseArgs& a) { a.config.config = "src"; }},
      {{"src", "--config"},
       [](CruiseArgs& a) {
         a.paths = {"src"};
         a.config.config = "";
       }},
      {{"--config=", "x"},
       [](CruiseArgs& a) {
         // The "=" settles the value even with nothing behind it, so `x` is a path. Without the
         // "=", as in `--config src` above, the next word would be taken.
         a.config.config = "";
         a.paths = {"x"};
       }},
      {{"-c", "-"}, [](CruiseArgs& a) { a.config.config = "-"; }},
      {{"-c", "--metrics"},
       [](CruiseArgs& a) {
         // An option with an optional value must not swallow the option after it: `-c` goes bare
         // and `--metrics` still counts.
         a.config.config = "";
         a.metrics = true;
       }},
      {{"--validate", "b.yaml", "--config-format", "vz"},
       [](CruiseArgs& a) {
         // `--config-format` takes free text here, so `vz` passes. The `--to` option of `config
         // convert` has a word list and refuses the same word, as a later test shows.
         a.config.validate = "b.yaml";
         a.config.config_format = "vz";
       }},
      // Known-violations group: the later of the pair wins.
      {{"--ignore-known"},
       [](CruiseArgs& a) { a.known.ignore_known = ".voduvovuru-zarevad-known-violations.json"; }},
      {{"--ignore-known", "x.json", "--no-ignore-known"},
       [](CruiseArgs& a) { a.known.no_ignore_known = true; }},
      {{"--no-ignore-known", "--ignore-known", "x.json"},
       [](CruiseArgs& a) { a.known.ignore_known = "x.json"; }},
  };
  for (const Case& c : cases) {
    // The joined words only label a failure with the command line at fault; the parser gets the
    // list itself.
    std::string line;
    for (const std::string& arg : c.args) {
      line += " " + arg;
    }
    SCOPED_TRACE("cruise" + line);
    // A fresh record per row, so that the edits of one row cannot leak into the next.
    CruiseArgs want;
    c.want(want);
    CruiseArgs got = cruise(c.args);
    EXPECT_EQ(got, want) << "got  " << debug(got) << "\nwant " << debug(want);
  }
}

// Every refused command line answers on standard error with exit 3 and names the problem.
TEST(CommandLine, RefusedLines) {
  // The wanted text runs through its final line feed. It is matched as a prefix, so without that
  // line feed a message with extra words at its end would pass.
  struct Case {
    Args args;
    std::string_view want;  // the "error: " line
  };
  // Several rows differ by one detail. `--max-findings=-7` hands "-7" to the number check, which
  // rejects the digit; `--max-findings -7` sees a word that begins with "-" and reports a missing
  // value. `-p src` takes `src` as the progress type, not as a path. In `-m` followed by a
  // two-byte character, `m` is consumed and the character is quoted whole, not by its first byte.
  // `--bogus=1` is named without its value. After `--`, `cruise` is no longer a subcommand.
  const Case cases[] = {
      {{"cru"}, "error: unrecognized subcommand 'cru'\n"},
      {{"--bogus"}, "error: unexpected argument '--bogus' found\n"},
      {{"cruise", "--bogus"}, "error: unexpected argument '--bogus' found\n"},
      {{"cruise", "--bogus=1"}, "error: unexpected argument '--bogus' found\n"},
      {{"cruise", "-Q"}, "error: unexpected argument '-Q' found\n"},
      {{"cruise", "-m\xc3\xa9"}, "error: unexpected argument '-\xc3\xa9' found\n"},
      {{"cruise", "-\xe2\x82\xac"}, "error: unexpected argument '-\xe2\x82\xac' found\n"},
      {{"cruise", "--=x"}, "error: unexpected argument '--=x' found\n"},
      {{"cruise", "-p", "src"},
       "error: invalid value 'src' for '--progress [<TYPE>]'\n"
       "  [possible values: cli-feedback, performance-log, ndjson, none]\n"},
      {{"cruise", "--preset", "nextjs"},
       "error: the following required arguments were not provided:\n  --init [<ONESHOT>]\n"},
      {{"cruise", "--liveness", "off", "--no-liveness"},
       "error: the argument '--no-liveness' cannot be used with '--liveness <MODE>'\n"},
      {{"cruise", "--max-depth", "256"},
       "error: invalid value '256' for '--max-depth <NUMBER>': 256 is not in 0..=255\n"},
      {{"cruise", "--focus-depth", "4294967296"},
       "error: invalid value '4294967296' for '--focus-depth <NUMBER>': 4294967296 is not in "
       "0..=4294967295\n"},
      {{"cruise", "--max-findings=-7"},
       "error: invalid value '-7' for '--max-findings <N>': invalid digit found in string\n"},
      {{"cruise", "--max-findings", "-7"},
       "error: a value is required for '--max-findings <N>' but none was supplied\n"},
      {{"cruise", "--max-findings", "18446744073709551616"},
       "error: invalid value '18446744073709551616' for '--max-findings <N>': "
       "18446744073709551616 is not in 0..=18446744073709551615\n"},
      {{"cruise", "--max-findings", " 5"},
       "error: invalid value ' 5' for '--max-findings <N>': invalid digit found in string\n"},
      {{"cruise", "--max-depth="},
       "error: invalid value '' for '--max-depth <NUMBER>': cannot parse integer from empty "
       "string\n"},
      {{"cruise", "--max-depth", "010x"},
       "error: invalid value '010x' for '--max-depth <NUMBER>': invalid digit found in string\n"},
      {{"cruise", "--color", "Always"},
       "error: invalid value 'Always' for '--color <COLOR>'\n"
       "  [possible values: auto, always, never]\n"},
      {{"cruise", "--color", "ALWAYS"},
       "error: invalid value 'ALWAYS' for '--color <COLOR>'\n"
       "  [possible values: auto, always, never]\n"},
      {{"cruise", "--color="},
       "error: invalid value '' for '--color <COLOR>'\n"
       "  [possible values: auto, always, never]\n"},
      {{"cruise", "--mode", "binary"},
       "error: invalid value 'binary' for '--mode <MODE>'\n  [possible values: compiled, "
       "source]\n"},
      {{"cruise", "--sidecar", "Node"},
       "error: invalid value 'Node' for '--sidecar <RUNTIME>'\n  [possible values: node]\n"},
      {{"cruise", "--sidecar"},
       "error: a value is required for '--sidecar <RUNTIME>' but none was supplied\n"},
      {{"cruise", "--from", "modules"},
       "error: invalid value 'modules' for '--from <NODES>'\n"
       "  [possible values: slices, types, namespaces, folders]\n"},
      {{"cruise", "--init", "--preset", "nextjs,react"},
       "error: invalid value 'react' for '--preset <PRESET>'\n"
       "  [possible values: typescript, dotnet, python, nextjs, clean-architecture, django, "
       "fastapi, vertical-slices]\n"},
      {{"cruise", "--graph"},
       "error: a value is required for '--graph <FILE>' but none was supplied\n"},
      {{"cruise", "--config-format"},
       "error: a value is required for '--config-format <FORMAT>' but none was supplied\n"},
      {{"cruise", "--no-config", "--no-config"},
       "error: the argument '--no-config' cannot be used multiple times\n"},
      {{"cruise", "--config", "a", "--config", "b"},
       "error: the argument '--config [<FILE>]' cannot be used multiple times\n"},
      {{"cruise", "--metrics=yes"},
       "error: unexpected value 'yes' for '--metrics' found; no more were expected\n"},
      {{"cruise", "--version"}, "error: unexpected argument '--version' found\n"},
      {{"fmt"}, "error: the following required arguments were not provided:\n  <RESULT-JSON>\n"},
      {{"fmt", "a.json", "b.json"}, "error: unexpected argument 'b.json' found\n"},
      {{"fmt", "x", "--focus-depth", "-1"},
       "error: a value is required for '--focus-depth <NUMBER>' but none was supplied\n"},
      {{"fmt", "x", "--focus-depth=-1"},
       "error: invalid value '-1' for '--focus-depth <NUMBER>': invalid digit found in string\n"},
      {{"fmt", "x", "-P", "p"}, "error: unexpected argument '-P' found\n"},
      {{"fmt", "x", "--from", "a", "--from", "b"},
       "error: the argument '--from <TOOL-OR-NODES>' cannot be used multiple times\n"},
      {{"help", "cruise"}, "error: unrecognized subcommand 'help'\n"},
      {{"--", "cruise"}, "error: unexpected argument 'cruise' found\n"},
      {{"cruise", "-T", "\xff"}, "error: invalid UTF-8 was detected in one or more arguments\n"},
  };
  // The context keeps a pointer to this stream, so the stream must outlive the dispatch calls.
  // Being empty, it gives end of input at once to a command that reads it.
  std::istringstream no_input;
  RunContext context;
  context.stdin_stream = &no_input;
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) {
      line += " " + arg;
    }
    SCOPED_TRACE("archwarden" + line);
    // The rows go through the dispatcher and not through `parse`, because the exit code and the
    // choice of stream are settled there.
    CommandOutput out = dispatch_command(context, c.args);
    EXPECT_EQ(out.exit_code, 3);
    EXPECT_EQ(out.stdout_text, "");
    // Only the beginning is compared, since usage and hint follow the message; the whole text is
    // printed when the comparison fails.
    EXPECT_EQ(out.stderr_text.substr(0, c.want.size()), c.want) << out.stderr_text;
    // The blank line before the usage and the hint at the very end are checked for each row, while
    // the usage's own wording is left open apart from the program name.
    EXPECT_NE(out.stderr_text.find("\n\nUsage: archwarden"), std::string::npos);
    EXPECT_TRUE(out.stderr_text.ends_with("\n\nFor more information, try '--help'.\n"));
  }
}

// `-` alone is accepted as the input positional. The output type and target are filled from
// defaults, while the options in the second EXPECT_FALSE have none and must stay unset.
TEST(FmtArgs, DefaultsAndDifferencesFromCruise) {
  FmtArgs a = fmt_args({"-"});
  EXPECT_EQ(a.input, "-");
  EXPECT_EQ(a.output_type, "err");
  EXPECT_EQ(a.output_to, "-");
  EXPECT_EQ(a.exit_code_mode, ExitCodeMode::kDefault);
  EXPECT_EQ(a.color, ColorMode::kAuto);
  EXPECT_FALSE(a.exit_code || a.allow_approximate_gate || a.strict_schema);
  EXPECT_FALSE(a.focus || a.focus_depth || a.prefix || a.from || a.max_findings);
  EXPECT_EQ(a.known, KnownArgs{});

  // Some spellings mean something else than in `cruise`: `-p` is the prefix and not the progress
  // type, and `--from` takes free text where `cruise` has a word list. `-e` is a flag, so the
  // option after it is read on its own.
  FmtArgs b = fmt_args({"r.json", "-p", "pre/", "--exit-code-mode", "strict", "--from",
                        "voduvovuru-zarevad", "-T", "plantuml", "--focus-depth", "4294967295", "-e",
                        "--no-ignore-known", "--ignore-known"});
  EXPECT_EQ(b.prefix, "pre/");
  EXPECT_EQ(b.exit_code_mode, ExitCodeMode::kStrict);
  EXPECT_EQ(b.from, "voduvovuru-zarevad");
  EXPECT_EQ(b.output_type, "plantuml");
  EXPECT_EQ(b.focus_depth, 4294967295u);
  EXPECT_TRUE(b.exit_code);
  // `--ignore-known` comes last and bare: it wins over the earlier `--no-ignore-known` and takes
  // the same file name as in `cruise`.
  EXPECT_EQ(b.known.ignore_known, ".voduvovuru-zarevad-known-violations.json");
  EXPECT_FALSE(b.known.no_ignore_known);
}

TEST(CommandTable, NestedAndHiddenSubcommands) {
  // The numbers given to `std::get` and `index()` are positions in the variants, so inserting or
  // moving an alternative means renumbering these checks.
  auto lint = parse({"config", "lint"});
  ASSERT_TRUE(lint.has_value());
  ASSERT_EQ(lint->command.id(), CommandId::kConfig);
  EXPECT_EQ(std::get<8>(lint->command.value).value.index(), 2u);

  // `import-linter` and `eslint` fill the same record type, so the alternatives can be told apart
  // by index only; `std::get` by type does not compile when a type occurs twice in the variant.
  auto linter = parse({"import", "import-linter"});
  auto eslint = parse({"import", "eslint", "--from", "a.js", "--out", "b.yaml"});
  auto eslint_same = parse({"import", "import-linter", "--from", "a.js", "--out", "b.yaml"});
  ASSERT_TRUE(linter && eslint && eslint_same);
  const auto& linter_cmd = std::get<25>(linter->command.value).value;
  EXPECT_EQ(linter_cmd.index(), 1u);
  EXPECT_EQ(std::get<1>(linter_cmd), FromArgs{});
  const auto& eslint_cmd = std::get<25>(eslint->command.value).value;
  EXPECT_EQ(eslint_cmd.index(), 2u);
  EXPECT_EQ(std::get<2>(eslint_cmd), (FromArgs{"a.js", "b.yaml"}));
  // Equal arguments give equal records under both subcommands, which is why the index checks above
  // are needed as well.
  EXPECT_EQ(std::get<1>(std::get<25>(eslint_same->command.value).value), std::get<2>(eslint_cmd));

  // The rule against repeated options also holds inside a nested subcommand. `message` is the bare
  // sentence; the "error: " frame is in `text`.
  auto twice = parse({"import", "eslint", "--from", "a", "--from", "b"});
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error().message, "the argument '--from <FILE>' cannot be used multiple times");

  // `decisions` may stand alone: the parse succeeds and leaves the nested command empty. Its
  // presence must therefore be checked before it is dereferenced, as is done for `new` below.
  auto decisions = parse({"decisions"});
  ASSERT_TRUE(decisions.has_value());
  EXPECT_FALSE(std::get<17>(decisions->command.value).command.has_value());
  auto decisions_new = parse({"decisions", "new", "--title", "T", "--rules", "r"});
  ASSERT_TRUE(decisions_new.has_value());
  ASSERT_TRUE(std::get<17>(decisions_new->command.value).command.has_value());
  EXPECT_EQ(std::get<17>(decisions_new->command.value).command->new_args.title, "T");

  // Both commands accept the same words, so the id is what shows which of them was chosen.
  for (std::string_view hidden : {"validate", "report"}) {
    auto cli = parse({std::string(hidden), "--input", "req.json", "--rules", "x"});
    ASSERT_TRUE(cli.has_value()) << hidden;
    EXPECT_EQ(cli->command.id(), hidden == "validate" ? CommandId::kValidate : CommandId::kReport);
  }
}

TEST(CommandTable, EveryNameIsAcceptedAndNothingElse) {
  // Each entry is tried with words that let its command parse; one without a branch is tried by
  // name alone. A new table entry that cannot stand alone needs a branch of its own here.
  for (const CommandEntry& entry : kCommandTable) {
    SCOPED_TRACE(entry.name);
    Args args{std::string(entry.name)};
    if (entry.name == "config") {
      args.insert(args.end(), {"expand", "a.yaml"});
    } else if (entry.name == "hooks") {
      args.push_back("install");
    } else if (entry.name == "import") {
      args.insert(args.end(), {"archunit", "tests"});
    } else if (entry.name == "fmt") {
      args.push_back("-");
    } else if (entry.name == "docs") {
      args.insert(args.end(), {"--format", "reference"});
    } else if (entry.name == "can-import") {
      args.insert(args.end(), {"a", "b"});
    } else if (entry.name == "count" || entry.name == "query") {
      args.insert(args.end(), {"--from", "a", "--to", "b"});
    } else if (entry.name == "serve") {
      args.push_back("--mcp");
    } else if (entry.name == "impact" || entry.name == "explain") {
      args.push_back("a");
    } else if (entry.name == "place") {
      args.insert(args.end(), {"--language", "ts"});
    } else if (entry.name == "propose") {
      args.insert(args.end(), {"--select", "class"});
    } else if (entry.name == "changelog") {
      args.insert(args.end(), {"--since", "1"});
    }
    auto cli = parse(args);
    ASSERT_TRUE(cli.has_value()) << cli.error().text;
    // The id is used as an index into the table, so enumerators and table rows must keep the same
    // order. Swapping two rows alone would make this lookup return the other command's name.
    EXPECT_EQ(kCommandTable[static_cast<std::size_t>(cli->command.id())].name, entry.name);
  }
  // Names are matched whole and with their case. `new` and `lint` exist only below `decisions` and
  // `config`, so they must not be reachable from the top.
  for (std::string_view refused : {"Cruise", "cruis", "wrap", "help-me", "new", "lint"}) {
    auto cli = parse({std::string(refused)});
    ASSERT_FALSE(cli.has_value()) << refused;
    EXPECT_EQ(cli.error().kind, CliErrorKind::kInvalidSubcommand);
  }
}

// A command line is parsed with only its first word's subcommand built: every answer must be the
// one the whole table gives, whether a record, a help or version text, or an error with its
// usage and suggestions.
TEST(CommandTable, TheChosenSubcommandAloneAnswersAsTheWholeTable) {
  // The reference answer: builds the full table, matches against it and reads the record. The
  // result of `parse` is held against this one below.
  auto whole = [](const Args& args) -> CliResult<Cli> {
    CommandSpec root = build_cli_command();
    auto matches = parse_arguments(root, args);
    if (!matches) {
      return matches.error();
    }
    auto command = commands_from_arg_matches(*matches);
    if (!command) {
      // An error from the reader gets its full text here, framed with the usage of the root
      // command, which is what the empty path selects. The later comparison of `text` depends on
      // this.
      CliError error = command.error();
      error.text = render_error(error.message, render_usage(root, {}));
      return error;
    }
    return Cli{std::move(*command)};
  };
  auto same_record = [](const Commands& a, const Commands& b) {
    // Different alternatives are never the same record, even where their types agree. Past this
    // point both sides hold the same index, so one index serves for both `std::get` calls.
    if (a.value.index() != b.value.index()) {
      return false;
    }
    // The same alternative of both, by index: two alternatives share a record.
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      // The fold tries the indexes in turn, and `&&` runs the comparison only for the active one.
      // Without that guard `std::get` would throw for the first index that is not held.
      return ((a.value.index() == I && [&] {
                 const auto& left = std::get<I>(a.value);
                 const auto& right = std::get<I>(b.value);
                 // Alternative 0 is dereferenced so that the records themselves are compared and
                 // not the handles that hold them.
                 if constexpr (I == 0) {
                   return *left == *right;
                 } else {
                   return left == right;
                 }
               }()) ||
              ...);
    }(std::make_index_sequence<std::variant_size_v<decltype(a.value)>>{});
  };
  const Args lines[] = {
      {"cruise", "src", "-T", "json", "--no-cache"},
      {"fmt", "-", "-T", "err"},
      {"config", "lint"},
      {"import", "eslint", "--from", "a.js", "--out", "b.yaml"},
      {"decisions", "new", "--title", "T", "--rules", "r"},
      {"validate", "--input", "req.json", "--rules", "x"},
      {"serve", "--mcp"},
      // Answers the partial table cannot give: they come from the whole one.
      {"cruise", "--bogus"},
      {"cruise", "--help"},
      {"config"},
      {"config", "lnt"},
      {"crusie", "src"},
      {"wrap"},
      {"--version"},
      {"-h", "cruise"},
      {"cruise", "fmt"},
      {"--", "cruise"},
  };
  // The chosen subcommand is built whole, with its options and nested subcommands.
  const CommandSpec all = build_cli_command();
  // Flattens a command tree into a list of words: each command's name, then its option ids, then
  // its subcommands in turn. Two trees with the same list have the same commands and options in
  // the same order; kinds, help texts and defaults are not compared.
  auto shape = [](const CommandSpec& command) {
    std::vector<std::string> words;
    // An explicit stack of pointers into the given tree, which must stay unchanged during the
    // walk. The subcommand pushed last is visited first; that does not matter, as both trees are
    // walked the same way.
    std::vector<const CommandSpec*> open{&command};
    while (!open.empty()) {
      const CommandSpec* c = open.back();
      open.pop_back();
      // The prefix keeps a command apart from an option id with the same text.
      words.push_back("command " + c->name);
      for (const OptionSpec& option : c->options) {
        words.push_back(option.id);
      }
      for (const CommandSpec& sub : c->subcommands) {
        open.push_back(&sub);
      }
    }
    return words;
  };
  for (const CommandEntry& entry : kCommandTable) {
    SCOPED_TRACE(entry.name);
    const CommandSpec partial = build_cli_command_for(entry.name);
    // `chosen` points into `partial`, which therefore has to live as long as it is used.
    const CommandSpec* chosen = partial.find_subcommand(entry.name);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(shape(*chosen), shape(*all.find_subcommand(entry.name)));
    // The root must still list as many subcommands as the whole table, even though only the chosen
    // one is compared in full.
    EXPECT_EQ(partial.subcommands.size(), all.subcommands.size());
  }
  for (const Args& args : lines) {
    SCOPED_TRACE(::testing::PrintToString(args));
    CliResult<Cli> got = parse(args);
    CliResult<Cli> want = whole(args);
    // Fatal, because the branches below read either both values or both errors, and reading the
    // wrong side of a result throws.
    ASSERT_EQ(got.has_value(), want.has_value());
    if (want) {
      EXPECT_TRUE(same_record(got->command, want->command));
    } else {
      // `text` is compared along with `message`, as the usage and the suggestions appear there: a
      // slip such as `crusie` or `lnt` must get the same answer from both tables.
      EXPECT_EQ(got.error().kind, want.error().kind);
      EXPECT_EQ(got.error().message, want.error().message);
      EXPECT_EQ(got.error().text, want.error().text);
    }
  }
}

// The options of other commands that take a computed default or a word list: absent, they read
// their default; the help shows it; a value outside the option's range is refused.
TEST(OtherRecords, ComputedDefaultsAndWordLists) {
  // Returns the parsed command for a direct `std::get`. A refused line is reported here and yields
  // a default `Commands`, on which `std::get` throws if another alternative is asked for.
  auto command = [](Args args) -> Commands {
    auto cli = parse(args);
    EXPECT_TRUE(cli.has_value()) << (cli ? "" : cli.error().text);
    return cli ? std::move(cli->command) : Commands{};
  };
  // 3 is the default and 4294967295 the upper limit. The lower limit is 1, and 0 is refused in the
  // list below.
  EXPECT_EQ(std::get<2>(command({"rules"}).value).releases, 3u);
  EXPECT_EQ(std::get<2>(command({"rules", "--unused", "--releases", "4294967295"}).value).releases,
            4294967295u);
  // Copied into a local because the `Commands` returned by the helper is a temporary that ends
  // with this statement.
  SummaryArgs summary = std::get<10>(command({"summary"}).value);
  EXPECT_EQ(summary.format, SummaryFormat::kAgent);
  EXPECT_EQ(summary.max_rules, 10u);
  EXPECT_EQ(std::get<10>(command({"summary", "--format", "text"}).value).format,
            SummaryFormat::kText);
  GuardArgs guard = std::get<11>(command({"guard"}).value);
  EXPECT_EQ(guard.interval, 25u);
  // In contrast to the interval, these three have no default and must read as absent, so that "not
  // given" stays distinct from each listed word.
  EXPECT_FALSE(guard.sidecar || guard.mode || guard.liveness);
  EXPECT_EQ(std::get<11>(command({"guard", "--liveness", "strict"}).value).liveness,
            LivenessMode::kStrict);
  EXPECT_EQ(std::get<13>(command({"impact", "a"}).value).depth, 1u);
  EXPECT_EQ(std::get<13>(command({"impact", "a", "--depth", "+2"}).value).depth, 2u);
  EXPECT_EQ(std::get<20>(command({"adopt"}).value).ci, CiSystem::kGithub);
  EXPECT_EQ(std::get<21>(command({"baseline"}).value).baseline_mode, BaselineMode::kFull);
  EXPECT_EQ(std::get<22>(command({"diff"}).value).exit_code_mode, ExitCodeMode::kDefault);
  EXPECT_EQ(std::get<16>(command({"docs", "--format", "skill"}).value).format, DocsFormat::kSkill);
  // The comma-separated word and the second occurrence end up in one list, in the order written.
  EXPECT_EQ(std::get<19>(command({"init", "--preset", "python,django", "--preset", "nextjs"}).value)
                .preset,
            (std::vector<PresetChoice>{PresetChoice::kPython, PresetChoice::kDjango,
                                       PresetChoice::kNextjs}));
  // `--to` is left out, so the target format comes from its default, `kNative`.
  ConfigCommand convert =
      std::get<8>(command({"config", "convert", "a", "--config-via-node"}).value);
  EXPECT_EQ(std::get<0>(convert.value).to, ConfigFormat::kNative);
  EXPECT_TRUE(std::get<0>(convert.value).config_via_node);

  struct Refused {
    Args args;
    std::string_view want;
  };
  // `docs` alone fails because its format is required and has no default, unlike that of
  // `summary`. `rules --releases 0` is a proper number but lies below the minimum, so the message
  // gives the range and does not complain of a digit.
  const Refused refused[] = {
      {{"rules", "--releases", "0"},
       "error: invalid value '0' for '--releases <N>': 0 is not in 1..=4294967295\n"},
      {{"docs"},
       "error: the following required arguments were not provided:\n  --format <FORMAT>\n"},
      {{"docs", "--format", "agents"},
       "error: invalid value 'agents' for '--format <FORMAT>'\n"
       "  [possible values: agents-md, contributing, skill, reference]\n"},
      {{"guard", "--mode", "Source"},
       "error: invalid value 'Source' for '--mode <MODE>'\n  [possible values: compiled, "
       "source]\n"},
      {{"config", "convert", "--to", "vz"},
       "error: invalid value 'vz' for '--to <TO>'\n"
       "  [possible values: native, voduvovuru-zarevad]\n"},
  };
  std::istringstream no_input;
  RunContext context;
  context.stdin_stream = &no_input;
  for (const Refused& r : refused) {
    // The first word is enough as a label, but it means that no row may have an empty argument
    // list.
    SCOPED_TRACE(r.args[0]);
    CommandOutput out = dispatch_command(context, r.args);
    EXPECT_EQ(out.exit_code, 3);
    EXPECT_TRUE(out.stderr_text.starts_with(r.want)) << out.stderr_text;
  }
  // Help is an answer and not a refusal, so it is looked for on standard output. The default must
  // be visible there, matching the 3 read from the record above.
  CommandOutput help = dispatch_command(context, Args{"rules", "--help"});
  EXPECT_NE(help.stdout_text.find("--releases <N> "), std::string::npos);
  EXPECT_NE(help.stdout_text.find("[default: 3]"), std::string::npos);
}

// The readers' own errors appear only when matches come from another definition.
TEST(Readers, MissingValuesAndSubcommands) {
  // Takes the options of `fmt` and registers each one without a value. An entry refers to its
  // option by pointer, so the definition is declared before the matches and outlives them.
  CommandSpec fmt_def;
  augment_fmt_args(fmt_def);
  Matches from_fmt;
  for (const OptionSpec& option : fmt_def.options) {
    from_fmt.entry(option);
  }
  // The reader tells an id that is not defined from one that merely was not given. `no_config` is
  // an option of `cruise` that `fmt` lacks, so the mismatch shows up as an error and not as a flag
  // read as false.
  auto cruise_from_fmt = cruise_args_from_arg_matches(from_fmt);
  ASSERT_FALSE(cruise_from_fmt.has_value());
  EXPECT_EQ(cruise_from_fmt.error().message,
            "the following required argument was not provided: no_config");

  CommandSpec cruise_def;
  augment_cruise_args(cruise_def);
  Matches from_cruise;
  for (const OptionSpec& option : cruise_def.options) {
    from_cruise.entry(option);
  }
  // The reverse case: the definition of `cruise` has no `input`, which the `fmt` reader needs.
  auto fmt_from_cruise = read_fmt_args(from_cruise);
  ASSERT_FALSE(fmt_from_cruise.has_value());
  EXPECT_EQ(fmt_from_cruise.error().message,
            "the following required argument was not provided: input");

  // Matches without entries or a subcommand. The same object serves for both a missing value and a
  // missing subcommand.
  Matches empty;
  auto new_args = new_args_from_arg_matches(empty);
  ASSERT_FALSE(new_args.has_value());
  EXPECT_EQ(new_args.error().message, "the following required argument was not provided: title");

  auto none = commands_from_arg_matches(empty);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message, "a subcommand is required but one was not provided");
  EXPECT_EQ(none.error().kind, CliErrorKind::kMissingSubcommand);

  // `lint` is known below `config` only, so the top-level reader must reject it. The nested reader
  // further down must likewise reject `cruise`: each level recognises its own names.
  Matches foreign;
  foreign.set_subcommand("lint", std::make_unique<Matches>());
  auto unknown = commands_from_arg_matches(foreign);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().message, "the subcommand 'lint' wasn't recognized");
  Matches foreign_config;
  foreign_config.set_subcommand("cruise", std::make_unique<Matches>());
  auto unknown_nested = config_command_from_arg_matches(foreign_config);
  ASSERT_FALSE(unknown_nested.has_value());
  EXPECT_EQ(unknown_nested.error().message, "the subcommand 'cruise' wasn't recognized");
}

TEST(DebugText, NamesEveryFieldWithVariantIdentifiers) {
  // `--init` is there because `--preset` is refused without it.
  CruiseArgs a = cruise({"--init", "--preset", "clean-architecture", "--color", "never"});
  std::string text = debug(a);
  EXPECT_TRUE(text.starts_with("CruiseArgs { paths: [], config: ConfigArgs { config: None"));
  // The command line says `clean-architecture`, while the debug text shows the variant's
  // identifier, `CleanArchitecture`.
  EXPECT_NE(text.find("preset: [CleanArchitecture]"), std::string::npos) << text;
  EXPECT_NE(text.find("color: Never"), std::string::npos);
  EXPECT_NE(text.find("known: KnownArgs { ignore_known: None, no_ignore_known: false }"),
            std::string::npos)
      << text;
  // Together with the check of the beginning, this pins the first and last fields, so a field
  // added at the end of the record changes the text expected here.
  EXPECT_TRUE(
      text.ends_with("allow_approximate_gate: false, allow_stale_build: false, staged: false }"));
}

}  // namespace
}  // namespace aw::cli
