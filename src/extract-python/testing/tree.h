// A temporary folder with files, for the tests of the Python extraction.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/testing/temp_folder.h"

namespace aw::py::testing {

class Tree {
 public:
  Tree& file(const std::string& rel, std::string_view text = "") {
    folder_.write(rel, text);
    return *this;
  }
  Tree& dir(const std::string& rel) {
    folder_.folder(rel);
    return *this;
  }
  Tree& link(const std::string& rel, const std::string& target) {
    folder_.link(rel, target);
    return *this;
  }
  const std::filesystem::path& root() const { return folder_.root(); }

 private:
  base::testing::TempFolder folder_{"aw-py"};
};

}  // namespace aw::py::testing
