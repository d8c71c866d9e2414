// The checkout of git's index that `cruise --staged` cruises: what the next commit holds, so an
// untracked file neither blocks a commit nor does a fix left unstaged excuse one.
#include "cli/commands/staged_cruise.h"

#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "base/confined_write.h"
#include "base/git_process.h"
#include "base/text.h"
#include "base/utf8.h"
#include "cli/commands/author/adopt.h"
#include "cli/run/config_loading.h"
#include "cli/run/cruise_options.h"

namespace aw::cli {

namespace {

constexpr std::string_view kStagedFolder = ".graph/staged";

constexpr std::string_view kSourceModeNote =
    "archwarden: --staged reads .NET from the staged .cs files (source mode, approximate edges), "
    "since no build of them exists; CI judges the built assemblies\n";

CommandOutput staged_failure(std::string_view message, std::uint8_t code) {
  return CommandOutput{"", fmt::format("archwarden: {}\n", message), code};
}

bool entry_exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Removes a folder and what it holds; links inside are removed, never followed.
void remove_tree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

// The checkouts of runs that died before removing theirs: each folder is named by the process
// id of its run, and one whose process is gone is removed.
void remove_dead_checkouts(const std::string& staged) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(staged, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    pid_t pid = 0;
    bool digits = !name.empty() && name.size() < 10;
    for (char c : name) {
      digits = digits && c >= '0' && c <= '9';
      pid = digits ? pid * 10 + (c - '0') : pid;
    }
    if (digits && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) {
      remove_tree(it->path().string());
    }
  }
}

// The folder `from` made again at `to`: its folders made, its files hard-linked, its links
// copied with the same target text. A resolver that follows links to their real place names a
// package by its place in the checkout so, as it does in the working tree. Where a hard link
// cannot be made (another file system), the whole folder becomes one link to `from` instead.
void mirror_packages(const std::string& from, const std::string& to) {
  if (entry_exists(to)) {
    return;
  }
  std::vector<std::string> stack = {""};  // paths below `from`, each a folder
  while (!stack.empty()) {
    const std::string below = std::move(stack.back());
    stack.pop_back();
    if (::mkdir((to + below).c_str(), 0755) != 0 && errno != EEXIST) {
      continue;
    }
    std::error_code ec;
    for (std::filesystem::directory_iterator it(from + below, ec), end; !ec && it != end;
         it.increment(ec)) {
      const std::string name = below + "/" + it->path().filename().string();
      struct stat st {};
      if (::lstat((from + name).c_str(), &st) != 0) {
        continue;
      }
      if (S_ISDIR(st.st_mode)) {
        stack.push_back(name);
      } else if (S_ISLNK(st.st_mode)) {
        std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
        const ssize_t n = ::readlink((from + name).c_str(), target.data(), target.size());
        if (n > 0 && static_cast<std::size_t>(n) < target.size()) {
          target.resize(static_cast<std::size_t>(n));
          ::symlink(target.c_str(), (to + name).c_str());
        }
      } else if (S_ISREG(st.st_mode) && ::link((from + name).c_str(), (to + name).c_str()) != 0 &&
                 errno == EXDEV) {
        remove_tree(to);
        ::symlink(from.c_str(), to.c_str());
        return;
      }
    }
  }
}

// Whether the run in `context` reads a .NET part: the configuration's test, with the
// configuration read once more (not when it comes from the standard input, which the run reads).
bool reads_dotnet(const RunContext& context, const ConfigArgs& config) {
  if (config.config && *config.config == "-") {
    return run::dotnet_enabled(context.cwd, config::Configuration{});
  }
  auto loaded = run::require_command_configuration(context, config);
  const auto* found = std::get_if<run::EffectiveConfiguration>(&loaded);
  return run::dotnet_enabled(context.cwd,
                             found != nullptr ? found->config : config::Configuration{});
}

// The folders from the repository root down to the working directory's place in it: "" first,
// then each step of `prefix`.
std::vector<std::string> folders_down_to(std::string_view prefix) {
  std::vector<std::string> out = {""};
  std::size_t start = 0;
  while (start < prefix.size()) {
    std::size_t slash = prefix.find('/', start);
    if (slash == std::string_view::npos) {
      slash = prefix.size();
    }
    if (slash > start) {
      out.push_back(std::string(prefix.substr(0, slash)));
    }
    start = slash + 1;
  }
  return out;
}

// What a run made below .graph/ is taken away again: the checkout, then the folders made for it
// when they hold nothing else.
struct CheckoutRemoval {
  std::string checkout;
  std::vector<std::string> made;  // innermost first
  std::string back;               // the working folder to return to

  ~CheckoutRemoval() {
    if (!back.empty() && ::chdir(back.c_str()) != 0) {
      // The run is over and its output made; a working folder that cannot be entered again
      // changes nothing that follows.
    }
    if (!checkout.empty()) {
      remove_tree(checkout);
    }
    for (const std::string& folder : made) {
      ::rmdir(folder.c_str());  // only when empty
    }
  }
};

}  // namespace

