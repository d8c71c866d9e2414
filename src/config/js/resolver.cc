// The sandbox's module resolver and reader. Every call probes the file system afresh; the
// prelude's CommonJS cache and the engine's module registry keep what was loaded.
#include "config/js/resolver.h"

#include <sys/stat.h>

#include <array>
#include <cctype>

#include "config/js/paths.h"
#include "config/js/presets.h"
#include "model/json_reader.h"

namespace aw::config::js {

namespace {

// Marks a module id that stands for a bundled preset instead of a path on disk. The resolver hands
// out such ids, read_sandbox_target strips the prefix to find the text, and a `from` that begins
// with it switches resolution to the preset table.
constexpr std::string_view kPresetPrefix = "aw:vz-preset/";
constexpr std::string_view kPresetPackage = "voduvovuru-zarevad/configs/";

// Names are compared with the whole specifier, which is why "fs/promises" needs its own entry.
// "path" and "url" are absent because they are answered before this table is consulted. Keep the
// array size equal to the number of names: a larger size would add empty entries, and those would
// match an empty specifier.
constexpr std::array<std::string_view, 41> kNodeBuiltins = {
    "assert",      "async_hooks",
    "buffer",      "child_process",
    "cluster",     "console",
    "constants",   "crypto",
    "dgram",       "diagnostics_channel",
    "dns",         "domain",
    "events",      "fs",
    "fs/promises", "http",
    "http2",       "https",
    "inspector",   "module",
    "net",         "os",
    "perf_hooks",  "process",
    "punycode",    "querystring",
    "readline",    "repl",
    "stream",      "string_decoder",
    "sys",         "timers",
    "tls",         "trace_events",
    "tty",         "util",
    "v8",          "vm",
    "wasi",        "worker_threads",
    "zlib",
};

std::string_view mode_word(SandboxMode mode) {
  return mode == SandboxMode::kConfiguration ? "configuration" : "reporter";
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  // A std::string can hold a NUL byte, but stat stops reading at it and would test a shorter path
  // than the one given. Such paths count as missing.
  return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0 &&
         S_ISREG(st.st_mode);
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0 &&
         S_ISDIR(st.st_mode);
}

std::string slashes(std::string text) {
  for (char& c : text) {
    if (c == '\\') {
      c = '/';
    }
  }
  return text;
}

// The text of a Resolution depends on its flag: on success it is a module id, a path or the source
// that was read, and on refusal it is the message.
Resolution found(std::string text) {
  return Resolution{true, std::move(text)};
}
Resolution refused(std::string text) {
  return Resolution{false, std::move(text)};
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Tells whether one piece of an exports target or pattern capture is empty, ".", ".." or
// "node_modules", in any letter case and also when percent-encoded. Dots, underscores and letters
// are the only characters decoded, because the refused names contain nothing else. "%2E%2e"
// becomes ".." and "n%6Fde_modules" becomes "node_modules"; both are invalid.
bool segment_is_invalid(std::string_view raw) {
  std::string seg;
  for (char c : raw) {
    seg.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  // Replaces in one pass and does not scan its own output again, so "%%2e2e" becomes "%.2e" and is
  // not reduced further.
  auto replace = [&seg](std::string_view what, std::string_view with) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = seg.find(what, from)) != std::string::npos;
         from = at + what.size()) {
      out.append(seg, from, at - from).append(with);
    }
    out.append(seg, from, std::string::npos);
    seg = std::move(out);
  };
  replace("%2e", ".");
  replace("%5f", "_");
  std::string decoded;
  for (std::size_t i = 0; i < seg.size(); ++i) {
    // The bound keeps both digits inside the string. "%6e" gives 6 * 16 + 14 = 110, the letter n,
    // and the index then skips the two digits. A "%" without two hex digits, or one that encodes
    // something other than a letter, is copied as it stands.
    if (seg[i] == '%' && i + 2 < seg.size() && hex_value(seg[i + 1]) >= 0 &&
        hex_value(seg[i + 2]) >= 0) {
      int code = hex_value(seg[i + 1]) * 16 + hex_value(seg[i + 2]);
      if (std::isalpha(code)) {
        decoded.push_back(static_cast<char>(std::tolower(code)));
        i += 2;
        continue;
      }
    }
    decoded.push_back(seg[i]);
  }
  return decoded.empty() || decoded == "." || decoded == ".." || decoded == "node_modules";
}

// The package name of a bare specifier (up to the first "/", or the second for a scope) and
// its subpath ("." or "./rest").
std::pair<std::string_view, std::string> split_package(std::string_view specifier) {
  std::size_t cut = specifier.find('/');
  // For "@s/pkg/sub" the first slash is at 2 and the second at 6, giving the name "@s/pkg" and the
  // subpath "./sub".
  if (!specifier.empty() && specifier.front() == '@' && cut != std::string_view::npos) {
    cut = specifier.find('/', cut + 1);
  }
  if (cut == std::string_view::npos) {
    return {specifier, "."};
  }
  std::string_view rest = specifier.substr(cut + 1);
  // The returned name is a view into the specifier, which must outlive it. A trailing slash leaves
  // nothing behind it, so "pkg/" has the subpath "." just like "pkg".
  return {specifier.substr(0, cut), rest.empty() ? std::string(".") : "./" + std::string(rest)};
}

}  // namespace

