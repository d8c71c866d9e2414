// Reading a Python source file in the encoding its coding declaration names.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace aw::py {

// The codec that a coding declaration (`# -*- coding: latin-1 -*-`) in the first two lines of
// a source names, as CPython's tokenizer finds it: the second line counts only when the first
// holds nothing but a comment or white space. None when there is no declaration.
std::optional<std::string> declared_source_encoding(std::string_view bytes);

// The source as UTF-8 text: UTF-8 unless the file declares another codec, which then decodes
// it (ICU's converters). The error text names the codec that is unknown or that the bytes do
// not fit, or is "stream did not contain valid UTF-8" for a UTF-8 source. Thread-safe.
std::variant<std::string, std::string> decode_python_source(std::string bytes);

// Reads a whole source file and decodes it as above; the error text is the operating system's
// or that of `decode_python_source`.
std::variant<std::string, std::string> read_python_source(const std::filesystem::path& path);

}  // namespace aw::py
