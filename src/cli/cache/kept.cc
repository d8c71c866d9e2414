// Writing and reading the kept extraction file.
#include "cli/cache/kept.h"

#include <dirent.h>
#include <sys/stat.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/parallel_sort.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/blocks_in_order.h"
#include "base/confined_write.h"
#include "base/sha256.h"
#include "base/utf8.h"
#include "cli/cache/compact_marks.h"
#include "cli/cache/workers.h"
#include "extract-ts/incremental.h"
#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::cli::cache {

std::string CacheWriteError::text() const {
  if (kind == Kind::kSerialiseFailed) {
    return "cannot serialise the extraction: " + message;
  }
  return "cannot write " + path + ": " + message +
         "; check that the cache folder is writable, or pass --no-cache";
}

namespace {

struct LanguagePart {
  model::Language language;
  std::optional<model::Extraction>* part;
};

std::array<LanguagePart, 3> parts_in_order(Parts& parts) {
  return {LanguagePart{model::Language::kTypeScript, &parts.typescript},
          LanguagePart{model::Language::kDotnet, &parts.dotnet},
          LanguagePart{model::Language::kPython, &parts.python}};
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "extraction-" and 16 hexadecimal digits, then ".json" with or without ".z".
bool is_kept_extraction_name(std::string_view name) {
  constexpr std::string_view kHead = "extraction-";
  if (!name.starts_with(kHead) || name.size() < kHead.size() + 16) {
    return false;
  }
  for (std::size_t i = 0; i < 16; ++i) {
    if (!is_hex(name[kHead.size() + i])) {
      return false;
    }
  }
  std::string_view tail = name.substr(kHead.size() + 16);
  return tail == ".json" || tail == ".json.z";
}

}  // namespace

namespace {

bool every_source_has_a_state(const model::Extraction& e, const model::FileStateMap& files) {
  return std::all_of(e.modules.begin(), e.modules.end(), [&](const model::Module& m) {
    return !m.language || files.contains(m.source);
  });
}

}  // namespace

// The per-file states of one language as cli_write_file_state_map_field_json writes them (the
// same bytes, the same failure), a large map made in blocks on the pool: each block's members
// are written apart and joined in order.
Status write_states_in_blocks(model::JsonTextWriter& w,
                              model::Language language,
                              const model::FileStateMap& states,
                              const model::KeptTexts* kept) {
  constexpr std::size_t kBlockStates = 32;
  if (states.size() < 4 * kBlockStates) {
    return kept != nullptr ? model::cli_write_file_state_map_field_json(w, language, states, *kept)
                           : model::cli_write_file_state_map_field_json(w, language, states);
  }
  for (const auto& [path, state] : states) {
    for (const model::Warning& warning : state.warnings) {
      if (warning.path && !base::is_valid_utf8(*warning.path)) {
        return fail(ErrorKind::kInvalidInput, std::string(model::kInvalidUtf8PathText));
      }
    }
  }
  std::vector<const std::pair<const std::string, model::FileState>*> entries;
  entries.reserve(states.size());
  for (const auto& entry : states) {
    entries.push_back(&entry);
  }
  const std::size_t blocks = (entries.size() + kBlockStates - 1) / kBlockStates;
  // Blocks in flight at once, which bounds the text held; each is joined as soon as it and
  // every block before it are written, while later ones are still being made.
  const std::size_t in_flight =
      8 * static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
  w.key(model::word_of(language));
  w.begin_object();
  struct Block {
    std::string text;
    Status written = ok();
  };
  Status joined = ok();
  base::make_blocks_in_order(
      blocks, in_flight,
      [&](std::size_t b) {
        Block out;
        const std::size_t from = b * kBlockStates;
        const std::size_t to = std::min(entries.size(), from + kBlockStates);
        model::JsonTextWriter block(out.text, model::JsonStyle::kCompact);
        block.begin_object();
        for (std::size_t i = from; i < to; ++i) {
          const auto& [path, state] = *entries[i];
          std::optional<std::string_view> copied;
          if (kept != nullptr) {
            copied = kept->state(path);
          }
          if (copied) {
            block.element();
            block.raw(*copied);
          } else {
            block.key(path);
            model::JsonCodec<model::FileState>::write(block, state);
          }
        }
        block.end_object();
        out.written = block.status();
        return out;
      },
      [&](Block b) {
        if (!joined) {
          return;
        }
        if (!b.written) {
          joined = std::move(b.written);
          return;
        }
        // The members without the block's own braces.
        w.element();
        w.raw(std::string_view(b.text).substr(1, b.text.size() - 2));
      });
  AW_TRY(joined);
  w.end_object();
  return w.status();
}

// The states (and a walk) are set aside while the parts are written rather than copied around,
// since the modules can be large, and put back after.
Status write_kept_values(model::JsonSink& sink,
                         Parts& parts,
                         const model::KeptTexts* typescript_kept) {
  struct SetAside {
    model::FileStateMap files;
    std::optional<model::Walk> walk;
  };
  std::array<SetAside, 3> aside;
  std::array<LanguagePart, 3> order = parts_in_order(parts);
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (*order[i].part) {
      model::Extraction& e = **order[i].part;
      aside[i].files = std::exchange(e.files, {});
      aside[i].walk = std::exchange(e.walk, std::nullopt);
    }
  }
  // The TypeScript code layer stays in the states when they hold a state for every source
  // module, so that merging their records gives it back.
  std::optional<model::CodeLayer> typescript_code;
  if (parts.typescript && parts.typescript->code &&
      every_source_has_a_state(*parts.typescript, aside[0].files)) {
    typescript_code = std::exchange(parts.typescript->code, std::nullopt);
  }
  Status written = ok();
  {
    model::JsonTextWriter w(sink, model::JsonStyle::kCompact);
    w.begin_object();
    // Every part through the splicing writer, which makes a long list of modules on the pool;
    // only TypeScript records have kept texts.
    const model::KeptTexts none;
    for (const LanguagePart& p : order) {
      if (*p.part && written) {
        written = model::cli_write_extraction_field_json(
            w, p.language, **p.part,
            typescript_kept != nullptr && p.language == model::Language::kTypeScript
                ? *typescript_kept
                : none);
      }
    }
    if (typescript_code) {
      w.key("typescriptCodeInStates");
      w.boolean(true);
    }
    if (parts.typescript_code_unread) {
      w.key("typescriptCodeUnread");
      w.boolean(true);
    }
    w.end_object();
    if (written) {
      written = w.status();
    }
  }
  if (typescript_code) {
    parts.typescript->code = std::move(typescript_code);
  }
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (*order[i].part) {
      model::Extraction& e = **order[i].part;
      e.files = std::move(aside[i].files);
      e.walk = std::move(aside[i].walk);
    }
  }
  AW_TRY(written);
  sink.write("\n");
  model::JsonTextWriter w(sink, model::JsonStyle::kCompact);
  w.begin_object();
  for (const LanguagePart& p : order) {
    if (*p.part) {
      AW_TRY(write_states_in_blocks(
          w, p.language, (*p.part)->files,
          p.language == model::Language::kTypeScript ? typescript_kept : nullptr));
    }
  }
  w.end_object();
  return w.status();
}

