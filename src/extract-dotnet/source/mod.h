// Source mode: the driver that turns a solution's .cs files into the .NET part of the graph,
// the inventory of those files, and the stages around the syntax walk (the parallel parse and
// the reading and writing of kept records, on the shared pool, results in input order).
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "config/language_options.h"
#include "extract-dotnet/source/facts.h"
#include "extract-dotnet/source/tree_sitter.h"
#include "model/cache_parts.h"
#include "model/extract_error.h"

namespace aw::dotnet {

// One .cs file handed to the parse stage.
struct ParseInput {
  std::optional<std::uint64_t> project;
  std::filesystem::path path;
  // Facts of a kept record: the file is then neither read nor parsed.
  std::optional<FileFacts> kept;
};

// One .cs file that has facts. `file` is the path relative to the root with forward slashes.
struct ParsedFile {
  std::optional<std::uint64_t> project;
  std::string file;
  FileFacts facts;
  friend bool operator==(const ParsedFile&, const ParsedFile&) = default;
};

using ParseResult = std::variant<ParsedFile, Warning>;

// A parser with `language` set, or the text of why it cannot be loaded.
std::variant<TSParser*, std::string> make_parser(const TSLanguage* language);
// A parser with the C# grammar set, or the loader's error text.
std::variant<TSParser*, std::string> make_cs_parser();

// The text of `path` relative to `root` (by whole components) with forward slashes; the whole
// path when it does not lie under the root.
std::string relative_path_text(const std::filesystem::path& root,
                               const std::filesystem::path& path);

// The facts of one decoded-and-walked file, or the warning message of why there are none.
// `bytes` is the file's content as read.
std::variant<FileFacts, std::string> facts_of_bytes(TSParser* parser, std::string_view bytes);

// Parses every entry on the pool, one parser per worker thread; one result per entry, at the
// entry's position. Never fails: a file without facts becomes a warning with its full path.
std::vector<ParseResult> parse_cs_files_parallel(const std::filesystem::path& root,
                                                 std::vector<ParseInput> inputs);

// The kept records of `paths` from the previous per-file map, in request order; none as soon
// as one path has no entry or no readable record.
std::optional<std::vector<std::pair<std::string, Kept>>> read_kept_facts_parallel(
    const std::vector<std::string>& paths, const model::FileStateMap& previous);

// The previous per-file map and the path texts whose previous entries may be copied.
struct CarryOver {
  const model::FileStateMap* previous = nullptr;
  const std::set<std::string>* carried = nullptr;
};

// The new per-file entries of the parsed files, in their order: carried-over entries copied,
// every other file written fresh (the table only into the record of `table_holder`). A file
// whose record cannot be written gets no entry.
std::vector<std::pair<std::string, model::FileState>> write_kept_facts_parallel(
    const std::vector<ParsedFile>& files, std::optional<CarryOver> carry,
    const std::optional<std::string>& table_holder, const Table& table);

// The project files, the solution and the warned-about paths that the table of a kept
// extraction's first record names, sorted in path order without duplicates; none when the
// map is empty or its first record has no readable table.
std::optional<std::vector<std::filesystem::path>> collect_kept_source_paths(
    const std::filesystem::path& root, const model::FileStateMap& files);

// ---- The inventory.

// One .cs file found by the walk: the root joined with the folder names and the file name.
struct InventoryFile {
  std::filesystem::path path;
  std::optional<std::uint64_t> project;
  friend bool operator==(const InventoryFile&, const InventoryFile&) = default;
};

struct SourceInventory {
  Table table;
  std::vector<InventoryFile> files;
  friend bool operator==(const SourceInventory&, const SourceInventory&) = default;
};

using InventoryResult = std::variant<SourceInventory, model::ExtractError>;

// The project table and the .cs files below `root`, each given to the project whose folder
// holds it. Links are never followed; build and tool folders and generated files are left out.
// Fails with a discovery failure, or with no-modules when there is neither a file nor a project.
InventoryResult collect_project_cs_files(const std::filesystem::path& root,
                                         const config::DotnetOptions& options);

// Whether a file name, ASCII case ignored, ends in ".g.cs", ".g.i.cs" or ".designer.cs".
bool is_generated_cs_file(std::string_view name);

// The facts of the kept records whose path is in `wanted`, in path order.
std::vector<std::pair<std::string, FileFacts>> select_kept_facts_in_set(
    std::map<std::string, Kept> kept, const std::set<std::string>& wanted);

// ---- The driver.

// What the cache offers of the previous .NET run: its extraction (only `files` is read) and
// which of its inputs changed; paths relative to the root.
struct DotnetPrevious {
  const model::Extraction* extraction = nullptr;
  std::vector<std::string> changed;
  std::vector<std::string> unchanged;
};

enum class KeepFacts : std::uint8_t { kNo, kYes };

inline constexpr std::string_view kReadsNoAssembliesMessage =
    "source-mode-reads-no-assemblies: languages.dotnet.assemblies and directories name built "
    "assemblies, which --mode source does not read; remove them to read the solution's .cs "
    "files, or run in compiled mode";

using SourceModeResult = std::variant<model::Extraction, model::ExtractError>;

// The .NET part of the graph from the .cs files below `root`, every edge approximate. Only the
// files of the projects that lie under one of the cruised `paths` (or hold one) are read, as
// compiled mode reads only their assemblies; no path reads them all. With a usable `previous`,
// the unchanged files' kept facts are reused and the disk is not walked; with kYes, `files`
// holds every file's kept record. Blocks until all stages are done.
SourceModeResult run_dotnet_source_mode(const std::filesystem::path& root,
                                        const config::DotnetOptions& options,
                                        const DotnetPrevious* previous,
                                        KeepFacts keep,
                                        const std::vector<std::string>& paths = {});

}  // namespace aw::dotnet
