// Processing of one source file into its resolved dependencies and code record.
#include "extract-ts/process_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <tbb/parallel_pipeline.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/byte_order_mark.h"
#include "base/file_io.h"
#include "base/held_folder.h"
#include "base/text.h"
#include "base/utf8.h"
#include "extract-ts/binder.h"
#include "extract-ts/code_layer_walk.h"
#include "extract-ts/code_merge.h"
#include "extract-ts/context_babel.h"
#include "extract-ts/decorator_metadata.h"
#include "extract-ts/expressions.h"
#include "extract-ts/internal/traverse.h"
#include "extract-ts/internal/walks.h"
#include "extract-ts/jsx_names.h"
#include "extract-ts/markdown.h"
#include "extract-ts/resolve_dependency.h"
#include "extract-ts/resolve_path_text.h"
#include "extract-ts/sfc.h"
#include "extract-ts/sidecar_paths.h"
#include "extract-ts/source_words.h"
#include "extract-ts/statement_pieces.h"
#include "extract-ts/syntax.h"

namespace aw::ts {

using model::DependencyType;
using model::ModuleSystem;

std::string_view file_name_extension(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return {};
  }
  return name.substr(dot);
}

JsWalkMode walk_mode_for_path(const JsRunSettings& settings, std::string_view path) {
  static constexpr std::string_view kViewed[] = {".ts",  ".js",  ".tsx", ".mts",
                                                 ".cts", ".mjs", ".cjs", ".vue"};
  const std::string_view ext = file_name_extension(path);
  if (std::find(std::begin(kViewed), std::end(kViewed), ext) == std::end(kViewed)) {
    return JsWalkMode::kAcorn;
  }
  if (settings.pre_compilation_deps != PreCompilationDeps::kOff) {
    return JsWalkMode::kTsc;
  }
  if (!settings.parser || *settings.parser == model::Parser::kAcorn) {
    return JsWalkMode::kAcorn;
  }
  return *settings.parser == model::Parser::kTsc ? JsWalkMode::kTsc : JsWalkMode::kSwc;
}

namespace {

constexpr SourceType kJs{SourceLanguage::kJavaScript, ModuleKind::kModule, Jsx::kOff};
constexpr SourceType kJsx{SourceLanguage::kJavaScript, ModuleKind::kModule, Jsx::kOn};
constexpr SourceType kTs{SourceLanguage::kTypeScript, ModuleKind::kModule, Jsx::kOff};
constexpr SourceType kTsx{SourceLanguage::kTypeScript, ModuleKind::kModule, Jsx::kOn};

bool is_typescript(const SourceType& t) {
  return t.language != SourceLanguage::kJavaScript;
}

WalkMode view_of(JsWalkMode mode) {
  switch (mode) {
    case JsWalkMode::kTsc:
      return WalkMode::kTypeScriptView;
    case JsWalkMode::kSwc:
      return WalkMode::kStatementView;
    case JsWalkMode::kAcorn:
      break;
  }
  return WalkMode::kModuleSystemView;
}

}  // namespace

SourceType piece_source_type(std::string_view path,
                             PieceKind kind,
                             const std::optional<std::string>& lang,
                             JsWalkMode mode) {
  switch (kind) {
    case PieceKind::kWholeFile: {
      const std::string_view ext = split_source_extension(path);
      static constexpr std::string_view kKnown[] = {".ts",   ".mts",   ".cts",  ".tsx",
                                                    ".jsx",  ".js",    ".mjs",  ".cjs",
                                                    ".d.ts", ".d.mts", ".d.cts"};
      if (std::find(std::begin(kKnown), std::end(kKnown), ext) == std::end(kKnown)) {
        return kJsx;
      }
      return source_type_for_path(path);
    }
    case PieceKind::kComponentScript:
      if (lang == "ts" || lang == "typescript") {
        return kTs;
      }
      if (lang == "tsx") {
        return kTsx;
      }
      if (lang == "jsx") {
        return kJsx;
      }
      return mode == JsWalkMode::kTsc ? kTs : kJs;
    case PieceKind::kMarkdownFence:
      if (lang == "ts") {
        return kTs;
      }
      if (lang == "tsx") {
        return kTsx;
      }
      if (lang == "jsx") {
        return kJsx;
      }
      return kJs;
  }
  return kJs;
}

SpecifierParts split_specifier_protocol(std::string_view specifier) {
  struct Prefix {
    std::string_view text;
    model::DependencyProtocol protocol;
  };
  static constexpr Prefix kPrefixes[] = {
      {"node:", model::DependencyProtocol::kNode},
      {"file:", model::DependencyProtocol::kFile},
      {"data:", model::DependencyProtocol::kData},
      {"bun:", model::DependencyProtocol::kBun},
  };
  SpecifierParts out;
  const Prefix* found = nullptr;
  for (const Prefix& p : kPrefixes) {
    if (specifier.size() > p.text.size() && specifier.starts_with(p.text)) {
      found = &p;
      break;
    }
  }
  if (found == nullptr) {
    out.module = std::string(specifier);
    return out;
  }
  out.protocol = found->protocol;
  std::string_view rest = specifier.substr(found->text.size());
  const std::size_t comma = rest.find(',');
  if (comma != std::string_view::npos && comma > 0 && comma + 1 < rest.size()) {
    out.mime_type = std::string(rest.substr(0, comma));
    rest = rest.substr(comma + 1);
  }
  std::string name = std::string(found->text) + std::string(rest);
  if (found->protocol == model::DependencyProtocol::kData ||
      found->protocol == model::DependencyProtocol::kFile) {
    out.module = std::move(name);
    return out;
  }
  static constexpr std::string_view kPrefixOnly[] = {
      "node:sea",   "node:sqlite", "node:test", "node:test/reporters", "bun:ffi", "bun:jsc",
      "bun:sqlite", "bun:test",    "bun:wrap"};
  if (std::find(std::begin(kPrefixOnly), std::end(kPrefixOnly), name) != std::end(kPrefixOnly)) {
    out.module = std::move(name);
  } else {
    out.module = std::string(rest);
  }
  return out;
}

namespace {

std::string too_large_text(std::uint64_t size, std::uint64_t most_bytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  const std::string limit = most_bytes % kMiB == 0 ? fmt::format("{} MiB", most_bytes / kMiB)
                                                   : fmt::format("{} bytes", most_bytes);
  return fmt::format(
      "not read: it holds {} bytes, more than the {} a source may hold "
      "(options.maxSourceFileSize sets the limit)",
      size, limit);
}

// Whether nothing is at `full_path` now: a file the listing found and that is gone when it is
// read was removed meanwhile (its folder too, perhaps), and is no fault of the run.
bool no_longer_there(const std::string& full_path, const base::HeldFolder* from) {
  const base::PathFrom at =
      from != nullptr ? from->from(full_path) : base::PathFrom{AT_FDCWD, full_path.c_str()};
  struct stat st {};
  return ::fstatat(at.folder, at.path, &st, AT_SYMLINK_NOFOLLOW) != 0 &&
         (errno == ENOENT || errno == ENOTDIR);
}

JsIssue unreadable_or_vanished(const std::string& full_path,
                               const base::HeldFolder* from,
                               std::string message) {
  // The open's own error tells first: the file may be back by the time it is asked again.
  if (message == base::os_error_text(ENOENT) || message == base::os_error_text(ENOTDIR) ||
      no_longer_there(full_path, from)) {
    return JsIssue{JsIssue::Kind::kVanished, full_path,
                   "was removed while the run read the tree; it is left out of this run"};
  }
  return JsIssue{JsIssue::Kind::kUnreadable, full_path, std::move(message)};
}

}  // namespace

