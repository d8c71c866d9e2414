// The module resolver and its shared file-system cache.
#include "extract-ts/resolve_module.h"

#include <fmt/format.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include <climits>
#include <cstdlib>
#include <functional>
#include <set>

#include "base/file_io.h"
#include "base/utf8.h"
#include "extract-ts/pnp.h"
#include "extract-ts/resolve_path_text.h"
#include "extract-ts/resolve_zip.h"
#include "model/json_reader.h"

namespace aw::ts {
namespace {

// How many alias and tsconfig rewrites one resolution may take before it fails (alias loops).
constexpr int kRewriteBudget = 16;
// How many values a package map walk visits at most.
constexpr int kMapBudget = 1000;
// How long an "extends" chain may be.
constexpr int kExtendsBudget = 64;
// How many referenced projects are loaded at most.
constexpr std::size_t kReferenceBudget = 1024;
// The placeholder a tsconfig path option may begin with.
constexpr std::string_view kConfigDirTemplate = "${configDir}";

std::string join(std::string_view folder, std::string_view name) {
  return absolute_normalized_path(folder, name);
}

// The folder that holds `path`, as a view of the path itself ("/" for the root and its entries).
std::string_view parent_view(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) {
    return "/";
  }
  return path.substr(0, slash);
}

std::string parent_of(std::string_view path) {
  return std::string(parent_view(path));
}

// Whether `path` ends with "/" and then `name`.
bool ends_with_component(std::string_view path, std::string_view name) {
  return path.size() > name.size() && path.ends_with(name) &&
         path[path.size() - name.size() - 1] == '/';
}

// Whether a folder name joins a normal folder as plain text: relative, valid UTF-8, and made of
// components that are neither empty, "." nor "..".
bool is_plain_folder_name(std::string_view name) {
  if (name.empty() || !base::is_valid_utf8(name)) {
    return false;
  }
  for (std::size_t start = 0;;) {
    const std::size_t slash = name.find('/', start);
    const std::string_view part =
        name.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (part.empty() || part == "." || part == "..") {
      return false;
    }
    if (slash == std::string_view::npos) {
      return true;
    }
    start = slash + 1;
  }
}

bool is_absolute(std::string_view s) {
  return !s.empty() && s[0] == '/';
}

// The package name and the rest ("" or "/sub") of a bare specifier.
std::pair<std::string_view, std::string_view> split_package(std::string_view spec) {
  std::size_t slash = spec.find('/');
  if (spec.starts_with("@") && slash != std::string_view::npos) {
    slash = spec.find('/', slash + 1);
  }
  if (slash == std::string_view::npos) {
    return {spec, {}};
  }
  return {spec.substr(0, slash), spec.substr(slash)};
}

const model::JsonValue* object_member(const model::JsonValue* v, std::string_view key) {
  if (v == nullptr || !v->is_object()) {
    return nullptr;
  }
  return v->find(key);
}

}  // namespace

// ---- File-system cache

FileSystemCache::Shard& FileSystemCache::shard_of(const std::string& path) {
  return shards_[std::hash<std::string>{}(path) % kShards];
}

FileSystemCache::Kind FileSystemCache::stat_kind(const std::string& path) {
  struct stat st {};
  system_calls_.fetch_add(1, std::memory_order_relaxed);
  if (::stat(path.c_str(), &st) != 0) {
    return Kind::kMissing;
  }
  return S_ISDIR(st.st_mode) ? Kind::kDirectory : S_ISREG(st.st_mode) ? Kind::kFile : Kind::kMissing;
}

std::atomic<std::uint64_t> FileSystemCache::next_serial_{1};

FileSystemCache::ListingSlot& FileSystemCache::slot_of(std::string_view folder) {
  // The folders a thread asked for lately, by hash: the folder of what a resolution found is
  // asked again when it tells its real path, and the folders above the sources and the ones
  // their imports lead to come back again and again; each would otherwise take the lock of a
  // shard that every thread takes. A slot is kept with the serial of its cache, which no other
  // cache of the process ever has, so a slot is never taken from a cache that is gone.
  struct Seen {
    std::uint64_t serial = 0;
    std::string folder;
    ListingSlot* slot = nullptr;
  };
  static constexpr std::size_t kRecent = 64;
  thread_local std::array<Seen, kRecent> recent;
  const std::size_t hash = TextHash{}(folder);
  Seen& seen = recent[(hash / kShards) % kRecent];
  if (seen.serial == serial_ && seen.folder == folder) {
    return *seen.slot;
  }
  ListingShard& shard = listing_shards_[hash % kShards];
  ListingSlot* slot = nullptr;
  {
    std::lock_guard guard(shard.lock);
    auto it = shard.slots.find(folder);
    if (it == shard.slots.end()) {
      it = shard.slots.emplace(std::string(folder), std::make_unique<ListingSlot>()).first;
    }
    slot = it->second.get();
  }
  seen.serial = serial_;
  seen.folder.assign(folder);
  seen.slot = slot;
  return *slot;
}

const FileSystemCache::Listing& FileSystemCache::listing_of(std::string_view folder) {
  return listing_in(slot_of(folder), folder);
}

const FileSystemCache::Listing& FileSystemCache::listing_in(ListingSlot& slot,
                                                            std::string_view folder) {
  // Made outside the shard's lock from the shared listing; a second thread asking for the same
  // folder waits here.
  slot.once.call([&] {
    Listing& listing = slot.listing;
    // A folder reached through a link is listed under its real path, so that it is listed once
    // whichever path names it (the walk lists by real paths). Telling so reads the listings of
    // the folders above, which only wait on their own ancestors, never on this one.
    std::string real;
    if (folder != "/" && !passes_no_link(folder, slot)) {
      real = real_path(std::string(folder));
    }
    const base::FolderListing& listed =
        listings_->listing(real.empty() || real.front() != '/' ? folder : std::string_view(real));
    system_calls_.fetch_add(1, std::memory_order_relaxed);
    if (listed.error != 0) {
      // A missing folder (or a file) holds nothing; a folder that exists but cannot be read
      // still answers through stat.
      listing.listed = listed.error == ENOENT || listed.error == ENOTDIR;
      return;
    }
    listing.listed = true;
    for (const base::FolderEntry& e : listed.entries) {
      Kind k = Kind::kMissing;
      if (e.type == DT_REG) {
        k = Kind::kFile;
      } else if (e.type == DT_DIR) {
        k = Kind::kDirectory;
      } else if (e.type == DT_LNK) {
        // The listing followed the link once already.
        system_calls_.fetch_add(1, std::memory_order_relaxed);
        k = S_ISDIR(e.target) ? Kind::kDirectory : S_ISREG(e.target) ? Kind::kFile : Kind::kMissing;
      }
      if (k != Kind::kMissing) {
        listing.names.emplace(e.name, k);
      }
      if (e.type == DT_LNK || e.type == DT_UNKNOWN) {
        listing.links.emplace(e.name);  // a link, or an entry of unknown type: asked for real
      }
    }
  });
  return slot.listing;
}

