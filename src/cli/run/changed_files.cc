// Listing the changes since a revision through git.
//
// Both listings are read in their NUL-separated form (`-z`), so a path with blanks, tabs or
// quotes arrives as it is: `git diff -z --name-status` gives "STATUS\0PATH\0" or, for a rename
// or copy, "STATUS\0OLD\0NEW\0"; `git status --porcelain=v1 -z` gives "XY PATH\0". The diff is
// asked of `git diff-index -z --raw` (run/worktree_diff.h), whose records carry the object names
// too, with the options porcelain `git diff` would take from the configuration.
#include "cli/run/changed_files.h"

#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <cctype>

#include "base/git_process.h"
#include "base/text.h"
#include "base/utf8.h"
#include "base/worker_thread.h"
#include "cli/output_target.h"
#include "cli/run/worktree_diff.h"

namespace aw::cli::run {

namespace {

// The letters that open a record of the diff listing. The status listing has its own set below,
// which adds the blank, '?' and '!'.
bool is_name_status_letter(char c) {
  return std::string_view("ACDMRTUXB").find(c) != std::string_view::npos;
}

bool is_porcelain_char(char c) {
  return std::string_view(" ACDMRTUXB?!").find(c) != std::string_view::npos;
}

// For error texts: the words are put side by side without quoting, so the result is to be read and
// not to be run.
std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) {
    out += (out.empty() ? "" : " ") + a;
  }
  return out;
}

// Unquotes a path git wrote in C style ("\"a b\\tc\""); other texts unchanged.
std::string unquote_git_path(std::string_view text) {
  // Both quotes must be present. The parsers of single lines call this; the readers of
  // NUL-separated records do not, since paths arrive there unquoted.
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
    return std::string(text);
  }
  std::string out;
  std::size_t last = text.size() - 1;
  for (std::size_t i = 1; i < last; ++i) {
    char c = text[i];
    // A backslash right before the closing quote has nothing to escape and is kept as a character.
    if (c != '\\' || i + 1 >= last) {
      out.push_back(c);
      continue;
    }
    char n = text[++i];
    switch (n) {
      case 'n':
        out.push_back('\n');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 'a':
        out.push_back('\a');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'v':
        out.push_back('\v');
        break;
      default:
        // Three octal digits stand for one byte, so a character outside ASCII takes several
        // escapes: \303\251 gives 3*64 + 0*8 + 3 = 195 and 2*64 + 5*8 + 1 = 169, the two UTF-8
        // bytes of "é". The bound keeps the two further digits inside the quotes.
        if (n >= '0' && n <= '7' && i + 2 < last) {
          int value = (n - '0') * 64 + (text[i + 1] - '0') * 8 + (text[i + 2] - '0');
          out.push_back(static_cast<char>(value));
          i += 2;
        } else {
          // Covers an escaped quote or backslash, which stands for itself.
          out.push_back(n);
        }
    }
  }
  return out;
}

// The entry's names without the prefix; none when it lies outside the working directory.
std::optional<ChangedFile> strip_prefix(ChangedFile file, std::string_view prefix) {
  // The prefix ends in a slash, or is empty at the top level, where every name that is not empty
  // is kept. A name equal to the prefix would leave nothing and is dropped.
  if (!file.name.starts_with(prefix) || file.name.size() <= prefix.size()) {
    return std::nullopt;
  }
  file.name.erase(0, prefix.size());
  // A file moved in from outside keeps its entry but loses the old name. With the prefix "app/", a
  // rename of "lib/a.ts" to "app/a.ts" becomes "a.ts" without an old name, still typed as a
  // rename.
  if (file.old_name) {
    if (file.old_name->starts_with(prefix) && file.old_name->size() > prefix.size()) {
      file.old_name->erase(0, prefix.size());
    } else {
      file.old_name.reset();
    }
  }
  return file;
}

