// Reading, building, storing and pruning warm graphs.
#include "cli/cache/warm_graph.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <system_error>
#include <thread>

#include "base/background_release.h"
#include "base/confined_write.h"
#include "base/file_io.h"
#include "base/message_text.h"
#include "base/run_notes.h"
#include "base/utf8.h"
#include "cli/cache/cache_tag.h"
#include "cli/cache/cached_extraction.h"
#include "cli/cache/files.h"
#include "cli/cache/git_state.h"
#include "cli/cache/keys.h"
#include "cli/cache/workers.h"
#include "cli/cache/writer_chain.h"
#include "cli/command_table.h"
#include "cli/read/result_readers.h"
#include "cli/run/after_answer.h"
#include "cli/run/evaluation.h"
#include "cli/run/extraction.h"
#include "cli/run/owner_lock.h"
#include "cli/run/reporting.h"
#include "cli/run/saved_result.h"
#include "cli/run/server_state.h"
#include "config/pattern_scope_keys.h"
#include "extract-ts/pending_code_merge.h"
#include "model/extract_error.h"
#include "model/parallel_read.h"
#include "model/record_codec.h"
#include "rules/evaluate.h"
#include "rules/validate.h"

namespace aw::cli::cache {

namespace {

constexpr std::size_t kWarmGraphsKept = 8;
// The light index's file. Its layout (see light_index_of) took the place of an earlier one kept
// as "light.json" under "lightDigest", which is never read: a folder that keeps only that file
// is a miss, and the graph is built and stored again.
constexpr std::string_view kLightIndex = "light-index.json";
// How long a warm graph folder without a kept graph is taken to be still being written.
constexpr std::time_t kUnfinishedWarmGraphSeconds = 60;

// When the kept graph of a warm graph folder was written: the newer of graph.json and the light
// index (a folder may keep the index alone); none when it keeps neither.
std::optional<std::pair<std::int64_t, std::int64_t>> kept_graph_time(const std::string& folder) {
  std::optional<std::pair<std::int64_t, std::int64_t>> newest;
  for (std::string_view name : {std::string_view("graph.json"), kLightIndex}) {
    struct stat st {};
    if (::stat(join_path(folder, name).c_str(), &st) == 0) {
      newest = std::max(newest.value_or(std::pair<std::int64_t, std::int64_t>{-1, -1}),
                        {st.st_mtim.tv_sec, st.st_mtim.tv_nsec});
    }
  }
  return newest;
}

std::string cache_folder_of(const std::string& working_directory) {
  return join_path(working_directory, ".graph/cache");
}

std::string label_of(const WarmGraphSource& source) {
  if (const auto* named = std::get_if<WarmGraphNamed>(&source)) {
    return named->label;
  }
  if (const auto* cached = std::get_if<WarmGraphCached>(&source)) {
    return join_path(cached->folder, "graph.json");
  }
  if (const auto* stored = std::get_if<WarmGraphStored>(&source)) {
    return join_path(stored->folder, "graph.json");
  }
  return "the extraction";
}

}  // namespace

namespace {

// Every part of the key but its inputs, whose check is most of its cost; `root` is the
// top level as found, the key's own `root` its slash text.
WarmGraphKey build_key_but_inputs(const std::string& root,
                                  const run::EffectiveConfiguration& configuration) {
  WarmGraphKey key;
  key.head = read_git_head(root);
  key.config_hash = hash_configuration(configuration, root);
  key.config_files = list_configuration_sources(configuration, root);
  key.version = std::string(kToolVersion);
  key.root = path_to_slash_string(root);
  return key;
}

}  // namespace

namespace {

// The folder, below the working directory, of the kept extractions the warm graphs are built
// from: the cruise's cache at work for the whole tree, one folder for each root, configuration
// and version (named by the first 16 digits of their digest), kept apart from a cruise's own
// entry, whose paths and options differ, and out of `.graph/cache`, which a cruise may claim as
// its own cache folder. HEAD takes no part: the kept extraction's states tell what a checkout
// changed, and only those files are read again. An extraction kept without its code layer, for
// the readers that read none, has a folder of its own: kept in one folder, each kind would
// have the other's reader extract in full, and a caller that reads the code layer after one that
// reads none (or the other way round) is common.
constexpr std::string_view kWarmExtractionsFolder = ".graph/warm";
constexpr std::size_t kWarmExtractionsKept = 8;

std::string warm_extraction_folder(const WarmGraphKey& key, CodeLayerUse code_use) {
  FramedDigest digest;
  digest.add("root", key.root);
  digest.add("config", key.config_hash);
  digest.add("version", key.version);
  if (code_use == CodeLayerUse::kUnread) {
    digest.add("code", "unread");
  }
  return join_path(std::string(kWarmExtractionsFolder), digest.finish_hex().substr(0, 16));
}

// What stands where a kept extraction's folder (`.graph/warm/{16 hex}`, below the working
// directory) or a folder above it belongs, when that is no folder: the run's note naming it,
// else none (missing folders are made when needed). The folder itself must be a real one: a
// link there is reported, never followed; above it a link is the confinement's to judge.
// Nothing is opened, so a named pipe there cannot hold the run up.
std::optional<std::string> kept_extraction_obstacle(const std::string& working_directory,
                                                    const std::string& folder) {
  std::string shown;
  std::size_t from = 0;
  while (from < folder.size()) {
    std::size_t slash = folder.find('/', from);
    const bool last = slash == std::string::npos;
    shown = folder.substr(0, last ? folder.size() : slash);
    from = last ? folder.size() : slash + 1;
    const std::string path =
        working_directory.empty() ? shown : join_path(working_directory, shown);
    struct stat st {};
    if ((last ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st)) != 0) {
      return std::nullopt;
    }
    if (S_ISDIR(st.st_mode)) {
      continue;
    }
    const std::string_view kind = S_ISLNK(st.st_mode)                       ? "a symbolic link"
                                  : S_ISREG(st.st_mode)                     ? "a file"
                                  : S_ISFIFO(st.st_mode)                    ? "a named pipe"
                                  : S_ISSOCK(st.st_mode)                    ? "a socket"
                                  : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                            : "no folder";
    return fmt::format(
        "warning: {} is {}, not a folder, so queries keep nothing there and each one reads the "
        "whole tree again; remove it to let queries keep their graph\n",
        base::echoed_input(shown), kind);
  }
  return std::nullopt;
}

// Whether the kept extraction's folder may be used; when something is in its way the run is
// told once, and the folder is neither read nor written.
bool kept_extraction_usable(const std::string& working_directory, const std::string& folder) {
  std::optional<std::string> obstacle = kept_extraction_obstacle(working_directory, folder);
  if (obstacle) {
    base::leave_run_note(std::move(*obstacle));
  }
  return !obstacle;
}

config::CacheOptions warm_extraction_cache(const WarmGraphKey& key,
                                           const run::EffectiveConfiguration& configuration,
                                           CodeLayerUse code_use) {
  config::CacheOptions cache;
  cache.folder = warm_extraction_folder(key, code_use);
  // A configured strategy says whether the file system's times can be trusted.
  if (const auto* set = std::get_if<config::CacheOptions>(&configuration.config.options.cache)) {
    cache.strategy = set->strategy;
  }
  return cache;
}

// The kept extraction's reference when it is current for the whole tree; none else, and then
// what was compared when it is out of date, for the extraction that follows to take. The
// refreshed states are written before this returns.
// `root` is the working directory's top level as resolve_git_toplevel gave it, so that git is
// asked once.
std::optional<std::string> current_extraction(const RunContext& context,
                                              const run::EffectiveConfiguration& configuration,
                                              const std::string& root,
                                              const WarmGraphKey& key,
                                              CodeLayerUse code_use,
                                              std::shared_ptr<ProbedComparison>* compared = nullptr,
                                              const std::function<void()>& stamps_differ = {}) {
  // The probe resolves the top level of "." for an empty working directory: only a root found
  // for the same folder is handed on.
  const std::optional<std::string> top_level =
      context.cwd.empty() ? std::nullopt : std::optional<std::string>(root);
  if (!kept_extraction_usable(context.cwd, warm_extraction_folder(key, code_use))) {
    return std::nullopt;
  }
  KeptExtractionProbe probe = probe_kept_extraction(
      context, configuration, {}, warm_extraction_cache(key, configuration, code_use), top_level,
      stamps_differ);
  (void)join_cache_writer(std::move(probe.writer));
  if (compared != nullptr) {
    *compared = std::move(probe.compared);
  }
  return probe.reference;
}

}  // namespace

std::vector<std::string> warning_texts(const std::vector<model::Warning>& warnings) {
  std::vector<std::string> out;
  out.reserve(warnings.size());
  for (const model::Warning& w : warnings) {
    out.push_back(run::warning_text(w));
  }
  return out;
}

WarmGraphKey build_warm_graph_key(const std::string& working_directory,
                                  const run::EffectiveConfiguration& configuration) {
  std::string root = resolve_git_toplevel(working_directory);
  WarmGraphKey key = build_key_but_inputs(root, configuration);
  RunContext context;
  context.cwd = working_directory;
  key.inputs =
      current_extraction(context, configuration, root, key, CodeLayerUse::kRead).value_or("");
  return key;
}

