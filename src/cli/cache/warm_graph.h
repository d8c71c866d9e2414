// The warm graph: the extracted, unevaluated graph of the working tree that the query and
// authoring commands answer from without a cruise. It is built through the cruise's cache, whose
// kept extraction of the whole tree lives in `.graph/warm/{16 hex}/` (one folder for each
// root, configuration and version, and another kept without the TypeScript code layer for the
// readers that read none): the first build extracts in full, later ones read again only the
// files that changed. A folder left under its temporary name `{16 hex}.{pid}.tmp` by a run that
// stopped is removed once its process is gone and it is a minute old. A query that keeps after
// its answer holds the lock of `.graph/warm/writing.lock` (an empty file) from before it reads a
// kept extraction until its own is written, and that of `keeping.lock` beside it while it
// stores a graph, so that such queries of one tree read and keep in turn. The graph is kept in
// `.graph/cache/{16 hex}/` of the working directory, the folder named from a key of root, HEAD,
// configuration, tool version and `inputs`, the reference of the kept extraction it was assembled
// from. A kept graph serves only while that extraction is current: every input it read (the sources
// however git sees them, the package folders and manifests that resolution read, the names looked
// up above the root) is checked as a cached cruise checks it, stamps first and digests of what
// moved.
//
//   graph.json   the graph as compact JSON, replaced only by a rename; left out when the run
//                that stored the graph read no code layer (then the light index alone is kept)
//   key.json     the key, then "graphDigest" and "lightIndexDigest" (the sha256 digests of
//                graph.json and of the light index, "sha256:" and 64 hex digits; each only when
//                its file is kept) and "warnings" (the extraction's warnings as cruise words
//                them, an array of strings; only when there are some), pretty JSON and a line
//                feed. A kept file is read only when key.json names the whole key the run asks
//                for and records the digest of the bytes read; anything else (an older key.json
//                without digests too) is a miss, and the graph is built and stored again.
//                Pruning groups the folders by its "root" and keeps the newest of each root
//   light-index.json
//                the light index: graph.json's document with `code` left out, as JSON with one
//                module a line, so that its modules are read apart on the pool (see
//                light_index_of for its grammar); removed before graph.json is replaced and
//                written after it, and only where no type of the code layer names an assembly.
//                A reader that needs no code layer takes it when it reads, else graph.json. The
//                one-line index kept before it (light.json under "lightDigest") is never read.
//
// Every file is written through an exclusive temporary file and a rename, so nothing planted
// in the folder is ever written through.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "cli/cache/workers.h"
#include "cli/read/light_graph.h"
#include "cli/run/config_loading.h"
#include "cli/run/saved_result.h"
#include "cli/run_context.h"
#include "model/graph_document.h"
#include "model/json_value.h"
#include "model/record.h"

namespace aw::cli::cache {

struct WarmGraphKey {
  std::string root;
  std::string head;
  std::string config_hash;
  std::vector<std::string> config_files;
  std::string version;
  std::string inputs;

  static constexpr std::string_view kName = "WarmGraphKey";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("root", self.root);
    v.field("head", self.head);
    v.field("configHash", self.config_hash);
    v.field("configFiles", self.config_files);
    v.field("version", self.version);
    v.field("inputs", self.inputs);
  }
  friend bool operator==(const WarmGraphKey&, const WarmGraphKey&) = default;
};

// The key of the working directory's tree; its inputs empty when no kept extraction is current.
// Nothing fails.
WarmGraphKey build_warm_graph_key(const std::string& working_directory,
                                  const run::EffectiveConfiguration& configuration);
// The key as the JSON object of key.json.
model::JsonValue warm_graph_key_to_json(const WarmGraphKey& key);
// The digest of root, head, config, version and inputs (not configFiles); 64 hex digits.
std::string compute_warm_graph_key(const WarmGraphKey& key);
// `{working directory}/.graph/cache/{first 16 digits of the key's digest}`.
std::string warm_graph_folder(const WarmGraphKey& key, const std::string& working_directory);

