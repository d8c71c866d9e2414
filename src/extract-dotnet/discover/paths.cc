// Text and path helpers of the discovery.
#include "extract-dotnet/discover/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "base/batch_io.h"
#include "base/file_io.h"
#include "base/utf8.h"

namespace aw::dotnet {

namespace {

// One component of a path as the order and the normalisation see it.
enum class ComponentKind { kRoot, kCurrent, kParent, kName };
struct Component {
  ComponentKind kind;
  std::string_view text;
};

// The components of a path one at a time, without allocating: a leading "/" is the root,
// repeated separators count as one, and "." is kept only as the first component of a relative
// path.
class ComponentCursor {
 public:
  explicit ComponentCursor(std::string_view s) : s_(s) {}
  // Resumes at `start`, just after a separator that follows at least one component.
  ComponentCursor(std::string_view s, std::size_t start) : s_(s), pos_(start), first_(start == 0) {}
  bool next(Component& out) {
    if (pos_ == 0 && !s_.empty() && s_[0] == '/') {
      pos_ = 1;
      first_ = false;
      out = {ComponentKind::kRoot, s_.substr(0, 1)};
      return true;
    }
    while (pos_ < s_.size()) {
      std::size_t j = s_.find('/', pos_);
      if (j == std::string_view::npos) {
        j = s_.size();
      }
      std::string_view part = s_.substr(pos_, j - pos_);
      pos_ = j + 1;
      if (part.empty()) {
        continue;
      }
      bool was_first = first_;
      first_ = false;
      if (part == ".") {
        if (!was_first) {
          continue;
        }
        out = {ComponentKind::kCurrent, part};
      } else if (part == "..") {
        out = {ComponentKind::kParent, part};
      } else {
        out = {ComponentKind::kName, part};
      }
      return true;
    }
    return false;
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
  bool first_ = true;
};

}  // namespace

std::string replace_backslashes(std::string_view text) {
  std::string out(text);
  replace_backslashes_in(out, 0);
  return out;
}

void replace_backslashes_in(std::string& text, std::size_t from) {
  // Eight bytes at a time: each byte that is exactly a backslash gets the bits that turn it
  // into a separator.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  constexpr std::uint64_t kBackslashes = kOnes * static_cast<std::uint8_t>('\\');
  constexpr std::uint64_t kTurn = kOnes * static_cast<std::uint8_t>('\\' ^ '/');
  const std::size_t n = text.size();
  for (; from + 8 <= n; from += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + from, 8);
    std::uint64_t x = word ^ kBackslashes;
    std::uint64_t found = ~(((x & ~kHighs) + ~kHighs) | x) & kHighs;
    if (found != 0) {
      word ^= ((found >> 7) * 0xFF) & kTurn;
      std::memcpy(text.data() + from, &word, 8);
    }
  }
  for (; from < n; ++from) {
    if (text[from] == '\\') {
      text[from] = '/';
    }
  }
}

namespace {

// The last separator, or npos; eight bytes at a time from the end, as the last name is mostly a
// file name of a dozen bytes or more.
std::size_t last_separator(std::string_view path) {
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  constexpr std::uint64_t kSlashes = 0x0101010101010101ULL * static_cast<std::uint8_t>('/');
  std::size_t end = path.size();
  if constexpr (std::endian::native == std::endian::little) {
    for (; end >= 8; end -= 8) {
      std::uint64_t word;
      std::memcpy(&word, path.data() + end - 8, 8);
      // The top bit of each byte that is exactly a separator (no other byte flags, so the
      // highest flag is the last separator).
      std::uint64_t x = word ^ kSlashes;
      std::uint64_t found = ~(((x & ~kHighs) + ~kHighs) | x) & kHighs;
      if (found != 0) {
        return end - 8 + static_cast<std::size_t>(63 - std::countl_zero(found)) / 8;
      }
    }
  }
  for (; end > 0; --end) {
    if (path[end - 1] == '/') {
      return end - 1;
    }
  }
  return std::string_view::npos;
}

// The text after the last separator when that is the path's last component as the cursor sees
// it (a name or ".."; not empty, not a "." it would pass over); its start, else npos.
std::size_t plain_last_component(std::string_view text) {
  std::size_t slash = last_separator(text);
  std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  if (start >= text.size()) {
    return std::string_view::npos;
  }
  if (text.size() - start == 1 && text[start] == '.' && start != 0) {
    return std::string_view::npos;
  }
  return start;
}

}  // namespace

std::optional<std::string_view> parent_text(std::string_view text) {
  if (std::size_t start = plain_last_component(text); start != std::string_view::npos) {
    std::size_t end = start;
    while (end > 1 && text[end - 1] == '/') {
      --end;
    }
    return text.substr(0, end);
  }
  ComponentCursor cursor(text);
  Component c{ComponentKind::kName, {}};
  std::optional<Component> last;
  while (cursor.next(c)) {
    last = c;
  }
  if (!last || last->kind == ComponentKind::kRoot) {
    return std::nullopt;
  }
  std::size_t end = static_cast<std::size_t>(last->text.data() - text.data());
  while (end > 1 && text[end - 1] == '/') {
    --end;
  }
  return text.substr(0, end);
}

std::optional<fs::path> parent_of(const fs::path& path) {
  std::optional<std::string_view> parent = parent_text(path.native());
  if (!parent) {
    return std::nullopt;
  }
  return fs::path(std::string(*parent));
}

fs::path folder_of(const fs::path& path) {
  std::optional<fs::path> parent = parent_of(path);
  if (!parent) {
    return fs::path(".");
  }
  return *parent;
}

std::optional<std::string_view> file_name_text(std::string_view text) {
  if (std::size_t start = plain_last_component(text); start != std::string_view::npos) {
    std::string_view last = text.substr(start);
    if (last == "." || last == "..") {
      return std::nullopt;
    }
    return last;
  }
  ComponentCursor cursor(text);
  Component c{ComponentKind::kName, {}};
  std::optional<Component> last;
  while (cursor.next(c)) {
    last = c;
  }
  if (!last || last->kind != ComponentKind::kName) {
    return std::nullopt;
  }
  return last->text;
}

std::optional<std::string> file_name_of(const fs::path& path) {
  std::optional<std::string_view> name = file_name_text(path.native());
  if (!name) {
    return std::nullopt;
  }
  return std::string(*name);
}

std::string stem_of_name(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return std::string(name);
  }
  return std::string(name.substr(0, dot));
}

