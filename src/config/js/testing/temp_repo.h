// A temporary repository folder for the sandbox tests, removed with its content at the end.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "base/testing/temp_folder.h"

namespace aw::config::js::testing {

class TempRepo {
 public:
  // The repository root (canonical) and the folder that holds it (outside the repository).
  const std::string& root() const { return root_; }
  const std::string& outer() const { return outer_; }
  std::string path(std::string_view rel) const { return root_ + "/" + std::string(rel); }
  // Writes a file below the root (folders made as needed); returns its path.
  std::string write(std::string_view rel, std::string_view text) const {
    return write_at(path(rel), text);
  }
  static std::string write_at(const std::string& file, std::string_view text) {
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream out(file, std::ios::binary);
    out << text;
    return file;
  }
  void link(std::string_view rel, const std::string& target) const {
    folder_.link("repo/" + std::string(rel), target);
  }

 private:
  base::testing::TempFolder folder_{"aw-sandbox"};
  std::string outer_ = folder_.root().string();
  std::string root_ = folder_.folder("repo").string();
};

}  // namespace aw::config::js::testing
