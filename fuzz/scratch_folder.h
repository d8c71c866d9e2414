// The scratch folder of a fuzz target: made once per process under the temporary folder, and
// removed with everything in it when the process exits.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace aw::fuzz {

class ScratchFolder {
 public:
  explicit ScratchFolder(const char* name) {
    std::error_code ec;
    std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) {
      temp = "/tmp";
    }
    std::string pattern = (temp / (std::string(name) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::abort();
    }
    path_ = std::filesystem::canonical(pattern, ec).string();
    if (ec) {
      path_ = pattern;
    }
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The folder named after `name`, the same for every call of the process with that name.
inline const std::string& scratch_folder(const char* name) {
  static std::map<std::string, std::unique_ptr<ScratchFolder>> folders;
  std::unique_ptr<ScratchFolder>& folder = folders[name];
  if (folder == nullptr) {
    folder = std::make_unique<ScratchFolder>(name);
  }
  return folder->path();
}

}  // namespace aw::fuzz
