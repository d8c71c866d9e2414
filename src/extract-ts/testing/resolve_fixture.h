// A small package tree written under a fresh temporary folder for resolver tests.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace aw::ts::testing {

class FixtureTree {
 public:
  // Files as (path relative to the root, content); a content beginning with "->" makes a
  // symbolic link to the rest.
  explicit FixtureTree(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string templ = (std::filesystem::temp_directory_path() / "aw-resolve-XXXXXX").string();
    root_ = ::mkdtemp(templ.data());
    root_ = std::filesystem::canonical(root_).string();
    for (const auto& [path, content] : files) {
      const std::filesystem::path p = std::filesystem::path(root_) / path;
      std::filesystem::create_directories(p.parent_path());
      if (content.starts_with("->")) {
        std::filesystem::create_directory_symlink(content.substr(2), p);
      } else {
        std::ofstream(p) << content;
      }
    }
  }
  ~FixtureTree() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  FixtureTree(const FixtureTree&) = delete;
  FixtureTree& operator=(const FixtureTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }

 private:
  std::string root_;
};

}  // namespace aw::ts::testing
