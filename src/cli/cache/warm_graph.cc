// Reading, building, storing and pruning warm graphs.
#include "cli/cache/warm_graph.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <system_error>

#include "base/confined_write.h"
#include "base/file_io.h"
#include "base/utf8.h"
#include "cli/cache/files.h"
#include "cli/cache/git_state.h"
#include "cli/cache/keys.h"
#include "cli/command_table.h"
#include "cli/read/result_readers.h"
#include "cli/run/evaluation.h"
#include "cli/run/extraction.h"
#include "cli/serve/server_state.h"
#include "model/extract_error.h"
#include "model/record_codec.h"
#include "rules/evaluate.h"

namespace aw::cli::cache {

namespace {

constexpr std::size_t kWarmGraphsKept = 8;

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

WarmGraphKey build_warm_graph_key(const std::string& working_directory,
                                  const run::EffectiveConfiguration& configuration) {
  std::string root = resolve_git_toplevel(working_directory);
  WarmGraphKey key;
  key.head = read_git_head(root);
  key.config_hash = hash_configuration(configuration, root);
  key.config_files = list_configuration_sources(configuration, root);
  key.version = std::string(kToolVersion);
  key.inputs = fingerprint_worktree(root, working_directory, configuration);
  key.root = path_to_slash_string(root);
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
                                          const run::EffectiveConfiguration& configuration) {
  run::ExtractResult<model::GraphDocument> graph = run::extract_graph(context, configuration, {});
  if (!graph.has_value()) {
    return fail(ErrorKind::kInvalidInput, model::extract_error_text(*graph.error));
  }
  std::string text;
  Status written = model::cli_write_graph_document_json(*graph.value, text);
  if (!written) {
    return fail(ErrorKind::kInvalidInput, written.error().message);
  }
  return text;
}

namespace {

// obtain_warm_graph, handing the document it read to test a kept graph.json to `kept` when
// asked: reading a large graph is most of a warm read-back, so it is done once.
WarmGraphSource obtain(const RunContext& context,
                       const run::EffectiveConfiguration& configuration,
                       const WarmGraphRequest& request,
                       std::optional<model::GraphDocument>* kept_document,
                       std::optional<LightGraph>* kept_light = nullptr) {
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
    Result<std::string> json = build_warm_graph_json(context, configuration);
    if (!json) {
      return WarmGraphFailed{json.error().message};
    }
    return WarmGraphFresh{std::move(*json)};
  }
  WarmGraphKey key = build_warm_graph_key(context.cwd, configuration);
  std::string folder = warm_graph_folder(key, context.cwd);
  std::string graph_path = join_path(folder, "graph.json");
  CacheFileRead kept = read_cache_file(graph_path, kCacheFileLimit);
  if (kept.bytes && base::is_valid_utf8(*kept.bytes)) {
    // A caller that reads only the light form (can-import) has the kept graph checked by that
    // reader: parsing the whole document, code layer and all, would be most of its run.
    if (kept_document == nullptr) {
      if (Result<LightGraph> light = cli_read_light_graph_from_str(*kept.bytes)) {
        if (kept_light != nullptr) {
          *kept_light = std::move(*light);
        }
        return WarmGraphCached{folder, std::move(*kept.bytes)};
      }
    } else if (Result<model::GraphDocument> read = cli_read_graph_document_from_str(*kept.bytes)) {
      *kept_document = std::move(*read);
      return WarmGraphCached{folder, std::move(*kept.bytes)};
    }
  }
  Result<std::string> json = build_warm_graph_json(context, configuration);
  if (!json) {
    return WarmGraphFailed{json.error().message};
  }
  if (Result<std::string> made = base::confined_folder(context.cwd, folder); !made) {
    return WarmGraphFailed{"cannot create " + folder + ": " + made.error().message};
  }
  std::string key_path = join_path(folder, "key.json");
  Result<std::string> key_text =
      model::write_json_value(warm_graph_key_to_json(key), model::JsonStyle::kPretty);
  std::string key_bytes = key_text ? std::move(*key_text) + "\n" : std::string();
  if (!key_text) {
    return WarmGraphFailed{"cannot write " + key_path + ": " + key_text.error().message};
  }
  // Through a temporary file and a rename as well, so that a link planted at key.json is
  // replaced rather than written through.
  if (Status written = write_file_atomically(folder, "key.json", key_bytes); !written) {
    return WarmGraphFailed{"cannot write " + key_path + ": " + written.error().message};
  }
  Result<std::string> temporary = write_temporary_file(folder, "graph.json", *json);
  if (!temporary) {
    return WarmGraphFailed{"cannot write " + temporary.error().where + ": " +
                           temporary.error().message};
  }
  if (::rename(temporary->c_str(), graph_path.c_str()) != 0) {
    return WarmGraphFailed{"cannot write " + graph_path + ": " + system_error_text(errno)};
  }
  prune_warm_graphs(cache_folder_of(context.cwd), kWarmGraphsKept);
  return WarmGraphStored{folder, std::move(*json)};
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
    const WarmGraphRequest& request) {
  std::optional<model::GraphDocument> kept;
  WarmGraphSource source = obtain(context, configuration, request, &kept);
  if (const auto* failed = std::get_if<WarmGraphFailed>(&source)) {
    return fail(ErrorKind::kInvalidInput, failed->message);
  }
  if (kept) {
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
  rules::clear_evaluation_results(*document);
  return document;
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
    struct stat graph {};
    if (::stat(join_path(path, "graph.json").c_str(), &graph) == 0 && graph.st_mtim.tv_sec >= 0) {
      folder.seconds = static_cast<std::uint64_t>(graph.st_mtim.tv_sec);
      folder.nanos = static_cast<std::uint64_t>(graph.st_mtim.tv_nsec);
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

}  // namespace aw::cli::cache
