// A temporary folder with files, for the tests of the Python extraction.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace aw::py::testing {

class Tree {
 public:
  Tree() {
    static int counter = 0;
    root_ = std::filesystem::temp_directory_path() /
            ("aw-py-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  ~Tree() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  Tree& file(const std::string& rel, std::string_view text = "") {
    const auto p = root_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return *this;
  }
  Tree& dir(const std::string& rel) {
    std::filesystem::create_directories(root_ / rel);
    return *this;
  }
  Tree& link(const std::string& rel, const std::string& target) {
    const auto p = root_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::filesystem::create_symlink(target, p);
    return *this;
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

}  // namespace aw::py::testing
