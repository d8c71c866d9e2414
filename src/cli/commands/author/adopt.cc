// `adopt`: puts an existing voduvovuru-zarevad configuration behind a gate that passes today.
// It cruises the repository, writes archwarden.yaml extending the configuration with today's
// findings as known violations, proves the gate with it, adds a commit hook, a CI file and a
// rules page, and offers the files on a branch with a pull request.
#include "cli/commands/author/adopt.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <filesystem>
#include <variant>

#include "base/clock.h"
#include "base/file_io.h"
#include "base/git_process.h"
#include "base/text.h"
#include "base/utf8.h"
#include "cli/command_table.h"
#include "cli/commands.h"
#include "cli/commands/author/adopt_texts.h"
#include "cli/commands/author/init.h"
#include "cli/commands/author/repository_detection.h"
#include "cli/commands/rule_sentences.h"
#include "cli/cruise_args.h"
#include "cli/output_target.h"
#include "cli/progress.h"
#include "cli/run/config_loading.h"
#include "cli/run/configuration_source.h"
#include "cli/run/cruise_options.h"
#include "cli/run/evaluation.h"
#include "cli/run/options_used.h"
#include "config/config_file.h"
#include "config/known_violations_file.h"
#include "model/record_codec.h"
#include "model/vocab.h"
#include "report/reporters.h"