std::variant<std::string, JsIssue, NotSourceText> read_source_text(
    const std::string& full_path,
    std::uint64_t most_bytes,
    std::optional<std::uint64_t> stated_size,
    base::ReadDigests* digests,
    const base::HeldFolder* from) {
  if (full_path.find('\0') != std::string::npos) {
    return JsIssue{JsIssue::Kind::kUnreadable, full_path,
                   "file name contained an unexpected NUL byte"};
  }
  Result<std::string> bytes = std::string();
  // A file the stat shows too large is opened as any other, so that one that cannot be opened
  // is told as unreadable first.
  if (stated_size && *stated_size <= most_bytes && digests == nullptr) {
    bytes = base::read_stated_file(full_path, *stated_size, most_bytes, from);
  } else {
    auto opened = base::open_regular_file(full_path, from);
    if (!opened) {
      return unreadable_or_vanished(full_path, from, opened.error().message);
    }
    if (opened->size > most_bytes) {
      ::close(opened->fd);
      return NotSourceText{too_large_text(opened->size, most_bytes)};
    }
    const struct stat before = opened->status;
    bytes = base::read_opened_file(*opened, most_bytes);
    if (digests != nullptr && bytes && bytes->size() <= most_bytes) {
      digests->keep(before, *bytes);
    }
  }
  if (!bytes) {
    return unreadable_or_vanished(full_path, from, bytes.error().message);
  }
  // A file that grew past the limit after its size was read.
  if (bytes->size() > most_bytes) {
    return NotSourceText{too_large_text(bytes->size(), most_bytes)};
  }
  if (std::string_view(*bytes).substr(0, kBinaryProbeBytes).find('\0') != std::string_view::npos) {
    return NotSourceText{
        "not read: a NUL byte in its first 8 KiB marks it as binary data, not source"};
  }
  // A byte-order mark, which editors on Windows write, is no part of the source: the parser
  // would take it for a stray character and lose the first statement. Lines and columns then
  // count from after it, as an editor shows them.
  base::drop_byte_order_mark(*bytes);
  // Sources are mostly ASCII: sixteen and then eight bytes at a time up to the first byte that
  // is not, and the full check only from there (a byte after ASCII ones starts a character).
  // Valid text is kept as read, not copied.
  std::string text = std::move(*bytes);
  std::size_t ascii = 0;
#if defined(__SSE2__)
  for (; ascii + 16 <= text.size(); ascii += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + ascii));
    if (_mm_movemask_epi8(block) != 0) {
      break;
    }
  }
#endif
  for (std::uint64_t word = 0; ascii + 8 <= text.size(); ascii += 8) {
    std::memcpy(&word, text.data() + ascii, 8);
    if ((word & 0x8080808080808080ULL) != 0) {
      break;
    }
  }
  if (!base::is_valid_utf8(std::string_view(text).substr(ascii))) {
    return base::utf8_lossy(text);
  }
  return text;
}

std::size_t longest_dotted_name(const ParseTree& tree) {
  const Syntax& s = tree.syntax();
  auto is_chain = [&](Kind k) {
    return k == Kind::kMemberExpression || k == Kind::kNestedIdentifier ||
           k == Kind::kNestedTypeIdentifier;
  };
  struct Frame {
    bool chain;
    std::uint32_t start;
  };
  std::vector<Frame> frames;
  std::size_t longest = 0;
  internal::traverse(
      tree.root(),
      [&](TSNode n, const LayoutCursor&) {
        const bool chain = is_chain(s.kind(n));
        if (chain &&
            !(!frames.empty() && frames.back().chain && frames.back().start == start_of(n))) {
          std::size_t segments = 1;
          TSNode cur = n;
          while (!is_null(cur) && is_chain(s.kind(cur))) {
            ++segments;
            cur = ts_node_named_child(cur, 0);
          }
          longest = std::max(longest, segments);
        }
        frames.push_back(Frame{chain, start_of(n)});
        return true;
      },
      [&](TSNode) { frames.pop_back(); }, [](TSNode) { return false; });
  return longest;
}

namespace {

bool has_type_marker(const Syntax& s, TSNode n) {
  return s.has_child(n, Kind::kTypeKw);
}

// The local names an import statement's clause binds as values (type-marked specifiers left
// out).
void value_bindings(const Syntax& s,
                    const ImportStatements& imports,
                    const ImportStatement& r,
                    std::vector<std::string_view>& out) {
  out.clear();
  for (std::uint32_t i = 0; i < r.name_count; ++i) {
    const ClauseName& n = imports.names[r.first_name + i];
    switch (n.form) {
      case ClauseName::Form::kDefault:
        out.push_back(s.text(n.local));
        break;
      case ClauseName::Form::kNamespace: {
        TSNode id = s.child_of_kind(n.part, Kind::kIdentifier);
        if (!is_null(id)) {
          out.push_back(s.text(id));
        }
        break;
      }
      case ClauseName::Form::kSpecifier:
        if (!n.type_marked && !is_null(n.local)) {
          out.push_back(s.text(n.local));
        }
        break;
    }
  }
}

// Whether an export list (without declaration) has no value specifier.
bool export_list_without_values(const Syntax& s, TSNode clause) {
  const std::uint32_t n = ts_node_named_child_count(clause);
  for (std::uint32_t k = 0; k < n; ++k) {
    TSNode spec = ts_node_named_child(clause, k);
    if (s.kind(spec) == Kind::kExportSpecifier && !has_type_marker(s, spec)) {
      return false;
    }
  }
  return true;
}

Span span_of(TSNode n) {
  return Span{start_of(n), end_of(n)};
}

// The spans of the type-marked import, export-all and named export declarations.
std::vector<Span> type_only_declarations(const ParseTree& tree) {
  const Syntax& s = tree.syntax();
  std::vector<Span> out;
  for (TSNode stmt : tree.statements()) {
    const Kind k = s.kind(stmt);
    if ((k == Kind::kImportStatement || k == Kind::kExportStatement) && has_type_marker(s, stmt)) {
      out.push_back(span_of(stmt));
    }
  }
  return out;
}

// Answers whether a span lies inside any of a set of spans in logarithmic time: a file of a
// million imports has as many elided spans, and testing every dependency against every span
// took minutes. The spans are sorted by start; a span lies inside one of them exactly when,
// among those starting at or before it, the furthest end reaches its end.
class SpanCover {
 public:
  explicit SpanCover(std::vector<Span> spans) : spans_(std::move(spans)) {
    std::sort(spans_.begin(), spans_.end(),
              [](const Span& a, const Span& b) { return a.start < b.start; });
    furthest_.reserve(spans_.size());
    std::uint32_t furthest = 0;
    for (const Span& d : spans_) {
      furthest = std::max(furthest, d.end);
      furthest_.push_back(furthest);
    }
  }
  bool covers(const Span& span) const {
    auto after =
        std::upper_bound(spans_.begin(), spans_.end(), span.start,
                         [](std::uint32_t start, const Span& d) { return start < d.start; });
    if (after == spans_.begin()) {
      return false;
    }
    return furthest_[static_cast<std::size_t>(after - spans_.begin()) - 1] >= span.end;
  }