namespace {

// Whether the path holds ".zip/", "/__virtual__/" or "/$$virtual/": each of them has a slash
// to look from, so the path is read once, slash by slash.
bool is_special_path(const std::string& path) {
  const std::string_view text = path;
  // Each mark holds its text whole: a path without any of the three is no special one, and most
  // paths are told so by a search for bytes they rarely hold.
  if (text.find("$$virtual/") == std::string_view::npos &&
      text.find("__virtual__/") == std::string_view::npos &&
      text.find(".zip/") == std::string_view::npos) {
    return false;
  }
  for (std::size_t slash = text.find('/'); slash != std::string_view::npos;
       slash = text.find('/', slash + 1)) {
    if ((slash >= 4 && text.substr(slash - 4, 4) == ".zip") ||
        text.substr(slash + 1).starts_with("__virtual__/") ||
        text.substr(slash + 1).starts_with("$$virtual/")) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::shared_ptr<const ZipArchive> FileSystemCache::archive_of(const std::string& path) {
  {
    std::lock_guard guard(archives_lock_);
    if (auto it = archives_.find(path); it != archives_.end()) {
      return it->second;
    }
  }
  system_calls_.fetch_add(1, std::memory_order_relaxed);
  auto archive = ZipArchive::open(path);
  std::lock_guard guard(archives_lock_);
  return archives_.try_emplace(path, std::move(archive)).first->second;
}

std::optional<FileSystemCache::Kind> FileSystemCache::special_kind(const std::string& path) {
  if (!is_special_path(path)) {
    return std::nullopt;
  }
  if (std::string physical = devirtualize_path(path); physical != path) {
    return kind(physical);
  }
  auto split = split_archive_path(path, [&](const std::string& p) { return is_file(p); });
  if (!split) {
    return std::nullopt;
  }
  auto archive = archive_of(split->first);
  if (!archive) {
    return Kind::kMissing;
  }
  switch (archive->kind(split->second)) {
    case ZipArchive::Kind::kFile:
      return Kind::kFile;
    case ZipArchive::Kind::kDirectory:
      return Kind::kDirectory;
    case ZipArchive::Kind::kMissing:
      break;
  }
  return Kind::kMissing;
}

std::optional<std::shared_ptr<const std::string>> FileSystemCache::special_read(
    const std::string& path) {
  if (!is_special_path(path)) {
    return std::nullopt;
  }
  if (std::string physical = devirtualize_path(path); physical != path) {
    return read(physical);
  }
  auto split = split_archive_path(path, [&](const std::string& p) { return is_file(p); });
  if (!split) {
    return std::nullopt;
  }
  auto archive = archive_of(split->first);
  if (!archive) {
    return std::shared_ptr<const std::string>();
  }
  system_calls_.fetch_add(1, std::memory_order_relaxed);
  auto bytes = archive->read(split->second);
  return bytes ? std::make_shared<const std::string>(std::move(*bytes))
               : std::shared_ptr<const std::string>();
}

namespace {

// The folder of a path that names something in it (its last "/" at `slash`).
std::string_view folder_of(std::string_view path, std::size_t slash) {
  return slash == 0 ? std::string_view("/") : path.substr(0, slash);
}

}  // namespace

FileSystemCache::Kind FileSystemCache::kind(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const bool in_folder = slash != std::string::npos && slash + 1 != path.size();
  // Most paths are answered by the listing of their folder, kept already: nothing is kept for
  // the path itself, so that the many names a resolution tries cost no entry of their own.
  if (in_folder && !is_special_path(path)) {
    const Listing& listing = listing_of(folder_of(path, slash));
    if (listing.listed) {
      auto it = listing.names.find(std::string_view(path).substr(slash + 1));
      return it == listing.names.end() ? Kind::kMissing : it->second;
    }
  }
  Shard& shard = shard_of(path);
  {
    std::lock_guard guard(shard.lock);
    auto it = shard.entries.find(path);
    if (it != shard.entries.end() && it->second.kind) {
      return *it->second.kind;
    }
  }
  Kind found = Kind::kMissing;
  if (auto special = special_kind(path)) {
    found = *special;
  } else if (path == "/") {
    found = Kind::kDirectory;
  } else if (!in_folder) {
    found = stat_kind(path);
  } else {
    const Listing& listing = listing_of(folder_of(path, slash));
    if (listing.listed) {
      auto it = listing.names.find(std::string_view(path).substr(slash + 1));
      found = it == listing.names.end() ? Kind::kMissing : it->second;
    } else {
      found = stat_kind(path);
    }
  }
  std::lock_guard guard(shard.lock);
  shard.entries[path].kind = found;
  return found;
}

std::optional<std::string> FileSystemCache::first_file(const std::string& path,
                                                       const std::vector<std::string>& extensions) {
  // An extension without a slash names a file of the same folder, special exactly when the path
  // is: the folder's listing, taken once, answers for all of them.
  const std::size_t slash = path.rfind('/');
  const Listing* listing = nullptr;
  if (slash != std::string::npos && slash + 1 != path.size() && !is_special_path(path)) {
    listing = &listing_of(folder_of(path, slash));
    listing = listing->listed ? listing : nullptr;
  }
  if (listing == nullptr) {
    if (is_file(path)) {
      return path;
    }
    for (const auto& ext : extensions) {
      if (!ext.empty() && is_file(path + ext)) {
        return path + ext;
      }
    }
    return std::nullopt;
  }
  const std::string_view name = std::string_view(path).substr(slash + 1);
  auto listed_file = [&](std::string_view n) {
    auto it = listing->names.find(n);
    return it != listing->names.end() && it->second == Kind::kFile;
  };
  if (listed_file(name)) {
    return path;
  }
  std::string candidate(name);
  for (const auto& ext : extensions) {
    if (ext.empty()) {
      continue;
    }
    if (ext.find('/') != std::string::npos) {
      if (is_file(path + ext)) {
        return path + ext;
      }
      continue;
    }
    candidate.resize(name.size());
    candidate += ext;
    if (listed_file(candidate)) {
      return path + ext;
    }
  }
  return std::nullopt;
}

bool FileSystemCache::may_pass_a_link(const std::string& path) {
  if (path.empty() || path[0] != '/' || path.find("/./") != std::string::npos ||
      path.find("/../") != std::string::npos || path.ends_with("/") ||
      path.find("//") != std::string::npos) {
    return true;
  }
  // The answer for the folders on the way is kept with the folder; the path's own name is
  // looked up in its folder's listing.
  const std::string_view view = path;
  const std::size_t slash = view.rfind('/');
  const std::string_view folder = folder_of(view, slash);
  ListingSlot& slot = slot_of(folder);
  if (!passes_no_link(folder, slot)) {
    return true;
  }
  const Listing& listing = listing_in(slot, folder);
  return !listing.listed ||
         (!listing.links.empty() && listing.links.contains(view.substr(slash + 1)));
}

bool FileSystemCache::passes_no_link(std::string_view folder, ListingSlot& slot) {
  // The folders from `folder` up to the first whose answer is kept (the root passes none), then
  // their answers from the top down. Each reads its parent's listing, as a walk from the root
  // does, and none is read below the first link or unlisted folder.
  std::vector<std::pair<std::string_view, ListingSlot*>> unknown;
  bool clear = true;
  for (std::string_view f = folder; f != "/";) {
    ListingSlot& s = unknown.empty() ? slot : slot_of(f);
    const std::uint8_t kept = s.no_link.load(std::memory_order_acquire);
    if (kept != kNoLinkUnknown) {
      clear = kept == kNoLinkOnTheWay;
      break;
    }
    unknown.emplace_back(f, &s);
    f = folder_of(f, f.rfind('/'));
  }
  for (auto it = unknown.rbegin(); it != unknown.rend(); ++it) {
    if (clear) {
      const std::size_t slash = it->first.rfind('/');
      const Listing& parent = listing_of(folder_of(it->first, slash));
      clear = parent.listed && !parent.links.contains(it->first.substr(slash + 1));
    }
    it->second->no_link.store(clear ? kNoLinkOnTheWay : kLinkOnTheWay,
                              std::memory_order_release);
  }
  return clear;
}

std::string FileSystemCache::real_path(const std::string& path) {
  // A path on which the listings show no link is its own real path, told without an entry of
  // its own.
  if (!is_special_path(path) && !may_pass_a_link(path)) {
    return path;
  }
  Shard& shard = shard_of(path);
  {
    std::lock_guard guard(shard.lock);
    auto it = shard.entries.find(path);
    if (it != shard.entries.end() && it->second.real) {
      return *it->second.real;
    }
  }
  std::string real = path;
  // Inside an archive or a virtual folder the path stays as the manifest gives it.
  if (!is_special_path(path) && may_pass_a_link(path)) {
    system_calls_.fetch_add(1, std::memory_order_relaxed);
    if (auto r = base::real_path(path)) {
      real = std::move(*r);
    }
  }
  std::lock_guard guard(shard.lock);
  shard.entries[path].real = real;
  return real;
}

std::shared_ptr<const std::string> FileSystemCache::read(const std::string& path) {
  Shard& shard = shard_of(path);
  {
    std::lock_guard guard(shard.lock);
    auto it = shard.entries.find(path);
    if (it != shard.entries.end() && it->second.read_done) {
      return it->second.text;
    }
  }
  std::shared_ptr<const std::string> text;
  if (auto special = special_read(path)) {
    text = std::move(*special);
  } else {
    system_calls_.fetch_add(1, std::memory_order_relaxed);
    if (auto r = base::read_file(path); r.has_value()) {
      text = std::make_shared<const std::string>(std::move(*r));
    }
  }
  std::lock_guard guard(shard.lock);
  Entry& e = shard.entries[path];
  e.read_done = true;
  e.text = text;
  return text;
}

std::shared_ptr<const model::JsonValue> FileSystemCache::read_json(const std::string& path) {
  Shard& shard = shard_of(path);
  {
    std::lock_guard guard(shard.lock);
    auto it = shard.entries.find(path);
    if (it != shard.entries.end() && it->second.json_done) {
      return it->second.json;
    }
  }
  std::shared_ptr<const model::JsonValue> json;
  if (kind(path) == Kind::kFile) {
    if (auto text = read(path)) {
      auto parsed = model::parse_json(*text, model::JsonInput::kBytes);
      if (parsed.has_value() && parsed->is_object()) {
        json = std::make_shared<const model::JsonValue>(std::move(*parsed));
      }
    }
  }
  std::lock_guard guard(shard.lock);
  Entry& e = shard.entries[path];
  e.json_done = true;
  e.json = json;
  return json;
}

// ---- tsconfig

std::string strip_json_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  const std::size_t n = text.size();
  // Position in `out` of a comma that may turn out to be trailing.
  std::optional<std::size_t> pending_comma;
  while (i < n) {
    const char c = text[i];
    if (c == '"') {
      pending_comma.reset();
      const std::size_t start = i++;
      while (i < n && text[i] != '"') {
        i += text[i] == '\\' ? 2 : 1;
      }
      i = std::min(i + 1, n);
      out.append(text.substr(start, i - start));
      continue;
    }
    if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      while (i < n && text[i] != '\n') {
        out += ' ';
        ++i;
      }
      continue;
    }
    if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      const std::size_t end = text.find("*/", i + 2);
      const std::size_t stop = end == std::string_view::npos ? n : end + 2;
      for (; i < stop; ++i) {
        out += text[i] == '\n' ? '\n' : ' ';
      }
      continue;
    }
    if (c == ',') {
      pending_comma = out.size();
    } else if ((c == '}' || c == ']') && pending_comma) {
      out[*pending_comma] = ' ';
      pending_comma.reset();
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      pending_comma.reset();
    }
    out += c;
    ++i;
  }
  return out;
}

