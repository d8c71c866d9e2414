// Processing of one collected source file: how it is read (whole, as component scripts, as
// Markdown fences), which parser view it is walked in, the TypeScript import elision of the
// acorn view, and the finishing of its dependencies (protocol split, dedupe, resolution,
// positions, filters, order), with the file's code record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "extract-ts/context.h"
#include "extract-ts/extraction_settings.h"
#include "extract-ts/file_code.h"
#include "extract-ts/parser.h"
#include "extract-ts/pipeline.h"
#include "extract-ts/resolve_dependency.h"
#include "extract-ts/walk.h"
#include "model/box.h"
#include "model/dependency.h"
#include "model/vocab.h"

namespace aw::ts {

// The parser view a file is walked in.
enum class JsWalkMode : std::uint8_t { kTsc, kSwc, kAcorn };

// How one piece of a file was cut.
enum class PieceKind : std::uint8_t { kWholeFile, kComponentScript, kMarkdownFence };

// One parseable piece: a text of the file's length and line breaks.
struct SourcePiece {
  std::string text;
  PieceKind kind = PieceKind::kWholeFile;
  std::optional<std::string> lang;  // component `lang`, or the fence language
};

// One dependency of a file before module assembly.
struct JsFileDependency {
  std::string module;
  std::vector<model::DependencyType> dependency_types;
  std::string resolved;
  std::optional<std::string> license;
  std::optional<std::string> exotic_require;
  std::optional<std::string> mime_type;
  Span span;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  bool dynamic = false;
  bool exotically_required = false;
  bool core_module = false;
  bool followable = false;
  bool could_not_resolve = false;
  bool matches_do_not_follow = false;
  std::optional<bool> pre_compilation_only;
  std::optional<model::DependencyProtocol> protocol;
  model::ModuleSystem module_system = model::ModuleSystem::kEs6;
  // Of a dependency that could not resolve: its types before resolution, which its resolved
  // `dependency_types` no longer hold, so that it can be resolved again. Absent for any other,
  // and when not known.
  std::optional<std::vector<model::DependencyType>> unresolved_form;
  friend bool operator==(const JsFileDependency&, const JsFileDependency&) = default;
};

// Whether a dependency type is one resolution gives (how the name resolved, what kind of
// package it found) rather than one of how the import was written.
bool is_resolution_type(model::DependencyType t);

// A file that was read: the first resolution marker its resolutions reported, its dependencies
// in canonical order, and its code record, packed to wait for the merge (absent when the code
// layer is off or nothing was walked).
struct ExtractedFile {
  std::optional<ExtensionChoice> marker;
  std::vector<JsFileDependency> dependencies;
  model::Box<PackedFileCode> code;
  // Why the file was not read as source (binary data, or too large), for the run's warning;
  // such a file has no dependencies.
  std::optional<std::string> not_read;
  // Removed between the listing and its read: left out of the run (`not_read` holds why).
  bool vanished = false;
  // The files whose declarations decided whether an import stays (decorator metadata keeps the
  // import of a value, not of a type), resolved paths in byte order without repeats: the file
  // must be read again when one of them changes.
  std::vector<std::string> declarations_read;
  friend bool operator==(const ExtractedFile&, const ExtractedFile&) = default;
};

using SourceFileOutcome = std::variant<ExtractedFile, JsIssue>;

// The outcome of one file. `path` is the collected path text; `stated_size` the size a stat has
// just shown it to have as a regular file, when one did. Reads the context and the settings
// only; safe to call for many files at once.
SourceFileOutcome process_js_file(const std::string& path,
                                  JsExtractionContext& context,
                                  const JsRunSettings& settings,
                                  CodeLayerSwitch code_layer,
                                  std::optional<std::uint64_t> stated_size = std::nullopt);

// A file's outcome resolved again, and whether it came out as it was.
struct ResolvedAgain {
  ExtractedFile file;
  bool same = false;
};

// The outcome of a file read before, resolved again with the context as it is now: `kept` is
// that outcome (its dependencies as the extraction gave them, its code record as it was read),
// taken over, and only what resolution decides is made again. None when that cannot be told
// from it (an unresolved import without its `unresolved_form`; path filters that may have
// left dependencies out; decorator metadata whose import may now be elided): the file is then
// to be read again. With kStand, the caller knows that relative names resolve as before (no
// package manifest changed, no path they could land on came or went): they stay as kept. With
// `resolutions`, names are resolved once for all the files that share it. Safe to call for
// many files at once.
enum class RelativeNames : std::uint8_t { kResolveAgain, kStand };
std::optional<ResolvedAgain> resolve_file_again(
    const std::string& path,
    ExtractedFile kept,
    JsExtractionContext& context,
    const JsRunSettings& settings,
    RelativeNames relative = RelativeNames::kResolveAgain,
    SharedResolutions* resolutions = nullptr);

JsWalkMode walk_mode_for_path(const JsRunSettings& settings, std::string_view path);
SourceType piece_source_type(std::string_view path,
                             PieceKind kind,
                             const std::optional<std::string>& lang,
                             JsWalkMode mode);

// The last component's extension from its last dot ("a/b.d.ts" gives ".ts"); empty without one.
std::string_view file_name_extension(std::string_view path);

struct SpecifierParts {
  std::string module;
  std::optional<model::DependencyProtocol> protocol;
  std::optional<std::string> mime_type;
  friend bool operator==(const SpecifierParts&, const SpecifierParts&) = default;
};
SpecifierParts split_specifier_protocol(std::string_view specifier);

// How much of a source's start is searched for a NUL byte: a file that holds one there is data,
// not source.
inline constexpr std::size_t kBinaryProbeBytes = 8192;

// A file that is not read as source, and the warning that says why ("not read: ...").
struct NotSourceText {
  std::string reason;
};

// The whole file, invalid UTF-8 replaced; a byte-order mark stays. Vanished when it cannot be
// opened because it is no longer there (a run that reads a tree others edit meets it), and
// otherwise unreadable on failure (a
// named pipe, a device or a socket is refused on its open descriptor, without blocking); a file
// larger than `most_bytes`, or with a NUL byte in its first kBinaryProbeBytes, is not read.
// With `stated_size`, the size a stat has just shown the path to have as a regular file, the
// open descriptor is asked again only when its reads do not agree. With `digests`, the file is
// opened and asked its status before it is read, and the digest of every byte read is kept
// there beside that status (the size a stat showed is then not needed). With `from`, a path
// below the held folder is opened from its descriptor.
std::variant<std::string, JsIssue, NotSourceText> read_source_text(
    const std::string& full_path,
    std::uint64_t most_bytes = kMostSourceBytes,
    std::optional<std::uint64_t> stated_size = std::nullopt,
    base::ReadDigests* digests = nullptr,
    const base::HeldFolder* from = nullptr);

// An `import x = require("m")` that compilation keeps: the compiled file holds the `require`.
struct CompiledRequire {
  std::string specifier;
  Span span;  // the declaration
  friend bool operator==(const CompiledRequire&, const CompiledRequire&) = default;
};

// The spans TypeScript compilation removes, the export-all-as declarations it rewrites, and the
// import-equals declarations it turns into `require` calls (those whose name is used as a
// value; one used only as a type, or written `import type`, is removed), in statement order.
// An import kept for decorator metadata: it stays when the module it names declares one of
// `names` as a value, or whatever that module declares when `names` is empty.
struct MetadataImport {
  Span span;
  std::vector<std::string> names;
};
struct ElisionResult {
  std::vector<Span> elided;
  std::vector<Span> rewritten;
  std::vector<CompiledRequire> compiled;
  std::vector<MetadataImport> metadata;
};
enum class RewriteExportAllAs : std::uint8_t { kNo, kYes };
// Over a parsed tree. Fails with the text of a dotted name longer than the elision reads.
Result<ElisionResult> typescript_import_elision(const ParseTree& tree,
                                                RewriteExportAllAs rewrite,
                                                const KeptImports& keep = {});

// The longest dotted name of a tree, in segments.
std::size_t longest_dotted_name(const ParseTree& tree);

struct FileStatistics {
  std::uint64_t top_level_statement_count = 0;
  std::uint64_t size = 0;
  friend bool operator==(const FileStatistics&, const FileStatistics&) = default;
};
// `most_bytes` is the run's limit on a source's size; a larger file has no statistics.
std::variant<FileStatistics, JsIssue> experimental_stats_of_file(const std::string& path,
                                                                 const JsExtractionContext& context,
                                                                 std::uint64_t most_bytes);

// The resolved names of the dependencies that are followed, in list order.
std::vector<std::string> followable_resolved_names(const std::vector<JsFileDependency>& deps);

model::Language language_of_js_path(std::string_view path);

// The text of an unparsable piece.
inline constexpr std::size_t kLongestDottedName = 1000;

}  // namespace aw::ts