StreamedExtraction stream_extraction_file(const std::string& folder,
                                          Parts& parts,
                                          bool compress,
                                          const model::KeptTexts* typescript_kept) {
  StreamedExtraction out;
  // The folder is made through descriptors from the repository's root, so that no link on the
  // way, planted or swapped in, takes it outside.
  if (Result<std::string> made = base::confined_folder({}, folder); !made) {
    out.error = CacheWriteError{CacheWriteError::Kind::kWriteFailed, folder,
                                folder_failure_text(made.error())};
    return out;
  }
  // The text goes to a temporary file as it is made, so no buffer holds the whole file; the
  // digest, and with it the name, is known at its end.
  StreamedCacheFile streamed = stream_cache_file(
      folder, "extraction.json", compress,
      [&](model::JsonSink& sink) { return write_kept_values(sink, parts, typescript_kept); });
  if (!streamed.file) {
    out.error =
        streamed.serialise_failed
            ? CacheWriteError{CacheWriteError::Kind::kSerialiseFailed, "", streamed.message}
            : CacheWriteError{CacheWriteError::Kind::kWriteFailed, streamed.path, streamed.message};
    return out;
  }
  out.file = std::move(streamed.file);
  return out;
}

namespace {

std::mutex& writing_turn_lock() {
  static std::mutex* const lock = new std::mutex();
  return *lock;
}

WritingTurn& writing_turn_taker() {
  static WritingTurn* const taker = new WritingTurn();
  return *taker;
}

}  // namespace

void set_writing_turn(WritingTurn turn) {
  std::lock_guard<std::mutex> hold(writing_turn_lock());
  writing_turn_taker() = std::move(turn);
}

std::shared_ptr<const void> take_writing_turn() {
  WritingTurn taker;
  {
    std::lock_guard<std::mutex> hold(writing_turn_lock());
    taker = writing_turn_taker();
  }
  return taker ? taker() : nullptr;
}

std::shared_ptr<const CacheFileMap> map_kept_file(const std::string& folder,
                                                  const Manifest& manifest,
                                                  bool compress) {
  return std::make_shared<const CacheFileMap>(map_cache_file(
      join_path(folder, extraction_file_name(manifest.extraction, compress)), kCacheFileLimit));
}

bool holds_kept_extraction(const std::string& folder, std::string_view digest) {
  for (const bool compressed : {false, true}) {
    struct stat st {};
    if (::lstat(join_path(folder, extraction_file_name(digest, compressed)).c_str(), &st) == 0 &&
        S_ISREG(st.st_mode)) {
      return true;
    }
  }
  return false;
}

ExtractionWrite settle_extraction_files(
    const std::string& folder,
    Manifest manifest,
    StreamedExtraction streamed,
    bool compress,
    const std::function<void(const std::string& reference)>& named) {
  ExtractionWrite out;
  if (!streamed.file) {
    out.error = std::move(streamed.error);
    return out;
  }
  // The new file, the manifest naming it and the removal of the older ones are one step for a
  // reader that takes the turn too.
  const std::shared_ptr<const void> turn = take_writing_turn();
  const std::string& temporary_path = streamed.file->temporary;
  const TemporaryFile& temporary = streamed.file->held;
  manifest.extraction = std::move(streamed.file->digest);
  std::string name = extraction_file_name(manifest.extraction, compress);
  std::string final_path = join_path(folder, name);
  // An equal file of that name stays as it is.
  if (files_have_equal_content(final_path, temporary_path)) {
    remove_temporary_file(temporary);
  } else if (Status renamed = rename_temporary_file(temporary, name); !renamed) {
    out.error =
        CacheWriteError{CacheWriteError::Kind::kWriteFailed, final_path, renamed.error().message};
    return out;
  }
  if (named) {
    named(manifest.extraction);
  }
  if (Status kept_manifest = write_manifest_file(folder, manifest); !kept_manifest) {
    out.error = CacheWriteError{CacheWriteError::Kind::kWriteFailed,
                                join_path(folder, "manifest.json"), kept_manifest.error().message};
    return out;
  }
  // Only now that the manifest names the new file may the older ones go, and only from a
  // folder the cache tagged as its own.
  remove_older_cache_files(folder, name, is_kept_extraction_name);
  out.manifest = std::move(manifest);
  return out;
}