namespace {

Result<model::JsonValue> read_tsconfig_json(const std::string& file, FileSystemCache& fs) {
  auto text = fs.is_file(file) ? fs.read(file) : nullptr;
  if (!text) {
    return fail(fmt::format("cannot read {}", file));
  }
  auto parsed = model::parse_json(strip_json_comments(*text), model::JsonInput::kBytes);
  if (!parsed.has_value()) {
    return fail(fmt::format("{}: {}", file, parsed.error().message));
  }
  if (!parsed->is_object()) {
    return fail(fmt::format("{}: not a JSON object", file));
  }
  return std::move(*parsed);
}

// The file an "extends" entry names, from the folder of the extending file.
std::optional<std::string> find_extended(std::string_view folder,
                                         std::string_view name,
                                         FileSystemCache& fs) {
  auto try_file = [&](const std::string& p) -> std::optional<std::string> {
    if (fs.is_file(p)) {
      return p;
    }
    if (!p.ends_with(".json") && fs.is_file(p + ".json")) {
      return p + ".json";
    }
    return std::nullopt;
  };
  if (is_relative_specifier(name) || is_absolute(name)) {
    return try_file(join(folder, name));
  }
  // A package name: node_modules folders up the tree.
  auto [pkg, rest] = split_package(name);
  for (std::string dir(folder);; dir = parent_of(dir)) {
    const std::string modules = join(dir, "node_modules");
    if (fs.is_directory(modules)) {
      const std::string base = join(modules, name);
      if (!rest.empty()) {
        if (auto f = try_file(base)) {
          return f;
        }
        if (auto f = try_file(join(base, "tsconfig.json"))) {
          return f;
        }
      } else {
        const std::string pkg_dir = join(modules, pkg);
        auto manifest = fs.read_json(join(pkg_dir, "package.json"));
        if (const auto* t = object_member(manifest.get(), "tsconfig"); t && t->is_string()) {
          if (auto f = try_file(join(pkg_dir, t->as_string()))) {
            return f;
          }
        }
        if (auto f = try_file(join(pkg_dir, "tsconfig.json"))) {
          return f;
        }
      }
    }
    if (dir == "/") {
      return std::nullopt;
    }
  }
}

}  // namespace

