// Field writers of the cache, manifest and history documents.
#include "model/cache_parts.h"

#include <tbb/task_arena.h>

#include <algorithm>

#include "base/blocks_in_order.h"
#include "base/utf8.h"

namespace aw::model {

namespace {

template <class T>
void write_field(JsonTextWriter& w, std::string_view key, const T& value) {
  w.key(key);
  JsonCodec<T>::write(w, value);
}

// Checked before writing, so that a file name that is not UTF-8 fails with the path's own
// message instead of putting invalid bytes into a digested text.
Status check_warning_paths(const std::vector<Warning>& warnings) {
  for (const Warning& warning : warnings) {
    if (warning.path.has_value() && !base::is_valid_utf8(*warning.path)) {
      return fail(ErrorKind::kInvalidInput, std::string(kInvalidUtf8PathText));
    }
  }
  return ok();
}

}  // namespace

Status cli_write_extraction_field_json(JsonTextWriter& w,
                                       Language language,
                                       const Extraction* part) {
  w.key(word_of(language));
  if (part == nullptr) {
    w.null();
    return ok();
  }
  AW_TRY(check_warning_paths(part->warnings));
  JsonCodec<Extraction>::write(w, *part);
  // Any other text that is not UTF-8 (a module's source read from a file name) would make the
  // kept file unreadable; the write reports it instead of passing as a good one.
  return w.status();
}

Status cli_write_file_state_map_field_json(JsonTextWriter& w,
                                           Language language,
                                           const FileStateMap& states) {
  for (const auto& [path, state] : states) {
    AW_TRY(check_warning_paths(state.warnings));
  }
  write_field(w, word_of(language), states);
  return w.status();
}

namespace {

// An extraction's fields as its record writer writes them, with the modules that have a kept
// text copied. A long list of modules is made in blocks on the pool, each written apart at the
// list's depth and joined in order while later ones are still being made: the same bytes.
struct SplicingFieldWriter {
  record_internal::TextFieldWriter fields;
  const KeptTexts& kept;
  // A block that held text that is not UTF-8, which the joined writer cannot see.
  bool blocks_valid = true;

  static constexpr std::size_t kBlockModules = 64;

  void write_module(JsonTextWriter& w, const Module& m, bool first) const {
    w.element(first);
    std::optional<std::string_view> text;
    if (kept.module) {
      text = kept.module(m);
    }
    if (text) {
      w.raw(*text);
    } else {
      JsonCodec<Module>::write(w, m);
    }
  }

  void field(std::string_view k, const std::vector<Module>& modules, FieldFlags = {}) {
    fields.key(k);
    JsonTextWriter& w = fields.w;
    w.begin_array();
    if (modules.size() < 4 * kBlockModules) {
      for (std::size_t i = 0; i != modules.size(); ++i) {
        write_module(w, modules[i], i == 0);
      }
      w.end_array();
      return;
    }
    struct Block {
      JsonBlockText text;
      bool valid = true;
    };
    const std::size_t blocks = (modules.size() + kBlockModules - 1) / kBlockModules;
    // Blocks in flight at once, which bounds the text held.
    const std::size_t in_flight =
        4 * static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
    const std::uint32_t depth = w.depth();
    base::make_blocks_in_order(
        blocks, in_flight,
        [&](std::size_t b) {
          Block out;
          {
            JsonTextWriter block(out.text, w.style(), depth);
            const std::size_t from = b * kBlockModules;
            const std::size_t to = std::min(modules.size(), from + kBlockModules);
            for (std::size_t i = from; i != to; ++i) {
              write_module(block, modules[i], i == 0);
            }
            out.valid = block.valid();
          }
          return out;
        },
        [&](Block b) {
          blocks_valid = blocks_valid && b.valid;
          w.raw(b.text.text());
        });
    w.end_array();
  }
  template <class T>
  void field(std::string_view k, const T& m, FieldFlags f = {}) {
    fields.field(k, m, f);
  }
  template <class T>
  void optional(std::string_view k, const T& m, FieldFlags f = {}) {
    fields.optional(k, m, f);
  }
  template <class T>
  void defaulted(std::string_view k, const T& m, FieldFlags f = {}) {
    fields.defaulted(k, m, f);
  }
};

}  // namespace

Status cli_write_extraction_field_json(JsonTextWriter& w,
                                       Language language,
                                       const Extraction& part,
                                       const KeptTexts& kept) {
  w.key(word_of(language));
  AW_TRY(check_warning_paths(part.warnings));
  w.begin_object();
  SplicingFieldWriter fields{{w, record_internal::TextFieldWriter::Next::kFirst}, kept};
  Extraction::describe(part, fields);
  w.end_object();
  if (!fields.blocks_valid) {
    return fail(std::string(kInvalidUtf8Text));
  }
  return w.status();
}

Status cli_write_file_state_map_field_json(JsonTextWriter& w,
                                           Language language,
                                           const FileStateMap& states,
                                           const KeptTexts& kept) {
  for (const auto& [path, state] : states) {
    AW_TRY(check_warning_paths(state.warnings));
  }
  w.key(word_of(language));
  w.begin_object();
  for (const auto& [path, state] : states) {
    if (std::optional<std::string_view> text =
            kept.state ? kept.state(path) : std::optional<std::string_view>()) {
      w.element();
      w.raw(*text);
    } else {
      w.key(path);
      JsonCodec<FileState>::write(w, state);
    }
  }
  w.end_object();
  return w.status();
}

void cli_write_expired_line_list_field_json(JsonTextWriter& w,
                                            const std::vector<ExpiredLine>& lines) {
  write_field(w, "expired", lines);
}

void cli_write_ratchets_field_json(JsonTextWriter& w, const RatchetsPart& ratchets) {
  write_field(w, "ratchets", ratchets);
}

void cli_write_path_filter_field_json(JsonTextWriter& w,
                                      std::string_view key,
                                      const std::optional<PathFilter>& filter) {
  write_field(w, key, filter);
}

void cli_write_file_reference_field_json(JsonTextWriter& w,
                                         std::string_view key,
                                         const std::optional<FileReference>& reference) {
  write_field(w, key, reference);
}

void cli_write_path_depth_filter_field_json(JsonTextWriter& w,
                                            std::string_view key,
                                            const std::optional<PathDepthFilter>& filter) {
  write_field(w, key, filter);
}

void cli_write_cache_strategy_field_json(JsonTextWriter& w, CacheStrategy strategy) {
  write_field(w, "strategy", strategy);
}

void cli_write_optional_json_list_field_json(JsonTextWriter& w,
                                             std::string_view key,
                                             const std::optional<std::vector<JsonValue>>& list) {
  write_field(w, key, list);
}

void cli_write_string_map_field_json_pretty(JsonTextWriter& w,
                                            std::string_view key,
                                            const std::map<std::string, std::string>& map) {
  write_field(w, key, map);
}

void cli_write_number_map_field_json_pretty(JsonTextWriter& w,
                                            std::string_view key,
                                            const std::map<std::string, double>& map) {
  write_field(w, key, map);
}

void cli_write_counts_field_json_pretty(JsonTextWriter& w, const Counts& counts) {
  write_field(w, "counts", counts);
}

void cli_write_version_counts_field_json_pretty(JsonTextWriter& w,
                                                std::string_view key,
                                                const VersionCounts& side) {
  write_field(w, key, side);
}

void cli_write_usize_field_json_pretty(JsonTextWriter& w,
                                       std::string_view key,
                                       std::uint64_t count) {
  write_field(w, key, count);
}

}  // namespace aw::model
