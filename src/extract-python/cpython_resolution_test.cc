// Compares the resolution of first-party imports with CPython's path finder, taking Debian's
// Python 3.11 library and its tests as the project: an import resolves to a project file or folder
// exactly when the path finder finds one for it, and to the same one. Known differences are
// listed beside this test with their reasons.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <map>
#include <sstream>

#include "base/process.h"
#include "extract-python/driver.h"

namespace aw::py {
namespace {

constexpr const char* kRoot = "/usr/lib/python3.11";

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
  ASSERT_EQ(env.index(), 0U);
  auto run = run_python_extractor({"."}, std::get<PythonEnvironment>(env), nullptr);
  ASSERT_EQ(run.index(), 0U);
  const auto& extraction = std::get<model::Extraction>(run);
  const auto index_env = std::get<PythonEnvironment>(env);
  std::vector<std::string> files;
  for (const auto& m : extraction.modules) {
    if (m.namespaces) {
      files.push_back(m.source);
    }
  }
  const auto index = build_module_index(index_env.layout.roots, files);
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
    const auto identity = python_file_identity(index, m.source);
    for (const auto& d : m.dependencies) {
      const bool local = !d.dependency_types.empty() && d.dependency_types.front() == model::DependencyType::kLocal;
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
    std::getline(answers, theirs);
    if (theirs == a.ours) {
      ++agreed;
      continue;
    }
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
  EXPECT_TRUE(unexplained.empty()) << unexplained.size() << " unexplained, the first:\n"
                                   << fmt::format("{}", fmt::join(unexplained.begin(),
                                                                 unexplained.begin() + std::min<std::size_t>(unexplained.size(), 400), "\n"));
  EXPECT_GT(agreed, asked.size() * 9 / 10);
}

}  // namespace
}  // namespace aw::py