// The sizes are compared first because std::equal takes its length from `a` alone. The casts
// matter for bytes above 127: a negative argument other than EOF is undefined for std::tolower.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Git's reading of diff.renames: no value is on, "copies" (or "copy") finds copies too, any
// other value a boolean, a number counting as on when not zero. A value git refuses fails the
// porcelain; the default stands for it here.
std::string rename_option(std::optional<std::string_view> value) {
  if (!value || equals_ignoring_case(*value, "copies") || equals_ignoring_case(*value, "copy")) {
    return value ? "-C" : "-M";
  }
  for (std::string_view word : {"true", "yes", "on"}) {
    if (equals_ignoring_case(*value, word)) {
      return "-M";
    }
  }
  for (std::string_view word : {"false", "no", "off", ""}) {
    if (equals_ignoring_case(*value, word)) {
      return "--no-renames";
    }
  }
  // What is left may be a number with a sign and a unit letter: "0k" turns renames off, while "-1"
  // and "2k" turn them on. Any other word falls back to "-M".
  std::string_view number = *value;
  if (number.starts_with('-') || number.starts_with('+')) {
    number.remove_prefix(1);
  }
  if (!number.empty() && std::string_view("kKmMgG").find(number.back()) != std::string_view::npos) {
    number.remove_suffix(1);
  }
  if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
      })) {
    return "-M";
  }
  // Looking for a digit other than 0 avoids converting the number, so its length cannot overflow
  // anything.
  return number.find_first_not_of('0') == std::string_view::npos ? "--no-renames" : "-M";
}

}  // namespace

// Serves both listings: the blank, '?' and '!' come from the status, the other letters from
// either. 'X' has no case of its own and ends as kUnknown, like any unexpected letter.
model::ChangeType change_type_of_letter(char letter) {
  using model::ChangeType;
  switch (letter) {
    case 'A':
      return ChangeType::kAdded;
    case 'C':
      return ChangeType::kCopied;
    case 'D':
      return ChangeType::kDeleted;
    case 'M':
      return ChangeType::kModified;
    case 'R':
      return ChangeType::kRenamed;
    case 'T':
      return ChangeType::kTypeChanged;
    case 'U':
      return ChangeType::kUnmerged;
    case 'B':
      return ChangeType::kPairingBroken;
    case ' ':
      return ChangeType::kUnmodified;
    case '?':
      return ChangeType::kUntracked;
    case '!':
      return ChangeType::kIgnored;
    default:
      return ChangeType::kUnknown;
  }
}

// The meaning of `first` and `second` depends on the kind. `first` is the folder for
// kNotARepository, the revision for the two revision kinds and the git arguments for kGitFailed,
// whose `second` is the reason. For kSavedResultUnusable `first` is the complaint and `second` the
// file to rewrite.
std::string display_affected_error(const AffectedError& e) {
  switch (e.kind) {
    case AffectedError::Kind::kNoGit:
      return "--affected needs git, and no git executable was found on the PATH; install git or "
             "drop --affected";
    case AffectedError::Kind::kNotARepository:
      return fmt::format(
          "--affected: '{}' does not seem to be a git repository; run from inside one or drop "
          "--affected",
          e.first);
    case AffectedError::Kind::kUnknownRevision:
      return fmt::format(
          "--affected: revision '{}' unknown; pass a revision git knows, such as HEAD, main or a "
          "commit",
          e.first);
    case AffectedError::Kind::kNotARevision:
      return fmt::format(
          "--affected: '{}' is not a revision (it starts with '-'); pass a branch, tag or commit",
          e.first);
    case AffectedError::Kind::kSavedResultUnusable:
      return fmt::format("--affected: {}; delete or rewrite it (`archwarden cruise -T json -f {}`)",
                         e.first, e.second);
    case AffectedError::Kind::kGitFailed:
      return fmt::format("--affected: `git {}` failed: {}", e.first, e.second);
  }
  return {};
}

// A revision from the command line wins, and the configuration is then not looked at. No request
// comes back when neither asks for one.
std::optional<AffectedRequest> resolve_affected_request(
    const std::optional<std::string>& revision,
    bool depth_given,
    std::uint32_t depth,
    const config::Configuration& configuration,
    std::vector<config::CompatFinding>& warnings) {
  std::optional<std::uint32_t> limit;
  // A depth of 0 means no limit, the same as giving none.
  if (depth_given && depth != 0) {
    limit = depth;
  }
  if (revision) {
    return AffectedRequest{*revision, limit, configuration.native};
  }
  const std::optional<config::AffectedOption>& affected = configuration.options.affected;
  if (!affected) {
    return std::nullopt;
  }
  // The option is reported and then ignored, so the run goes on as if it were not there. Past this
  // point the configuration is native, which is why the requests below pass a plain true.
  if (!configuration.native) {
    warnings.push_back(config::CompatFinding{
        "options.affected is a command-line option in voduvovuru-zarevad, which ignores it in a "
        "configuration file; so does this run. Pass --affected [revision] instead",
        std::nullopt});
    return std::nullopt;
  }
  // The option is a boolean or a text: true stands for the revision "main", false switches the
  // feature off, and a text is the revision itself.
  if (const bool* flag = std::get_if<bool>(&affected->form)) {
    if (!*flag) {
      return std::nullopt;
    }
    return AffectedRequest{"main", limit, true};
  }
  return AffectedRequest{std::get<std::string>(affected->form), limit, true};
}

