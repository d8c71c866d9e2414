// Environment discovery and description.
#include "extract-python/environment.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/file_io.h"
#include "base/text.h"
#include "base/utf8.h"
#include "extract-python/site.h"
#include "extract-python/sources.h"

namespace aw::py {
namespace {

namespace fs = std::filesystem;

// Both callers come through here, but just discovery asks for the TOML advice; the description
// passes the plain message on. Other kinds of layout error are never wrapped.
model::ExtractError layout_failure(const LayoutError& error, bool wrap_toml) {
  if (error.kind == LayoutError::Kind::kInvalidToml && wrap_toml) {
    return model::ExtractError{model::ExtractError::File{
        error.path, fmt::format("not valid TOML ({}); fix the file or set languages.python.roots",
                                error.message)}};
  }
  return model::ExtractError{model::ExtractError::File{error.path, error.message}};
}

// Lines of a text split at line feeds, a carriage return before each dropped.
std::vector<std::string_view> text_lines(std::string_view text) {
  // The views point into `text`, which must outlive them. A final line feed adds no empty line,
  // but blank lines inside are kept: "a\r\n\nb\n" gives "a", "" and "b".
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    auto line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

// Every read failure becomes nullopt, so a distribution that lacks one of its files is described
// from the others and does not fail the run.
std::optional<std::string> read_text(const fs::path& path) {
  auto text = base::read_file(path.string());
  if (!text) {
    return std::nullopt;
  }
  return std::move(*text);
}

// What discovery and description share. An empty `site` means that no site-packages folder was
// found, which is not an error.
struct Found {
  std::string root;
  PythonProjectLayout layout;
  StdlibSnapshot stdlib;
  std::optional<fs::path> site;
};

// The order is fixed by the data: the layout supplies requires_python for choosing the snapshot,
// and the snapshot's version and the layout's roots then steer the search for site-packages. The
// first failure ends it. `warnings` is filled along the way.
std::variant<Found, model::ExtractError> find_environment(const std::string& root,
                                                          const config::PythonOptions& options,
                                                          const std::optional<std::string>& virtual_env,
                                                          bool wrap_toml,
                                                          std::vector<model::Warning>& warnings) {
  auto layout = read_python_project_layout(root, options.roots);
  if (const auto* error = std::get_if<LayoutError>(&layout)) {
    return layout_failure(*error, wrap_toml);
  }
  Found found;
  found.root = root;
  found.layout = std::move(std::get<PythonProjectLayout>(layout));
  auto stdlib = choose_stdlib_snapshot(options.version, found.layout.requires_python, warnings);
  if (auto* error = std::get_if<model::ExtractError>(&stdlib)) {
    return std::move(*error);
  }
  found.stdlib = std::move(std::get<StdlibSnapshot>(stdlib));
  found.site = find_site_packages(root, found.layout.roots, virtual_env, found.stdlib.version);
  return found;
}

}  // namespace

std::vector<std::string> dist_info_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code forms do not throw. A folder that cannot be opened gives an empty list.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = base::utf8_lossy(it->path().filename().native());
    // 10 is the length of ".dist-info"; checking the size first keeps the subtraction from
    // wrapping on shorter names.
    if (name.size() >= 10 && name.compare(name.size() - 10, 10, ".dist-info") == 0) {
      names.push_back(std::move(name));
    }
  }
  return names;
}