namespace {

// The kept file's bytes (mapped; inflated when compressed), with their digest being computed
// on a worker meanwhile: the caller may parse them at once, but uses nothing of it before
// settle() says the digest matched. The misses come in the order of a check made first: the
// read, the digest, the inflation, the is-empty test.
class KeptBytes {
 public:
  KeptBytes(const std::string& folder,
            const Manifest& manifest,
            bool compress,
            const std::shared_ptr<const CacheFileMap>& premapped = nullptr)
      : path_(join_path(folder, extraction_file_name(manifest.extraction, compress))),
        expected_(manifest.extraction) {
    CacheFileMap mapped = premapped != nullptr && premapped->owner
                              ? *premapped
                              : map_cache_file(path_, kCacheFileLimit);
    if (!mapped.owner) {
      CacheFileRead failed;
      failed.error = std::move(mapped.error);
      miss_ = failed_read_miss(failed, path_, {CacheEntryMiss::WrittenWithAnother{"compress"}});
      return;
    }
    stored_ = std::move(mapped.owner);
    stored_bytes_ = mapped.bytes;
    digest_ = std::make_unique<Worker<std::string>>(
        [this] { return format_sha256_digest(stored_bytes_); });
    if (!compress) {
      owner_ = stored_;
      plain_ = stored_bytes_;
      has_plain_ = true;
      return;
    }
    Result<std::string> inflated = zlib_inflate(stored_bytes_, kCacheFileLimit);
    if (!inflated) {
      inflate_error_ = path_ + ": " + inflated.error().message;
      return;
    }
    auto text = std::make_shared<const std::string>(std::move(*inflated));
    plain_ = *text;
    owner_ = std::move(text);
    has_plain_ = true;
  }
  KeptBytes(const KeptBytes&) = delete;
  KeptBytes& operator=(const KeptBytes&) = delete;
  ~KeptBytes() { (void)settle(); }

  // The plain bytes to parse meanwhile; none when there is nothing to parse.
  const std::string_view* plain() const { return has_plain_ ? &plain_ : nullptr; }
  const std::string& path() const { return path_; }

  // What keeps the plain bytes alive, taken once settle() said they may be used.
  std::shared_ptr<const void> owner() const { return owner_; }

  // Waits for the digest; the miss when anything of the file is not to be used.
  std::optional<CacheMiss> settle() {
    if (!settled_) {
      settled_ = true;
      if (digest_ == nullptr) {
        return miss_;  // the read failed
      }
      Result<std::string> digest = digest_->join();
      if (!digest || *digest != expected_) {
        miss_.reason = CacheEntryMiss::Unusable{path_ + " does not match its digest"};
      } else if (inflate_error_) {
        miss_.reason = CacheEntryMiss::Unusable{*inflate_error_};
      } else if (plain_.find_first_not_of(" \t\n\r") == std::string_view::npos) {
        miss_.reason = CacheEntryMiss::Unusable{path_ + " is empty"};
      } else {
        usable_ = true;
      }
    }
    if (usable_) {
      return std::nullopt;
    }
    return miss_;
  }

