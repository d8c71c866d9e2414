// Repository root, configuration kinds and formats.
#include "config/config_file.h"

#include <sys/stat.h>

#include "base/utf8.h"

namespace aw::config {
namespace {

// Answers questions about a configuration from its path alone, touching the file system only to
// probe for ".git". find_repository_root alternates git_entry_exists with lexical_parent until a
// folder holds the entry or no parent is left. The two name functions work purely on text, compare
// case-sensitively and answer kUndecided or nothing for a name they do not know.
bool git_entry_exists(const std::string& folder) {
  std::string probe = folder;
  if (!probe.empty() && probe.back() != '/') {
    probe += '/';
  }
  probe += ".git";
  struct stat st {};
  return ::stat(probe.c_str(), &st) == 0;  // follows links: a dangling link is absent
}

// The path without its last component, lexically; none when there is no parent any more.
std::optional<std::string> lexical_parent(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') {
    p.pop_back();
  }
  if (p.empty() || p == "/") {  // the empty relative path and the file-system root
    return std::nullopt;
  }
  const std::size_t slash = p.rfind('/');
  if (slash == std::string::npos) {
    // Gives the walk one last probe, of ".git" in the working folder: "a/b" leads to "a", then to
    // "", then to no parent.
    return std::string();  // a relative single component: the empty relative path
  }
  std::size_t end = slash;
  // Skips doubled separators, so the parent of "a//b" is "a" and not "a/".
  while (end > 0 && p[end - 1] == '/') {
    --end;
  }
  // For "/a" nothing is left before the slash, so the root itself is returned and probed before
  // the walk ends.
  return end == 0 ? std::string("/") : p.substr(0, end);
}

std::string_view last_name(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string find_repository_root(const std::string& start) {
  std::optional<std::string> folder = start;
  while (folder.has_value()) {
    if (git_entry_exists(*folder)) {
      return *folder;
    }
    folder = lexical_parent(*folder);
  }
  return start;
}

ConfigurationKind classify_configuration_file(std::string_view name) {
  const std::string_view base = last_name(name);
  // The last dot decides, so "archwarden.local.yaml" has the extension "yaml" and still counts as
  // native.
  const std::size_t dot = base.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : base.substr(dot + 1);
  if (starts_with(base, ".voduvovuru-zarevad.")) {
    for (std::string_view e : {"js", "cjs", "mjs", "json", "yaml", "yml"}) {
      if (ext == e) {
        return ConfigurationKind::kVoduvovuruZarevad;
      }
    }
    return ConfigurationKind::kUndecided;
  }
  if (starts_with(base, "archwarden.")) {
    for (std::string_view e : {"yaml", "yml", "json", "jsonc", "toml"}) {
      if (ext == e) {
        return ConfigurationKind::kNative;
      }
    }
  }
  return ConfigurationKind::kUndecided;
}

std::optional<ConfigurationFormat> config_format_from_path(std::string_view path) {
  // The last ordinary component: trailing separators are ignored, "." and ".." are no names.
  while (!path.empty() && path.back() == '/') {
    path.remove_suffix(1);
  }
  const std::string_view base = last_name(path);
  if (base.empty() || base == "." || base == "..") {
    return std::nullopt;
  }
  const std::size_t dot = base.rfind('.');
  // A name whose only dot comes first, such as ".yaml", is a hidden file without an extension.
  if (dot == std::string_view::npos || dot == 0) {
    return std::nullopt;
  }
  const std::string_view ext = base.substr(dot + 1);
  if (!base::is_valid_utf8(ext)) {
    return std::nullopt;
  }
  if (ext == "yaml" || ext == "yml") {
    return ConfigurationFormat::kYaml;
  }
  if (ext == "json" || ext == "json5") {
    return ConfigurationFormat::kJson;
  }
  if (ext == "jsonc") {
    return ConfigurationFormat::kJsonc;
  }
  if (ext == "toml") {
    return ConfigurationFormat::kToml;
  }
  if (ext == "js" || ext == "cjs" || ext == "mjs") {
    return ConfigurationFormat::kJavaScript;
  }
  return std::nullopt;
}

}  // namespace aw::config
