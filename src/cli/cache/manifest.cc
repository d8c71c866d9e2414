// Reading and writing the cache manifest.
#include "cli/cache/manifest.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <numeric>
#include <optional>
#include <string_view>
#include <vector>

#include "base/blocks_in_order.h"
#include "base/pool_copy.h"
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

namespace {

// A JSON string token at `at` (its opening quote): where it ends (past the closing quote) and
// its value. Text with no escape, control or non-ASCII byte is taken as it stands; any other
// goes through the reader, which also judges it. None when it does not read.
std::optional<std::pair<std::size_t, std::string>> string_token(std::string_view text,
                                                                std::size_t at) {
  if (at >= text.size() || text[at] != '"') {
    return std::nullopt;
  }
  bool plain = true;
  std::size_t i = at + 1;
  for (; i < text.size() && text[i] != '"'; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      plain = false;
      ++i;
    } else if (c < 0x20 || c >= 0x80) {
      plain = false;
    }
  }
  if (i >= text.size()) {
    return std::nullopt;
  }
  const std::string_view token = text.substr(at, i + 1 - at);
  if (plain) {
    return std::pair{i + 1, std::string(token.substr(1, token.size() - 2))};
  }
  Result<std::string> value = model::read_json_bytes<std::string>(token);
  if (!value) {
    return std::nullopt;
  }
  return std::pair{i + 1, std::move(*value)};
}

// A whole number as JSON writes one (no sign, no leading zero) at `at`, and where it ends.
std::optional<std::pair<std::size_t, std::uint64_t>> number_token(std::string_view text,
                                                                  std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
    ++end;
  }
  if (end == at || (text[at] == '0' && end - at > 1)) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data() + at, text.data() + end, value);
  if (ec != std::errc{} || ptr != text.data() + end) {
    return std::nullopt;
  }
  return std::pair{end, value};
}

// The members of the map `name` of a manifest written as this program writes it (two spaces a
// level, one member to a line, the stamps' pairs over four): where they begin (past the line
// that opens the map) and where the line that closes it begins. None when the map is not
// written so, or named more than once.
std::optional<std::pair<std::size_t, std::size_t>> map_members(std::string_view text,
                                                               std::string_view name) {
  const std::string key = "\n  \"" + std::string(name) + "\":";
  const std::size_t at = text.find(key);
  if (at == std::string_view::npos || text.find(key, at + 1) != std::string_view::npos ||
      text.substr(at + key.size(), 3) != " {\n") {
    return std::nullopt;
  }
  const std::size_t begin = at + key.size() + 3;
  const std::size_t close = text.find("\n  }", begin - 1);
  if (close == std::string_view::npos || close < begin) {
    return std::nullopt;
  }
  return std::pair{begin, close + 1};
}

// The entries of a map read member by member on the pool: `read(text, at, next, last)` gives
// the entry of the member that begins at `at` and fills the text up to `next` (`last` for the
// map's last member), or none. The keys must come in strictly increasing order, as the writer
// writes them; none otherwise, and the reader judges the text.
template <class Map, class ReadMember>
std::optional<Map> read_members(std::string_view text,
                                const std::vector<std::size_t>& starts,
                                std::size_t end,
                                ReadMember read) {
  using Entry = std::pair<std::string, typename Map::mapped_type>;
  if (starts.empty()) {
    return std::nullopt;
  }
  std::vector<std::optional<Entry>> entries(starts.size());
  std::atomic<bool> plain{true};
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, starts.size(), 256),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t k = range.begin(); k != range.end(); ++k) {
                        const std::size_t next = k + 1 < starts.size() ? starts[k + 1] : end;
                        const bool last = k + 1 == starts.size();
                        entries[k] = read(text, starts[k], next, last);
                        if (!entries[k]) {
                          plain.store(false, std::memory_order_relaxed);
                        }
                      }
                    });
  if (!plain.load()) {
    return std::nullopt;
  }
  for (std::size_t k = 1; k < entries.size(); ++k) {
    if (!(entries[k - 1]->first < entries[k]->first)) {
      return std::nullopt;
    }
  }
  std::vector<std::size_t> numbers(entries.size());
  std::iota(numbers.begin(), numbers.end(), std::size_t{0});
  return base::map_made_on_pool<Map>(
      numbers, [&](std::size_t k) -> const std::string& { return entries[k]->first; },
      [&](std::size_t k) { return std::move(entries[k]->second); });
}

