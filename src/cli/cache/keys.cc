// Configuration hash, extraction key and the watched configuration files.
#include "cli/cache/keys.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <utility>

#include "base/file_io.h"
#include "base/utf8.h"
#include "cli/cache/files.h"
#include "model/json_writer.h"
#include "model/path_text.h"
#include "model/record_codec.h"

namespace aw::cli::cache {

namespace {

// Writes the length as eight bytes, highest first, whatever the machine's own byte order, so a
// digest is the same on every host. 258 becomes six zero bytes, then 1 and 2.
void put_length(base::Sha256& sha, std::uint64_t n) {
  char bytes[8];
  for (int i = 7; i >= 0; --i) {
    bytes[i] = static_cast<char>(n & 0xFF);
    n >>= 8;
  }
  sha.update(std::string_view(bytes, 8));
}

// The non-empty, non-"." components of a path text.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // The bound is inclusive so that an empty path or a trailing slash still reaches the last, empty
  // piece and leaves through the break.
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    std::string_view piece = path.substr(start, end - start);
    if (!piece.empty() && piece != ".") {
      out.push_back(piece);
    }
    if (slash == std::string_view::npos) {
      break;
    }
    start = slash + 1;
  }
  return out;
}

// A file that yields no bytes counts as empty, so a failed read never stops a hash from being
// computed.
std::string read_or_empty(const std::string& path) {
  CacheFileRead read = read_cache_file(path, kCacheFileLimit);
  return read.bytes ? std::move(*read.bytes) : std::string();
}

template <class T>
std::string compact(const T& value) {
  std::string out;
  {
    model::JsonTextWriter w(out, model::JsonStyle::kCompact);
    model::JsonCodec<T>::write(w, value);
  }
  return out;
}

// Presence alone counts: a condition that is set but empty still makes the rule need licence data.
bool has_licence_condition(const config::Rule& rule) {
  return rule.to.license.has_value() || rule.to.license_not.has_value();
}

bool lists_deprecated(const config::Rule& rule) {
  if (!rule.to.dependency_types) {
    return false;
  }
  const auto& types = *rule.to.dependency_types;
  return std::find(types.begin(), types.end(), model::DependencyType::kDeprecated) != types.end();
}

// The extension after the last "."; none when the only "." is the first character.
std::string_view extension_of(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return {};
  }
  return name.substr(dot + 1);
}

// Looks at the folder's direct entries only and matches extensions case-sensitively. A folder that
// cannot be opened adds nothing, and names arrive in directory order, unsorted.
void append_project_files(const std::string& folder, std::vector<std::string>& out) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    return;
  }
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    std::string_view ext = extension_of(name);
    if (ext == "sln" || ext == "slnx" || ext == "csproj") {
      out.push_back(join_path(folder, name));
    }
  }
  ::closedir(dir);
}

// An absolute name stands on its own; anything else is taken relative to the folder.
std::string joined_to(const std::string& folder, const std::string& name) {
  if (!name.empty() && name.front() == '/') {
    return name;
  }
  return join_path(folder, name);
}

}  // namespace

// Each part is preceded by its length, so the boundary between name and value is part of the hash:
// ("ab", "c") and ("a", "bc") give different input although their joined text is equal. The order
// of calls matters too.
void FramedDigest::add(std::string_view name, std::string_view value) {
  put_length(sha_, name.size());
  sha_.update(name);
  put_length(sha_, value.size());
  sha_.update(value);
}

std::string FramedDigest::finish_hex() {
  base::Sha256Digest d = sha_.finish();
  return hex_digits(d.data(), d.size());
}