 private:
  std::string path_;
  std::string expected_;
  std::shared_ptr<const void> stored_;  // the mapping
  std::string_view stored_bytes_;
  std::shared_ptr<const void> owner_;  // of the plain bytes
  std::string_view plain_;
  bool has_plain_ = false;
  std::optional<std::string> inflate_error_;
  std::unique_ptr<Worker<std::string>> digest_;
  CacheMiss miss_;
  bool settled_ = false;
  bool usable_ = false;
};

// Reads the first value as Parts; the offset behind it, or none with the miss set.
std::optional<std::size_t> read_parts(std::string_view bytes,
                                      const std::string& path,
                                      Parts& parts,
                                      CacheMiss& miss) {
  model::JsonReader in(bytes, model::JsonInput::kBytes);
  if (!model::read_json(in, parts)) {
    in.fix_position();
    miss.reason = CacheEntryMiss::Unusable{path + ": " + in.to_error().message};
    return std::nullopt;
  }
  return in.offset();
}

// The parts of a kept file as this program writes it, the TypeScript modules read apart on the
// pool: the modules array's elements found by the marks and read one by one, and the parts
// read with that array left empty. `text` ends where the parts are to end. None whenever in
// doubt (an element that is not an object, a module or the rest that does not read, nesting
// near the reader's bound), and the caller reads the parts whole, so that the outcome and any
// error are exactly the whole reader's. The elements' spans go to `elements`.
constexpr std::string_view kModulesHead = "{\"typescript\":{\"modules\":[";

std::optional<std::size_t> read_parts_in_parallel(
    std::string_view text,
    Parts& parts,
    std::vector<std::pair<std::size_t, std::size_t>>& elements) {
  // Well inside the reader's nesting bound of 128, counted from the modules' own three levels.
  constexpr int kMostDepth = 120;
  const std::size_t open = kModulesHead.size() - 1;
  if (!text.starts_with(kModulesHead)) {
    return std::nullopt;
  }
  std::optional<std::vector<std::vector<JsonMark>>> marks = mark_compact_json(text, 3, kMostDepth);
  if (!marks) {
    return std::nullopt;
  }
  // Each element an object that begins right after the bracket or a comma and ends right
  // before the next comma or the closing bracket.
  std::optional<std::size_t> close;
  std::size_t expect = open + 1;
  std::size_t begin = 0;
  bool inside = false;
  for (const std::vector<JsonMark>& block : *marks) {
    for (const JsonMark& mark : block) {
      if (mark.at <= open || close) {
        continue;
      }
      if (mark.depth == 2) {
        if (mark.c != ']' || inside || mark.at != expect ||
            (!elements.empty() && text[mark.at - 1] != '}')) {
          return std::nullopt;
        }
        close = mark.at;
      } else if (mark.depth == 3) {
        if (mark.c == '{' && !inside && mark.at == expect) {
          inside = true;
          begin = mark.at;
        } else if (mark.c == '}' && inside) {
          inside = false;
          elements.emplace_back(begin, mark.at + 1);
          expect = mark.at + 1;
        } else if (mark.c == ',' && !inside && !elements.empty() && mark.at == expect) {
          expect = mark.at + 1;
        } else {
          return std::nullopt;
        }
      } else {
        return std::nullopt;
      }
    }
  }
  if (!close || elements.size() < 64) {
    return std::nullopt;
  }
  std::string rest(text.substr(0, open + 1));
  rest.append(text.substr(*close));
  // A record refuses a key given twice, so a second modules array fails this read too.
  CacheMiss ignored;
  std::optional<std::size_t> end = read_parts(rest, "", parts, ignored);
  if (!end || *end != rest.size() || !parts.typescript || !parts.typescript->modules.empty()) {
    return std::nullopt;
  }
  std::vector<model::Module> modules;
  auto module_text = [&](std::size_t k) {
    const auto& [from, to] = elements[k];
    return text.substr(from, to - from);
  };
  if (!read_pieces_on_pool(elements.size(), module_text, modules)) {
    return std::nullopt;
  }
  parts.typescript->modules = std::move(modules);
  return text.size();
}

// The parts of a kept file: its modules read apart on the pool up to the first line feed,
// where the states begin in a file this program wrote, with their spans in `elements` and
// `apart` set; should the parts end elsewhere, they are read whole. The offset behind them, or
// none with the miss set.
std::optional<std::size_t> read_kept_parts(
    std::string_view all,
    const std::string& path,
    Parts& parts,
    std::vector<std::pair<std::size_t, std::size_t>>& elements,
    bool& apart,
    CacheMiss& miss) {
  apart = false;
  if (std::size_t feed = all.find('\n'); feed != std::string_view::npos) {
    if (std::optional<std::size_t> end =
            read_parts_in_parallel(all.substr(0, feed), parts, elements)) {
      apart = true;
      return end;
    }
  }
  parts = Parts{};
  return read_parts(all, path, parts, miss);
}

// A member of a JSON object: its key's text (quotes included) and its value's text.
struct MemberSpan {
  std::size_t key = 0;
  std::size_t colon = 0;
  std::size_t end = 0;
  // Where the marks found the first value inside the member's value to begin and end (both 0
  // when they did not look or found none).
  std::size_t inner_begin = 0;
  std::size_t inner_end = 0;
};

// Where the compact JSON value that begins at `at` ends: the offset of the comma or closing
// bracket at its own level that follows it. None when the text ends first, or when the value
// nests deeper than `most_depth`.
std::optional<std::size_t> value_end(std::string_view text,
                                     std::size_t at,
                                     std::size_t most_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  std::size_t i = at;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > most_depth) {
        return std::nullopt;
      }
    } else if (c == '}' || c == ']') {
      if (depth == 0) {
        break;
      }
      --depth;
    } else if (c == ',' && depth == 0) {
      break;
    }
  }
  if (i >= text.size()) {
    return std::nullopt;
  }
  return i;
}

// The members of the compact JSON object that begins at `at`, and the offset of what follows
// its last value (its closing brace, or a comma of the object around it, whichever ends it).
// None when the text is not laid out so (blanks between members, say), or when a value nests
// deeper than `most_depth`: the caller then reads it whole.
std::optional<std::size_t> object_members(std::string_view text,
                                          std::size_t at,
                                          std::size_t most_depth,
                                          std::vector<MemberSpan>& out) {
  if (at >= text.size() || text[at] != '{') {
    return std::nullopt;
  }
  std::size_t i = at + 1;
  if (i < text.size() && text[i] == '}') {
    return i;
  }
  while (i < text.size()) {
    MemberSpan m;
    m.key = i;
    if (text[i] != '"') {
      return std::nullopt;
    }
    for (++i; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] == '\\') {
        ++i;
      }
    }
    ++i;
    if (i >= text.size() || text[i] != ':') {
      return std::nullopt;
    }
    m.colon = i;
    std::optional<std::size_t> end = value_end(text, i + 1, most_depth);
    if (!end) {
      return std::nullopt;
    }
    i = *end;
    m.end = i;
    out.push_back(m);
    if (text[i] == '}') {
      return i;
    }
    ++i;
  }
  return std::nullopt;
}

