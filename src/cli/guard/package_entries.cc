// The folders a package manifest's entry fields point into.
#include "cli/guard/package_entries.h"

#include <sys/stat.h>

#include <optional>
#include <string_view>
#include <vector>

#include "base/file_io.h"
#include "model/json_reader.h"

namespace aw::cli::guard {

namespace {

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The target's path relative to the package folder, in normal form, up to the "*" of a pattern
// (then only its folder part); none for an absolute target or one that leaves the package.
std::optional<std::string> relative_target(std::string_view target) {
  if (target.empty() || target.front() == '/' || target.find(':') != std::string_view::npos) {
    return std::nullopt;
  }
  if (std::size_t star = target.find('*'); star != std::string_view::npos) {
    std::size_t slash = target.rfind('/', star);
    target = slash == std::string_view::npos ? std::string_view() : target.substr(0, slash);
  }
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  while (start <= target.size()) {
    std::size_t end = target.find('/', start);
    if (end == std::string_view::npos) {
      end = target.size();
    }
    std::string_view piece = target.substr(start, end - start);
    if (piece == "..") {
      if (kept.empty()) {
        return std::nullopt;
      }
      kept.pop_back();
    } else if (!piece.empty() && piece != ".") {
      kept.push_back(piece);
    }
    start = end + 1;
  }
  std::string out;
  for (std::string_view piece : kept) {
    if (!out.empty()) {
      out += '/';
    }
    out += piece;
  }
  return out;
}

}  // namespace

std::set<std::string, PathLess> package_entry_folders(const std::string& package_folder,
                                                      std::string_view subpath,
                                                      const model::TypeScriptOptions& options) {
  std::set<std::string, PathLess> out;
  // The nearest folder that is there, on the way up from the target to the package.
  auto add_target = [&](std::string_view target) {
    std::optional<std::string> relative = relative_target(target);
    for (std::string at = relative ? *relative : std::string(); !at.empty();) {
      std::string path = package_folder + "/" + at;
      if (is_folder(path)) {
        out.insert(std::move(path));
        return;
      }
      std::size_t slash = at.rfind('/');
      at.resize(slash == std::string::npos ? 0 : slash);
    }
  };
  add_target(subpath);
  Result<std::string> text = base::read_file(package_folder + "/package.json");
  if (!text) {
    return out;
  }
  Result<model::JsonValue> manifest = model::parse_json(*text);
  if (!manifest || !manifest->is_object()) {
    return out;
  }
  std::vector<std::string> fields = {"main", "module", "browser", "types", "typings", "exports"};
  if (const auto& resolve = options.enhanced_resolve_options) {
    for (const auto* named :
         {&resolve->main_fields, &resolve->exports_fields, &resolve->alias_fields}) {
      if (*named) {
        fields.insert(fields.end(), (*named)->begin(), (*named)->end());
      }
    }
  }
  // Every text among the fields' values, however deep a conditions map nests them; the keys
  // of such a map are subpaths and conditions, not targets.
  std::vector<const model::JsonValue*> pending;
  for (const std::string& field : fields) {
    if (const model::JsonValue* value = manifest->as_object().find(field)) {
      pending.push_back(value);
    }
  }
  while (!pending.empty()) {
    const model::JsonValue* value = pending.back();
    pending.pop_back();
    if (value->is_array()) {
      for (const model::JsonValue& item : value->as_array()) {
        pending.push_back(&item);
      }
    } else if (value->is_object()) {
      for (const model::JsonMember& member : value->as_object()) {
        pending.push_back(&member.value());
      }
    } else if (value->is_string()) {
      add_target(value->as_string());
    }
  }
  return out;
}

}  // namespace aw::cli::guard
