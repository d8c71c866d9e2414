// A temporary repository folder for the sandbox tests, removed with its content at the end.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace aw::config::js::testing {

class TempRepo {
 public:
  TempRepo() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "aw-sandbox-XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    root_ = std::filesystem::canonical(made ? made : tmpl).string() + "/repo";
    std::filesystem::create_directories(root_);
    outer_ = std::filesystem::path(root_).parent_path().string();
  }
  ~TempRepo() {
    std::error_code ec;
    std::filesystem::remove_all(outer_, ec);
  }
  TempRepo(const TempRepo&) = delete;
  TempRepo& operator=(const TempRepo&) = delete;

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
    std::filesystem::create_directories(std::filesystem::path(path(rel)).parent_path());
    std::filesystem::create_symlink(target, path(rel));
  }

 private:
  std::string root_;
  std::string outer_;
};

}  // namespace aw::config::js::testing
