// The Yarn Plug'n'Play manifest check.
#include "extract-ts/pnp.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include "base/file_io.h"
#include "base/utf8.h"
#include "extract-ts/resolve_path_text.h"
#include "model/json_reader.h"

namespace aw::ts {
namespace {

// Finding a manifest and using it are two separate steps. read_pnp_manifest walks up to the
// nearest .pnp.cjs and checks it; PnpManifest::load then reads the file at a given path and has
// from_state turn its embedded JSON into a package map. Both take the JSON from the script's text
// through read_pnp_state, without running the script. In the map, packages are named by their
// index in packages_, with -1 for none, and resolve_to_unqualified answers from these indexes
// without touching the disk.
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
      // Stepping over the escaped character keeps an escaped quote from ending the string: the
      // text 'a\'b' gives a'b. A doubled backslash gives one, which leaves the JSON's own escapes
      // for the JSON parser.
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
  // The registry is a list of [name, [[reference, info], ...]] entries, so the top-level package
  // looks like [null, [[null, {...}]]]. Only the nulls are tested here; from_state also wants an
  // info object before it records a package.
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
    // The root already ends in a slash, so it must not get a second one. From /repo/app the
    // candidates are /repo/app/.pnp.cjs, /repo/.pnp.cjs and /.pnp.cjs.
    std::string candidate = dir.ends_with("/") ? dir + ".pnp.cjs" : dir + "/.pnp.cjs";
    struct stat st {};
    // stat follows symbolic links, so a linked manifest counts, while a directory of that name is
    // passed over and the walk goes on.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      manifest = std::move(candidate);
      break;
    }
    const std::size_t slash = dir.find_last_of('/');
    // This is tested after the candidate, so the root itself is still tried. The failure names the
    // folder the search began in, not the last one reached.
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
  auto state = read_pnp_state(*text);
  // The order matters: the outer optional is empty when no marker carries a string, the inner
  // result fails when the string is not JSON, and only after both checks may the value be
  // dereferenced. All three causes share one message.
  if (!state || !state->has_value() || !has_top_level_package(**state)) {
    return pnp_failure(manifest, kNoTopLevel);
  }
  return manifest;
}

std::optional<Result<model::JsonValue>> read_pnp_state(std::string_view text) {
  // The markers are tried in this order, and only the first occurrence of each. A marker with no
  // complete quoted string after it gives way to the next.
  for (std::string_view marker : {"RAW_RUNTIME_STATE", "hydrateRuntimeState(JSON.parse("}) {
    const std::size_t at = text.find(marker);
    if (at == std::string_view::npos) {
      continue;
    }
    auto state = read_quoted_state(text, at + marker.size());
    if (!state) {
      continue;
    }
    // A marker whose string was read decides, whether or not it parses.
    auto parsed = model::parse_json(*state);
    if (!parsed.has_value()) {
      return Result<model::JsonValue>(fail(parsed.error().message));
    }
    return Result<model::JsonValue>(std::move(*parsed));
  }
  return std::nullopt;
}

// ---- Package map

namespace {

std::string locator_key(const model::JsonValue& name, const model::JsonValue& reference) {
  // A null becomes the byte 1, so it cannot be confused with an empty string. The zero byte
  // between the parts keeps ("ab", "c") and ("a", "bc") apart.
  std::string key = name.is_string() ? std::string(name.as_string()) : std::string("\x01");
  key += '\0';
  key += reference.is_string() ? std::string(reference.as_string()) : std::string("\x01");
  return key;
}

// This overload must build exactly the same key as the JSON one does for two strings, because
// packages are stored under that key and looked up with this one.
std::string locator_key(std::string_view name, std::string_view reference) {
  std::string key(name);
  key += '\0';
  key += reference;
  return key;
}

}  // namespace

