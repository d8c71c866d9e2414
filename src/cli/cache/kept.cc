// Writing and reading the kept extraction file.
#include "cli/cache/kept.h"

#include <dirent.h>
#include <sys/stat.h>
#include <tbb/task_group.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::cli::cache {

std::string CacheWriteError::text() const {
  if (kind == Kind::kSerialiseFailed) {
    return "cannot serialise the extraction: " + message;
  }
  return "cannot write " + path + ": " + message +
         "; check that the cache folder is writable, or pass --no-cache";
}

namespace {

struct LanguagePart {
  model::Language language;
  std::optional<model::Extraction>* part;
};

std::array<LanguagePart, 3> parts_in_order(Parts& parts) {
  return {LanguagePart{model::Language::kTypeScript, &parts.typescript},
          LanguagePart{model::Language::kDotnet, &parts.dotnet},
          LanguagePart{model::Language::kPython, &parts.python}};
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "extraction-" and 16 hexadecimal digits, then ".json" with or without ".z".
bool is_kept_extraction_name(std::string_view name) {
  constexpr std::string_view kHead = "extraction-";
  if (!name.starts_with(kHead) || name.size() < kHead.size() + 16) {
    return false;
  }
  for (std::size_t i = 0; i < 16; ++i) {
    if (!is_hex(name[kHead.size() + i])) {
      return false;
    }
  }
  std::string_view tail = name.substr(kHead.size() + 16);
  return tail == ".json" || tail == ".json.z";
}

}  // namespace

Result<std::string> kept_extraction_text(Parts& parts) {
  std::string out;
  {
    model::JsonTextWriter w(out, model::JsonStyle::kCompact);
    w.begin_object();
    for (const LanguagePart& p : parts_in_order(parts)) {
      if (!*p.part) {
        continue;
      }
      // The states go into the second value; the entry itself is written without them. They
      // are set aside rather than copied around, since the modules can be large.
      model::Extraction& e = **p.part;
      model::FileStateMap files = std::exchange(e.files, {});
      std::optional<model::Walk> walk = std::exchange(e.walk, std::nullopt);
      Status written = model::cli_write_extraction_field_json(w, p.language, &e);
      e.files = std::move(files);
      e.walk = std::move(walk);
      AW_TRY(written);
    }
    w.end_object();
    AW_TRY(w.status());
  }
  out += '\n';
  {
    model::JsonTextWriter w(out, model::JsonStyle::kCompact);
    w.begin_object();
    for (const LanguagePart& p : parts_in_order(parts)) {
      if (*p.part) {
        AW_TRY(model::cli_write_file_state_map_field_json(w, p.language, (*p.part)->files));
      }
    }
    w.end_object();
    AW_TRY(w.status());
  }
  return out;
}

ExtractionWrite write_extraction_files(const std::string& folder,
                                       Manifest manifest,
                                       Parts& parts,
                                       bool compress) {
  ExtractionWrite out;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    out.error =
        CacheWriteError{CacheWriteError::Kind::kWriteFailed, folder, system_error_text(ec.value())};
    return out;
  }
  Result<std::string> text = kept_extraction_text(parts);
  if (!text) {
    out.error = CacheWriteError{CacheWriteError::Kind::kSerialiseFailed, "", text.error().message};
    return out;
  }
  std::string bytes = compress ? zlib_compress(*text) : std::move(*text);
  manifest.extraction = format_sha256_digest(bytes);
  std::string name = extraction_file_name(manifest.extraction, compress);
  CacheFileRead existing = read_cache_file(join_path(folder, name), kCacheFileLimit);
  if (!existing.bytes || *existing.bytes != bytes) {
    if (Status written = write_file_atomically(folder, name, bytes); !written) {
      out.error = CacheWriteError{CacheWriteError::Kind::kWriteFailed, join_path(folder, name),
                                  written.error().message};
      return out;
    }
  }
  if (Status written = write_manifest_file(folder, manifest); !written) {
    out.error = CacheWriteError{CacheWriteError::Kind::kWriteFailed,
                                join_path(folder, "manifest.json"), written.error().message};
    return out;
  }
  // Only now that the manifest names the new file may the older ones go.
  if (DIR* dir = ::opendir(folder.c_str()); dir != nullptr) {
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
      std::string_view entry_name = entry->d_name;
      if (entry_name != name && is_kept_extraction_name(entry_name)) {
        stale.emplace_back(entry_name);
      }
    }
    ::closedir(dir);
    for (const std::string& s : stale) {
      ::unlink(join_path(folder, s).c_str());
    }
  }
  out.manifest = std::move(manifest);
  return out;
}

