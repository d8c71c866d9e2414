// Path texts of the JavaScript sandbox. Paths are "/"-separated texts; the lexical forms follow
// the component model of a POSIX path (a root, then names), so that "a//b/" and "a/b" are equal.
#include "config/js/paths.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/file_io.h"
#include "base/text.h"
#include "base/utf8.h"
#include "model/json_reader.h"

namespace aw::config::js {

namespace {

// Inverse of path_components for a list in its form. The root already ends in "/", so no second
// separator follows it: "/", "a", "b" gives "/a/b", and "a", "b" gives "a/b". An empty list gives
// the empty text.
std::string join_components(const std::vector<std::string_view>& parts) {
  std::string out;
  for (std::string_view part : parts) {
    if (part == "/") {
      out = "/";
      continue;
    }
    if (!out.empty() && out.back() != '/') {
      out.push_back('/');
    }
    out.append(part);
  }
  return out;
}

// Goes through the text once, from left to right, and never searches what it has just inserted, so
// a replacement that contains `what` does not repeat itself. `what` must not be empty, because the
// scan moves on by its length.
void replace_all(std::string& text, std::string_view what, std::string_view with) {
  std::string out;
  std::size_t from = 0;
  while (true) {
    std::size_t at = text.find(what, from);
    if (at == std::string::npos) {
      break;
    }
    out.append(text, from, at - from);
    out.append(with);
    from = at + what.size();
  }
  // A match moves `from` past at least one character, so 0 here means that nothing matched and the
  // text can stay as it is.
  if (from == 0) {
    return;
  }
  out.append(text, from, std::string::npos);
  text = std::move(out);
}

}  // namespace

// The views point into `path`, so the text behind it must outlive the result.
std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  if (!path.empty() && path.front() == '/') {
    parts.push_back(path.substr(0, 1));
    pos = 1;
  }
  bool first = true;
  // The loop also runs once with `pos` at the very end, where the name is empty and is dropped;
  // the step to end + 1 then ends it. For "a//b/" the names are "a", "", "b" and "", of which "a"
  // and "b" stay.
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) {
      end = path.size();
    }
    std::string_view name = path.substr(pos, end - pos);
    // A "." is kept only as the first component of a relative path, as Rust's Path does.
    if (!name.empty() && (name != "." || (first && parts.empty()))) {
      parts.push_back(name);
    }
    // Cleared after the first piece even when that piece was dropped, so a "." is kept in "./x"
    // but not in "a/./x". In "/./x" the root already in `parts` rules it out.
    first = false;
    pos = end + 1;
  }
  return parts;
}

// Uses `out` as a stack: a name is pushed and a ".." takes the last one off. For "/a/./b/../c" it
// holds "/", "a", "b", loses "b", gains "c" and gives "/a/c". Since links are not looked at, the
// result can differ from the real path when a name before ".." is a link.
std::string normalize_path_lexically(std::string_view path) {
  std::vector<std::string_view> out;
  for (std::string_view part : path_components(path)) {
    if (part == ".") {
      continue;
    }
    if (part == "..") {
      // The root is never taken off, otherwise "/../a" would turn from an absolute path into the
      // relative "a".
      if (!out.empty() && out.back() != "/") {
        out.pop_back();
      }
      continue;
    }
    out.push_back(part);
  }
  return join_components(out);
}

// Links are not followed, and a leading "." counts as a component, so "./a" and "a" differ. The
// callers in this file bring both sides into canonical form first.
bool same_path(std::string_view a, std::string_view b) {
  return path_components(a) == path_components(b);
}

// Comparing whole names keeps "/rx/a" out of "/r", which a plain text prefix would let in. A ".."
// is compared like any other name, so "/r/../x" counts as inside "/r" unless the path is
// normalized before the call. An empty root has no components and therefore contains every path.
bool path_inside(std::string_view path, std::string_view root) {
  auto p = path_components(path);
  auto r = path_components(root);
  if (r.size() > p.size()) {
    return false;
  }
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (p[i] != r[i]) {
      return false;
    }
  }
  return true;
}

std::optional<std::string> path_parent(std::string_view path) {
  auto parts = path_components(path);
  // These two forms end a walk upwards. A single relative name first gives "", and the next call
  // on "" gives none, so a loop over path_parent always finishes.
  if (parts.empty() || (parts.size() == 1 && parts[0] == "/")) {
    return std::nullopt;
  }
  parts.pop_back();
  return join_components(parts);
}