 private:
  std::vector<Span> spans_;
  std::vector<std::uint32_t> furthest_;
};

std::optional<std::string> lowered(const std::optional<std::string>& text) {
  if (!text) {
    return std::nullopt;
  }
  return base::ascii_lower(*text);
}

JsIssue unparsable(const std::string& full_path, std::string_view cause) {
  return JsIssue{JsIssue::Kind::kOther, full_path, fmt::format("could not parse: {}", cause)};
}

// The `require` calls the compiled file holds for its import-equals declarations join the
// calls the cjs walk found (the list's leading cjs run), in source order, so that of two
// requires of one module the first written stays.
void add_compiled_requires(std::vector<FoundDependency>& found,
                           const std::vector<CompiledRequire>& compiled,
                           const WalkContext& walk) {
  if (compiled.empty() || !walk.keeps(ModuleSystem::kCjs)) {
    return;
  }
  const auto cjs_end = std::find_if(found.begin(), found.end(), [](const FoundDependency& d) {
    return d.module_system != ModuleSystem::kCjs;
  });
  std::vector<FoundDependency> merged;
  merged.reserve(found.size() + compiled.size());
  auto next = compiled.begin();
  auto take_next = [&] {
    merged.push_back(new_found_dependency(next->specifier, ModuleSystem::kCjs,
                                          {DependencyType::kRequire}, next->span));
    ++next;
  };
  for (auto it = found.begin(); it != cjs_end; ++it) {
    while (next != compiled.end() && next->span.start < it->span.start) {
      take_next();
    }
    merged.push_back(std::move(*it));
  }
  while (next != compiled.end()) {
    take_next();
  }
  std::move(cjs_end, found.end(), std::back_inserter(merged));
  found = std::move(merged);
}

struct PieceResult {
  std::vector<FoundDependency> dependencies;
  std::optional<FileCode> code;
};

// The module format TypeScript compiles a file to.
TsModuleFormat module_format_of(const JsExtractionContext& context, std::string_view path) {
  const std::string_view routing = split_source_extension(path);
  const MtsFile mts = routing == ".mts" || routing == ".d.mts" ? MtsFile::kYes : MtsFile::kNo;
  return ts_module_format(lowered(context.ts_module), lowered(context.ts_target), mts);
}

RewriteExportAllAs rewrite_for(TsModuleFormat format) {
  return format == TsModuleFormat::kEs2015Module ? RewriteExportAllAs::kYes
                                                 : RewriteExportAllAs::kNo;
}

// What compilation does to what the acorn view found in a TypeScript text: the finds inside
// elided declarations go, those of rewritten export-all-as declarations become imports, the
// kept import-equals declarations become `require` calls among the CommonJS finds (when
// `holds_cjs_run`, the list's leading run), and a CommonJS target turns ES imports into requires.
void compile_found(std::vector<FoundDependency>& found,
                   const SpanCover& elided,
                   const SpanCover& rewritten,
                   const std::vector<CompiledRequire>& compiled,
                   bool holds_cjs_run,
                   TsModuleFormat format,
                   const WalkContext& walk) {
  std::erase_if(found, [&](const FoundDependency& d) { return elided.covers(d.span); });
  for (FoundDependency& d : found) {
    if (rewritten.covers(d.span)) {
      std::replace(d.dependency_types.begin(), d.dependency_types.end(), DependencyType::kExport,
                   DependencyType::kImport);
    }
  }
  if (holds_cjs_run) {
    add_compiled_requires(found, compiled, walk);
  }
  if (format == TsModuleFormat::kCommonJsModule || format == TsModuleFormat::kNodeModule) {
    const bool keep_cjs = walk.keeps(ModuleSystem::kCjs);
    std::vector<FoundDependency> kept;
    kept.reserve(found.size());
    for (FoundDependency& d : found) {
      const bool turns = d.module_system == ModuleSystem::kEs6 &&
                         (format == TsModuleFormat::kCommonJsModule || !d.dynamic);
      if (turns) {
        if (!keep_cjs) {
          continue;
        }
        d.module_system = ModuleSystem::kCjs;
        d.dependency_types = {DependencyType::kRequire};
        d.dynamic = false;
      }
      kept.push_back(std::move(d));
    }
    found = std::move(kept);
  }
}

// In the acorn view, Babel module-resolver aliases rewrite the found specifiers.
void apply_babel_aliases_to(std::vector<FoundDependency>& found,
                            const JsExtractionContext& context,
                            const std::string& full_path) {
  if (!context.babel_aliases || context.babel_aliases->aliases.empty()) {
    return;
  }
  const std::string absolute = !full_path.empty() && full_path.front() == '/'
                                   ? full_path
                                   : context.working_dir + "/" + full_path;
  for (FoundDependency& d : found) {
    if (std::optional<std::string> rewritten =
            apply_babel_aliases(*context.babel_aliases, d.specifier, absolute)) {
      d.specifier = std::move(*rewritten);
    }
  }
}

// `typescript_import_elision` for what compilation does to the finds of a tree (defined with
// the elision below).
Result<ElisionResult> elision_of_finds(const ParseTree& tree,
                                       RewriteExportAllAs rewrite,
                                       const KeptImports& keep,
                                       const std::vector<FoundDependency>* finds,
                                       const std::vector<std::string>* metadata = nullptr);

// Walks one piece in one view. `code_path` asks for the code record; `lines`, when given, is
// the index of the piece's text.
std::variant<PieceResult, JsIssue> parse_walk_piece(const JsExtractionContext& context,
                                                    const JsRunSettings& settings,
                                                    const std::string& full_path,
                                                    const std::string& path,
                                                    const SourcePiece& piece,
                                                    const SourceType& type,
                                                    JsWalkMode mode,
                                                    const std::optional<std::string>& code_path,
                                                    const LineIndex* lines) {
  WalkedSource walked = parse_and_walk_source_tree(piece.text, type, view_of(mode), settings.walk);
  PieceResult out;
  out.dependencies = std::move(walked.dependencies);
  const ParseTree& tree = *walked.tree;
  if (mode == JsWalkMode::kAcorn && is_typescript(type)) {
    if (piece.kind == PieceKind::kComponentScript) {
      const SpanCover typed(type_only_declarations(tree));
      std::erase_if(out.dependencies,
                    [&](const FoundDependency& d) { return typed.covers(d.span); });
    } else {
      const TsModuleFormat format = module_format_of(context, path);
      std::vector<std::string> metadata;
      if (context.decorator_metadata) {
        metadata = decorator_metadata_names(
            tree, context.strict_null_checks ? NullChecks::kStrict : NullChecks::kOff,
            context.legacy_decorators ? Decorators::kLegacy : Decorators::kStandard);
      }
      auto elision = elision_of_finds(tree, rewrite_for(format), context.kept_imports,
                                      &out.dependencies, metadata.empty() ? nullptr : &metadata);
      if (!elision) {
        return unparsable(full_path, elision.error().message);
      }
      const SpanCover elided(std::move(elision->elided));
      const SpanCover rewritten(std::move(elision->rewritten));
      compile_found(out.dependencies, elided, rewritten, elision->compiled, true, format,
                    settings.walk);
      for (const MetadataImport& m : elision->metadata) {
        for (FoundDependency& d : out.dependencies) {
          if (!m.names.empty() && d.span.start >= m.span.start && d.span.end <= m.span.end) {
            d.metadata_names = m.names;
          }
        }
      }
    }
  }
  if (mode == JsWalkMode::kAcorn) {
    apply_babel_aliases_to(out.dependencies, context, full_path);
  }
  if (code_path) {
    // The file's own index serves when the parsed text is the piece's (no template import
    // normalized, nothing repaired).
    out.code = lines != nullptr && tree.text() == piece.text
                   ? build_file_code(tree, type, *code_path, *lines)
                   : build_file_code(tree, type, *code_path);
  }
  return out;
}

bool contains(const std::vector<std::string>& list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

bool has_type(const std::vector<DependencyType>& types, DependencyType t) {
  return std::find(types.begin(), types.end(), t) != types.end();
}

std::string dedupe_key(const std::string& module,
                       ModuleSystem system,
                       const std::vector<DependencyType>& types) {
  std::string key = module;
  key += ' ';
  key += model::word_of(system);
  key += has_type(types, DependencyType::kTypeOnly) ? " true" : " false";
  return key;
}

std::string parent_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// Whether an import's resolution names a file whose declarations can be read.
bool resolves_to_a_file(const JsResolution& r) {
  return !r.core_module && !r.could_not_resolve && !r.resolved.empty();
}

ResolutionOrigin origin_for(const JsExtractionContext& context, std::string_view path);

// The specifiers of a text's `export * from "m"` statements, read from its words (a namespace
// re-export, `export * as ns from "m"`, binds one name of its own and is not one).
std::vector<std::string> export_star_specifiers(std::string_view text) {
  std::vector<std::string> out;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  for (std::size_t at = text.find("export"); at != std::string_view::npos;
       at = text.find("export", at + 1)) {
    if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) != 0 ||
                   text[at - 1] == '_' || text[at - 1] == '$' || text[at - 1] == '.')) {
      continue;
    }
    std::size_t i = at + 6;
    auto skip_blanks = [&] {
      while (i < text.size() && blank(text[i])) {
        ++i;
      }
    };
    skip_blanks();
    if (i >= text.size() || text[i] != '*') {
      continue;
    }
    ++i;
    skip_blanks();
    if (text.substr(i, 4) != "from") {
      continue;
    }
    i += 4;
    skip_blanks();
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) {
      continue;
    }
    const char quote = text[i];
    const std::size_t close = text.find(quote, i + 1);
    if (close == std::string_view::npos) {
      continue;
    }
    out.emplace_back(text.substr(i + 1, close - i - 1));
  }
  return out;
}