model::JsonValue warm_graph_key_to_json(const WarmGraphKey& key) {
  return model::to_json_value(key);
}

std::string compute_warm_graph_key(const WarmGraphKey& key) {
  FramedDigest digest;
  digest.add("root", key.root);
  digest.add("head", key.head);
  digest.add("config", key.config_hash);
  digest.add("version", key.version);
  digest.add("inputs", key.inputs);
  return digest.finish_hex();
}

std::string warm_graph_folder(const WarmGraphKey& key, const std::string& working_directory) {
  return join_path(cache_folder_of(working_directory), compute_warm_graph_key(key).substr(0, 16));
}

Result<std::string> build_warm_graph_json(const RunContext& context,
                                          const run::EffectiveConfiguration& configuration,
                                          std::vector<std::string>* warnings) {
  run::ExtractResult<model::GraphDocument> graph = run::extract_graph(context, configuration, {});
  if (!graph.has_value()) {
    return fail(ErrorKind::kInvalidInput, model::extract_error_text(*graph.error));
  }
  if (warnings != nullptr) {
    *warnings = warning_texts(graph.warnings);
  }
  std::string text;
  Status written = model::cli_write_graph_document_json(*graph.value, text);
  if (!written) {
    return fail(ErrorKind::kInvalidInput, written.error().message);
  }
  return text;
}

namespace {

// The light index of a document: the document without its code layer as JSON laid out so that
// its modules can be read apart, on the pool; none when a type of the code layer names an
// assembly, which a light reading would miss. Its grammar, where a root is the document's
// compact JSON with an empty module list and each module is one module's compact JSON (which
// never holds a line feed: the writer escapes every control character):
//
//   index   = "{\"modules\":[" LF [module *("," LF module) LF] "]" rest
//   rest    = the root after its "{\"modules\":[]"
//
// It reads as JSON like any document (a reader that takes the text whole gets the same graph),
// and one that splits it at its line feeds reads each module on its own.
constexpr std::string_view kIndexOpen = "{\"modules\":[";

std::optional<std::string> light_index_of(model::GraphDocument& document) {
  if (document.code && std::any_of(document.code->types.begin(), document.code->types.end(),
                                   [](const model::TypeElement& t) { return t.assembly; })) {
    return std::nullopt;
  }
  std::optional<model::CodeLayer> code = std::move(document.code);
  std::vector<model::Module> modules = std::move(document.modules);
  document.code.reset();
  document.modules.clear();
  Result<std::string> root = run::document_compact_json_text(document);
  document.modules = std::move(modules);
  document.code = std::move(code);
  const std::string_view empty_list = "]";
  if (!root || !root->starts_with(kIndexOpen) ||
      !std::string_view(*root).substr(kIndexOpen.size()).starts_with(empty_list)) {
    return std::nullopt;
  }
  const std::vector<model::Module>& kept = document.modules;
  std::vector<std::string> texts(kept.size());
  std::atomic<bool> written = true;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, kept.size(), 64),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        if (!model::append_json(texts[i], kept[i], model::JsonStyle::kCompact) ||
                            texts[i].find('\n') != std::string::npos) {
                          written = false;
                        }
                      }
                    });
  if (!written) {
    return std::nullopt;
  }
  std::size_t size = root->size() + 1;
  for (const std::string& text : texts) {
    size += text.size() + 2;
  }
  std::string index;
  index.reserve(size);
  index += kIndexOpen;
  index += '\n';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    index += texts[i];
    index += i + 1 < texts.size() ? ",\n" : "\n";
  }
  index.append(*root, kIndexOpen.size());
  return index;
}

// The light form of a document as its light index reads back, made from the records: none where
// the index would not stand for the document (a type of the code layer names an assembly) or a
// value would pass through the text's number form (an instability), for the reader to take the
// text instead.
std::optional<LightGraph> light_graph_of(const model::GraphDocument& document) {
  if (document.code && std::any_of(document.code->types.begin(), document.code->types.end(),
                                   [](const model::TypeElement& t) { return t.assembly; })) {
    return std::nullopt;
  }
  const std::vector<model::Module>& modules = document.modules;
  LightGraph light;
  light.modules.resize(modules.size());
  std::atomic<bool> whole = true;
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, modules.size(), 64),
      [&](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
          const model::Module& module = modules[i];
          LightModule& out = light.modules[i];
          out.source = module.source;
          if (module.language) {
            out.language = std::string(model::word_of(*module.language));
          }
          out.namespaces = module.namespaces;
          out.project = module.project.to_optional();
          out.dependencies.reserve(module.dependencies.size());
          for (const model::Dependency& d : module.dependencies) {
            if (d.instability) {
              whole = false;
            }
            LightDependency& edge = out.dependencies.emplace_back();
            edge.resolved = d.resolved;
            std::vector<std::string>& types = edge.dependency_types.emplace();
            types.reserve(d.dependency_types.size());
            for (model::DependencyType type : d.dependency_types) {
              types.emplace_back(model::word_of(type));
            }
            edge.core_module = d.core_module;
            edge.could_not_resolve = d.could_not_resolve;
            edge.license = d.license.to_optional();
            if (d.dependency_kind) {
              edge.dependency_kind = std::string(model::word_of(*d.dependency_kind));
            }
          }
        }
      });
  if (!whole) {
    return std::nullopt;
  }
  return light;
}

// The parts of a light index's text: the root with an empty module list and each module's
// text; none when the text is not laid out as light_index_of lays it out.
struct IndexParts {
  std::string root;
  std::vector<std::string_view> modules;
};

std::optional<IndexParts> split_light_index(std::string_view text) {
  if (!text.starts_with(kIndexOpen) || text.substr(kIndexOpen.size()).substr(0, 1) != "\n") {
    return std::nullopt;
  }
  IndexParts parts;
  std::size_t at = kIndexOpen.size() + 1;
  while (at < text.size() && text[at] != ']') {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos || end == at) {
      return std::nullopt;
    }
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    const bool last = at < text.size() && text[at] == ']';
    if (!last) {
      if (line.back() != ',') {
        return std::nullopt;
      }
      line.remove_suffix(1);
    }
    parts.modules.push_back(line);
  }
  if (at >= text.size()) {
    return std::nullopt;
  }
  parts.root.reserve(kIndexOpen.size() + text.size() - at);
  parts.root.append(kIndexOpen).append(text.substr(at));
  return parts;
}

// The light graph of a light index's parts, its modules read on the pool.
Result<LightGraph> read_light_graph_from_parts(const IndexParts& parts) {
  if (!base::is_valid_utf8(parts.root)) {
    return fail(std::string(model::kInvalidUtf8Text));
  }
  AW_TRY(LightGraph light, cli_read_light_graph_from_str(parts.root));
  if (!light.modules.empty()) {
    return fail("the root of a document kept in parts lists modules");
  }
  AW_TRY(light.modules, model::read_json_texts_parallel<LightModule>(parts.modules));
  return light;
}

// The kept text of `name` in `folder` when it reads as UTF-8.
std::optional<std::string> read_kept_text(const std::string& folder, std::string_view name) {
  CacheFileRead kept = read_cache_file(join_path(folder, name), kCacheFileLimit);
  if (!kept.bytes || !base::is_valid_utf8(*kept.bytes)) {
    return std::nullopt;
  }
  return std::move(kept.bytes);
}

// The members of key.json beside the key that bind the folder's files to it: the digests of
// graph.json and of the light index ("sha256:" and 64 hex digits). A file whose digest is not
// the one recorded, or a key.json without them (written before they were kept, or naming only
// the earlier index's "lightDigest"), is a miss.
constexpr std::string_view kGraphDigest = "graphDigest";
constexpr std::string_view kLightDigest = "lightIndexDigest";
// And the warnings of the extraction the graph was assembled from, as cruise words them: an
// array of strings, left out when there are none.
constexpr std::string_view kWarnings = "warnings";

