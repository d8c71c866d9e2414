// The run settings of a JavaScript and TypeScript extraction that collection, per-file processing
// and the passes read beside the resolution context: the path filters, the scanned extensions,
// the walk switches, the parser view, the depth limit and the output switches.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "extract-ts/walk.h"
#include "model/json_value.h"
#include "model/options.h"
#include "model/vocab.h"

namespace aw::ts {

class PendingCodeMerge;

// A compiled path pattern: true when the pattern is found in the text (unless it anchors
// itself). Must be safe to call from many threads at once.
using PathTest = std::function<bool(std::string_view)>;

// `tsPreCompilationDeps`: absent or false, true, or "specify".
enum class PreCompilationDeps : std::uint8_t { kOff, kOn, kSpecify };

// Whether the code layer is built, and whether Markdown fences are read.
enum class CodeLayerSwitch : std::uint8_t { kOff, kOn };
enum class MarkdownSwitch : std::uint8_t { kOff, kOn };

// The most bytes a source may hold unless `maxSourceFileSize` says otherwise: a larger file is
// data (a video stream named .ts, a bundle of megabytes), not source, and is not read.
inline constexpr std::uint64_t kMostSourceBytes = std::uint64_t{16} << 20;

// A source this large is parsed in pieces: the syntax tree of a text takes tens of times the
// text. Pieces are small, which parses fastest, and a few are parsed at once; each piece's tree
// is freed when its facts are taken.
inline constexpr std::uint64_t kPiecewiseSourceBytes = std::uint64_t{8} << 20;
inline constexpr std::uint64_t kSourcePieceBytes = std::uint64_t{256} << 10;

struct JsRunSettings {
  std::optional<PathTest> exclude;
  std::optional<bool> exclude_dynamic;
  std::optional<PathTest> do_not_follow;
  std::vector<model::DependencyType> do_not_follow_types;
  std::optional<PathTest> include_only;
  std::vector<std::string> extra_extensions;
  WalkContext walk;
  PreCompilationDeps pre_compilation_deps = PreCompilationDeps::kOff;
  std::optional<model::Parser> parser;
  std::uint32_t max_depth = 0;  // 0: no limit
  bool experimental_stats = false;
  std::uint64_t most_source_bytes = kMostSourceBytes;  // `options.maxSourceFileSize`
  CodeLayerSwitch code_layer = CodeLayerSwitch::kOn;
  // A TypeScript source of at least `piecewise_source_bytes` is parsed in pieces of about
  // `source_piece_bytes`, cut between top-level statements, when its text allows a sure cut.
  std::uint64_t piecewise_source_bytes = kPiecewiseSourceBytes;
  std::uint64_t source_piece_bytes = kSourcePieceBytes;
  MarkdownSwitch markdown = MarkdownSwitch::kOff;
  // The sidecar's options value; present exactly when the Node sidecar is enabled.
  std::optional<model::JsonValue> sidecar_options;
  // What the first run keeps besides its modules.
  bool keep_walk = false;
  bool keep_file_states = false;
  // When given, a run that merges its code layer leaves the merge running here, beside what its
  // caller does next, and hands back its modules without a code layer.
  PendingCodeMerge* merge_beside = nullptr;
};

// The pattern test of an engine (RE2) pattern text; a list of patterns is one alternation.
// Fails with the engine's message when the pattern does not compile.
Result<PathTest> compile_path_test(const model::Patterns& patterns);

// The settings of a run's options, with the filter patterns compiled as engine patterns. A
// caller that compiles patterns in another dialect replaces the three tests afterwards.
Result<JsRunSettings> js_run_settings(const model::TypeScriptOptions& options);

}  // namespace aw::ts