// The spans of the elements of the compact JSON array that begins at `at`; none when the text
// is not laid out so.
std::optional<std::vector<std::pair<std::size_t, std::size_t>>> array_elements(
    std::string_view text, std::size_t at) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  if (at >= text.size() || text[at] != '[') {
    return std::nullopt;
  }
  std::size_t i = at + 1;
  if (i < text.size() && text[i] == ']') {
    return out;
  }
  while (i < text.size()) {
    const std::size_t begin = i;
    std::optional<std::size_t> end = value_end(text, i, std::numeric_limits<std::size_t>::max());
    if (!end || *end == begin) {
      return std::nullopt;
    }
    i = *end;
    out.emplace_back(begin, i);
    if (text[i] == ']') {
      return out;
    }
    ++i;
  }
  return std::nullopt;
}

// The spans of the TypeScript modules of a kept file's parts, by source, when the parts begin
// with them and each element is the object of the parsed module at its place (so no span can
// name another record's text); none otherwise.
// `found`, when given, holds the elements' spans as read_parts_in_parallel found them.
std::optional<SpanIndex> typescript_module_spans(
    std::string_view all,
    const Parts& parts,
    const std::vector<std::pair<std::size_t, std::size_t>>* found = nullptr) {
  constexpr std::string_view kSource = "{\"source\":\"";
  if (!parts.typescript || !all.starts_with(kModulesHead)) {
    return std::nullopt;
  }
  std::optional<std::vector<std::pair<std::size_t, std::size_t>>> scanned;
  if (found == nullptr) {
    scanned = array_elements(all, kModulesHead.size() - 1);
  }
  const std::vector<std::pair<std::size_t, std::size_t>>* elements = found != nullptr ? found
                                                                     : scanned        ? &*scanned
                                                                                      : nullptr;
  const std::vector<model::Module>& modules = parts.typescript->modules;
  if (elements == nullptr || elements->size() != modules.size()) {
    return std::nullopt;
  }
  std::vector<SpanIndex::Entry> entries(modules.size());
  std::atomic<bool> all_plain{true};
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, modules.size(), 256),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t k = range.begin(); k != range.end(); ++k) {
                        auto [begin, end] = (*elements)[k];
                        std::string_view element = all.substr(begin, end - begin);
                        const std::string& source = modules[k].source;
                        // The source as written with no escape, then its closing quote.
                        if (!element.starts_with(kSource) || element.back() != '}' ||
                            element.substr(kSource.size(), source.size()) != source ||
                            element.size() <= kSource.size() + source.size() ||
                            element[kSource.size() + source.size()] != '"') {
                          all_plain.store(false, std::memory_order_relaxed);
                          continue;
                        }
                        entries[k] = {element.substr(kSource.size(), source.size()), {begin, end}};
                      }
                    });
  if (!all_plain.load()) {
    // The modules whose source is written otherwise have no span.
    std::erase_if(entries, [](const SpanIndex::Entry& e) { return e.second.second == 0; });
  }
  return SpanIndex(std::move(entries));
}

// The members of the TypeScript states, the object that begins at `at` at depth one, found by
// the marks on the pool: the same as object_members gives, or none when in doubt. The marks
// one level further in give each state's first value (its code record), whose end a reader
// then need not look for.
std::optional<std::size_t> typescript_members(std::string_view text,
                                              std::size_t at,
                                              std::vector<MemberSpan>& out) {
  // Well inside the reader's nesting bound, counted from the states' own two levels.
  constexpr int kMostDepth = 102;
  std::optional<std::vector<std::vector<JsonMark>>> marks = mark_compact_json(text, 3, kMostDepth);
  if (!marks) {
    return std::nullopt;
  }
  bool inside = false;
  MemberSpan m;
  m.key = at + 1;
  for (const std::vector<JsonMark>& block : *marks) {
    for (const JsonMark& mark : block) {
      if (!inside) {
        if (mark.at == at) {
          if (mark.c != '{' || mark.depth != 1) {
            return std::nullopt;
          }
          inside = true;
        } else if (mark.at > at) {
          return std::nullopt;
        }
        continue;
      }
      if (mark.depth == 1) {
        // The object's closing brace: the last member ends there.
        if (mark.c != '}') {
          return std::nullopt;
        }
        if (mark.at == at + 1 && out.empty()) {
          return mark.at;
        }
        if (m.colon == 0) {
          return std::nullopt;
        }
        m.end = mark.at;
        out.push_back(m);
        return mark.at;
      }
      if (mark.depth == 3) {
        // Inside a state: its first value opens at its first bracket and closes at the next.
        if (m.colon != 0 && m.inner_end == 0) {
          if (m.inner_begin == 0 && (mark.c == '{' || mark.c == '[')) {
            m.inner_begin = mark.at;
          } else if (m.inner_begin != 0 && (mark.c == '}' || mark.c == ']')) {
            m.inner_end = mark.at + 1;
          }
        }
        continue;
      }
      if (mark.depth != 2) {
        continue;
      }
      if (mark.c == ':' && m.colon == 0) {
        // The key as object_members takes it: a string right before the colon.
        if (text[m.key] != '"' || mark.at < m.key + 2 || text[mark.at - 1] != '"') {
          return std::nullopt;
        }
        m.colon = mark.at;
      } else if (mark.c == ',') {
        if (m.colon == 0) {
          return std::nullopt;
        }
        m.end = mark.at;
        out.push_back(m);
        m = MemberSpan{};
        m.key = mark.at + 1;
      }
    }
  }
  return std::nullopt;
}