namespace aw::cli {

namespace {

// Adoption is a chain that holds its files back until the gate is proven. `run_adoption` settles
// the configuration, expiry and paths, cruises once to collect findings, renders a configuration
// that lists them, loads that text back and cruises again. Only if the second run passes are the
// files written and then offered on a branch. Steps that can end the command hand up a finished
// `CommandOutput` in an optional or a variant, and the caller returns it as it is. The git and gh
// calls made here go through the `ProcessRunner` that the caller passes in.
constexpr std::string_view kBranch = "archwarden/adopt";
// Used both as the commit message and as the title of the pull request.
constexpr std::string_view kTitle = "Adopt the archwarden architecture gate";

// The callers pass 3 for input or a configuration they refuse, and 2 for a trial run that fails or
// a gate that does not pass.
CommandOutput adopt_failure(std::string_view message, std::uint8_t code) {
  CommandOutput out;
  out.stderr_text = fmt::format("archwarden adopt: {}\n", message);
  out.exit_code = code;
  return out;
}

std::string forward_slashes(std::string text) {
  for (char& c : text) {
    if (c == '\\') {
      c = '/';
    }
  }
  return text;
}

// The configuration as `extends` names it from the working directory: relative, climbing with
// "../" when it lies elsewhere, and always beginning with "./".
std::string extends_text(const std::string& cwd, const std::string& found) {
  // Both paths are normalized first, because `lexically_relative` compares components as text and
  // never looks at the disk. With the working directory /repo/app, the file /repo/base.json
  // becomes "../base.json" and ends up as "./../base.json".
  const std::filesystem::path file = std::filesystem::path(found).lexically_normal();
  const std::filesystem::path folder = std::filesystem::path(cwd).lexically_normal();
  std::filesystem::path relative = file.lexically_relative(folder);
  // A relative path cannot be expressed from an absolute folder, and `lexically_relative` gives an
  // empty path when it finds no answer; in both cases the file's own path is kept.
  if (!file.is_absolute() || relative.empty()) {
    relative = file;
  }
  std::string text = forward_slashes(relative.generic_string());
  // Leading "./" parts are removed before one is put back, so the prefix never doubles.
  while (text.starts_with("./")) {
    text.erase(0, 2);
  }
  return "./" + text;
}

// Exactly one of the two is set, so callers test `failure` first and may then dereference
// `result`.
struct TrialRun {
  std::optional<run::EvaluatedResult> result;
  std::optional<CommandOutput> failure;
};

TrialRun adoption_trial_run(const RunContext& context,
                            const run::EffectiveConfiguration& configuration,
                            const std::vector<std::string>& paths) {
  run::RunOptions options;
  options.options_used = run::build_options_used(&configuration.config, context, "err", "-");
  options.paths = paths;
  options.liveness = true;
  StageRecorder log(ProgressMode::kNone);
  run::RunResult<run::EvaluatedResult> evaluated =
      run::extract_and_evaluate(context, configuration, options, log);
  TrialRun out;
  if (!evaluated.has_value()) {
    out.failure = adopt_failure(run::display_run_error(*evaluated.error), 2);
    return out;
  }
  out.result = std::move(*evaluated.value);
  return out;
}

// The baseline and the later gate check both read their violations through this function, so they
// count the same set: the unfiltered document where there is one, the plain document otherwise.
const model::GraphDocument& evaluated_document(const run::EvaluatedResult& result) {
  return result.unfiltered ? *result.unfiltered : result.document;
}

// A cycle or via list with each step cut to its `name`: an entry matches a violation by the
// names of its steps alone, and their dependency types would make every entry of a long cycle
// a kilobyte and more.
model::JsonValue names_only(model::JsonValue steps) {
  if (!steps.is_array()) {
    return steps;
  }
  for (model::JsonValue& step : steps.as_array()) {
    // A step that is no object or has no name is left whole.
    if (const model::JsonValue* name = step.is_object() ? step.find("name") : nullptr) {
      model::JsonObject kept;
      // `name` points into `step`, so it has to be copied into `kept` before the step is
      // overwritten.
      kept.append_new("name", *name);
      step = model::JsonValue(std::move(kept));
    }
  }
  return steps;
}

// Folds the paths into the configuration as a cruise over them would.
std::optional<CommandOutput> apply_paths(const RunContext& context,
                                         run::EffectiveConfiguration& configuration,
                                         const std::vector<std::string>& paths) {
  // Only the paths are set; the other options keep the defaults of a cruise without flags. Both
  // trial runs are prepared through here, so they cover the same files.
  CruiseArgs cruise;
  cruise.paths = paths;
  if (Status applied = run::apply_cruise_args(configuration, cruise, context);
      !applied.has_value()) {
    return adopt_failure(applied.error().message, 3);
  }
  return std::nullopt;
}

std::string pick_hook_manager_file(const std::string& root) {
  for (const char* name : {"lefthook.yml", ".lefthook.yml", "lefthook.yaml", ".lefthook.yaml"}) {
    if (is_regular_file(root + "/" + name)) {
      return "lefthook";
    }
  }
  // Empty text means no lefthook file was found, which `detect_hook_manager` takes as the cue to
  // try the next tool.
  return {};
}

// The rows of the rules page: forbidden, allowed, then required rules, in configuration order.
std::vector<RulesPageRow> rules_page_rows(const config::Configuration& configuration) {
  std::vector<RulesPageRow> rows;
  // A missing comment or fix becomes empty text, so each rule gives exactly one row.
  auto add = [&rows](RuleFamily family, const std::vector<config::Rule>& list) {
    for (const config::Rule& rule : list) {
      rows.push_back(RulesPageRow{std::string(rule.display_name()),
                                  render_rule_sentence(family, rule), rule.comment.value_or(""),
                                  rule.fix.value_or("")});
    }
  };
  add(RuleFamily::kForbidden, configuration.forbidden);
  add(RuleFamily::kAllowed, configuration.allowed);
  add(RuleFamily::kRequired, configuration.required);
  return rows;
}

// The branch, the commit of the written files, the push and the pull request; every outcome is
// one sentence for the report, none a failure of the command.
std::string offer_for_review(const RunContext& context,
                             const std::vector<std::string>& files,
                             const std::string& body,
                             const base::ProcessRunner& runner) {
  // An empty optional means that git failed, while success without output gives an empty string.
  // The `!git(...)` tests below therefore react to failure only.
  auto git = [&](std::vector<std::string> args) {
    return run_git_capture(context.cwd, args, runner);
  };
  std::optional<std::string> inside =
      git({"--no-optional-locks", "rev-parse", "--is-inside-work-tree"});
  // Inside the .git folder this query succeeds but prints "false", so the text is compared as well
  // as the outcome.
  if (!inside || *inside != "true") {
    return "not a git repository: commit the files above yourself\n";
  }
  // Creating the branch fails when it exists already, for example after an earlier adoption. The
  // written files then stay uncommitted in the working tree.
  if (!git({"checkout", "-b", std::string(kBranch)})) {
    return fmt::format(
        "could not create the branch {} (does it exist already?); commit the files above "
        "yourself\n",
        kBranch);
  }
  // Both commands name the files after "--", so changes the user had staged elsewhere stay out of
  // this commit. The add has to come first, because a commit by path does not know files git has
  // never tracked.
  std::vector<std::string> add = {"add", "--"};
  std::vector<std::string> commit = {"commit", "-m", std::string(kTitle), "--"};
  for (const std::string& file : files) {
    add.push_back(file);
    commit.push_back(file);
  }
  if (!git(add) || !git(commit)) {
    return fmt::format("could not commit on {}; commit the files above yourself\n", kBranch);
  }
  std::optional<std::string> remotes = git({"remote"});
  // `git remote` succeeds with empty output when no remote is set up, so success alone proves
  // nothing.
  const bool has_remote = remotes && !remotes->empty();
  base::ProcessRequest version;
  version.argv = {"gh", "--version"};
  version.cwd = context.cwd;
  Result<base::ProcessResult> gh_version = runner.run(version);
  // Asking gh for its version shows whether it is installed and starts, before anything is pushed.
  // If the remote and gh are both missing, the sentence names the remote.
  const bool gh_usable = gh_version.has_value() && gh_version->succeeded();
  if (!has_remote || !gh_usable) {
    return fmt::format("committed on {}; push it and open a pull request (no {} found)\n", kBranch,
                       has_remote ? "gh" : "remote");
  }
  // The push comes before the pull request because gh is told the head branch by name and needs it
  // on the remote.
  if (!git({"push", "-u", "origin", std::string(kBranch)})) {
    return fmt::format("committed on {}, but the push failed; push it and open a pull request\n",
                       kBranch);
  }
  base::ProcessRequest create;
  create.argv = {
      "gh",     "pr", "create", "--head", std::string(kBranch), "--title", std::string(kTitle),
      "--body", body};
  create.cwd = context.cwd;
  Result<base::ProcessResult> opened = runner.run(create);
  if (!opened.has_value() || !opened->succeeded()) {
    return fmt::format("pushed {}; open the pull request by hand (gh pr create failed)\n", kBranch);
  }
  // On success gh prints the address of the new pull request, which completes the sentence.
  return "opened " + base::utf8_lossy(opened->stdout_bytes);
}

// A regular file (no link) at `path` that reads as a known-violations file.
bool earlier_known_violations_file(const std::string& cwd, const std::string& path) {
  struct stat st {};
  // `lstat` does not follow links, so a symbolic link at the path answers false even when its
  // target is a proper file.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return false;
  }
  return config::read_known_violations_file(path, cwd).has_value();
}

}  // namespace

