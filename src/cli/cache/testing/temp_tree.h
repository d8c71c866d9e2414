// Small trees and git repositories made by the cache's tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/testing/temp_folder.h"

namespace aw::cli::cache::testing {

// A fresh folder under the system's temporary folder, made canonical; every call makes a new
// one, and the folders are removed when the test binary ends.
inline std::string fresh_folder(const std::string& name) {
  static std::vector<std::unique_ptr<base::testing::TempFolder>> made;
  made.push_back(std::make_unique<base::testing::TempFolder>("cache_" + name));
  return made.back()->root().native();
}

inline void write_text(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Runs a program in `cwd` and gives its standard output; the test fails when it does not
// succeed.
inline std::string run_ok(const std::string& cwd, std::vector<std::string> argv) {
  base::ProcessRequest request;
  request.argv = std::move(argv);
  request.cwd = cwd;
  auto result = base::system_process_runner().run(request);
  EXPECT_TRUE(result.has_value()) << request.argv[0] << " could not start";
  if (!result.has_value()) {
    return {};
  }
  EXPECT_TRUE(result->succeeded()) << request.argv[0] << " failed: " << result->stderr_bytes;
  return result->stdout_bytes;
}

// `git` with a fixed identity, so commits work on any machine.
inline std::string git(const std::string& cwd, std::vector<std::string> args) {
  std::vector<std::string> argv{"git",
                                "-c",
                                "user.name=t",
                                "-c",
                                "user.email=t@t",
                                "-c",
                                "init.defaultBranch=main",
                                "-c",
                                "commit.gpgsign=false"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_ok(cwd, std::move(argv));
}

inline std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) {
    s.pop_back();
  }
  return s;
}

}  // namespace aw::cli::cache::testing
