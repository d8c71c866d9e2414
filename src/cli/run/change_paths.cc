// Change relevance of paths.
#include "cli/run/change_paths.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "model/path_text.h"

namespace aw::cli::run {

namespace {

// The non-empty, non-"." segments of a path text.
std::vector<std::string_view> segments(std::string_view path) {
  // The views point into `path`, whose text must outlive the result. "/a//./b/" gives "a" and "b";
  // ".." is kept as an ordinary segment.
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::string_view piece = path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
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

// A path that ends in a slash gives an empty name, which is_watched_input_file turns down.
std::string_view file_name_of(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// On "a//b" the first call returns "a" and leaves `at` at 2; the second skips the empty piece
// there, returns "b" and leaves `at` at 5, past the size of 4. From then on the loop is not
// entered, so further calls keep returning none.
std::optional<std::string_view> next_segment(std::string_view path, std::size_t& at) {
  while (at <= path.size()) {
    const std::size_t slash = path.find('/', at);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    const std::string_view piece = path.substr(at, end - at);
    at = end + 1;
    if (!piece.empty() && piece != ".") {
      return piece;
    }
  }
  return std::nullopt;
}

// Three tests in turn: the exact names, the extension, then the tsconfig and jsconfig families.
// All of them respect case.
bool is_watched_input_file(std::string_view path) {
  static constexpr std::string_view kNames[] = {
      "uv.lock",
      "setup.py",
      ".pnp.cjs",
      "yarn.lock",
      "bun.lockb",
      "setup.cfg",
      "global.json",
      "poetry.lock",
      "package.json",
      "Pipfile.lock",
      "jsconfig.json",
      "tsconfig.json",
      "pnpm-lock.yaml",
      "pyproject.toml",
      ".pnp.data.json",
      "requirements.txt",
      "package-lock.json",
      "npm-shrinkwrap.json",
      "pnpm-workspace.yaml",
      "Directory.Build.props",
      "Directory.Packages.props",
  };
  std::string_view name = file_name_of(path);
  if (name.empty()) {
    return false;
  }
  for (std::string_view n : kNames) {
    if (n == name) {
      return true;
    }
  }
  // The last dot decides, and a leading one counts: a file named just ".props" has the extension
  // "props".
  std::size_t dot = name.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (dot != std::string_view::npos &&
      (ext == "sln" || ext == "slnx" || ext == "props" || ext == "csproj")) {
    return true;
  }
  // tsconfig.build.json passes, since its last extension is json; tsconfig.json.bak does not.
  return name.size() >= 8 && (name.starts_with("tsconfig") || name.starts_with("jsconfig")) &&
         dot != std::string_view::npos && ext == "json";
}

// Purely textual: nothing is looked up on disk and ".." is not resolved. Whole segments are
// compared, so "/work/app2" is not within "/work/app". A folder contains itself, and one without
// segments refuses nothing. An absolute text and a relative one never match, which the first test
// settles because the segments alone no longer show the leading slash.
bool path_is_within(std::string_view path, std::string_view folder) {
  if (!path.empty() && !folder.empty() && (path.front() == '/') != (folder.front() == '/')) {
    return false;
  }
  // Segment by segment, as segments() gives them, without a list of either: this runs for
  // every input of every run.
  std::size_t p = 0;
  std::size_t f = 0;
  while (std::optional<std::string_view> want = next_segment(folder, f)) {
    std::optional<std::string_view> got = next_segment(path, p);
    if (!got || *got != *want) {
      return false;
    }
  }
  return true;
}

// Accepts what is_watched_input_file accepts and adds source, assembly and data files by
// extension, including those the configuration adds.
bool is_relevant_input_path(const ChangeFilter& filter, std::string_view path) {
  std::string_view name = file_name_of(path);
  if (is_watched_input_file(name)) {
    return true;
  }
  // Tested apart because the last extension of such a name is "md", which is not in the list
  // below. ".coffee.md" is 10 characters long, so the bare name passes as well.
  if (name.size() > 9 && name.ends_with(".coffee.md")) {
    return true;
  }
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    return false;
  }
  std::string_view ext = name.substr(dot + 1);
  static constexpr std::string_view kFixed[] = {
      "js",  "ts",  "py",  "ls",  "cjs", "mjs",  "jsx",  "tsx",    "mts",    "cts",
      "vue", "pyi", "csx", "dll", "pdb", "json", "cjsx", "svelte", "coffee", "litcoffee",
  };
  for (std::string_view f : kFixed) {
    if (f == ext) {
      return true;
    }
  }
  // Leading dots are dropped, so ".cs" and "cs" are the same entry. What is compared is the part
  // after the last dot of the name.
  for (const std::string& extra : filter.extra_extensions) {
    std::string_view e = extra;
    while (!e.empty() && e.front() == '.') {
      e.remove_prefix(1);
    }
    if (e == ext) {
      return true;
    }
  }
  return false;
}

// The text is tried as it stands first, and the disk is consulted only when it does not lie below
// the base folder. With the base "/work", "/work/src/a.ts" has one segment cut off and gives
// "src/a.ts"; the base folder itself gives an empty text.
std::string relative_input_path(const ChangeFilter& filter, const std::string& path) {
  std::string answer;
  std::vector<std::string_view> base = segments(filter.base_folder);
  auto rest_after_base = [&](const std::string& p) -> std::optional<std::string> {
    if (!path_is_within(p, filter.base_folder)) {
      return std::nullopt;
    }
    std::vector<std::string_view> parts = segments(p);
    std::string rest;
    for (std::size_t i = base.size(); i < parts.size(); ++i) {
      rest += (rest.empty() ? "" : "/") + std::string(parts[i]);
    }
    return rest;
  };
  if (std::optional<std::string> rest = rest_after_base(path)) {
    answer = *rest;
  } else {
    std::error_code ec;
    // Resolves symbolic links, so a path that reaches the base folder by another route is still
    // recognised. It fails for a file that no longer exists, such as a deleted one; the error code
    // keeps that from throwing, and the given text is used.
    std::filesystem::path canonical = std::filesystem::canonical(path, ec);
    if (ec) {
      answer = path;
    } else {
      std::string text = model::strip_verbatim_prefix(canonical);
      // A path that is still outside the base folder after resolving stays absolute.
      answer = rest_after_base(text).value_or(text);
    }
  }
  for (char& c : answer) {
    if (c == '\\') {
      c = '/';
    }
  }
  return answer;
}

// An ignored name counts at any depth, but as a whole segment: "lib/node_modules/x.js" is ignored,
// "node_modules2/x.js" is not.
bool is_ignored_change_path(const ChangeFilter& filter, std::string_view path) {
  for (std::string_view piece : segments(path)) {
    for (std::string_view name : kIgnoredFolderNames) {
      if (piece == name) {
        return true;
      }
    }
  }
  // Needed before the call below: path_is_within finds no segment to refuse in an empty folder and
  // would report every absolute path as inside it.
  if (filter.excluded_folder.empty()) {
    return false;
  }
  // A relative path is joined to the base folder first, because path_is_within refuses to compare
  // a relative path with an absolute folder.
  std::string full = !path.empty() && path.front() == '/'
                         ? std::string(path)
                         : filter.base_folder + "/" + std::string(path);
  return path_is_within(full, filter.excluded_folder);
}

}  // namespace aw::cli::run