// Sets `output` on success and fills `failure` otherwise. A failure with neither an exit code nor
// a message has one meaning, that git is missing, and git_failure_to_affected_error relies on it;
// any other failure to start or death by signal must therefore carry a message.
GitOutput run_affected_git(const std::string& folder,
                           const std::vector<std::string>& args,
                           const base::ProcessRunner& runner) {
  base::ProcessRequest request;
  // These commands only read: no optional locks, so the status listing never takes the index
  // lock from a person's git add.
  request.argv = {"git", "--no-optional-locks", "-c", "core.quotePath=false"};
  // The caller's arguments come last because the options before them belong to git itself and must
  // precede the subcommand.
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  request.cwd = folder;
  Result<base::ProcessResult> ran = base::run_git_process(runner, std::move(request));
  GitOutput out;
  if (!ran.has_value()) {
    // The runner words a start failure as "cannot run git: {reason}"; a missing program is
    // reported as no git at all.
    std::string message = ran.error().message;
    // Compared as a whole text, so this must stay in step with the runner's wording; otherwise a
    // missing git would be reported as a failed command.
    std::string_view missing = "cannot run git: No such file or directory";
    out.failure.message = message == missing ? std::string() : message;
    return out;
  }
  if (ran->succeeded()) {
    out.output = base::utf8_lossy(ran->stdout_bytes);
    return out;
  }
  // A process ended by a signal gets no exit code here, so the checks for 128 or 129 cannot take
  // it for git's own answer.
  if (!ran->signaled) {
    out.failure.exit_code = ran->exit_status;
  }
  out.failure.message =
      std::string(base::trim_unicode_white_space(base::utf8_lossy(ran->stderr_bytes)));
  // Without this text, a git killed in silence would look like a missing one. The status holds 128
  // plus the signal: 137 gives "ended by signal 9".
  if (ran->signaled && out.failure.message.empty()) {
    out.failure.message = fmt::format("ended by signal {}", ran->exit_status - 128);
  }
  return out;
}

AffectedError git_failure_to_affected_error(const std::string& working_directory,
                                            const std::vector<std::string>& args,
                                            const GitFailure& failure) {
  // The exit code is looked at first, since a git that ran may have failed without a word. A
  // message alone means that it did not start or was killed, and neither means that there is no
  // git.
  if (failure.exit_code) {
    int code = *failure.exit_code;
    // Git uses 128 for fatal errors of many kinds, so the code is not enough and the text has to
    // confirm the cause.
    if ((code == 128 || code == 129) &&
        failure.message.find("not a git repository") != std::string::npos) {
      return AffectedError{AffectedError::Kind::kNotARepository, working_directory, {}};
    }
    return AffectedError{AffectedError::Kind::kGitFailed, joined(args),
                         fmt::format("exit {}: {}", code, failure.message)};
  }
  if (!failure.message.empty()) {
    return AffectedError{AffectedError::Kind::kGitFailed, joined(args), failure.message};
  }
  return AffectedError{AffectedError::Kind::kNoGit, {}, {}};
}

// Reads one line of the tab-separated form. For "R100\told.ts\tnew.ts" the letter gives the type,
// three digits are skipped, and the two fields become the old and the new name. Anything that does
// not fit gives none.
std::optional<ChangedFile> parse_name_status_line(std::string_view line) {
  if (line.empty() || !is_name_status_letter(line[0])) {
    return std::nullopt;
  }
  ChangedFile out;
  out.type = change_type_of_letter(line[0]);
  std::size_t i = 1;
  std::size_t digits = 0;
  while (i + digits < line.size() &&
         std::isdigit(static_cast<unsigned char>(line[i + digits])) != 0) {
    ++digits;
  }
  // The similarity score is absent or exactly three digits, as in R086.
  if (digits != 0 && digits != 3) {
    return std::nullopt;
  }
  i += digits;
  if (i >= line.size() || line[i] != '\t') {
    return std::nullopt;
  }
  // Fields are separated by tabs only: a blank belongs to the path.
  std::vector<std::string_view> fields;
  std::size_t start = i + 1;
  while (start <= line.size()) {
    std::size_t tab = line.find('\t', start);
    std::string_view field =
        line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
    // Empty fields are passed over, so a doubled tab does not change the count that decides below.
    if (!field.empty()) {
      fields.push_back(field);
    }
    if (tab == std::string_view::npos) {
      break;
    }
    start = tab + 1;
  }
  // The number of fields and not the letter tells whether there is an old name. With two, the old
  // one comes first.
  if (fields.size() == 1) {
    out.name = unquote_git_path(fields[0]);
  } else if (fields.size() == 2) {
    out.old_name = unquote_git_path(fields[0]);
    out.name = unquote_git_path(fields[1]);
  } else {
    return std::nullopt;
  }
  return out;
}

