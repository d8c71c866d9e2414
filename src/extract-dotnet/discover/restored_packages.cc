// project.assets.json, as far as it is read here:
//   file     = { ..., "targets": { target: { library: entry, ... }, ... }, ... }
//   target   = "<framework>" or "<framework>/<runtime>"
//   library  = "<id>/<version>"
//   entry    = { "type": "package" | "project" | ..., "compile": assets, "runtime": assets, ... }
//   assets   = { "<path inside the package>": { ... }, ... }
// An asset path's last component ending in ".dll" (any case) names an assembly; "_._" marks a
// framework folder with nothing in it. Every other key is passed over, and a value of another
// shape than the grammar's is taken as absent.
#include "extract-dotnet/discover/restored_packages.h"

#include <sys/stat.h>

#include <iterator>

#include "base/file_io.h"
#include "extract-dotnet/discover/paths.h"
#include "model/json_reader.h"
#include "model/json_value.h"

namespace aw::dotnet {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAssetsFile = "project.assets.json";

const model::JsonObject* object_at(const model::JsonValue* value) {
  return value != nullptr && value->is_object() ? &value->as_object() : nullptr;
}

// The simple name of an asset that is an assembly, else empty.
std::string_view assembly_of_asset(std::string_view path) {
  std::size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.size() <= 4 || ascii_lower(name.substr(name.size() - 4)) != ".dll") {
    return {};
  }
  return name.substr(0, name.size() - 4);
}

bool is_regular(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::map<std::string, PackageRef> restored_packages_of(std::string_view assets_text) {
  std::map<std::string, PackageRef> out;
  Result<model::JsonValue> parsed = model::parse_json(assets_text, model::JsonInput::kBytes);
  if (!parsed) {
    return out;
  }
  const model::JsonObject* targets = object_at(parsed->find("targets"));
  if (targets == nullptr) {
    return out;
  }
  for (const model::JsonMember& target : *targets) {
    const model::JsonObject* libraries = object_at(&target.value());
    if (libraries == nullptr) {
      continue;
    }
    for (const model::JsonMember& library : *libraries) {
      const model::JsonObject* entry = object_at(&library.value());
      const model::JsonValue* type = entry != nullptr ? entry->find("type") : nullptr;
      if (type == nullptr || !type->is_string() || type->as_string() != "package") {
        continue;
      }
      std::string_view key = library.key();
      std::size_t slash = key.find('/');
      if (slash == 0 || slash == std::string_view::npos || slash + 1 == key.size()) {
        continue;
      }
      PackageRef package{std::string(key.substr(0, slash)), std::string(key.substr(slash + 1))};
      for (std::string_view group : {"compile", "runtime"}) {
        const model::JsonObject* assets = object_at(entry->find(group));
        if (assets == nullptr) {
          continue;
        }
        for (const model::JsonMember& asset : *assets) {
          std::string_view name = assembly_of_asset(asset.key());
          if (!name.empty()) {
            out.try_emplace(ascii_lower(name), package);
          }
        }
      }
    }
  }
  return out;
}

std::optional<fs::path> find_project_assets(const DotnetProject& project) {
  if (!project.path.ends_with("proj")) {
    return std::nullopt;  // an assembly given by itself has no restore
  }
  fs::path beside = join_path(folder_of(fs::path(project.path)), fs::path("obj")) / kAssetsFile;
  if (is_regular(beside)) {
    return beside;
  }
  if (!project.assembly) {
    return std::nullopt;
  }
  // <artifacts>/bin/<project>/<configuration>/X.dll keeps its restore in <artifacts>/obj/<project>.
  const fs::path output(*project.assembly);
  fs::path above;
  for (auto part = output.begin(); part != output.end(); ++part) {
    if (*part == "bin" && std::next(part) != output.end()) {
      fs::path candidate = above / "obj" / *std::next(part) / kAssetsFile;
      if (is_regular(candidate)) {
        return candidate;
      }
    }
    above /= *part;
  }
  return std::nullopt;
}

std::map<std::string, PackageRef> read_restored_packages(const DotnetProject& project) {
  std::optional<fs::path> file = find_project_assets(project);
  if (!file) {
    return {};
  }
  Result<std::string> text = base::read_file(file->string());
  if (!text) {
    return {};
  }
  return restored_packages_of(*text);
}

}  // namespace aw::dotnet