// Extracts without evaluating (no path arguments) and writes the graph as compact JSON; the
// text, or the extraction's error text. With `warnings`, the extraction's warnings go there.
Result<std::string> build_warm_graph_json(const RunContext& context,
                                          const run::EffectiveConfiguration& configuration,
                                          std::vector<std::string>* warnings = nullptr);

// The extraction's warnings as cruise words them (run::warning_text), in order.
std::vector<std::string> warning_texts(const std::vector<model::Warning>& warnings);

// What a caller reads of a kept warm graph: the whole document; the document without its code
// layer, which the light index beside graph.json holds (light-index.json: the same document with
// `code` left out, written only where no type of the code layer names an assembly, the one
// thing a light reading takes from it); or the modules and their dependencies' targets alone.
enum class WarmGraphParts { kWhole, kWithoutCode, kEdges };

// kWithoutCode when an evaluation against `configuration` reads no code layer (no element, slice
// or diagram rule, no cross-language key on a dependency rule or a ratchet), else kWhole.
WarmGraphParts evaluation_parts(const config::Configuration& configuration);

// The graph a server keeps warm for the commands it runs: none until it holds one.
struct ServerWarmGraph {
  std::optional<std::string> json;
  std::optional<std::string> label;
};

struct WarmGraphRequest {
  std::optional<std::string> graph;  // the command's --graph value
  bool no_cache = false;             // --no-cache
  const ServerWarmGraph* server = nullptr;
  // What load_warm_graph_document's caller reads (kEdges counts as kWithoutCode there).
  WarmGraphParts parts = WarmGraphParts::kWhole;
  // When given, load_warm_graph_document sets it to whether the graph was read from a .NET
  // build that does not match its sources (the summary that says so is cleared).
  bool* stale_build = nullptr;
  // When given, set to the warnings of the extraction the graph was made by, as cruise words
  // them: of a fresh extraction, of the kept one it was built from, or as the kept graph
  // recorded them. A graph read from a file or a server has none.
  std::vector<std::string>* warnings = nullptr;
};

struct WarmGraphNamed {
  std::string label;
  std::string json;
};
struct WarmGraphCached {
  std::string folder;
  std::string json;
};
struct WarmGraphStored {
  std::string folder;
  std::string json;
};
struct WarmGraphFresh {
  std::string json;
};
struct WarmGraphFailed {
  std::string message;
  // Set when the cache folder is refused (a link leads it out of the repository): the command
  // answers as cruise does for that folder, with exit 3.
  std::optional<Error> refusal = std::nullopt;
};
using WarmGraphSource =
    std::variant<WarmGraphNamed, WarmGraphCached, WarmGraphStored, WarmGraphFresh, WarmGraphFailed>;

// The warm graph's text and where it came from: the --graph file, the server's graph, a fresh
// extraction (--no-cache), the kept graph of the key's folder, or a graph built through the
// cache and stored there (older folders of the root then pruned; the light index alone, and its
// text returned, for a caller that reads the light form or no code layer). In a process split by
// run::split_answer_from_keeping such a graph is stored after the answer, and given as fresh. A
// kept graph.json is taken when the light-graph reader accepts it; callers that need the whole
// document use the loader below.
WarmGraphSource obtain_warm_graph(const RunContext& context,
                                  const run::EffectiveConfiguration& configuration,
                                  const WarmGraphRequest& request);

// As obtain_warm_graph; when a kept graph is taken or one is built here, `light` holds its light
// form, read once or made from the records (else it stays empty and the caller reads the
// returned text, which is then empty only where `light` is set).
WarmGraphSource obtain_warm_light_graph(const RunContext& context,
                                        const run::EffectiveConfiguration& configuration,
                                        const WarmGraphRequest& request,
                                        std::optional<LightGraph>& light);

// What a query works out from its graph, done on a kept graph read ahead of the check of its key
// while that check runs (on the calling thread). The outcome is to be taken only when the load
// says so (QueryWarmGraph::worked_ahead, or load_warm_graph_document's `worked_ahead`); else it is
// dropped and the graph is handed over as usual.
using WarmGraphWork = std::function<void(model::GraphDocument)>;

