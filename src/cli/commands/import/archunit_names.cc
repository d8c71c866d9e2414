// Rule names, location texts and the file lists of a C# test import.
#include "cli/commands/import/archunit_names.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <filesystem>

#include "cli/commands/import/cs_project.h"

namespace aw::cli {
namespace {

namespace fs = std::filesystem;

// `U8_NEXT` moves `i` forward itself, which is what ends the loop. It gives a negative value for
// malformed bytes, and these become U+FFFD, so bad input is replaced and never rejected.
std::vector<UChar32> code_points(std::string_view text) {
  std::vector<UChar32> out;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    out.push_back(c < 0 ? 0xFFFD : c);
  }
  return out;
}

// The full lower-case mapping of one character (it may be several characters).
void append_lowered(std::string& out, UChar32 c) {
  if (c < 0x80) {
    out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return;
  }
  // The root locale keeps rule names the same on every machine; under a Turkish locale, for one,
  // "I" would be lowered differently.
  icu::UnicodeString s(c);
  s.toLower(icu::Locale::getRoot());
  s.toUTF8String(out);
}

bool upper(UChar32 c) {
  return u_isUUppercase(c) != 0;
}
bool lower(UChar32 c) {
  return u_isULowercase(c) != 0;
}

std::string slashes(std::string text) {
  for (char& c : text) {
    if (c == '\\') {
      c = '/';
    }
  }
  return text;
}

}  // namespace

// "HTTPServer2Go_Now" becomes "http-server2-go-now". A text that is empty or made only of
// separators gives an empty name.
std::string kebab_case_name(std::string_view text) {
  const std::vector<UChar32> chars = code_points(text);
  std::string out;
  auto ends_in_dash = [&] { return !out.empty() && out.back() == '-'; };
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const UChar32 c = chars[i];
    if (c == ' ' || c == '-' || c == '_') {
      if (!out.empty() && !ends_in_dash()) {
        out += '-';
      }
      continue;
    }
    if (upper(c) && i > 0) {
      const UChar32 before = chars[i - 1];
      const bool next_lower = i + 1 < chars.size() && lower(chars[i + 1]);
      // A capital starts a new word after a small letter or a digit, or when it ends a run of
      // capitals. In "HTTPServer" the S follows P and precedes "e", so the dash goes before S, and
      // the T, T and P get none.
      if ((lower(before) || (before >= '0' && before <= '9') || (upper(before) && next_lower)) &&
          !ends_in_dash()) {
        out += '-';
      }
    }
    append_lowered(out, c);
  }
  std::size_t start = 0;
  while (start < out.size() && out[start] == '-') {
    ++start;
  }
  // A separator at the end of the text has already written its dash: "Foo_" is "foo-" at this
  // point and "foo" after the cut.
  std::size_t end = out.size();
  while (end > start && out[end - 1] == '-') {
    --end;
  }
  return out.substr(start, end - start);
}

// The chosen name is added to the set, so one set has to be passed for all the rules of a
// configuration. With "a" and "a-2" taken, a further "a" becomes "a-3".
std::string unique_rule_name(const std::string& name, std::set<std::string>& used_names) {
  std::string chosen = name;
  for (std::uint64_t n = 2; used_names.count(chosen) != 0; ++n) {
    chosen = name + "-" + std::to_string(n);
  }
  used_names.insert(chosen);
  return chosen;
}

std::string archunit_location_path(std::string_view dir_text, std::string_view file) {
  // Every record's file is named relative to the test folder, so the folder's text always
  // goes in front: a file whose name merely begins with the folder's text is no exception.
  if (dir_text.empty()) {
    // With no folder text, a slash in front would turn the relative name into an absolute path.
    return std::string(file);
  }
  std::string out(dir_text);
  out += '/';
  out += file;
  return out;
}

std::string_view location_file_name(std::string_view path_text) {
  const std::size_t slash = path_text.rfind('/');
  return slash == std::string_view::npos ? path_text : path_text.substr(slash + 1);
}

// Compares whole components, so "src/App2/X.cs" is not inside "src/App". A path equal to the
// folder counts as inside, and an empty folder holds everything. Only the texts are compared: ".."
// and links are not resolved, so both should be written from the same base.
bool path_lies_inside(const std::string& path, const std::string& folder) {
  const fs::path p(path);
  const fs::path f(folder);
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi) {
    if (fi->empty()) {
      continue;  // a trailing separator
    }
    if (pi == p.end() || *pi != *fi) {
      return false;
    }
    ++pi;
  }
  return true;
}

std::vector<SourceFileEntry> collect_test_files(const std::string& dir) {
  std::vector<SourceFileEntry> out;
  for (std::string& path : collect_files_with_extension(dir, "cs")) {
    // The display text is made before `path` is moved into the entry on the next line; swapped, it
    // would be built from a moved-from string.
    std::string display = slashes(fs::path(path).lexically_relative(dir).string());
    out.push_back(SourceFileEntry{std::move(path), std::move(display)});
  }
  return out;
}

// Files under the test folder are left out, since `collect_test_files` lists them. Display texts
// here keep the path as collected instead of making it relative.
std::vector<SourceFileEntry> collect_declaration_files(const std::vector<std::string>& roots,
                                                       const std::string& dir) {
  std::vector<SourceFileEntry> out;
  std::set<fs::path> listed;  // paths order and compare component by component
  for (const std::string& root : roots) {
    for (std::string& path : collect_files_with_extension(root, "cs")) {
      // Roots may overlap: with "src" and "src/App" a file under the second is met twice, and the
      // failed insert drops the later one. The first root to reach a file decides its place in the
      // list.
      if (path_lies_inside(path, dir) || !listed.insert(fs::path(path)).second) {
        continue;
      }
      std::string display = slashes(path);
      out.push_back(SourceFileEntry{std::move(path), std::move(display)});
    }
  }
  return out;
}

}  // namespace aw::cli