// The states of a kept file that this program wrote, the TypeScript map read member by member
// on the pool. None whenever the text is not the plain layout (any doubt: a key that holds an
// escape, keys out of order or given twice, a member that does not read), and the caller reads
// it whole, so that the outcome and any error are exactly the whole reader's.
// A TypeScript state's value as this program writes it, when it opens with its code record:
// the span of the record's text, and the state read without it. None otherwise (the caller
// then reads the value whole), and when anything of it is in doubt.
struct StateHead {
  std::pair<std::size_t, std::size_t> code;
  model::FileState state;
};
// `member` gives the marks' first inner value, taken for the record when it is the one that
// opens there and ends before a comma or the state's close, as value_end would find it.
std::optional<StateHead> read_state_head(std::string_view text,
                                         std::size_t at,
                                         std::size_t end,
                                         const MemberSpan& member) {
  constexpr std::string_view kCode = "{\"code\":";
  constexpr std::size_t kMostDepth = 100;
  if (text.substr(at, kCode.size()) != kCode) {
    return std::nullopt;
  }
  const std::size_t begin = at + kCode.size();
  std::optional<std::size_t> code_end;
  if (member.inner_begin == begin && member.inner_end > begin && member.inner_end < end &&
      (text[member.inner_end] == ',' || text[member.inner_end] == '}')) {
    code_end = member.inner_end;
  } else {
    code_end = value_end(text, begin, kMostDepth);
  }
  if (!code_end || *code_end == begin || *code_end >= end) {
    return std::nullopt;
  }
  std::string rest = "{";
  if (text[*code_end] == ',') {
    rest.append(text.substr(*code_end + 1, end - *code_end - 1));
  } else if (*code_end + 1 == end) {
    rest += '}';
  } else {
    return std::nullopt;
  }
  Result<model::FileState> state = model::read_json_bytes<model::FileState>(rest);
  if (!state || state->code) {
    return std::nullopt;
  }
  return StateHead{{begin, *code_end}, std::move(*state)};
}

// `codes`, when given, asks for the TypeScript states without their code records: each
// member that opens with one is read without it, and the record's span (or none) goes there.
std::optional<States> read_states_in_parallel(
    std::string_view rest,
    std::vector<std::pair<std::size_t, std::size_t>>* spans,
    std::vector<std::optional<std::pair<std::size_t, std::size_t>>>* codes = nullptr) {
  constexpr std::string_view kHead = "{\"typescript\":";
  std::size_t at = rest.find_first_not_of(" \t\n\r");
  if (at == std::string_view::npos || rest.substr(at, kHead.size()) != kHead) {
    return std::nullopt;
  }
  std::vector<MemberSpan> members;
  std::optional<std::size_t> closing = typescript_members(rest, at + kHead.size(), members);
  if (!closing || rest[*closing] != '}' || members.size() < 64) {
    return std::nullopt;
  }
  // The other languages, read as the states they would be on their own.
  std::string others = "{";
  std::size_t after = *closing + 1;
  if (after < rest.size() && rest[after] == ',') {
    ++after;
  }
  others.append(rest.substr(after));
  std::vector<MemberSpan> other_members;
  if (!object_members(others, 0, std::numeric_limits<std::size_t>::max(), other_members)) {
    return std::nullopt;
  }
  for (const MemberSpan& m : other_members) {
    if (std::string_view(others).substr(m.key, m.colon - m.key).find('\\') !=
        std::string_view::npos) {
      return std::nullopt;
    }
  }
  Result<States> rest_states = model::read_json_bytes<States>(others);
  if (!rest_states || !rest_states->typescript.empty() ||
      others.find("\"typescript\":") != std::string::npos) {
    return std::nullopt;
  }
  std::vector<std::optional<std::pair<std::string, model::FileState>>> read(members.size());
  if (codes != nullptr) {
    codes->assign(members.size(), std::nullopt);
  }
  std::atomic<bool> plain{true};
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, members.size(), 64),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t k = range.begin(); k != range.end(); ++k) {
                        const MemberSpan& m = members[k];
                        std::string_view key = rest.substr(m.key, m.colon - m.key);
                        if (key.find('\\') != std::string_view::npos) {
                          plain.store(false, std::memory_order_relaxed);
                          return;
                        }
                        Result<std::string> name = model::read_json_bytes<std::string>(key);
                        std::optional<StateHead> head;
                        if (codes != nullptr) {
                          head = read_state_head(rest, m.colon + 1, m.end, m);
                        }
                        Result<model::FileState> state =
                            head ? Result<model::FileState>(std::move(head->state))
                                 : model::read_json_bytes<model::FileState>(
                                       rest.substr(m.colon + 1, m.end - m.colon - 1));
                        if (head) {
                          (*codes)[k] = head->code;
                        }
                        if (!name || !state) {
                          plain.store(false, std::memory_order_relaxed);
                          return;
                        }
                        read[k].emplace(std::move(*name), std::move(*state));
                      }
                    });
  if (!plain.load()) {
    return std::nullopt;
  }
  for (std::size_t k = 1; k < read.size(); ++k) {
    if (!(read[k - 1]->first < read[k]->first)) {
      return std::nullopt;
    }
  }
  if (spans != nullptr) {
    spans->clear();
    spans->reserve(members.size());
    for (const MemberSpan& m : members) {
      spans->emplace_back(m.key, m.end);
    }
  }
  States out = std::move(*rest_states);
  for (auto& entry : read) {
    out.typescript.emplace_hint(out.typescript.end(), std::move(entry->first),
                                std::move(entry->second));
  }
  return out;
}