// Writes key.json and graph.json of `folder`, then the light index when there is one; the
// message of the first step that fails, else none. The old index goes first, so no index ever
// stands beside a graph it was not made from; an index that cannot be written is only a slower
// read later. Without `json` only the light index is kept (and a graph.json left from before is
// removed): its writing failing is then the store's failure.
std::optional<std::string> write_warm_graph(const std::string& working_directory,
                                            const WarmGraphKey& key,
                                            const std::string& folder,
                                            const std::optional<std::string>& json,
                                            const std::optional<std::string>& light,
                                            const std::vector<std::string>& warnings) {
  AW_CHECK(json || light);
  if (Result<std::string> made = base::confined_folder(working_directory, folder); !made) {
    return "cannot create " + folder + ": " + made.error().message;
  }
  std::string key_path = join_path(folder, "key.json");
  model::JsonValue key_value = warm_graph_key_to_json(key);
  if (json) {
    key_value.as_object().insert(kGraphDigest, format_sha256_digest(*json));
  }
  if (light) {
    key_value.as_object().insert(kLightDigest, format_sha256_digest(*light));
  }
  if (!warnings.empty()) {
    model::JsonArray texts;
    for (const std::string& w : warnings) {
      texts.emplace_back(w);
    }
    key_value.as_object().insert(kWarnings, model::JsonValue(std::move(texts)));
  }
  Result<std::string> key_text = model::write_json_value(key_value, model::JsonStyle::kPretty);
  if (!key_text) {
    return "cannot write " + key_path + ": " + key_text.error().message;
  }
  // Through a temporary file and a rename as well, so that a link planted at key.json is
  // replaced rather than written through.
  if (Status written = write_file_atomically(folder, "key.json", *key_text + "\n"); !written) {
    return "cannot write " + key_path + ": " + written.error().message;
  }
  if (!json) {
    remove_cache_file(folder, "graph.json");
    if (Status written = write_file_atomically(folder, kLightIndex, *light); !written) {
      return "cannot write " + join_path(folder, kLightIndex) + ": " + written.error().message;
    }
    return std::nullopt;
  }
  remove_cache_file(folder, std::string(kLightIndex));
  Result<TemporaryFile> temporary = write_temporary_file(folder, "graph.json", *json);
  if (!temporary) {
    return "cannot write " + temporary.error().where + ": " + temporary.error().message;
  }
  std::string graph_path = join_path(folder, "graph.json");
  if (Status renamed = rename_temporary_file(*temporary, "graph.json"); !renamed) {
    return "cannot write " + graph_path + ": " + renamed.error().message;
  }
  if (light) {
    (void)write_file_atomically(folder, kLightIndex, *light);
  }
  return std::nullopt;
}

// The process that made a kept extraction's folder under its temporary name
// "{16 hex digits}.{pid}.tmp", when `name` is one.
std::optional<pid_t> warm_temporary_owner(std::string_view name) {
  constexpr std::string_view kSuffix = ".tmp";
  if (name.size() <= 17 + kSuffix.size() || !name.ends_with(kSuffix) ||
      !is_warm_graph_folder_name(name.substr(0, 16)) || name[16] != '.') {
    return std::nullopt;
  }
  const std::string_view digits = name.substr(17, name.size() - 17 - kSuffix.size());
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) {
    return std::nullopt;
  }
  return pid;
}

// Keeps the `keep` folders of `extractions` whose manifest.json is newest. As with the warm
// graphs, only real folders named by 16 lower-case hexadecimal digits are looked at, and one
// without a manifest changed in the last minute is taken to be still being written. A folder
// left under its temporary name by a run that stopped before renaming it is removed once its
// process is gone and it has been untouched for a minute (a process id may be taken again).
// Errors are passed over.
void prune_warm_extractions(const std::string& extractions, std::size_t keep) {
  DIR* dir = ::opendir(extractions.c_str());
  if (dir == nullptr) {
    return;
  }
  std::vector<std::pair<std::pair<std::int64_t, std::int64_t>, std::string>> folders;
  const std::time_t now = std::time(nullptr);
  while (dirent* entry = ::readdir(dir)) {
    if (std::optional<pid_t> owner = warm_temporary_owner(entry->d_name)) {
      std::string path = join_path(extractions, entry->d_name);
      struct stat st {};
      if (*owner != ::getpid() && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
          st.st_mtim.tv_sec <= now - kUnfinishedWarmGraphSeconds && ::kill(*owner, 0) != 0 &&
          errno == ESRCH) {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
      }
      continue;
    }
    if (!is_warm_graph_folder_name(entry->d_name)) {
      continue;
    }
    std::string path = join_path(extractions, entry->d_name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      continue;
    }
    struct stat manifest {};
    if (::stat(join_path(path, "manifest.json").c_str(), &manifest) == 0) {
      folders.push_back({{manifest.st_mtim.tv_sec, manifest.st_mtim.tv_nsec}, std::move(path)});
    } else if (st.st_mtim.tv_sec <= now - kUnfinishedWarmGraphSeconds) {
      folders.push_back({{-1, -1}, std::move(path)});
    }
  }
  ::closedir(dir);
  std::sort(folders.begin(), folders.end(), std::greater<>());
  for (std::size_t i = keep; i < folders.size(); ++i) {
    std::error_code ec;
    std::filesystem::remove_all(folders[i].second, ec);
  }
}

// Stores the warm graph in `folder` and prunes the older folders of the root. A parallel run
// that stored the same key a moment before may see the finished folder old enough to prune
// while this one rewrites it; the folder is then made again once rather than the run failed.
std::optional<std::string> store_warm_graph(const std::string& working_directory,
                                            const WarmGraphKey& key,
                                            const std::string& folder,
                                            const std::optional<std::string>& json,
                                            const std::optional<std::string>& light,
                                            const std::vector<std::string>& warnings) {
  std::optional<std::string> failed =
      write_warm_graph(working_directory, key, folder, json, light, warnings);
  struct stat st {};
  if (failed && ::lstat(folder.c_str(), &st) != 0 && errno == ENOENT) {
    failed = write_warm_graph(working_directory, key, folder, json, light, warnings);
  }
  if (failed) {
    return failed;
  }
  prune_warm_graphs(cache_folder_of(working_directory), kWarmGraphsKept);
  prune_warm_extractions(join_path(working_directory, std::string(kWarmExtractionsFolder)),
                         kWarmExtractionsKept);
  return std::nullopt;
}

// The locks of a process that answers before it keeps (run::split_answer_from_keeping), in
// the folder of the kept extractions. The writing lock is the turn of take_writing_turn: held
// while a writer settles a kept extraction or rewrites a manifest, and while a reader reads a
// manifest and maps the kept file it names, each for those few steps alone. So a query reads
// the pair a writer left whole, and a file it mapped stays readable once the writer after it
// removes that file, rather than wait for the writer of the query before to end. The keeping
// lock is held while a warm graph is stored: two keepings of one tree, as queries in a row
// leave them, store one after the other rather than write and prune the same folders side by
// side. A process that waits longer than the lock's bound goes on without it (every file
// still goes through a temporary and a rename): a turn is waited for no longer than a writer's
// settling takes, a keeping, which nobody waits for, longer.
constexpr std::string_view kWritingLock = "writing.lock";
constexpr std::string_view kKeepingLock = "keeping.lock";
constexpr std::chrono::seconds kWritingLockWait{10};
constexpr std::chrono::seconds kKeepingLockWait{60};
constexpr std::chrono::milliseconds kWarmLockPoll{2};

std::shared_ptr<run::OwnerFileLock> wait_for_warm_lock(const std::string& working_directory,
                                                       std::string_view name,
                                                       std::chrono::seconds bound) {
  auto held = std::make_shared<run::OwnerFileLock>();
  Result<std::string> folder = base::confined_folder(
      working_directory, join_path(working_directory, std::string(kWarmExtractionsFolder)));
  if (!folder) {
    return held;
  }
  const int folder_fd = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) {
    return held;
  }
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (run::OwnerFileLock::take(folder_fd, std::string(name), *held) ==
             run::OwnerFileLock::Outcome::kHeldElsewhere &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kWarmLockPoll);
  }
  ::close(folder_fd);
  return held;
}

// Makes the writing lock the process's writing turn, for a process that answers before it
// keeps; none in any other.
void take_turns_by_writing_lock(const std::string& working_directory) {
  if (!run::keeping_left_until_answered()) {
    return;
  }
  set_writing_turn([working_directory]() -> std::shared_ptr<const void> {
    return wait_for_warm_lock(working_directory, kWritingLock, kWritingLockWait);
  });
}

// The forms in which a kept warm graph is read: its text alone (checked by the light reader),
// its light form, or the whole document.
enum class KeptForm { kText, kLight, kDocument };

struct KeptGraphRead {
  std::string folder;
  std::string inputs;  // the kept extraction's reference key.json names, for the caller to compare
  std::string text;    // for a reader of the text alone; empty for the other forms
  std::optional<LightGraph> light;
  // With the light form: whether the graph was read from a stale build, which the light form
  // does not tell.
  bool stale_build = false;
  std::optional<model::GraphDocument> document;
  // Set when the graph was handed to the caller's work ahead of the check of its key (and its
  // light form or document taken from here).
  bool worked_ahead = false;
  // The warnings key.json records.
  std::vector<std::string> warnings;
};

// What key.json of a folder records: the key's digested fields and the files' digests.
struct KeptKeyFile {
  model::JsonValue value;
  std::optional<std::string_view> field(std::string_view name) const {
    const model::JsonValue* found = value.as_object().find(name);
    if (found == nullptr || !found->is_string()) {
      return std::nullopt;
    }
    return found->as_string();
  }
  bool names(std::string_view name, const std::string& want) const { return field(name) == want; }
  // The strings of an array member; a member that is none of that gives none.
  std::vector<std::string> texts(std::string_view name) const {
    std::vector<std::string> out;
    const model::JsonValue* found = value.as_object().find(name);
    if (found == nullptr || !found->is_array()) {
      return out;
    }
    for (const model::JsonValue& item : found->as_array()) {
      if (item.is_string()) {
        out.emplace_back(item.as_string());
      }
    }
    return out;
  }
};

