// package.json files as the classification reads them.
#include "extract-ts/package_json.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "base/byte_order_mark.h"
#include "extract-ts/resolve_path_text.h"
#include "model/json_reader.h"

namespace aw::ts {
namespace {

using model::DependencyType;
using model::JsonValue;

// A path with no slash gives an empty text, and "/" is its own parent: "a/b" gives "a", "a" gives
// "", "/a" gives "/". Callers must handle both end cases themselves, or a walk upward would not
// stop.
std::string parent_text(const std::string& folder) {
  const std::size_t slash = folder.rfind('/');
  if (slash == std::string::npos) {
    return "";
  }
  if (slash == 0) {
    return "/";
  }
  return folder.substr(0, slash);
}

// The folder a nearest-manifest search looks in after `dir`: its parent, "." above a relative
// top folder, none past the top.
std::optional<std::string> next_manifest_folder(const std::string& dir) {
  std::string parent = parent_text(dir);
  if (parent.empty()) {
    // "." also has an empty parent, so it has to be told apart from a top folder: "src" leads to
    // ".", and "." leads to nothing.
    if (dir == ".") {
      return std::nullopt;
    }
    parent = ".";
  }
  // Only "/" is its own parent here; without this test an absolute search would read the root
  // again and again.
  if (parent == dir) {
    return std::nullopt;
  }
  return parent;
}

// Reads one JSON object whose repeated top-level keys keep their later entry at the later
// place; nothing when the text is not one object with only white space after it.
std::optional<JsonValue> read_manifest_object(std::string_view text) {
  model::JsonReader reader(base::without_byte_order_mark(text), model::JsonInput::kBytes);
  if (reader.peek_ws() != '{') {
    return std::nullopt;
  }
  reader.eat();
  if (!reader.enter()) {
    return std::nullopt;
  }
  // Each member gets a slot that can be emptied in place, so the indexes held in `position` stay
  // right when a repeated key drops its earlier entry. For {"a":1,"b":2,"a":3}, slot 0 is emptied,
  // "a" moves to slot 2, and the object comes out as b, a.
  std::vector<std::optional<std::pair<std::string, JsonValue>>> members;
  std::unordered_map<std::string, std::size_t> position;
  bool first = true;
  bool more = true;
  while (true) {
    if (!reader.next_key(first, more)) {
      return std::nullopt;
    }
    if (!more) {
      break;
    }
    reader.eat();  // the opening quote
    std::string_view key_view;
    if (!reader.parse_string(key_view)) {
      return std::nullopt;
    }
    // The key gets its own copy before the value is parsed, so it does not depend on how long the
    // reader keeps the text behind the view.
    std::string key(key_view);
    JsonValue value;
    if (!reader.parse_colon() || !reader.read_value(value)) {
      return std::nullopt;
    }
    // `members.size()` is the index of the slot appended below, so this has to run before the
    // append. `key` is copied into the map here, which leaves it free to be moved into the slot.
    auto [it, fresh] = position.try_emplace(key, members.size());
    if (!fresh) {
      members[it->second].reset();
      it->second = members.size();
    }
    members.emplace_back(std::in_place, std::move(key), std::move(value));
  }
  reader.eat();  // '}'
  reader.leave();
  if (!reader.end_document()) {
    return std::nullopt;
  }
  model::JsonObject object;
  // At most one filled slot is left for each key, so the members can be appended as new ones.
  for (auto& m : members) {
    if (m) {
      object.append_new(m->first, std::move(m->second));
    }
  }
  return JsonValue(std::move(object));
}

}  // namespace

std::optional<JsonValue> parse_package_manifest(std::string_view text) {
  return read_manifest_object(text);
}

// A file that cannot be read counts as missing, not invalid: a nearest search then goes on to the
// parent, whereas text that fails to parse ends it.
PackageManifestRead read_package_manifest(const std::string& folder, FileSystemCache& fs) {
  // An empty folder means a path relative to the working directory, and "/" is handled apart so
  // that the path does not begin with two slashes.
  const std::string path = folder.empty()  ? "package.json"
                           : folder == "/" ? "/package.json"
                                           : folder + "/package.json";
  PackageManifestRead out;
  if (!fs.is_file(path)) {
    return out;
  }
  auto text = fs.read(path);
  if (!text) {
    return out;
  }
  auto parsed = read_manifest_object(*text);
  if (!parsed) {
    out.state = PackageManifestRead::State::kInvalid;
    return out;
  }
  out.state = PackageManifestRead::State::kManifest;
  out.manifest = std::make_shared<const JsonValue>(std::move(*parsed));
  return out;
}

std::shared_ptr<const JsonValue> find_nearest_package_manifest(
    const std::string& folder, const ManifestReader& read_manifest) {
  // The table lives for this one call, so nothing is kept between calls; a caller with many
  // folders should hold one NearestManifests instead.
  return NearestManifests().find(folder, read_manifest);
}

std::shared_ptr<const JsonValue> NearestManifests::find(const std::string& folder,
                                                        const ManifestReader& read_manifest) {
  // The pointer tells whether an answer is kept, while the answer itself may be null: folders
  // without a governing manifest are remembered too and are not searched again.
  if (const auto* kept = kept_.find(folder)) {
    return *kept;
  }
  // From the folder up: the first package.json that reads is the answer, an invalid one ends
  // the search with none, and so does the top. Every folder passed shares the answer.
  std::vector<std::string> passed;
  std::shared_ptr<const JsonValue> found;
  std::string dir = folder;
  while (true) {
    if (const auto* kept = kept_.find(dir)) {
      found = *kept;
      break;
    }
    // The folder is noted before its file is read, so the folder that ends the search, by a valid
    // or an invalid file, also gets the answer. With the only manifest in "/r", a search from
    // "/r/a/b" keeps it for "/r/a/b", "/r/a" and "/r".
    passed.push_back(dir);
    auto read = read_manifest(dir);
    if (read.state == PackageManifestRead::State::kManifest) {
      found = read.manifest;
      break;
    }
    if (read.state == PackageManifestRead::State::kInvalid) {
      break;
    }
    std::optional<std::string> parent = next_manifest_folder(dir);
    if (!parent) {
      break;
    }
    dir = std::move(*parent);
  }
  for (std::string& f : passed) {
    kept_.emplace(std::move(f), found);
  }
  return found;
}

namespace {

// Empty segments are dropped, so "/a//b/" and "a/b" both give a, b; whether a path is absolute
// must be checked separately. The views point into `p`, which has to outlive them.
std::vector<std::string_view> parts(std::string_view p) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i <= p.size()) {
    std::size_t s = p.find('/', i);
    if (s == std::string_view::npos) {
      s = p.size();
    }
    if (s > i) {
      out.push_back(p.substr(i, s - i));
    }
    i = s + 1;
  }
  return out;
}

