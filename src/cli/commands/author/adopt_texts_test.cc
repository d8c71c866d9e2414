// The texts of an adoption: the repository prefix, shell and YAML quoting, the hook, the CI
// files, the Markdown cells, and the expiry of baseline entries.
#include "cli/commands/author/adopt_texts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/testing/temp_folder.h"
#include "cli/commands/author/adopt.h"
#include "cli/commands/author/repository_detection.h"
#include "config/yaml_value.h"
#include "model/json_reader.h"

namespace aw::cli {
namespace {

// White space and trailing slashes are dropped from what git prints, while slashes inside the path
// stay. `up` counts only components that hold a name: "a//b/" keeps its double slash in the prefix
// yet gives "../../", not three steps. An empty prefix gives an empty `up`, which stands for the
// repository root.
TEST(AdoptTexts, RepositoryPrefix) {
  struct Case {
    std::string_view printed, prefix, up;
  };
  const Case cases[] = {
      {"", "", ""},
      {"packages/web/\n", "packages/web", "../../"},
      {"  packages/web  ", "packages/web", "../../"},
      {"a//", "a", "../"},
      {"a//b/", "a//b", "../../"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    // The defaulted == compares both fields, so a right prefix with a wrong number of "../" still
    // fails.
    EXPECT_EQ(repository_prefix_from_git(c.printed),
              (RepositoryPrefix{std::string(c.prefix), std::string(c.up)}));
  }
}

TEST(AdoptTexts, ShellWordsAndHookCommand) {
  EXPECT_EQ(shell_word("src"), "src");
  EXPECT_EQ(shell_word("packages/web-1.2"), "packages/web-1.2");
  EXPECT_EQ(shell_word("a b"), "'a b'");
  // A single quote can't be escaped inside single quotes in sh, so the word closes its quotes,
  // adds \' and opens them again: it's becomes 'it'\''s'. The doubled backslash here is only C++
  // escaping.
  EXPECT_EQ(shell_word("it's"), "'it'\\''s'");
  EXPECT_EQ(shell_word("$(x);#"), "'$(x);#'");
  // An empty word left bare would vanish from the command line and shift the arguments after it.
  EXPECT_EQ(shell_word(""), "''");
  // The repository's node_modules/.bin comes before the path, in the root and in the folder the
  // gate runs in; without a program the hook fails with a line saying how to install it.
  const std::string gate =
      "if command -v archwarden >/dev/null 2>&1; then archwarden cruise --staged --config "
      "archwarden.yaml --output-type err ";
  // Built from not_installed_message() itself, so rewording that message doesn't break this test.
  // The `exit 1` is what stops the commit, since the echo before it succeeds.
  const std::string missing =
      "; else echo " + shell_word(not_installed_message()) + " >&2; exit 1; fi";
  // $PWD must stay unexpanded in the hook's text, because the shell fills it in when the hook
  // runs. The same assignment thus names a different folder after a cd.
  const std::string local = "PATH=\"$PWD/node_modules/.bin:$PATH\"";
  // The first assignment adds the bin folder of the repository root, the second that of
  // packages/web, which is then searched first. The parentheses run all of it in a subshell, so
  // neither the cd nor the changed PATH reaches later lines of the same hook. The `exit 1` leaves
  // that subshell with a failure.
  EXPECT_EQ(
      adoption_hook_command({"src"}, repository_prefix_from_git("packages/web/")),
      "(" + local + " && cd packages/web && " + local + " && " + gate + "src" + missing + ")");
  // An empty prefix needs no cd and only one PATH assignment. Each path is quoted by itself, so
  // the gate gets two arguments, apps and "my libs".
  EXPECT_EQ(adoption_hook_command({"apps", "my libs"}, {}),
            "(" + local + " && " + gate + "apps 'my libs'" + missing + ")");
  // A folder beginning with "-" is not read as an option of cd.
  EXPECT_EQ(adoption_hook_command({"src"}, repository_prefix_from_git("-x")),
            "(" + local + " && cd ./-x && " + local + " && " + gate + "src" + missing + ")");
  // The gate is looked up on the path alone; npx could fetch a package from the registry when none
  // is installed.
  EXPECT_EQ(adoption_hook_command({"src"}, {}).find("npx"), std::string::npos);
}

// Round trip: each text is written as the value of a key and read back by the configuration's own
// YAML reader. The texts cover words that would turn into other types (yes, null, 012, -1, .5, ~),
// characters with a meaning in YAML, and control or line-separator characters.
TEST(AdoptTexts, YamlValuesReadBackAsWritten) {
  const std::string_view texts[] = {
      "packages/web",
      "--config archwarden.yaml src",
      "a: b",
      "a #b",
      "#x",
      "'q'",
      "yes",
      "null",
      "012",
      "- x",
      "[x]",
      "x\ny",
      "tab\tand\x7f",
      "c1 \xc2\x85 \xc2\x9f",
      "sep \xe2\x80\xa8",
      "corepack enable && pnpm install",
      "-1",
      ".5",
      "~",
      "a:",
      "{x}",
      "*ref",
      "&anchor",
      "!tag",
  };
  for (std::string_view text : texts) {
    SCOPED_TRACE(text);
    const std::string document = "k: " + yaml_block_value(text) + "\n";
    Result<model::JsonValue> ours = config::yaml_to_json_value(document);
    ASSERT_TRUE(ours.has_value()) << ours.error().message;
    const model::JsonValue* value = ours->find("k");
    ASSERT_NE(value, nullptr);
    // Tells the string "null" or "-1" from a null or a number, which is what missing quotes would
    // give.
    ASSERT_TRUE(value->is_string());
    EXPECT_EQ(value->as_string(), text);
  }
  // The round trip would also pass if everything were quoted, so these two pin that harmless texts
  // stay plain, even one that begins with "--".
  EXPECT_EQ(yaml_block_value("packages/web"), "packages/web");
  EXPECT_EQ(yaml_block_value("--config archwarden.yaml src"), "--config archwarden.yaml src");
  EXPECT_EQ(yaml_safe_json("[\"a\x7f\",\"\xc2\x85\"]"), "[\"a\\u007f\",\"\\u0085\"]");
}

TEST(AdoptTexts, HookText) {
  // The command does not contain "archwarden", so the results below show that an old gate line is
  // wholly gone and not merely extended.
  const std::string line = "npx x";
  EXPECT_EQ(adoption_hook_text(HookFolder::kHusky, std::nullopt, line), "npx x\n");
  // An empty file is treated like a missing one, without a blank first line.
  EXPECT_EQ(adoption_hook_text(HookFolder::kHusky, std::string(""), line), "npx x\n");
  // A last line without a line break gets one first, else the command would be glued on as "npm
  // testnpx x". With the break already there, as in the next case, no blank line is added.
  EXPECT_EQ(adoption_hook_text(HookFolder::kHusky, std::string("npm test"), line),
            "npm test\nnpx x\n");
  EXPECT_EQ(adoption_hook_text(HookFolder::kHusky, std::string("npm test\n"), line),
            "npm test\nnpx x\n");
  // Replacing touches only the line's own text: the file had no final line break and still has
  // none.
  EXPECT_EQ(adoption_hook_text(HookFolder::kHusky, std::string("archwarden cruise src"), line),
            "npx x");
  // The new command takes the old line's place. Appended at the end it would stand after `exit 0`
  // and never run.
  EXPECT_EQ(
      adoption_hook_text(HookFolder::kHusky,
                         std::string("npm test\n(cd a && archwarden cruise b)\nexit 0\n"), line),
      "npm test\nnpx x\nexit 0\n");
  EXPECT_EQ(adoption_hook_text(HookFolder::kGithooks, std::nullopt, line),
            "#!/bin/sh\n# The architecture gate before each commit, written by `archwarden "
            "adopt`.\n# Enable it once per clone: git config core.hooksPath .githooks\nnpx x\n");
}

TEST(AdoptTexts, CiFileSteps) {
  CiSettings npm_settings;
  // Differs from the default "main", so the check on `branches` shows that the setting is used.
  npm_settings.branch = "master";
  npm_settings.manager = PackageManager::kNpm;
  const AdoptionFile npm = render_ci_file(CiSystem::kGithub, {"src"}, {}, npm_settings);
  EXPECT_EQ(npm.path, ".github/workflows/archwarden.yml");
  EXPECT_NE(npm.text.find("  push:\n    branches: [master]\n"), std::string::npos);
  EXPECT_NE(npm.text.find("      - uses: actions/setup-node@v4\n        with:\n          "
                          "node-version: 22\n      - run: npm ci --ignore-scripts\n"),
            std::string::npos);
  EXPECT_EQ(npm.text.find("working-directory"), std::string::npos);
  // No published action or package: the program is built at its version's tag, once per cache.
  EXPECT_NE(npm.text.find("git clone --depth 1 --branch v0.1.2 "), std::string::npos);
  // The cache step's output is 'true' only for an exact hit and may be empty otherwise, so the
  // build is skipped on "not 'true'" and not run on "'false'".
  EXPECT_NE(npm.text.find("        if: steps.archwarden-cache.outputs.cache-hit != 'true'\n"),
            std::string::npos);
  // Matching the end of the text also pins the order: the gate is the last step, after the
  // dependencies and the program are in place.
  EXPECT_TRUE(npm.text.ends_with(
      "      - run: archwarden cruise --config archwarden.yaml --output-type github-annotations "
      "src\n        timeout-minutes: 10\n"));
  EXPECT_EQ(npm.text.find("uses: archwarden"), std::string::npos);
  EXPECT_EQ(npm.text.find("dotnet"), std::string::npos);
  // Without a package manager there are no dependencies to install, so the Node setup is left out
  // too.
  CiSettings none_settings;
  const AdoptionFile none = render_ci_file(CiSystem::kGithub, {"src"}, {}, none_settings);
  EXPECT_EQ(none.text.find("setup-node"), std::string::npos);
  // A branch name YAML would read otherwise is quoted.
  none_settings.branch = "yes";
  // YAML 1.1 readers take a bare yes for a boolean, and the filter would then not name the branch.
  EXPECT_NE(render_ci_file(CiSystem::kGithub, {"src"}, {}, none_settings)
                .text.find("    branches: [\"yes\"]\n"),
            std::string::npos);
  CiSettings azure_settings;
  azure_settings.manager = PackageManager::kYarnRc;
  azure_settings.dotnet = DotnetBuild{"8.0.100", "Shop.sln", "Release"};
  const AdoptionFile azure = render_ci_file(CiSystem::kAzure, {"apps", "libs"},
                                            repository_prefix_from_git("a/b"), azure_settings);
  // The file belongs at the repository root, but its path is relative to the working directory
  // a/b, hence two steps up.
  EXPECT_EQ(azure.path, "../../azure-pipelines.archwarden.yml");
  // Corepack has to come first, as it provides the yarn the repository asks for; && lets its
  // failure fail the step. Here `--mode=skip-build` does what `--ignore-scripts` does for npm.
  EXPECT_NE(azure.text.find("      - script: corepack enable && yarn install --immutable "
                            "--mode=skip-build\n        displayName: dependencies\n        "
                            "workingDirectory: a/b\n"),
            std::string::npos);
  EXPECT_NE(azure.text.find("      - script: dotnet build Shop.sln --configuration Release\n"
                            "        displayName: dotnet build\n        workingDirectory: a/b\n"),
            std::string::npos);
  // The version is spelled out, here and in the clone's tag above, so both expectations have to
  // change when the program's version does.
  EXPECT_NE(azure.text.find("        displayName: install archwarden 0.1.2\n"), std::string::npos);
  // Jobs run in parallel unless told otherwise, so the gate's job must wait for the one that
  // builds the program.
  EXPECT_NE(azure.text.find("    dependsOn: build_archwarden\n"), std::string::npos);
  EXPECT_EQ(azure.text.find("npx"), std::string::npos);
  EXPECT_TRUE(azure.text.ends_with(
      "      - script: archwarden cruise --config archwarden.yaml --output-type "
      "azure-devops apps libs\n        displayName: archwarden\n        timeoutInMinutes: 10\n"
      "        workingDirectory: a/b\n"));
}

TEST(AdoptTexts, HookManagerEntries) {
  // Each entry is read back by the reader of its file; the command comes back as written.
  const std::string command = "(PATH=\"$PWD/x:$PATH\" && echo 'it''s' >&2)";
  struct Case {
    std::string_view manager, key;
  };
  // Checks that both YAML entries parse and hold their key. The command's value is compared
  // further down, for lefthook and simple-git-hooks.
  for (const Case& c : {Case{"lefthook", "run"}, Case{"pre-commit", "entry"}}) {
    SCOPED_TRACE(c.manager);
    Result<model::JsonValue> read =
        config::yaml_to_json_value(hook_manager_entry(c.manager, command));
    ASSERT_TRUE(read.has_value()) << read.error().message;
    const std::string text = hook_manager_entry(c.manager, command);
    EXPECT_NE(text.find(std::string(c.key) + ": "), std::string::npos);
  }
  Result<model::JsonValue> lefthook =
      config::yaml_to_json_value(hook_manager_entry("lefthook", command));
  ASSERT_TRUE(lefthook.has_value());
  EXPECT_EQ(
      lefthook->find("pre-commit")->find("commands")->find("archwarden")->find("run")->as_string(),
      command);
  // The entry is a bare `"key": value` pair, ready for pasting among others in package.json, so it
  // needs braces around it to parse as a document.
  Result<model::JsonValue> simple =
      model::parse_json("{" + hook_manager_entry("simple-git-hooks", command) + "}");
  ASSERT_TRUE(simple.has_value()) << simple.error().message;
  EXPECT_EQ(simple->find("simple-git-hooks")->find("pre-commit")->as_string(), command);
}

TEST(AdoptTexts, MarkdownCells) {
  // An unescaped "|" would start a new column, and a line break would end the table row.
  EXPECT_EQ(markdown_cell("a|b\nc"), "a\\|b c");
  const std::vector<model::JsonValue> none;
  // Without rows the page ends right after the separator of its five columns.
  const std::string page = render_rules_page({}, none, "./x.json");
  EXPECT_TRUE(page.ends_with("| --- | --- | --- | --- | --- |\n"));
}

// The steps share one folder and build on each other, so the order of the calls matters: each
// expectation sees every file and folder left by the steps before it.
TEST(AdoptDetection, LockFilesAndHookRunner) {
  const base::testing::TempFolder folder("aw-adopt-detection");
  const std::string root = folder.root().string();
  auto touch = [&](const std::string& name, std::string_view text = "") {
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the next check. Opening it truncates, which lets later calls replace package.json.
    std::ofstream(root + "/" + name) << text;
  };
  EXPECT_EQ(detect_package_manager(root), std::nullopt);
  std::filesystem::create_directories(root + "/package-lock.json");  // a folder: no lock file
  touch("yarn.lock");
  std::filesystem::create_directories(root + "/.yarnrc.yml");
  // A folder named .yarnrc.yml does not count either, so yarn.lock alone decides. Once it is a
  // regular file, the answer turns to kYarnRc.
  EXPECT_EQ(detect_package_manager(root), PackageManager::kYarn);
  std::filesystem::remove(root + "/.yarnrc.yml");
  touch(".yarnrc.yml");
  EXPECT_EQ(detect_package_manager(root), PackageManager::kYarnRc);
  std::filesystem::remove(root + "/package-lock.json");
  touch("package-lock.json");
  touch("pnpm-lock.yaml");
  // Lock files of npm, yarn and pnpm are all present now, and pnpm wins.
  EXPECT_EQ(detect_package_manager(root), PackageManager::kPnpm);
  EXPECT_FALSE(uses_simple_git_hooks(root));
  touch("package.json", "[1]");
  // Valid JSON whose root is not an object is answered with false, not an error.
  EXPECT_FALSE(uses_simple_git_hooks(root));
  touch("package.json", R"({"devDependencies": {"simple-git-hooks": "2"}})");
  // Being listed as a dependency is not enough; the top-level key decides, and its mere presence
  // counts, even with a null value.
  EXPECT_FALSE(uses_simple_git_hooks(root));
  touch("package.json", R"({"simple-git-hooks": null})");
  EXPECT_TRUE(uses_simple_git_hooks(root));
  // None of the folders it looks for exists yet, so the whole working directory is the path.
  EXPECT_EQ(detect_repository_layout(root).paths, std::vector<std::string>{"."});
  std::filesystem::create_directories(root + "/libs");
  std::filesystem::create_directories(root + "/apps");
  // libs was created first, so the order of the result does not follow creation.
  EXPECT_EQ(detect_repository_layout(root).paths, (std::vector<std::string>{"apps", "libs"}));
}

TEST(AdoptionExpiry, DatesAndDays) {
  const base::CivilDate run{2026, 1, 1};
  struct Case {
    std::optional<std::string> expires;
    std::string want;  // the date, or the error text
  };
  // No value means 90 days: 31 to February 1, 28 to March 1, 31 to April 1. The run date itself is
  // still accepted; only earlier dates are refused. 2147483647, the largest signed 32-bit number,
  // is read as days and fails in the date sum, while one more is no longer a number of days and
  // gets the other message. 2027 has no February 29, 2028 has.
  const Case cases[] = {
      {std::nullopt, "2026-04-01"},
      {"30", "2026-01-31"},
      {"+30", "2026-01-31"},
      {"0030", "2026-01-31"},
      {"2020-01-01",
       "--expires `2020-01-01` lies in the past, so every entry would have expired; give a later "
       "date (YYYY-MM-DD) or a number of days"},
      {"2026-01-01", "2026-01-01"},
      {"2147483647", "the date overflows"},
      {"2147483648", "--expires `2147483648`: give a date (YYYY-MM-DD) or a number of days"},
      {"-3", "--expires `-3`: give a date (YYYY-MM-DD) or a number of days"},
      {"3d", "--expires `3d`: give a date (YYYY-MM-DD) or a number of days"},
      {"+", "--expires `+`: give a date (YYYY-MM-DD) or a number of days"},
      {"", "--expires ``: give a date (YYYY-MM-DD) or a number of days"},
      {"2026-2-03", "--expires `2026-2-03`: give a date (YYYY-MM-DD) or a number of days"},
      {"2027-02-29", "--expires `2027-02-29`: give a date (YYYY-MM-DD) or a number of days"},
      {"2028-02-29", "2028-02-29"},
      {"95000000", "+262127-03-03"},  // CPython, shifted by whole 400-year cycles
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expires.value_or("(none)"));
    auto got = resolve_adoption_expiry(run, c.expires);
    // The result holds either a date or the error text; both are compared with the same `want`.
    if (auto* date = std::get_if<base::CivilDate>(&got)) {
      EXPECT_EQ(base::format_date(*date), c.want);
    } else {
      EXPECT_EQ(std::get<std::string>(got), c.want);
    }
  }
  // The default term can overflow too: 90 days from 262142-12-01 lead into the year 262143.
  EXPECT_EQ(std::get<std::string>(resolve_adoption_expiry({262142, 12, 1}, std::nullopt)),
            "the date overflows");
}

}  // namespace
}  // namespace aw::cli