// Keeps a copy of the message in the loader so that find_refusal can recover it later, and returns
// it for the Resolution. Built-in modules and specifiers outside the repository go through here;
// unknown presets and modules that were not found are refused without being recorded.
std::string record_refusal(SandboxLoader& loader, std::string message) {
  loader.refusals.insert(message);
  return message;
}

// Looks for a recorded refusal that contains the given text, not the other way round. An empty
// text matches as soon as anything is recorded.
std::optional<std::string> find_refusal(const SandboxLoader& loader, std::string_view text) {
  for (const std::string& refusal : loader.refusals) {
    if (refusal.find(text) != std::string::npos) {
      return refusal;
    }
  }
  return std::nullopt;
}

// Turns a preset name into its module id by looking in the table alone, without touching the disk.
// The exact name is tried before the one with ".cjs" added: "./recommended" loses its "./",
// misses, and then matches "recommended.cjs".
std::optional<std::string> builtin_preset_target(std::string_view name) {
  while (name.starts_with("./")) {
    name.remove_prefix(2);
  }
  if (find_builtin_preset(name)) {
    return std::string(kPresetPrefix) + std::string(name);
  }
  std::string with_ext = std::string(name) + ".cjs";
  if (find_builtin_preset(with_ext)) {
    return std::string(kPresetPrefix) + with_ext;
  }
  return std::nullopt;
}

// Splits on both kinds of slash. Since an empty piece is invalid, so are an empty text, a doubled
// slash and a trailing one: "lib/" splits into "lib" and "".
bool has_invalid_target_segment(std::string_view text) {
  std::size_t pos = 0;
  while (true) {
    std::size_t end = text.find_first_of("/\\", pos);
    std::string_view seg =
        text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (segment_is_invalid(seg)) {
      return true;
    }
    if (end == std::string_view::npos) {
      return false;
    }
    pos = end + 1;
  }
}

// A folder outside the repository, an unreadable file, malformed JSON and JSON that is not an
// object all give nullopt. Callers therefore treat a broken manifest as if there were none.
std::optional<model::JsonObject> read_package_manifest(const SandboxLoader& loader,
                                                       std::string_view folder) {
  std::string canonical = sandbox_canonical_path(folder);
  if (!path_inside(canonical, loader.root) || !is_directory(canonical)) {
    return std::nullopt;
  }
  ReadOutcome text = read_text_file(path_join(canonical, "package.json"));
  if (!text.ok) {
    return std::nullopt;
  }
  auto value = model::parse_json(text.text);
  if (!value.has_value() || !value->is_object()) {
    return std::nullopt;
  }
  return std::move(*value).take_object();
}