CommandOutput run_staged_cruise(
    const RunContext& context,
    const CruiseArgs& args,
    const base::ProcessRunner& runner,
    const std::function<CommandOutput(const RunContext&, const CruiseArgs&)>& run) {
  if (context.server != nullptr) {
    return staged_failure(
        "--staged checks git's index out into a folder and runs there, so it runs from the "
        "command line only",
        3);
  }
  if (args.graph || args.init || args.from_hook) {
    return staged_failure(
        fmt::format("--staged cruises what the next commit holds and takes no {}",
                    args.graph ? "--graph" : (args.init ? "--init" : "--from-hook")),
        3);
  }
  std::optional<std::string> top =
      run_git_capture(context.cwd, {"--no-optional-locks", "rev-parse", "--show-toplevel"}, runner);
  if (!top || top->empty()) {
    return staged_failure(
        fmt::format("--staged judges what git's index holds, and {} is not in a git work tree",
                    context.cwd),
        3);
  }
  std::string prefix =
      run_git_capture(context.cwd, {"--no-optional-locks", "rev-parse", "--show-prefix"}, runner)
          .value_or("");
  while (!prefix.empty() && prefix.back() == '/') {
    prefix.pop_back();
  }

  // The folder, made inside the repository whatever links its tree holds.
  CheckoutRemoval removal;
  const std::string graph = *top + "/.graph";
  const std::string staged = *top + "/" + std::string(kStagedFolder);
  const bool made_staged = !entry_exists(staged);
  const bool made_graph = !entry_exists(graph);
  const std::string name = std::to_string(::getpid());
  Result<std::string> folder = base::confined_folder(*top, std::string(kStagedFolder) + "/" + name);
  if (made_staged) {
    removal.made.push_back(staged);
  }
  if (made_graph) {
    removal.made.push_back(graph);
  }
  if (!folder.has_value()) {
    return staged_failure(fmt::format("cannot make the folder for the staged files under {}: {}",
                                      staged, folder.error().message),
                          base::is_confinement_refusal(folder.error()) ? 3 : 2);
  }
  removal.checkout = *folder;
  remove_dead_checkouts(staged);

  // The index as it stands: git's own lock is never taken, since checkout-index only reads it
  // (the index of a `git commit -a` or `git commit <paths>` is the one GIT_INDEX_FILE names).
  base::ProcessRequest checkout;
  checkout.argv = {"git",     "--no-optional-locks",      "checkout-index", "--all",
                   "--force", "--prefix=" + *folder + "/"};
  checkout.cwd = *top;
  // Writing out a large index takes longer than git's usual deadline allows.
  checkout.timeout = std::chrono::minutes(10);
  Result<base::ProcessResult> checked = base::run_git_process(runner, std::move(checkout));
  if (!checked.has_value() || !checked->succeeded()) {
    return staged_failure(
        fmt::format("cannot check the staged files out: {}",
                    checked.has_value() ? std::string(base::trim_unicode_white_space(
                                              base::utf8_lossy(checked->stderr_bytes)))
                                        : checked.error().message),
        2);
  }
  // The checkout is a repository of its own for the run: what it writes stays inside it, and
  // the ignore files of the repository around it (which may well ignore .graph/) do not hide
  // its files.
  ::mkdir((*folder + "/.git").c_str(), 0755);
  // The installed packages belong to no commit; the run resolves against the working tree's.
  for (const std::string& step : folders_down_to(prefix)) {
    const std::string below = step.empty() ? "" : "/" + step;
    const std::string real = *top + below + "/node_modules";
    if (is_folder(real) && is_folder(*folder + below)) {
      mirror_packages(real, *folder + below + "/node_modules");
    }
  }

  const std::string work = prefix.empty() ? *folder : *folder + "/" + prefix;
  if (!is_folder(work) || ::chdir(work.c_str()) != 0) {
    return staged_failure(
        fmt::format("the next commit holds nothing in {}, so there is nothing to judge",
                    prefix.empty() ? std::string(".") : prefix),
        2);
  }
  removal.back = context.cwd;

  RunContext inner = context;
  inner.cwd = work;
  CruiseArgs staged_args = args;
  staged_args.staged = false;
  // The checkout lasts one run, so there is nothing to keep for the next.
  staged_args.no_cache = true;
  staged_args.cache.reset();
  bool source_note = false;
  if (!args.mode) {
    // No build of the staged code exists: its .NET part is read from the staged .cs files, and
    // a hook is a local script, where an approximate graph may decide.
    staged_args.mode = DotnetMode::kSource;
    staged_args.allow_approximate_gate = true;
    source_note = reads_dotnet(inner, args.config);
  }
  CommandOutput output = run(inner, staged_args);
  if (source_note) {
    output.stderr_text.insert(0, kSourceModeNote);
  }
  return output;
}

}  // namespace aw::cli
