// ExtractError: why an extractor could not produce its part of the graph, and its text.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

#include "base/result.h"

namespace aw::model {

// The error an extractor returns. The alternatives are in their fixed order; the error owns its
// paths, texts and inner error.
struct ExtractError {
  // No source files under the roots.
  struct NoModules {
    // For the whole run: which languages were looked for and what would switch the others on,
    // shown after the fixed text; empty for one extractor's error.
    std::string looked_for;
    friend bool operator==(const NoModules&, const NoModules&) = default;
  };
  // No built assembly to read for a project.
  struct NoBuiltAssemblies {
    std::filesystem::path path;
    friend bool operator==(const NoBuiltAssemblies&, const NoBuiltAssemblies&) = default;
  };
  // A file whose debug symbols are in the Windows PDB format.
  struct WindowsPdb {
    std::filesystem::path path;
    friend bool operator==(const WindowsPdb&, const WindowsPdb&) = default;
  };
  // A file that could not be read, with the reason.
  struct File {
    std::filesystem::path path;
    std::string message;
    friend bool operator==(const File&, const File&) = default;
  };
  // An operating-system input/output error.
  struct Io {
    std::error_code error;
    friend bool operator==(const Io&, const Io&) = default;
  };

  std::variant<NoModules, NoBuiltAssemblies, WindowsPdb, File, Io> value;

  friend bool operator==(const ExtractError&, const ExtractError&) = default;
};

// Appends the error's text to `out`, with nothing before or after it (no line end). Paths are
// shown as lossy UTF-8.
void display_extract_error(const ExtractError& error, std::string& out);

// The error's text as a new string.
std::string extract_error_text(const ExtractError& error);

// The error as an aw::Error carrying its text: kIo for File and Io, kInvalidInput otherwise.
Error to_error(const ExtractError& error);

}  // namespace aw::model
