// The discovery over folders and files it may not read. Permissions bind no superuser, so when
// the tests run as root the discovery runs in a child process that has given up root for the
// unprivileged "nobody" (65534) and reports its outcomes through a pipe.
#include "extract-dotnet/discover/discovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "extract-dotnet/discover/testing/fixture_tree.h"

namespace aw::dotnet {
namespace {

using testing::FixtureTree;

// Takes permissions away from parts of a fixture tree and compares what the discovery then reports
// with an expected text. For each case the tree is built and opened to all, the case's modes are
// set, and the discovery runs through `run_unprivileged`. The outcome is flattened to one string
// because under root it has to cross a pipe from the child. The modes are set before the fork,
// since the child can no longer change files that root owns.
constexpr ::uid_t kNobody = 65534;

// An error gives "error " and its text; a success gives the projects, then the warnings, each
// closed by ";". The tree's root is written as "<root>", so the expected texts need not know where
// the tree lies.
std::string outcome(const FixtureTree& tree, const config::DotnetOptions& options) {
  DiscoveryResult<DotnetDiscovery> d = discover_dotnet_projects(tree.root(), options);
  std::string root = tree.root().string();
  auto rel = [&root](std::string text) {
    for (std::size_t at; (at = text.find(root)) != std::string::npos;) {
      text.replace(at, root.size(), "<root>");
    }
    return text;
  };
  if (!d.has_value()) {
    return "error " + rel(d.error().text());
  }
  std::string out;
  for (const DotnetProject& p : d->projects) out += rel(p.path) + ";";
  for (const Warning& w : d->warnings)
    out += "warn " + rel(w.path.value_or("") + ": " + w.message) + ";";
  return out;
}

// Runs `body` without the superuser's rights and returns what it printed.
std::string run_unprivileged(const std::function<std::string()>& body) {
  // Permissions already bind an ordinary user, so the body runs in this process.
  if (::geteuid() != 0) {
    return body();
  }
  int fds[2];
  if (::pipe(fds) != 0) {
    return std::string("pipe: ") + std::strerror(errno);
  }
  ::pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // The group goes first: once `setuid` has given up root, the process may no longer change its
    // group. A failure is sent as the outcome, so the mismatch shows its reason.
    std::string text = (::setgid(kNobody) == 0 && ::setuid(kNobody) == 0)
                           ? body()
                           : std::string("could not leave root: ") + std::strerror(errno);
    const char* at = text.data();
    std::size_t left = text.size();
    // `write` may take only part of the text, so the loop goes on from where it stopped.
    while (left > 0) {
      ::ssize_t n = ::write(fds[1], at, left);
      if (n <= 0) break;
      at += n;
      left -= static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buffer[4096];
  // `read` reports the end only when no write end is open, hence the parent closes its own first.
  // Draining comes before `waitpid`: a child with more text than the pipe holds would otherwise
  // block while the parent waits for it.
  for (::ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return text;
}

// A tree the unprivileged user can read, but for the modes set afterwards.
void open_to_all(const FixtureTree& tree) {
  // Folders also need the execute bit, without which nothing below them can be reached.
  for (const auto& e : std::filesystem::recursive_directory_iterator(tree.root())) {
    ::chmod(e.path().c_str(), e.is_directory() ? 0755 : 0644);
  }
  ::chmod(tree.root().c_str(), 0755);
}

TEST(DiscoveryUnreadable, FoldersAndFilesThatCannotBeRead) {
  struct Case {
    std::string name;
    std::vector<testing::FixtureFile> files;
    std::vector<std::pair<std::string, ::mode_t>> modes;  // "" is the tree itself
    config::DotnetOptions options;
    std::string want;
  };
  config::DotnetOptions solution;
  solution.solution = "App.sln";
  config::DotnetOptions locked_dir;
  locked_dir.directories = std::vector<config::DirectoryFilter>{{"out", std::nullopt}};
  const std::string sln =
      "Project(\"{X}\") = \"A\", \"A\\A.csproj\", \"{Y}\"\nEndProject\n"
      "Project(\"{X}\") = \"B\", \"B\\B.csproj\", \"{Y}\"\nEndProject\n";
  // Mode 0311 takes away reading but leaves searching, so the root cannot be listed though paths
  // below it still resolve. The cases also separate a folder the walk merely meets, passed over
  // silently, from a project the solution names, which gives a warning.
  std::vector<Case> cases = {
      {"a folder that cannot be listed is passed over",
       {{"A/A.csproj", "<Project/>"}, {"locked/B/B.csproj", "<Project/>"}},
       {{"locked", 0}},
       {},
       "<root>/A/A.csproj;"},
      {"a root that cannot be listed is an error",
       {{"A/A.csproj", "<Project/>"}},
       {{"", 0311}},
       {},
       "error <root>: Permission denied"},
      {"a listed project that cannot be read is a warning",
       {{"App.sln", sln}, {"A/A.csproj", "<Project/>"}, {"B/B.csproj", "<Project/>"}},
       {{"B/B.csproj", 0}},
       solution,
       "<root>/A/A.csproj;warn <root>/B/B.csproj: Permission denied;"},
      {"a listed project in a folder that cannot be searched is a warning",
       {{"App.sln", sln}, {"A/A.csproj", "<Project/>"}, {"B/B.csproj", "<Project/>"}},
       {{"B", 0}},
       solution,
       "<root>/A/A.csproj;warn <root>/B/B.csproj: Permission denied;"},
      {"a solution that cannot be read is an error",
       {{"App.sln", sln}, {"A/A.csproj", "<Project/>"}},
       {{"App.sln", 0}},
       solution,
       "error <root>/App.sln: Permission denied"},
      {"an assembly folder that cannot be listed is an error",
       {{"out/A.dll", ""}},
       {{"out", 0}},
       locked_dir,
       "error <root>/out: Permission denied"},
  };
  for (const Case& c : cases) {
    FixtureTree tree(c.files);
    open_to_all(tree);
    // Set after `open_to_all`, which would overwrite them.
    for (const auto& [path, mode] : c.modes) {
      ::chmod((path.empty() ? tree.root() : tree / path).c_str(), mode);
    }
    std::string got = run_unprivileged([&] { return outcome(tree, c.options); });
    ::chmod(tree.root().c_str(), 0755);
    for (const auto& [path, mode] : c.modes) {
      if (!path.empty()) ::chmod((tree / path).c_str(), 0755);
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

}  // namespace
}  // namespace aw::dotnet
