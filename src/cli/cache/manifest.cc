// Reading and writing the cache manifest.
#include "cli/cache/manifest.h"

#include <tbb/parallel_invoke.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/blocks_in_order.h"
#include "model/record_codec.h"

namespace aw::cli::cache {

namespace {

// A map's members as its codec writes them inside an object that `w` has open, made in blocks
// on the pool and joined in order. Each block is written by a writer of its own at the same
// depth (inside an array's element, which opens as many levels), and its members are taken
// from between the braces. False when a block met text that is not UTF-8.
template <class T>
bool write_members_in_blocks(model::JsonTextWriter& w, const std::map<std::string, T>& map) {
  constexpr std::size_t kBlockMembers = 256;
  std::vector<typename std::map<std::string, T>::const_iterator> starts;
  starts.reserve(map.size() / kBlockMembers + 1);
  std::size_t i = 0;
  for (auto it = map.begin(); it != map.end(); ++it, ++i) {
    if (i % kBlockMembers == 0) {
      starts.push_back(it);
    }
  }
  const std::uint32_t depth = w.depth();
  const std::size_t in_flight =
      4 * static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
  struct Block {
    std::string text;
    bool valid = true;
  };
  bool valid = true;
  bool first = true;
  base::make_blocks_in_order(
      starts.size(), in_flight,
      [&](std::size_t b) {
        Block out;
        {
          model::JsonTextWriter block(out.text, w.style());
          for (std::uint32_t d = 1; d < depth; ++d) {
            block.begin_array();
            block.element();
          }
          block.begin_object();
          const auto end = b + 1 < starts.size() ? starts[b + 1] : map.end();
          for (auto it = starts[b]; it != end; ++it) {
            block.key(it->first);
            model::JsonCodec<T>::write(block, it->second);
          }
          block.end_object();
          for (std::uint32_t d = 1; d < depth; ++d) {
            block.end_array();
          }
          out.valid = block.valid();
        }
        // The members: after the object's opening brace, up to the break before its closing
        // one (only brackets follow that, and no value ends in white space).
        const std::size_t open = out.text.find('{');
        std::size_t close = out.text.rfind('}');
        while (close > open && (out.text[close - 1] == ' ' || out.text[close - 1] == '\n')) {
          --close;
        }
        out.text = out.text.substr(open + 1, close - open - 1);
        return out;
      },
      [&](Block block) {
        valid = valid && block.valid;
        if (!first) {
          w.raw(",");
        }
        first = false;
        w.raw(block.text);
      });
  return valid;
}

// The manifest's fields as its record writer writes them, its long maps (the inputs and their
// stamps) made in blocks on the pool.
struct ManifestFieldWriter {
  model::record_internal::TextFieldWriter fields;
  bool valid = true;

  static constexpr std::size_t kLongMap = 2048;