Result<std::shared_ptr<const PnpManifest>> PnpManifest::load(const std::string& manifest_path) {
  auto text = base::read_file(manifest_path);
  if (!text.has_value()) {
    return fail(ErrorKind::kIo, fmt::format("{}: {}", manifest_path, text.error().message),
                manifest_path);
  }
  auto state = read_pnp_state(*text);
  if (!state || !state->has_value() || !has_top_level_package(**state)) {
    return pnp_failure(manifest_path, kNoTopLevel);
  }
  const std::size_t slash = manifest_path.rfind('/');
  // For /.pnp.cjs the slash is at 0 and the substring would be empty, so the root is given by
  // name.
  const std::string folder = slash == 0 || slash == std::string::npos
                                 ? std::string("/")
                                 : manifest_path.substr(0, slash);
  return from_state(**state, folder);
}

std::shared_ptr<const PnpManifest> PnpManifest::from_state(const model::JsonValue& state,
                                                           const std::string& manifest_folder) {
  auto m = std::shared_ptr<PnpManifest>(new PnpManifest());
  const model::JsonValue* data = state.is_object() ? state.find("packageRegistryData") : nullptr;
  if (data == nullptr || !data->is_array()) {
    // An empty map is a valid result: no folder has an owner in it, so each lookup answers
    // kNotManaged.
    return m;
  }
  // Pass 1: every locator and its location.
  std::vector<const model::JsonValue*> infos;
  // Names and references are registered before any dependency is read, since a package may depend
  // on one that comes later in the list.
  for (const auto& entry : data->as_array()) {
    if (!entry.is_array() || entry.as_array().size() < 2 || !entry.as_array()[1].is_array()) {
      continue;
    }
    const auto& name = entry.as_array()[0];
    for (const auto& ref : entry.as_array()[1].as_array()) {
      if (!ref.is_array() || ref.as_array().size() < 2 || !ref.as_array()[1].is_object()) {
        continue;
      }
      const auto& info = ref.as_array()[1];
      Package p;
      const auto* location = info.find("packageLocation");
      // A missing or non-string location falls back to "./", which is the manifest's own folder.
      p.location = absolute_normalized_path(
          manifest_folder, location && location->is_string() ? location->as_string() : "./");
      const std::string key = locator_key(name, ref.as_array()[0]);
      // The current size is the index the package is about to get. For a repeated locator the
      // first entry wins, and skipping before both push_backs keeps infos[i] paired with
      // packages_[i].
      if (!m->by_locator_.try_emplace(key, static_cast<long>(m->packages_.size())).second) {
        continue;
      }
      if (name.is_null() && ref.as_array()[0].is_null()) {
        m->top_level_ = static_cast<long>(m->packages_.size());
      }
      m->packages_.push_back(std::move(p));
      infos.push_back(&info);
    }
  }
  // A dependency value: a reference of the same name, [alias name, reference], or null.
  auto target_of = [&](std::string_view dep_name, const model::JsonValue& value) -> long {
    if (value.is_string()) {
      return m->find_locator(locator_key(dep_name, value.as_string()));
    }
    if (value.is_array() && value.as_array().size() >= 2 && value.as_array()[0].is_string() &&
        value.as_array()[1].is_string()) {
      return m->find_locator(
          locator_key(value.as_array()[0].as_string(), value.as_array()[1].as_string()));
    }
    return -1;
  };
  // Pass 2: the dependencies of each package.
  for (std::size_t i = 0; i < infos.size(); ++i) {
    const auto* deps = infos[i]->find("packageDependencies");
    if (deps == nullptr || !deps->is_array()) {
      continue;
    }
    for (const auto& d : deps->as_array()) {
      if (!d.is_array() || d.as_array().size() < 2 || !d.as_array()[0].is_string()) {
        continue;
      }
      const std::string dep_name(d.as_array()[0].as_string());
      // A target of -1 is stored, not skipped, because its presence is what lets a lookup tell
      // kMissing from kUndeclared. When a name is repeated, emplace keeps the first.
      m->packages_[i].dependencies.emplace(dep_name, target_of(dep_name, d.as_array()[1]));
    }
  }
  if (const auto* f = state.find("enableTopLevelFallback"); f && f->is_bool()) {
    m->top_level_fallback_ = f->as_bool();
  }
  if (const auto* pool = state.find("fallbackPool"); pool && pool->is_array()) {
    for (const auto& e : pool->as_array()) {
      if (e.is_array() && e.as_array().size() >= 2 && e.as_array()[0].is_string()) {
        const std::string dep_name(e.as_array()[0].as_string());
        m->fallback_pool_.emplace(dep_name, target_of(dep_name, e.as_array()[1]));
      }
    }
  }
  if (const auto* ex = state.find("fallbackExclusionList"); ex && ex->is_array()) {
    for (const auto& e : ex->as_array()) {
      if (!e.is_array() || e.as_array().size() < 2 || !e.as_array()[0].is_string() ||
          !e.as_array()[1].is_array()) {
        continue;
      }
      for (const auto& r : e.as_array()[1].as_array()) {
        if (!r.is_string()) {
          continue;
        }
        // Exclusions are listed as [name, [reference, ...]]. A pair unknown to the registry gives
        // -1 and is ignored, as it must not be used as an index.
        const long at = m->find_locator(locator_key(e.as_array()[0].as_string(), r.as_string()));
        if (at >= 0) {
          m->packages_[static_cast<std::size_t>(at)].fallback_excluded = true;
        }
      }
    }
  }
  for (std::size_t i = 0; i < m->packages_.size(); ++i) {
    // Several locators can share one folder, and try_emplace leaves it to the first in manifest
    // order. That package's dependencies then decide for files in the folder.
    m->by_location_.try_emplace(m->packages_[i].location, static_cast<long>(i));
  }
  return m;
}

