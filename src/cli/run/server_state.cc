// The server's graph slot and its watched files.
#include "cli/run/server_state.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "base/file_io.h"
#include "base/message_text.h"
#include "base/utf8.h"
#include "cli/read/light_graph.h"
#include "cli/read/result_readers.h"
#include "cli/run/owner_lock.h"

namespace aw::cli {

namespace {

constexpr std::string_view kSavedResult = ".graph/cruise.json";
constexpr std::string_view kGuardGraph = ".graph/guard/graph.json";
// Locked by the guard that owns `.graph/guard` for as long as it lives.
constexpr std::string_view kGuardOwner = ".graph/guard/owner.json";

std::string join(const std::string& root, std::string_view relative) {
  if (root.empty()) {
    return std::string(relative);
  }
  return (std::filesystem::path(root) / relative).string();
}

bool same_path(const std::string& a, const std::string& b) {
  return std::filesystem::path(a) == std::filesystem::path(b);
}

struct Pick {
  std::string_view source;
  ServerFileStamp stamp;
};

// The newer of the two saved files, the guard's graph on a tie of modified times. The guard's
// graph counts only while its guard lives: a guard killed leaves it behind, and it then stays
// as it was whatever the tree does. Nor does it count while it is passed over.
std::optional<Pick> pick_saved_file(const std::string& root, GuardGraphUse use) {
  std::optional<ServerFileStamp> result = server_file_stamp(join(root, kSavedResult));
  std::optional<ServerFileStamp> guard = server_file_stamp(join(root, kGuardGraph));
  if (guard && (use == GuardGraphUse::kPassOver ||
                !run::owner_file_is_locked(join(root, kGuardOwner)))) {
    guard.reset();
  }
  if (result && guard) {
    if (result->modified_after(*guard)) {
      return Pick{kSavedResult, *result};
    }
    return Pick{kGuardGraph, *guard};
  }
  if (result) {
    return Pick{kSavedResult, *result};
  }
  if (guard) {
    return Pick{kGuardGraph, *guard};
  }
  return std::nullopt;
}

std::vector<ServerWatchedFile> stamp_all(const std::vector<std::string>& paths) {
  std::vector<ServerWatchedFile> out;
  out.reserve(paths.size());
  for (const std::string& path : paths) {
    out.push_back(ServerWatchedFile{path, server_file_stamp(path)});
  }
  return out;
}

bool same_files(const std::vector<ServerWatchedFile>& a, const std::vector<ServerWatchedFile>& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_path(a[i].path, b[i].path) || a[i].stamp != b[i].stamp) {
      return false;
    }
  }
  return true;
}

// A saved file read whole and as a graph document.
struct SavedGraph {
  model::GraphDocument document;
  std::string text;
};

Result<SavedGraph> read_saved_graph(const RunContext& context, const Pick& pick) {
  const std::string path = join(context.cwd, pick.source);
  Result<std::string> text = base::read_file(path);
  if (text && !base::is_valid_utf8(*text)) {
    text = fail(ErrorKind::kIo, "stream did not contain valid UTF-8");
  }
  if (!text) {
    return fail(ErrorKind::kIo,
                fmt::format("cannot read the graph {}: {}", base::echoed_input(path),
                            text.error().message));
  }
  Result<model::GraphDocument> document = model::read_graph_document_from_str(*text);
  if (!document) {
    return fail(ErrorKind::kInvalidInput,
                fmt::format("{} is not a cruise result: {}", path, document.error().message));
  }
  return SavedGraph{std::move(*document), std::move(*text)};
}

}  // namespace

std::optional<ServerFileStamp> server_file_stamp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return std::nullopt;
  }
  ServerFileStamp stamp;
  if (st.st_mtim.tv_nsec < 0 || st.st_mtim.tv_nsec >= 1000000000) {
    return std::nullopt;
  }
  if (st.st_mtim.tv_sec >= 0) {
    stamp.seconds = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
    stamp.nanoseconds = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  }
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  return stamp;
}

ServerState make_server_state(const ServeContext& context, const ConfigArgs& config) {
  ServerState state;
  state.config = config;
  state.cwd = context.cwd;
  state.timestamp = context.timestamp;
  state.date = context.date;
  return state;
}