std::optional<KeptKeyFile> read_key_file(const std::string& folder) {
  CacheFileRead kept = read_cache_file(join_path(folder, "key.json"), kCacheFileLimit);
  if (!kept.bytes) {
    return std::nullopt;
  }
  Result<model::JsonValue> value = model::parse_json(*kept.bytes);
  if (!value || !value->is_object()) {
    return std::nullopt;
  }
  return KeptKeyFile{std::move(*value)};
}

// The kept graph of `folder` in `form`: from the light index where the form and `parts` allow
// it, else from graph.json; none when neither reads. Only a folder whose key.json names `key`
// (all but its inputs, which the read hands back for the caller to compare) is read, and only
// a file whose digest is the one key.json records for it is taken: the digest is worked out
// while the text is parsed.
std::optional<KeptGraphRead> read_kept_graph(const std::string& folder,
                                             KeptForm form,
                                             WarmGraphParts parts,
                                             const WarmGraphKey& key) {
  std::optional<KeptKeyFile> key_file = read_key_file(folder);
  if (!key_file || !key_file->names("root", key.root) || !key_file->names("head", key.head) ||
      !key_file->names("configHash", key.config_hash) || !key_file->names("version", key.version) ||
      !key_file->field("inputs")) {
    return std::nullopt;
  }
  const bool index_allowed =
      form == KeptForm::kLight || (form == KeptForm::kDocument && parts != WarmGraphParts::kWhole);
  for (std::string_view name : {kLightIndex, std::string_view("graph.json")}) {
    if (name == kLightIndex && !index_allowed) {
      continue;
    }
    const std::optional<std::string_view> recorded =
        key_file->field(name == kLightIndex ? kLightDigest : kGraphDigest);
    if (!recorded) {
      continue;
    }
    // A reader of the light form or of the document parses the file where it lies, mapped:
    // reading it would first fault in fresh memory for the whole of it, which takes several
    // times as long as the mapping and more than the parse's share of it. Only a reader of the
    // text keeps the text. The light index is checked as UTF-8 part by part while it is read,
    // on the pool; graph.json whole, before it is parsed.
    std::optional<std::string> text;
    CacheFileMap mapped;
    std::string_view bytes;
    if (form == KeptForm::kText) {
      text = read_kept_text(folder, name);
      if (!text) {
        continue;
      }
      bytes = *text;
    } else {
      mapped = map_cache_file(join_path(folder, name), kCacheFileLimit);
      if (!mapped.owner || (name != kLightIndex && !base::is_valid_utf8(mapped.bytes))) {
        continue;
      }
      bytes = mapped.bytes;
    }
    std::optional<IndexParts> index;
    if (name == kLightIndex && !(index = split_light_index(bytes))) {
      continue;
    }
    Worker<std::string> digest([bytes] { return format_sha256_digest(bytes); });
    KeptGraphRead read;
    bool parsed = true;
    if (form == KeptForm::kDocument) {
      Result<model::GraphDocument> document =
          index ? model::read_graph_document_from_parts(index->root, index->modules)
                : cli_read_graph_document_from_str(bytes);
      if (document) {
        read.document = std::move(*document);
      } else {
        parsed = false;
      }
    } else {
      Result<LightGraph> light =
          index ? read_light_graph_from_parts(*index) : cli_read_light_graph_from_str(bytes);
      if (!light) {
        parsed = false;
      } else if (form == KeptForm::kLight) {
        read.light = std::move(*light);
        read.stale_build = run::graph_text_has_stale_build(index ? std::string_view(index->root)
                                                               : std::string_view(bytes));
      }
    }
    Result<std::string> digested = digest.join();
    if (!parsed || !digested || *digested != *recorded) {
      continue;
    }
    read.folder = folder;
    read.inputs = std::string(*key_file->field("inputs"));
    read.warnings = key_file->texts(kWarnings);
    if (text) {
      read.text = std::move(*text);
    }
    return read;
  }
  return std::nullopt;
}

// Of the warm graph folders whose key.json names the same root, head, configuration and version
// as `key`, the one whose kept graph is newest: the folder the whole key most likely names.
std::optional<std::string> likely_folder(const std::string& working_directory,
                                         const WarmGraphKey& key) {
  const std::string cache = cache_folder_of(working_directory);
  DIR* dir = ::opendir(cache.c_str());
  if (dir == nullptr) {
    return std::nullopt;
  }
  std::optional<std::string> best;
  std::pair<std::int64_t, std::int64_t> best_time{-1, -1};
  while (dirent* entry = ::readdir(dir)) {
    if (!is_warm_graph_folder_name(entry->d_name)) {
      continue;
    }
    std::string folder = join_path(cache, entry->d_name);
    std::optional<std::pair<std::int64_t, std::int64_t>> written = kept_graph_time(folder);
    if (!written) {
      continue;
    }
    std::pair<std::int64_t, std::int64_t> time = *written;
    if (time <= best_time) {
      continue;
    }
    CacheFileRead kept = read_cache_file(join_path(folder, "key.json"), kCacheFileLimit);
    if (!kept.bytes) {
      continue;
    }
    Result<model::JsonValue> value = model::parse_json(*kept.bytes);
    if (!value || !value->is_object()) {
      continue;
    }
    auto names = [&](std::string_view field, const std::string& want) {
      const model::JsonValue* found = value->as_object().find(field);
      return found != nullptr && found->is_string() && found->as_string() == want;
    };
    if (names("root", key.root) && names("head", key.head) &&
        names("configHash", key.config_hash) && names("version", key.version)) {
      best = std::move(folder);
      best_time = time;
    }
  }
  ::closedir(dir);
  return best;
}

// A warm graph built through the cache of its warm extraction folder: the document, and the writer
// that keeps the extraction it was assembled from (or rewrites the manifest when the kept one
// was taken whole or read again as it was).
struct BuiltWarmGraph {
  model::GraphDocument document;
  PendingCacheWrite writer;
  // Set when the kept extractions' folder could not be claimed: the graph was extracted afresh
  // and is kept nowhere.
  bool unkept = false;
  // Set when the files read again gave the kept extraction back as it was and the graph kept
  // from it stands (see StandingGraph): `document` is then empty and that graph answers.
  bool stands = false;
  // The extraction's warnings, as cruise words them.
  std::vector<std::string> warnings = {};
};

// The kept graph that answers after an edit that leaves every record as it was (a comment
// edited, say): the files read again give the kept extraction back, and the graph assembled
// from that extraction, kept under the key with its reference, is the graph the build would
// assemble again. The guess read while the key was checked is taken when it is that graph; else
// that graph is read once the build has seen the extraction stand. The writer then rewrites only
// the manifest, and nothing is stored.
struct StandingGraph {
  using Guessed = std::optional<std::pair<std::string, std::string>>;  // folder and inputs
  const std::string* working_directory = nullptr;
  const WarmGraphKey* key = nullptr;
  KeptForm form = KeptForm::kText;
  WarmGraphParts parts = WarmGraphParts::kWhole;
  // Where the guess was read from, told by the thread that reads it (and keeps the read, which
  // it hands to `guess` once the build has ended) while the build runs beside it.
  std::shared_future<Guessed> guessed = {};
  std::optional<KeptGraphRead> guess = std::nullopt;
  bool guess_serves = false;
  std::optional<KeptGraphRead> read = std::nullopt;

  // Called by the build on its own thread.
  bool holds(const std::string& reference) {
    WarmGraphKey standing = *key;
    standing.inputs = reference;
    const std::string folder = warm_graph_folder(standing, *working_directory);
    const Guessed told = guessed.valid()            ? guessed.get()
                         : guess                    ? Guessed({guess->folder, guess->inputs})
                                                    : std::nullopt;
    if (told && told->first == folder && told->second == reference) {
      guess_serves = true;
      return true;
    }
    read = read_kept_graph(folder, form, parts, standing);
    if (read && read->inputs != reference) {
      read.reset();
    }
    return read.has_value();
  }
  // The graph that stood, once the build has ended and said so.
  KeptGraphRead& taken() { return guess_serves ? *guess : *read; }
};

// Makes the folder of a kept extraction the cache's own (see claim_cache_folder). One that does
// not exist yet is made under a temporary name, tagged, and renamed into place, so that runs
// starting together never see it half made; when another run's folder got there first, that
// one is taken.
Status claim_warm_extraction_folder(const std::string& cwd, const std::string& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) == 0 || errno != ENOENT) {
    return claim_cache_folder(cwd, folder);
  }
  const std::string temporary = fmt::format("{}.{}.tmp", folder, ::getpid());
  std::error_code ec;
  std::filesystem::remove_all(temporary, ec);
  if (Status claimed = claim_cache_folder(cwd, temporary); !claimed) {
    std::filesystem::remove_all(temporary, ec);
    return claimed;
  }
  if (::rename(temporary.c_str(), folder.c_str()) != 0) {
    std::filesystem::remove_all(temporary, ec);
  }
  return claim_cache_folder(cwd, folder);
}

