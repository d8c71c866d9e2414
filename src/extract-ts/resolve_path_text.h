// Path texts of the JavaScript and TypeScript extraction: "/"-separated, lexical, never touching
// the file system.
#pragma once

#include <string>
#include <string_view>

namespace aw::ts {

// Drops a verbatim prefix ("\\?\UNC\" becomes "\\", "\\?\" goes) and upper-cases a drive letter.
std::string simplify_path_prefix(std::string_view path);

// The lexical normal form: "." and empty components vanish, ".." folds a normal component and
// otherwise stays ("a/../.." gives "..", "/.." stays "/..").
std::string normalize_path_text(std::string_view path);

// The normal form of `path` made absolute against `folder` (a path beginning with "/" stands
// for itself).
std::string absolute_normalized_path(std::string_view folder, std::string_view path);

// The relative path from a folder to a path: no leading "./", "../" for each step out, empty
// for equal paths.
std::string relative_path(std::string_view from_folder, std::string_view to_path);
// The same from a folder that `normalize_path_text` gave: it is not normalized again.
std::string relative_path_from_normal(std::string_view from_normal, std::string_view to_path);

// The extension that routes a source: ".d.ts", ".d.mts", ".d.cts" and ".coffee.md" whole, else
// the last component's text from its last dot (empty without a dot or for a leading dot only).
std::string_view split_source_extension(std::string_view path);

// Whether a specifier is relative: "./", "../", "." or "..".
bool is_relative_specifier(std::string_view specifier);

}  // namespace aw::ts