Result<GraphRefresh> load_server_graph(ServerState& state, const RunContext& context) {
  // The watched files, replaced at once when one changed.
  bool watched_changed = false;
  if (!state.watched_files.empty()) {
    std::vector<ServerWatchedFile> now;
    now.reserve(state.watched_files.size());
    for (const ServerWatchedFile& file : state.watched_files) {
      now.push_back(ServerWatchedFile{file.path, server_file_stamp(file.path)});
    }
    if (!same_files(now, state.watched_files)) {
      watched_changed = true;
      state.watched_files = std::move(now);
    }
  }
  // The saved file to answer from.
  std::optional<Pick> pick = pick_saved_file(context.cwd, state.guard_graph);
  if (!pick && !state.graph) {
    return GraphRefresh::kNoGraph;
  }
  // The graph of a guard that stopped or died answers no more, nor one passed over.
  if (!pick && state.graph->source == kGuardGraph &&
      (state.guard_graph == GuardGraphUse::kPassOver ||
       !run::owner_file_is_locked(join(context.cwd, kGuardOwner)))) {
    state.graph.reset();
    ++state.generation;
    return GraphRefresh::kChanged;
  }
  // Whether to read it: no graph yet, another file or a stamp that moved, or a graph of the
  // server's own older than the file.
  bool read = false;
  if (pick) {
    if (!state.graph) {
      read = true;
    } else if (state.graph->source) {
      read = *state.graph->source != pick->source || !state.graph->stamp ||
             *state.graph->stamp != pick->stamp;
    } else {
      const std::optional<ServerFileStamp>& kept = state.graph->stamp;
      const bool keep =
          kept && (kept->modified_after(pick->stamp) ||
                   (kept->modified_same(pick->stamp) && kept->size >= pick->stamp.size));
      read = !keep;
    }
  }
  if (read) {
    Result<SavedGraph> saved = read_saved_graph(context, *pick);
    if (!saved && pick->source == kGuardGraph) {
      // The guard's graph is a cache that the guard rewrites: a damaged one is passed over, as
      // the commands outside the server pass it over and rebuild, rather than failing every
      // request. The saved result answers if there is one; else the commands build their own.
      std::optional<ServerFileStamp> result = server_file_stamp(join(context.cwd, kSavedResult));
      if (!result) {
        if (state.graph && state.graph->source == kGuardGraph) {
          state.graph.reset();
          ++state.generation;
          return GraphRefresh::kChanged;
        }
        return state.graph ? GraphRefresh::kUnchanged : GraphRefresh::kNoGraph;
      }
      pick = Pick{kSavedResult, *result};
      saved = read_saved_graph(context, *pick);
    }
    if (!saved) {
      return fail(std::move(saved).error());
    }
    state.graph.reset();
    state.graph = ServerGraph{pick->stamp, std::move(saved->document), std::move(saved->text),
                              std::string(pick->source), nullptr};
    ++state.generation;
    return GraphRefresh::kChanged;
  }
  // Nothing read: the graph stays, and only a watched file's change moves the generation.
  if (watched_changed) {
    ++state.generation;
    return GraphRefresh::kChanged;
  }
  return GraphRefresh::kUnchanged;
}

void record_watched_files(ServerState& state, const std::vector<std::string>& paths) {
  std::vector<ServerWatchedFile> now = stamp_all(paths);
  if (!same_files(now, state.watched_files)) {
    state.watched_files = std::move(now);
  }
}

void install_server_graph(ServerState& state,
                          const RunContext& context,
                          model::GraphDocument document) {
  std::optional<ServerFileStamp> stamp;
  if (std::optional<Pick> pick = pick_saved_file(context.cwd, GuardGraphUse::kAnswerFrom)) {
    stamp = pick->stamp;
  }
  state.graph.reset();
  state.graph = ServerGraph{stamp, std::move(document), std::string(), std::nullopt, nullptr, true};
  ++state.generation;
}

const std::string& server_graph_text(const ServerGraph& graph) {
  if (graph.text_unwritten) {
    graph.text_unwritten = false;
    if (!model::cli_write_graph_document_json(graph.document, graph.text)) {
      graph.text.clear();
    }
  }
  return graph.text;
}

std::string server_graph_label(const ServerGraph& graph) {
  return graph.source.value_or("the graph the server re-checked");
}

const ServerGraph* served_graph(const RunContext& context) {
  if (context.server == nullptr || !context.server->graph) {
    return nullptr;
  }
  return &*context.server->graph;
}

Result<const LightGraph*> served_light_graph(const RunContext& context) {
  const ServerGraph* graph = served_graph(context);
  if (graph == nullptr) {
    return static_cast<const LightGraph*>(nullptr);
  }
  if (!graph->light) {
    Result<LightGraph> read = cli_read_light_graph_from_str(server_graph_text(*graph));
    if (!read) {
      return fail(std::move(read).error());
    }
    graph->light = std::make_shared<const LightGraph>(std::move(*read));
  }
  return graph->light.get();
}

RunContext server_run_context(const ServerState& state, std::istream& empty_input) {
  RunContext context;
  context.cwd = state.cwd;
  context.timestamp = state.timestamp;
  context.date = state.date;
  context.stdin_stream = &empty_input;
  context.server = nullptr;
  context.cancelled = state.cancelled;
  context.stdout_is_terminal = false;
  return context;
}

Status refresh_server_graph(ServerState& state) {
  std::istringstream empty;
  RunContext context = server_run_context(state, empty);
  Result<GraphRefresh> refreshed = load_server_graph(state, context);
  if (!refreshed) {
    return fail(std::move(refreshed).error());
  }
  return ok();
}

}  // namespace aw::cli