// Takes the kept extraction as far as it is current: only the files that changed since it was
// kept are read again, as a cached cruise reads them. The error is the extraction's text.
Result<BuiltWarmGraph> build_warm_graph(const RunContext& context,
                                        const run::EffectiveConfiguration& configuration,
                                        const WarmGraphKey& key,
                                        CodeLayerUse code_use,
                                        std::shared_ptr<ProbedComparison> compared,
                                        StandingGraph* standing = nullptr) {
  const config::CacheOptions cache = warm_extraction_cache(key, configuration, code_use);
  // The cache removes its older files only from a folder it tagged as its own; one it cannot
  // claim (files of another's in it) is not used, and the graph is extracted afresh, unkept.
  if (!kept_extraction_usable(context.cwd, warm_extraction_folder(key, code_use)) ||
      !claim_warm_extraction_folder(context.cwd, cache::cache_folder_of(context.cwd, cache))) {
    run::ExtractResult<model::GraphDocument> graph = run::extract_graph(context, configuration, {});
    if (!graph.has_value()) {
      return fail(ErrorKind::kInvalidInput, model::extract_error_text(*graph.error));
    }
    return BuiltWarmGraph{std::move(*graph.value), PendingCacheWrite::finished(std::nullopt), true,
                          false, warning_texts(graph.warnings)};
  }
  KeptGraphHeld held;
  if (standing != nullptr) {
    held = [standing](const std::string& reference) { return standing->holds(reference); };
  }
  // A process that keeps after its answer has the writer of a new kept extraction begin once
  // the keeping waits for it: until then the answer has the cores.
  CachedExtraction extracted = run_cached_extraction(
      context, configuration, {}, cache, std::nullopt, nullptr, code_use, std::move(compared),
      nullptr, held,
      run::keeping_left_until_answered() ? WriterStart::kWhenWaitedFor : WriterStart::kAtOnce);
  if (extracted.kept_stands) {
    BuiltWarmGraph built{model::GraphDocument{}, std::move(extracted.writer)};
    built.stands = true;
    return built;
  }
  if (extracted.error || !extracted.graph) {
    (void)join_cache_writer(std::move(extracted.writer));
    return fail(ErrorKind::kInvalidInput,
                extracted.error ? extracted.error->text
                                : model::extract_error_text(
                                      model::ExtractError{model::ExtractError::NoModules{}}));
  }
  BuiltWarmGraph built{std::move(extracted.graph->document), std::move(extracted.writer)};
  built.warnings = warning_texts(extracted.graph->warnings);
  // A code layer merged beside the assembly belongs in the document, which is kept whole.
  if (const std::shared_ptr<ts::PendingCodeMerge>& beside = extracted.graph->code_beside;
      beside && beside->pending()) {
    built.document.code = beside->wait();
  }
  return built;
}

// The key of the working directory's tree, its folder, and the kept graph of that folder in
// `form` when one reads. The key's inputs are the reference of the kept extraction the warm
// graph was built from, which serves only while every input that extraction depends on is as
// it was recorded (the sources however git sees them, the package folders and manifests that
// resolution read, the names looked up above the root). The folder the key most likely names is
// read while that is checked on a worker, and that read is kept only when the key turns out to
// name it. With no current extraction, `folder` stays empty and nothing is read. `ahead_work`,
// when set, is given that guessed read while the check still runs; the read returned says
// whether it took it (only then is it the guessed one, confirmed). Once the check has seen an
// input differ from its record, the guess is neither read nor worked on, unless `built` is
// given: then a kept extraction found out of date has the graph built from it at once on the
// checking thread, beside the work on the guess, into `built`, and a guess that was read is
// handed to `standing` with that work, for the build may give that very extraction back (a
// comment edited), and the work done meanwhile is then the answer.
std::optional<KeptGraphRead> read_current_kept_graph(
    const RunContext& context,
    const run::EffectiveConfiguration& configuration,
    KeptForm form,
    WarmGraphParts parts,
    CodeLayerUse code_use,
    WarmGraphKey& key,
    std::string& folder,
    std::shared_ptr<ProbedComparison>& compared,
    const std::function<bool(KeptGraphRead&)>& ahead_work = nullptr,
    StandingGraph* standing = nullptr,
    std::optional<Result<BuiltWarmGraph>>* built = nullptr) {
  const std::string root = resolve_git_toplevel(context.cwd);
  key = build_key_but_inputs(root, configuration);
  // Set once the check has seen an input differ from its record: the guessed graph then most
  // likely does not answer, and the work on it would only hold up the build that follows.
  std::atomic<bool> stale = false;
  std::promise<StandingGraph::Guessed> told;
  const bool build_beside = standing != nullptr && built != nullptr;
  if (build_beside) {
    standing->guessed = told.get_future().share();
  }
  struct Checked {
    std::optional<std::string> reference;
    std::optional<Result<BuiltWarmGraph>> built;
  };
  Worker<Checked> inputs([&] {
    Checked checked;
    checked.reference = current_extraction(context, configuration, root, key, code_use,
                                           &compared, [&stale] { stale = true; });
    if (!checked.reference && build_beside) {
      checked.built = build_warm_graph(context, configuration, key, code_use, std::move(compared),
                                       standing);
    }
    return checked;
  });
  std::optional<std::string> guessed = likely_folder(context.cwd, key);
  std::optional<KeptGraphRead> ahead;
  // The guess is read and worked on in an arena of low priority: the pool's threads go to the
  // check and to a build beside it first, which the answer waits for whenever an input changed,
  // and to the guess with what they leave.
  tbb::task_arena behind(tbb::task_arena::automatic, 1, tbb::task_arena::priority::low);
  // A guess the build may still find standing is read and worked on however early the check
  // sees an input differ: the calling thread would only wait for the build meanwhile.
  const bool guess_read = guessed && (build_beside || !stale);
  if (guess_read) {
    behind.execute([&] { ahead = read_kept_graph(*guessed, form, parts, key); });
  }
  // Told before any work on the guess, which the build may wait for.
  if (build_beside) {
    told.set_value(ahead ? StandingGraph::Guessed({ahead->folder, ahead->inputs}) : std::nullopt);
  }
  if (ahead && ahead_work && (build_beside || !stale)) {
    behind.execute([&] { ahead->worked_ahead = ahead_work(*ahead); });
  }
  Result<Checked> checked = inputs.join();
  if (!checked || !checked->reference) {
    if (standing != nullptr) {
      standing->guess = std::move(ahead);
    }
    if (checked && checked->built) {
      *built = std::move(checked->built);
    }
    return std::nullopt;
  }
  key.inputs = std::move(*checked->reference);
  folder = warm_graph_folder(key, context.cwd);
  if (!guess_read || *guessed != folder) {
    ahead = read_kept_graph(folder, form, parts, key);
  }
  // The folder is named by the first digits of the key alone: the graph it holds answers only
  // when key.json names the whole key.
  if (ahead && ahead->inputs != key.inputs) {
    ahead.reset();
  }
  return ahead;
}

// The key of a built warm graph once its extraction is kept: the reference the writer settled
// as the key's inputs; the writer's error when it kept nothing, and the graph is then not
// stored (the next run builds it again from what the cache holds).
Result<WarmGraphKey> settled_key(WarmGraphKey key, PendingCacheWrite writer) {
  WriterOutcome written = join_cache_writer(std::move(writer));
  if (!written.reference) {
    return fail(ErrorKind::kIo, written.error.value_or(std::string(kNoExtractionWrittenText)));
  }
  key.inputs = std::move(*written.reference);
  return key;
}

// The texts a warm graph is kept as: graph.json's (left out when the light index is kept
// alone) and the light index (none where it cannot stand for the document).
struct KeptTexts {
  std::optional<std::string> json;
  std::optional<std::string> light;
  std::vector<std::string> warnings = {};  // recorded in key.json
};

// What a keeping holds: the texts (when made), the writer of the extraction the graph is keyed
// on, and the key once that writer has settled it.
struct PendingKeeping {
  std::string working_directory;
  WarmGraphKey key;
  KeptTexts texts;
  PendingCacheWrite writer;
  std::optional<WarmGraphKey> settled;
};

// Whether a keeping takes the keeping lock: only one finished after its answer does, since
// nobody waits for it.
enum class KeepingTurn { kWait, kNone };

// Settles the key: waits for the writer of the extraction, then, after the answer, lowers the
// keeping's priority for what is left. False when the writer kept nothing, and the graph is
// then not stored.
bool settle_keeping(PendingKeeping& pending, KeepingTurn turn) {
  if (!pending.settled) {
    Result<WarmGraphKey> settled = settled_key(pending.key, std::move(pending.writer));
    if (settled) {
      pending.settled = std::move(*settled);
    }
  }
  if (turn == KeepingTurn::kWait) {
    run::lower_priority_for_keeping();
  }
  return pending.settled.has_value();
}