namespace {

// The kept file's bytes (digest-checked, inflated), or the miss; also the is-empty test.
std::optional<std::string> read_kept_bytes(const std::string& folder,
                                           const Manifest& manifest,
                                           bool compress,
                                           CacheMiss& miss) {
  std::string name = extraction_file_name(manifest.extraction, compress);
  CacheEntryRead entry =
      read_cache_entry(folder, name, manifest.extraction, compress, kCacheFileLimit);
  if (!entry.bytes) {
    miss = std::move(entry.miss);
    return std::nullopt;
  }
  if (entry.bytes->find_first_not_of(" \t\n\r") == std::string::npos) {
    miss.reason = CacheEntryMiss::Unusable{join_path(folder, name) + " is empty"};
    return std::nullopt;
  }
  return std::move(entry.bytes);
}

// Reads the first value as Parts; the offset behind it, or none with the miss set.
std::optional<std::size_t> read_parts(std::string_view bytes,
                                      const std::string& path,
                                      Parts& parts,
                                      CacheMiss& miss) {
  model::JsonReader in(bytes, model::JsonInput::kBytes);
  if (!model::read_json(in, parts)) {
    in.fix_position();
    miss.reason = CacheEntryMiss::Unusable{path + ": " + in.to_error().message};
    return std::nullopt;
  }
  return in.offset();
}

StatesRead join_states(Parts parts, Result<States> states) {
  StatesRead out;
  if (!states) {
    out.miss.reason = CacheEntryMiss::Unusable{"the per-file states: " + states.error().message};
    return out;
  }
  for (auto [extraction, map] :
       {std::pair{&parts.typescript, &states->typescript},
        std::pair{&parts.dotnet, &states->dotnet}, std::pair{&parts.python, &states->python}}) {
    if (*extraction) {
      (*extraction)->files = std::move(*map);
    } else if (!map->empty()) {
      out.miss.reason =
          CacheEntryMiss::Unusable{"per-file states for a language with no extraction"};
      return out;
    }
  }
  out.parts = std::move(parts);
  return out;
}

}  // namespace

KeptRead read_kept_extractions(const std::string& folder, const Manifest& manifest, bool compress) {
  KeptRead out;
  std::optional<std::string> bytes = read_kept_bytes(folder, manifest, compress, out.miss);
  if (!bytes) {
    return out;
  }
  std::string path = join_path(folder, extraction_file_name(manifest.extraction, compress));
  KeptExtractions kept;
  std::optional<std::size_t> end = read_parts(*bytes, path, kept.parts, out.miss);
  if (!end) {
    return out;
  }
  kept.rest = bytes->substr(*end);
  out.kept = std::move(kept);
  return out;
}

StatesRead read_kept_states(KeptExtractions kept) {
  Result<States> states = model::read_json_bytes<States>(kept.rest);
  return join_states(std::move(kept.parts), std::move(states));
}

StatesRead read_kept_extractions_with_states(const std::string& folder,
                                             const Manifest& manifest,
                                             bool compress) {
  StatesRead out;
  std::optional<std::string> bytes = read_kept_bytes(folder, manifest, compress, out.miss);
  if (!bytes) {
    return out;
  }
  std::string_view all = *bytes;
  std::string path = join_path(folder, extraction_file_name(manifest.extraction, compress));
  // Compact JSON holds no raw line feed, so the first one is where the states begin in a file
  // this program wrote. They are parsed from there beside the parts; should the parts end
  // elsewhere (a file written by hand), that guess is dropped and the rest parsed as it is.
  std::size_t feed = all.find('\n');
  std::optional<Result<States>> guessed;
  tbb::task_group states_task;
  if (feed != std::string_view::npos) {
    states_task.run([&] { guessed = model::read_json_bytes<States>(all.substr(feed)); });
  }
  Parts parts;
  std::optional<std::size_t> end = read_parts(all, path, parts, out.miss);
  states_task.wait();
  if (!end) {
    return out;
  }
  if (guessed && *end == feed) {
    return join_states(std::move(parts), std::move(*guessed));
  }
  return join_states(std::move(parts), model::read_json_bytes<States>(all.substr(*end)));
}

}  // namespace aw::cli::cache