// Joins texts without normalizing them, so any ".." in `rest` stays. An empty base adds no "/",
// which keeps the result relative, and an empty `rest` leaves a base such as "a" as "a/".
std::string path_join(std::string_view base, std::string_view rest) {
  if (!rest.empty() && rest.front() == '/') {
    return std::string(rest);
  }
  std::string out(base);
  if (!out.empty() && out.back() != '/') {
    out.push_back('/');
  }
  out.append(rest);
  return out;
}

// The result is a view into `path`. It has no dot and keeps its case: "a.tar.gz" gives "gz", and
// "a." gives an empty extension rather than none.
std::optional<std::string_view> path_extension(std::string_view path) {
  auto parts = path_components(path);
  if (parts.empty()) {
    return std::nullopt;
  }
  std::string_view name = parts.back();
  if (name == "/" || name == "..") {
    return std::nullopt;
  }
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return std::nullopt;
  }
  return name.substr(dot + 1);
}

std::string sandbox_canonical_path(std::string_view path) {
  std::string text;
  bool resolved = false;
  // realpath takes a C string, which ends at the first NUL, so it would resolve a shorter path
  // than the one asked for. Such a text goes straight to the lexical form.
  if (path.find('\0') == std::string_view::npos) {
    std::string owned(path);
    // With a null buffer realpath allocates the result by malloc, so it has to be released by
    // free.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(owned.c_str(), nullptr),
                                                     &std::free);
    if (real) {
      text = real.get();
      resolved = true;
    }
  }
  if (!resolved) {
    // Reached also when the path simply does not exist. The lexical form follows no links and does
    // not consult the current folder, so a relative path stays relative.
    text = normalize_path_lexically(path);
  }
  text = base::utf8_lossy(text);
  static constexpr std::string_view kVerbatim = "\\\\?\\";
  // Repeats so that a prefix uncovered by the removal of another one goes too.
  while (text.compare(0, kVerbatim.size(), kVerbatim) == 0) {
    text.erase(0, kVerbatim.size());
  }
  return text;
}

std::optional<std::string> check_sandbox_root(std::string_view root,
                                              std::optional<std::string_view> home) {
  // Canonical form comes first, so that a root such as "/no-such/.." is recognised as "/" before
  // the test for a parent.
  std::string r = sandbox_canonical_path(root);
  std::string_view reason;
  // Both "/" and the empty text have no parent, so both are refused for this reason.
  if (!path_parent(r)) {
    reason = "the filesystem root";
  } else if (home && same_path(sandbox_canonical_path(*home), r)) {
    reason = "your home directory";
  } else {
    return std::nullopt;
  }
  return "the JavaScript sandbox would be rooted at " + r + ", " + std::string(reason) +
         ", because no folder above the working directory has a .git; it reads only files "
         "inside its root, so a root that wide is refused (ADR-0006). Run from inside the "
         "project, or `git init` the project folder first";
}

std::optional<std::string> sandbox_home_directory() {
  if (const char* home = std::getenv("HOME")) {
    if (*home == '\0') {
      return std::nullopt;
    }
    // Copied, because the text behind the pointer may change with the environment.
    return std::string(home);
  }
  if (const char* profile = std::getenv("USERPROFILE")) {
    if (*profile == '\0') {
      return std::nullopt;
    }
    return std::string(profile);
  }
  return std::nullopt;
}

