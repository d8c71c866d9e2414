// A small tree of files written into a fresh temporary folder from a table, removed at the end.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace aw::dotnet::testing {

struct FixtureFile {
  std::string path;     // relative, "/" separated; a trailing "/" makes a folder
  std::string content;  // written as is
};

class FixtureTree {
 public:
  FixtureTree(std::initializer_list<FixtureFile> files)
      : FixtureTree(std::vector<FixtureFile>(files)) {}
  explicit FixtureTree(const std::vector<FixtureFile>& files) {
    std::string pattern = (std::filesystem::temp_directory_path() / "aw-dotnet-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    root_ = made != nullptr ? std::filesystem::path(made) : std::filesystem::path(pattern);
    for (const FixtureFile& f : files) {
      add(f.path, f.content);
    }
  }
  ~FixtureTree() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  FixtureTree(const FixtureTree&) = delete;
  FixtureTree& operator=(const FixtureTree&) = delete;

  void add(std::string_view rel, std::string_view content) {
    std::error_code ec;
    std::filesystem::path p = root_ / std::string(rel);
    if (!rel.empty() && rel.back() == '/') {
      std::filesystem::create_directories(p, ec);
      return;
    }
    std::filesystem::create_directories(p.parent_path(), ec);
    std::ofstream out(p, std::ios::binary);
    out << content;
  }
  void link(std::string_view rel, std::string_view target) {
    std::error_code ec;
    std::filesystem::path p = root_ / std::string(rel);
    std::filesystem::create_directories(p.parent_path(), ec);
    std::filesystem::create_symlink(std::string(target), p, ec);
  }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path operator/(std::string_view rel) const { return root_ / std::string(rel); }

 private:
  std::filesystem::path root_;
};

}  // namespace aw::dotnet::testing