// `spans`, when given, receives the TypeScript members' spans (key to value's end, in order)
// when they were read member by member, and is left empty otherwise.
Result<States> read_states(
    std::string_view rest,
    std::vector<std::pair<std::size_t, std::size_t>>* spans = nullptr,
    std::vector<std::optional<std::pair<std::size_t, std::size_t>>>* codes = nullptr) {
  if (std::optional<States> states = read_states_in_parallel(rest, spans, codes)) {
    return std::move(*states);
  }
  if (codes != nullptr) {
    codes->clear();
  }
  return model::read_json_bytes<States>(rest);
}

StatesRead join_states(Parts parts, Result<States> states) {
  StatesRead out;
  if (!states) {
    out.miss.reason = CacheEntryMiss::Unusable{"the per-file states: " + states.error().message};
    return out;
  }
  for (auto [extraction, map] :
       {std::pair{&parts.typescript, &states->typescript},
        std::pair{&parts.dotnet, &states->dotnet}, std::pair{&parts.python, &states->python}}) {
    if (*extraction) {
      (*extraction)->files = std::move(*map);
    } else if (!map->empty()) {
      out.miss.reason =
          CacheEntryMiss::Unusable{"per-file states for a language with no extraction"};
      return out;
    }
  }
  out.parts = std::move(parts);
  return out;
}

}  // namespace

SpanIndex::SpanIndex(std::vector<Entry> entries) : entries_(std::move(entries)) {
  auto before = [](const Entry& a, const Entry& b) {
    return a.first != b.first ? a.first < b.first : a.second.first < b.second.first;
  };
  if (!std::is_sorted(entries_.begin(), entries_.end(), before)) {
    tbb::parallel_sort(entries_.begin(), entries_.end(), before);
  }
  entries_.erase(std::unique(entries_.begin(), entries_.end(),
                             [](const Entry& a, const Entry& b) { return a.first == b.first; }),
                 entries_.end());
}

const SpanIndex::Entry* SpanIndex::find(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& e, std::string_view k) { return e.first < k; });
  return it != entries_.end() && it->first == key ? &*it : end();
}

KeptRead read_kept_extractions(const std::string& folder,
                               const Manifest& manifest,
                               bool compress,
                               std::shared_ptr<const CacheFileMap> mapped) {
  KeptRead out;
  KeptBytes bytes(folder, manifest, compress, mapped);
  KeptExtractions kept;
  std::optional<std::size_t> end;
  CacheMiss parse_miss;
  if (bytes.plain() != nullptr) {
    std::vector<std::pair<std::size_t, std::size_t>> elements;
    bool apart = false;
    end = read_kept_parts(*bytes.plain(), bytes.path(), kept.parts, elements, apart, parse_miss);
  }
  if (std::optional<CacheMiss> miss = bytes.settle()) {
    out.miss = std::move(*miss);
    return out;
  }
  if (!end) {
    out.miss = std::move(parse_miss);
    return out;
  }
  kept.rest = bytes.plain()->substr(*end);
  kept.owner = bytes.owner();
  out.kept = std::move(kept);
  return out;
}

StatesRead read_kept_states(KeptExtractions kept) {
  Result<States> states = read_states(kept.rest);
  return join_states(std::move(kept.parts), std::move(states));
}

std::optional<CacheMiss> restore_kept_code_layer(Parts& parts, const std::string& path) {
  if (!parts.typescript_code_in_states) {
    return std::nullopt;
  }
  if (!parts.typescript || !ts::rebuild_code_layer(*parts.typescript)) {
    CacheMiss miss;
    miss.reason = CacheEntryMiss::Unusable{path + ": a kept code record does not read"};
    return miss;
  }
  parts.typescript_code_in_states = false;
  return std::nullopt;
}

std::optional<std::string_view> kept_code_text(const KeptSpans& spans, const std::string& key) {
  auto it = spans.typescript_codes.find(key);
  if (it == spans.typescript_codes.end()) {
    return std::nullopt;
  }
  return spans.bytes.substr(it->second.first, it->second.second - it->second.first);
}

Status read_kept_codes(model::FileStateMap& states,
                       const KeptSpans& spans,
                       const std::unordered_set<std::string>* keys) {
  std::vector<std::pair<model::FileState*, std::string_view>> todo;
  auto add = [&](const std::string& key, model::FileState& state) {
    if (!state.code) {
      if (std::optional<std::string_view> text = kept_code_text(spans, key)) {
        todo.emplace_back(&state, *text);
      }
    }
  };
  for (auto& [key, state] : states) {
    if (keys == nullptr || keys->contains(key)) {
      add(key, state);
    }
  }
  std::vector<Status> read(todo.size(), ok());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, todo.size(), 32),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t k = range.begin(); k != range.end(); ++k) {
                        Result<model::JsonValue> value =
                            model::read_json_bytes<model::JsonValue>(todo[k].second);
                        if (!value) {
                          read[k] = fail(value.error().kind, value.error().message);
                          continue;
                        }
                        todo[k].first->code = std::move(*value);
                      }
                    });
  for (Status& s : read) {
    AW_TRY(s);
  }
  return ok();
}

