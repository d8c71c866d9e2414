// The floor a whole cruise is measured against, as a process of its own: list the JavaScript and
// TypeScript sources under the folders given (node_modules and dot-folders left out), then read
// every file and parse it once with tree-sitter, spread over all the cores the process may use.
// Prints the number of files, bytes and top-level statements so the work cannot be skipped.
//
// Usage: ts_parse_floor <folder>...
#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_io.h"
#include "extract-ts/parser.h"

namespace {

namespace fs = std::filesystem;

bool is_source(std::string_view name) {
  for (std::string_view ext : {".js", ".cjs", ".mjs", ".jsx", ".ts", ".tsx", ".mts", ".cts"}) {
    if (name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext) {
      return true;
    }
  }
  return false;
}

void list_sources(const fs::path& root, std::vector<std::string>& out) {
  std::error_code ec;
  fs::recursive_directory_iterator it(root, ec);
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (it->is_directory(ec)) {
      if (name == "node_modules" || name.starts_with('.')) {
        it.disable_recursion_pending();
      }
      continue;
    }
    if (it->is_regular_file(ec) && is_source(name)) {
      out.push_back(it->path().string());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: ts_parse_floor <folder>...\n", stderr);
    return 2;
  }
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    list_sources(argv[i], files);
  }
  std::atomic<std::size_t> bytes = 0;
  std::atomic<std::size_t> statements = 0;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, files.size(), 1),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        auto text = aw::base::read_file(files[i]);
                        if (!text) {
                          continue;
                        }
                        auto tree =
                            aw::ts::parse_source(*text, aw::ts::source_type_for_path(files[i]));
                        bytes += text->size();
                        statements += tree.statements().size();
                      }
                    });
  fmt::print("{} files, {} bytes, {} statements\n", files.size(), bytes.load(), statements.load());
  return 0;
}