// Stores the graph under the settled key, with the keeping lock when `turn` says so; failures
// lose only the keeping.
void store_keeping(PendingKeeping& pending, KeepingTurn turn) {
  std::shared_ptr<run::OwnerFileLock> held;
  if (turn == KeepingTurn::kWait) {
    held = wait_for_warm_lock(pending.working_directory, kKeepingLock, kKeepingLockWait);
  }
  (void)store_warm_graph(pending.working_directory, *pending.settled,
                         warm_graph_folder(*pending.settled, pending.working_directory),
                         pending.texts.json, pending.texts.light, pending.texts.warnings);
}

void finish_keeping(PendingKeeping& pending, KeepingTurn turn) {
  if (settle_keeping(pending, turn)) {
    store_keeping(pending, turn);
  }
}

// Which texts a warm graph is kept as: the light index alone wherever it stands for the
// document, or graph.json beside it.
enum class KeptTextForm { kLightAlone, kWhole };

std::optional<KeptTexts> kept_texts_of(BuiltWarmGraph& built, KeptTextForm form) {
  model::GraphDocument& document = built.document;
  KeptTexts texts{std::nullopt, light_index_of(document), built.warnings};
  if (!texts.light || form == KeptTextForm::kWhole) {
    // The long lists are written in parallel blocks: this text is the record writer's (the
    // text build_warm_graph_json gives), made in a fraction of its time.
    Result<std::string> whole = run::document_compact_json_text(document);
    if (!whole) {
      return std::nullopt;
    }
    texts.json = std::move(*whole);
  }
  return texts;
}

// Leaves the whole keeping of `built` until the answer is out, in a process that leaves its
// keeping: the key settled, the texts made and the graph stored, after the answer rather than
// beside it. The caller answers from a copy (or a part) of the document made before.
void keep_after_answer(const std::string& working_directory,
                       const WarmGraphKey& key,
                       KeptTextForm form,
                       std::shared_ptr<BuiltWarmGraph> built) {
  (void)run::leave_until_answered([working_directory, key, form, built]() mutable {
    PendingKeeping pending{working_directory, key, KeptTexts{}, std::move(built->writer),
                           std::nullopt};
    if (!settle_keeping(pending, KeepingTurn::kWait)) {
      return;
    }
    std::optional<KeptTexts> texts = kept_texts_of(*built, form);
    if (!texts) {
      return;
    }
    pending.texts = std::move(*texts);
    store_keeping(pending, KeepingTurn::kWait);
  });
}

// Finishes a build whose kept graph stood: its writer, which rewrites the manifest alone, is
// settled, and the kept graph's files are made the newest of the root's (as a store would make
// them: the next run guesses that folder first, and pruning keeps it), then the folders are
// pruned as after a store. After the answer in a process that leaves its keeping (the keeping
// lock taken once the writer has ended), else now.
void finish_standing(const std::string& working_directory,
                     const std::string& folder,
                     BuiltWarmGraph& built) {
  auto writer = std::make_shared<PendingCacheWrite>(std::move(built.writer));
  auto finish = [working_directory, folder, writer](KeepingTurn turn) {
    (void)join_cache_writer(std::move(*writer));
    std::shared_ptr<run::OwnerFileLock> held;
    if (turn == KeepingTurn::kWait) {
      run::lower_priority_for_keeping();
      held = wait_for_warm_lock(working_directory, kKeepingLock, kKeepingLockWait);
    }
    // The links a folder may hold are never followed: only the folder's own entries are touched.
    for (std::string_view name : {std::string_view("graph.json"), kLightIndex}) {
      (void)::utimensat(AT_FDCWD, join_path(folder, name).c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
    }
    prune_warm_graphs(cache_folder_of(working_directory), kWarmGraphsKept);
    prune_warm_extractions(join_path(working_directory, std::string(kWarmExtractionsFolder)),
                           kWarmExtractionsKept);
  };
  if (run::keeping_left_until_answered() &&
      run::leave_until_answered([finish] { finish(KeepingTurn::kWait); })) {
    return;
  }
  finish(KeepingTurn::kNone);
}

// obtain_warm_graph, handing the document it read to test a kept graph.json to `kept` when
// asked: reading a large graph is most of a warm read-back, so it is done once.
WarmGraphSource obtain(const RunContext& context,
                       const run::EffectiveConfiguration& configuration,
                       const WarmGraphRequest& request,
                       std::optional<model::GraphDocument>* kept_document,
                       std::optional<LightGraph>* kept_light = nullptr,
                       const WarmGraphWork& ahead = nullptr,
                       bool* worked_ahead = nullptr) {
  if (request.graph) {
    const std::string& given = *request.graph;
    std::string path =
        !given.empty() && given.front() == '/' ? given : join_path(context.cwd, given);
    Result<std::string> text = base::read_file(path);
    if (!text) {
      return WarmGraphFailed{"cannot read the graph " + path + ": " + text.error().message};
    }
    if (!base::is_valid_utf8(*text)) {
      return WarmGraphFailed{"cannot read the graph " + path +
                             ": stream did not contain valid UTF-8"};
    }
    return WarmGraphNamed{given, std::move(*text)};
  }
  if (request.server != nullptr && request.server->json) {
    return WarmGraphNamed{request.server->label.value_or("the graph the server re-checked"),
                          *request.server->json};
  }
  if (const ServerGraph* served = served_graph(context); request.server == nullptr && served) {
    // A command run by a server answers from the graph the server keeps loaded; a caller that
    // wants the document gets a copy of the parsed one instead of a second parse.
    if (kept_document != nullptr) {
      *kept_document = run::copy_document_parallel(served->document);
      return WarmGraphNamed{server_graph_label(*served), std::string()};
    }
    return WarmGraphNamed{server_graph_label(*served), server_graph_text(*served)};
  }
  if (request.no_cache) {
    Result<std::string> json = build_warm_graph_json(context, configuration, request.warnings);
    if (!json) {
      return WarmGraphFailed{json.error().message};
    }
    return WarmGraphFresh{std::move(*json)};
  }
  // A caller that reads only the light form (can-import) has the kept graph checked by that
  // reader: parsing the whole document, code layer and all, would be most of its run. A caller
  // that reads no code layer takes the light index, since the code layer is most of the text.
  if (std::optional<Error> refused = warm_graph_folder_refusal(context.cwd)) {
    return WarmGraphFailed{refused->message, std::move(*refused)};
  }
  const KeptForm form = kept_document != nullptr ? KeptForm::kDocument
                        : kept_light != nullptr  ? KeptForm::kLight
                                                 : KeptForm::kText;
  // A caller that reads no code layer has an extraction kept without it. A light reader takes
  // the one the configuration's queries read, so that can-import beside rules that read a code
  // layer reads the light index kept beside their graph rather than extract the tree again.
  const WarmGraphParts parts =
      kept_light != nullptr ? evaluation_parts(configuration.config) : request.parts;
  const CodeLayerUse code_use =
      (kept_light != nullptr || kept_document != nullptr) && parts != WarmGraphParts::kWhole
          ? CodeLayerUse::kUnread
          : CodeLayerUse::kRead;
  WarmGraphKey key;
  std::string folder;
  std::shared_ptr<ProbedComparison> compared;
  take_turns_by_writing_lock(context.cwd);
  // A caller handed the document may work it out on the kept graph read while the key is
  // checked; that work answers only when the check names that very graph.
  std::function<bool(KeptGraphRead&)> work_ahead;
  if (ahead && kept_document != nullptr) {
    work_ahead = [&ahead, &request](KeptGraphRead& read) {
      if (!read.document) {
        return false;
      }
      model::GraphDocument document = std::move(*read.document);
      read.document.reset();
      if (request.stale_build != nullptr) {
        *request.stale_build = run::has_stale_build(document);
      }
      rules::clear_evaluation_results(document);
      ahead(std::move(document));
      return true;
    };
  }
  auto answer_kept = [&](KeptGraphRead& read) -> WarmGraphSource {
    if (request.warnings != nullptr) {
      *request.warnings = read.warnings;
    }
    if (read.worked_ahead && worked_ahead != nullptr) {
      *worked_ahead = true;
      return WarmGraphCached{read.folder, std::string()};
    }
    if (kept_document != nullptr) {
      *kept_document = std::move(read.document);
    }
    if (kept_light != nullptr) {
      *kept_light = std::move(read.light);
      if (request.stale_build != nullptr) {
        *request.stale_build = read.stale_build;
      }
    }
    return WarmGraphCached{read.folder, std::move(read.text)};
  };
  StandingGraph standing{&context.cwd, &key, form, request.parts};
  std::optional<Result<BuiltWarmGraph>> built_beside;
  if (std::optional<KeptGraphRead> read =
          read_current_kept_graph(context, configuration, form, request.parts, code_use, key,
                                  folder, compared, work_ahead, &standing, &built_beside)) {
    return answer_kept(*read);
  }
  Result<BuiltWarmGraph> built =
      built_beside ? std::move(*built_beside)
                   : build_warm_graph(context, configuration, key, code_use, std::move(compared),
                                      &standing);
  if (!built) {
    return WarmGraphFailed{built.error().message};
  }
  if (built->stands) {
    finish_standing(context.cwd, standing.taken().folder, *built);
    return answer_kept(standing.taken());
  }
  if (request.warnings != nullptr) {
    *request.warnings = built->warnings;
  }
  // A guess that did not stand is a whole graph: handed over rather than freed on the way to the
  // answer.
  if (standing.guess) {
    base::dispose(std::move(*standing.guess));
  }
  // A caller that reads no code layer has the light index kept alone: the code layer is most of
  // the text, and writing it would be most of the run. A later caller that wants it builds it
  // again from the kept extraction, which is then taken whole.
  // A caller handed the document reads no text: in a process that keeps after its answer the
  // texts are made then, from the document the caller's copy is taken of.
  if (kept_document != nullptr && !built->unkept && run::keeping_left_until_answered()) {
    auto whole = std::make_shared<BuiltWarmGraph>(std::move(*built));
    *kept_document = run::copy_document_parallel(whole->document);
    keep_after_answer(
        context.cwd, key,
        code_use == CodeLayerUse::kUnread ? KeptTextForm::kLightAlone : KeptTextForm::kWhole,
        std::move(whole));
    return WarmGraphFresh{std::string()};
  }
  // A light reader answers from the light form of the records. In a process that keeps after
  // its answer, the texts are made then.
  if (kept_light != nullptr) {
    if (request.stale_build != nullptr) {
      *request.stale_build = run::has_stale_build(built->document);
    }
    *kept_light = light_graph_of(built->document);
    if (*kept_light && !built->unkept && run::keeping_left_until_answered()) {
      keep_after_answer(context.cwd, key, KeptTextForm::kLightAlone,
                        std::make_shared<BuiltWarmGraph>(std::move(*built)));
      return WarmGraphFresh{std::string()};
    }
  }
  std::optional<std::string> light = light_index_of(built->document);
  const bool light_alone = light && (code_use == CodeLayerUse::kUnread || kept_light != nullptr);
  // A light reader the records could not be handed over to is given the light form of the index
  // just made, read on the pool as a kept one is, rather than the text to read whole on its own
  // thread.
  if (kept_light != nullptr && !*kept_light && light) {
    if (std::optional<IndexParts> index = split_light_index(*light)) {
      if (Result<LightGraph> read = read_light_graph_from_parts(*index)) {
        *kept_light = std::move(*read);
      }
    }
  }
  std::optional<std::string> json;
  if (!light_alone) {
    // The long lists are written in parallel blocks: this text is the record writer's (the text
    // build_warm_graph_json gives), made in a fraction of its time.
    Result<std::string> whole = run::document_compact_json_text(built->document);
    if (!whole) {
      (void)join_cache_writer(std::move(built->writer));
      return WarmGraphFailed{whole.error().message};
    }
    json = std::move(*whole);
  }
  if (built->unkept) {
    if (kept_document != nullptr) {
      *kept_document = std::move(built->document);
    }
    return WarmGraphFresh{json ? std::move(*json) : std::move(*light)};
  }
  // A process that answers before it keeps settles the key and stores the graph once the
  // answer is out; it answers from the extraction just made either way.
  if (run::keeping_left_until_answered()) {
    std::string answer = json ? *json : *light;
    auto pending = std::make_shared<PendingKeeping>(PendingKeeping{
        context.cwd, std::move(key), KeptTexts{std::move(json), std::move(light), built->warnings},
        std::move(built->writer), std::nullopt});
    (void)run::leave_until_answered([pending] { finish_keeping(*pending, KeepingTurn::kWait); });
    return WarmGraphFresh{std::move(answer)};
  }
  Result<WarmGraphKey> settled = settled_key(std::move(key), std::move(built->writer));
  if (!settled) {
    return WarmGraphFailed{settled.error().message};
  }
  folder = warm_graph_folder(*settled, context.cwd);
  if (std::optional<std::string> refused =
          store_warm_graph(context.cwd, *settled, folder, json, light, built->warnings)) {
    return WarmGraphFailed{std::move(*refused)};
  }
  if (kept_document != nullptr) {
    *kept_document = std::move(built->document);
  }
  return WarmGraphStored{folder, json ? std::move(*json) : std::move(*light)};
}

}  // namespace

