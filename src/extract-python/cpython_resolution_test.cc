// Compares the resolution of first-party imports with CPython's path finder, taking Debian's
// Python 3.11 library and its tests as the project: an import resolves to a project file or folder
// exactly when the path finder finds one for it, and to the same one. Known differences are
// listed beside this test with their reasons.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "base/process.h"
#include "base/testing/temp_folder.h"
#include "extract-python/driver.h"

namespace aw::py {
namespace {

constexpr const char* kRoot = "/usr/lib/python3.11";

// Each line is a pattern and its reason, split at the first colon and space, so a pattern cannot
// contain that pair itself. Patterns are later searched for inside a longer key and need not match
// all of it.
std::vector<std::pair<std::string, std::string>> known_patterns() {
  std::vector<std::pair<std::string, std::string>> out;
  std::ifstream in(std::string(AW_TESTDATA_DIR) + "/pathfinder_differences.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    const auto colon = line.find(": ");
    if (colon != std::string::npos) {
      out.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    }
  }
  return out;
}

TEST(PythonCPythonResolution, LocalImportsAgreeWithPathFinder) {
  auto env = discover_python_environment(kRoot, {}, std::nullopt);
  // Index 0 is the alternative that holds the environment; std::get below would throw on the other
  // one. The extractor's result is checked the same way.
  ASSERT_EQ(env.index(), 0U);
  auto run = run_python_extractor({"."}, std::get<PythonEnvironment>(env), nullptr);
  ASSERT_EQ(run.index(), 0U);
  const auto& extraction = std::get<model::Extraction>(run);
  const auto index_env = std::get<PythonEnvironment>(env);
  std::vector<std::string> files;
  for (const auto& m : extraction.modules) {
    // The same condition on namespaces selects the files for the index here and the modules asked
    // about below, so each file looked up in the index was also put into it.
    if (m.namespaces) {
      files.push_back(m.source);
    }
  }
  const auto index = build_module_index(index_env.layout.roots, files);
  // One import with our answer: the resolved path if it is local, else "-". The script has to
  // print the same mark for an import it does not find.
  struct Asked {
    std::string file;
    std::string text;
    std::string ours;
  };
  std::vector<Asked> asked;
  std::string request;
  for (const auto& m : extraction.modules) {
    if (!m.namespaces) {
      continue;
    }
    // A relative import can only be resolved against the package of the importing file, so that
    // package goes into each request line.
    const auto identity = python_file_identity(index, m.source);
    for (const auto& d : m.dependencies) {
      // The first dependency type alone decides; the check for an empty list must come first, as
      // front() needs an element.
      const bool local = !d.dependency_types.empty() && d.dependency_types.front() == model::DependencyType::kLocal;
      // asked and request grow by one entry together. The answers carry no key, so their order is
      // the sole link back to the import.
      asked.push_back({m.source, d.module, local ? d.resolved : "-"});
      request += fmt::format("{}\t{}\t{}\n", kRoot, identity.package, d.module);
    }
  }
  ASSERT_GT(asked.size(), 10000U);
  base::ProcessRequest process;
  process.argv = {"/usr/bin/python3", std::string(AW_TESTDATA_DIR) + "/pathfinder.py"};
  process.stdin_bytes = request;
  process.timeout = std::chrono::minutes(5);
  const auto result = base::system_process_runner().run(process);
  ASSERT_TRUE(result.has_value() && result->succeeded()) << (result ? result->stderr_bytes : "");
  std::istringstream answers(result->stdout_bytes);
  const auto known = known_patterns();
  std::map<std::string, std::size_t> explained;
  std::vector<std::string> unexplained;
  std::size_t agreed = 0;
  for (const auto& a : asked) {
    std::string theirs;
    // Reads the answer at the same position as the question. If the output is too short, theirs
    // stays empty, which differs from the "-" of an unresolved import.
    std::getline(answers, theirs);
    if (theirs == a.ours) {
      ++agreed;
      continue;
    }
    // A key reads like "x.y -> ours x/y.py, path finder -", so a pattern can pick out the import,
    // either answer or the pair of them.
    const std::string key = fmt::format("{} -> ours {}, path finder {}", a.text, a.ours, theirs);
    bool listed = false;
    for (const auto& [pattern, reason] : known) {
      if (key.find(pattern) != std::string::npos) {
        ++explained[pattern];
        listed = true;
        break;
      }
    }
    if (!listed) {
      unexplained.push_back(a.file + ": " + key);
    }
  }
  // The message lists at most 400 entries; std::min keeps the end iterator within the vector when
  // there are fewer.
  EXPECT_TRUE(unexplained.empty()) << unexplained.size() << " unexplained, the first:\n"
                                   << fmt::format("{}", fmt::join(unexplained.begin(),
                                                                 unexplained.begin() + std::min<std::size_t>(unexplained.size(), 400), "\n"));
  // Listed patterns alone cannot carry the test: with 10001 imports asked, more than 9000 have to
  // agree outright.
  EXPECT_GT(agreed, asked.size() * 9 / 10);
}

}  // namespace
}  // namespace aw::py