  template <class T>
  void field(std::string_view k, const std::map<std::string, T>& m, model::FieldFlags f = {}) {
    if (m.size() < kLongMap) {
      fields.field(k, m, f);
      return;
    }
    fields.key(k);
    fields.w.begin_object();
    valid = write_members_in_blocks(fields.w, m) && valid;
    fields.w.end_object();
  }
  template <class T>
  void field(std::string_view k, const T& m, model::FieldFlags f = {}) {
    fields.field(k, m, f);
  }
  template <class T>
  void optional(std::string_view k, const T& m, model::FieldFlags f = {}) {
    fields.optional(k, m, f);
  }
  template <class T>
  void defaulted(std::string_view k, const T& m, model::FieldFlags f = {}) {
    field(k, m, f);
  }
};

// The manifest as JsonCodec<Manifest> writes it, the same bytes and the same failure.
Status write_manifest_json(model::JsonTextWriter& w, const Manifest& manifest) {
  w.begin_object();
  ManifestFieldWriter fields{{w, model::record_internal::TextFieldWriter::Next::kFirst}};
  Manifest::describe(manifest, fields);
  w.end_object();
  AW_TRY(w.status());
  if (!fields.valid) {
    return fail(std::string(model::kInvalidUtf8Text));
  }
  return ok();
}

Result<std::string> manifest_json(const Manifest& manifest, model::JsonStyle style) {
  std::string out;
  {
    model::JsonTextWriter w(out, style);
    AW_TRY(write_manifest_json(w, manifest));
  }
  return out;
}

}  // namespace

ManifestIdentity manifest_identity(const Manifest& manifest) {
  return ManifestIdentity{manifest.tool_version, manifest.config_hash, manifest.worktree,
                          manifest.head, manifest.paths};
}

std::string manifest_digest(const Manifest& manifest) {
  std::string text;
  {
    model::JsonTextWriter w(text, model::JsonStyle::kCompact);
    if (manifest.digest.empty()) {
      // An empty digest is left out of the text: the values are written as they are, without
      // the copy of every input and stamp that clearing it would take.
      (void)write_manifest_json(w, manifest);
    } else {
      Manifest values = manifest;
      values.digest.clear();
      (void)write_manifest_json(w, values);
    }
  }
  return format_sha256_digest(text);
}

std::string manifest_file_text(const Manifest& unsealed) {
  // A manifest holds a record of every input: rather than copied to be sealed, an unsealed one
  // is written as it is, beside its digest, and the digest (its last field) put in after.
  if (unsealed.digest.empty()) {
    std::string digest;
    Result<std::string> text = std::string();
    tbb::parallel_invoke([&] { digest = manifest_digest(unsealed); },
                         [&] { text = manifest_json(unsealed, model::JsonStyle::kPretty); });
    if (text && text->ends_with("\n}")) {
      std::string out = std::move(*text);
      out.insert(out.size() - 2, ",\n  \"digest\": \"" + digest + "\"");
      out += '\n';
      return out;
    }
  }
  Manifest manifest = unsealed;
  manifest.digest = manifest_digest(unsealed);
  Result<std::string> text = model::write_json(manifest, model::JsonStyle::kPretty);
  // Texts that are not UTF-8 are written as they are; the reader then refuses the file, which
  // only costs a fresh extraction.
  std::string out = text ? std::move(*text) : std::string();
  if (!text) {
    {
      model::JsonTextWriter w(out, model::JsonStyle::kPretty);
      model::JsonCodec<Manifest>::write(w, manifest);
    }
  }
  out += '\n';
  return out;
}

Status write_manifest_file(const std::string& folder, const Manifest& manifest) {
  Status written = write_file_atomically(folder, "manifest.json", manifest_file_text(manifest));
  if (!written) {
    return fail(ErrorKind::kIo, written.error().message, join_path(folder, "manifest.json"));
  }
  return ok();
}

namespace {

// The file's own text with the white space between its tokens dropped, its digest (its last
// member) and the digest of the text without it: a file that records that digest holds the values
// its text was written from, which is what writing them again would check, at a fraction of the
// cost. It takes no parsed value, so it runs beside the parse. None for a file laid out otherwise,
// which is checked by writing its values again.
struct TextDigest {
  std::string recorded;
  std::string computed;
};
std::optional<TextDigest> digest_as_written(std::string_view bytes) {
  std::string compact;
  compact.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const char c = bytes[at];
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      ++at;
      continue;
    }
    if (c != '"') {
      compact += c;
      ++at;
      continue;
    }
    // A string, copied whole through its closing quote: the first quote after an even run of
    // backslashes.
    std::size_t close = at;
    while (true) {
      const void* found = std::memchr(bytes.data() + close + 1, '"', bytes.size() - close - 1);
      if (found == nullptr) {
        return std::nullopt;
      }
      close = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
      std::size_t backslashes = 0;
      while (bytes[close - 1 - backslashes] == '\\') {
        ++backslashes;
      }
      if (backslashes % 2 == 0) {
        break;
      }
    }
    compact.append(bytes.substr(at, close + 1 - at));
    at = close + 1;
  }
  // The digest member: its text holds no quote or backslash when it is one of ours.
  constexpr std::string_view kKey = ",\"digest\":\"";
  const std::size_t key = compact.rfind(kKey);
  if (key == std::string::npos || !compact.ends_with("\"}")) {
    return std::nullopt;
  }
  const std::size_t value = key + kKey.size();
  TextDigest out;
  out.recorded = compact.substr(value, compact.size() - 2 - value);
  if (out.recorded.find_first_of("\"\\") != std::string::npos) {
    return std::nullopt;
  }
  compact.resize(key);
  compact += '}';
  out.computed = format_sha256_digest(compact);
  return out;
}

}  // namespace

ManifestRead read_manifest_file(const std::string& folder,
                                const ManifestIdentity& identity,
                                model::CacheStrategy strategy) {
  ManifestRead out;
  std::string path = join_path(folder, "manifest.json");
  // Mapped rather than copied: the manifest is replaced by renaming, never written in place.
  CacheFileMap mapped = map_cache_file(path, kCacheFileLimit);
  if (!mapped.owner) {
    out.miss = failed_read_miss(CacheFileRead{std::nullopt, mapped.error}, path,
                                {CacheEntryMiss::NoEntry{}});
    return out;
  }
  const std::string_view bytes = mapped.bytes;
  // The text's digest is taken while it is parsed: the two take about as long.
  Result<Manifest> manifest = Manifest{};
  std::optional<TextDigest> as_written;
  tbb::parallel_invoke([&] { manifest = model::read_json_bytes<Manifest>(bytes); },
                       [&] { as_written = digest_as_written(bytes); });
  if (!manifest) {
    out.miss.reason = CacheEntryMiss::Unusable{path + ": " + manifest.error().message};
    return out;
  }
  std::string_view differs;
  if (manifest->tool_version != identity.tool_version) {
    differs = "toolVersion";
  } else if (manifest->config_hash != identity.config_hash) {
    // The paths take part in the hash: an entry kept for other paths says so rather than
    // blaming the configuration. An entry that names none (an older one) cannot tell.
    if (!manifest->paths.empty() && manifest->paths != identity.paths) {
      out.miss.reason = CacheEntryMiss::WrittenForOtherPaths{manifest->paths};
      return out;
    }
    differs = "configHash";
  } else if (manifest->worktree != identity.worktree) {
    differs = "worktree";
  } else if (manifest->strategy != strategy) {
    differs = "strategy";
  }
  if (!differs.empty()) {
    out.miss.reason = CacheEntryMiss::WrittenWithAnother{differs};
    return out;
  }
  if (manifest->digest.empty()) {
    out.miss.reason = CacheEntryMiss::Unusable{path + ": it records no digest"};
    return out;
  }
  const std::string recorded = std::move(manifest->digest);
  manifest->digest.clear();
  const bool matches_text =
      as_written && as_written->recorded == recorded && as_written->computed == recorded;
  if (!matches_text && recorded != manifest_digest(*manifest)) {
    out.miss.reason = CacheEntryMiss::Unusable{path + " does not match its digest"};
    return out;
  }
  out.manifest = std::move(*manifest);
  return out;
}

}  // namespace aw::cli::cache