WarmGraphSource obtain_warm_graph(const RunContext& context,
                                  const run::EffectiveConfiguration& configuration,
                                  const WarmGraphRequest& request) {
  return obtain(context, configuration, request, nullptr);
}

WarmGraphSource obtain_warm_light_graph(const RunContext& context,
                                        const run::EffectiveConfiguration& configuration,
                                        const WarmGraphRequest& request,
                                        std::optional<LightGraph>& light) {
  return obtain(context, configuration, request, nullptr, &light);
}

Result<model::GraphDocument> load_warm_graph_document(
    const RunContext& context,
    const run::EffectiveConfiguration& configuration,
    const WarmGraphRequest& request,
    const WarmGraphWork& ahead,
    bool* worked_ahead) {
  std::optional<model::GraphDocument> kept;
  bool ahead_answers = false;
  WarmGraphSource source =
      obtain(context, configuration, request, &kept, nullptr, ahead, &ahead_answers);
  if (ahead_answers) {
    if (worked_ahead != nullptr) {
      *worked_ahead = true;
    }
    return model::GraphDocument{};
  }
  if (const auto* failed = std::get_if<WarmGraphFailed>(&source)) {
    if (failed->refusal) {
      return fail(*failed->refusal);
    }
    return fail(ErrorKind::kInvalidInput, failed->message);
  }
  if (kept) {
    if (request.stale_build != nullptr) {
      *request.stale_build = run::has_stale_build(*kept);
    }
    rules::clear_evaluation_results(*kept);
    return std::move(*kept);
  }
  const std::string& json = std::visit(
      [](const auto& s) -> const std::string& {
        if constexpr (std::is_same_v<std::decay_t<decltype(s)>, WarmGraphFailed>) {
          return s.message;
        } else {
          return s.json;
        }
      },
      source);
  Result<model::GraphDocument> document = model::read_graph_document_from_str(json);
  if (!document) {
    return fail(ErrorKind::kInvalidInput,
                label_of(source) + " is not a cruise result: " + document.error().message);
  }
  if (request.stale_build != nullptr) {
    *request.stale_build = run::has_stale_build(*document);
  }
  rules::clear_evaluation_results(*document);
  return document;
}