// The same read into a document whose evaluation results are cleared, or the error message.
// `ahead`, when set, is run on a kept graph read while its key is checked; when the key proves
// current that work is the answer: `worked_ahead` is then set and the document returned is empty.
Result<model::GraphDocument> load_warm_graph_document(
    const RunContext& context,
    const run::EffectiveConfiguration& configuration,
    const WarmGraphRequest& request,
    const WarmGraphWork& ahead = nullptr,
    bool* worked_ahead = nullptr);

// The graph of a query command and, when it was extracted afresh, the worker that is still
// storing it as the warm graph: the answer is worked out meanwhile, and the worker is joined
// when this is destroyed. In a process split by run::split_answer_from_keeping the storing is
// left until the answer is written instead, and `store` stays empty.
struct QueryWarmGraph {
  run::SavedGraph graph;
  std::uint8_t exit_code = 2;  // of graph.error: 3 when the cache folder is refused
  std::unique_ptr<WorkerThread> store;
  // Set when the caller's work ahead was given the kept graph and its key then proved current:
  // that work's outcome is the answer, and `graph` holds no document.
  bool worked_ahead = false;
};

// The graph of `summary`, `rules`, `explain`, `count` and `query`: that of
// run::load_query_graph, except that where it would extract the working directory afresh
// (no --graph, no paths, no server, no saved result), the warm graph of `configuration`
// answers: its kept graph when the key is current, else the graph built from the kept extraction
// and the files changed since, which is stored once the extraction is kept (on the worker,
// unless the caller reads the code layer; as the light index alone when it reads none; after the
// answer, in a split process); when the files read again give that extraction back as it was
// (a comment edited), the graph kept from it answers and nothing is stored. A warm
// graph that cannot be stored still answers from the extraction just made. With kWithoutCode the
// document has no code layer; with kEdges it holds each module's source and its dependencies'
// targets alone.
// `ahead`, when set, is run on a kept graph read while its key is checked (see WarmGraphWork).
QueryWarmGraph load_query_warm_graph(const RunContext& context,
                                     const run::EffectiveConfiguration& configuration,
                                     const std::optional<std::string>& graph,
                                     const std::vector<std::string>& paths,
                                     WarmGraphParts parts,
                                     const WarmGraphWork& ahead = nullptr);

// The refusal of the working directory's warm graph folder, or of its kept extractions' folder,
// when a link leads it (or a folder above it) out of the repository, with the message cruise
// gives for its cache folder: "cannot use the cache folder {folder}: {why}"; none when the
// folder may be used or does not exist.
// Nothing is read from it, made or written. The error is a confinement refusal (exit 3).
std::optional<Error> warm_graph_folder_refusal(const std::string& working_directory);

// Stores `json`, a graph document's text, as the graph of `folder` under `key`: key.json with the
// digest of the text, then graph.json (as a warm graph is kept). The message of the first step
// that fails, else none.
std::optional<std::string> store_keyed_graph(const std::string& working_directory,
                                             const WarmGraphKey& key,
                                             const std::string& folder,
                                             const std::string& json);

// The graph document `folder` keeps under `key`: only when its key.json names the whole of
// `key` and the digest of graph.json is the one recorded there; else none.
std::optional<model::GraphDocument> read_keyed_graph(const std::string& folder,
                                                     const WarmGraphKey& key);

// Keeps the `keep` newest warm graph folders of each root in `cache_folder`. Only real folders
// (not links) named by 16 lower-case hexadecimal digits are warm graphs: nothing else found
// there is ever removed, so a cache folder reached through a planted link loses nothing of its
// own. A folder without graph.json changed in the last minute is being written by another run:
// it is neither counted nor removed. Errors are passed over.
void prune_warm_graphs(const std::string& cache_folder, std::size_t keep);

// Whether a name is 16 lower-case hexadecimal digits.
bool is_warm_graph_folder_name(std::string_view name);

}  // namespace aw::cli::cache