std::optional<std::string> state_folders_ignore_note(const std::string& cwd,
                                                     const base::ProcessRunner& runner) {
  // The caches and the guard's findings are written beside the configuration and would show as
  // untracked files, which some pre-commit checks refuse.
  std::optional<std::string> inside =
      run_git_capture(cwd, {"rev-parse", "--is-inside-work-tree"}, runner);
  if (!inside || *inside != "true") {
    return std::nullopt;
  }
  for (const char* folder : {".graph/cache/", ".graph/warm/", ".graph/guard/"}) {
    // `check-ignore` succeeds only for an ignored path. The first folder that is not ignored
    // returns the note, which names all three, so there is never more than one.
    if (!run_git_capture(cwd, {"check-ignore", "-q", folder}, runner)) {
      return std::string(
          "Add .graph/cache/, .graph/warm/ and .graph/guard/ to .gitignore: archwarden keeps its "
          "caches and the guard's findings there, and they belong to no commit");
    }
  }
  return std::nullopt;
}

// Gives the trimmed output of a git command, or nothing both when the process could not be run and
// when it ended with a failure. The trimming lets callers compare with "true" although git ends
// its line with a newline.
std::optional<std::string> run_git_capture(const std::string& cwd,
                                           const std::vector<std::string>& args,
                                           const base::ProcessRunner& runner) {
  base::ProcessRequest request;
  request.argv = {"git"};
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  request.cwd = cwd;
  Result<base::ProcessResult> result = base::run_git_process(runner, std::move(request));
  if (!result.has_value() || !result->succeeded()) {
    return std::nullopt;
  }
  return std::string(base::trim_unicode_white_space(base::utf8_lossy(result->stdout_bytes)));
}

