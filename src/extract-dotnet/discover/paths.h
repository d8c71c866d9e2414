// Text and path helpers of the discovery: ASCII case rules, white-space trimming, lexical
// normalisation and the component-wise path order.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/batch_io.h"
#include "base/text.h"
#include "extract-dotnet/discover/discovery_error.h"

namespace aw::dotnet {

namespace fs = std::filesystem;

using base::ascii_lower;
using base::equals_ignoring_ascii_case;
std::string replace_backslashes(std::string_view text);
// The same in place, from `from` on.
void replace_backslashes_in(std::string& text, std::size_t from);

// The parent folder of `path`, none for an empty path or a lone root; "" for a single name.
std::optional<fs::path> parent_of(const fs::path& path);
// The parent folder, or "." when there is none.
fs::path folder_of(const fs::path& path);
// The last component when it is a normal name (not "..", not a root), as bytes.
std::optional<std::string> file_name_of(const fs::path& path);
// The file name cut at its last dot (a dot at the start does not count).
std::string stem_of_name(std::string_view name);
// The text after the last dot of a name, none when the only dot is the first character.
std::optional<std::string_view> extension_of_name(std::string_view name);
// `a` joined with `b`; an empty side adds nothing, an absolute `b` replaces `a`.
fs::path join_path(const fs::path& a, const fs::path& b);

// The path rebuilt component by component without touching the file system.
fs::path normalize_path_lexically(const fs::path& path);
// The component-wise order: root before ".", before "..", before names (by bytes); a prefix first.
int compare_paths(const fs::path& a, const fs::path& b);
bool equal_paths(const fs::path& a, const fs::path& b);
struct PathLess {
  bool operator()(const fs::path& a, const fs::path& b) const { return compare_paths(a, b) < 0; }
};
// A text equal for two paths exactly when they are equal component by component.
std::string component_key(const fs::path& path);
// Sorts by the component-wise order and drops consecutive equal paths.
void sort_unique_paths(std::vector<fs::path>& paths);
// The same on native path texts.
void sort_unique_paths(std::vector<std::string>& paths);

// The same operations on a path's native text, for the discovery's inner loops, where building
// a path object (which splits its components on every construction) would dominate. The views
// returned point into the argument.
std::optional<std::string_view> parent_text(std::string_view path);
std::optional<std::string_view> file_name_text(std::string_view path);
std::string join_text(std::string_view a, std::string_view b);
std::string normalize_text(std::string_view path);
int compare_path_texts(std::string_view a, std::string_view b);
// Whether the text already is its own `component_key` (no empty or "." component but a leading
// ".", no trailing separator): then two such texts are equal paths exactly when equal bytes.
bool is_component_key(std::string_view path);
// Compares the ASCII-lower-cased texts byte by byte, without building them.
int compare_ascii_lowered(std::string_view a, std::string_view b);

// Whether the text ends, ignoring ASCII case, in ".csproj", ".fsproj" or ".vbproj".
bool is_project_file_name(std::string_view text);

// The whole file as UTF-8 text; a failure is `Io` with the path.
DiscoveryResult<std::string> read_text_file(const fs::path& path);
// The same where the reason for a failure is not wanted: none for any failure.
std::optional<std::string> try_read_text_file(const std::string& path);
// Whether the path names a regular file, links followed.
bool names_regular_file(const std::string& path);

// A folder held open while the files in and below it are read, so that each of them is reached
// from the folder instead of resolving the folder's whole path again. `text` is the folder's
// path as the paths below it are joined to it; `fd` is -1 when the folder is not open.
struct OpenFolder {
  int fd = -1;
  std::string_view text;
  // Set when a complete listing of the open folder showed no entry an open of "bin" could
  // reach, so nothing below "bin" needs asking for.
  bool without_bin = false;
  // Set when `text` is the parent of the project being read, as `parent_text` gives it.
  bool is_parent = false;
};
// The text of `path` relative to `folder` when `path` is the folder's text joined with a relative
// rest, and the whole path is short enough to resolve itself (a path the system refuses as too
// long must fail as before); else null. The text returned is the tail of `path`.
const char* text_below(const OpenFolder& folder, const std::string& path);
// The same three reads, from `folder` where `path` lies below it.
DiscoveryResult<std::string> read_text_file(const OpenFolder& folder, const std::string& path);
std::optional<std::string> try_read_text_file(const OpenFolder& folder, const std::string& path);
bool names_regular_file(const OpenFolder& folder, const std::string& path);
// What `read_text_file` gives for the file at `path`, from its batched read; the bytes are taken.
DiscoveryResult<std::string> text_of_read(base::FileRead& read, const std::string& path);
// The same for `try_read_text_file`.
std::optional<std::string> try_text_of_read(base::FileRead& read);
// Whether `rest`, a text below the folder, is "bin" or lies below it while the folder has none.
bool below_absent_bin(const OpenFolder& folder, const char* rest);

}  // namespace aw::dotnet
