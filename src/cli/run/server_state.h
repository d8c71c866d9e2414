// The warm state of one run of `serve`: the graph slot that every served command answers from,
// the files whose change makes the graph stale, and the bridge that runs one command line
// against that state.
//
// The slot holds the newer of `.graph/guard/graph.json` and `.graph/cruise.json` (the guard's
// graph on a tie, and only while its guard lives and has not been found behind the tree), read
// again only when the pick or its stamp (modified time and size) changes, or a graph the server
// computed itself. Freshness never reads file contents.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "cli/option_groups.h"
#include "cli/run_context.h"
#include "model/graph_document.h"

namespace aw::cli {

struct LightGraph;

// A file's modified time (nanoseconds since the epoch, as seconds and the rest) and size.
struct ServerFileStamp {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  std::uint64_t size = 0;
  friend bool operator==(const ServerFileStamp&, const ServerFileStamp&) = default;
  // Orders by modified time alone.
  bool modified_after(const ServerFileStamp& other) const {
    return seconds != other.seconds ? seconds > other.seconds : nanoseconds > other.nanoseconds;
  }
  bool modified_same(const ServerFileStamp& other) const {
    return seconds == other.seconds && nanoseconds == other.nanoseconds;
  }
};

// The stamp of a path, following links; none when it cannot be examined.
std::optional<ServerFileStamp> server_file_stamp(const std::string& path);

// The graph a server answers from.
struct ServerGraph {
  std::optional<ServerFileStamp> stamp;
  model::GraphDocument document;
  // The file's text, or the compact JSON of an installed graph; read it with server_graph_text,
  // which writes an installed graph's JSON at its first use (most installed graphs are replaced
  // before any command reads their text).
  mutable std::string text;
  std::optional<std::string> source;  // ".graph/cruise.json" or ".graph/guard/graph.json"
  // The light view of `text`, read at its first use and dropped with the graph. The state is
  // used by one thread at a time, so filling it from a command's read-only view is safe.
  mutable std::shared_ptr<const LightGraph> light;
  mutable bool text_unwritten = false;  // `text` is still to be written from `document`
};

// The graph's text (see ServerGraph::text).
const std::string& server_graph_text(const ServerGraph& graph);

// Whether the guard's graph may be picked: a server passes it over for a command when the
// guard could not confirm that it holds every change saved before the command.
enum class GuardGraphUse : std::uint8_t { kAnswerFrom, kPassOver };

struct ServerWatchedFile {
  std::string path;
  std::optional<ServerFileStamp> stamp;
};

struct ServerState {
  std::optional<ServerGraph> graph;
  ConfigArgs config;
  std::vector<ServerWatchedFile> watched_files;
  std::uint64_t generation = 0;  // raised each time what the server answers from changes
  std::string cwd;
  std::string timestamp;
  base::CivilDate date;
  // Set by a server while it answers requests: true once the running request is cancelled.
  const std::atomic<bool>* cancelled = nullptr;
  GuardGraphUse guard_graph = GuardGraphUse::kAnswerFrom;
};

// A new state for a server started in `context` with these configuration options.
ServerState make_server_state(const ServeContext& context, const ConfigArgs& config);

enum class GraphRefresh : std::uint8_t { kUnchanged, kChanged, kNoGraph };

// Makes the slot current from the saved files under the context's working directory; the slot
// and generation are untouched on failure ("cannot read the graph {}: {}", "{} is not a cruise
// result: {}").
Result<GraphRefresh> load_server_graph(ServerState& state, const RunContext& context);
// Records the stamps of `paths` as the watched files, replacing the list only when it differs.
void record_watched_files(ServerState& state, const std::vector<std::string>& paths);
// Makes `document` the slot's graph (no source, stamped as the newer saved file) and raises the
// generation. Writes nothing.
void install_server_graph(ServerState& state,
                          const RunContext& context,
                          model::GraphDocument document);

// The label a served command gives the server's graph: its source, else "the graph the server
// re-checked".
std::string server_graph_label(const ServerGraph& graph);
// The server's graph when the context belongs to a served command that has one.
const ServerGraph* served_graph(const RunContext& context);

// The light view of the server's graph for a served command, read once per loaded graph; none
// outside a server or when it holds no graph; the reader's error when the text does not read.
Result<const LightGraph*> served_light_graph(const RunContext& context);

// A context for the state's own work: its directory and clock, an empty standard input (the
// caller's), no server, not a terminal.
RunContext server_run_context(const ServerState& state, std::istream& empty_input);

// The slot made current before a command; the loader's error text on failure.
Status refresh_server_graph(ServerState& state);

}  // namespace aw::cli