std::optional<ChangedFile> parse_porcelain_status_line(std::string_view line) {
  // Two status characters, a blank and at least one character of path make four.
  if (line.size() < 4 || !is_porcelain_char(line[0]) || !is_porcelain_char(line[1]) ||
      line[2] != ' ') {
    return std::nullopt;
  }
  std::string_view rest = line.substr(3);
  if (rest.empty()) {
    return std::nullopt;
  }
  ChangedFile out;
  // The first column, the index, wins unless it is blank: "AM" is added, " M" is modified.
  out.type = change_type_of_letter(line[0] == ' ' ? line[1] : line[0]);
  std::size_t arrow = rest.find(" -> ");
  // An untracked file has no old name, so an arrow in its line is part of the path and must not
  // split it.
  if (arrow != std::string_view::npos && line[0] != '?') {
    std::string_view old_name = rest.substr(0, arrow);
    std::string_view name = rest.substr(arrow + 4);
    if (old_name.empty() || name.empty()) {
      return std::nullopt;
    }
    out.old_name = unquote_git_path(old_name);
    out.name = unquote_git_path(name);
  } else {
    out.name = unquote_git_path(rest);
  }
  return out;
}

// A cursor walks the tokens because the status decides how many paths follow it. "R100", "old",
// "new", "M", "a.ts" gives a rename that takes two paths and then a change that takes one.
std::vector<ChangedFile> parse_name_status_records(std::string_view output) {
  std::vector<std::string_view> tokens = base::split_nul(output);
  std::vector<ChangedFile> out;
  std::size_t i = 0;
  while (i < tokens.size()) {
    std::string_view status = tokens[i++];
    // A token that cannot be a status is dropped alone, and the reading resumes at the next one.
    if (status.empty() || !is_name_status_letter(status[0])) {
      continue;
    }
    std::string_view score = status.substr(1);
    bool digits_only = true;
    for (char c : score) {
      digits_only = digits_only && std::isdigit(static_cast<unsigned char>(c)) != 0;
    }
    bool paired = status[0] == 'R' || status[0] == 'C';
    std::size_t needed = paired ? 2 : 1;
    // The output ended inside a record. The incomplete record is left out, and those read before
    // it are kept.
    if (i + needed > tokens.size()) {
      break;
    }
    // The paths of a record with a malformed score are skipped along with it; left in place, they
    // would be read as statuses, and a path such as "Makefile" starts with a valid letter.
    if (!digits_only || (!score.empty() && score.size() != 3)) {
      i += needed;
      continue;
    }
    ChangedFile file;
    file.type = change_type_of_letter(status[0]);
    if (paired) {
      file.old_name = std::string(tokens[i]);
      file.name = std::string(tokens[i + 1]);
    } else {
      file.name = std::string(tokens[i]);
    }
    i += needed;
    if (!file.name.empty()) {
      out.push_back(std::move(file));
    }
  }
  return out;
}

std::vector<ChangedFile> parse_untracked_records(std::string_view output) {
  std::vector<ChangedFile> out;
  for (std::string_view record : base::split_nul(output)) {
    if (record.size() >= 4 && record.starts_with("?? ")) {
      out.push_back(
          ChangedFile{std::string(record.substr(3)), model::ChangeType::kUntracked, std::nullopt});
    }
  }
  return out;
}

// In this form a record is the key, a line feed and the value; a key written without a value has
// no line feed, which keeps it apart from an empty value. When a key is listed more than once, the
// last record wins, as in git. Git lists these names in lower case, hence the spelling compared
// below.
PorcelainDiffOptions read_porcelain_diff_options(std::string_view listing) {
  PorcelainDiffOptions out;
  for (std::string_view record : base::split_nul(listing)) {
    const std::size_t feed = record.find('\n');
    const std::string_view key = record.substr(0, feed);
    const std::optional<std::string_view> value =
        feed == std::string_view::npos ? std::nullopt
                                       : std::optional<std::string_view>(record.substr(feed + 1));
    // The one key for which a missing value means something: it switches renames on. The other two
    // are skipped without a value.
    if (key == "diff.renames") {
      out.renames = rename_option(value);
    } else if (key == "diff.orderfile" && value) {
      out.order_file = std::string(*value);
    } else if (key == "diff.ignoresubmodules" && value) {
      out.ignore_submodules = std::string(*value);
    }
  }
  return out;
}

