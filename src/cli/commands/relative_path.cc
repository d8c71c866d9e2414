// Reducing typed file names to module names.
#include "cli/commands/relative_path.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "base/utf8.h"
#include "cli/cache/git_state.h"

namespace aw::cli {
namespace {

// The part of `path` after the leading components of `folder`, or nothing when `folder`'s
// components do not all lead it. Components are compared whole, so /w/repo does not lead
// /w/repo2/a.ts.
std::optional<std::string_view> rest_after_folder(std::string_view path, std::string_view folder) {
  // Trailing slashes go so that /w/repo/ and /w/repo act alike; the size test keeps a lone "/"
  // whole.
  while (folder.size() > 1 && folder.back() == '/') {
    folder.remove_suffix(1);
  }
  if (folder.empty() || !path.starts_with(folder)) {
    return std::nullopt;
  }
  std::string_view rest = path.substr(folder.size());
  // Under the root folder the rest begins right after the slash, so the test below for a following
  // '/' would refuse paths such as /etc/hosts.
  if (folder == "/") {
    rest = path.substr(1);
  } else if (!rest.empty() && rest.front() != '/') {
    return std::nullopt;
  }
  while (!rest.empty() && rest.front() == '/') {
    rest.remove_prefix(1);
  }
  return rest;
}

}  // namespace

std::string relative_to_working_directory(const std::string& working_directory,
                                          std::string_view path) {
  std::string text(path);
  if (path.starts_with('/')) {
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::canonical(working_directory, error);
    const std::string real = error ? working_directory : canonical.string();
    if (auto rest = rest_after_folder(path, real)) {
      text = std::string(*rest);
    } else if (auto as_given = rest_after_folder(path, working_directory)) {
      text = std::string(*as_given);
    }
  }
  // Done before the "./" loop, so that .\src\a.ts first becomes ./src/a.ts and then loses its
  // prefix.
  for (char& c : text) {
    if (c == '\\') {
      c = '/';
    }
  }
  std::size_t start = 0;
  // start never passes the end, so compare does not throw. For ././src/a.ts it moves from 0 to 2
  // to 4; for "./" it stops at the end, where nothing is left to match.
  while (text.compare(start, 2, "./") == 0) {
    start += 2;
  }
  return text.substr(start);
}

std::string canonicalize_cli_path(const std::string& working_directory, std::string_view path) {
  std::string shown(path);
  if (auto rest = rest_after_folder(path, working_directory)) {
    shown = std::string(*rest);
  } else {
    std::error_code folder_error;
    std::error_code path_error;
    std::filesystem::path real_folder = std::filesystem::canonical(working_directory, folder_error);
    std::filesystem::path real_path = std::filesystem::canonical(std::string(path), path_error);
    // A path that does not exist has no canonical form, so it keeps the text it was typed with.
    if (!folder_error && !path_error) {
      const std::string folder = cache::cli_strip_verbatim_prefix(real_folder.string());
      const std::string real = cache::cli_strip_verbatim_prefix(real_path.string());
      if (auto real_rest = rest_after_folder(real, folder)) {
        shown = std::string(*real_rest);
      }
    }
  }
  // Repaired before the slash loop: in valid UTF-8 the backslash byte never occurs inside a longer
  // character, so that loop can work byte by byte.
  shown = base::utf8_lossy(shown);
  for (char& c : shown) {
    if (c == '\\') {
      c = '/';
    }
  }
  return shown;
}

std::string slugify_title(std::string_view title) {
  std::string slug;
  for (char c : title) {
    if (c >= 'A' && c <= 'Z') {
      slug += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      slug += c;
    } else if (!slug.empty() && slug.back() != '-') {
      // Adds a dash only after a kept character, which folds a run into one dash and drops leading
      // ones. The two bytes of an accented letter in UTF-8 therefore give one dash, not two.
      slug += '-';
    }
  }
  while (!slug.empty() && slug.back() == '-') {
    slug.pop_back();
  }
  return slug;
}

}  // namespace aw::cli