// How many modules the search for a metadata name reads, through barrels of barrels.
constexpr std::size_t kMostBarrelModules = 64;

// Whether the module an import resolves to declares every name that decorator metadata asks
// of it as a type only (an interface or a type alias), so that compilation elides the import.
// A name the module does not declare is looked for in the modules its `export * from`
// statements re-export, breadth first, as the compiler follows them. A module that cannot be
// read, or a name declared in no way this reading sees (a named re-export, a default export),
// keeps the import, as a value it might be. Each module read is added to `read`.
bool metadata_names_are_types(const std::vector<std::string>& names,
                              const JsResolution& r,
                              const ResolutionOrigin& origin,
                              JsExtractionContext& context,
                              std::vector<std::string>& read) {
  if (!resolves_to_a_file(r)) {
    return false;
  }
  std::vector<std::string> pending = names;
  std::vector<std::string> queue{r.resolved};
  std::set<std::string> seen{r.resolved};
  for (std::size_t next = 0; next < queue.size(); ++next) {
    if (next >= kMostBarrelModules) {
      return false;
    }
    const std::string& resolved = queue[next];
    if (next > 0) {
      read.push_back(resolved);
    }
    const std::string path = resolved.front() == '/' || origin.working_folder.empty()
                                 ? resolved
                                 : origin.working_folder + "/" + resolved;
    Result<std::string> text = base::read_file(path);
    if (!text.has_value()) {
      return false;
    }
    for (auto it = pending.begin(); it != pending.end();) {
      const DeclaredAs as = declared_as(*text, *it);
      if (as == DeclaredAs::kValue) {
        return false;
      }
      it = as == DeclaredAs::kTypeOnly ? pending.erase(it) : it + 1;
    }
    if (pending.empty()) {
      return true;
    }
    const ResolutionOrigin from = origin_for(context, path);
    for (const std::string& specifier : export_star_specifiers(*text)) {
      const JsResolution star = resolve_js_dependency(specifier, ModuleSystem::kEs6,
                                                      {DependencyType::kImport}, from, context);
      if (resolves_to_a_file(star) && seen.insert(star.resolved).second) {
        queue.push_back(star.resolved);
      }
    }
  }
  return false;
}

ResolutionOrigin origin_for(const JsExtractionContext& context, std::string_view path) {
  ResolutionOrigin origin;
  origin.working_folder = context.working_dir;
  origin.base_folder = context.base_dir;
  const std::string parent = parent_of(path);
  if (!parent.empty() && parent.front() == '/') {
    origin.source_folder = parent;
  } else if (parent.empty()) {
    origin.source_folder = context.base_dir;
  } else {
    origin.source_folder = context.base_dir.empty() || context.base_dir == "."
                               ? parent
                               : context.base_dir + "/" + parent;
  }
  return origin;
}

}  // namespace

namespace {

// The longest dotted name of a text's tree; a name of more segments than the limit needs as many
// dots in the text, so most texts are spared the measuring walk.
std::size_t measured_dotted_name(const ParseTree& tree) {
  const std::size_t dots = count_byte(tree.text(), '.', kLongestDottedName);
  return dots < kLongestDottedName ? 0 : longest_dotted_name(tree);
}

std::string dotted_name_too_long(std::size_t longest) {
  return fmt::format(
      "a dotted name of {} segments is longer than the {} the TypeScript "
      "import elision reads; shorten the name",
      longest, kLongestDottedName);
}

// The elision over a tree whose dotted names were measured; `given` holds the uses of the
// module when the tree is a piece of it, else they are bound from the tree on first need. With
// `finds`, the tree's finds, an export declaration that holds none of them is not read: what it
// would remove or rewrite is only ever matched against the finds.
ElisionResult import_elision_of(const ParseTree& tree,
                                RewriteExportAllAs rewrite,
                                const KeptImports& keep,
                                const ImportUses* given,
                                const std::vector<FoundDependency>* finds,
                                const std::vector<std::string>* metadata = nullptr);

// `typescript_import_elision` for what compilation does to the finds of a tree.
Result<ElisionResult> elision_of_finds(const ParseTree& tree,
                                       RewriteExportAllAs rewrite,
                                       const KeptImports& keep,
                                       const std::vector<FoundDependency>* finds,
                                       const std::vector<std::string>* metadata) {
  const std::size_t longest = measured_dotted_name(tree);
  if (longest > kLongestDottedName) {
    return fail(dotted_name_too_long(longest));
  }
  return import_elision_of(tree, rewrite, keep, nullptr, finds, metadata);
}

}  // namespace

Result<ElisionResult> typescript_import_elision(const ParseTree& tree,
                                                RewriteExportAllAs rewrite,
                                                const KeptImports& keep) {
  return elision_of_finds(tree, rewrite, keep, nullptr);
}

