// The Yarn Plug'n'Play manifest check.
#include "extract-ts/pnp.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include "base/file_io.h"
#include "base/utf8.h"
#include "model/json_reader.h"

namespace aw::ts {
namespace {

Failure pnp_failure(const std::string& path, std::string_view cause) {
  return fail(ErrorKind::kConfig, fmt::format("{}: {}", path, cause), path);
}

constexpr std::string_view kNoTopLevel =
    "the Plug'n'Play manifest has no readable top-level package; regenerate it with `yarn "
    "install`";

}  // namespace

std::optional<std::string> read_quoted_state(std::string_view text, std::size_t from) {
  const std::size_t quote = text.find('\'', from);
  if (quote == std::string_view::npos) {
    return std::nullopt;
  }
  std::string out;
  // Bytes are copied as they are: an escape only ever drops an ASCII backslash, so whole UTF-8
  // sequences pass through unchanged.
  for (std::size_t i = quote + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      if (i + 1 >= text.size()) {
        return std::nullopt;
      }
      out += text[++i];
    } else if (c == '\'') {
      return out;
    } else {
      out += c;
    }
  }
  return std::nullopt;
}

bool has_top_level_package(const model::JsonValue& state) {
  const auto* data = state.is_object() ? state.find("packageRegistryData") : nullptr;
  if (data == nullptr || !data->is_array()) {
    return false;
  }
  for (const auto& entry : data->as_array()) {
    if (!entry.is_array() || entry.as_array().size() < 2 || !entry.as_array()[0].is_null()) {
      continue;
    }
    const auto& list = entry.as_array()[1];
    if (!list.is_array()) {
      continue;
    }
    for (const auto& ref : list.as_array()) {
      if (ref.is_array() && !ref.as_array().empty() && ref.as_array()[0].is_null()) {
        return true;
      }
    }
  }
  return false;
}

Result<std::string> read_pnp_manifest(const std::string& directory) {
  std::string dir = directory;
  std::string manifest;
  while (true) {
    std::string candidate = dir.ends_with("/") ? dir + ".pnp.cjs" : dir + "/.pnp.cjs";
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      manifest = std::move(candidate);
      break;
    }
    const std::size_t slash = dir.find_last_of('/');
    if (dir == "/" || slash == std::string::npos) {
      return pnp_failure(directory,
                         "externalModuleResolutionStrategy is yarn-pnp but no .pnp.cjs was found "
                         "here or above; run `yarn install`, or use node_modules");
    }
    dir = slash == 0 ? "/" : dir.substr(0, slash);
  }
  auto text = base::read_file(manifest);
  if (!text.has_value()) {
    return fail(ErrorKind::kIo, fmt::format("{}: {}", manifest, text.error().message), manifest);
  }
  if (!base::is_valid_utf8(*text)) {
    return fail(ErrorKind::kIo, fmt::format("{}: stream did not contain valid UTF-8", manifest),
                manifest);
  }
  for (std::string_view marker : {"RAW_RUNTIME_STATE", "hydrateRuntimeState(JSON.parse("}) {
    const std::size_t at = text->find(marker);
    if (at == std::string::npos) {
      continue;
    }
    auto state = read_quoted_state(*text, at + marker.size());
    if (!state) {
      continue;
    }
    auto parsed = model::parse_json(*state);
    if (!parsed.has_value() || !has_top_level_package(*parsed)) {
      return pnp_failure(manifest, kNoTopLevel);
    }
    return manifest;
  }
  return pnp_failure(manifest, kNoTopLevel);
}

}  // namespace aw::ts
