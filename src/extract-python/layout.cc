// Reading the project layout.
#include "extract-python/layout.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/byte_order_mark.h"
#include "base/file_io.h"
#include "base/text.h"
#include "base/utf8.h"
#include "config/toml_value.h"
#include "extract-python/internal/syntax_helpers.h"

namespace aw::py {
namespace {

using internal::read_u32;

namespace fs = std::filesystem;
using config::TomlEntry;
using config::TomlTable;
using config::TomlValue;

// Gives the first entry with the key, or null. The pointer leads into `table` and is good only
// while that table lives unchanged.
const TomlValue* find(const TomlTable& table, std::string_view key) {
  for (const auto& entry : table) {
    if (entry.key == key) {
      return &entry.value;
    }
  }
  return nullptr;
}

// An entry of another kind gives null just like an absent one, so callers treat a wrongly typed
// section as not written.
const TomlTable* find_table(const TomlTable& table, std::string_view key) {
  const TomlValue* v = find(table, key);
  return v != nullptr && v->kind == TomlValue::Kind::kTable ? &v->table : nullptr;
}

// The error_code overload does not throw on a file system error: a path that cannot be examined
// counts as no regular file. Links are followed.
bool regular_file_at(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool folder_at(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// Gives at least one piece, so a caller may read the first without a check: an empty text gives
// one empty piece, and "3..8" split at '.' gives "3", "" and "8". The pieces are views into `text`
// and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(sep, start);
    if (at == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// Keeps the first occurrence and so the order in which roots were declared.
void add_unique(std::vector<std::string>& out, std::string root) {
  if (std::find(out.begin(), out.end(), root) == out.end()) {
    out.push_back(std::move(root));
  }
}

// The package roots that the other build back ends declare, each the folder from which the
// package's import names start:
//   [tool.poetry] packages = [{include = "mypkg", from = "lib"}]      lib (no `from`: ".")
//   [tool.hatch.build.targets.wheel] packages = ["src/mypkg"]       src
//   [tool.hatch.build.targets.wheel] sources = ["src"]               src
//   [tool.pdm.build] package-dir = "src"                             src
void add_other_backend_roots(const TomlTable& tool, std::vector<std::string>& roots) {
  if (const TomlTable* poetry = find_table(tool, "poetry")) {
    if (const TomlValue* packages = find(*poetry, "packages");
        packages != nullptr && packages->kind == TomlValue::Kind::kArray) {
      for (const auto& item : packages->array) {
        if (item.kind != TomlValue::Kind::kTable) {
          continue;
        }
        const TomlValue* include = find(item.table, "include");
        // An entry without a string `include` names no package and adds no root, even if it has a
        // `from`.
        if (include == nullptr || include->kind != TomlValue::Kind::kString) {
          continue;
        }
        const TomlValue* from = find(item.table, "from");
        // A `from` that is not a string is treated like a missing one.
        roots.push_back(from != nullptr && from->kind == TomlValue::Kind::kString
                            ? normalize_root_text(from->text)
                            : std::string("."));
      }
    }
  }
  // Each step passes null on, so a section missing at any depth skips the whole block.
  const TomlTable* hatch = find_table(tool, "hatch");
  const TomlTable* build = hatch != nullptr ? find_table(*hatch, "build") : nullptr;
  const TomlTable* targets = build != nullptr ? find_table(*build, "targets") : nullptr;
  if (const TomlTable* wheel = targets != nullptr ? find_table(*targets, "wheel") : nullptr) {
    if (const TomlValue* packages = find(*wheel, "packages");
        packages != nullptr && packages->kind == TomlValue::Kind::kArray) {
      for (const auto& item : packages->array) {
        if (item.kind == TomlValue::Kind::kString) {
          // The entry names the package folder itself, so its parent is the root; a bare "mypkg"
          // gives ".".
          roots.push_back(root_of_package_dir(item.text));
        }
      }
    }
    if (const TomlValue* sources = find(*wheel, "sources")) {
      if (sources->kind == TomlValue::Kind::kArray) {
        for (const auto& item : sources->array) {
          if (item.kind == TomlValue::Kind::kString) {
            roots.push_back(normalize_root_text(item.text));
          }
        }
      } else if (sources->kind == TomlValue::Kind::kTable) {
        // A prefix rewritten to nothing is a root; one rewritten to another prefix is not.
        for (const auto& entry : sources->table) {
          // For example, `sources = {"src" = ""}` gives the root src, while `{"src" = "lib"}`
          // gives none.
          if (!entry.key.empty() && entry.value.kind == TomlValue::Kind::kString &&
              entry.value.text.empty()) {
            roots.push_back(normalize_root_text(entry.key));
          }
        }
      }
    }
  }
  const TomlTable* pdm = find_table(tool, "pdm");
  if (const TomlTable* pdm_build = pdm != nullptr ? find_table(*pdm, "build") : nullptr) {
    if (const TomlValue* package_dir = find(*pdm_build, "package-dir");
        package_dir != nullptr && package_dir->kind == TomlValue::Kind::kString) {
      roots.push_back(normalize_root_text(package_dir->text));
    }
  }
}

std::vector<std::string> setuptools_roots(const TomlTable& document);

std::vector<std::string> pyproject_roots(const TomlTable& document) {
  // The setuptools roots come first, then those of the other back ends. Repeats may remain in this
  // list; read_python_project_layout drops them at the end.
  std::vector<std::string> roots = setuptools_roots(document);
  if (const TomlTable* tool = find_table(document, "tool")) {
    add_other_backend_roots(*tool, roots);
  }
  return roots;
}

std::vector<std::string> setuptools_roots(const TomlTable& document) {
  std::vector<std::string> roots;
  const TomlTable* tool = find_table(document, "tool");
  const TomlTable* setuptools = tool != nullptr ? find_table(*tool, "setuptools") : nullptr;
  if (setuptools == nullptr) {
    return roots;
  }
  if (const TomlTable* package_dir = find_table(*setuptools, "package-dir")) {
    if (const TomlValue* root = find(*package_dir, "");
        root != nullptr && root->kind == TomlValue::Kind::kString) {
      roots.push_back(normalize_root_text(root->text));
    }
    for (const auto& entry : *package_dir) {
      if (!entry.key.empty() && entry.value.kind == TomlValue::Kind::kString) {
        // A named package maps to its own folder, so `mypkg = "src/mypkg"` gives the root src.
        roots.push_back(root_of_package_dir(entry.value.text));
      }
    }
  }
  // This key comes in two forms: a table that may hold `find`, or a plain list of package names.
  const TomlValue* packages = find(*setuptools, "packages");
  const TomlTable* find_entry = packages != nullptr && packages->kind == TomlValue::Kind::kTable
                                    ? find_table(packages->table, "find")
                                    : nullptr;
  if (find_entry != nullptr) {
    const TomlValue* where = find(*find_entry, "where");
    if (where != nullptr && where->kind == TomlValue::Kind::kArray) {
      for (const auto& item : where->array) {
        if (item.kind == TomlValue::Kind::kString) {
          roots.push_back(normalize_root_text(item.text));
        }
      }
    } else {
      // Without a `where` list the search starts at the project folder. A `where` list that holds
      // no strings adds nothing.
      roots.push_back(".");
    }
  } else if (roots.empty() && packages != nullptr && packages->kind == TomlValue::Kind::kArray) {
    // A plain package list says nothing of folders, so the project folder is the root, but only
    // when `package-dir` gave none above.
    roots.push_back(".");
  }
  return roots;
}

std::vector<std::string> entry_point_modules(const TomlTable& document) {
  std::vector<std::string> out;
  const TomlTable* project = find_table(document, "project");
  if (project == nullptr) {
    return out;
  }
  for (const char* name : {"scripts", "gui-scripts"}) {
    const TomlTable* table = find_table(*project, name);
    if (table == nullptr) {
      continue;
    }
    for (const auto& entry : *table) {
      if (entry.value.kind != TomlValue::Kind::kString) {
        continue;
      }
      if (auto module = entry_point_module(entry.value.text)) {
        out.push_back(std::move(*module));
      }
    }
  }
  // std::unique drops only neighbouring repeats, so the sort must come first. It also makes the
  // result independent of the order in the file.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

// Both alternatives are strings, so only the index tells them apart: 0 holds the text, 1 the error
// message. Callers must test index(), and each return names its index because the type alone would
// be ambiguous.
std::variant<std::string, std::string> read_utf8_file(const fs::path& path) {
  auto bytes = base::read_file(path.string());
  if (!bytes) {
    return std::variant<std::string, std::string>(std::in_place_index<1>, bytes.error().message);
  }
  if (!base::is_valid_utf8(*bytes)) {
    return std::variant<std::string, std::string>(std::in_place_index<1>,
                                                  "stream did not contain valid UTF-8");
  }
  // Left in place, the mark would stand before the first character, and a setup.cfg that opens
  // with `[options]` would not be seen to start with '['.
  base::drop_byte_order_mark(*bytes);
  return std::variant<std::string, std::string>(std::in_place_index<0>, std::move(*bytes));
}

// Brings the spellings of a folder to one form, so that equal roots compare equal later: ".\src\"
// becomes "./src/", then "src/", then "src". Both "./" and an empty text end as ".". Inner "." or
// ".." pieces are kept.
std::string normalize_root_text(std::string_view text) {
  std::string s(text);
  std::replace(s.begin(), s.end(), '\\', '/');
  while (s.size() > 1 && s.compare(0, 2, "./") == 0) {
    s.erase(0, 2);
  }
  while (!s.empty() && s.back() == '/') {
    s.pop_back();
  }
  if (s.empty() || s == ".") {
    return ".";
  }
  return s;
}

std::string root_of_package_dir(std::string_view text) {
  const std::string normal = normalize_root_text(text);
  const auto slash = normal.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  // Normalised again because the cut may leave a slash at the end: "src//mypkg" is cut to "src/",
  // which becomes "src".
  return normalize_root_text(std::string_view(normal).substr(0, slash));
}

// Clauses hold together, so the highest lower bound is the minimum: ">=3.8,<4" gives "3.8", and
// ">=3.8,>3.9" gives "3.10". With no usable lower bound the result is none.
std::optional<std::string> requires_python_minimum(std::string_view specifier) {
  std::optional<std::pair<std::uint32_t, std::uint32_t>> best;
  for (const auto raw : split(specifier, ',')) {
    const auto clause = base::trim_unicode_white_space(raw);
    bool exclusive = false;
    std::string_view rest;
    // `rfind(x, 0) == 0` tests for a prefix. The two-character operators must be tried before ">",
    // or ">=3.8" would be taken as ">" with the rest "=3.8".
    if (clause.rfind(">=", 0) == 0 || clause.rfind("~=", 0) == 0 || clause.rfind("==", 0) == 0) {
      rest = clause.substr(2);
    } else if (clause.rfind(">", 0) == 0) {
      rest = clause.substr(1);
      exclusive = true;
    } else {
      // Upper bounds and exclusions, such as "<4" or "!=3.9", set no minimum.
      continue;
    }
    rest = base::trim_unicode_white_space(rest);
    // A wildcard leaves the bound of its prefix: "==3.8.*" counts as 3.8.
    while (rest.size() >= 2 && rest.substr(rest.size() - 2) == ".*") {
      rest.remove_suffix(2);
    }
    const auto pieces = split(rest, '.');
    const auto major = read_u32(pieces[0]);
    if (!major) {
      continue;
    }
    std::uint32_t minor = 0;
    if (pieces.size() > 1) {
      // A missing minor counts as 0, and so does one that is not a plain number.
      minor = read_u32(pieces[1]).value_or(0);
    }
    // An exclusive bound on a minor version moves to the next one: ">3.8" gives 3.9. With a patch
    // number, as in ">3.8.1", the bound stays at 3.8, since later patches of 3.8 still satisfy it.
    if (exclusive && pieces.size() < 3) {
      // The largest 32-bit value would wrap to 0 when raised, so the clause is dropped instead.
      if (minor == 4294967295U) {
        continue;
      }
      ++minor;
    }
    const std::pair<std::uint32_t, std::uint32_t> pair{*major, minor};
    // Pairs compare as numbers, major first, so 3.10 ranks above 3.9, which a comparison of texts
    // would reverse.
    if (!best || pair > *best) {
      best = pair;
    }
  }
  if (!best) {
    return std::nullopt;
  }
  return fmt::format("{}.{}", best->first, best->second);
}

// Walks the lines with two flags: `in_options` while inside the `[options]` section, and `open`
// while indented lines still belong to `package_dir`. For "package_dir =" followed by "    = src",
// the first line opens the entry and the second adds src.
std::vector<std::string> read_setup_cfg_package_dirs(std::string_view text) {
  std::vector<std::string> roots;
  bool in_options = false;
  bool open = false;
  const auto add_entry = [&](std::string_view entry) {
    const auto eq = entry.find('=');
    const std::string_view name = eq == std::string_view::npos
                                      ? std::string_view()
                                      : base::trim_unicode_white_space(entry.substr(0, eq));
    const std::string_view path =
        base::trim_unicode_white_space(eq == std::string_view::npos ? entry : entry.substr(eq + 1));
    if (path.empty()) {
      return;
    }
    // A path without a package name is itself the root: "= src" gives src. With a name it is that
    // package's folder, so "mypkg = src/mypkg" gives the parent, also src.
    add_unique(roots, name.empty() ? normalize_root_text(path) : root_of_package_dir(path));
  };
  for (const auto raw : split(text, '\n')) {
    // Everything from the first ';' or '#' is dropped, wherever in the line it stands.
    const auto cut = raw.find_first_of(";#");
    const std::string_view line = cut == std::string_view::npos ? raw : raw.substr(0, cut);
    const auto trimmed = base::trim_unicode_white_space(line);
    // Skipped before either flag is touched, so a blank or comment line inside `package_dir` does
    // not end its entries.
    if (trimmed.empty()) {
      continue;
    }
    if (trimmed.front() == '[') {
      open = false;
      in_options = trimmed == "[options]";
      continue;
    }
    if (!in_options) {
      continue;
    }
    // Looks at the untrimmed line, as the indent is what marks a continuation. front() is valid
    // here, because a line that trims to something is not empty.
    if ((line.front() == ' ' || line.front() == '\t') && open) {
      add_entry(trimmed);
      continue;
    }
    open = false;
    const auto eq = trimmed.find('=');
    if (eq == std::string_view::npos ||
        base::trim_unicode_white_space(trimmed.substr(0, eq)) != "package_dir") {
      continue;
    }
    // Only the first '=' is cut off, so "package_dir = =src" still hands "=src" to add_entry as an
    // entry without a name.
    const auto value = base::trim_unicode_white_space(trimmed.substr(eq + 1));
    if (!value.empty()) {
      add_entry(value);
    }
    // Opened whether or not a value stands on the same line, since more entries may follow
    // indented.
    open = true;
  }
  return roots;
}

// "app.cli:main" gives "app.cli", and a value without a colon is taken whole. Nothing but white
// space before the colon gives none.
std::optional<std::string> entry_point_module(std::string_view value) {
  const auto colon = value.find(':');
  const auto module = base::trim_unicode_white_space(
      colon == std::string_view::npos ? value : value.substr(0, colon));
  if (module.empty()) {
    return std::nullopt;
  }
  return std::string(module);
}

// Takes the roots from the first source that has any: the configured ones, pyproject.toml, a src
// folder, setup.cfg, then the project folder. On success `roots` holds at least one entry. Neither
// project file has to exist.
LayoutResult read_python_project_layout(const fs::path& project_dir,
                                        const std::optional<std::vector<std::string>>& configured_roots) {
  PythonProjectLayout layout;
  // An empty configured list counts as not configured, so the roots are then looked for in the
  // project.
  const bool configured = configured_roots.has_value() && !configured_roots->empty();
  std::vector<std::string> from_pyproject;
  const fs::path pyproject = project_dir / "pyproject.toml";
  if (regular_file_at(pyproject)) {
    auto text = read_utf8_file(pyproject);
    if (text.index() == 1) {
      // A file that exists but cannot be read, or is not UTF-8, ends the read even when roots are
      // configured.
      return LayoutError{LayoutError::Kind::kIo, pyproject.string(), std::get<1>(text)};
    }
    auto document = config::read_toml_table(std::get<0>(text));
    if (!document) {
      // Invalid TOML is an error only when the roots depend on it. With configured roots the read
      // goes on, and scripts and the Python minimum stay at their defaults.
      if (!configured) {
        return LayoutError{LayoutError::Kind::kInvalidToml, pyproject.string(),
                           document.error().message};
      }
    } else {
      from_pyproject = pyproject_roots(*document);
      // Read even when configured roots will win below, since only the roots can be configured
      // here.
      layout.scripts = entry_point_modules(*document);
      if (const TomlTable* project = find_table(*document, "project")) {
        if (const TomlValue* requires_python = find(*project, "requires-python");
            requires_python != nullptr && requires_python->kind == TomlValue::Kind::kString) {
          layout.requires_python = requires_python_minimum(requires_python->text);
        }
      }
    }
  }
  std::vector<std::string> roots;
  if (configured) {
    for (const auto& root : *configured_roots) {
      roots.push_back(normalize_root_text(root));
    }
  } else if (!from_pyproject.empty()) {
    roots = std::move(from_pyproject);
  } else if (folder_at(project_dir / "src")) {
    // This folder settles the matter, so setup.cfg is not opened when it exists.
    roots.push_back("src");
  } else {
    const fs::path setup_cfg = project_dir / "setup.cfg";
    if (regular_file_at(setup_cfg)) {
      auto text = read_utf8_file(setup_cfg);
      if (text.index() == 1) {
        return LayoutError{LayoutError::Kind::kIo, setup_cfg.string(), std::get<1>(text)};
      }
      roots = read_setup_cfg_package_dirs(std::get<0>(text));
    }
    if (roots.empty()) {
      roots.push_back(".");
    }
  }
  for (auto& root : roots) {
    // Duplicates go only now, after normalising, so "./src" and "src" become one root, at the
    // place of the first.
    add_unique(layout.roots, std::move(root));
  }
  return layout;
}

}  // namespace aw::py