namespace {

// What the elision reads of the children of an export statement, taken in one pass over them:
// whether a `type` token is among them, and the first of each clause kind.
struct StatementParts {
  bool type_marker = false;
  TSNode export_clause{};
  TSNode namespace_export{};
};

StatementParts statement_parts(const Syntax& s, TSNode stmt, std::vector<TSNode>& children) {
  StatementParts out;
  s.children_into(stmt, children);
  auto first = [](TSNode& slot, TSNode c) {
    if (is_null(slot)) {
      slot = c;
    }
  };
  for (TSNode c : children) {
    switch (s.kind(c)) {
      case Kind::kTypeKw:
        out.type_marker = true;
        break;
      case Kind::kExportClause:
        first(out.export_clause, c);
        break;
      case Kind::kNamespaceExport:
        first(out.namespace_export, c);
        break;
      default:
        break;
    }
  }
  return out;
}

ElisionResult import_elision_of(const ParseTree& tree,
                                RewriteExportAllAs rewrite,
                                const KeptImports& keep,
                                const ImportUses* given,
                                const std::vector<FoundDependency>* finds,
                                const std::vector<std::string>* metadata) {
  const Syntax& s = tree.syntax();
  ElisionResult out;
  std::vector<std::uint32_t> starts;
  if (finds != nullptr) {
    starts.reserve(finds->size());
    for (const FoundDependency& d : *finds) {
      starts.push_back(d.span.start);
    }
    std::sort(starts.begin(), starts.end());
  }
  // Whether a find may lie inside a statement (its end included, for a find of no length).
  auto may_hold_a_find = [&](TSNode stmt) {
    if (finds == nullptr) {
      return true;
    }
    auto at = std::lower_bound(starts.begin(), starts.end(), start_of(stmt));
    return at != starts.end() && *at <= end_of(stmt);
  };
  std::optional<ImportUses> bound;
  const ImportUses* uses = given;
  auto bind = [&] {
    if (uses == nullptr) {
      bound = bind_import_uses(tree, jsx_names_for(tree.text(), keep.jsx));
      uses = &*bound;
    }
  };
  auto used = [&](std::string_view name) { return uses->value_uses.contains(name); };
  std::vector<TSNode> children;
  std::vector<std::string_view> names;
  const ImportStatements& imports = tree.imports_with_names();
  ImportCursor import_at(imports);
  for (TSNode stmt : tree.statements()) {
    const Kind k = s.kind(stmt);
    if (k != Kind::kImportStatement && k != Kind::kExportStatement) {
      continue;
    }
    if (k == Kind::kImportStatement) {
      const ImportStatement& r = import_at.at(stmt);
      if (r.type_marker) {
        out.elided.push_back(span_of(stmt));
        continue;
      }
      TSNode clause = r.import_clause;
      if (is_null(clause)) {
        // A side-effect import stays; `import x = require("m")` becomes a `require` call when x
        // is used as a value, and goes otherwise.
        TSNode source =
            is_null(r.require_clause) ? TSNode{} : s.field(r.require_clause, Field::kSource);
        if (is_null(source) || s.kind(source) != Kind::kString) {
          continue;
        }
        TSNode name = first_code_child(s, r.require_clause);
        bind();
        if (s.kind(name) == Kind::kIdentifier && (keep.verbatim || used(s.text(name)))) {
          out.compiled.push_back(CompiledRequire{s.string_value(source), span_of(stmt)});
        } else {
          out.elided.push_back(span_of(stmt));
        }
        continue;
      }
      if (keep.verbatim || keep.unused_imports) {
        continue;  // whatever it binds, the module is loaded
      }
      bind();
      value_bindings(s, imports, r, names);
      const bool kept = (keep.value_imports && !names.empty()) ||
                        std::any_of(names.begin(), names.end(), used);
      if (!kept && metadata != nullptr) {
        // Names that decorator metadata writes as values keep the import when the module
        // they come from declares them as values; `names` holds the imported names for that
        // test, and a default or namespace import, or a renamed one, keeps it as it is.
        MetadataImport kept_for = {span_of(stmt), {}};
        bool unconditional = false;
        bool named = false;
        for (std::uint32_t i = 0; i < r.name_count; ++i) {
          const ClauseName& n = imports.names[r.first_name + i];
          if (n.form == ClauseName::Form::kSpecifier && n.type_marked) {
            continue;
          }
          TSNode local = n.form == ClauseName::Form::kNamespace
                             ? s.child_of_kind(n.part, Kind::kIdentifier)
                             : n.local;
          if (is_null(local) || std::find(metadata->begin(), metadata->end(), s.text(local)) ==
                                    metadata->end()) {
            continue;
          }
          named = true;
          TSNode imported = n.form == ClauseName::Form::kSpecifier
                                ? s.field(n.part, Field::kName)
                                : TSNode{};
          if (is_null(imported) || s.text(imported) != s.text(local)) {
            unconditional = true;
          } else {
            kept_for.names.emplace_back(s.text(imported));
          }
        }
        if (named) {
          if (unconditional) {
            kept_for.names.clear();
          }
          out.metadata.push_back(std::move(kept_for));
          continue;
        }
      }
      if (!kept) {
        out.elided.push_back(span_of(stmt));
      }
      continue;
    }
    if (!may_hold_a_find(stmt)) {
      continue;
    }
    // Most exports declare: without errors such a statement holds no `type` token of its own
    // (`export type A = ...` holds it in the declaration), and it is kept.
    if (!ts_node_has_error(stmt) && !is_null(s.field(stmt, Field::kDeclaration))) {
      continue;
    }
    const StatementParts parts = statement_parts(s, stmt, children);
    // `export type * from "m"` and `export type * as NS from "m"` re-export types only; the
    // grammar holds their `type` in an error node rather than as a token of the statement.
    if (parts.type_marker || internal::export_type_star(s, stmt)) {
      out.elided.push_back(span_of(stmt));
      continue;
    }
    if (!is_null(s.field(stmt, Field::kDeclaration))) {
      continue;
    }
    if (!is_null(parts.export_clause)) {
      // Under verbatimModuleSyntax a list of inline `type` names stays as `export {} from`.
      if (!keep.verbatim && export_list_without_values(s, parts.export_clause)) {
        out.elided.push_back(span_of(stmt));
      }
      continue;
    }
    if (rewrite == RewriteExportAllAs::kYes && !is_null(parts.namespace_export)) {
      out.rewritten.push_back(span_of(stmt));
    }
  }
  return out;
}

}  // namespace

