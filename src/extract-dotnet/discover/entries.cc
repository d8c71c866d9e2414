// The discovery's entries for the caches and the guard.
#include "extract-dotnet/discover/entries.h"

#include <system_error>

#include "base/utf8.h"
#include "extract-dotnet/discover/paths.h"

namespace aw::dotnet {

namespace {

// The discovery's failure as an entry outcome.
DiscoveryEntries failed(const fs::path& root, const DiscoveryError& error) {
  // An I/O failure keeps its own path, so a missing folder "gone" is reported at <root>/gone with
  // just the system's text. Other failures are reported at the root.
  switch (error.kind) {
    case DiscoveryErrorKind::kIo:
      return Warning{model::PathString(error.path.string()), error.detail};
    case DiscoveryErrorKind::kNothingFound:
      return NothingToWatch{};
    default:
      // The warning's path is the root: a text that leads with the root names it once.
      return make_dotnet_warning<DiscoveryError>(root, error, [&root](const DiscoveryError& e) {
        return e.path == root ? e.message() : e.text();
      });
  }
}

bool has_dll_extension(std::string_view name) {
  std::optional<std::string_view> ext = extension_of_name(name);
  return ext && equals_ignoring_ascii_case(*ext, "dll");
}

bool is_watched_name(std::string_view name) {
  std::optional<std::string_view> ext = extension_of_name(name);
  return ext && ext->size() == 3 && base::is_valid_utf8(*ext) &&
         (equals_ignoring_ascii_case(*ext, "dll") || equals_ignoring_ascii_case(*ext, "pdb"));
}

}  // namespace

DiscoveryEntries collect_dotnet_input_files(const fs::path& root,
                                            const config::DotnetOptions& options) {
  DiscoveryResult<DotnetDiscovery> d = discover_dotnet_projects(root, options);
  if (!d.has_value()) {
    return failed(root, d.error());
  }
  std::vector<fs::path> out;
  for (const DotnetProject& p : d->projects) {
    std::optional<std::string_view> name = file_name_text(p.path);
    // A project entry can be an assembly itself, when folders of assemblies are configured; those
    // belong to the watch paths. An entry without a name text is kept.
    if (!name || !has_dll_extension(*name)) {
      out.emplace_back(p.path);
    }
  }
  if (d->solution) {
    out.push_back(*d->solution);
  }
  // A listed project that is missing stays an input, so its later appearance counts as a change.
  for (const Warning& w : d->warnings) {
    if (w.path) {
      out.emplace_back(std::string(*w.path));
    }
  }
  sort_unique_paths(out);
  return out;
}

DiscoveryEntries collect_dotnet_watch_paths(const fs::path& root,
                                            const config::DotnetOptions& options) {
  DiscoveryResult<DotnetDiscovery> d = discover_dotnet_projects(root, options);
  if (!d.has_value()) {
    return failed(root, d.error());
  }
  std::vector<fs::path> folders;
  for (const DotnetProject& p : d->projects) {
    // A project that was never built adds no folder to watch.
    if (!p.assembly) {
      continue;
    }
    // Without a parent for the assembly the project's folder is used, and "." when that has none
    // either.
    std::optional<std::string_view> folder = parent_text(*p.assembly);
    if (!folder) {
      folder = parent_text(p.path);
    }
    folders.emplace_back(folder ? *folder : std::string_view("."));
  }
  // Projects that share an output folder would otherwise have it listed once for each.
  sort_unique_paths(folders);
  std::vector<fs::path> out;
  for (const fs::path& folder : folders) {
    std::error_code ec;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
    // A folder that cannot be opened is passed over without a warning.
    if (ec) {
      continue;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) {
        break;
      }
      std::string name = it->path().filename().string();
      if (!is_watched_name(name)) {
        continue;
      }
      fs::path path = join_path(folder, fs::path(name));
      std::error_code status_ec;
      // `status` follows links, so a link to a regular file counts while a folder named "x.dll"
      // does not.
      fs::file_status status = fs::status(path, status_ec);
      if (!status_ec && fs::is_regular_file(status)) {
        out.push_back(path);
      }
    }
  }
  sort_unique_paths(out);
  return out;
}

// Only `path` has its backslashes turned into slashes; `base` is compared as spelled. The prefix
// is tested last, against the text that is left once the root is gone.
std::string relative_document_text(const fs::path& base, std::string_view prefix,
                                   const fs::path& path) {
  std::string text = replace_backslashes(base::utf8_lossy(path.string()));
  std::string folder = base::utf8_lossy(base.string());
  if (text.rfind("/_/", 0) == 0) {
    text.erase(0, 3);
  } else if (text.size() > folder.size() && text.compare(0, folder.size(), folder) == 0 &&
             text[folder.size()] == '/') {
    // A "/" must follow the base, so "/repository/A.cs" is not taken to lie in "/repo". Repeated
    // slashes go too: for "/repo//src/A.cs" the cut moves from 5 to 7 and leaves "src/A.cs".
    std::size_t cut = folder.size();
    while (cut < text.size() && text[cut] == '/') {
      ++cut;
    }
    text.erase(0, cut);
  }
  // An empty prefix matches and removes nothing.
  if (text.rfind(prefix, 0) == 0) {
    text.erase(0, prefix.size());
  }
  return text;
}

}  // namespace aw::dotnet