// Reads the expiry in a fixed order: absent means 90 days from the run date, then a plain date is
// tried, then a number of days. The variant holds either the date or the message for the user. The
// run date is a parameter, so the same arguments always give the same answer.
std::variant<base::CivilDate, std::string> resolve_adoption_expiry(
    const base::CivilDate& run_date, const std::optional<std::string>& expires) {
  const std::int64_t today = base::days_from_civil(run_date);
  auto add_days = [today](std::int64_t days) -> std::optional<base::CivilDate> {
    const base::CivilDate date = base::civil_from_days(today + days);
    // A result outside the supported years becomes an empty optional, which both callers report as
    // an overflow.
    if (date.year > base::kMaxYear || date.year < base::kMinYear) {
      return std::nullopt;
    }
    return date;
  };
  if (!expires) {
    std::optional<base::CivilDate> date = add_days(90);
    if (!date) {
      return std::string("the date overflows");
    }
    return *date;
  }
  const std::string& text = *expires;
  if (std::optional<base::CivilDate> date = parse_plain_date(text)) {
    // Entries that have expired already would fail the gate they were written to pass; one that
    // expires today still applies today.
    if (base::days_from_civil(*date) < today) {
      return fmt::format(
          "--expires `{}` lies in the past, so every entry would have expired; give a later date "
          "(YYYY-MM-DD) or a number of days",
          text);
    }
    return *date;
  }
  std::string_view digits = text;
  // "30" and "+30" mean the same. A lone "+" leaves no digits and ends at the format message, and
  // "0" means the run date itself.
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
  }
  bool number = !digits.empty();
  std::int64_t days = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      number = false;
      break;
    }
    days = days * 10 + (c - '0');
    // The limit is checked after every digit, so `days` is below 2147483648 before each
    // multiplication and cannot overflow 64 bits. The largest accepted count is 2147483647; a
    // longer number gets the format message.
    if (days >= 2147483648LL) {
      number = false;
      break;
    }
  }
  if (number) {
    if (std::optional<base::CivilDate> date = add_days(days)) {
      return *date;
    }
    return std::string("the date overflows");
  }
  return fmt::format("--expires `{}`: give a date (YYYY-MM-DD) or a number of days", text);
}

// Resolves the expiry only for its error. It gives the early check in `run_adoption` and the entry
// builder the same message and exit code, and returns nothing when the expiry is accepted.
std::optional<CommandOutput> refused_adoption_expiry(const base::CivilDate& run_date,
                                                     const std::optional<std::string>& expires) {
  auto expiry = resolve_adoption_expiry(run_date, expires);
  const std::string* error = std::get_if<std::string>(&expiry);
  if (error == nullptr) {
    return std::nullopt;
  }
  CommandOutput out;
  out.stderr_text = fmt::format("archwarden: {}\n", *error);
  out.exit_code = 3;
  return out;
}

std::optional<base::CivilDate> parse_plain_date(std::string_view text) {
  // The length and both dashes are checked first, so the fixed offsets below stay inside the text
  // and a short form such as a one-digit month is refused.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
    return std::nullopt;
  }
  unsigned numbers[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8};
  const std::size_t lengths[3] = {4, 2, 2};
  for (int part = 0; part < 3; ++part) {
    for (std::size_t i = starts[part]; i < starts[part] + lengths[part]; ++i) {
      if (text[i] < '0' || text[i] > '9') {
        return std::nullopt;
      }
      numbers[part] = numbers[part] * 10 + static_cast<unsigned>(text[i] - '0');
    }
  }
  const base::CivilDate date{numbers[0], numbers[1], numbers[2]};
  // The conversion to days and back exposes a day its month does not have: 30 February comes back
  // as a day in March and no longer matches. The range tests stand first, so the conversion only
  // sees a month from 1 to 12 and a day of at least 1.
  if (date.month < 1 || date.month > 12 || date.day < 1 ||
      base::civil_from_days(base::days_from_civil(date)) != date) {
    return std::nullopt;
  }
  return date;
}