ModuleKind detect_module_type(std::string_view path, std::string_view text, std::string_view root) {
  // The comparison respects case, so "a.JSON" is not taken as JSON here. Extensions not listed,
  // such as "js", go on to the package.json search.
  if (auto ext = path_extension(path)) {
    if (*ext == "json" || *ext == "json5") {
      return ModuleKind::kJson;
    }
    if (*ext == "mjs" || *ext == "mts") {
      return ModuleKind::kEsModule;
    }
    if (*ext == "cjs" || *ext == "cts") {
      return ModuleKind::kCommonJs;
    }
  }
  // Both paths are made canonical so that the walk up from the file can meet the root by name even
  // when one of them was given through a link.
  std::string r = sandbox_canonical_path(root);
  std::string f = sandbox_canonical_path(path);
  // Starts in the file's own folder and ends after the root, or where no parent is left.
  for (std::optional<std::string> d = path_parent(f); d; d = path_parent(*d)) {
    ReadOutcome manifest = read_text_file(path_join(*d, "package.json"));
    // A package.json that cannot be read or does not parse is passed over and the search goes on
    // one folder up. The first one that parses ends it.
    if (manifest.ok) {
      auto value = model::parse_json(manifest.text);
      if (value.has_value()) {
        const model::JsonValue* type = value->is_object() ? value->find("type") : nullptr;
        if (type && type->is_string() && type->as_string() == "commonjs") {
          return ModuleKind::kCommonJs;
        }
        if (type && type->is_string() && type->as_string() == "module") {
          return ModuleKind::kEsModule;
        }
        // A manifest without a usable "type" does not hand the question to a folder above; the
        // text of the module decides instead.
        break;
      }
    }
    // Tested after the folder's package.json was read, so the one in the root itself still counts.
    if (same_path(*d, r)) {
      break;
    }
  }
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    // For the last line this lies beyond the end of the text, which is what ends the loop.
    std::size_t next = end == std::string_view::npos ? text.size() + 1 : end + 1;
    if (end == std::string_view::npos) {
      end = text.size();
    }
    std::string_view line = text.substr(pos, end - pos);
    // A carriage return is removed as part of a "\r\n" line end; one that closes the text without
    // a "\n" stays in the line.
    if (!line.empty() && line.back() == '\r' && end < text.size()) {
      line.remove_suffix(1);
    }
    pos = next;
    line = base::trim_unicode_white_space_start(line);
    // Seven is the length of "export ", "export{" and "import ", so a shorter line cannot match. A
    // bare "export" has six characters.
    if (line.size() < 7) {
      continue;
    }
    if (line.starts_with("export ") || line.starts_with("export{")) {
      return ModuleKind::kEsModule;
    }
    // The space after `import` keeps a dynamic `import('./x.js')` from counting, as CommonJS may
    // use it too. A quote is enough without " from ", which covers `import 'side-effect';`.
    if (line.starts_with("import ") && (line.find(" from ") != std::string_view::npos ||
                                        line.find_first_of("\"'") != std::string_view::npos)) {
      return ModuleKind::kEsModule;
    }
  }
  return ModuleKind::kCommonJs;
}

void config_write_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : text) {
    // char may be signed, and a byte from 0x80 up would then be negative and pass the c < 0x20
    // test below. As an unsigned value it is copied unchanged, which keeps UTF-8 sequences whole.
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

std::string json_string_literal(std::string_view text) {
  std::string out;
  // Room for the two quotes; escapes make the text grow beyond this estimate.
  out.reserve(text.size() + 2);
  config_write_json_string(out, text);
  return out;
}

std::string substitute_import_meta(std::string_view text, std::string_view module_name) {
  std::string out(text);
  std::string url = "file://" + std::string(module_name);
  replace_all(out, "import.meta.url", json_string_literal(url));
  // A module name without a folder, such as "a.mjs", gives the empty literal.
  replace_all(out, "import.meta.dirname",
              json_string_literal(path_parent(module_name).value_or("")));
  replace_all(out, "import.meta.filename", json_string_literal(module_name));
  return out;
}

std::string os_error_message(int error_number) {
  return base::os_error_text(error_number) + " (os error " + std::to_string(error_number) + ")";
}

ReadOutcome read_text_file(const std::string& path) {
  ReadOutcome out;
  // open would read the name up to the NUL and could reach another file.
  if (path.find('\0') != std::string::npos) {
    out.text = "file name contained an unexpected NUL byte";
    return out;
  }
  // Only a regular file is read: a named pipe would block the open, and a device such as
  // /dev/zero has no end.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    out.text = os_error_message(errno);
    return out;
  }
  struct stat st {};
  // Asks about the open descriptor and not the path again, so the file that is checked is the same
  // one that is read, even if the name is given to another file in between.
  if (::fstat(fd, &st) != 0) {
    // The message is built before the descriptor is closed, since close may overwrite errno.
    out.text = os_error_message(errno);
    ::close(fd);
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.text = base::not_regular_text(st.st_mode);
    ::close(fd);
    return out;
  }
  std::string bytes;
  char buf[65536];
  while (true) {
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0) {
      // A signal interrupted the read before any data came, which is no failure, so the read is
      // repeated.
      if (errno == EINTR) {
        continue;
      }
      int saved = errno;
      ::close(fd);
      out.text = os_error_message(saved);
      return out;
    }
    if (got == 0) {
      break;
    }
    // A read may return less than the buffer holds, and only `got` bytes of it are new. The end of
    // the file is told by 0, not by a short read.
    bytes.append(buf, static_cast<std::size_t>(got));
  }
  ::close(fd);
  // Checked once over the whole content, because a character of several bytes may be split between
  // two reads.
  if (!base::is_valid_utf8(bytes)) {
    out.text = "stream did not contain valid UTF-8";
    return out;
  }
  out.ok = true;
  out.text = std::move(bytes);
  return out;
}

}  // namespace aw::config::js
