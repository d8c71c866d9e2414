// Text and path helpers of the discovery.
#include "extract-dotnet/discover/paths.h"

#include <algorithm>

#include "base/file_io.h"
#include "base/utf8.h"

namespace aw::dotnet {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// One component of a path as the order and the normalisation see it.
enum class ComponentKind { kRoot, kCurrent, kParent, kName };
struct Component {
  ComponentKind kind;
  std::string_view text;
};

// Splits like a path's components: a leading "/" is the root, repeated separators count as
// one, and "." is kept only as the first component of a relative path.
std::vector<Component> components_of(std::string_view s) {
  std::vector<Component> out;
  std::size_t i = 0;
  if (!s.empty() && s[0] == '/') {
    out.push_back({ComponentKind::kRoot, s.substr(0, 1)});
    i = 1;
  }
  bool first = out.empty();
  while (i < s.size()) {
    std::size_t j = s.find('/', i);
    if (j == std::string_view::npos) {
      j = s.size();
    }
    std::string_view part = s.substr(i, j - i);
    if (!part.empty()) {
      if (part == ".") {
        if (first) {
          out.push_back({ComponentKind::kCurrent, part});
        }
      } else if (part == "..") {
        out.push_back({ComponentKind::kParent, part});
      } else {
        out.push_back({ComponentKind::kName, part});
      }
      first = false;
    }
    i = j + 1;
  }
  return out;
}

// The components of a path one at a time, without allocating; the same split as components_of.
class ComponentCursor {
 public:
  explicit ComponentCursor(std::string_view s) : s_(s) {}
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

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = lower(c);
  }
  return out;
}

std::string_view trim_white(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    base::Utf8Step step = base::decode_utf8_step(text, begin);
    if (!step.valid || !is_white(step.scalar)) {
      break;
    }
    begin += step.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last sequence.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
           end - start < 4) {
      --start;
    }
    base::Utf8Step step = base::decode_utf8_step(text, start);
    if (!step.valid || start + step.length != end || !is_white(step.scalar)) {
      break;
    }
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string replace_backslashes(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::optional<fs::path> parent_of(const fs::path& path) {
  std::string_view text = path.native();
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
  return fs::path(std::string(text.substr(0, end)));
}

fs::path folder_of(const fs::path& path) {
  std::optional<fs::path> parent = parent_of(path);
  if (!parent) {
    return fs::path(".");
  }
  return *parent;
}

std::optional<std::string> file_name_of(const fs::path& path) {
  std::vector<Component> parts = components_of(path.native());
  if (parts.empty() || parts.back().kind != ComponentKind::kName) {
    return std::nullopt;
  }
  return std::string(parts.back().text);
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

fs::path join_path(const fs::path& a, const fs::path& b) {
  if (b.empty()) {
    return a;
  }
  if (a.empty() || b.native()[0] == '/') {
    return b;
  }
  std::string out = a.native();
  if (out.back() != '/') {
    out += '/';
  }
  out += b.native();
  return fs::path(out);
}

fs::path normalize_path_lexically(const fs::path& path) {
  std::string out;
  auto ends_with_name = [&out]() {
    if (out.empty() || out == "/") {
      return false;
    }
    std::size_t slash = out.rfind('/');
    std::string_view last = std::string_view(out).substr(slash == std::string::npos ? 0 : slash + 1);
    return last != "..";
  };
  for (const Component& c : components_of(path.native())) {
    switch (c.kind) {
      case ComponentKind::kRoot:
        out.assign(1, '/');
        break;
      case ComponentKind::kCurrent:
        break;
      case ComponentKind::kParent:
        if (ends_with_name()) {
          std::size_t slash = out.rfind('/');
          if (slash == std::string::npos) {
            out.clear();
          } else if (slash == 0) {
            out.resize(1);
          } else {
            out.resize(slash);
          }
        } else {
          if (!out.empty() && out.back() != '/') {
            out += '/';
          }
          out += "..";
        }
        break;
      case ComponentKind::kName:
        if (!out.empty() && out.back() != '/') {
          out += '/';
        }
        out += c.text;
        break;
    }
  }
  return fs::path(out);
}

int compare_paths(const fs::path& a, const fs::path& b) {
  ComponentCursor x(a.native());
  ComponentCursor y(b.native());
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

bool equal_paths(const fs::path& a, const fs::path& b) { return compare_paths(a, b) == 0; }

void sort_unique_paths(std::vector<fs::path>& paths) {
  std::stable_sort(paths.begin(), paths.end(), PathLess{});
  paths.erase(std::unique(paths.begin(), paths.end(), equal_paths), paths.end());
}

bool is_project_file_name(std::string_view text) {
  if (text.size() < 7) {
    return false;
  }
  std::string_view tail = text.substr(text.size() - 7);
  return equals_ignoring_ascii_case(tail, ".csproj") ||
         equals_ignoring_ascii_case(tail, ".fsproj") ||
         equals_ignoring_ascii_case(tail, ".vbproj");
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

}  // namespace aw::dotnet