// Backslashes become slashes on every platform, so "a\b" and "a/b" yield the same text.
std::string path_to_slash_string(std::string_view path) {
  std::string text = base::utf8_lossy(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

std::optional<std::string> canonical_path(const std::string& path) {
  // An embedded NUL is refused because realpath would see only the text before it and resolve a
  // different path.
  if (path.empty() || path.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  // With a null buffer realpath allocates the result, which has to be released with free once
  // copied. It fails for a path that does not exist, and the caller then gets nullopt.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    return std::nullopt;
  }
  std::string out = resolved;
  ::free(resolved);
  return out;
}

// Compares whole components, so "/a/bc" is not under "/a/b", while "/a/b/c" under "/a" gives
// "b/c". Equal paths give an empty string, which differs from nullopt, the answer for a path
// outside the root. An empty root contains every path.
std::optional<std::string> remainder_under(std::string_view path, std::string_view root) {
  // Splitting drops the leading slash, so without this test the absolute "/a/b" would count as
  // lying under the relative "a".
  if (!path.empty() && !root.empty() && (path.front() == '/') != (root.front() == '/')) {
    return std::nullopt;
  }
  std::vector<std::string_view> p = components(path);
  std::vector<std::string_view> r = components(root);
  if (r.size() > p.size() || !std::equal(r.begin(), r.end(), p.begin())) {
    return std::nullopt;
  }
  std::string rest;
  for (std::size_t i = r.size(); i < p.size(); ++i) {
    if (!rest.empty()) {
      rest += '/';
    }
    rest += p[i];
  }
  return rest;
}

// Works on the text alone: "/a/b/" gives "/a", "/a" gives "/", and both "/" and a bare "a" have no
// parent.
std::optional<std::string> parent_folder(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') {
    path.remove_suffix(1);
  }
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    return std::nullopt;
  }
  if (slash == 0) {
    return path == "/" ? std::nullopt : std::optional<std::string>("/");
  }
  return std::string(path.substr(0, slash));
}

std::string make_relative_slash_path(const std::string& path, const std::string& root) {
  std::string stripped = model::strip_verbatim_prefix(std::filesystem::path(path));
  // The path as written is tried before links are resolved, so a link inside the root keeps its
  // own name even when its target lies elsewhere.
  if (std::optional<std::string> rest = remainder_under(stripped, root)) {
    return path_to_slash_string(*rest);
  }
  std::optional<std::string> canonical = canonical_path(path);
  if (!canonical) {
    return path_to_slash_string(stripped);
  }
  std::string canonical_stripped = model::strip_verbatim_prefix(std::filesystem::path(*canonical));
  // The second try compares the resolved path with the root as passed in, which is not resolved
  // here. A path still outside the root is returned in its original spelling, not the resolved
  // one.
  if (std::optional<std::string> rest = remainder_under(canonical_stripped, root)) {
    return path_to_slash_string(*rest);
  }
  return path_to_slash_string(stripped);
}

std::vector<std::string> list_configuration_sources(
    const run::EffectiveConfiguration& configuration, const std::string& root) {
  std::vector<std::string> out;
  for (const std::filesystem::path& source : configuration.config.sources) {
    out.push_back(make_relative_slash_path(source.native(), root));
  }
  // Sorting makes the result independent of the order in which sources were loaded; duplicates
  // stay.
  std::sort(out.begin(), out.end());
  return out;
}

std::string hash_configuration(const run::EffectiveConfiguration& configuration,
                               const std::string& root) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const std::filesystem::path& source : configuration.config.sources) {
    // Names are relative to the root, so the same configuration in a moved project hashes alike.
    // An unreadable source still contributes its name.
    entries.emplace_back(make_relative_slash_path(source.native(), root),
                         read_or_empty(source.native()));
  }
  // A configuration without source files is identified by its compact value instead.
  if (entries.empty()) {
    entries.emplace_back("canonical", configuration.config.compact_value);
  }
  // Digest entries depend on order, so they are sorted by name, then by content.
  std::sort(entries.begin(), entries.end());
  FramedDigest digest;
  for (const auto& [name, value] : entries) {
    digest.add(name, value);
  }
  return digest.finish_hex();
}

