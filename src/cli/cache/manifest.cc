// Reading and writing the cache manifest.
#include "cli/cache/manifest.h"

#include <tbb/parallel_invoke.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "model/record_codec.h"

namespace aw::cli::cache {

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
      model::JsonCodec<Manifest>::write(w, manifest);
    } else {
      Manifest values = manifest;
      values.digest.clear();
      model::JsonCodec<Manifest>::write(w, values);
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
                         [&] { text = model::write_json(unsealed, model::JsonStyle::kPretty); });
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
