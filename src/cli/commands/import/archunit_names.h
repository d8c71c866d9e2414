// The names and places the C# test importer writes: rule names made from test method names,
// the location texts of the rule comments, and the test and declaration files of a run.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace aw::cli {

// One file of a run: the path it is read from and the text that names it. A test file is
// named relative to the test folder, a declaration file by its whole path, "/" separated.
struct SourceFileEntry {
  std::string path;
  std::string display;
  friend bool operator==(const SourceFileEntry&, const SourceFileEntry&) = default;
};

// The method name in lower-case kebab case: words split at spaces, "-", "_" and case changes
// (XMLReaderRule gives xml-reader-rule); letters lowered by Unicode's case mapping.
std::string kebab_case_name(std::string_view text);

// The name itself when unused, else the first free "{name}-2", "{name}-3", ...; the name given
// out is added to `used_names`.
std::string unique_rule_name(const std::string& name, std::set<std::string>& used_names);

// The path text of a rule comment: the test file's display text under the test folder as the
// user typed it ("{dir_text}/{file}"), the display text alone when `dir_text` is empty.
std::string archunit_location_path(std::string_view dir_text, std::string_view file);

// The text after the last "/" (the whole text when it has none).
std::string_view location_file_name(std::string_view path_text);

// The .cs files under `dir`, named relative to it, in path order.
std::vector<SourceFileEntry> collect_test_files(const std::string& dir);

// The .cs files under each root in order, outside `dir` and not listed before, named whole.
std::vector<SourceFileEntry> collect_declaration_files(const std::vector<std::string>& roots,
                                                       const std::string& dir);

// Whether `path` is `folder` or lies below it, comparing components.
bool path_lies_inside(const std::string& path, const std::string& folder);

}  // namespace aw::cli