namespace {

// Whether a file is walked in pieces of whole top-level statements: a TypeScript text without
// JSX, large enough, in the acorn view, whose finds are joined walk by walk (see
// `walk_module_system_view`).
bool walks_in_pieces(const SourcePiece& piece,
                     const SourceType& type,
                     JsWalkMode mode,
                     const JsRunSettings& settings) {
  return piece.kind == PieceKind::kWholeFile && mode == JsWalkMode::kAcorn && is_typescript(type) &&
         type.jsx == Jsx::kOff && settings.source_piece_bytes > 0 &&
         piece.text.size() / 32 >= settings.source_piece_bytes;
}

// One piece of a text: its own copy (template imports normalized, held apart so that the
// tree's view of it survives moves), its tree, and where it starts in the text.
struct TextPiece {
  std::unique_ptr<std::string> text;
  std::optional<ParseTree> tree;
  std::uint32_t start = 0;
};

// Parses the piece `k` of `starts`; none when its tree holds an error, which the whole text's
// recovery may read otherwise. `heap` as parse_source's: kOwn only where the piece is dropped on
// the thread that parses it.
std::optional<TextPiece> parse_text_piece(std::string_view text,
                                          const std::vector<std::uint32_t>& starts,
                                          std::size_t k,
                                          const SourceType& type,
                                          TreeHeap heap) {
  const std::uint32_t start = starts[k];
  const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
  TextPiece out;
  out.start = start;
  out.text =
      std::make_unique<std::string>(normalize_template_imports(text.substr(start, end - start)));
  out.tree.emplace(parse_source(*out.text, type, heap));
  if (out.tree->error_count() > 0) {
    return std::nullopt;
  }
  return out;
}

// How many pieces are parsed at once. One: each piece more in flight holds its tree and its own
// thread's heap, about 50 MB more at the peak, which takes a huge source past ten times its size;
// the pipeline takes the facts in text order whatever the number.
constexpr std::size_t kPiecesAtOnce = 1;

// What the first pass takes of one piece.
struct PieceFacts {
  bool clean = false;
  std::size_t longest = 0;
  ImportUses uses;
  std::optional<RunDeclarations> declarations;
};

// What the second pass takes of one piece: its finds by walk, compiled and placed in the text,
// and the piece itself for the code record's walk.
struct WalkedPiece {
  std::optional<TextPiece> piece;
  std::array<std::vector<FoundDependency>, 3> walks;
};

// The walk of a large text in pieces, giving what `parse_walk_piece` gives for the whole text
// (the dependencies deduplicated by walk, which the file's finishing does not tell apart), with
// a few pieces' trees held at a time. Two passes, each parsing pieces at once and taking their
// facts in text order: the first takes the imports, the names that reach module scope and the
// code record's declarations of every piece, the second walks each piece with the module's uses
// known. None when the text gives no sure cut or a piece does not parse cleanly: the text is
// then walked whole.
std::optional<std::variant<PieceResult, JsIssue>> walk_text_in_pieces(
    const JsExtractionContext& context,
    const JsRunSettings& settings,
    const std::string& full_path,
    const std::string& path,
    std::string_view text,
    const SourceType& type,
    const std::optional<std::string>& code_path,
    const LineIndex& lines) {
  const std::vector<std::uint32_t> starts =
      statement_piece_starts(text, static_cast<std::size_t>(settings.source_piece_bytes));
  if (starts.size() < 2) {
    return std::nullopt;
  }
  std::optional<FileCodeBuilder> builder;
  if (code_path && !code_path->empty()) {
    builder.emplace(type, *code_path);
  }
  const bool declare = builder.has_value();
  ImportUses uses;
  std::set<std::string> reached;
  std::size_t longest = 0;
  std::atomic<bool> clean = true;
  std::size_t next = 0;
  // Hands out the pieces in text order, and none after a piece that did not parse cleanly.
  auto next_piece = [&](tbb::flow_control& flow) -> std::size_t {
    if (next >= starts.size() || !clean) {
      flow.stop();
      return 0;
    }
    return next++;
  };
  tbb::parallel_pipeline(
      kPiecesAtOnce,
      tbb::make_filter<void, std::size_t>(tbb::filter_mode::serial_in_order, next_piece) &
          tbb::make_filter<std::size_t, PieceFacts>(
              tbb::filter_mode::parallel,
              [&](std::size_t k) {
                PieceFacts facts;
                std::optional<TextPiece> piece =
                    parse_text_piece(text, starts, k, type, TreeHeap::kOwn);
                if (!piece) {
                  return facts;
                }
                facts.clean = true;
                facts.longest = measured_dotted_name(*piece->tree);
                facts.uses = bind_piece_import_uses(*piece->tree);
                if (declare) {
                  facts.declarations = declare_run(*piece->tree);
                }
                return facts;
              }) &
          tbb::make_filter<PieceFacts, void>(tbb::filter_mode::serial_in_order,
                                             [&](PieceFacts facts) {
                                               if (!facts.clean) {
                                                 clean = false;
                                                 return;
                                               }
                                               longest = std::max(longest, facts.longest);
                                               uses.bindings.merge(facts.uses.bindings);
                                               reached.merge(facts.uses.value_uses);
                                               if (facts.declarations) {
                                                 builder->add(std::move(*facts.declarations));
                                               }
                                             }));
  if (!clean) {
    return std::nullopt;
  }
  if (longest > kLongestDottedName) {
    return unparsable(full_path, dotted_name_too_long(longest));
  }
  if (builder && !builder->finish_declarations()) {
    return std::nullopt;
  }
  for (const std::string& name : reached) {
    if (uses.bindings.contains(name)) {
      uses.value_uses.insert(name);
    }
  }
  reached.clear();
  // The elision reads the uses only.
  uses.bindings.clear();

  const TsModuleFormat format = module_format_of(context, path);
  // The first find of each key in each walk; the file's finishing keeps, of one key, the first
  // in walk order.
  std::array<std::vector<FoundDependency>, 3> kept;
  std::array<std::unordered_set<std::string>, 3> keys;
  next = 0;
  tbb::parallel_pipeline(
      kPiecesAtOnce,
      tbb::make_filter<void, std::size_t>(tbb::filter_mode::serial_in_order, next_piece) &
          tbb::make_filter<std::size_t, WalkedPiece>(
              tbb::filter_mode::parallel,
              [&](std::size_t k) {
                WalkedPiece walked;
                // The piece is walked and dropped by the serial stage, on any thread.
                walked.piece = parse_text_piece(text, starts, k, type, TreeHeap::kGeneral);
                if (!walked.piece) {
                  return walked;
                }
                const ParseTree& tree = *walked.piece->tree;
                std::array<std::size_t, 3> ends{};
                std::vector<FoundDependency> found =
                    walk_module_system_view(tree, type, settings.walk, ends);
                ElisionResult elision = import_elision_of(tree, rewrite_for(format),
                                                          context.kept_imports, &uses, &found);
                const SpanCover elided(std::move(elision.elided));
                const SpanCover rewritten(std::move(elision.rewritten));
                std::size_t from = 0;
                for (std::size_t g = 0; g < walked.walks.size(); ++g) {
                  std::vector<FoundDependency>& walk = walked.walks[g];
                  walk.assign(std::make_move_iterator(found.begin() + from),
                              std::make_move_iterator(found.begin() + ends[g]));
                  from = ends[g];
                  compile_found(walk, elided, rewritten, elision.compiled, g == 0, format,
                                settings.walk);
                  apply_babel_aliases_to(walk, context, full_path);
                  for (FoundDependency& d : walk) {
                    d.span.start += walked.piece->start;
                    d.span.end += walked.piece->start;
                  }
                }
                return walked;
              }) &
          tbb::make_filter<WalkedPiece, void>(
              tbb::filter_mode::serial_in_order, [&](WalkedPiece walked) {
                if (!walked.piece) {
                  clean = false;
                  return;
                }
                for (std::size_t g = 0; g < kept.size(); ++g) {
                  for (FoundDependency& d : walked.walks[g]) {
                    std::string key = dedupe_key(split_specifier_protocol(d.specifier).module,
                                                 d.module_system, d.dependency_types);
                    if (keys[g].insert(std::move(key)).second) {
                      kept[g].push_back(std::move(d));
                    }
                  }
                }
                if (builder) {
                  const LineIndex piece_lines(*walked.piece->text, lines.line(walked.piece->start));
                  builder->walk(*walked.piece->tree, piece_lines);
                }
              }));
  if (!clean) {
    return std::nullopt;
  }
  PieceResult out;
  for (std::vector<FoundDependency>& walk : kept) {
    std::move(walk.begin(), walk.end(), std::back_inserter(out.dependencies));
  }
  if (builder) {
    out.code = builder->finish();
  }
  return std::variant<PieceResult, JsIssue>(std::move(out));
}

}  // namespace

