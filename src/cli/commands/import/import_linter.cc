// The import-linter importer's reading side: settings files and the package folders beside
// them.
//
// INI grammar (what the reader accepts; everything else on a line is ignored):
//   line      = blank | comment | header | entry | continuation
//   comment   = ("#" | ";") text          (only at the start of a trimmed line)
//   header    = "[" name "]"               (the name trimmed, its case kept)
//   entry     = key (":" | "=") value      (cut at the first separator; key lower-cased)
//   continuation = indented text           (appended to the current key with "\n")
// Nothing is cut from the end of a value: a "#" after a value belongs to it.
#include "cli/commands/import/import_linter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include "base/text.h"
#include "cli/commands/import/pattern.h"

namespace aw::cli {
namespace {

namespace fs = std::filesystem;

// The text after the last "." of the last component, none when that "." is the first character.
std::string_view file_extension(std::string_view path) {
  // Only the last component counts, so a dot in a folder name gives no extension: "a.b/setup"
  // yields none.
  const std::size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  // A leading dot marks a hidden name, not an extension: ".importlinter" yields none and is
  // therefore read as INI, like "setup.cfg".
  if (dot == std::string_view::npos || dot == 0) {
    return {};
  }
  return name.substr(dot + 1);
}

bool is_toml_path(std::string_view path) { return file_extension(path) == "toml"; }

// Folders that neither the package walk nor the source root search enters: hidden ones and the
// exact, case-sensitive names listed here.
bool is_skipped_folder_name(std::string_view name) {
  static constexpr std::string_view kNames[] = {"venv",         "dist",         "build",
                                                "__pycache__",  "node_modules", "site-packages"};
  if (!name.empty() && name.front() == '.') {
    return true;
  }
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// Joins two paths where either may be empty. An empty relative part returns the base untouched,
// since the path operator would add a trailing separator to it.
std::string under(const std::string& base, std::string_view relative) {
  if (relative.empty()) {
    return base;
  }
  if (base.empty()) {
    return std::string(relative);
  }
  return (fs::path(base) / std::string(relative)).string();
}

std::string last_component(const std::string& path) { return fs::path(path).filename().string(); }

std::string dots_to_slashes(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '.', '/');
  return out;
}

// unique drops only neighbouring duplicates, so the sort has to come first. The sorted order is
// also what the binary search in find_not_walked_folders relies on.
std::vector<std::string> sorted_unique(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

ImportLinterValue option_or_empty(const std::map<std::string, std::string>& keys,
                                  const std::string& key) {
  auto it = keys.find(key);
  return ImportLinterValue::of_text(it == keys.end() ? std::string() : it->second);
}

// Lower-cases ASCII letters, keeps digits and turns each run of other bytes into one dash, with
// none at either end: "Layers: UI / core!" becomes "layers-ui-core". A name without ASCII letters
// or digits gives an empty slug, which the caller must handle.
std::string slug_of(std::string_view name) {
  std::string out;
  bool pending_dash = false;
  for (char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (letter || digit) {
      // The dash is written only once another letter or digit follows, which is why a trailing run
      // leaves nothing, and not while the output is empty, which drops a leading run.
      if (pending_dash && !out.empty()) {
        out += '-';
      }
      pending_dash = false;
      // Digits also sort below 'Z' in ASCII, so the letter test keeps them out of the case shift.
      out += letter && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    } else {
      pending_dash = true;
    }
  }
  return out;
}

// The pointer refers into the table and is valid only while that table lives unchanged. Null means
// the key is absent.
const config::TomlValue* find_in(const config::TomlTable& table, std::string_view key) {
  for (const config::TomlEntry& e : table) {
    if (e.key == key) {
      return &e.value;
    }
  }
  return nullptr;
}

// Whether a file with the extension "py" lies anywhere below the folder, links followed but
// never into a folder already on the way down.
bool has_python_file_below(const std::string& folder, const WayDown& way) {
  // Each pending folder carries its own way down, so a link is refused only when it leads back to
  // a folder above it on the same branch, not when another branch went there.
  struct Open {
    std::string folder;
    WayDown way;
  };
  std::vector<Open> stack;
  // The start folder is entered here, so callers pass the way that leads to it, not one that
  // already contains it.
  if (std::optional<WayDown> w = way.enter(folder)) {
    stack.push_back(Open{folder, *w});
  }
  while (!stack.empty()) {
    Open open = std::move(stack.back());
    stack.pop_back();
    for (const std::string& entry : list_folder_sorted(open.folder)) {
      if (is_directory(entry)) {
        if (std::optional<WayDown> w = open.way.enter(entry)) {
          stack.push_back(Open{entry, *w});
        }
      } else if (file_extension(last_component(entry)) == "py" && is_regular_file(entry)) {
        // The first match ends the walk. A folder whose name ends in ".py" is not a match: it was
        // taken by the branch above and walked.
        return true;
      }
    }
  }
  return false;
}

// Finds folders that hold Python files but sit inside a regular package without an `__init__.py`
// of their own. It walks down from each package folder and reports such a folder once, without
// looking for more below it. Paths in and out are relative to the base folder, and package_folders
// must be sorted.
std::vector<std::string> find_not_walked_folders(const std::string& base,
                                                 const std::vector<std::string>& package_folders) {
  std::vector<std::string> found;
  for (const std::string& package : package_folders) {
    struct Open {
      std::string folder;
      bool namespace_folder;
      WayDown way;
    };
    std::vector<Open> stack;
    const std::string root = under(base, package);
    if (std::optional<WayDown> w = WayDown().enter(root)) {
      // A package folder without `__init__.py` starts as a namespace folder, where subfolders
      // lacking that file are still part of the walk.
      stack.push_back(Open{package, !is_regular_file(under(root, "__init__.py")), *w});
    }
    while (!stack.empty()) {
      Open f = std::move(stack.back());
      stack.pop_back();
      for (const std::string& entry : list_folder_sorted(under(base, f.folder))) {
        const std::string name = last_component(entry);
        if (!is_directory(entry) || is_skipped_folder_name(name)) {
          continue;
        }
        const std::string s = join_path_lexically(f.folder, name);
        // Another root package nested here is walked from its own entry in the list, so this walk
        // leaves it alone.
        if (std::binary_search(package_folders.begin(), package_folders.end(), s)) {
          continue;
        }
        std::optional<WayDown> w = f.way.enter(entry);
        if (!w.has_value()) {
          continue;
        }
        if (is_regular_file(under(entry, "__init__.py"))) {
          // From here down the rule is strict: once a folder is a regular package, its subfolders
          // need their own `__init__.py` to be walked, even if a namespace folder lies above.
          stack.push_back(Open{s, false, *w});
        } else if (f.namespace_folder) {
          // Gets the parent's way, not the one that already includes this entry:
          // has_python_file_below enters the folder itself and would refuse one already on its
          // way, answering false.
          stack.push_back(Open{s, true, *w});
        } else if (has_python_file_below(entry, f.way)) {
          found.push_back(s);
        }
      }
    }
  }
  return sorted_unique(std::move(found));
}

}  // namespace

// One pass over the lines, with `key` remembering the entry that indented lines extend. A repeated
// key in one section replaces the earlier value, while a repeated header opens a second section of
// the same name.
std::vector<IniSection> read_ini_sections(std::string_view text) {
  std::vector<IniSection> sections;
  std::optional<std::string> key;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    std::string_view raw = text.substr(start, end - start);
    start = end + 1;
    while (!raw.empty() && base::is_ascii_white_space(raw.back())) {
      raw.remove_suffix(1);
    }
    std::string_view line = raw;
    while (!line.empty() && base::is_ascii_white_space(line.front())) {
      line.remove_prefix(1);
    }
    // Trailing space is already gone from both views, so a difference in length can only come from
    // leading space.
    const bool indented = line.size() != raw.size();
    // Blank and comment lines leave `key` set, so a value's continuation goes on after them.
    if (line.empty() || line.front() == '#' || line.front() == ';') {
      continue;
    }
    // Tested before headers and entries, so an indented "[x]" or "a = b" under a key is text of
    // that key's value. Indented lines before a section's first key fall through and are read as
    // ordinary lines.
    if (indented && !sections.empty() && key.has_value()) {
      std::string& value = sections.back().keys[*key];
      value += '\n';
      value += line;
      continue;
    }
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      sections.push_back(IniSection{
          std::string(base::trim_ascii_white_space(line.substr(1, line.size() - 2))), {}});
      // Without the reset, an indented line right after the header would be added to the new
      // section under the previous section's key.
      key.reset();
      continue;
    }
    // Whichever separator comes first cuts the line: "name: a=b" gives the key "name" and the
    // value "a=b".
    const std::size_t sep = line.find_first_of(":=");
    // Entries before the first header have no section to go to and are dropped, which also keeps
    // back() off an empty vector.
    if (sep == std::string_view::npos || sections.empty()) {
      continue;
    }
    std::string k = base::ascii_lower(base::trim_ascii_white_space(line.substr(0, sep)));
    sections.back().keys[k] = std::string(base::trim_ascii_white_space(line.substr(sep + 1)));
    key = std::move(k);
  }
  return sections;
}