// Turns violations into known-violation entries in their given order, all with the same expiry and
// owner. The other alternative of the variant is the finished refusal when the expiry cannot be
// used.
std::variant<std::vector<model::JsonValue>, CommandOutput> adoption_baseline_entries(
    const RunContext& context,
    const std::vector<model::Violation>& violations,
    const std::optional<std::string>& expires,
    const std::optional<std::string>& owner,
    const base::ProcessRunner& runner) {
  auto expiry = resolve_adoption_expiry(context.date, expires);
  if (std::holds_alternative<std::string>(expiry)) {
    // The same arguments were refused just above, so this call has an output to dereference.
    return *refused_adoption_expiry(context.date, expires);
  }
  const std::string expires_text = base::format_date(std::get<base::CivilDate>(expiry));
  std::string who;
  // An owner given by the caller wins as it is, even an empty one. Otherwise git's user name is
  // taken, and "unowned" stands in when git has none or an empty one.
  if (owner) {
    who = *owner;
  } else if (std::optional<std::string> name = run_git_capture(
                 context.cwd, {"--no-optional-locks", "config", "user.name"}, runner);
             name && !name->empty()) {
    who = *name;
  } else {
    who = "unowned";
  }
  std::vector<model::JsonValue> entries;
  for (const model::Violation& violation : violations) {
    // Ignored violations get no entry, so the list can be shorter than the violations passed in.
    if (violation.rule.severity == model::Severity::kIgnore) {
      continue;
    }
    model::JsonObject entry;
    // `id` and `type` are written even when the violation has none, with a default value; `cycle`
    // and `via` below are left out when absent.
    entry.append_new("id", violation.id ? model::JsonValue(*violation.id) : model::JsonValue());
    entry.append_new("type", violation.type ? model::JsonValue(model::word_of(*violation.type))
                                            : model::JsonValue());
    entry.append_new("from", model::JsonValue(violation.from));
    entry.append_new("to", model::JsonValue(violation.to));
    model::JsonObject rule;
    rule.append_new("name", model::JsonValue(violation.rule.name));
    rule.append_new("severity", model::JsonValue(model::word_of(violation.rule.severity)));
    entry.append_new("rule", model::JsonValue(std::move(rule)));
    if (violation.cycle) {
      entry.append_new("cycle", names_only(model::to_json_value(*violation.cycle)));
    }
    if (violation.via) {
      entry.append_new("via", names_only(model::to_json_value(*violation.via)));
    }
    entry.append_new("expires", model::JsonValue(expires_text));
    entry.append_new("owner", model::JsonValue(who));
    entries.emplace_back(std::move(entry));
  }
  return entries;
}

// The first match wins, in the order lefthook, pre-commit, simple-git-hooks. Husky is not among
// them, because `adoption_hook_file` can put the hook into its folder directly.
std::optional<std::string> detect_hook_manager(const std::string& root, const std::string& cwd) {
  if (std::string lefthook = pick_hook_manager_file(root); !lefthook.empty()) {
    return lefthook;
  }
  if (is_regular_file(root + "/.pre-commit-config.yaml")) {
    return "pre-commit";
  }
  // The root's package.json, and failing that the working directory's: either one that runs
  // simple-git-hooks runs the hooks of the whole repository.
  if (uses_simple_git_hooks(root) || uses_simple_git_hooks(cwd)) {
    return "simple-git-hooks";
  }
  return std::nullopt;
}

// Works out the hook without writing it: where it goes, which command it runs and what its full
// text becomes. The caller writes it, or only quotes the command in a note.
HookFile adoption_hook_file(const std::string& cwd,
                            const std::vector<std::string>& paths,
                            const RepositoryPrefix& prefix) {
  const std::string root = prefix.up.empty() ? cwd : cwd + "/" + prefix.up;
  const bool husky = is_directory(root + "/.husky");
  const std::string name = husky ? ".husky/pre-commit" : ".githooks/pre-commit";
  HookFile hook;
  // `prefix.up` is empty or ends with a slash. With "../" the hook path is
  // "../.githooks/pre-commit", relative to the working directory like the other files to write.
  hook.path = prefix.up + name;
  hook.command = adoption_hook_command(paths, prefix);
  // Stays empty when there is no hook yet; an existing text is handed on, so the new text can be
  // built around it.
  std::optional<std::string> current;
  if (Result<std::string> text = base::read_file(root + "/" + name); text.has_value()) {
    if (!base::is_valid_utf8(*text)) {
      // The path and the command are already filled in here, as the note for a hook left alone
      // quotes both.
      hook.unreadable = true;
      return hook;
    }
    current = std::move(*text);
  } else if (is_regular_file(root + "/" + name)) {
    hook.unreadable = true;  // there, but it cannot be read: left alone
    return hook;
  }
  hook.text =
      adoption_hook_text(husky ? HookFolder::kHusky : HookFolder::kGithooks, current, hook.command);
  return hook;
}