// Asks git for the prefix of the working directory, checks the revision, reads the diff settings
// and then takes the diff and the status listing. The result holds the diff's files in its order,
// followed by the untracked ones, with names relative to the working directory. No file is added
// before the last check that can fail, so a result with an error has an empty list.
ChangedFiles find_changed_files(const std::string& working_directory,
                                const std::string& revision,
                                bool all_untracked,
                                const base::ProcessRunner& runner) {
  ChangedFiles out;
  auto failed = [&](const std::vector<std::string>& args, const GitFailure& f) {
    out.error = git_failure_to_affected_error(working_directory, args, f);
    return out;
  };
  // The revision is passed before the "--", where git would read a leading '-' as an option.
  if (revision.empty() || revision.front() == '-') {
    out.error = AffectedError{AffectedError::Kind::kNotARevision, revision, {}};
    return out;
  }
  const std::vector<std::string> prefix_args = {"rev-parse", "--show-prefix"};
  GitOutput prefix_out = run_affected_git(working_directory, prefix_args, runner);
  if (!prefix_out.output) {
    return failed(prefix_args, prefix_out.failure);
  }
  std::string prefix = *prefix_out.output;
  // Only line ends are cut, since a folder's name may itself end in a blank. At the top level
  // nothing remains.
  while (!prefix.empty() && (prefix.back() == '\n' || prefix.back() == '\r')) {
    prefix.pop_back();
  }
  // The suffix follows a tag to its commit and refuses objects that lead to none, such as a file's
  // blob. With --quiet an unknown name is a silent exit 1.
  const std::vector<std::string> verify_args = {"rev-parse", "--verify", "--quiet",
                                                revision + "^{commit}"};
  GitOutput verified = run_affected_git(working_directory, verify_args, runner);
  if (!verified.output) {
    if (verified.failure.exit_code &&
        (*verified.failure.exit_code == 1 || *verified.failure.exit_code == 128)) {
      out.error = AffectedError{AffectedError::Kind::kUnknownRevision, revision, {}};
      return out;
    }
    return failed(verify_args, verified.failure);
  }

  // The folders between the top level and the working directory, which git's paths and the
  // configuration's relative paths start from.
  const std::size_t depth = static_cast<std::size_t>(std::count(prefix.begin(), prefix.end(), '/'));
  // For the prefix "a/b/" the depth is 2: `top` is the working directory followed by "/../..", and
  // `up` is "../../".
  std::string top = working_directory.empty() ? std::string(".") : working_directory;
  std::string up;
  for (std::size_t i = 0; i < depth; ++i) {
    top += "/..";
    up += "../";
  }
  const std::vector<std::string> config_args = {"config", "-z", "--get-regexp",
                                                "^diff\\.(renames|orderfile|ignoresubmodules)$"};
  // Git exits with 1 when no key matches, so a failure here is read as an empty listing and not as
  // an error.
  PorcelainDiffOptions porcelain = read_porcelain_diff_options(
      run_affected_git(working_directory, config_args, runner).output.value_or(""));
  if (porcelain.order_file &&
      (porcelain.order_file->starts_with('~') || porcelain.order_file->starts_with("%("))) {
    // A path git expands from the home folder or its own installation: git's to expand.
    if (GitOutput expanded = run_affected_git(
            working_directory, {"config", "--path", "--get", "diff.orderFile"}, runner);
        expanded.output) {
      std::string& path = *expanded.output;
      while (path.ends_with('\n')) {
        path.pop_back();
      }
      porcelain.order_file = std::move(path);
    }
  }

  // With renames off, every NUL-separated record is a whole one. A rename would add its old path
  // as a record of its own, which parse_untracked_records could not tell from a status entry.
  std::vector<std::string> status_args = {"status", "--porcelain=v1", "-z", "--no-renames"};
  if (all_untracked) {
    status_args.emplace_back("--untracked-files=all");
  }
  // Plumbing, which never writes the index; the porcelain's configured options passed on.
  std::vector<std::string> diff_args = {"diff-index", "-z", "--raw", porcelain.renames};
  // Git runs in the working directory while a relative order file is meant from the top level, so
  // "order.txt" under the prefix "a/b/" is passed as "-O../../order.txt". An absolute path needs
  // no such step.
  if (porcelain.order_file && !porcelain.order_file->empty()) {
    diff_args.push_back("-O" + (porcelain.order_file->front() == '/' ? std::string() : up) +
                        *porcelain.order_file);
  }
  if (porcelain.ignore_submodules) {
    diff_args.push_back("--ignore-submodules=" + *porcelain.ignore_submodules);
  }
  // Paths must come from the top level even where diff.relative is configured, because
  // strip_prefix removes the prefix itself. The "--" keeps git from taking the revision for a file
  // of the same name.
  diff_args.insert(diff_args.end(), {"--no-relative", revision, "--"});
  std::optional<GitOutput> status_out;
  {
    // The status listing runs beside the diff on a small plain thread; its result comes back
    // through the join.
    base::Worker<GitOutput> status_thread(
        [&] { return run_affected_git(working_directory, status_args, runner); });
    // Runs on this thread while the status listing is under way, so `runner` has to bear two calls
    // at once.
    GitOutput diff_out = run_affected_git(working_directory, diff_args, runner);
    // Joined before any return below: the thread's work refers to the arguments and the runner of
    // this call. When it yields no result, `status_out` stays empty and is reported after the
    // diff's own failure has been ruled out.
    if (Result<GitOutput> listed = status_thread.join()) {
      status_out = std::move(*listed);
    }
    if (!diff_out.output) {
      // The revision was verified above, yet a fatal exit of the diff is still reported as an
      // unknown revision.
      if (diff_out.failure.exit_code && *diff_out.failure.exit_code == 128) {
        out.error = AffectedError{AffectedError::Kind::kUnknownRevision, revision, {}};
        return out;
      }
      return failed(diff_args, diff_out.failure);
    }
    if (!status_out) {
      return failed(status_args, GitFailure{std::nullopt, "git status did not finish"});
    }
    if (!status_out->output) {
      return failed(status_args, status_out->failure);
    }
    std::vector<RawChange> changes = parse_raw_changes(*diff_out.output);
    // Entry i of this list speaks of entry i of `changes`, so the two must keep the same length
    // and order.
    std::vector<bool> stat_only = find_stat_only_changes(changes, top, runner);
    if (porcelain.renames == "-C" &&
        std::find(stat_only.begin(), stat_only.end(), true) != stat_only.end()) {
      // The porcelain looks for copies among the files it still lists once it dropped those
      // only their status made; a dropped file may not be the source of a copy here either.
      std::vector<std::string> again = diff_args;
      for (std::size_t i = 0; i < changes.size(); ++i) {
        if (stat_only[i]) {
          // The path counts from the top level, as the diff's names do. "literal" keeps characters
          // such as '*' or '[' in a file's name from matching other files. These words follow the
          // "--" that ends `diff_args`.
          again.push_back(":(top,exclude,literal)" + changes[i].path);
        }
      }
      GitOutput again_out = run_affected_git(working_directory, again, runner);
      if (!again_out.output) {
        // The error names the plain diff command, without the list of excluded paths, which can be
        // long.
        return failed(diff_args, again_out.failure);
      }
      changes = parse_raw_changes(*again_out.output);
      // The new listing already lacks the dropped files, so none of its entries is flagged. Its
      // length may differ, and the flags are sized anew for the loop below.
      stat_only.assign(changes.size(), false);
    }
    for (std::size_t i = 0; i < changes.size(); ++i) {
      if (stat_only[i]) {
        continue;
      }
      // The first character is the kind of change; a score may follow it. The names are moved out,
      // so `changes` is not to be read again after this loop.
      ChangedFile f{std::move(changes[i].path), change_type_of_letter(changes[i].status[0]),
                    std::move(changes[i].old_path)};
      if (std::optional<ChangedFile> kept = strip_prefix(std::move(f), prefix)) {
        out.files.push_back(std::move(*kept));
      }
    }
  }
  // The diff compares tracked files, so new ones that were never added come from the status
  // listing. They pass the same prefix check, and those outside the working directory drop out.
  for (ChangedFile& f : parse_untracked_records(*status_out->output)) {
    if (std::optional<ChangedFile> kept = strip_prefix(std::move(f), prefix)) {
      out.files.push_back(std::move(*kept));
    }
  }
  return out;
}

}  // namespace aw::cli::run