std::string compute_extraction_key(const run::EffectiveConfiguration& configuration,
                                   const std::string& root,
                                   const std::string& start_folder,
                                   const std::vector<std::string>& input_paths,
                                   const std::optional<std::string>& virtual_env) {
  const config::Configuration& c = configuration.config;
  std::string cwd;
  {
    // The start folder is resolved so that different spellings of it agree; one that cannot be
    // resolved is used as given. With root "/p", a start of "/p/src" gives "src" and "/p" itself
    // gives an empty text.
    std::string start = canonical_path(start_folder).value_or(start_folder);
    start = model::strip_verbatim_prefix(std::filesystem::path(start));
    std::optional<std::string> rest = remainder_under(start, root);
    cwd = rest ? path_to_slash_string(*rest) : path_to_slash_string(start_folder);
  }
  // Only whether some forbidden or allowed rule needs this data enters the key, so a second
  // licence rule changes nothing once one exists.
  bool licenses = false;
  bool deprecations = false;
  for (const auto* list : {&c.forbidden, &c.allowed}) {
    for (const config::Rule& rule : *list) {
      licenses = licenses || has_licence_condition(rule);
      deprecations = deprecations || lists_deprecated(rule);
    }
  }
  // The paths the extraction starts from: those given, else the configured ones.
  const std::vector<std::string>& roots = input_paths.empty() ? c.options.paths : input_paths;
  // JSON quoting keeps one path "a,b" distinct from the two paths "a" and "b". The given order is
  // kept, so reordering the paths changes the key.
  std::string paths = "[";
  for (std::size_t i = 0; i < roots.size(); ++i) {
    if (i > 0) {
      paths += ',';
    }
    model::append_json_string(paths, base::utf8_lossy(roots[i]));
  }
  paths += ']';

  FramedDigest digest;
  // The configuration's own bytes are left out: an edit of a rule's severity, say, leaves the
  // extraction as it was. What of the configuration shapes an extraction is named here.
  digest.add("format", "2");
  // Entry names and their order are hashed along with the values, so renaming or moving an entry
  // changes every key.
  digest.add("typescript", compact(c.typescript));
  digest.add("maxSourceFileSize", c.options.max_source_file_size
                                      ? std::to_string(*c.options.max_source_file_size)
                                      : std::string("null"));
  digest.add("dotnet", c.dotnet ? compact(*c.dotnet) : "null");
  digest.add("python", c.python ? compact(*c.python) : "null");
  digest.add("compat", c.native ? "native" : "voduvovuru-zarevad");
  digest.add("webpack", configuration.webpack_resolution
                            ? compact(*configuration.webpack_resolution)
                            : "null");
  digest.add("licenses", licenses ? "true" : "false");
  digest.add("deprecations", deprecations ? "true" : "false");
  digest.add("paths", paths);
  digest.add("cwd", cwd);
  // No virtual environment and an empty path give the same entry.
  digest.add("virtualEnv", virtual_env ? base::utf8_lossy(*virtual_env) : std::string());
  digest.add("features", "extract-ts,extract-dotnet,extract-python,source-mode");
  // Added only when present, so keys without a sidecar do not depend on this entry at all.
  if (configuration.sidecar) {
    digest.add("sidecar", "node");
  }
  return "sha256:" + digest.finish_hex();
}

std::vector<std::string> collect_config_file_stamps(
    const std::string& root,
    const std::string& start_folder,
    const run::EffectiveConfiguration& configuration) {
  static constexpr std::string_view kNames[] = {
      "package.json",
      "package-lock.json",
      "npm-shrinkwrap.json",
      "pnpm-lock.yaml",
      "pnpm-workspace.yaml",
      "yarn.lock",
      "bun.lockb",
      "tsconfig.json",
      "jsconfig.json",
      "pyproject.toml",
      "setup.cfg",
      "setup.py",
      "global.json",
      "Directory.Build.props",
      "Directory.Packages.props",
  };
  std::vector<std::string> out;
  // The fixed names are listed whether or not the files exist. If both folders are the same, their
  // paths appear twice.
  for (const std::string* folder : {&root, &start_folder}) {
    for (std::string_view name : kNames) {
      out.push_back(join_path(*folder, name));
    }
    append_project_files(*folder, out);
  }
  if (const std::optional<model::JsonValue>& options = configuration.config.options_value;
      options && options->is_object()) {
    for (std::string_view key : {"tsConfig", "webpackConfig", "babelConfig"}) {
      const model::JsonValue* entry = options->as_object().find(key);
      // An option given in another form, such as a plain true, names no file and is skipped.
      if (entry == nullptr || !entry->is_object()) {
        continue;
      }
      const model::JsonValue* file = entry->as_object().find("fileName");
      if (file != nullptr && file->is_string()) {
        out.push_back(joined_to(start_folder, std::string(file->as_string())));
      }
    }
  }
  return out;
}

}  // namespace aw::cli::cache
