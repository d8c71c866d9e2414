// Writing and reading the kept extraction file.
#include "cli/cache/kept.h"

#include <dirent.h>
#include <sys/stat.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include "base/confined_write.h"
#include "base/sha256.h"
#include "extract-ts/incremental.h"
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

namespace {

bool every_source_has_a_state(const model::Extraction& e, const model::FileStateMap& files) {
  return std::all_of(e.modules.begin(), e.modules.end(), [&](const model::Module& m) {
    return !m.language || files.contains(m.source);
  });
}

}  // namespace

// The states (and a walk) are set aside while the parts are written rather than copied around,
// since the modules can be large, and put back after.
Status write_kept_values(model::JsonSink& sink, Parts& parts) {
  struct SetAside {
    model::FileStateMap files;
    std::optional<model::Walk> walk;
  };
  std::array<SetAside, 3> aside;
  std::array<LanguagePart, 3> order = parts_in_order(parts);
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (*order[i].part) {
      model::Extraction& e = **order[i].part;
      aside[i].files = std::exchange(e.files, {});
      aside[i].walk = std::exchange(e.walk, std::nullopt);
    }
  }
  // The TypeScript code layer stays in the states when they hold a state for every source
  // module, so that merging their records gives it back.
  std::optional<model::CodeLayer> typescript_code;
  if (parts.typescript && parts.typescript->code &&
      every_source_has_a_state(*parts.typescript, aside[0].files)) {
    typescript_code = std::exchange(parts.typescript->code, std::nullopt);
  }
  Status written = ok();
  {
    model::JsonTextWriter w(sink, model::JsonStyle::kCompact);
    w.begin_object();
    for (const LanguagePart& p : order) {
      if (*p.part && written) {
        written = model::cli_write_extraction_field_json(w, p.language, &**p.part);
      }
    }
    if (typescript_code) {
      w.key("typescriptCodeInStates");
      w.boolean(true);
    }
    w.end_object();
    if (written) {
      written = w.status();
    }
  }
  if (typescript_code) {
    parts.typescript->code = std::move(typescript_code);
  }
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (*order[i].part) {
      model::Extraction& e = **order[i].part;
      e.files = std::move(aside[i].files);
      e.walk = std::move(aside[i].walk);
    }
  }
  AW_TRY(written);
  sink.write("\n");
  model::JsonTextWriter w(sink, model::JsonStyle::kCompact);
  w.begin_object();
  for (const LanguagePart& p : order) {
    if (*p.part) {
      AW_TRY(model::cli_write_file_state_map_field_json(w, p.language, (*p.part)->files));
    }
  }
  w.end_object();
  return w.status();
}

ExtractionWrite write_extraction_files(const std::string& folder,
                                       Manifest manifest,
                                       Parts& parts,
                                       bool compress) {
  ExtractionWrite out;
  if (Result<std::string> checked = base::confined_folder({}, folder, base::MissingFolders::kLeave);
      !checked && base::is_confinement_refusal(checked.error())) {
    out.error =
        CacheWriteError{CacheWriteError::Kind::kWriteFailed, folder, checked.error().message};
    return out;
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    out.error =
        CacheWriteError{CacheWriteError::Kind::kWriteFailed, folder, system_error_text(ec.value())};
    return out;
  }
  // The text goes to a temporary file as it is made, so no buffer holds the whole file; the
  // digest, and with it the name, is known at its end.
  StreamedCacheFile streamed =
      stream_cache_file(folder, "extraction.json", compress,
                        [&parts](model::JsonSink& sink) { return write_kept_values(sink, parts); });
  if (!streamed.file) {
    out.error =
        streamed.serialise_failed
            ? CacheWriteError{CacheWriteError::Kind::kSerialiseFailed, "", streamed.message}
            : CacheWriteError{CacheWriteError::Kind::kWriteFailed, streamed.path, streamed.message};
    return out;
  }
  std::string digest = std::move(streamed.file->digest);
  const std::string& temporary_path = streamed.file->temporary;
  manifest.extraction = std::move(digest);
  std::string name = extraction_file_name(manifest.extraction, compress);
  std::string final_path = join_path(folder, name);
  // An equal file of that name stays as it is.
  if (files_have_equal_content(final_path, temporary_path)) {
    ::unlink(temporary_path.c_str());
  } else if (::rename(temporary_path.c_str(), final_path.c_str()) != 0) {
    int error_number = errno;
    ::unlink(temporary_path.c_str());
    out.error = CacheWriteError{CacheWriteError::Kind::kWriteFailed, final_path,
                                system_error_text(error_number)};
    return out;
  }
  if (Status kept_manifest = write_manifest_file(folder, manifest); !kept_manifest) {
    out.error = CacheWriteError{CacheWriteError::Kind::kWriteFailed,
                                join_path(folder, "manifest.json"), kept_manifest.error().message};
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

// A member of a JSON object: its key's text (quotes included) and its value's text.
struct MemberSpan {
  std::size_t key = 0;
  std::size_t colon = 0;
  std::size_t end = 0;
};

// The members of the compact JSON object that begins at `at`, and the offset of what follows
// its last value (its closing brace, or a comma of the object around it, whichever ends it).
// None when the text is not laid out so (blanks between members, say), or when a value nests
// deeper than `most_depth`: the caller then reads it whole.
std::optional<std::size_t> object_members(std::string_view text,
                                          std::size_t at,
                                          std::size_t most_depth,
                                          std::vector<MemberSpan>& out) {
  if (at >= text.size() || text[at] != '{') {
    return std::nullopt;
  }
  std::size_t i = at + 1;
  if (i < text.size() && text[i] == '}') {
    return i;
  }
  while (i < text.size()) {
    MemberSpan m;
    m.key = i;
    if (text[i] != '"') {
      return std::nullopt;
    }
    for (++i; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] == '\\') {
        ++i;
      }
    }
    ++i;
    if (i >= text.size() || text[i] != ':') {
      return std::nullopt;
    }
    m.colon = i;
    std::size_t depth = 0;
    bool in_string = false;
    for (++i; i < text.size(); ++i) {
      char c = text[i];
      if (in_string) {
        if (c == '\\') {
          ++i;
        } else if (c == '"') {
          in_string = false;
        }
      } else if (c == '"') {
        in_string = true;
      } else if (c == '{' || c == '[') {
        if (++depth > most_depth) {
          return std::nullopt;
        }
      } else if (c == '}' || c == ']') {
        if (depth == 0) {
          break;
        }
        --depth;
      } else if (c == ',' && depth == 0) {
        break;
      }
    }
    if (i >= text.size()) {
      return std::nullopt;
    }
    m.end = i;
    out.push_back(m);
    if (text[i] == '}') {
      return i;
    }
    ++i;
  }
  return std::nullopt;
}

