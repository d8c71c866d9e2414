// Path texts of the JavaScript sandbox: canonical and lexical forms, the root check, the module
// kind of a file and the import.meta substitution.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aw::config::js {

// How a module's text is run.
enum class ModuleKind : unsigned char { kCommonJs = 0, kEsModule = 1, kJson = 2 };

// The real path of `path` (links, "." and ".." resolved, absolute) when it exists, else its
// lexical normal form; invalid UTF-8 replaced, a leading Windows verbatim prefix removed.
std::string sandbox_canonical_path(std::string_view path);

// Drops "." components and lets ".." remove the component before it (a ".." with nothing to
// remove is dropped, so "/.." is "/" and "../a" is "a"). Never touches the file system.
std::string normalize_path_lexically(std::string_view path);

// The components of a path text: "/" first for an absolute path, then each non-empty name.
std::vector<std::string_view> path_components(std::string_view path);

// Whether the two texts name the same path, compared component by component.
bool same_path(std::string_view a, std::string_view b);

// Whether `path` lies at or below `root` (a component-wise prefix test).
bool path_inside(std::string_view path, std::string_view root);

// The parent of a path as Rust's Path::parent gives it: none for "/" and for "", "" for a
// single relative component.
std::optional<std::string> path_parent(std::string_view path);

// `base` joined with `rest`; an absolute `rest` stands for itself.
std::string path_join(std::string_view base, std::string_view rest);

// The text after the last "." of the last component; none when the component has no ".", or
// begins with its only "." (".mjs"), or is "..".
std::optional<std::string_view> path_extension(std::string_view path);

// None when `root` may serve as the sandbox root; else the refusal sentence (root is the
// filesystem root, or equals the home directory).
std::optional<std::string> check_sandbox_root(std::string_view root,
                                              std::optional<std::string_view> home);

// The home directory the root check compares with: HOME when set, else USERPROFILE; a variable
// that is set but empty gives none (an empty HOME does not fall back).
std::optional<std::string> sandbox_home_directory();

// JSON, CommonJS or ES module: by extension, then by the nearest package.json "type" (up to
// the root), then by the text's first export or import line.
ModuleKind detect_module_type(std::string_view path, std::string_view text, std::string_view root);

// Replaces import.meta.url, import.meta.dirname and import.meta.filename by JSON string
// literals of the module's file URL, folder and path.
std::string substitute_import_meta(std::string_view text, std::string_view module_name);

// Appends the JSON string literal of a text: quotes, backslashes and control characters
// escaped. Never fails; invalid UTF-8 is passed through.
void config_write_json_string(std::string& out, std::string_view text);
std::string json_string_literal(std::string_view text);

// "{description} (os error {n})", the form in which operating system errors are shown.
std::string os_error_message(int error_number);

// The whole file as text. Fails with the operating system's message, or with "stream did not
// contain valid UTF-8" for bytes that are not UTF-8.
struct ReadOutcome {
  bool ok = false;
  std::string text;  // the content, or the failure message
};
ReadOutcome read_text_file(const std::string& path);

}  // namespace aw::config::js