Result<TsConfigFacts> load_tsconfig(const std::string& file, FileSystemCache& fs) {
  TsConfigFacts facts;
  facts.file = file;
  // The chain from the file itself to its farthest base, each read once; later files are bases,
  // so a value found nearer wins.
  std::vector<std::pair<std::string, model::JsonValue>> chain;
  std::vector<std::string> queue{file};
  std::set<std::string> seen;
  while (!queue.empty()) {
    if (chain.size() >= kExtendsBudget) {
      return fail(fmt::format("{}: the extends chain is longer than {}", file, kExtendsBudget));
    }
    std::string current = std::move(queue.front());
    queue.erase(queue.begin());
    if (!seen.insert(current).second) {
      return fail(fmt::format("{}: extends itself", current));
    }
    AW_TRY(auto json, read_tsconfig_json(current, fs));
    const std::string folder = parent_of(current);
    std::vector<std::string> bases;
    if (const auto* ext = json.find("extends")) {
      std::vector<std::string_view> names;
      if (ext->is_string()) {
        names.push_back(ext->as_string());
      } else if (ext->is_array()) {
        for (const auto& e : ext->as_array()) {
          if (e.is_string()) {
            names.push_back(e.as_string());
          }
        }
      }
      for (std::string_view name : names) {
        auto found = find_extended(folder, name, fs);
        if (!found && !is_relative_specifier(name) && !is_absolute(name)) {
          // A shared base from a package that is not installed yet: what this file says itself
          // still holds, so it is read without the base rather than refused.
          facts.missing_packages.push_back(fmt::format(
              "{}: the extended configuration \"{}\" is not installed, so its compiler options "
              "are left out; install the dependencies for paths and baseUrl it sets",
              current, name));
          continue;
        }
        if (!found) {
          return fail(
              fmt::format("{}: cannot find the extended configuration \"{}\"", current, name));
        }
        bases.push_back(*found);
      }
    }
    if (current != file) {
      facts.extends.push_back(current);
    }
    // Of several bases, the later ones win over the earlier ones: read them last-first.
    for (auto it = bases.rbegin(); it != bases.rend(); ++it) {
      queue.push_back(*it);
    }
    chain.emplace_back(current, std::move(json));
  }
  bool have_paths = false;
  bool have_conditions = false;
  // "${configDir}" at the start of a path option stands for the folder of the file the build
  // starts from, in whichever file of the chain it is written.
  const std::string config_dir = parent_of(file);
  auto substituted = [&](std::string_view value) -> std::optional<std::string> {
    if (!value.starts_with(kConfigDirTemplate)) {
      return std::nullopt;
    }
    return join(config_dir, "./" + std::string(value.substr(kConfigDirTemplate.size())));
  };
  for (const auto& [current, json] : chain) {
    const std::string folder = parent_of(current);
    const auto* options = json.find("compilerOptions");
    if (options == nullptr || !options->is_object()) {
      continue;
    }
    if (const auto* b = options->find("baseUrl"); b && b->is_string() && !facts.base_url) {
      facts.base_url = substituted(b->as_string()).value_or(join(folder, b->as_string()));
    }
    if (const auto* c = options->find("customConditions"); c && c->is_array() && !have_conditions) {
      have_conditions = true;
      for (const auto& name : c->as_array()) {
        if (name.is_string()) {
          facts.custom_conditions.emplace_back(name.as_string());
        }
      }
    }
    if (const auto* p = options->find("paths"); p && p->is_object() && !have_paths) {
      have_paths = true;
      facts.paths_base = folder;
      for (const auto& m : p->as_object()) {
        std::vector<std::string> targets;
        if (m.value().is_array()) {
          for (const auto& t : m.value().as_array()) {
            if (t.is_string()) {
              targets.push_back(substituted(t.as_string()).value_or(std::string(t.as_string())));
            }
          }
        }
        facts.paths.emplace_back(std::string(m.key()), std::move(targets));
      }
    }
    auto lower = [](std::string_view s) {
      std::string out(s);
      for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
          c = static_cast<char>(c - 'A' + 'a');
        }
      }
      return out;
    };
    if (const auto* m = options->find("module"); m && m->is_string() && !facts.module) {
      facts.module = lower(m->as_string());
    }
    if (const auto* t = options->find("target"); t && t->is_string() && !facts.target) {
      facts.target = lower(t->as_string());
    }
    if (const auto* i = options->find("importsNotUsedAsValues");
        i && i->is_string() && !facts.imports_not_used_as_values) {
      facts.imports_not_used_as_values = lower(i->as_string());
    }
    for (auto [key, slot] : {std::pair{"jsxFactory", &facts.jsx_factory},
                             std::pair{"jsxFragmentFactory", &facts.jsx_fragment_factory},
                             std::pair{"reactNamespace", &facts.react_namespace}}) {
      if (const auto* f = options->find(key); f && f->is_string() && !*slot) {
        *slot = std::string(f->as_string());
      }
    }
    for (auto [key, slot] : {std::pair{"experimentalDecorators", &facts.experimental_decorators},
                             std::pair{"emitDecoratorMetadata", &facts.emit_decorator_metadata},
                             std::pair{"strict", &facts.strict},
                             std::pair{"strictNullChecks", &facts.strict_null_checks},
                             std::pair{"verbatimModuleSyntax", &facts.verbatim_module_syntax},
                             std::pair{"preserveValueImports", &facts.preserve_value_imports}}) {
      if (const auto* b = options->find(key); b && b->is_bool() && !*slot) {
        *slot = b->as_bool();
      }
    }
  }
  if (facts.base_url) {
    facts.paths_base = *facts.base_url;
  }
  if (const auto* refs = chain.front().second.find("references"); refs && refs->is_array()) {
    const std::string folder = parent_of(file);
    for (const auto& r : refs->as_array()) {
      if (const auto* p = object_member(&r, "path"); p && p->is_string()) {
        std::string ref = join(folder, p->as_string());
        if (fs.is_directory(ref)) {
          ref = join(ref, "tsconfig.json");
        }
        facts.references.push_back(std::move(ref));
      }
    }
  }
  return facts;
}

