// Fuzzes the readers of repository detection: a solution's project lines, and a pyproject.toml
// whose uv workspace members and excludes are expanded over a small fixed folder tree. Nothing
// may crash, and every member found must be a folder of that tree.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "cli/commands/author/repository_detection.h"
#include "cli/run/scans.h"
#include "config/toml_value.h"
#include "scratch_folder.h"

namespace {

// packages/{a,ab,b.c}/ and tools/cli/, made once per process.
const std::string& fixed_tree() {
  static const std::string root = [] {
    std::string made = aw::fuzz::scratch_folder("aw-init-detection-fuzz");
    for (const char* folder : {"packages/a", "packages/ab", "packages/b.c", "tools/cli"}) {
      std::filesystem::create_directories(std::filesystem::path(made) / folder);
    }
    return made;
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  AW_CHECK(aw::cli::count_solution_projects(text) <= lines + 1);

  aw::Result<aw::model::JsonValue> document = aw::config::json_value_from_toml_text(text);
  if (!document.has_value()) {
    return 0;
  }
  const aw::model::JsonValue* table = &*document;
  for (std::string_view key : {"tool", "uv", "workspace"}) {
    table = table->is_object() ? table->find(key) : nullptr;
    if (table == nullptr) {
      return 0;
    }
  }
  for (std::string_view key : {"members", "exclude"}) {
    for (const std::string& member :
         aw::cli::run::expand_workspace_globs(fixed_tree(), *table, key)) {
      AW_CHECK(std::filesystem::is_directory(std::filesystem::path(fixed_tree()) / member));
    }
  }
  return 0;
}
