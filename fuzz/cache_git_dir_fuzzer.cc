// Fuzzes the readers of the git folder: the input is split at NUL bytes into the ".git" file
// (or "D" for a .git folder), "HEAD", "packed-refs" and "commondir", written into a scratch
// worktree, and HEAD is read from them. Nothing crashes, and an answer is always an object id.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cache/git_state.h"
#include "scratch_folder.h"

namespace {

void put(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string root = aw::fuzz::scratch_folder("aw-cache-git-dir-fuzz") + "/root";
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  while (parts.size() < 3) {
    std::size_t nul = bytes.find('\0');
    parts.push_back(bytes.substr(0, nul));
    bytes = nul == std::string_view::npos ? std::string_view() : bytes.substr(nul + 1);
  }
  parts.push_back(bytes);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  std::filesystem::create_directories(root + "/g", ec);
  if (parts[0] == "D") {
    std::filesystem::create_directories(root + "/.git", ec);
    put(root + "/.git/HEAD", parts[1]);
    put(root + "/.git/packed-refs", parts[2]);
    put(root + "/.git/commondir", parts[3]);
  } else {
    put(root + "/.git", parts[0]);
    put(root + "/g/HEAD", parts[1]);
    put(root + "/g/packed-refs", parts[2]);
    put(root + "/g/commondir", parts[3]);
  }
  if (auto head = aw::cli::cache::read_head_from_git_dir(root)) {
    if (head->size() != 40 && head->size() != 64) {
      std::abort();
    }
  }
  return 0;
}