// Where each member of the span [begin, end) begins: at every line that opens with the
// members' indent and a quote.
std::vector<std::size_t> member_starts(std::string_view text, std::size_t begin, std::size_t end) {
  std::vector<std::size_t> starts;
  for (std::size_t at = begin; at < end;) {
    if (text.substr(at, 5) == "    \"") {
      starts.push_back(at);
    }
    const std::size_t feed = text.find('\n', at);
    if (feed == std::string_view::npos || feed >= end) {
      break;
    }
    at = feed + 1;
  }
  return starts;
}

// The manifest read with its two large maps, the inputs and the stamps, read member by member
// on the pool, and the rest by the reader: the same manifest as reading it whole gives, for a
// text written as this program writes it; none for any other text, which is then read whole.
std::optional<Manifest> read_manifest_in_parallel(std::string_view text) {
  const std::optional<std::pair<std::size_t, std::size_t>> inputs = map_members(text, "inputs");
  if (!inputs) {
    return std::nullopt;
  }
  const std::optional<std::pair<std::size_t, std::size_t>> stamps = map_members(text, "stamps");
  // The writer puts the stamps after the inputs; a text that puts them elsewhere is read whole.
  if ((!stamps && text.find("\n  \"stamps\":") != std::string_view::npos) ||
      (stamps && stamps->first < inputs->second)) {
    return std::nullopt;
  }
  // `    "key": "value"`, a comma behind every member but the last.
  auto read_input = [](std::string_view t, std::size_t at, std::size_t next,
                       bool last) -> std::optional<std::pair<std::string, std::string>> {
    auto key = string_token(t, at + 4);
    if (!key || t.substr(key->first, 2) != ": ") {
      return std::nullopt;
    }
    auto value = string_token(t, key->first + 2);
    if (!value || t.substr(value->first, next - value->first) != (last ? "\n" : ",\n")) {
      return std::nullopt;
    }
    return std::pair{std::move(key->second), std::move(value->second)};
  };
  // `    "key": [`, the size and the time on a line each, then `    ]`.
  auto read_stamp = [](std::string_view t, std::size_t at, std::size_t next, bool last)
      -> std::optional<std::pair<std::string, std::pair<std::uint64_t, std::uint64_t>>> {
    auto key = string_token(t, at + 4);
    if (!key || t.substr(key->first, 10) != ": [\n      ") {
      return std::nullopt;
    }
    auto size = number_token(t, key->first + 10);
    if (!size || t.substr(size->first, 8) != ",\n      ") {
      return std::nullopt;
    }
    auto time = number_token(t, size->first + 8);
    if (!time || t.substr(time->first, next - time->first) != (last ? "\n    ]\n" : "\n    ],\n")) {
      return std::nullopt;
    }
    return std::pair{std::move(key->second), std::pair{size->second, time->second}};
  };
  std::optional<StringMap> input_map;
  std::optional<StampMap> stamp_map;
  Result<Manifest> rest = Manifest{};
  tbb::parallel_invoke(
      [&] {
        std::vector<std::size_t> starts = member_starts(text, inputs->first, inputs->second);
        if (!starts.empty() && starts.front() == inputs->first) {
          input_map = read_members<StringMap>(text, starts, inputs->second, read_input);
        }
      },
      [&] {
        if (!stamps) {
          return;
        }
        std::vector<std::size_t> starts = member_starts(text, stamps->first, stamps->second);
        if (!starts.empty() && starts.front() == stamps->first) {
          stamp_map = read_members<StampMap>(text, starts, stamps->second, read_stamp);
        }
      },
      [&] {
        // The rest, with both maps written empty in place.
        std::string skeleton(text.substr(0, inputs->first));
        std::size_t from = inputs->second;
        if (stamps) {
          skeleton.append(text.substr(from, stamps->first - from));
          from = stamps->second;
        }
        skeleton.append(text.substr(from));
        rest = model::read_json_bytes<Manifest>(skeleton);
      });
  if (!input_map || (stamps && !stamp_map) || !rest) {
    return std::nullopt;
  }
  rest->inputs = std::move(*input_map);
  if (stamp_map) {
    rest->stamps = std::move(*stamp_map);
  }
  return std::move(*rest);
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
  tbb::parallel_invoke(
      [&] {
        if (std::optional<Manifest> read = read_manifest_in_parallel(bytes)) {
          manifest = std::move(*read);
        } else {
          manifest = model::read_json_bytes<Manifest>(bytes);
        }
      },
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