long PnpManifest::find_locator(const std::string& key) const {
  auto it = by_locator_.find(key);
  return it == by_locator_.end() ? -1 : it->second;
}

PnpManifest::Lookup PnpManifest::resolve_to_unqualified(std::string_view package_name,
                                                        std::string_view issuer_folder) const {
  using Kind = Lookup::Kind;
  // The package whose location holds the folder most closely: the folder and its parents.
  long owner = -1;
  std::string folder(issuer_folder);
  while (true) {
    // Folders are compared as exact strings, so the issuer's must be absolute and normalised like
    // the stored locations. With packages at /repo and /repo/packages/a, a file in
    // /repo/packages/a/src belongs to the second, because the walk meets it first.
    if (auto it = by_location_.find(folder); it != by_location_.end()) {
      owner = it->second;
      break;
    }
    const std::size_t slash = folder.rfind('/');
    if (folder == "/" || slash == std::string::npos) {
      break;
    }
    folder = slash == 0 ? std::string("/") : folder.substr(0, slash);
  }
  if (owner < 0) {
    return {Kind::kNotManaged, {}};
  }
  auto found = [&](long target) -> Lookup {
    if (target < 0) {
      return {Kind::kMissing, {}};
    }
    return {Kind::kFound, packages_[static_cast<std::size_t>(target)].location};
  };
  const std::string name(package_name);
  const Package& issuer = packages_[static_cast<std::size_t>(owner)];
  // The issuer's own declaration is final, even when its target is -1: an unmet dependency is
  // reported as kMissing and is not looked for in the fallbacks.
  if (auto it = issuer.dependencies.find(name); it != issuer.dependencies.end()) {
    return found(it->second);
  }
  // Fallbacks serve undeclared names only, the pool before the top-level package's dependencies. A
  // pool entry with target -1 also ends the search, with kMissing.
  if (top_level_fallback_ && !issuer.fallback_excluded) {
    if (auto it = fallback_pool_.find(name); it != fallback_pool_.end()) {
      return found(it->second);
    }
    if (top_level_ >= 0) {
      const Package& top = packages_[static_cast<std::size_t>(top_level_)];
      if (auto it = top.dependencies.find(name); it != top.dependencies.end()) {
        return found(it->second);
      }
    }
  }
  return {Kind::kUndeclared, {}};
}

}  // namespace aw::ts