std::optional<std::string_view> extension_of_name(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return std::nullopt;
  }
  return name.substr(dot + 1);
}

std::string join_text(std::string_view a, std::string_view b) {
  if (b.empty()) {
    return std::string(a);
  }
  if (a.empty() || b[0] == '/') {
    return std::string(b);
  }
  std::string out;
  out.reserve(a.size() + 1 + b.size());
  out += a;
  if (out.back() != '/') {
    out += '/';
  }
  out += b;
  return out;
}

fs::path join_path(const fs::path& a, const fs::path& b) {
  if (b.empty()) {
    return a;
  }
  if (a.empty() || b.native()[0] == '/') {
    return b;
  }
  return fs::path(join_text(a.native(), b.native()));
}

namespace {

// The top bit of each byte of `x` that is zero, and of no other.
std::uint64_t zero_bytes(std::uint64_t x) {
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  return ~(((x & ~kHighs) + ~kHighs) | x) & kHighs;
}

// The first separator at or after `from` that the end, another separator or a dot follows (the
// only ones after which a component may be empty, "." or ".."), or npos. Eight bytes at a
// time, each compared with the eight after it.
std::size_t next_special_separator(std::string_view path, std::size_t from) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kSlashes = kOnes * static_cast<std::uint8_t>('/');
  constexpr std::uint64_t kDots = kOnes * static_cast<std::uint8_t>('.');
  const std::size_t n = path.size();
  if constexpr (std::endian::native == std::endian::little) {
    for (; from + 9 <= n; from += 8) {
      std::uint64_t here;
      std::uint64_t next;
      std::memcpy(&here, path.data() + from, 8);
      std::memcpy(&next, path.data() + from + 1, 8);
      std::uint64_t found =
          zero_bytes(here ^ kSlashes) & (zero_bytes(next ^ kSlashes) | zero_bytes(next ^ kDots));
      if (found != 0) {
        return from + static_cast<std::size_t>(std::countr_zero(found)) / 8;
      }
    }
  }
  for (; from < n; ++from) {
    if (path[from] == '/' && (from + 1 == n || path[from + 1] == '/' || path[from + 1] == '.')) {
      return from;
    }
  }
  return std::string_view::npos;
}