// Text is split into trimmed, non-empty lines, so an INI value that starts on the line after its
// key works: "\nacme\nbeta" gives "acme" and "beta". A list is returned as it is, with no trimming
// and no dropping of empty items.
std::vector<std::string> import_linter_value_lines(const ImportLinterValue& value) {
  if (value.kind == ImportLinterValue::Kind::kList) {
    return value.list;
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  const std::string& t = value.text;
  while (start <= t.size()) {
    std::size_t end = t.find('\n', start);
    if (end == std::string::npos) {
      end = t.size();
    }
    std::string_view line =
        base::trim_ascii_white_space(std::string_view(t).substr(start, end - start));
    if (!line.empty()) {
      lines.emplace_back(line);
    }
    start = end + 1;
  }
  return lines;
}

// Reads the accepted words in any letter case; anything else, including an empty value, is none,
// so that the caller picks the default. A list is joined by line breaks first: a list holding just
// "true" reads as true, while two items match no word.
std::optional<bool> import_linter_value_flag(const ImportLinterValue& value) {
  std::string word;
  if (value.kind == ImportLinterValue::Kind::kList) {
    for (std::size_t i = 0; i < value.list.size(); ++i) {
      if (i > 0) {
        word += '\n';
      }
      word += value.list[i];
    }
  } else {
    word = std::string(base::trim_ascii_white_space(value.text));
  }
  word = base::ascii_lower(word);
  if (word == "true" || word == "yes" || word == "on" || word == "1") {
    return true;
  }
  if (word == "false" || word == "no" || word == "off" || word == "0") {
    return false;
  }
  return std::nullopt;
}

std::variant<ImportLinterSettings, ImportError> read_import_linter_ini(std::string_view text,
                                                                       std::string_view display) {
  std::vector<IniSection> sections = read_ini_sections(text);
  const IniSection* main = nullptr;
  // The order of the names decides, not the order in the file: an [importlinter] section wins even
  // when [tool:importlinter] stands above it.
  for (std::string_view wanted : {"importlinter", "tool:importlinter"}) {
    for (const IniSection& s : sections) {
      if (s.name == wanted) {
        main = &s;
        break;
      }
    }
    if (main != nullptr) {
      break;
    }
  }
  if (main == nullptr) {
    return ImportError::sentence(
        fmt::format("{} has no [importlinter] or [tool:importlinter] section", display));
  }
  ImportLinterSettings settings;
  auto roots = main->keys.find("root_packages");
  // The singular key is asked only when the plural is absent. A plural key with an empty value
  // still wins and gives no root packages.
  if (roots == main->keys.end()) {
    roots = main->keys.find("root_package");
  }
  if (roots != main->keys.end()) {
    settings.root_packages =
        sorted_unique(import_linter_value_lines(ImportLinterValue::of_text(roots->second)));
  }
  // An absent key and a word that is no flag both count as false, so neither stops the import.
  auto flag = [&](const char* key) {
    auto it = main->keys.find(key);
    return it != main->keys.end() &&
           import_linter_value_flag(ImportLinterValue::of_text(it->second)).value_or(false);
  };
  settings.exclude_type_checking_imports = flag("exclude_type_checking_imports");
  settings.include_external_packages = flag("include_external_packages");
  // Built from the section that was chosen, so with [importlinter] in use a
  // [tool:importlinter:contract:x] section is not read. The text after the prefix is the id:
  // "importlinter:contract:layers" gives "layers".
  const std::string prefix = main->name + ":contract:";
  for (const IniSection& s : sections) {
    if (s.name.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    ImportLinterContract c;
    c.id = s.name.substr(prefix.size());
    auto name = s.keys.find("name");
    // Unlike the TOML reader, which leaves a missing name empty, this one falls back to the id.
    c.name = name == s.keys.end() ? c.id : name->second;
    c.type = option_or_empty(s.keys, "type").text;
    // Every key goes into the options, "name" and "type" included, so the translation sees the
    // section whole.
    for (const auto& [k, v] : s.keys) {
      c.options.emplace(k, ImportLinterValue::of_text(v));
    }
    settings.contracts.push_back(std::move(c));
  }
  return settings;
}

// Writes a value back as TOML text on one line, calling itself for nested values: an array reads
// "[ 1, 2 ]", a table "{ a = 1 }", and empty ones "[]" and "{}".
std::string toml_value_text(const config::TomlValue& value) {
  using K = config::TomlValue::Kind;
  switch (value.kind) {
    case K::kString: {
      std::string out = "\"";
      for (char c : value.text) {
        if (c == '"' || c == '\\') {
          out += '\\';
          out += c;
        } else if (c == '\n') {
          out += "\\n";
        } else if (c == '\t') {
          out += "\\t";
        } else if (c == '\r') {
          out += "\\r";
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{:04X}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
      }
      return out + "\"";
    }
    case K::kInteger:
      return fmt::format("{}", value.integer);
    case K::kUnsigned:
      return fmt::format("{}", value.unsigned_integer);
    case K::kFloat: {
      // Handled before formatting so that a NaN with its sign bit set is written "nan" as well.
      if (std::isnan(value.number)) {
        return "nan";
      }
      if (std::isinf(value.number)) {
        return value.number < 0 ? "-inf" : "inf";
      }
      std::string out = fmt::format("{}", value.number);
      // A whole number may be formatted without a point, and "3" would then read as an integer, so
      // it becomes "3.0". An exponent already marks a float.
      if (out.find_first_of(".e") == std::string::npos) {
        out += ".0";
      }
      return out;
    }
    case K::kBoolean:
      return value.boolean ? "true" : "false";
    case K::kDateTime:
      return value.text;
    case K::kArray: {
      // The TOML reader bounds nesting, so this walk is bounded too.
      std::string out = "[";
      for (std::size_t i = 0; i < value.array.size(); ++i) {
        out += i == 0 ? " " : ", ";
        out += toml_value_text(value.array[i]);
      }
      return out + (value.array.empty() ? "]" : " ]");
    }
    case K::kTable: {
      std::string out = "{";
      for (std::size_t i = 0; i < value.table.size(); ++i) {
        out += i == 0 ? " " : ", ";
        out += value.table[i].key + " = " + toml_value_text(value.table[i].value);
      }
      return out + (value.table.empty() ? "}" : " }");
    }
  }
  return {};
}

// Brings TOML values to the two shapes the INI reader's helpers take. Strings keep their bare
// text, at the top and as list items, while other values are written out: true becomes "true" and
// 1 becomes "1", both of which import_linter_value_flag accepts.
ImportLinterValue toml_to_import_linter_value(const config::TomlValue& value) {
  using K = config::TomlValue::Kind;
  if (value.kind == K::kString) {
    return ImportLinterValue::of_text(value.text);
  }
  if (value.kind == K::kArray) {
    std::vector<std::string> items;
    for (const config::TomlValue& item : value.array) {
      items.push_back(item.kind == K::kString ? item.text : toml_value_text(item));
    }
    return ImportLinterValue::of_list(std::move(items));
  }
  return ImportLinterValue::of_text(toml_value_text(value));
}

std::variant<ImportLinterSettings, ImportError> read_import_linter_toml(std::string_view text,
                                                                        std::string_view display) {
  using K = config::TomlValue::Kind;
  Result<config::TomlTable> top = config::read_toml_table(text);
  if (!top.has_value()) {
    return ImportError::parse(std::string(display), top.error().message);
  }
  const config::TomlValue* tool = find_in(*top, "tool");
  const config::TomlValue* linter = nullptr;
  if (tool != nullptr && tool->kind == K::kTable && !tool->table.empty()) {
    linter = find_in(tool->table, "importlinter");
  }
  if (linter == nullptr || linter->kind != K::kTable) {
    return ImportError::sentence(fmt::format("{} has no [tool.importlinter] table", display));
  }
  const config::TomlTable& t = linter->table;
  ImportLinterSettings settings;
  const config::TomlValue* roots = find_in(t, "root_packages");
  if (roots == nullptr) {
    roots = find_in(t, "root_package");
  }
  if (roots != nullptr) {
    settings.root_packages =
        sorted_unique(import_linter_value_lines(toml_to_import_linter_value(*roots)));
  }
  auto flag = [&](const char* key) -> bool {
    const config::TomlValue* v = find_in(t, key);
    return v != nullptr && import_linter_value_flag(toml_to_import_linter_value(*v)).value_or(false);
  };
  settings.exclude_type_checking_imports = flag("exclude_type_checking_imports");
  settings.include_external_packages = flag("include_external_packages");
  const config::TomlValue* contracts = find_in(t, "contracts");
  // Settings without a contracts array are still valid and come back with no contracts.
  if (contracts == nullptr || contracts->kind != K::kArray) {
    return settings;
  }
  std::set<std::string> taken;
  for (std::size_t i = 0; i < contracts->array.size(); ++i) {
    const config::TomlValue& item = contracts->array[i];
    // A non-table item is passed over but keeps its place in the count, so fallback ids follow the
    // position in the file.
    if (item.kind != K::kTable) {
      continue;
    }
    auto string_of = [&](const char* key) -> std::optional<std::string> {
      const config::TomlValue* v = find_in(item.table, key);
      if (v != nullptr && v->kind == K::kString) {
        return v->text;
      }
      return std::nullopt;
    };
    ImportLinterContract c;
    c.name = string_of("name").value_or("");
    // An id that is missing or not a string is replaced by the slug of the name.
    std::string id = string_of("id").value_or(slug_of(c.name));
    // An empty or already used id gives way to the position: if the first two contracts are both
    // named "Layers", the first gets "layers" and the second "contract-2".
    if (id.empty() || taken.count(id) > 0) {
      id = fmt::format("contract-{}", i + 1);
    }
    taken.insert(id);
    c.id = std::move(id);
    c.type = string_of("type").value_or("");
    for (const config::TomlEntry& e : item.table) {
      c.options.emplace(e.key, toml_to_import_linter_value(e.value));
    }
    settings.contracts.push_back(std::move(c));
  }
  return settings;
}

// A file has settings when the full reader accepts it, so the search for a default file and the
// import itself agree. The display name is empty because any error text is thrown away here; an
// unreadable file counts as having none.
bool probe_import_linter_settings(const std::string& path) {
  Result<std::string> text = read_utf8_file(path);
  if (!text.has_value()) {
    return false;
  }
  auto settings = is_toml_path(last_component(path)) ? read_import_linter_toml(*text, "")
                                                     : read_import_linter_ini(*text, "");
  return std::holds_alternative<ImportLinterSettings>(settings);
}

namespace {

// The folder in which a root package's top folder sits, by the three rules: the base folder,
// "src", then a breadth-first search three levels deep. `is_package` says whether a folder of
// the package's top name is the package.
template <class IsPackage>
std::optional<std::string> search_source_root(const std::string& base,
                                              std::string_view name,
                                              const IsPackage& is_package) {
  // Returns the folder that holds the package, relative to the base, so a hit in the base itself
  // is an empty string and not none. These two direct checks ignore the skipped names: a package
  // called "build" is found here but not by the search below.
  if (is_package(under(base, name))) {
    return std::string();
  }
  if (is_package(under(under(base, "src"), name))) {
    return std::string("src");
  }
  std::vector<std::string> level = {std::string()};
  // Level 0 lists the base's own children, so a match lies at most three folders down: "a/b/pkg"
  // is found in the last round and gives "a/b". This bound also ends the search where links form a
  // loop.
  for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
    std::vector<std::string> next;
    for (const std::string& relative : level) {
      for (const std::string& entry : list_folder_sorted(under(base, relative))) {
        const std::string entry_name = last_component(entry);
        if (!is_directory(entry) || is_skipped_folder_name(entry_name)) {
          continue;
        }
        // A folder with the right name that is not the package does not end the search; it is
        // searched like the others on the next level.
        if (entry_name == name && is_package(entry)) {
          return relative;
        }
        next.push_back(join_path_lexically(relative, entry_name));
      }
    }
    level = std::move(next);
  }
  return std::nullopt;
}

// A root package that is a namespace package (no `__init__.py` at its top): a folder of its
// first name that holds the folders of the rest of the name, or, for an undotted name, that
// holds Python files somewhere below. Only asked when no regular package was found, so a
// regular package always wins.
std::optional<std::string> find_namespace_source_root(const std::string& base,
                                                      std::string_view name) {
  const std::size_t dot = name.find('.');
  // For "acme.tools.core" the search looks for a folder "acme" that contains "tools/core". For an
  // undotted name the dot is npos, so the first name is the whole name and the rest is empty.
  const std::string_view first = name.substr(0, dot);
  const std::string rest =
      dot == std::string_view::npos ? std::string() : dots_to_slashes(name.substr(dot + 1));
  return search_source_root(base, first, [&](const std::string& folder) {
    if (!is_directory(folder)) {
      return false;
    }
    if (!rest.empty()) {
      return is_directory(under(folder, rest));
    }
    return has_python_file_below(folder, WayDown());
  });
}

}  // namespace

// Takes a single folder name. For a dotted package the caller passes the first part and checks the
// remaining folders itself.
std::optional<std::string> find_root_package_source_root(const std::string& base,
                                                         std::string_view name) {
  return search_source_root(base, name, [](const std::string& folder) {
    return is_regular_file(under(folder, "__init__.py"));
  });
}

ImportOutcome run_import_linter_import(const std::string& path, const std::string& display_name) {
  Result<std::string> text = read_utf8_file(path);
  if (!text.has_value()) {
    return ImportError::read(display_name, text.error().message);
  }
  auto read = is_toml_path(last_component(path)) ? read_import_linter_toml(*text, display_name)
                                                 : read_import_linter_ini(*text, display_name);
  if (ImportError* error = std::get_if<ImportError>(&read)) {
    return std::move(*error);
  }
  ImportLinterSettings settings = std::move(std::get<ImportLinterSettings>(read));
  ImportLinterLayout layout;
  // All layout paths are relative to the settings file's folder, not to the working directory.
  layout.base_folder = fs::path(path).parent_path().string();
  const std::string& base = layout.base_folder;
  for (const std::string& name : settings.root_packages) {
    const std::size_t dot = name.find('.');
    std::optional<std::string> root;
    if (dot == std::string::npos) {
      root = find_root_package_source_root(base, name);
    } else {
      const std::string first = name.substr(0, dot);
      root = find_root_package_source_root(base, first);
      // Finding the first name is not enough: for "acme.tools" with "acme" under "src",
      // "src/acme/tools" must be a folder too. Otherwise the hit is dropped and the namespace
      // search looks for an "acme" that does hold "tools".
      if (root.has_value() &&
          !is_directory(under(under(under(base, *root), first), dots_to_slashes(name.substr(dot + 1))))) {
        root.reset();
      }
    }
    if (!root.has_value()) {
      root = find_namespace_source_root(base, name);
    }
    if (root.has_value()) {
      layout.root_package_folders.emplace(name, *root);
    } else {
      // A package that is not found does not stop the import; its name is handed on to the
      // translation.
      layout.missing_root_packages.push_back(name);
    }
  }
  std::vector<std::string> package_folders;
  for (const auto& [name, root] : layout.root_package_folders) {
    package_folders.push_back(join_path_lexically(root, dots_to_slashes(name)));
  }
  // The sort must come before the walk, which looks folders up by binary search.
  package_folders = sorted_unique(std::move(package_folders));
  layout.not_walked_folders = find_not_walked_folders(base, package_folders);
  return translate_import_linter_contracts(settings, layout, display_name);
}

// Pairs a pattern for each folder that is not walked with the module file that stands in for it.
// Example: root package "acme" in "src" and the folder "src/acme/data" give the parts acme, data,
// object. With no dotted root package the depth stays 1 and the target is "src/acme.py" or
// "src/acme/__init__.py". With "acme.tools" as a further root package the depth is 2 and the
// target is "src/acme/data.py" or "src/acme/data/__init__.py".
std::vector<std::pair<std::string, std::string>> not_walked_redirects(
    const ImportLinterLayout& layout) {
  std::vector<std::pair<std::string, std::string>> pairs;
  auto split_dots = [](std::string_view s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
      const std::size_t at = s.find('.', start);
      out.emplace_back(s.substr(start, at == std::string_view::npos ? s.npos : at - start));
      if (at == std::string_view::npos) {
        return out;
      }
      start = at + 1;
    }
  };
  for (const std::string& f : layout.not_walked_folders) {
    // The owner: the longest package folder that holds F, then the first name that has it.
    std::string owner_folder;
    bool found = false;
    for (const auto& [name, root] : layout.root_package_folders) {
      const std::string d = join_path_lexically(root, dots_to_slashes(name));
      // The slash test keeps "acme" from owning "acme_lab/x", and the length test makes that index
      // valid.
      if (f.size() > d.size() && f.compare(0, d.size(), d) == 0 && f[d.size()] == '/' &&
          (!found || d.size() > owner_folder.size())) {
        owner_folder = d;
        found = true;
      }
    }
    if (!found) {
      continue;
    }
    std::string owner;
    for (const auto& [name, root] : layout.root_package_folders) {
      if (join_path_lexically(root, dots_to_slashes(name)) == owner_folder) {
        owner = name;
        break;
      }
    }
    std::string rest = f.substr(owner_folder.size() + 1);
    std::replace(rest.begin(), rest.end(), '/', '.');
    // The added last part makes the list at least three long, so the depth can reach one step past
    // the folder itself.
    const std::vector<std::string> s = split_dots(owner + "." + rest + ".object");
    std::size_t depth = 1;
    bool inside = false;
    for (const auto& [name, root] : layout.root_package_folders) {
      // Only dotted root packages under the same first name take part: for "acme", "acme.tools"
      // does, but "acme" itself and "acmelab" do not.
      if (name.compare(0, s[0].size() + 1, s[0] + ".") != 0) {
        continue;
      }
      const std::vector<std::string> k = split_dots(name);
      std::size_t c = 0;
      while (c < k.size() && c < s.size() && k[c] == s[c]) {
        ++c;
      }
      // The whole root package name is a prefix of the folder's name, so no pair is made. A dotted
      // owner always matches itself here, which leaves only folders owned by an undotted root
      // package.
      if (c == k.size()) {
        inside = true;
        break;
      }
      // One part more than the shared start is the shortest prefix that is not a parent of that
      // root package: acme.data and acme.tools share one part, so two are kept. The maximum makes
      // this hold for every such package.
      depth = std::max(depth, c + 1);
    }
    if (inside) {
      continue;
    }
    // A root package name may share all the parts and go on deeper, which would put the depth one
    // past the end of the list.
    depth = std::min(depth, s.size());
    std::string module_folder;
    for (std::size_t i = 0; i < depth; ++i) {
      if (i > 0) {
        module_folder += '/';
      }
      module_folder += s[i];
    }
    std::optional<std::string> source_root;
    for (const auto& [name, root] : layout.root_package_folders) {
      if (name == s[0] || name.compare(0, s[0].size() + 1, s[0] + ".") == 0) {
        source_root = root;
        break;
      }
    }
    if (!source_root.has_value()) {
      continue;
    }
    const std::string x = join_path_lexically(*source_root, module_folder);
    std::string into = x + ".py";
    // A single-file module wins when it exists. Otherwise the package's `__init__.py` is named
    // without a check that it is there.
    if (!is_regular_file(under(layout.base_folder, into))) {
      into = join_path_lexically(x, "__init__.py");
    }
    // The first half is a pattern made from the folder; the second is a plain path relative to the
    // base folder.
    pairs.emplace_back(convert_path_to_prefix_regex(f), std::move(into));
  }
  return pairs;
}

}  // namespace aw::cli
