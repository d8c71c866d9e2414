// The source walk, iterative and in byte order of the names.
#include "extract-python/sources.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <variant>

#include "base/file_io.h"
#include "base/utf8.h"
#include "model/raw_names.h"

namespace aw::py {
namespace {

namespace fs = std::filesystem;

// The display path of a path inside the project folder; none for one outside.
std::optional<std::string> display_inside(const fs::path& project_dir, const fs::path& path);

bool is_source_name(const std::string& name, Stubs stubs) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    return false;
  }
  const auto ext = std::string_view(name).substr(dot + 1);
  return ext == "py" || (stubs == Stubs::kOn && ext == "pyi");
}

std::string error_text(const std::error_code& ec) {
  return fmt::format("{} (os error {})", ec.message(), ec.value());
}

bool is_skipped_folder(const fs::path& folder) {
  const auto name = folder.filename().native();
  if (name == "venv" || name == ".venv" || name == ".git" || name == "__pycache__" ||
      name == "site-packages") {
    return true;
  }
  std::error_code ec;
  return fs::is_regular_file(folder / "pyvenv.cfg", ec);
}

// The warning for a source-named entry that is no regular file (a named pipe, a device): it is
// never opened. None when its status cannot be read or it is a folder.
std::optional<model::Warning> not_regular_warning(const fs::path& path, const std::string& shown) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) {
    return std::nullopt;
  }
  return model::Warning{model::PathString(shown),
                        fmt::format("not read: this is {}, not a regular file",
                                    base::non_regular_kind(status.st_mode))};
}

// A folder entry with its name, taken from the path once.
struct Entry {
  fs::directory_entry entry;
  std::string name;
};

// Lists one folder's entries sorted by name; the first error stops it.
std::variant<std::vector<Entry>, SourceError> list_sorted(const fs::path& folder) {
  std::vector<Entry> entries;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    return SourceError{folder.string(), ec};
  }
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) {
      return SourceError{folder.string(), ec};
    }
    entries.push_back({*it, it->path().filename().native()});
  }
  if (ec) {
    return SourceError{folder.string(), ec};
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

// A folder's listing made ahead of the walk: whether the walk passes it over, else its entries.
struct Listed {
  bool skipped = false;
  std::variant<std::vector<Entry>, SourceError> entries;
};

// The listings of the plain folders among `entries`, made side by side on the pool; the walk
// takes each when it comes to it, in its own order. An entry whose type cannot be told, a link
// and anything but a folder get none, and the walk looks at them itself as before.
std::vector<std::optional<Listed>> list_folders(const std::vector<Entry>& entries) {
  std::vector<std::optional<Listed>> out(entries.size());
  tbb::parallel_for(std::size_t{0}, entries.size(), [&](std::size_t i) {
    const fs::directory_entry& entry = entries[i].entry;
    std::error_code ec;
    if (entry.is_symlink(ec) || ec || entry.is_regular_file(ec) || ec || !entry.is_directory(ec) ||
        ec) {
      return;
    }
    Listed listed;
    listed.skipped = is_skipped_folder(entry.path());
    if (!listed.skipped) {
      listed.entries = list_sorted(entry.path());
    }
    out[i] = std::move(listed);
  });
  return out;
}

std::optional<SourceError> walk(const fs::path& project_dir,
                                const fs::path& start,
                                Stubs stubs,
                                PythonSources& out) {
  // Folders are walked depth first in name order: a stack of pending entry lists.
  // Each folder keeps its own display path when it lies inside the project folder, so that a
  // file's is the folder's and its name.
  struct Frame {
    std::vector<Entry> entries;
    std::size_t next = 0;
    std::optional<std::string> shown;
    std::vector<std::optional<Listed>> folders;  // listed ahead, by entry
  };
  std::vector<Frame> stack;
  auto first = list_sorted(start);
  if (first.index() == 1) {
    return std::get<1>(first);
  }
  stack.push_back({std::move(std::get<0>(first)), 0, display_inside(project_dir, start), {}});
  stack.back().folders = list_folders(stack.back().entries);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.entries.size()) {
      stack.pop_back();
      continue;
    }
    const std::size_t at = frame.next++;
    const Entry& listed_entry = frame.entries[at];
    const fs::directory_entry& entry = listed_entry.entry;
    const std::string& name = listed_entry.name;
    // The entry's type as the folder listing gave it, asked of the file system only when the
    // listing did not.
    std::error_code ec;
    const bool link = entry.is_symlink(ec);
    if (ec) {
      return SourceError{entry.path().string(), ec};
    }
    const auto shown = [&] {
      if (!frame.shown || name.empty() || name == "." || name == "..") {
        return display_path(project_dir, entry.path());
      }
      std::string joined = *frame.shown;
      if (!joined.empty()) {
        joined += '/';
      }
      joined += base::utf8_lossy(name);
      return joined;
    };
    if (!base::is_valid_utf8(name)) {
      // No display path holds the name, so no read of the file by its path would reach it: a
      // source or a folder the walk would take is named, its bytes escaped, and passed over.
      const bool is_folder = entry.is_directory(ec) && !ec;
      if (is_folder ? !is_skipped_folder(entry.path()) : is_source_name(name, stubs)) {
        std::string where = frame.shown ? *frame.shown
                                        : display_path(project_dir, entry.path().parent_path());
        where += (where.empty() ? "" : "/") + base::escape_invalid_utf8(name);
        out.warnings.push_back(model::Warning{
            model::PathString(std::move(where)),
            std::string(is_folder ? model::kRawFolderNameText : model::kRawFileNameText)});
      }
      continue;
    }
    if (link) {
      if (!is_source_name(name, stubs)) {
        continue;
      }
      const auto target = fs::status(entry.path(), ec);
      if (ec) {
        out.warnings.push_back(model::Warning{
            model::PathString(display_path(project_dir, entry.path())),
            fmt::format("is a symbolic link whose target cannot be read ({}); it is not analysed. "
                        "Fix or remove the link",
                        error_text(ec))});
      } else if (fs::is_regular_file(target)) {
        out.files.push_back(shown());
      } else if (auto refused = not_regular_warning(entry.path(), shown())) {
        out.warnings.push_back(std::move(*refused));
      }
      continue;
    }
    const bool regular = entry.is_regular_file(ec);
    if (ec) {
      return SourceError{entry.path().string(), ec};
    }
    if (regular) {
      if (is_source_name(name, stubs)) {
        out.files.push_back(shown());
      }
      continue;
    }
    const bool folder = entry.is_directory(ec);
    if (ec) {
      return SourceError{entry.path().string(), ec};
    }
    if (!folder && is_source_name(name, stubs)) {
      if (auto refused = not_regular_warning(entry.path(), shown())) {
        out.warnings.push_back(std::move(*refused));
      }
      continue;
    }
    if (folder) {
      std::optional<Listed>& ahead = frame.folders[at];
      if (ahead ? ahead->skipped : is_skipped_folder(entry.path())) {
        continue;
      }
      auto listed = ahead ? std::move(ahead->entries) : list_sorted(entry.path());
      if (listed.index() == 1) {
        return std::get<1>(listed);
      }
      std::optional<std::string> folder_shown;
      if (frame.shown && name != "." && name != ".." && !name.empty()) {
        folder_shown = shown();
      }
      // `frame` and `entry` are not used after this
      stack.push_back({std::move(std::get<0>(listed)), 0, std::move(folder_shown), {}});
      stack.back().folders = list_folders(stack.back().entries);
    }
  }
  return std::nullopt;
}