// Tries the path as given, then the "main" of a folder's manifest, then added extensions, then
// index files, and stops at the first hit. With both lib.js and lib/index.js present, "lib" gives
// lib.js, unless lib/package.json has a "main" that names a file.
std::optional<std::string> resolve_file_candidates(const SandboxLoader& loader,
                                                   std::string_view path) {
  std::string base(path);
  auto try_file = [&loader](const std::string& candidate) -> std::optional<std::string> {
    if (!is_regular_file(candidate)) {
      return std::nullopt;
    }
    std::string canonical = sandbox_canonical_path(candidate);
    // The check applies to the canonical path, not to the spelling that was probed. That canonical
    // form is also what is returned. A file outside the root counts as a miss, so the search goes
    // on with the next candidate.
    if (!path_inside(canonical, loader.root)) {
      return std::nullopt;
    }
    return canonical;
  };
  if (auto hit = try_file(base)) {
    return hit;
  }
  if (is_directory(base) && path_inside(sandbox_canonical_path(base), loader.root)) {
    if (auto manifest = read_package_manifest(loader, base)) {
      const model::JsonValue* main = manifest->find("main");
      if (main && main->is_string()) {
        // "main" has to name the file exactly, since no extension is added to it here. When it
        // leads nowhere, the search carries on with the extensions.
        if (auto hit = try_file(normalize_path_lexically(path_join(base, main->as_string())))) {
          return hit;
        }
      }
    }
  }
  for (std::string_view ext : {".js", ".cjs", ".mjs", ".json"}) {
    if (auto hit = try_file(base + std::string(ext))) {
      return hit;
    }
  }
  for (std::string_view index : {"index.js", "index.cjs", "index.json"}) {
    if (auto hit = try_file(path_join(base, index))) {
      return hit;
    }
  }
  return std::nullopt;
}

// Reduces an exports value to one "./" target. A string must start with "./" and have no invalid
// segment, an array yields its first usable element, and null or a number yields nothing.
std::optional<std::string> resolve_export_conditions(const model::JsonValue& value) {
  if (value.is_string()) {
    std::string_view s = value.as_string();
    if (s.size() > 1 && s.starts_with("./") && !has_invalid_target_segment(s.substr(2))) {
      return std::string(s);
    }
    return std::nullopt;
  }
  if (value.is_array()) {
    for (const model::JsonValue& element : value.as_array()) {
      if (auto target = resolve_export_conditions(element)) {
        return target;
      }
    }
    return std::nullopt;
  }
  if (value.is_object()) {
    // This list sets the priority, not the order of keys in the manifest: { "default": "./d.js",
    // "require": "./r.cjs" } gives "./r.cjs". A condition whose value yields no target falls
    // through to the next one.
    for (std::string_view key : {"import", "require", "node", "default"}) {
      if (const model::JsonValue* member = value.find(key)) {
        if (auto target = resolve_export_conditions(*member)) {
          return target;
        }
      }
    }
  }
  return std::nullopt;
}

