// Test fixtures of compiled mode: C# sources compiled by mcs into a temporary repository, given
// portable PDBs by the Cecil converter (mcs itself writes only .mdb symbols).
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace aw::dotnet::testing {

enum class Symbols { kPortable, kEmbedded, kNone };

struct SourceFile {
  std::string name;  // relative to the folder the sources are written into
  std::string text;
};

// A temporary folder, removed with everything below it.
struct TempRepo {
  std::filesystem::path root;
  TempRepo();
  ~TempRepo();
  TempRepo(const TempRepo&) = delete;
  TempRepo& operator=(const TempRepo&) = delete;
  void write(const std::string& relative, const std::string& text) const;
};

// Writes the sources into `source_folder` and compiles them into `dll` (a library) against
// `references`; fails the test (and returns false) when mcs or the converter fails.
bool compile_assembly(const std::filesystem::path& source_folder,
                      const std::vector<SourceFile>& sources,
                      const std::filesystem::path& dll,
                      const std::vector<std::filesystem::path>& references = {},
                      Symbols symbols = Symbols::kPortable);

// The sequence points Cecil reads from `dll` and its portable PDB, a line each: method row, IL
// offset, document, start line, start column. Fails the test when the converter fails.
std::string cecil_sequence_points(const std::filesystem::path& dll);

// A project file that discovery reads as an SDK project of net8.0.
std::string sdk_project(const std::vector<std::string>& project_references = {},
                        const std::vector<std::pair<std::string, std::string>>& packages = {});

}  // namespace aw::dotnet::testing