// ---- Package maps

std::vector<std::string> match_package_map(const model::JsonValue& map,
                                           std::string_view subpath,
                                           const std::vector<std::string>& conditions,
                                           ConditionMatch match) {
  const bool imports = subpath.starts_with("#");
  const model::JsonValue* root = &map;
  // An exports value that is not a subpath map stands for the "." entry.
  bool sugar = !map.is_object();
  if (map.is_object() && !imports) {
    sugar = true;
    for (const auto& m : map.as_object()) {
      if (m.key().starts_with(".")) {
        sugar = false;
      }
    }
  }
  const model::JsonValue* target = nullptr;
  std::string star;
  bool folder_rest = false;
  if (sugar) {
    if (imports || subpath != ".") {
      return {};
    }
    target = root;
  } else {
    if (const auto* exact = map.find(subpath); exact && subpath.find('*') == std::string::npos) {
      target = exact;
    } else {
      std::size_t best = 0;
      for (const auto& m : map.as_object()) {
        std::string_view key = m.key();
        const std::size_t s = key.find('*');
        if (s == std::string_view::npos) {
          if (key.ends_with("/") && subpath.starts_with(key) && key.size() > best) {
            // A folder mapping (the older form of a pattern): the rest follows the target.
            best = key.size();
            target = &m.value();
            star = std::string(subpath.substr(key.size()));
            folder_rest = true;
          }
          continue;
        }
        std::string_view prefix = key.substr(0, s);
        std::string_view suffix = key.substr(s + 1);
        if (subpath.size() >= prefix.size() + suffix.size() && subpath.starts_with(prefix) &&
            subpath.ends_with(suffix) && subpath.size() > prefix.size() &&
            prefix.size() + 1 > best) {
          best = prefix.size() + 1;
          target = &m.value();
          star = std::string(
              subpath.substr(prefix.size(), subpath.size() - prefix.size() - suffix.size()));
          folder_rest = false;
        }
      }
    }
  }
  std::vector<std::string> out;
  if (target == nullptr) {
    return out;
  }
  std::vector<const model::JsonValue*> stack{target};
  int budget = kMapBudget;
  while (!stack.empty() && budget-- > 0) {
    const model::JsonValue* v = stack.back();
    stack.pop_back();
    if (v->is_string() && folder_rest) {
      if (v->as_string().ends_with("/")) {
        out.push_back(std::string(v->as_string()) + star);
      }
    } else if (v->is_string()) {
      std::string t(v->as_string());
      for (std::size_t p = t.find('*'); p != std::string::npos; p = t.find('*', p + star.size())) {
        t.replace(p, 1, star);
      }
      out.push_back(std::move(t));
    } else if (v->is_array()) {
      const auto& a = v->as_array();
      for (auto it = a.rbegin(); it != a.rend(); ++it) {
        stack.push_back(&*it);
      }
    } else if (v->is_object()) {
      std::vector<const model::JsonValue*> chosen;
      for (const auto& m : v->as_object()) {
        if (match == ConditionMatch::kAny || m.key() == "default" ||
            std::find(conditions.begin(), conditions.end(), m.key()) != conditions.end()) {
          chosen.push_back(&m.value());
        }
      }
      for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
        stack.push_back(*it);
      }
    }
  }
  return out;
}

std::vector<std::string> unmatched_map_conditions(const model::JsonValue& map,
                                                  const std::vector<std::string>& known) {
  std::set<std::string> out;
  std::vector<const model::JsonValue*> stack{&map};
  int budget = kMapBudget;
  while (!stack.empty() && budget-- > 0) {
    const model::JsonValue* v = stack.back();
    stack.pop_back();
    if (v->is_array()) {
      for (const auto& item : v->as_array()) {
        stack.push_back(&item);
      }
    } else if (v->is_object()) {
      for (const auto& m : v->as_object()) {
        const std::string_view key = m.key();
        // Subpath keys lead to entries; every other key is a condition.
        if (!key.starts_with(".") && !key.starts_with("#") && key != "default" &&
            std::find(known.begin(), known.end(), key) == known.end()) {
          out.emplace(key);
        }
        stack.push_back(&m.value());
      }
    }
  }
  return std::vector<std::string>(out.begin(), out.end());
}

// ---- Resolver