SourceFileOutcome process_js_file(const std::string& path,
                                  JsExtractionContext& context,
                                  const JsRunSettings& settings,
                                  CodeLayerSwitch code_layer,
                                  std::optional<std::uint64_t> stated_size) {
  const bool markdown = settings.markdown == MarkdownSwitch::kOn &&
                        split_source_extension(path) == ".md" &&
                        contains(settings.extra_extensions, ".md");
  const std::string_view ext = file_name_extension(path);
  if (!markdown && contains(settings.extra_extensions, ext)) {
    return ExtractedFile{};
  }
  if (is_sidecar_source_path(path)) {
    return JsIssue{JsIssue::Kind::kNeedsSidecar, path, needs_sidecar_warning(path)};
  }
  const std::string full_path = join_under_base_dir(context, path);
  auto read = read_source_text(full_path, settings.most_source_bytes, stated_size,
                               context.read_digests,
                               &context.state->file_system().listings().held());
  if (auto* issue = std::get_if<JsIssue>(&read)) {
    if (issue->kind == JsIssue::Kind::kVanished) {
      // The walk goes on past it; the assembly leaves it out.
      ExtractedFile file;
      file.not_read = std::move(issue->message);
      file.vanished = true;
      return file;
    }
    return std::move(*issue);
  }
  if (auto* binary = std::get_if<NotSourceText>(&read)) {
    // The module stays, without dependencies, so that what imports it still lands on it.
    ExtractedFile file;
    file.not_read = std::move(binary->reason);
    return file;
  }
  std::string& text = std::get<std::string>(read);

  std::vector<SourcePiece> pieces;
  if (ext == ".vue" || ext == ".svelte") {
    SfcScript script = extract_sfc_script(text);
    pieces.push_back(
        SourcePiece{std::move(script.text), PieceKind::kComponentScript, std::move(script.lang)});
  } else if (markdown) {
    for (MarkdownBlock& block : extract_markdown_fences(text)) {
      pieces.push_back(
          SourcePiece{std::move(block.text), PieceKind::kMarkdownFence, std::move(block.language)});
    }
  } else {
    // The piece is the file: it takes the text rather than a copy.
    pieces.push_back(SourcePiece{std::move(text), PieceKind::kWholeFile, std::nullopt});
  }
  const bool whole_file = pieces.size() == 1 && pieces.front().kind == PieceKind::kWholeFile;
  const std::string_view source = whole_file ? std::string_view(pieces.front().text) : text;
  // Over the whole file: the found dependencies' places, and the code records of a piece that
  // is the whole file.
  const LineIndex lines(source);

  ExtractedFile file;
  std::optional<FileCode> code;
  std::vector<FoundDependency> found;
  // Beside `found` when a piece was walked in two views: whether each was found before
  // compilation only (none for the pieces walked once).
  std::vector<std::optional<bool>> marks;
  for (const SourcePiece& piece : pieces) {
    const std::string mode_path =
        piece.kind == PieceKind::kMarkdownFence ? "fence." + piece.lang.value_or("js") : path;
    const JsWalkMode mode = walk_mode_for_path(settings, mode_path);
    const SourceType type = piece_source_type(mode_path, piece.kind, piece.lang, mode);
    std::optional<std::string> code_path;
    if (code_layer == CodeLayerSwitch::kOn && piece.kind != PieceKind::kMarkdownFence) {
      code_path = path;
    }
    std::optional<std::variant<PieceResult, JsIssue>> in_pieces;
    if (whole_file && walks_in_pieces(piece, type, mode, settings)) {
      in_pieces = walk_text_in_pieces(context, settings, full_path, mode_path, piece.text, type,
                                      code_path, lines);
    }
    auto walked = in_pieces ? std::move(*in_pieces)
                            : parse_walk_piece(context, settings, full_path, mode_path, piece, type,
                                               mode, code_path, whole_file ? &lines : nullptr);
    if (auto* issue = std::get_if<JsIssue>(&walked)) {
      return std::move(*issue);
    }
    PieceResult& result = std::get<PieceResult>(walked);
    if (result.code && !code) {
      code = std::move(result.code);
    }
    const bool specify =
        mode == JsWalkMode::kTsc && settings.pre_compilation_deps == PreCompilationDeps::kSpecify;
    std::vector<FoundDependency> acorn;
    if (specify) {
      const SourceType acorn_type =
          piece_source_type(mode_path, piece.kind, piece.lang, JsWalkMode::kAcorn);
      auto second = parse_walk_piece(context, settings, full_path, mode_path, piece, acorn_type,
                                     JsWalkMode::kAcorn, std::nullopt, nullptr);
      if (auto* issue = std::get_if<JsIssue>(&second)) {
        return std::move(*issue);
      }
      acorn = std::move(std::get<PieceResult>(second).dependencies);
    }
    // What the second view found, by specifier, dynamic flag and exotic name; a set, since a
    // file may hold a million dependencies.
    auto presence_key = [](const FoundDependency& d) {
      // The length first, so that no specifier's bytes can run into the fields after it.
      std::string key = std::to_string(d.specifier.size());
      key += ':';
      key += d.specifier;
      key += d.dynamic ? '1' : '0';
      if (d.exotic_require) {
        key += ':';
        key += *d.exotic_require;
      }
      return key;
    };
    std::unordered_set<std::string> in_acorn;
    if (specify) {
      in_acorn.reserve(acorn.size());
      for (const FoundDependency& a : acorn) {
        in_acorn.insert(presence_key(a));
      }
    }
    // The walk's list is taken whole when it is the first: a file of a million imports would
    // otherwise hold two lists of them at once.
    if (specify) {
      marks.resize(found.size());
      for (const FoundDependency& d : result.dependencies) {
        marks.push_back(!in_acorn.contains(presence_key(d)));
      }
    }
    if (found.empty()) {
      found = std::move(result.dependencies);
    } else {
      found.reserve(found.size() + result.dependencies.size());
      std::move(result.dependencies.begin(), result.dependencies.end(), std::back_inserter(found));
    }
    if (!marks.empty()) {
      marks.resize(found.size());
    }
  }

  const ResolutionOrigin origin = origin_for(context, path);
  FileResolution shared;
  std::set<std::string> seen;
  std::vector<std::pair<std::string, JsFileDependency>> finished;
  finished.reserve(found.size());
  for (std::size_t at = 0; at < found.size(); ++at) {
    FoundDependency& f = found[at];
    const std::optional<bool> pre_compilation_only = at < marks.size() ? marks[at] : std::nullopt;
    std::vector<DependencyType> types = std::move(f.dependency_types);
    if (pre_compilation_only == true) {
      types.push_back(DependencyType::kPreCompilationOnly);
    }
    SpecifierParts parts = split_specifier_protocol(f.specifier);
    std::string key = dedupe_key(parts.module, f.module_system, types);
    if (seen.contains(key)) {
      continue;
    }
    JsResolution r =
        resolve_js_dependency(parts.module, f.module_system, types, origin, context, shared);
    if (!f.metadata_names.empty()) {
      if (resolves_to_a_file(r)) {
        file.declarations_read.push_back(r.resolved);
      }
      if (metadata_names_are_types(f.metadata_names, r, origin, context,
                                   file.declarations_read)) {
        continue;  // the compiler elides it: what metadata names there is no value
      }
    }
    seen.insert(key);
    if (!file.marker && r.extension_choice != ExtensionChoice::kNone) {
      file.marker = r.extension_choice;
    }
    JsFileDependency d;
    d.module = std::move(parts.module);
    d.dependency_types = std::move(r.dependency_types);
    d.resolved = std::move(r.resolved);
    d.license = std::move(r.license);
    d.exotic_require = std::move(f.exotic_require);
    d.mime_type = std::move(parts.mime_type);
    d.span = f.span;
    const auto [line, column] = lines.line_column(f.span.start);
    d.line = line;
    d.column = column;
    d.dynamic = f.dynamic;
    d.exotically_required = f.exotically_required;
    d.core_module = r.core_module;
    d.could_not_resolve = r.could_not_resolve;
    if (d.could_not_resolve) {
      d.unresolved_form = types;
    }
    d.matches_do_not_follow =
        (settings.do_not_follow && (*settings.do_not_follow)(d.resolved)) ||
        std::any_of(d.dependency_types.begin(), d.dependency_types.end(),
                    [&](DependencyType t) { return has_type(settings.do_not_follow_types, t); });
    d.followable = r.followable && !d.matches_do_not_follow;
    d.pre_compilation_only = pre_compilation_only;
    d.protocol = parts.protocol;
    d.module_system = f.module_system;
    finished.emplace_back(std::move(key), std::move(d));
  }

  if (code) {
    // The first finished dependency of each name, found by hash: a file may hold a million.
    std::unordered_map<std::string_view, std::size_t> first_of;
    first_of.reserve(finished.size());
    for (std::size_t k = 0; k < finished.size(); ++k) {
      first_of.try_emplace(finished[k].second.module, k);
    }
    for (const std::string& specifier : code->specifiers) {
      auto first = first_of.find(specifier);
      if (first != first_of.end()) {
        auto match = finished.begin() + static_cast<std::ptrdiff_t>(first->second);
        if (!match->second.core_module && !match->second.could_not_resolve) {
          code->resolved[specifier] = match->second.resolved;
        }
        continue;
      }
      JsResolution r = resolve_js_dependency(specifier, ModuleSystem::kEs6,
                                             {DependencyType::kImport}, origin, context, shared);
      if (!r.core_module && !r.could_not_resolve) {
        code->resolved[specifier] = std::move(r.resolved);
      }
    }
    // A record that is not kept only waits for the merge, beside every other file's.
    if (!settings.keep_file_states) {
      drop_unmerged_parts(*code);
    }
    file.code = pack_file_code(std::move(*code));
  }

  std::sort(file.declarations_read.begin(), file.declarations_read.end());
  file.declarations_read.erase(
      std::unique(file.declarations_read.begin(), file.declarations_read.end()),
      file.declarations_read.end());

  std::erase_if(finished, [&](const auto& kd) {
    const std::string& resolved = kd.second.resolved;
    return (settings.exclude && (*settings.exclude)(resolved)) ||
           (settings.include_only && !(*settings.include_only)(resolved));
  });
  std::stable_sort(finished.begin(), finished.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  file.dependencies.reserve(finished.size());
  for (auto& kd : finished) {
    file.dependencies.push_back(std::move(kd.second));
  }
  return file;
}

bool is_resolution_type(DependencyType t) {
  switch (t) {
    case DependencyType::kAliasedSubpathImport:
    case DependencyType::kAliasedTsconfigBaseUrl:
    case DependencyType::kAliasedTsconfigPaths:
    case DependencyType::kAliasedTsconfig:
    case DependencyType::kAliasedWebpack:
    case DependencyType::kAliasedWorkspace:
    case DependencyType::kAliased:
    case DependencyType::kCore:
    case DependencyType::kDeprecated:
    case DependencyType::kLocal:
    case DependencyType::kLocalmodule:
    case DependencyType::kNpmBundled:
    case DependencyType::kNpmDev:
    case DependencyType::kNpmNoPkg:
    case DependencyType::kNpmOptional:
    case DependencyType::kNpmPeer:
    case DependencyType::kNpmUnknown:
    case DependencyType::kNpm:
    case DependencyType::kUndetermined:
    case DependencyType::kUnknown:
      return true;
    default:
      return false;
  }
}

std::optional<ResolvedAgain> resolve_file_again(const std::string& path,
                                                ExtractedFile kept,
                                                JsExtractionContext& context,
                                                const JsRunSettings& settings,
                                                RelativeNames relative,
                                                SharedResolutions* resolutions) {
  // Filtered dependencies are gone from the outcome, and so are imports that decorator
  // metadata found to name types only.
  if (settings.exclude || settings.include_only || !kept.declarations_read.empty()) {
    return std::nullopt;
  }
  // With kStand, a relative name resolves by the files and package manifests alone (as the
  // loader prefix aside the resolver takes it), none of which changed: it stands as kept,
  // resolved or not. Any other unresolved name needs how it was written, which resolution
  // leaves out of its types. One without sends the file to be read: that is told before any
  // name is resolved, so that no resolution is made for nothing.
  auto name_stands = [&](std::string_view name) {
    if (const std::size_t bang = name.rfind('!'); bang != std::string_view::npos) {
      name = name.substr(bang + 1);
    }
    return relative == RelativeNames::kStand &&
           (is_relative_specifier(name) || name.starts_with('/'));
  };
  auto stands = [&](const JsFileDependency& d) { return name_stands(d.module); };
  if (std::any_of(kept.dependencies.begin(), kept.dependencies.end(),
                  [&](const JsFileDependency& d) {
                    return d.could_not_resolve && !d.unresolved_form && !stands(d);
                  })) {
    return std::nullopt;
  }
  const ResolutionOrigin origin = origin_for(context, path);
  FileResolution shared;
  auto resolve = [&](std::string_view specifier, ModuleSystem system,
                     const std::vector<DependencyType>& form) {
    return resolutions != nullptr
               ? resolutions->resolve(specifier, system, form, origin, context, shared)
               : resolve_js_dependency(specifier, system, form, origin, context, shared);
  };
  ResolvedAgain out;
  out.same = true;
  ExtractedFile& file = out.file;
  file.code = std::move(kept.code);
  file.not_read = std::move(kept.not_read);
  std::vector<std::pair<std::string, JsFileDependency>> finished;
  finished.reserve(kept.dependencies.size());
  for (JsFileDependency& d : kept.dependencies) {
    // The types after those of the resolution are those the walk gave; an unresolved name
    // keeps them apart.
    std::vector<DependencyType> form;
    if (d.could_not_resolve && d.unresolved_form) {
      form = *d.unresolved_form;
    } else {
      for (DependencyType t : d.dependency_types) {
        if (!is_resolution_type(t)) {
          form.push_back(t);
        }
      }
    }
    std::string key = dedupe_key(d.module, d.module_system, form);
    if (stands(d)) {
      finished.emplace_back(std::move(key), d);
      continue;
    }
    JsResolution r = resolve(d.module, d.module_system, form);
    // An import that metadata names and that found no file was kept whatever its names were:
    // one that finds a file now is judged by that file's declarations.
    if (context.decorator_metadata && resolves_to_a_file(r) &&
        (d.core_module || d.could_not_resolve || d.resolved.empty())) {
      return std::nullopt;
    }
    if (!file.marker && r.extension_choice != ExtensionChoice::kNone) {
      file.marker = r.extension_choice;
    }
    JsFileDependency again = d;
    again.dependency_types = std::move(r.dependency_types);
    again.resolved = std::move(r.resolved);
    again.license = std::move(r.license);
    again.core_module = r.core_module;
    again.could_not_resolve = r.could_not_resolve;
    if (again.could_not_resolve) {
      again.unresolved_form = std::move(form);
    } else {
      again.unresolved_form.reset();
    }
    again.matches_do_not_follow =
        (settings.do_not_follow && (*settings.do_not_follow)(again.resolved)) ||
        std::any_of(again.dependency_types.begin(), again.dependency_types.end(),
                    [&](DependencyType t) { return has_type(settings.do_not_follow_types, t); });
    again.followable = r.followable && !again.matches_do_not_follow;
    out.same = out.same && again == d;
    finished.emplace_back(std::move(key), std::move(again));
  }
  std::stable_sort(finished.begin(), finished.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  if (file.code) {
    // A code specifier takes the resolution of the first dependency of its name in the order
    // the walk found them, which the outcome no longer holds: the file is read again should
    // dependencies of one name now resolve apart.
    std::unordered_map<std::string_view, const JsFileDependency*> first_of;
    first_of.reserve(finished.size());
    for (const auto& [key, d] : finished) {
      auto [at, added] = first_of.try_emplace(d.module, &d);
      if (!added &&
          (at->second->resolved != d.resolved || at->second->core_module != d.core_module ||
           at->second->could_not_resolve != d.could_not_resolve)) {
        return std::nullopt;
      }
    }
    std::map<std::string, std::string> resolved;
    for (const std::string& specifier : file.code->specifiers) {
      if (auto first = first_of.find(specifier); first != first_of.end()) {
        const JsFileDependency& match = *first->second;
        if (!match.core_module && !match.could_not_resolve) {
          resolved[specifier] = match.resolved;
        }
        continue;
      }
      if (name_stands(specifier)) {
        if (auto was = file.code->resolved.find(specifier); was != file.code->resolved.end()) {
          resolved.insert(*was);
        }
        continue;
      }
      JsResolution r = resolve(specifier, ModuleSystem::kEs6, {DependencyType::kImport});
      if (!r.core_module && !r.could_not_resolve) {
        resolved[specifier] = std::move(r.resolved);
      }
    }
    if (resolved != file.code->resolved) {
      out.same = false;
      file.code->resolved = std::move(resolved);
    }
  }
  file.dependencies.reserve(finished.size());
  for (auto& kd : finished) {
    file.dependencies.push_back(std::move(kd.second));
  }
  return out;
}

std::variant<FileStatistics, JsIssue> experimental_stats_of_file(const std::string& path,
                                                                 const JsExtractionContext& context,
                                                                 std::uint64_t most_bytes) {
  auto read = read_source_text(join_under_base_dir(context, path), most_bytes);
  if (auto* issue = std::get_if<JsIssue>(&read)) {
    return std::move(*issue);
  }
  if (std::holds_alternative<NotSourceText>(read)) {
    return FileStatistics{};
  }
  const std::string& text = std::get<std::string>(read);
  FileStatistics stats;
  const ParseTree tree = parse_source(text, source_type_for_path(path), TreeHeap::kOwn);
  stats.top_level_statement_count = tree.statements().size();
  if (stats.top_level_statement_count == 0 && file_name_extension(path) == ".json") {
    const bool blank = std::all_of(text.begin(), text.end(), [](char c) {
      return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    });
    stats.top_level_statement_count = blank ? 0 : 1;
  }
  std::uint64_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) {
      units += (c >= 0xF0) ? 2 : 1;
    }
  }
  stats.size = units;
  return stats;
}

std::vector<std::string> followable_resolved_names(const std::vector<JsFileDependency>& deps) {
  std::vector<std::string> out;
  for (const JsFileDependency& d : deps) {
    if (d.followable && !d.matches_do_not_follow) {
      out.push_back(d.resolved);
    }
  }
  return out;
}

model::Language language_of_js_path(std::string_view path) {
  const std::string_view ext = file_name_extension(path);
  if (ext == ".ts" || ext == ".tsx" || ext == ".mts" || ext == ".cts") {
    return model::Language::kTypeScript;
  }
  return model::Language::kJavaScript;
}

}  // namespace aw::ts
