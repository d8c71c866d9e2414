// Python module names: the identifier test, the dotted name of a file below its import root, and
// relative imports made absolute or written back as text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace aw::py {

// Whether `text` is a name: a letter (Unicode Alphabetic) or "_" first, then letters, numeric
// characters or "_". Keywords pass; invalid UTF-8 fails.
bool is_python_identifier(std::string_view text);

// The dotted module name of a path below its root ("pkg/mod.py" is pkg.mod, "pkg/__init__.py"
// is pkg); none for a path that is no Python file or holds a piece that is no identifier.
std::optional<std::string> module_name_of_file(std::string_view path);

// The absolute name of an import written with `level` leading dots and `module` after them,
// seen from `package`; none when it climbs above the top package.
std::optional<std::string> resolve_relative_import(std::string_view package,
                                                   std::uint32_t level,
                                                   std::string_view module);

// The import as written: `level` dots, then the module text.
std::string relative_import_text(std::uint32_t level, const std::optional<std::string>& module);

}  // namespace aw::py