StatesRead read_kept_extractions_with_states(const std::string& folder,
                                             const Manifest& manifest,
                                             bool compress,
                                             std::optional<KeptSpans>* spans,
                                             KeptCodes codes,
                                             DigestCheck* later,
                                             std::shared_ptr<const CacheFileMap> mapped) {
  StatesRead out;
  auto held = std::make_shared<KeptBytes>(folder, manifest, compress, mapped);
  KeptBytes& bytes = *held;
  if (bytes.plain() == nullptr) {
    out.miss = *bytes.settle();
    return out;
  }
  std::string_view all = *bytes.plain();
  // Compact JSON holds no raw line feed, so the first one is where the states begin in a file
  // this program wrote. They are parsed from there beside the parts; should the parts end
  // elsewhere (a file written by hand), that guess is dropped and the rest parsed as it is.
  // Both run while the digest is computed, and count only once it matched.
  std::size_t feed = all.find('\n');
  std::optional<Result<States>> guessed;
  std::vector<std::pair<std::size_t, std::size_t>> state_spans;
  std::vector<std::optional<std::pair<std::size_t, std::size_t>>> code_spans;
  const bool on_demand = spans != nullptr && codes == KeptCodes::kOnDemand;
  tbb::task_group states_task;
  if (feed != std::string_view::npos) {
    states_task.run([&] {
      guessed = read_states(all.substr(feed), spans != nullptr ? &state_spans : nullptr,
                            on_demand ? &code_spans : nullptr);
    });
  }
  Parts parts;
  CacheMiss parse_miss;
  std::vector<std::pair<std::size_t, std::size_t>> elements;
  bool apart = false;
  std::optional<std::size_t> end =
      read_kept_parts(all, bytes.path(), parts, elements, apart, parse_miss);
  std::optional<SpanIndex> module_spans;
  if (end && spans != nullptr) {
    module_spans = typescript_module_spans(all.substr(0, *end), parts, apart ? &elements : nullptr);
  }
  states_task.wait();
  // Left to the caller, the digest is still waited for before any miss is told, so that the
  // misses come in their order.
  const bool deferred = later != nullptr && end && guessed && *guessed && *end == feed;
  if (!deferred) {
    if (std::optional<CacheMiss> miss = bytes.settle()) {
      out.miss = std::move(*miss);
      return out;
    }
  }
  auto settled = [&](StatesRead read) {
    if (deferred) {
      if (!read.parts) {
        if (std::optional<CacheMiss> miss = bytes.settle()) {
          read.miss = std::move(*miss);
        }
      } else {
        *later = [held] { return held->settle(); };
      }
    }
    return read;
  };
  if (!end) {
    out.miss = std::move(parse_miss);
    return out;
  }
  if (!guessed || *end != feed) {
    return join_states(std::move(parts), read_states(all.substr(*end)));
  }
  // The spans of the records as written, for a writer that copies the unchanged ones: offsets
  // into the plain bytes, which are kept with them.
  bool spans_made = false;
  if (spans != nullptr && module_spans && *guessed && !state_spans.empty() &&
      state_spans.size() == (*guessed)->typescript.size()) {
    const bool with_codes = code_spans.size() == state_spans.size();
    // Each state's key as written, its quotes left out: the states were read member by member
    // only with keys written without an escape, so the text is the key.
    std::vector<std::string_view> keys;
    keys.reserve(state_spans.size());
    for (const auto& [key, state] : (*guessed)->typescript) {
      keys.emplace_back(key);
    }
    std::vector<SpanIndex::Entry> states(keys.size());
    std::vector<SpanIndex::Entry> code_records(with_codes ? keys.size() : 0);
    std::atomic<bool> as_written{true};
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, keys.size(), 256),
        [&](const tbb::blocked_range<std::size_t>& range) {
          for (std::size_t k = range.begin(); k != range.end(); ++k) {
            auto [begin, finish] = state_spans[k];
            const std::size_t at = feed + begin + 1;
            std::string_view key = all.substr(at, keys[k].size());
            if (all[at - 1] != '"' || key != keys[k] || all.substr(at + key.size(), 1) != "\"") {
              as_written.store(false, std::memory_order_relaxed);
              continue;
            }
            states[k] = {key, {feed + begin, feed + finish}};
            if (with_codes && code_spans[k]) {
              code_records[k] = {key, {feed + code_spans[k]->first, feed + code_spans[k]->second}};
            }
          }
        });
    spans_made = as_written.load();
    if (spans_made) {
      if (with_codes) {
        std::erase_if(code_records, [](const SpanIndex::Entry& e) { return e.second.second == 0; });
      }
      KeptSpans& kept = spans->emplace();
      kept.typescript_modules = std::move(*module_spans);
      tbb::parallel_invoke([&] { kept.typescript_states = SpanIndex(std::move(states)); },
                           [&] { kept.typescript_codes = SpanIndex(std::move(code_records)); });
      kept.owner = bytes.owner();
      kept.bytes = all;
    }
  }
  if (!spans_made && !code_spans.empty()) {
    // Read without their code records, yet with no spans to find them again: read whole.
    return settled(join_states(std::move(parts), read_states(all.substr(feed))));
  }
  return settled(join_states(std::move(parts), std::move(*guessed)));
}

}  // namespace aw::cli::cache