Result<std::shared_ptr<const ModuleResolver>> ModuleResolver::create(
    ModuleResolverSettings settings, std::shared_ptr<FileSystemCache> fs) {
  std::shared_ptr<ModuleResolver> r(new ModuleResolver(std::move(settings), std::move(fs)));
  if (r->settings_.tsconfig_file) {
    AW_TRY(auto facts, load_tsconfig(*r->settings_.tsconfig_file, *r->fs_));
    // The compiler's custom conditions join the configured ones, after them.
    std::vector<std::string>& conditions = r->settings_.condition_names;
    for (const std::string& name : facts.custom_conditions) {
      if (std::find(conditions.begin(), conditions.end(), name) == conditions.end()) {
        conditions.push_back(name);
      }
    }
    r->tsconfig_ = std::move(facts);
    if (r->settings_.tsconfig_references) {
      // References of references too, each project once; one that cannot be read is passed
      // over (its files resolve as the configured project's).
      std::set<std::string> seen{r->tsconfig_->file};
      std::vector<std::string> queue = r->tsconfig_->references;
      for (std::size_t i = 0; i < queue.size() && r->references_.size() < kReferenceBudget; ++i) {
        if (!seen.insert(queue[i]).second) {
          continue;
        }
        auto loaded = load_tsconfig(queue[i], *r->fs_);
        if (!loaded.has_value()) {
          continue;
        }
        queue.insert(queue.end(), loaded->references.begin(), loaded->references.end());
        r->references_.push_back(std::move(*loaded));
      }
    }
  }
  if (r->settings_.plug_and_play_root) {
    AW_TRY(auto manifest, read_pnp_manifest(*r->settings_.plug_and_play_root));
    AW_TRY(r->pnp_, PnpManifest::load(manifest));
  }
  return std::shared_ptr<const ModuleResolver>(std::move(r));
}

std::optional<std::string> ModuleResolver::finish(std::string path) const {
  if (settings_.follow_symlinks) {
    return fs_->real_path(path);
  }
  return path;
}

std::optional<std::string> ModuleResolver::load_as_file(const std::string& path) const {
  return fs_->first_file(path, settings_.extensions);
}

std::optional<std::string> ModuleResolver::load_as_directory(const std::string& path) const {
  if (!fs_->is_directory(path)) {
    return std::nullopt;
  }
  auto manifest = fs_->read_json(join(path, "package.json"));
  for (const auto& field : settings_.main_fields) {
    const auto* main = object_member(manifest.get(), field);
    if (main == nullptr || !main->is_string() || main->as_string().empty()) {
      continue;
    }
    const std::string target = join(path, main->as_string());
    if (target == path) {
      continue;
    }
    if (auto f = load_as_file(target)) {
      return f;
    }
    if (fs_->is_directory(target)) {
      for (const auto& index : settings_.main_files) {
        if (auto f = load_as_file(join(target, index))) {
          return f;
        }
      }
    }
  }
  for (const auto& index : settings_.main_files) {
    if (auto f = load_as_file(join(path, index))) {
      return f;
    }
  }
  return std::nullopt;
}

std::optional<std::string> ModuleResolver::resolve_path(const std::string& path) const {
  if (auto f = load_as_file(path)) {
    return f;
  }
  return load_as_directory(path);
}

std::optional<std::string> ModuleResolver::apply_alias_fields(const std::string& path,
                                                              int budget) const {
  if (settings_.alias_fields.empty()) {
    return path;
  }
  // The nearest package.json above the file decides.
  for (std::string dir = parent_of(path);; dir = parent_of(dir)) {
    auto manifest = fs_->read_json(join(dir, "package.json"));
    if (manifest) {
      for (const auto& field : settings_.alias_fields) {
        const auto* map = object_member(manifest.get(), field);
        if (map == nullptr || !map->is_object()) {
          continue;
        }
        const std::string rel = "./" + relative_path(dir, path);
        std::string_view ext = split_source_extension(rel);
        const std::string stem = rel.substr(0, rel.size() - ext.size());
        for (const std::string& key : {rel, stem}) {
          const auto* to = map->find(key);
          if (to == nullptr) {
            continue;
          }
          if (to->is_bool() && !to->as_bool()) {
            return std::nullopt;
          }
          if (to->is_string() && budget > 0) {
            auto target = resolve_at(dir, to->as_string(), budget - 1);
            return target;
          }
        }
      }
      return path;
    }
    if (dir == "/") {
      return path;
    }
  }
}

const TsConfigFacts* ModuleResolver::project_of(std::string_view directory) const {
  const TsConfigFacts* best = tsconfig_ ? &*tsconfig_ : nullptr;
  std::size_t best_length = 0;
  for (const TsConfigFacts& project : references_) {
    const std::string folder = parent_of(project.file);
    const bool holds = directory == folder ||
                       (directory.starts_with(folder) &&
                        (folder == "/" || directory[folder.size()] == '/'));
    if (holds && folder.size() >= best_length) {
      best = &project;
      best_length = folder.size();
    }
  }
  return best;
}

std::optional<std::string> ModuleResolver::resolve_tsconfig_paths(
    std::string_view directory, std::string_view specifier) const {
  const TsConfigFacts* project = project_of(directory);
  if (project == nullptr) {
    return std::nullopt;
  }
  // The key with the longest prefix before its "*" wins; an exact key wins over all.
  const std::vector<std::string>* targets = nullptr;
  std::string star;
  std::size_t best = 0;
  for (const auto& [key, list] : project->paths) {
    const std::size_t s = key.find('*');
    if (s == std::string::npos) {
      if (key == specifier) {
        targets = &list;
        star.clear();
        break;
      }
      continue;
    }
    std::string_view prefix = std::string_view(key).substr(0, s);
    std::string_view suffix = std::string_view(key).substr(s + 1);
    if (specifier.size() >= prefix.size() + suffix.size() && specifier.starts_with(prefix) &&
        specifier.ends_with(suffix) && (targets == nullptr || prefix.size() + 1 > best)) {
      best = prefix.size() + 1;
      targets = &list;
      star = std::string(
          specifier.substr(prefix.size(), specifier.size() - prefix.size() - suffix.size()));
    }
  }
  if (targets != nullptr) {
    for (std::string t : *targets) {
      if (const std::size_t p = t.find('*'); p != std::string::npos) {
        t.replace(p, 1, star);
      }
      if (auto f = resolve_path(join(project->paths_base, t))) {
        return f;
      }
    }
  }
  if (project->base_url) {
    return resolve_path(join(*project->base_url, specifier));
  }
  return std::nullopt;
}

