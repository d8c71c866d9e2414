// The compiler records, for each document it compiled, the checksum of the bytes it read; the
// file on disk is hashed the same way, as bytes, so an edit after the build (even one that only
// changes line endings) is one. A project's folder is walked with an explicit stack.
#include "extract-dotnet/compiled/build_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "base/confined_write.h"
#include "base/file_io.h"
#include "base/message_text.h"
#include "base/sha256.h"
#include "base/text.h"
#include "base/utf8.h"
#include "extract-dotnet/compiled/module_graph.h"
#include "extract-dotnet/discover/paths.h"

namespace aw::dotnet {

namespace {

namespace fs = std::filesystem;

// The most stale files a warning names before it counts the rest.
constexpr std::size_t kNamedStale = 5;

// A folder of build output, intermediate files or tools' state: never the project's sources.
bool is_build_folder(std::string_view name) {
  return name == "bin" || name == "obj" || name.starts_with('.');
}

// Whether a root-relative path passes through a folder that is never a source folder.
bool under_build_folder(std::string_view path) {
  std::size_t start = 0;
  while (true) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) {
      return false;  // the last component is the file itself
    }
    if (is_build_folder(path.substr(start, end - start))) {
      return true;
    }
    start = end + 1;
  }
}

fs::path whole(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  return normalize_path_lexically(ec ? path : absolute);
}

// Whether the file's bytes hash to what the compiler recorded; a checksum of an algorithm not
// known here is taken as matching.
bool matches(const std::string& bytes, const DocumentChecksum& d) {
  switch (d.algorithm) {
    case ChecksumAlgorithm::kSha1: {
      base::Sha1Digest digest = base::sha1(bytes);
      return std::equal(digest.begin(), digest.end(), d.hash.begin(), d.hash.end());
    }
    case ChecksumAlgorithm::kSha256: {
      base::Sha256Digest digest = base::sha256(bytes);
      return std::equal(digest.begin(), digest.end(), d.hash.begin(), d.hash.end());
    }
    default:
      return true;
  }
}

// Whether the project file keeps the SDK's default Compile items (every **/*.cs of its folder):
// one that turns them off or removes some names its files itself, and is not second-guessed.
bool default_compile_items(const std::string& project_text) {
  return project_text.find("EnableDefaultCompileItems") == std::string::npos &&
         project_text.find("EnableDefaultItems") == std::string::npos &&
         project_text.find("Compile Remove") == std::string::npos;
}

bool holds_project_file(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.ends_with(".csproj") || name.ends_with(".fsproj") || name.ends_with(".vbproj")) {
      return true;
    }
  }
  return false;
}

// The .cs files the SDK would compile by default under `folder`, made whole; with `walked`, the
// folders listed for them too.
std::vector<fs::path> default_sources(const fs::path& folder,
                                      std::vector<fs::path>* walked = nullptr) {
  std::vector<fs::path> out;
  std::vector<fs::path> stack{folder};
  while (!stack.empty()) {
    fs::path current = std::move(stack.back());
    stack.pop_back();
    if (walked != nullptr) {
      walked->push_back(current);
    }
    std::error_code ec;
    for (fs::directory_iterator it(current, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path& entry = it->path();
      std::string name = entry.filename().string();
      std::error_code kind_ec;
      if (it->is_directory(kind_ec) && !it->is_symlink(kind_ec)) {
        if (!is_build_folder(name) && !holds_project_file(entry)) {
          stack.push_back(entry);
        }
      } else if (name.ends_with(".cs") && !name.starts_with('.') && it->is_regular_file(kind_ec)) {
        out.push_back(whole(entry));
      }
    }
  }
  return out;
}

// Whether `document` lies under the NuGet packages folder, or a ".nuget/packages" folder.
bool in_packages(std::string_view document, const std::optional<fs::path>& packages) {
  if (document.find("/.nuget/packages/") != std::string_view::npos) {
    return true;
  }
  if (!packages) {
    return false;
  }
  std::string folder = packages->generic_string();
  while (folder.size() > 1 && folder.back() == '/') {
    folder.pop_back();
  }
  return document.size() > folder.size() && document.starts_with(folder) &&
         document[folder.size()] == '/';
}

// The ancestor folder of `documents` under which the most of them name a regular file below
// `now`; of equals, the deepest. Empty when no document names a file there.
std::string most_voted_folder(const std::vector<std::string>& documents, const fs::path& now) {
  std::map<std::string, std::size_t> votes;
  for (const std::string& d : documents) {
    for (std::size_t cut = d.rfind('/'); cut != std::string::npos && cut != 0;
         cut = d.rfind('/', cut - 1)) {
      std::string_view rest = std::string_view(d).substr(cut + 1);
      std::error_code ec;
      if (base::is_plain_relative_path(rest) && fs::is_regular_file(now / rest, ec)) {
        ++votes[d.substr(0, cut)];
      }
    }
  }
  std::string best_folder;
  std::size_t best = 0;
  for (const auto& [folder, count] : votes) {
    // The most votes wins; of equals, the deepest folder (the longest text under one another).
    if (count > best || (count == best && folder.size() > best_folder.size())) {
      best_folder = folder;
      best = count;
    }
  }
  return best_folder;
}

std::string_view kind_text(StaleKind kind) {
  switch (kind) {
    case StaleKind::kChanged:
      return "changed";
    case StaleKind::kDeleted:
      return "deleted";
    default:
      return "not in the build";
  }
}

}  // namespace