namespace {

bool saved_result_is_file(const RunContext& context) {
  struct stat st {};
  std::string saved = join_path(context.cwd, std::string(run::kDefaultSavedResult));
  return ::stat(saved.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The modules of a light graph as a document: sources and dependency targets, nothing else.
model::GraphDocument modules_document(LightGraph light) {
  model::GraphDocument document;
  document.modules.reserve(light.modules.size());
  for (LightModule& kept : light.modules) {
    model::Module module;
    module.source = std::move(kept.source);
    module.dependencies.reserve(kept.dependencies.size());
    for (LightDependency& edge : kept.dependencies) {
      model::Dependency dependency;
      dependency.resolved = std::move(edge.resolved);
      module.dependencies.push_back(std::move(dependency));
    }
    document.modules.push_back(std::move(module));
  }
  return document;
}

// The same from a whole document, which keeps its records.
model::GraphDocument edges_document(const model::GraphDocument& whole) {
  model::GraphDocument document;
  document.modules.reserve(whole.modules.size());
  for (const model::Module& kept : whole.modules) {
    model::Module module;
    module.source = kept.source;
    module.dependencies.reserve(kept.dependencies.size());
    for (const model::Dependency& edge : kept.dependencies) {
      model::Dependency dependency;
      dependency.resolved = edge.resolved;
      module.dependencies.push_back(std::move(dependency));
    }
    document.modules.push_back(std::move(module));
  }
  return document;
}

// A copy of the document without its code layer.
model::GraphDocument copy_without_code(model::GraphDocument& document) {
  std::optional<model::CodeLayer> code = std::move(document.code);
  document.code.reset();
  model::GraphDocument copy = run::copy_document_parallel(document);
  document.code = std::move(code);
  return copy;
}

}  // namespace

QueryWarmGraph load_query_warm_graph(const RunContext& context,
                                     const run::EffectiveConfiguration& configuration,
                                     const std::optional<std::string>& graph,
                                     const std::vector<std::string>& paths,
                                     WarmGraphParts parts,
                                     const WarmGraphWork& ahead) {
  QueryWarmGraph warm;
  if (graph || !paths.empty() || served_graph(context) != nullptr ||
      saved_result_is_file(context)) {
    warm.graph = run::load_query_graph(context, configuration, graph, paths);
    return warm;
  }
  run::SavedGraph& out = warm.graph;
  // The kept graph would be read from that folder and the extraction stored there: refused as
  // cruise refuses its cache folder, rather than answered from a tree outside the repository.
  if (std::optional<Error> refused = warm_graph_folder_refusal(context.cwd)) {
    out.error = std::move(refused->message);
    warm.exit_code = 3;
    return warm;
  }
  WarmGraphKey key;
  std::string folder;
  const KeptForm form = parts == WarmGraphParts::kEdges ? KeptForm::kLight : KeptForm::kDocument;
  const CodeLayerUse code_use =
      parts == WarmGraphParts::kWhole ? CodeLayerUse::kRead : CodeLayerUse::kUnread;
  std::shared_ptr<ProbedComparison> compared;
  take_turns_by_writing_lock(context.cwd);
  // The document a kept graph answers with: its modules alone from the light form, else the
  // document with its evaluation results cleared.
  auto answering_document = [&out](KeptGraphRead& read) {
    if (read.light) {
      out.stale_build = read.stale_build;
      return std::optional<model::GraphDocument>(modules_document(std::move(*read.light)));
    }
    std::optional<model::GraphDocument> document = std::move(read.document);
    read.document.reset();
    if (document) {
      out.stale_build = run::has_stale_build(*document);
      rules::clear_evaluation_results(*document);
    }
    return document;
  };
  // The answer is worked out on the graph the key most likely names while the key is checked,
  // which takes about as long; it is kept only when the check names that very graph.
  std::function<bool(KeptGraphRead&)> work_ahead;
  if (ahead) {
    work_ahead = [&](KeptGraphRead& read) {
      std::optional<model::GraphDocument> document = answering_document(read);
      if (!document) {
        return false;
      }
      ahead(std::move(*document));
      return true;
    };
  }
  auto answer_kept = [&](KeptGraphRead& read) {
    out.warnings = std::move(read.warnings);
    if (read.worked_ahead) {
      warm.worked_ahead = true;
    } else {
      out.document = answering_document(read);
    }
  };
  StandingGraph standing{&context.cwd, &key, form, parts};
  std::optional<Result<BuiltWarmGraph>> built_beside;
  if (std::optional<KeptGraphRead> read =
          read_current_kept_graph(context, configuration, form, parts, code_use, key, folder,
                                  compared, work_ahead, &standing, &built_beside)) {
    answer_kept(*read);
    return warm;
  }
  Result<BuiltWarmGraph> built =
      built_beside ? std::move(*built_beside)
                   : build_warm_graph(context, configuration, key, code_use, std::move(compared),
                                      &standing);
  if (!built) {
    out.error = built.error().message;
    return warm;
  }
  if (built->stands) {
    finish_standing(context.cwd, standing.taken().folder, *built);
    answer_kept(standing.taken());
    return warm;
  }
  out.warnings = built->warnings;
  // A guess that did not stand is a whole graph: handed over rather than freed on the way to the
  // answer.
  if (standing.guess) {
    base::dispose(std::move(*standing.guess));
  }
  // The extraction answers at once; storing it serves the next question, so a store that
  // fails loses only that. The graph is stored once its extraction is kept, under that
  // extraction's reference. A caller that reads no code layer answers from a copy without it
  // (or from the edges) while the whole document is written on a worker.
  // A caller that reads no code layer keeps the light index alone (see obtain).
  const KeptTextForm texts_form =
      parts == WarmGraphParts::kWhole ? KeptTextForm::kWhole : KeptTextForm::kLightAlone;
  // A process that keeps after its answer answers from a copy (or a part) of the document and
  // leaves the whole keeping until the answer is out.
  out.stale_build = run::has_stale_build(built->document);
  if (run::keeping_left_until_answered()) {
    auto whole = std::make_shared<BuiltWarmGraph>(std::move(*built));
    out.document = parts == WarmGraphParts::kEdges   ? edges_document(whole->document)
                   : parts == WarmGraphParts::kWhole ? run::copy_document_parallel(whole->document)
                                                     : copy_without_code(whole->document);
    keep_after_answer(context.cwd, key, texts_form, std::move(whole));
    rules::clear_evaluation_results(*out.document);
    return warm;
  }
  auto store = [cwd = context.cwd, key, texts_form](BuiltWarmGraph& whole) {
    std::optional<KeptTexts> texts = kept_texts_of(whole, texts_form);
    if (!texts) {
      (void)join_cache_writer(std::move(whole.writer));
      return;
    }
    PendingKeeping pending{cwd, key, std::move(*texts), std::move(whole.writer), std::nullopt};
    finish_keeping(pending, KeepingTurn::kNone);
  };
  if (parts == WarmGraphParts::kWhole) {
    store(*built);
    out.document = std::move(built->document);
  } else {
    out.document = parts == WarmGraphParts::kEdges ? edges_document(built->document)
                                                   : copy_without_code(built->document);
    auto whole = std::make_shared<BuiltWarmGraph>(std::move(*built));
    warm.store = std::make_unique<WorkerThread>([whole, store] { store(*whole); });
  }
  rules::clear_evaluation_results(*out.document);
  return warm;
}

WarmGraphParts evaluation_parts(const config::Configuration& configuration) {
  if (!configuration.elements.empty() || !configuration.slices.empty() ||
      !configuration.diagrams.empty() ||
      rules::uses_language_scope_keys(configuration.forbidden, configuration.allowed,
                                      configuration.required)) {
    return WarmGraphParts::kWhole;
  }
  for (const config::Ratchet& ratchet : configuration.ratchets) {
    if (!config::list_set_scope_keys(ratchet.from.language_scope).empty() ||
        !config::list_set_edge_scope_keys(ratchet.to).empty()) {
      return WarmGraphParts::kWhole;
    }
  }
  return WarmGraphParts::kWithoutCode;
}

std::optional<Error> warm_graph_folder_refusal(const std::string& working_directory) {
  for (const std::string& folder :
       {cache_folder_of(working_directory),
        join_path(working_directory, std::string(kWarmExtractionsFolder))}) {
    Result<std::string> checked =
        base::confined_folder(working_directory, folder, base::MissingFolders::kLeave);
    if (checked || !base::is_confinement_refusal(checked.error())) {
      continue;
    }
    Error refused = checked.error();
    refused.message = "cannot use the cache folder " + folder + ": " + refused.message;
    return refused;
  }
  return std::nullopt;
}

bool is_warm_graph_folder_name(std::string_view name) {
  return name.size() == 16 && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

void prune_warm_graphs(const std::string& cache_folder, std::size_t keep) {
  DIR* dir = ::opendir(cache_folder.c_str());
  if (dir == nullptr) {
    return;
  }
  struct Folder {
    std::string path;
    std::uint64_t seconds = 0;
    std::uint64_t nanos = 0;
  };
  std::map<std::string, std::vector<Folder>> by_root;
  const std::time_t now = std::time(nullptr);
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (!is_warm_graph_folder_name(name)) {
      continue;
    }
    std::string path = join_path(cache_folder, name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      continue;
    }
    std::string root;
    CacheFileRead key = read_cache_file(join_path(path, "key.json"), kCacheFileLimit);
    if (key.bytes) {
      if (Result<model::JsonValue> value = model::parse_json(*key.bytes);
          value && value->is_object()) {
        const model::JsonValue* r = value->as_object().find("root");
        if (r != nullptr && r->is_string()) {
          root = std::string(r->as_string());
        }
      }
    }
    Folder folder{path};
    std::optional<std::pair<std::int64_t, std::int64_t>> written = kept_graph_time(path);
    if (!written) {
      // A folder without a kept graph is most often one another run is writing this moment
      // (its key.json goes first): removing it would fail that run. Only one left by a run that
      // stopped half-way, untouched for a while, is pruned.
      if (st.st_mtim.tv_sec > now - kUnfinishedWarmGraphSeconds) {
        continue;
      }
    } else if (written->first >= 0) {
      folder.seconds = static_cast<std::uint64_t>(written->first);
      folder.nanos = static_cast<std::uint64_t>(written->second);
    }
    by_root[root].push_back(std::move(folder));
  }
  ::closedir(dir);
  for (auto& [root, folders] : by_root) {
    // Names are all 16 digits of one folder, so byte order is component order here.
    std::sort(folders.begin(), folders.end(), [](const Folder& a, const Folder& b) {
      if (a.seconds != b.seconds) {
        return a.seconds > b.seconds;
      }
      if (a.nanos != b.nanos) {
        return a.nanos > b.nanos;
      }
      return a.path > b.path;
    });
    for (std::size_t i = keep; i < folders.size(); ++i) {
      std::error_code ec;
      std::filesystem::remove_all(folders[i].path, ec);
    }
  }
}

std::optional<std::string> store_keyed_graph(const std::string& working_directory,
                                             const WarmGraphKey& key,
                                             const std::string& folder,
                                             const std::string& json) {
  return write_warm_graph(working_directory, key, folder, json, std::nullopt, {});
}

std::optional<model::GraphDocument> read_keyed_graph(const std::string& folder,
                                                     const WarmGraphKey& key) {
  std::optional<KeptGraphRead> read =
      read_kept_graph(folder, KeptForm::kDocument, WarmGraphParts::kWhole, key);
  if (!read || read->inputs != key.inputs || !read->document) {
    return std::nullopt;
  }
  return std::move(read->document);
}

}  // namespace aw::cli::cache