std::optional<std::string> ModuleResolver::resolve_imports(std::string_view directory,
                                                           std::string_view specifier,
                                                           int budget) const {
  for (std::string dir(directory);; dir = parent_of(dir)) {
    auto manifest = fs_->read_json(join(dir, "package.json"));
    if (manifest) {
      const auto* map = object_member(manifest.get(), "imports");
      if (map == nullptr) {
        return std::nullopt;
      }
      // The first valid target decides, as for exports: a later entry of a fallback array
      // stands in for an invalid target, not for a missing file.
      for (const std::string& t : match_package_map(*map, specifier, settings_.condition_names,
                                                    settings_.condition_match)) {
        if (t.starts_with("./")) {
          return load_as_file(join(dir, t));
        }
        if (!t.starts_with("#") && !t.starts_with("../") && !is_absolute(t)) {
          return budget > 0 ? resolve_bare(dir, t, budget - 1) : std::nullopt;
        }
      }
      return std::nullopt;
    }
    if (dir == "/") {
      return std::nullopt;
    }
  }
}

std::optional<std::string> ModuleResolver::resolve_in_package(const std::string& package_dir,
                                                              std::string_view rest,
                                                              int budget) const {
  if (!settings_.exports_fields.empty()) {
    auto manifest = fs_->read_json(join(package_dir, "package.json"));
    for (const auto& field : settings_.exports_fields) {
      const auto* map = object_member(manifest.get(), field);
      if (map == nullptr) {
        continue;
      }
      // A package with an exports map answers only through it, with the first valid target:
      // a later entry of a fallback array stands in for an invalid target, not a missing file.
      const std::string subpath = rest.empty() ? "." : "." + std::string(rest);
      for (const std::string& t : match_package_map(*map, subpath, settings_.condition_names,
                                                    settings_.condition_match)) {
        if (t.starts_with("./")) {
          const std::string target = join(package_dir, t);
          return fs_->is_file(target) ? target : std::string();
        }
      }
      return std::string();
    }
  }
  if (auto f = resolve_path(rest.empty() ? package_dir : join(package_dir, "." + std::string(rest)))) {
    return apply_alias_fields(*f, budget);
  }
  return std::nullopt;
}

std::optional<std::string> ModuleResolver::resolve_self_reference(std::string_view directory,
                                                                  std::string_view package,
                                                                  std::string_view rest,
                                                                  int budget) const {
  if (settings_.exports_fields.empty()) {
    return std::nullopt;
  }
  // The nearest package.json alone decides, as in Node: a package further up does not answer
  // for a nested one, even when the nested one has no exports map.
  for (std::string dir(directory);; dir = parent_of(dir)) {
    const std::string manifest_path = join(dir, "package.json");
    if (fs_->is_file(manifest_path)) {
      auto manifest = fs_->read_json(manifest_path);
      const auto* name = object_member(manifest.get(), "name");
      if (name == nullptr || !name->is_string() || name->as_string() != package) {
        return std::nullopt;
      }
      // An exports field that is null counts as none, as in Node.
      const bool has_map =
          std::any_of(settings_.exports_fields.begin(), settings_.exports_fields.end(),
                      [&](const std::string& field) {
                        const auto* map = object_member(manifest.get(), field);
                        return map != nullptr && !map->is_null();
                      });
      if (!has_map) {
        return std::nullopt;
      }
      return resolve_in_package(dir, rest, budget);
    }
    if (dir == "/") {
      return std::nullopt;
    }
  }
}

ModuleResolver::ModuleFolderProbes& ModuleResolver::probes_of(std::string_view directory,
                                                             std::size_t levels) const {
  ProbeShard& shard = probes_[TextHash{}(directory) % probes_.size()];
  std::lock_guard guard(shard.lock);
  auto it = shard.by_directory.find(directory);
  if (it == shard.by_directory.end()) {
    auto made = std::make_unique<ModuleFolderProbes>();
    made->levels =
        std::vector<std::atomic<std::uint8_t>>(settings_.module_folders.size() * levels);
    it = shard.by_directory.emplace(std::string(directory), std::move(made)).first;
  }
  return *it->second;
}

