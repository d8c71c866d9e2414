// A temporary folder that tests fill with files and remove when they end.
#pragma once

#include <string>
#include <string_view>

#include "base/testing/temp_folder.h"

namespace aw::config::testing {

class TempTree {
 public:
  // Writes the file (folders made as needed) and returns its path.
  std::string write(const std::string& name, std::string_view text) const {
    return folder_.write(name, text).string();
  }
  std::string folder(const std::string& name) const { return folder_.folder(name).string(); }
  std::string path(const std::string& name) const { return root_ + "/" + name; }
  const std::string& root() const { return root_; }

  // The text with every occurrence of the root replaced by "ROOT".
  std::string masked(std::string text) const {
    for (std::size_t at = text.find(root_); at != std::string::npos; at = text.find(root_)) {
      text.replace(at, root_.size(), "ROOT");
    }
    return text;
  }

 private:
  base::testing::TempFolder folder_{"aw-config"};
  std::string root_ = folder_.root().string();
};

}  // namespace aw::config::testing
