// The layout of a Python project: its import roots (configured, from pyproject.toml's setuptools
// table, a `src` folder, setup.cfg's package_dir, or the project folder), the modules its entry
// points name and the lowest interpreter version it declares.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace aw::py {

struct PythonProjectLayout {
  std::vector<std::string> roots;  // never empty; "." is the project folder
  std::vector<std::string> scripts;
  std::optional<std::string> requires_python;  // "major.minor"
  friend bool operator==(const PythonProjectLayout&, const PythonProjectLayout&) = default;
};

// Why the layout could not be read: a file that cannot be read (`kIo`, with the operating
// system's or the UTF-8 text), or a pyproject.toml that is not TOML (`kInvalidToml`, with its
// path and the reader's text).
struct LayoutError {
  enum class Kind : std::uint8_t { kIo, kInvalidToml };
  Kind kind = Kind::kIo;
  std::string path;
  std::string message;
  friend bool operator==(const LayoutError&, const LayoutError&) = default;
};

using LayoutResult = std::variant<PythonProjectLayout, LayoutError>;

LayoutResult read_python_project_layout(const std::filesystem::path& project_dir,
                                        const std::optional<std::vector<std::string>>& configured_roots);

// "./src/" is "src", backslashes become "/", "" and "/" are ".".
std::string normalize_root_text(std::string_view text);
// The folder holding a mapped package folder: "lib/mypkg" gives "lib", "mypkg" gives ".".
std::string root_of_package_dir(std::string_view text);
// The lowest "major.minor" a requires-python specifier allows, when it names a lower bound.
std::optional<std::string> requires_python_minimum(std::string_view specifier);
// The roots of the package_dir option in the [options] section of a setup.cfg text.
std::vector<std::string> read_setup_cfg_package_dirs(std::string_view text);
// The module part of an entry-point value ("pkg.cli:main" gives pkg.cli).
std::optional<std::string> entry_point_module(std::string_view value);

// Reads a whole text file that must be UTF-8; the error text is the operating system's or
// "stream did not contain valid UTF-8".
std::variant<std::string, std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace aw::py