CommandOutput run_adopt_command(const RunContext& context, const AdoptArgs& args) {
  return run_adoption(context, args, base::system_process_runner());
}

// Returns before the writing loop leave none of the adoption files behind. The order matters: the
// cheap refusals come first, the first run supplies the entries, and the second run has to see the
// reread configuration and not the original one.
CommandOutput run_adoption(const RunContext& context,
                           const AdoptArgs& args,
                           const base::ProcessRunner& runner) {
  // The configuration file and its kind.
  run::ConfigSource source = run::find_configuration_file(context, args.config);
  const std::string* found = std::get_if<std::string>(&source);
  if (found == nullptr) {
    return adopt_failure(
        "no configuration found. adopt keeps an existing voduvovuru-zarevad configuration; for "
        "a repository with none, run `archwarden init`",
        3);
  }
  const std::string file_name = std::filesystem::path(*found).filename().string();
  // A native configuration is refused because the file written here is meant to extend one of the
  // other kind.
  if (config::classify_configuration_file(file_name) == config::ConfigurationKind::kNative) {
    return adopt_failure(
        fmt::format("{0} is already an Archwarden configuration. adopt writes archwarden.yaml "
                    "around a voduvovuru-zarevad one; to record today's findings for {0}, run "
                    "`archwarden baseline` (or add `options.knownViolations` to {0})",
                    *found),
        3);
  }
  // The expiry, before any run: a date it refuses would end the command after two.
  if (std::optional<CommandOutput> refused =
          refused_adoption_expiry(context.date, args.baseline.expires)) {
    return *refused;
  }
  // The extends text and the paths to cruise.
  const std::string extends = extends_text(context.cwd, *found);
  // Paths given on the command line replace the detected ones entirely; the two are not merged.
  const std::vector<std::string> paths =
      args.paths.empty() ? detect_repository_layout(context.cwd).paths : args.paths;
  for (const std::string& path : paths) {
    // The same paths are later placed in the hook command and the CI step, so a leading dash has
    // to be caught before any text is built from them.
    if (path.starts_with('-')) {
      return adopt_failure(
          fmt::format("the path `{}` begins with \"-\", which the hook and the CI step would read "
                      "as an option; name it ./{}",
                      path, path),
          3);
    }
  }

  // The configuration and the first trial run.
  auto loaded = run::require_command_configuration(context, args.config);
  if (auto* output = std::get_if<CommandOutput>(&loaded)) {
    return std::move(*output);
  }
  // A reference into `loaded`, which has to stay alive through the first trial run.
  run::EffectiveConfiguration& configuration = std::get<run::EffectiveConfiguration>(loaded);
  if (auto failed = apply_paths(context, configuration, paths)) {
    return std::move(*failed);
  }
  TrialRun first = adoption_trial_run(context, configuration, paths);
  if (first.failure) {
    return std::move(*first.failure);
  }

  // What matched nothing, and today's findings as entries.
  std::vector<std::string> vacuous;
  // These names go into the rendered configuration as rules allowed to match nothing; otherwise
  // the second run would report them again and fail the check below.
  for (const model::VacuousRule& rule : first.result->vacuous) {
    vacuous.push_back(rule.name);
  }
  auto built =
      adoption_baseline_entries(context, evaluated_document(*first.result).summary.violations,
                                args.baseline.expires, args.baseline.owner, runner);
  if (auto* output = std::get_if<CommandOutput>(&built)) {
    return std::move(*output);
  }
  const std::vector<model::JsonValue> entries =
      std::move(std::get<std::vector<model::JsonValue>>(built));

  // The text, loaded back before anything is written.
  const std::string date = base::format_date(context.date);
  const std::string text = render_adoption_configuration(extends, paths, entries, vacuous, date);
  run::ConfigLoadSettings settings;
  settings.repository_root = config::find_repository_root(context.cwd);
  settings.strict_compat = args.config.strict_compat;
  settings.config_via_node = args.config.config_via_node;
  settings.layout = run::LayoutChoice::kNative;
  // Loading the text from memory, with the working directory as its base, tests the extends path
  // and the syntax as they will apply to archwarden.yaml while no file exists yet.
  Result<config::Configuration> reread =
      run::load_configuration_from_text(text, run::TextSyntax::kYaml, context.cwd, settings);
  if (!reread.has_value()) {
    return adopt_failure(
        fmt::format("the written configuration does not load: {}", reread.error().message), 3);
  }
  run::EffectiveConfiguration adopted{std::move(*reread), std::nullopt};
  if (Status s = run::resolve_webpack_configuration(context, adopted, args.config);
      !s.has_value()) {
    return adopt_failure(
        fmt::format("the written configuration does not load: {}", s.error().message), 3);
  }
  // The reread configuration gets the same paths as the first one did; with other paths the second
  // run could meet findings that have no entry.
  if (auto failed = apply_paths(context, adopted, paths)) {
    return std::move(*failed);
  }

  // The second trial run must pass the gate.
  TrialRun second = adoption_trial_run(context, adopted, paths);
  if (second.failure) {
    return std::move(*second.failure);
  }
  std::size_t errors = 0;
  for (const model::Violation& v : evaluated_document(*second.result).summary.violations) {
    // Only violations of severity error count. Warnings that remain do not stop the adoption.
    errors += v.rule.severity == model::Severity::kError;
  }
  // Expired entries count as errors too, as they no longer cover their findings.
  errors += second.result->expired.size();
  // A rule that still matches nothing stops the adoption even when the error count is zero.
  if (errors > 0 || !second.result->vacuous.empty()) {
    return adopt_failure(
        fmt::format("with the baseline the gate still has {} errors; nothing was written. Please "
                    "report this with the output of `archwarden cruise -T json`",
                    errors),
        2);
  }

  // The files to write: the configuration, the hook, the CI step and the rules page.
  const RepositoryPrefix prefix = repository_prefix_from_git(read_git_path_prefix(context, runner));
  const AdoptionFile ci =
      render_ci_file(args.ci, paths, prefix, detect_package_manager(context.cwd));
  const HookFile hook = adoption_hook_file(context.cwd, paths, prefix);
  const std::string root = prefix.up.empty() ? context.cwd : context.cwd + "/" + prefix.up;
  std::vector<std::string> notes;
  std::vector<AdoptionFile> files;
  // A long baseline moves into the known-violations file, as init keeps it, and archwarden.yaml
  // names it; the entries are the ones just proven inline. A known-violations file there already
  // (an earlier adoption's, or one `baseline` wrote) is where the entries are kept, however few:
  // written again, so that no list of them stays behind that nothing reads. Anything else at
  // that path is not replaced.
  std::string known_file(kKnownViolationsFileName);
  if (earlier_known_violations_file(context.cwd, context.cwd + "/" + known_file) ||
      splits_known_violations(entries.size(), context.cwd + "/" + known_file,
                              KnownFileReplacement::kKeep)) {
    files.push_back(AdoptionFile{known_file, report::write_baseline_json(entries)});
    // The configuration is rendered again with the file's name, so it refers to the list where the
    // proven text carried the entries inline.
    files.push_back(AdoptionFile{
        "archwarden.yaml",
        render_adoption_configuration(extends, paths, entries, vacuous, date, known_file)});
  } else {
    files.push_back(AdoptionFile{"archwarden.yaml", text});
    // The rules page and the pull request text receive this name later; empty, it says that no
    // separate file was written.
    known_file.clear();
  }
  bool hook_written = false;
  // There are three outcomes: a hook manager gets a note, an unreadable hook gets a note, and only
  // the last branch adds a hook file. `hook_written` records that, so the mode is changed only on
  // a file from this run.
  if (std::optional<std::string> manager = detect_hook_manager(root, context.cwd)) {
    notes.push_back(fmt::format(
        "The repository runs its git hooks with {}, so no hook was added. To run the gate before "
        "each commit, add this to its pre-commit hook: `{}`",
        *manager, hook.command));
  } else if (hook.unreadable) {
    notes.push_back(fmt::format(
        "{} is not UTF-8 text, so it was left as it is. To run the gate before each commit, add "
        "this line to it: `{}`",
        hook.path, hook.command));
  } else {
    files.push_back(AdoptionFile{hook.path, hook.text});
    hook_written = true;
    // A .husky folder alone runs nothing: husky, installed among the packages, points git there.
    if (hook.path.ends_with(".husky/pre-commit")) {
      notes.push_back(
          "The hook is in .husky/pre-commit, which git runs only through husky: it needs husky "
          "installed among the repository's packages (its `prepare` script runs `husky`)");
    }
    // Git runs the hooks of .githooks only once it is told to; the comment in the file is not
    // where a user looks.
    const bool githooks = hook.path.ends_with(".githooks/pre-commit");
    std::optional<std::string> hooks_path = run_git_capture(
        context.cwd, {"--no-optional-locks", "config", "--get", "core.hooksPath"}, runner);
    // An unset `core.hooksPath` makes git fail and gives an empty optional, which counts as not
    // set up. Only the exact value ".githooks" keeps the note away.
    if (githooks && (!hooks_path || *hooks_path != ".githooks")) {
      notes.push_back(
          "Git runs the hook in .githooks only once it is told to: run `git config "
          "core.hooksPath .githooks` in each clone");
    }
  }
  if (std::optional<std::string> note = state_folders_ignore_note(context.cwd, runner)) {
    notes.push_back(std::move(*note));
  }
  struct stat st {};
  // The CI file is added only when nothing stands at its path. A link counts as something, even a
  // dangling one, because `lstat` looks at the link itself.
  if (::lstat((context.cwd + "/" + ci.path).c_str(), &st) != 0) {
    files.push_back(ci);
  }
  // The rules come from the reread configuration, so the page and the allowEmpty report describe
  // what the new file yields.
  const config::Configuration& rules = adopted.config;
  files.push_back(
      AdoptionFile{"docs/architecture/archwarden.md",
                   render_rules_page(rules_page_rows(rules), entries, extends, known_file)});

  // Writing, in order; the files written before a failure stay.
  std::vector<std::string> written;
  for (const AdoptionFile& file : files) {
    std::string ignored;
    if (std::optional<OutputFailure> failed =
            write_to_output_target(context, file.path, file.text, ignored)) {
      return adopt_failure(failed->text, failed->exit_code);
    }
    // A path is listed only after its write succeeded, and this list later decides what is
    // committed.
    written.push_back(file.path);
  }
  // Git runs a hook only when it is executable, so the mode is set once the file exists.
  if (hook_written) {
    ::chmod((context.cwd + "/" + hook.path).c_str(), 0755);
  }

  // The report of what was written.
  CommandOutput out;
  out.stdout_text =
      fmt::format("baselined {} findings; a cruise with archwarden.yaml exits 0\n", entries.size());
  if (!rules.allow_empty.empty()) {
    std::string names;
    for (const std::string& name : rules.allow_empty) {
      names += (names.empty() ? "" : ", ") + name;
    }
    out.stdout_text += fmt::format(
        "these rules match no module, so they check nothing, and are listed under allowEmpty: "
        "{}\n",
        names);
  }
  for (const std::string& note : notes) {
    out.stdout_text += note + "\n";
  }
  out.stdout_text += "wrote:\n";
  for (const std::string& path : written) {
    out.stdout_text += fmt::format("  {}\n", path);
  }

  // The branch and the pull request.
  if (!args.no_pr) {
    const std::string body =
        render_pull_request_body(extends, kToolVersion, entries, rules.allow_empty, notes, written,
                                 known_file);
    out.stdout_text += offer_for_review(context, written, body, runner);
  }
  return out;
}

}  // namespace aw::cli