// The position of the first separator after which the text stops being in its normal form (an
// empty, "." or ".." component follows, or nothing does), or 0 when the first component
// already needs the whole work (none, "." or "..").
std::size_t normal_prefix(std::string_view path) {
  const std::size_t n = path.size();
  auto is_dots = [&path, n](std::size_t at) {
    // "." or ".." starting at `at`, up to a separator or the end.
    if (at >= n || path[at] != '.') {
      return false;
    }
    std::size_t end = at + 1 < n && path[at + 1] == '.' ? at + 2 : at + 1;
    return end == n || path[end] == '/';
  };
  if (n == 0 || is_dots(0)) {
    return 0;
  }
  // Only the separators that a dot, a separator or the end follows can end the normal start.
  for (std::size_t slash = next_special_separator(path, 0); slash != std::string_view::npos;
       slash = next_special_separator(path, slash + 1)) {
    if (slash == 0) {
      if (n > 1 && (path[1] == '/' || is_dots(1))) {
        return 0;
      }
      continue;
    }
    if (slash + 1 == n || path[slash + 1] == '/' || is_dots(slash + 1)) {
      return slash;
    }
  }
  return n;
}

}  // namespace

std::string normalize_text(std::string_view path) {
  // A text already in its normal form up to some separator is copied that far at once.
  const std::size_t n = path.size();
  const std::size_t prefix = normal_prefix(path);
  if (prefix == n) {
    return std::string(path);
  }
  std::string out;
  out.reserve(n);
  // The components one by one: a leading "/" is the root, empty and "." components go.
  std::size_t i = 0;
  if (prefix != 0) {
    out.assign(path.data(), prefix);
    i = prefix + 1;
  } else if (n != 0 && path[0] == '/') {
    out.assign(1, '/');
    i = 1;
  }
  while (i < n) {
    if (path[i] == '/') {
      ++i;
      continue;
    }
    if (path[i] == '.' && (i + 1 == n || path[i + 1] == '/')) {
      i += 2;
      continue;
    }
    if (path[i] == '.' && path[i + 1] == '.' && (i + 2 == n || path[i + 2] == '/') &&
        !out.empty() && out != "/") {
      // A ".." takes back the last name; after another ".." (or at the root) it stays.
      std::size_t slash = out.rfind('/');
      std::size_t start = slash == std::string::npos ? 0 : slash + 1;
      if (out.size() - start != 2 || out[start] != '.' || out[start + 1] != '.') {
        out.resize(slash == std::string::npos ? 0 : (slash == 0 ? 1 : slash));
        i += 3;
        continue;
      }
    }
    // A name (or a ".." that stays): it and the names after it up to the next empty, "." or
    // ".." component are already normal, so they go in at once.
    std::size_t length = 2;
    if (path[i] != '.' || path[i + 1] != '.' || (i + 2 != n && path[i + 2] != '/')) {
      length = normal_prefix(path.substr(i));
    }
    if (!out.empty() && out.back() != '/') {
      out += '/';
    }
    out.append(path.data() + i, length);
    i += length + 1;
  }
  return out;
}

fs::path normalize_path_lexically(const fs::path& path) {
  return fs::path(normalize_text(path.native()));
}