// The states of a kept file that this program wrote, the TypeScript map read member by member
// on the pool. None whenever the text is not the plain layout (any doubt: a key that holds an
// escape, keys out of order or given twice, a member that does not read), and the caller reads
// it whole, so that the outcome and any error are exactly the whole reader's.
std::optional<States> read_states_in_parallel(std::string_view rest) {
  // Well inside the reader's nesting bound, counted from the states' own two levels.
  constexpr std::size_t kMostDepth = 100;
  constexpr std::string_view kHead = "{\"typescript\":";
  std::size_t at = rest.find_first_not_of(" \t\n\r");
  if (at == std::string_view::npos || rest.substr(at, kHead.size()) != kHead) {
    return std::nullopt;
  }
  std::vector<MemberSpan> members;
  std::optional<std::size_t> closing = object_members(rest, at + kHead.size(), kMostDepth, members);
  if (!closing || rest[*closing] != '}' || members.size() < 64) {
    return std::nullopt;
  }
  // The other languages, read as the states they would be on their own.
  std::string others = "{";
  std::size_t after = *closing + 1;
  if (after < rest.size() && rest[after] == ',') {
    ++after;
  }
  others.append(rest.substr(after));
  std::vector<MemberSpan> other_members;
  if (!object_members(others, 0, std::numeric_limits<std::size_t>::max(), other_members)) {
    return std::nullopt;
  }
  for (const MemberSpan& m : other_members) {
    if (std::string_view(others).substr(m.key, m.colon - m.key).find('\\') !=
        std::string_view::npos) {
      return std::nullopt;
    }
  }
  Result<States> rest_states = model::read_json_bytes<States>(others);
  if (!rest_states || !rest_states->typescript.empty() ||
      others.find("\"typescript\":") != std::string::npos) {
    return std::nullopt;
  }
  std::vector<std::optional<std::pair<std::string, model::FileState>>> read(members.size());
  std::atomic<bool> plain{true};
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, members.size(), 64),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t k = range.begin(); k != range.end(); ++k) {
                        const MemberSpan& m = members[k];
                        std::string_view key = rest.substr(m.key, m.colon - m.key);
                        if (key.find('\\') != std::string_view::npos) {
                          plain.store(false, std::memory_order_relaxed);
                          return;
                        }
                        Result<std::string> name = model::read_json_bytes<std::string>(key);
                        Result<model::FileState> state = model::read_json_bytes<model::FileState>(
                            rest.substr(m.colon + 1, m.end - m.colon - 1));
                        if (!name || !state) {
                          plain.store(false, std::memory_order_relaxed);
                          return;
                        }
                        read[k].emplace(std::move(*name), std::move(*state));
                      }
                    });
  if (!plain.load()) {
    return std::nullopt;
  }
  for (std::size_t k = 1; k < read.size(); ++k) {
    if (!(read[k - 1]->first < read[k]->first)) {
      return std::nullopt;
    }
  }
  States out = std::move(*rest_states);
  for (auto& entry : read) {
    out.typescript.emplace_hint(out.typescript.end(), std::move(entry->first),
                                std::move(entry->second));
  }
  return out;
}

Result<States> read_states(std::string_view rest) {
  if (std::optional<States> states = read_states_in_parallel(rest)) {
    return std::move(*states);
  }
  return model::read_json_bytes<States>(rest);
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
  Result<States> states = read_states(kept.rest);
  return join_states(std::move(kept.parts), std::move(states));
}

std::optional<CacheMiss> restore_kept_code_layer(Parts& parts, const std::string& path) {
  if (!parts.typescript_code_in_states) {
    return std::nullopt;
  }
  if (!parts.typescript || !ts::rebuild_code_layer(*parts.typescript)) {
    CacheMiss miss;
    miss.reason = CacheEntryMiss::Unusable{path + ": a kept code record does not read"};
    return miss;
  }
  parts.typescript_code_in_states = false;
  return std::nullopt;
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
    states_task.run([&] { guessed = read_states(all.substr(feed)); });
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
  return join_states(std::move(parts), read_states(all.substr(*end)));
}

}  // namespace aw::cli::cache