namespace aw::cli {
namespace {

// A git that cannot answer.
class NoGit : public base::ProcessRunner {
 public:
  // Fails the call itself, as when git can't be started, rather than returning a result with a
  // non-zero exit code.
  Result<base::ProcessResult> run(const base::ProcessRequest&) const override {
    return fail(ErrorKind::kIo, "git: not found");
  }
};

TEST(AdoptionEntries, OnePerFindingThatIsNotKnown) {
  std::istringstream no_input;
  RunContext context{"/nonexistent", "", base::CivilDate{2026, 1, 1}, &no_input};
  model::Violation known;
  known.from = "a.js";
  known.to = "b.js";
  // The ignore severity marks a finding that is already known; it gets no second entry, so only
  // `plain` remains of the two.
  known.rule = {"r", model::Severity::kIgnore};
  model::Violation plain;
  plain.from = "a.js";
  plain.to = "c.js";
  plain.type = model::ViolationType::kDependency;
  plain.rule = {"r", model::Severity::kWarn};
  // With no expiry given and no answer from git, the entry falls back to the run date plus 90
  // days, 2026-04-01, and to the owner "unowned".
  auto built =
      adoption_baseline_entries(context, {known, plain}, std::nullopt, std::nullopt, NoGit());
  auto& entries = std::get<std::vector<model::JsonValue>>(built);
  ASSERT_EQ(entries.size(), 1u);
  // The whole text is compared, so key order and comments count. Paths without blanks are joined
  // into one string, and `allowEmpty` is absent because its list is empty.
  EXPECT_EQ(render_adoption_configuration("./x.json", {"src", "lib"}, entries, {}, "2026-01-01"),
            "# archwarden.yaml, written by `archwarden adopt` on 2026-01-01.\n"
            "# The rules are ./x.json's, unchanged; this file adds the findings present today\n"
            "# as known violations, each with an owner and an expiry. Fix them before they "
            "expire.\nextends: \"./x.json\"\noptions:\n"
            "  # What a command cruises when it is named no paths: what adopt proved.\n"
            "  args: \"src lib\"\n  knownViolations:\n"
            "    - {\"id\":null,\"type\":\"dependency\",\"from\":\"a.js\",\"to\":\"c.js\",\"rule\":"
            "{\"name\":\"r\",\"severity\":\"warn\"},\"expires\":\"2026-04-01\",\"owner\":"
            "\"unowned\"}\n");
  // A path holding a blank is written in a list, which a cruise reads as one path.
  const std::string spaced = render_adoption_configuration("./x.json", {"my src"}, {}, {}, "d");
  EXPECT_NE(spaced.find("\n  args: [\"my src\"]\n"), std::string::npos);
  // The expiry is resolved first, so a bad one fails without findings too.
  auto refused = adoption_baseline_entries(context, {}, std::string("3d"), std::nullopt, NoGit());
  EXPECT_EQ(std::get<CommandOutput>(refused).exit_code, 3);
}

}  // namespace
}  // namespace aw::cli