// Whole segments are compared, so "src-gen" is not below "src" although its text starts the same
// way.
bool is_at_or_below(std::string_view folder, std::string_view base) {
  if (folder.starts_with("/") != base.starts_with("/")) {
    return false;
  }
  auto a = parts(folder);
  auto b = parts(base);
  // The size test must come first, because std::equal reads as many segments from `a` as `b` has.
  return a.size() >= b.size() && std::equal(b.begin(), b.end(), a.begin());
}

JsonValue renamed_bundle(const JsonValue& m) {
  JsonValue out = model::JsonObject();
  for (const auto& member : m.as_object()) {
    std::string_view key = member.key();
    out.as_object().insert(key == "bundleDependencies" ? "bundledDependencies" : key,
                           member.value());
  }
  return out;
}

// The suffix covers "dependencies" as well as "devDependencies" and its like; other keys, such as
// "name" or "version", do not survive a merge.
bool kept_key(std::string_view key) {
  return key.ends_with("ependencies") || key == "imports" || key == "workspaces";
}

}  // namespace

JsonValue merge_package_manifests(const JsonValue& gathered_in, const JsonValue& next_in) {
  // Both sides take the "bundledDependencies" spelling first, so lists written under different
  // spellings meet under one key. Both arguments must be objects.
  const JsonValue gathered = renamed_bundle(gathered_in);
  const JsonValue next = renamed_bundle(next_in);
  std::vector<std::string> keys;
  for (const JsonValue* m : {&gathered, &next}) {
    for (const auto& member : m->as_object()) {
      if (kept_key(member.key()) &&
          std::find(keys.begin(), keys.end(), member.key()) == keys.end()) {
        keys.emplace_back(member.key());
      }
    }
  }
  JsonValue out = model::JsonObject();
  for (const std::string& key : keys) {
    const JsonValue* g = gathered.find(key);
    const JsonValue* n = next.find(key);
    // Lists are joined without duplicates, the gathered entries first: ["a","b"] and ["b","c"]
    // give ["a","b","c"]. A value that is not an array adds nothing, but the key is still written.
    if (key.starts_with("bundle") || key == "workspaces") {
      model::JsonArray merged;
      for (const JsonValue* v : {g, n}) {
        if (v == nullptr || !v->is_array()) {
          continue;
        }
        for (const auto& e : v->as_array()) {
          if (std::find(merged.begin(), merged.end(), e) == merged.end()) {
            merged.push_back(e);
          }
        }
      }
      out.as_object().insert(key, JsonValue(std::move(merged)));
      continue;
    }
    // A side that lacks the section, or holds something other than an object there, contributes
    // nothing.
    JsonValue merged = (n != nullptr && n->is_object()) ? *n : JsonValue(model::JsonObject());
    if (g != nullptr && g->is_object()) {
      for (const auto& member : g->as_object()) {
        merged.as_object().insert(member.key(), member.value());
      }
    }
    out.as_object().insert(key, std::move(merged));
  }
  return out;
}

