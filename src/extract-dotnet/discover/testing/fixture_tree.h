// A small tree of files written into a fresh temporary folder from a table, removed at the end.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/testing/temp_folder.h"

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
    for (const FixtureFile& f : files) {
      add(f.path, f.content);
    }
  }

  void add(std::string_view rel, std::string_view content) {
    if (!rel.empty() && rel.back() == '/') {
      folder_.folder(rel);
    } else {
      folder_.write(rel, content);
    }
  }
  void link(std::string_view rel, std::string_view target) {
    folder_.link(rel, std::string(target));
  }
  const std::filesystem::path& root() const { return folder_.root(); }
  std::filesystem::path operator/(std::string_view rel) const { return folder_.path(rel); }

 private:
  base::testing::TempFolder folder_{"aw-dotnet"};
};

}  // namespace aw::dotnet::testing