std::optional<std::string> ModuleResolver::resolve_bare(std::string_view directory,
                                                        std::string_view specifier,
                                                        int budget) const {
  if (auto f = resolve_tsconfig_paths(directory, specifier)) {
    return f;
  }
  // A bare name that an alias field of the nearest package.json maps.
  if (!settings_.alias_fields.empty()) {
    for (std::string dir(directory);; dir = parent_of(dir)) {
      if (auto manifest = fs_->read_json(join(dir, "package.json"))) {
        for (const auto& field : settings_.alias_fields) {
          const auto* to = object_member(object_member(manifest.get(), field), specifier);
          if (to != nullptr && to->is_bool() && !to->as_bool()) {
            return std::nullopt;
          }
          if (to != nullptr && to->is_string() && budget > 0 && to->as_string() != specifier) {
            return resolve_at(dir, to->as_string(), budget - 1);
          }
        }
        break;
      }
      if (dir == "/") {
        break;
      }
    }
  }
  // Plain names rather than a structured binding: the lambda below captures them.
  const auto split = split_package(specifier);
  const std::string_view package = split.first;
  const std::string_view rest = split.second;
  if (auto self = resolve_self_reference(directory, package, rest, budget)) {
    if (self->empty()) {
      return std::nullopt;
    }
    return std::move(*self);
  }
  // Plug'n'Play: a package folder that the manifest maps the name to answers alone (its links
  // are not followed); a folder outside the map, or a name the package does not declare, goes
  // on to the module folders.
  if (pnp_) {
    const auto lookup = pnp_->resolve_to_unqualified(package, directory);
    using Kind = PnpManifest::Lookup::Kind;
    if (lookup.kind == Kind::kMissing) {
      return std::nullopt;
    }
    if (lookup.kind == Kind::kFound) {
      auto f = resolve_in_package(lookup.folder, rest, budget);
      if (!f || f->empty()) {
        return std::nullopt;
      }
      return std::move(*f);
    }
  }
  auto try_folder = [&](const std::string& modules) -> std::optional<std::string> {
    if (!fs_->is_directory(modules)) {
      return std::nullopt;
    }
    return resolve_in_package(join(modules, package), rest, budget);
  };
  // Each folder up the tree is a view of `directory` (what `parent_of` gives, step by step). A
  // normal directory joins a plain folder name by concatenation into one reused text. A bare
  // name that no folder holds takes a probe of each module folder at every level: the answers
  // are kept for the directory, so later names from it probe only the levels no walk reached.
  const bool normal_directory = absolute_normalized_path("/", directory) == directory;
  std::size_t levels = 1;
  for (std::string_view dir = directory; dir != "/"; dir = parent_view(dir)) {
    ++levels;
  }
  ModuleFolderProbes& known = probes_of(directory, levels);
  std::string probe;
  for (std::size_t f = 0; f < settings_.module_folders.size(); ++f) {
    const std::string& folder = settings_.module_folders[f];
    if (is_absolute(folder)) {
      if (auto found = try_folder(folder)) {
        return found->empty() ? std::nullopt : found;
      }
      continue;
    }
    const bool concatenate = normal_directory && is_plain_folder_name(folder);
    // A module folder inside an earlier one ("node_modules/@types" in "node_modules") is no
    // folder at a level where the earlier one is none, which that one's walk has told already.
    std::optional<std::size_t> inside;
    for (std::size_t g = 0; g < f && concatenate; ++g) {
      const std::string& outer = settings_.module_folders[g];
      if (folder.size() > outer.size() && folder.starts_with(outer) &&
          folder[outer.size()] == '/' && is_plain_folder_name(outer)) {
        inside = g;
        break;
      }
    }
    std::size_t level = 0;
    for (std::string_view dir = directory;; dir = parent_view(dir), ++level) {
      // A module folder is not searched inside another folder of the same name.
      if (!ends_with_component(dir, folder)) {
        std::atomic<std::uint8_t>& answer = known.levels[f * levels + level];
        std::uint8_t is_folder = answer.load(std::memory_order_relaxed);
        if (is_folder == kProbeUnknown && inside &&
            known.levels[*inside * levels + level].load(std::memory_order_relaxed) ==
                kProbeNone) {
          is_folder = kProbeNone;
          answer.store(is_folder, std::memory_order_relaxed);
        }
        // The probe's path is made only for a level that is asked or searched.
        if (is_folder != kProbeNone) {
          if (concatenate) {
            probe.assign(dir == "/" ? std::string_view() : dir);
            probe += '/';
            probe += folder;
          } else {
            probe = join(dir, folder);
          }
        }
        if (is_folder == kProbeUnknown) {
          is_folder = fs_->is_directory(probe) ? kProbeFolder : kProbeNone;
          answer.store(is_folder, std::memory_order_relaxed);
        }
        if (is_folder == kProbeFolder) {
          if (auto found = resolve_in_package(join(probe, package), rest, budget)) {
            return found->empty() ? std::nullopt : found;
          }
        }
      }
      if (dir == "/") {
        break;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> ModuleResolver::resolve_at(std::string_view directory,
                                                      std::string_view specifier,
                                                      int budget) const {
  if (specifier.empty()) {
    return std::nullopt;
  }
  // Webpack aliases rewrite the specifier first.
  for (const auto& alias : settings_.webpack_aliases) {
    std::string_view key = alias.key;
    bool hit = false;
    std::string_view tail;
    if (key.ends_with("$")) {
      key.remove_suffix(1);
      hit = specifier == key;
    } else if (specifier == key) {
      hit = true;
    } else if (specifier.starts_with(key) && specifier.size() > key.size() &&
               specifier[key.size()] == '/') {
      hit = true;
      tail = specifier.substr(key.size());
    }
    if (!hit) {
      continue;
    }
    for (const auto& target : alias.targets) {
      if (!target) {
        return std::nullopt;  // ignored module
      }
      std::string rewritten = *target + std::string(tail);
      if (rewritten == specifier || budget <= 0) {
        continue;
      }
      if (auto f = resolve_at(directory, rewritten, budget - 1)) {
        return f;
      }
    }
    return std::nullopt;
  }
  if (is_relative_specifier(specifier) || is_absolute(specifier)) {
    const std::string path = join(directory, specifier);
    const bool folder_only = specifier.ends_with("/") || specifier == "." || specifier == "..";
    auto f = folder_only ? load_as_directory(path) : resolve_path(path);
    if (!f) {
      return std::nullopt;
    }
    return apply_alias_fields(*f, budget);
  }
  if (specifier.starts_with("#")) {
    return resolve_imports(directory, specifier, budget);
  }
  return resolve_bare(directory, specifier, budget);
}

std::optional<std::string> ModuleResolver::resolve(std::string_view directory,
                                                   std::string_view specifier) const {
  // A query travels with the target.
  std::string_view query;
  if (const std::size_t q = specifier.find('?'); q != std::string_view::npos) {
    query = specifier.substr(q);
    specifier = specifier.substr(0, q);
  }
  const auto resolve_here = [&]() -> std::optional<std::string> {
    if (auto f = resolve_at(directory, specifier, kRewriteBudget)) {
      return finish(std::move(*f));
    }
    return std::nullopt;
  };
  std::optional<std::string> done;
  if ((is_relative_specifier(specifier) || is_absolute(specifier)) &&
      settings_.webpack_aliases.empty() && settings_.alias_fields.empty()) {
    // A path specifier without aliases to rewrite it costs a few look-ups in listings already
    // kept, less than keeping its answer: most (folder, path) pairs are asked once, since every
    // folder names its neighbours by its own way up to them.
    done = resolve_here();
  } else {
    // Files of one folder import the same names over and over: each (folder, specifier) is
    // resolved once per resolver.
    std::string key;
    key.reserve(directory.size() + 1 + specifier.size());
    key.append(directory).append(1, '\0').append(specifier);
    ResultShard& shard = results_[std::hash<std::string>{}(key) % results_.size()];
    bool known = false;
    {
      std::lock_guard guard(shard.lock);
      if (auto it = shard.results.find(key); it != shard.results.end()) {
        done = it->second;
        known = true;
      }
    }
    if (!known) {
      done = resolve_here();
      std::lock_guard guard(shard.lock);
      shard.results.try_emplace(std::move(key), done);
    }
  }
  if (done) {
    *done += query;
  }
  return done;
}

}  // namespace aw::ts