namespace aw::py {
namespace {

// Every module name that importlib.metadata says an installed distribution of Debian's
// dist-packages provides (the folder linked as a virtual environment's site-packages) is found by
// our site index with the same distributions and licence. Differences are listed with reasons.
TEST(PythonCPythonResolution, InstalledDistributionsAgreeWithImportlibMetadata) {
  const std::string dist_packages = "/usr/lib/python3/dist-packages";
  ASSERT_TRUE(std::filesystem::exists(dist_packages + "/yaml/__init__.py"))
      << "python3-yaml is missing; run scripts/setup-test-tools";
  // The project folder goes as soon as the environment is read.
  auto env = [&] {
    // The folder lives as long as this lambda's scope, so nothing after it may go through the
    // link; the lookups below rely on what the environment already holds.
    const base::testing::TempFolder folder("aw-py-site");
    const std::filesystem::path& project = folder.root();
    // The parent folders must exist before the link, which does not create them. The python3.11
    // part goes with the version set in the options below.
    std::filesystem::create_directories(project / ".venv/lib/python3.11");
    std::filesystem::create_directory_symlink(dist_packages,
                                              project / ".venv/lib/python3.11/site-packages");
    config::PythonOptions options;
    options.version = "3.11";
    return discover_python_environment(project.string(), options, std::nullopt);
  }();
  ASSERT_EQ(env.index(), 0U);
  const auto& environment = std::get<PythonEnvironment>(env);
  // The loop below dereferences site for every line, so a missing one has to end the test here.
  ASSERT_TRUE(environment.site.has_value());

  base::ProcessRequest process;
  process.argv = {"/usr/bin/python3", std::string(AW_TESTDATA_DIR) + "/site_facts.py", dist_packages};
  const auto result = base::system_process_runner().run(process);
  ASSERT_TRUE(result.has_value() && result->succeeded()) << (result ? result->stderr_bytes : "");
  std::vector<std::pair<std::string, std::string>> known;
  {
    std::ifstream in(std::string(AW_TESTDATA_DIR) + "/site_differences.txt");
    std::string line;
    while (std::getline(in, line)) {
      // The split at the first colon and space means that a pattern can match a key before its "]:
      // ours" or after it, but not across it.
      const auto colon = line.find(": ");
      if (!line.empty() && line[0] != '#' && colon != std::string::npos) {
        known.emplace_back(line.substr(0, colon), line.substr(colon + 2));
      }
    }
  }
  std::istringstream lines(result->stdout_bytes);
  std::string line;
  std::size_t agreed = 0;
  std::vector<std::string> unexplained;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name, dists, licence, kinds;
    std::getline(fields, name, '\t');
    std::getline(fields, dists, '\t');
    std::getline(fields, licence, '\t');
    std::getline(fields, kinds, '\t');
    const auto hit = find_site_distribution(*environment.site, name);
    // Puts the lookup into the script's form, distribution, tab, licence. Nothing found stays
    // "-\t-", a single owner gives its name and its licence or "-", and two owners a and b give "a
    // or b\t-", so their order counts in the comparison.
    std::string ours = "-\t-";
    if (hit.one != nullptr) {
      ours = hit.one->name + "\t" + hit.one->license.value_or("-");
    } else if (!hit.several.empty()) {
      ours = fmt::format("{}\t-", fmt::join(hit.several, " or "));
    }
    if (ours == dists + "\t" + licence) {
      ++agreed;
      continue;
    }
    // kinds takes no part in the comparison; it is put in the key so that a pattern can refer to
    // it.
    const std::string key = fmt::format("{} [{}]: ours {}, importlib {} {}", name, kinds, ours, dists, licence);
    const bool listed = std::any_of(known.begin(), known.end(),
                                    [&](const auto& k) { return key.find(k.first) != std::string::npos; });
    if (!listed) {
      unexplained.push_back(key);
    }
  }
  EXPECT_TRUE(unexplained.empty()) << fmt::format("{}", fmt::join(unexplained, "\n"));
  // If the script printed nothing, the loop would not run and no difference would be found; this
  // makes such a run fail.
  EXPECT_GT(agreed, 0U);
}

}  // namespace
}  // namespace aw::py