// Maps a subpath through a manifest's "exports". An exact key wins over patterns, and its result
// is final even when it yields no target.
std::optional<std::string> resolve_package_exports(const model::JsonValue& exports,
                                                   std::string_view subpath) {
  bool subpath_map = false;
  if (exports.is_object()) {
    for (const model::JsonMember& member : exports.as_object()) {
      if (member.key().starts_with(".")) {
        subpath_map = true;
        break;
      }
    }
  }
  // Without a key starting with ".", the whole value describes the package's main entry, so a
  // deeper subpath has no target. Past this block the value is known to be an object, which
  // as_object below relies on.
  if (!subpath_map) {
    if (subpath != ".") {
      return std::nullopt;
    }
    return resolve_export_conditions(exports);
  }
  const model::JsonObject& map = exports.as_object();
  if (const model::JsonValue* exact = map.find(subpath)) {
    return resolve_export_conditions(*exact);
  }
  const model::JsonMember* best = nullptr;
  std::size_t best_prefix = 0;
  std::string_view capture;
  for (const model::JsonMember& member : map) {
    std::string_view key = member.key();
    std::size_t star = key.find('*');
    if (star == std::string_view::npos) {
      continue;
    }
    std::string_view prefix = key.substr(0, star);
    std::string_view suffix = key.substr(star + 1);
    // The length test stops prefix and suffix from sharing characters: "./a*a" needs at least
    // four, so "./a" does not match. It also keeps the capture length computed below from wrapping
    // below zero.
    if (subpath.size() < prefix.size() + suffix.size() || !subpath.starts_with(prefix) ||
        !subpath.ends_with(suffix)) {
      continue;
    }
    if (best == nullptr || prefix.size() >= best_prefix) {
      best = &member;
      best_prefix = prefix.size();
      capture = subpath.substr(prefix.size(), subpath.size() - prefix.size() - suffix.size());
    }
  }
  // The capture comes from the specifier, so it is checked before it goes into the target;
  // otherwise ".." could climb out of the folder the pattern names. An empty capture is refused
  // too: "./lib*" does not serve "./lib".
  if (best == nullptr || has_invalid_target_segment(capture)) {
    return std::nullopt;
  }
  auto target = resolve_export_conditions(best->value());
  if (!target) {
    return std::nullopt;
  }
  std::string out;
  for (char c : *target) {
    if (c == '*') {
      out.append(capture);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Export targets go through the same candidate search as plain paths, so they get the same
// extension and index lookup and must also lie inside the repository.
std::optional<std::string> resolve_export_target(const SandboxLoader& loader,
                                                 std::string_view folder,
                                                 std::string_view target) {
  return resolve_file_candidates(loader, normalize_path_lexically(path_join(folder, target)));
}

// The order of the steps decides which meaning a name has: the sandbox's own modules, then Node
// built-ins, then bundled presets, and files on disk last.
Resolution resolve_sandbox_specifier(SandboxLoader& loader,
                                     std::string_view from,
                                     std::string_view specifier) {
  std::string_view bare = specifier;
  if (bare.starts_with("node:")) {
    bare.remove_prefix(5);
  }
  if (bare == "url") {
    return found("aw:url");
  }
  if (bare == "path" || bare == "path/posix") {
    return found("aw:path");
  }
  // A "node:" specifier that gets this far is refused even if its name is not in the table. A bare
  // name such as "fs" is refused before node_modules is searched, so a package folder of that name
  // cannot be reached by it.
  bool builtin = specifier.starts_with("node:");
  for (std::string_view name : kNodeBuiltins) {
    builtin = builtin || specifier == name;
  }
  if (builtin) {
    std::string message =
        loader.mode == SandboxMode::kConfiguration
            ? "`" + std::string(specifier) +
                  "` is not available in the configuration sandbox (no filesystem, network or "
                  "process access, ADR-0006); run with --config-via-node to evaluate this "
                  "configuration with Node"
            : "`" + std::string(specifier) +
                  "` is not available in the reporter sandbox (no filesystem, network or "
                  "process access, ADR-0006)";
    return refused(record_refusal(loader, std::move(message)));
  }
  // An unknown name under this prefix is refused at once, with no search of node_modules for an
  // installed package of the same name.
  if (specifier.size() > 26 && specifier.starts_with(kPresetPackage)) {
    if (auto target = builtin_preset_target(specifier.substr(kPresetPackage.size()))) {
      return found(std::move(*target));
    }
    return refused("`" + std::string(specifier) + "` is not a bundled voduvovuru-zarevad preset");
  }
  // Within a preset, specifiers are relative to the preset's own folder: "../recommended" from
  // "rules/no-circular.cjs" normalizes to "recommended" and finds "recommended.cjs". Both outcomes
  // return here, so a preset does not reach files on disk.
  if (from.starts_with(kPresetPrefix)) {
    std::string_view rest = from.substr(kPresetPrefix.size());
    std::optional<std::string> parent = path_parent(rest);
    std::string joined = parent ? path_join(*parent, specifier) : std::string(specifier);
    if (auto target = builtin_preset_target(normalize_path_lexically(joined))) {
      return found(std::move(*target));
    }
    return refused("`" + std::string(specifier) + "` is not a bundled voduvovuru-zarevad preset");
  }
  std::string word(mode_word(loader.mode));
  std::optional<std::string> from_parent = path_parent(from);
  std::string base =
      sandbox_canonical_path(normalize_path_lexically(from_parent ? *from_parent : loader.root));
  // The importing folder is checked as well as the target, because the searches below start from
  // it.
  if (!path_inside(base, loader.root)) {
    return refused(record_refusal(loader, "`" + std::string(specifier) + "` was asked for from " +
                                              std::string(from) +
                                              ", which is outside the repository; the " + word +
                                              " sandbox reads only files inside the repository, " +
                                              loader.root + " (ADR-0006)"));
  }
  std::optional<std::string> hit;
  if (!specifier.empty() && (specifier.front() == '.' || specifier.front() == '/')) {
    std::string path = normalize_path_lexically(path_join(base, specifier));
    // This test comes before any probing, so a specifier that climbs out gets a recorded refusal
    // whether or not the file exists. resolve_file_candidates checks again on canonical paths.
    if (!path_inside(path, loader.root)) {
      return refused(
          record_refusal(loader, "`" + std::string(specifier) + "` from " + std::string(from) +
                                     " is outside the repository; the " + word +
                                     " sandbox reads only files inside the repository, " +
                                     loader.root + " (ADR-0006)"));
    }
    hit = resolve_file_candidates(loader, path);
  } else {
    auto [name, subpath] = split_package(specifier);
    // Searches node_modules from the importing folder upwards until something is found. Folders
    // outside the root are skipped, not searched.
    for (std::optional<std::string> d = base; d && !hit; d = path_parent(*d)) {
      if (!path_inside(*d, loader.root)) {
        continue;
      }
      std::string package = path_join(path_join(*d, "node_modules"), name);
      auto manifest = read_package_manifest(loader, package);
      const model::JsonValue* exports = manifest ? manifest->find("exports") : nullptr;
      // Once a manifest has "exports", it alone decides what the package offers. A subpath it does
      // not map is not looked up as a plain file there, and the walk goes on to the next folder
      // up.
      if (exports) {
        if (auto target = resolve_package_exports(*exports, subpath)) {
          hit = resolve_export_target(loader, package, *target);
        }
      } else {
        hit = resolve_file_candidates(loader, path_join(path_join(*d, "node_modules"), specifier));
      }
    }
    // Lets a package refer to itself by name. With the name "p" and exports { "./x": "./src/x.js"
    // }, a file inside it can ask for "p/x".
    if (!hit) {
      for (std::optional<std::string> d = base; d; d = path_parent(*d)) {
        if (!path_inside(*d, loader.root)) {
          continue;
        }
        auto manifest = read_package_manifest(loader, *d);
        if (!manifest) {
          continue;
        }
        const model::JsonValue* own = manifest->find("name");
        const model::JsonValue* exports = manifest->find("exports");
        if (own && own->is_string() && own->as_string() == name && exports) {
          if (auto target = resolve_package_exports(*exports, subpath)) {
            hit = resolve_export_target(loader, *d, *target);
          }
        }
        // The nearest readable manifest settles the matter, even if its name differs or it has no
        // "exports". Manifests further up are not consulted.
        break;
      }
    }
  }
  if (!hit) {
    return refused("cannot find `" + std::string(specifier) + "` from " + std::string(from) +
                   " inside the repository");
  }
  return found(slashes(std::move(*hit)));
}

// Returns the source for an id or path that resolve_sandbox_specifier produced. Presets come from
// the embedded table and do not appear in files_read.
Resolution read_sandbox_target(SandboxLoader& loader, std::string_view target) {
  if (target.starts_with(kPresetPrefix)) {
    std::string_view rest = target.substr(kPresetPrefix.size());
    if (const BuiltinPreset* preset = find_builtin_preset(rest)) {
      return found(std::string(preset->text));
    }
    return refused("no bundled preset `" + std::string(rest) + "`");
  }
  std::string canonical = sandbox_canonical_path(target);
  // The target arrives as plain text, so the boundary is checked again here instead of relying on
  // an earlier resolve.
  if (!path_inside(canonical, loader.root)) {
    return refused(std::string(target) + " is outside the repository");
  }
  ReadOutcome text = read_text_file(canonical);
  if (!text.ok) {
    return refused(std::string(target) + ": " + text.text);
  }
  // Recorded only after a successful read, and in canonical form, so a failed read leaves no
  // entry.
  loader.files_read.insert(canonical);
  return found(std::move(text.text));
}

}  // namespace aw::config::js