std::vector<StaleSource> stale_sources(const fs::path& root,
                                       std::string_view prefix,
                                       const DotnetProject& project,
                                       const std::vector<DocumentChecksum>& checksums) {
  std::vector<StaleSource> out;
  if (checksums.empty()) {
    return out;  // no PDB, or one without documents: nothing to compare with
  }
  const fs::path whole_root = whole(root);
  std::set<std::string> named;
  for (const DocumentChecksum& d : checksums) {
    std::string path = relative_document_path(d.name, root);
    if (outside_repository(path)) {
      // A moved build's documents are put under the root made whole.
      path = relative_document_path(d.name, whole_root);
    }
    if (!prefix.empty() && path.starts_with(prefix)) {
      path.erase(0, prefix.size());
    }
    // A document that leads outside the tree is judged by its name alone: never opened.
    if (outside_repository(path) || !base::is_plain_relative_path(path) ||
        under_build_folder(path)) {
      continue;
    }
    const fs::path file = whole(whole_root / fs::path(path));
    named.insert(file.string());
    // Read from the root down: a document that is a link leading outside the repository, or
    // lies below one, is judged by its name and never opened.
    auto bytes = base::read_confined_file(whole_root.string(), file.string());
    if (!bytes) {
      if (base::is_confinement_refusal(bytes.error())) {
        continue;
      }
      std::error_code ec;
      if (!fs::exists(file, ec) && !ec) {
        out.push_back(StaleSource{path, StaleKind::kDeleted});
      }
      continue;  // a file that exists but cannot be read is judged by its reader
    }
    if (!matches(*bytes, d)) {
      out.push_back(StaleSource{path, StaleKind::kChanged});
    }
  }
  // An assembly given by itself (no project file) has no folder of sources to walk.
  auto text = project.path.ends_with("proj") ? base::read_file(project.path)
                                             : Result<std::string>(std::string());
  if (project.path.ends_with("proj") && text && default_compile_items(*text)) {
    for (const fs::path& file : default_sources(whole(folder_of(fs::path(project.path))))) {
      if (named.count(file.string()) != 0) {
        continue;
      }
      fs::path relative = file.lexically_relative(whole_root);
      std::string shown = replace_backslashes(base::utf8_lossy(relative.string()));
      if (relative.empty() || shown.starts_with("../")) {
        shown = base::utf8_lossy(file.string());
      }
      out.push_back(StaleSource{std::move(shown), StaleKind::kNotBuilt});
    }
  }
  std::sort(out.begin(), out.end(),
            [](const StaleSource& a, const StaleSource& b) { return a.path < b.path; });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

BuildStateInputs build_state_inputs(const std::vector<fs::path>& project_files) {
  BuildStateInputs in;
  for (const fs::path& project : project_files) {
    const std::string name = project.filename().string();
    if (!name.ends_with("proj")) {
      continue;
    }
    std::vector<fs::path> files = default_sources(whole(folder_of(project)), &in.folders);
    in.files.insert(in.files.end(), files.begin(), files.end());
  }
  for (std::vector<fs::path>* list : {&in.folders, &in.files}) {
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
  return in;
}

std::optional<std::string> map_moved_build(const fs::path& root,
                                           LoadedAssembly& a,
                                           const std::optional<fs::path>& packages) {
  // The documents outside the root that no package holds.
  std::vector<std::string> outside;
  bool any_inside = false;
  for (const std::string& d : a.documents) {
    if (!outside_repository(d)) {
      any_inside = any_inside || !under_build_folder(d);
    } else if (!in_packages(d, packages)) {
      outside.push_back(d);
    }
  }
  if (outside.empty()) {
    return std::nullopt;
  }
  const fs::path whole_root = whole(root);
  // The folder the root stood at when it was built: each document votes for the ancestors under
  // which it names a file under the root now. Every document below the winner is the tree's,
  // wherever the project put it (a linked file, a generator's output under a shared obj/).
  std::string old_folder = most_voted_folder(outside, whole_root);
  fs::path now_folder = whole_root;
  if (old_folder.empty() && a.project.path.ends_with("proj")) {
    // The project's folder alone was built elsewhere (copied into a container on its own): its
    // documents are put under the project's folder now.
    now_folder = whole(folder_of(fs::path(a.project.path)));
    old_folder = most_voted_folder(outside, now_folder);
  }
  if (old_folder.empty()) {
    if (any_inside) {
      return std::nullopt;  // files a build step added from elsewhere, beside the project's own
    }
    std::string first = outside.front();
    return fmt::format(
        "the PDB names its sources under another folder ({}…), not under this one: the build was "
        "made elsewhere (a container, a CI artifact, a moved checkout); run dotnet build in this "
        "folder",
        first.substr(0, first.rfind('/') + 1));
  }
  std::string now = replace_backslashes(
      base::utf8_lossy(now_folder.lexically_relative(whole_root).generic_string()));
  if (now == "." || now.starts_with("../")) {
    now.clear();
  }
  const std::string old_prefix = old_folder + "/";
  // The part below the old folder, when it is a plain path that stays below it; a document
  // under the packages folder stays the package's.
  auto rest_of = [&](const std::string& d) -> std::optional<std::string> {
    if (!d.starts_with(old_prefix) || in_packages(d, packages)) {
      return std::nullopt;
    }
    std::string rest = d.substr(old_prefix.size());
    if (!base::is_plain_relative_path(rest)) {
      return std::nullopt;
    }
    return rest;
  };
  auto mapped = [&](const std::string& d) -> std::optional<std::string> {
    std::optional<std::string> rest = rest_of(d);
    if (!rest || now.empty()) {
      return rest;
    }
    return now + "/" + *rest;
  };
  for (std::string& d : a.documents) {
    if (std::optional<std::string> m = mapped(d)) {
      d = std::move(*m);
    }
  }
  for (TypeDocument& t : a.type_documents.types) {
    if (t.document) {
      if (std::optional<std::string> m = mapped(*t.document)) {
        t.document = std::move(*m);
      }
    }
  }
  for (DocumentChecksum& c : a.checksums) {
    if (std::optional<std::string> rest = rest_of(replace_backslashes(c.name))) {
      c.name = (now_folder / *rest).string();
    }
  }
  return std::nullopt;
}

std::string stale_sources_message(const std::vector<StaleSource>& stale) {
  std::string named;
  const std::size_t shown = std::min(stale.size(), kNamedStale);
  for (std::size_t i = 0; i < shown; ++i) {
    named += fmt::format("{}{} ({})", i == 0 ? "" : ", ", stale[i].path, kind_text(stale[i].kind));
  }
  if (stale.size() > shown) {
    named += ", " + base::more_text(stale.size() - shown);
  }
  return fmt::format(
      "the build does not match its sources: {} source file(s) changed, deleted or added since "
      "the last build: {}; run dotnet build (or pass --allow-stale-build to judge the old build)",
      stale.size(), named);
}

}  // namespace aw::dotnet