int compare_path_texts(std::string_view a, std::string_view b) {
  // Equal bytes up to a separator split into equal components, so the comparison starts after
  // the last separator of the common start, past the first component.
  std::size_t common = 0;
  std::size_t limit = std::min(a.size(), b.size());
  // Eight bytes at a time while they agree, as paths side by side share long starts.
  while (common + 8 <= limit) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a.data() + common, 8);
    std::memcpy(&y, b.data() + common, 8);
    if (x != y) {
      break;
    }
    common += 8;
  }
  while (common < limit && a[common] == b[common]) {
    ++common;
  }
  std::size_t start = common;
  while (start > 0 && a[start - 1] != '/') {
    --start;
  }
  // The first difference inside a component of both: where neither is "." nor "..", both are
  // names, and the first differing byte orders them (a dot-only component is at most two dots).
  if (common < limit && a[common] != '/' && b[common] != '/' &&
      (common - start >= 2 || (a[common] != '.' && b[common] != '.'))) {
    return static_cast<unsigned char>(a[common]) < static_cast<unsigned char>(b[common]) ? -1 : 1;
  }
  ComponentCursor x(a, start);
  ComponentCursor y(b, start);
  Component cx{ComponentKind::kName, {}};
  Component cy{ComponentKind::kName, {}};
  for (;;) {
    bool has_x = x.next(cx);
    bool has_y = y.next(cy);
    if (!has_x || !has_y) {
      return has_x == has_y ? 0 : (has_x ? 1 : -1);
    }
    if (cx.kind != cy.kind) {
      return cx.kind < cy.kind ? -1 : 1;
    }
    int c = cx.text.compare(cy.text);
    if (c != 0) {
      return c < 0 ? -1 : 1;
    }
  }
}

int compare_paths(const fs::path& a, const fs::path& b) {
  return compare_path_texts(a.native(), b.native());
}

bool is_component_key(std::string_view text) {
  // Only the separators that a dot, a separator or the end follows can break the form; they are
  // found eight bytes at a time, the names between them passed over unread.
  const std::size_t n = text.size();
  for (std::size_t i = next_special_separator(text, 0); i != std::string_view::npos && i + 1 < n;
       i = next_special_separator(text, i + 1)) {
    char next = text[i + 1];
    if (next == '/' || (next == '.' && (i + 2 == n || text[i + 2] == '/'))) {
      return false;
    }
  }
  return n <= 1 || text.back() != '/';
}

int compare_ascii_lowered(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  // Equal bytes are equal lower-cased, so the common start is passed over first.
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) {
    ++i;
  }
  for (; i < n; ++i) {
    auto x = static_cast<unsigned char>(base::ascii_lower(a[i]));
    auto y = static_cast<unsigned char>(base::ascii_lower(b[i]));
    if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string component_key(const fs::path& path) {
  std::string key;
  key.reserve(path.native().size());
  ComponentCursor cursor(path.native());
  Component c{ComponentKind::kName, {}};
  while (cursor.next(c)) {
    if (c.kind == ComponentKind::kRoot) {
      key += '/';
      continue;
    }
    if (!key.empty() && key.back() != '/') {
      key += '/';
    }
    key += c.text;
  }
  return key;
}

bool equal_paths(const fs::path& a, const fs::path& b) {
  return compare_paths(a, b) == 0;
}

void sort_unique_paths(std::vector<fs::path>& paths) {
  std::stable_sort(paths.begin(), paths.end(), PathLess{});
  paths.erase(std::unique(paths.begin(), paths.end(), equal_paths), paths.end());
}

void sort_unique_paths(std::vector<std::string>& paths) {
  std::stable_sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
    return compare_path_texts(a, b) < 0;
  });
  paths.erase(std::unique(paths.begin(), paths.end(),
                          [](const std::string& a, const std::string& b) {
                            return compare_path_texts(a, b) == 0;
                          }),
              paths.end());
}

bool is_project_file_name(std::string_view text) {
  if (text.size() < 7) {
    return false;
  }
  std::string_view tail = text.substr(text.size() - 7);
  return equals_ignoring_ascii_case(tail, ".csproj") ||
         equals_ignoring_ascii_case(tail, ".fsproj") || equals_ignoring_ascii_case(tail, ".vbproj");
}

DiscoveryResult<std::string> read_text_file(const fs::path& path) {
  Result<std::string> bytes = base::read_file(path.string());
  if (!bytes.has_value()) {
    return io_error(path, bytes.error().message);
  }
  if (!base::is_valid_utf8(*bytes)) {
    return io_error(path, "stream did not contain valid UTF-8");
  }
  return std::move(bytes).value();
}