std::shared_ptr<const JsonValue> combine_package_manifests(const std::string& folder,
                                                           const std::string& base_folder,
                                                           const ManifestReader& read_manifest) {
  const std::string from = normalize_path_text(folder);
  const std::string base = normalize_path_text(base_folder);
  // The loop below relies on this: from a folder at or below the base, going up must reach the
  // base's depth.
  if (!is_at_or_below(from, base)) {
    return nullptr;
  }
  JsonValue gathered = model::JsonObject();
  std::string dir = from;
  while (true) {
    auto read = read_manifest(dir);
    // Missing and invalid files are both passed over here, unlike in the nearest search, where an
    // invalid one stops the walk.
    if (read.state == PackageManifestRead::State::kManifest) {
      gathered = merge_package_manifests(gathered, *read.manifest);
    }
    // Each step up removes one segment, so equal depth means the base itself has been read. From
    // "a/b/c" with base "a", the depths are 3, 2 and 1, and the walk stops after reading "a".
    if (parts(dir).size() <= parts(base).size()) {
      break;
    }
    dir = parent_text(dir);
  }
  // Manifests that hold none of the kept keys end up here as well, so the result can be null even
  // though files were found.
  if (gathered.as_object().empty()) {
    return nullptr;
  }
  return std::make_shared<const JsonValue>(std::move(gathered));
}

// "lodash/fp" gives "lodash", "@scope/name/lib" gives "@scope/name", and a lone "@scope" stays
// whole. The result is a view into `s`, so the caller must keep that text alive.
std::string_view package_name_of_specifier(std::string_view s) {
  if (is_relative_specifier(s)) {
    return s;
  }
  std::size_t slash = s.find('/');
  if (s.starts_with("@") && slash != std::string_view::npos) {
    slash = s.find('/', slash + 1);
  }
  return slash == std::string_view::npos ? s : s.substr(0, slash);
}

DependencyType npm_kind_of_section(std::string_view key) {
  if (key == "dependencies") {
    return DependencyType::kNpm;
  }
  if (key == "devDependencies") {
    return DependencyType::kNpmDev;
  }
  if (key == "peerDependencies") {
    return DependencyType::kNpmPeer;
  }
  if (key == "optionalDependencies") {
    return DependencyType::kNpmOptional;
  }
  return DependencyType::kNpmNoPkg;
}

std::vector<DependencyType> npm_kinds_of_sections(const JsonValue& manifest,
                                                  std::string_view package) {
  std::vector<DependencyType> out;
  if (!manifest.is_object()) {
    return out;
  }
  for (const auto& member : manifest.as_object()) {
    // The text may stand anywhere in the key, so a "peerDependenciesMeta" object naming the
    // package adds kNpmNoPkg. Sections that are arrays, such as a bundle list, are not counted.
    if (member.key().find("ependencies") != std::string_view::npos && member.value().is_object() &&
        member.value().find(package) != nullptr) {
      out.push_back(npm_kind_of_section(member.key()));
    }
  }
  return out;
}

std::vector<DependencyType> npm_dependency_types(std::string_view package,
                                                 const JsonValue* manifest,
                                                 const std::vector<std::string>& module_folders) {
  if (manifest == nullptr) {
    return {DependencyType::kNpmUnknown};
  }
  auto out = npm_kinds_of_sections(*manifest, package);
  // The "@types/" name is tried only when no section names the package itself and some module
  // folder contains "@types".
  if (out.empty() && std::any_of(module_folders.begin(), module_folders.end(), [](const auto& f) {
        return f.find("@types") != std::string::npos;
      })) {
    out = npm_kinds_of_sections(*manifest, "@types/" + std::string(package));
  }
  // The result therefore holds at least one type, also for a manifest that is not an object.
  if (out.empty()) {
    out.push_back(DependencyType::kNpmNoPkg);
  }
  return out;
}

bool in_bundle_dependencies(std::string_view specifier, const JsonValue* manifest) {
  if (manifest == nullptr || !manifest->is_object()) {
    return false;
  }
  const JsonValue* list = manifest->find("bundledDependencies");
  if (list == nullptr) {
    // The other spelling is used only when the first key is absent; a first key with a value that
    // is not an array gives false.
    list = manifest->find("bundleDependencies");
  }
  if (list == nullptr || !list->is_array()) {
    return false;
  }
  return std::any_of(list->as_array().begin(), list->as_array().end(), [&](const JsonValue& e) {
    // The full text has to match, so "lodash/fp" is not found by an entry "lodash".
    return e.is_string() && e.as_string() == specifier;
  });
}

}  // namespace aw::ts
