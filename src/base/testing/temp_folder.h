// A fresh temporary folder that a test fills with files, links and folders; it is removed with
// everything in it when the test ends. The components' own test trees are built on it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace aw::base::testing {

class TempFolder {
 public:
  // A new folder "{prefix}-XXXXXX" under the system's temporary folder, its path made canonical.
  explicit TempFolder(std::string_view prefix = "aw-test") {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    const char* made = ::mkdtemp(pattern.data());
    root_ = std::filesystem::canonical(made != nullptr ? made : pattern);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path path(std::string_view rel) const { return root_ / std::string(rel); }

  // Writes the file at `rel` (its folders made as needed) and returns its path.
  std::filesystem::path write(std::string_view rel, std::string_view text) const {
    const std::filesystem::path file = path(rel);
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  std::filesystem::path folder(std::string_view rel) const {
    const std::filesystem::path made = path(rel);
    std::error_code ec;
    std::filesystem::create_directories(made, ec);
    return made;
  }
  // A symbolic link at `rel` to `target` (taken as it is written), its folders made as needed.
  void link(std::string_view rel, const std::string& target) const {
    const std::filesystem::path at = path(rel);
    std::error_code ec;
    std::filesystem::create_directories(at.parent_path(), ec);
    std::filesystem::create_symlink(target, at, ec);
  }

 private:
  std::filesystem::path root_;
};

}  // namespace aw::base::testing