std::variant<PythonEnvironment, model::ExtractError> discover_python_environment(
    const std::string& root,
    const config::PythonOptions& options,
    const std::optional<std::string>& virtual_env) {
  PythonEnvironment env;
  auto found = find_environment(root, options, virtual_env, true, env.warnings);
  if (auto* error = std::get_if<model::ExtractError>(&found)) {
    return std::move(*error);
  }
  // A reference into `found`, whose parts are moved out below, so they must not be read from there
  // afterwards.
  auto& f = std::get<Found>(found);
  env.root = f.root;
  env.layout = std::move(f.layout);
  env.stdlib = std::move(f.stdlib);
  env.stubs = options.stubs.value_or(false);
  if (!f.site) {
    return env;
  }
  const fs::path folder = *f.site;
  std::error_code ec;
  // Opened before anything is collected, so that an unreadable folder becomes a warning and an
  // environment without `site`, not a failed run.
  fs::directory_iterator it(folder, ec);
  if (ec) {
    env.warnings.push_back(model::Warning{
        model::PathString(folder.string()),
        fmt::format("site-packages could not be read ({} (os error {})); third-party imports are "
                    "unresolved",
                    ec.message(), ec.value())});
    return env;
  }
  SitePackages site;
  const std::string label = display_path(root, folder);
  site.label = label;
  std::vector<fs::path> dist_infos;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) {
      break;
    }
    const auto& path = it->path();
    if (path.extension() != ".dist-info") {
      continue;
    }
    // Has its own error code: a failed check skips this one entry and leaves the `ec` that steers
    // the loop alone.
    std::error_code type_ec;
    if (!fs::is_directory(path, type_ec)) {
      continue;
    }
    dist_infos.push_back(path);
  }
  // Directory listing order is unspecified. Sorting by file name makes the distributions get added
  // in the same order each time, whatever the file system returns.
  std::sort(dist_infos.begin(), dist_infos.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().native() < b.filename().native();
  });
  for (const auto& dist : dist_infos) {
    const std::string stem = base::utf8_lossy(dist.stem().native());
    // A missing METADATA reads as empty text, so there are no headers and the name comes from the
    // folder: "PyYAML-6.0.dist-info" has the stem "PyYAML-6.0", cut at the first dash to "PyYAML".
    // A stem without a dash is used whole.
    const auto metadata = read_text(dist / "METADATA").value_or("");
    const auto headers = parse_metadata_headers(metadata);
    InstalledDistribution distribution;
    const auto name = headers.find("Name");
    distribution.name = name != headers.end() ? name->second : stem.substr(0, stem.find('-'));
    distribution.license = distribution_licence(headers, licence_classifiers(metadata));
    if (const auto top_level = read_text(dist / "top_level.txt")) {
      for (const auto raw : text_lines(*top_level)) {
        std::string line(base::trim_unicode_white_space(raw));
        if (line.empty()) {
          continue;
        }
        // Nested packages may be written with slashes; "a/b" becomes "a.b" to match the dotted
        // form of imports.
        std::replace(line.begin(), line.end(), '/', '.');
        add_module_distribution(site.top_level, line, distribution);
      }
    }
    // Modules derived from RECORD go into a map of their own, apart from the names that
    // top_level.txt declares. One line may give several modules or none.
    if (const auto record = read_text(dist / "RECORD")) {
      for (const auto line : text_lines(*record)) {
        for (const auto& module : record_line_modules(line)) {
          add_module_distribution(site.record, module, distribution);
        }
      }
    }
  }
  env.site = std::move(site);
  return env;
}

std::variant<std::string, model::ExtractError> describe_python_environment(
    const std::string& root,
    const config::PythonOptions& options,
    const std::optional<std::string>& virtual_env) {
  // Warnings are collected because find_environment requires it, then discarded: the description
  // returns text or an error and nothing else.
  std::vector<model::Warning> dropped;
  auto found = find_environment(root, options, virtual_env, false, dropped);
  if (auto* error = std::get_if<model::ExtractError>(&found)) {
    return std::move(*error);
  }
  const auto& f = std::get<Found>(found);
  if (!f.site) {
    return std::string("none");
  }
  // Sorted because the listing order can vary while the environment stays the same, and the text
  // must not change with it. No metadata is read: the folder names carry the versions, so going
  // from "PyYAML-6.0.dist-info" to "PyYAML-6.1.dist-info" already changes the text.
  auto names = dist_info_names(*f.site);
  std::sort(names.begin(), names.end());
  // The path leads, so two folders with the same distributions still differ. With no distributions
  // the text is the path and a line feed, which keeps it distinct from "none".
  std::string text = base::utf8_lossy(f.site->native());
  text += '\n';
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      text += '\n';
    }
    text += names[i];
  }
  return text;
}

}  // namespace aw::py
