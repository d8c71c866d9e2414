// The files to watch.
#include "extract-ts/watch.h"

#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "base/file_io.h"
#include "extract-ts/context.h"
#include "extract-ts/pnp.h"
#include "extract-ts/resolve_module.h"
#include "extract-ts/resolve_path_text.h"
#include "model/json_reader.h"

namespace aw::ts {

namespace {

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Only the last path component counts, and a dot that opens it starts no extension: "a/base.json"
// passes, while "a/.json", "a.json/base" and "tsconfig.base" do not.
bool has_json_extension(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "json";
}

// A name that starts with "/" comes back as it stands, not normalized; any other is joined to the
// working directory.
std::string absolute(const std::string& working_dir, const std::string& name) {
  return name.starts_with("/") ? name : absolute_normalized_path(working_dir, name);
}

// The raw "extends" entries and "references" paths of one tsconfig; none when it does not read.
struct TsConfigLinks {
  std::vector<std::string> extends;
  std::vector<std::string> references;
};

std::optional<TsConfigLinks> read_links(const std::string& file) {
  auto text = base::read_file(file);
  if (!text) {
    return std::nullopt;
  }
  // A tsconfig may hold comments, which would make the JSON parse fail, so they are taken out
  // first.
  auto json = model::parse_json(strip_json_comments(*text));
  if (!json || !json->is_object()) {
    return std::nullopt;
  }
  TsConfigLinks links;
  if (const auto* e = json->find("extends")) {
    if (e->is_string()) {
      links.extends.emplace_back(e->as_string());
    } else if (e->is_array()) {
      for (const auto& item : e->as_array()) {
        if (item.is_string()) {
          links.extends.emplace_back(item.as_string());
        }
      }
    }
  }
  // References are relative to the folder of the tsconfig that names them, not to the working
  // directory.
  const std::string folder = std::filesystem::path(file).parent_path().string();
  if (const auto* r = json->find("references"); r != nullptr && r->is_array()) {
    for (const auto& item : r->as_array()) {
      const auto* p = item.is_object() ? item.find("path") : nullptr;
      if (p == nullptr || !p->is_string()) {
        continue;
      }
      std::string path = absolute_normalized_path(folder, std::string(p->as_string()));
      // A reference may name a folder, which stands for the tsconfig.json in it. A path that does
      // not exist is no folder, so it is kept as written.
      if (is_directory(path)) {
        path += "/tsconfig.json";
      }
      links.references.push_back(std::move(path));
    }
  }
  return links;
}

}  // namespace

std::vector<std::string> collect_js_watch_paths(const model::TypeScriptOptions& options,
                                                const std::string& working_dir) {
  const ResolverSettings settings = build_resolver_settings(options);
  // Both the result and the guard against walking a file twice. Paths compare by component, so
  // "a/b" sorts before "a-b", which plain strings would order the other way round.
  std::set<std::filesystem::path> visited;
  if (settings.tsconfig_file) {
    ModuleResolverSettings plain = settings.module_settings(settings.extensions);
    // Packages named in "extends" are looked up without the tsconfig, whose own chain is what this
    // loop is still walking.
    plain.tsconfig_file.reset();
    auto resolver = ModuleResolver::create(plain, std::make_shared<FileSystemCache>());
    std::vector<std::string> stack{absolute(working_dir, *settings.tsconfig_file)};
    while (!stack.empty()) {
      const std::string path = std::move(stack.back());
      stack.pop_back();
      // Inserted before it is read, so a missing or malformed file is listed too, and two files
      // that extend each other end the walk when the first comes up again.
      if (!visited.insert(path).second) {
        continue;
      }
      auto links = read_links(path);
      if (!links) {
        continue;
      }
      const std::string folder = std::filesystem::path(path).parent_path().string();
      for (const std::string& entry : links->extends) {
        if (entry.empty()) {
          continue;
        }
        if (entry.starts_with(".") || entry.starts_with("/")) {
          std::string p = entry.starts_with("/") ? entry : absolute_normalized_path(folder, entry);
          // The name as written wins when such a file exists. Otherwise "./tsconfig.base" becomes
          // "tsconfig.base.json", even if that is missing too, while a missing "./loop.json" keeps
          // its name.
          if (!is_regular_file(p) && !has_json_extension(p)) {
            p += ".json";
          }
          stack.push_back(std::move(p));
          continue;
        }
        // Without a resolver only package names are passed over; relative and absolute entries are
        // still followed.
        if (!resolver) {
          continue;
        }
        // The package itself is tried first, then the tsconfig.json inside it: "@org/cfg", then
        // "@org/cfg/tsconfig.json". An entry that neither finds gives no path to list.
        auto found = (*resolver)->resolve(folder, entry);
        if (!found) {
          found = (*resolver)->resolve(folder, entry + "/tsconfig.json");
        }
        if (found) {
          stack.push_back(*found);
        }
      }
      for (const std::string& r : links->references) {
        stack.push_back(r);
      }
    }
  }
  if (options.babel_config && options.babel_config->file_name) {
    // Listed without being opened, so whatever it refers to is not followed.
    visited.insert(absolute(working_dir, *options.babel_config->file_name));
  }
  if (settings.use_plug_and_play) {
    if (auto manifest = read_pnp_manifest(working_dir)) {
      visited.insert(*manifest);
    }
  }
  std::vector<std::string> out;
  out.reserve(visited.size());
  for (const auto& p : visited) {
    out.push_back(p.string());
  }
  return out;
}

}  // namespace aw::ts
