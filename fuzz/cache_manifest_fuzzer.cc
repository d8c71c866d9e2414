// Fuzzes the cache manifest's readers: no input crashes them; the file reader (whose members may
// be read on the pool) takes a manifest exactly when the record reader does, with the same
// values; and a manifest written to its file reads back as the same values, the written digest
// being that of the values, through both readers.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "cli/cache/manifest.h"
#include "scratch_folder.h"
#include "model/record_codec.h"

namespace {

using aw::cli::cache::Manifest;

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

const std::string& folder() {
  static const std::string made = [] {
    std::string path = aw::fuzz::scratch_folder("aw-cache-manifest-fuzz") + "/cache";
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return path;
  }();
  return made;
}

// The manifest the file reader takes from `bytes` as the folder's manifest.json, for a run that
// expects `identity` and `strategy`.
std::optional<Manifest> read_as_file(std::string_view bytes,
                                     const aw::cli::cache::ManifestIdentity& identity,
                                     aw::model::CacheStrategy strategy) {
  {
    std::ofstream out(folder() + "/manifest.json", std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  return aw::cli::cache::read_manifest_file(folder(), identity, strategy).manifest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto manifest = aw::model::read_json_bytes<Manifest>(bytes);
  if (!manifest) {
    check(!read_as_file(bytes, {}, aw::model::CacheStrategy::kMetadata));
    return 0;
  }
  const aw::cli::cache::ManifestIdentity identity = aw::cli::cache::manifest_identity(*manifest);
  if (std::optional<Manifest> taken = read_as_file(bytes, identity, manifest->strategy)) {
    // Taken only with the digest of its values, which the reader then clears.
    check(manifest->digest == aw::cli::cache::manifest_digest(*manifest));
    Manifest values = *manifest;
    values.digest.clear();
    check(*taken == values);
  }

  const std::string text = aw::cli::cache::manifest_file_text(*manifest);
  Manifest values = *manifest;
  values.digest = aw::cli::cache::manifest_digest(*manifest);
  auto back = aw::model::read_json_bytes<Manifest>(text);
  check(back && *back == values);
  values.digest.clear();
  std::optional<Manifest> taken = read_as_file(text, identity, manifest->strategy);
  check(taken && *taken == values);
  return 0;
}
