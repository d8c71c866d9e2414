// Which folder is the repository root, which layout a configuration file name announces and
// which reader its extension asks for. None of these read a file's text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace aw::config {

// The layout a configuration is written in.
enum class ConfigurationKind : std::uint8_t { kNative, kVoduvovuruZarevad, kUndecided };

// The syntax of a configuration text.
enum class ConfigurationFormat : std::uint8_t { kYaml, kJson, kJsonc, kToml, kJavaScript };

// The nearest folder from `start` upward (lexically, no link resolved) holding an entry named
// ".git" (a folder or a file, links followed); `start` unchanged when there is none.
std::string find_repository_root(const std::string& start);

// The layout announced by the text after the last "/" of `name`.
ConfigurationKind classify_configuration_file(std::string_view name);

// The format the extension of the path's last component asks for, or none.
std::optional<ConfigurationFormat> config_format_from_path(std::string_view path);

}  // namespace aw::config