namespace {

// Opens without blocking (a named pipe without a writer opens at once); the file's type is
// checked on the descriptor before anything is read.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;

int open_for_reading(const OpenFolder& folder, const std::string& path) {
  if (const char* rest = text_below(folder, path)) {
    return ::openat(folder.fd, rest, kReadFlags);
  }
  return ::open(path.c_str(), kReadFlags);
}

// The type bits of an open file that is not regular, which is then closed; 0 for a regular
// file, which stays open.
mode_t close_unless_regular(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    ::close(fd);
    return S_IFMT;
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    return status.st_mode & S_IFMT;
  }
  return 0;
}

std::optional<std::string> try_read(int fd) {
  if (fd < 0 || close_unless_regular(fd) != 0) {
    return std::nullopt;
  }
  std::string out;
  if (base::read_to_end_and_close(fd, out) != 0 || !base::is_valid_utf8(out)) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<std::string> try_read_text_file(const std::string& path) {
  return try_read(::open(path.c_str(), kReadFlags));
}

std::optional<std::string> try_read_text_file(const OpenFolder& folder, const std::string& path) {
  return try_read(open_for_reading(folder, path));
}

DiscoveryResult<std::string> read_text_file(const OpenFolder& folder, const std::string& path) {
  int fd = open_for_reading(folder, path);
  int error = fd < 0 ? errno : 0;
  std::string out;
  if (fd >= 0) {
    if (mode_t refused = close_unless_regular(fd); refused != 0) {
      return io_error(fs::path(path), base::not_regular_text(refused));
    }
    error = base::read_to_end_and_close(fd, out);
  }
  if (error != 0) {
    return io_error(fs::path(path), base::os_error_text(error));
  }
  if (!base::is_valid_utf8(out)) {
    return io_error(fs::path(path), "stream did not contain valid UTF-8");
  }
  return out;
}

DiscoveryResult<std::string> text_of_read(base::FileRead& read, const std::string& path) {
  if (read.not_regular != 0) {
    return io_error(fs::path(path), base::not_regular_text(read.not_regular));
  }
  if (read.error != 0) {
    return io_error(fs::path(path), base::os_error_text(read.error));
  }
  if (!base::is_valid_utf8(read.bytes)) {
    return io_error(fs::path(path), "stream did not contain valid UTF-8");
  }
  return std::move(read.bytes);
}

std::optional<std::string> try_text_of_read(base::FileRead& read) {
  if (read.error != 0 || !base::is_valid_utf8(read.bytes)) {
    return std::nullopt;
  }
  return std::move(read.bytes);
}

bool names_regular_file(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool below_absent_bin(const OpenFolder& folder, const char* rest) {
  return folder.without_bin && rest != nullptr && std::strncmp(rest, "bin", 3) == 0 &&
         (rest[3] == '/' || rest[3] == '\0');
}

bool names_regular_file(const OpenFolder& folder, const std::string& path) {
  const char* rest = text_below(folder, path);
  if (rest == nullptr) {
    return names_regular_file(path);
  }
  if (below_absent_bin(folder, rest)) {
    return false;
  }
  struct stat status;
  return ::fstatat(folder.fd, rest, &status, 0) == 0 && S_ISREG(status.st_mode);
}

const char* text_below(const OpenFolder& folder, const std::string& path) {
  std::string_view dir = folder.text;
  if (folder.fd < 0 || dir.empty() || path.size() >= PATH_MAX || path.size() <= dir.size() ||
      path.compare(0, dir.size(), dir) != 0) {
    return nullptr;
  }
  std::size_t start = dir.size();
  if (dir.back() != '/') {
    if (path[start] != '/') {
      return nullptr;
    }
    ++start;
  }
  // A rest that is empty or absolute is not below the folder.
  if (start >= path.size() || path[start] == '/') {
    return nullptr;
  }
  return path.c_str() + start;
}

}  // namespace aw::dotnet