bool path_less(const std::string& a, const std::string& b) {
  const fs::path pa(a);
  const fs::path pb(b);
  return std::lexicographical_compare(
      pa.begin(), pa.end(), pb.begin(), pb.end(),
      [](const fs::path& x, const fs::path& y) { return x.native() < y.native(); });
}

}  // namespace

std::string SourceError::text() const {
  return fmt::format("{}: {}", path, error_text(error));
}

std::string display_path(const fs::path& project_dir, const fs::path& path) {
  if (auto inside = display_inside(project_dir, path)) {
    return std::move(*inside);
  }
  std::string whole = base::utf8_lossy(path.native());
  std::replace(whole.begin(), whole.end(), '\\', '/');
  return whole;
}

namespace {

std::optional<std::string> display_inside(const fs::path& project_dir, const fs::path& path) {
  auto p = path.begin();
  for (auto r = project_dir.begin(); r != project_dir.end(); ++r) {
    if (r->empty() || *r == ".") {
      continue;
    }
    while (p != path.end() && *p == ".") {
      ++p;
    }
    if (p == path.end() || *p != *r) {
      return std::nullopt;
    }
    ++p;
  }
  std::string out;
  for (; p != path.end(); ++p) {
    if (*p == "." || p->empty()) {
      continue;
    }
    if (!out.empty()) {
      out += '/';
    }
    out += base::utf8_lossy(p->native());
  }
  return out;
}

}  // namespace

std::variant<PythonSources, SourceError> collect_python_sources(
    const fs::path& project_dir, const std::vector<std::string>& roots, Stubs stubs) {
  PythonSources out;
  const std::vector<std::string> all = roots.empty() ? std::vector<std::string>{"."} : roots;
  for (const auto& root : all) {
    const fs::path path =
        !root.empty() && root.front() == '/' ? fs::path(root) : project_dir / root;
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec) {
      return SourceError{path.string(), ec};
    }
    if (fs::is_directory(status)) {
      if (auto error = walk(project_dir, path, stubs, out)) {
        return *error;
      }
    } else if (is_source_name(path.filename().native(), stubs)) {
      out.files.push_back(display_path(project_dir, path));
    }
  }
  // One root walked in name order mostly comes out in byte order already.
  if (!std::is_sorted(out.files.begin(), out.files.end())) {
    std::sort(out.files.begin(), out.files.end());
  }
  out.files.erase(std::unique(out.files.begin(), out.files.end()), out.files.end());
  std::stable_sort(out.warnings.begin(), out.warnings.end(), [](const auto& a, const auto& b) {
    return path_less(a.path.value_or(""), b.path.value_or(""));
  });
  if (auto count = model::raw_names_count_warning(out.warnings)) {
    out.warnings.push_back(std::move(*count));
  }
  return out;
}

}  // namespace aw::py
