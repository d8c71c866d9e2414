// The editor server's message loop, its diagnostics cache and its explain actions.
#include "cli/serve/lsp.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/text.h"
#include "base/utf8.h"
#include "cli/cruise/staged_run.h"
#include "cli/dispatch.h"
#include "cli/guard/engine.h"
#include "cli/guard/findings.h"
#include "cli/guard/folder_events.h"
#include "cli/guard/platform.h"
#include "cli/guard/refresh.h"
#include "cli/guard/scan.h"
#include "cli/output_target.h"
#include "cli/progress.h"
#include "cli/run/config_loading.h"
#include "cli/run/cruise_options.h"
#include "cli/run/evaluation.h"
#include "cli/run/run_error.h"
#include "cli/run/saved_result.h"
#include "cli/serve/command_line.h"
#include "cli/serve/jsonrpc.h"
#include "model/path_text.h"
#include "rules/evaluate.h"

extern char** environ;

namespace aw::cli {

namespace {

constexpr std::string_view kExplainCommand = "archwarden.explain";

// How long the server waits after its last message before it does the work no answer waits for.
constexpr std::chrono::milliseconds kQuietDelay{1000};

// Work kept for a quiet moment, on its own thread: it starts once the delay has passed, unless
// the loop settles it first. A message that reads or changes what the work touches settles it:
// work that has not started is dropped (or, when the server ends, run at once), work that has
// is waited for. The loop only reads its next message while work runs.
class QuietWork {
 public:
  // What the loop asked of running work: nothing yet, to drop it, or to finish it now.
  enum class Asked : std::uint8_t { kNothing, kDrop, kNow };

  QuietWork() = default;
  QuietWork(const QuietWork&) = delete;
  QuietWork& operator=(const QuietWork&) = delete;
  ~QuietWork() { settle(false); }

  // `work` is told what the loop asks of it once it runs.
  void start(std::function<void(const std::function<Asked()>&)> work,
             std::chrono::milliseconds delay) {
    settle(false);
    {
      std::lock_guard lock(mutex_);
      dropped_ = false;
      now_ = false;
    }
    thread_ = std::thread([this, work = std::move(work), delay] {
      {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, delay, [this] { return dropped_ || now_; });
        if (dropped_) {
          return;
        }
      }
      work([this] {
        std::lock_guard lock(mutex_);
        return dropped_ ? Asked::kDrop : now_ ? Asked::kNow : Asked::kNothing;
      });
    });
  }

  // Drops work that has not started, or with `run` starts it at once; then waits for it.
  void settle(bool run) {
    if (!thread_.joinable()) {
      return;
    }
    {
      std::lock_guard lock(mutex_);
      (run ? now_ : dropped_) = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool dropped_ = false;
  bool now_ = false;
  std::thread thread_;
};

// The save's cruise that stores the cache, run as a child process of this program at a lower
// priority: a save never waits for it, the next store waits for it to end rather than writing
// the same entry beside it, and the server waits for it before it ends. Used from one thread at
// a time.
class StoreProcess {
 public:
  StoreProcess() = default;
  StoreProcess(const StoreProcess&) = delete;
  StoreProcess& operator=(const StoreProcess&) = delete;
  ~StoreProcess() { wait(); }

  bool running() {
    reap(WNOHANG);
    return pid_ > 0;
  }
  // Starts `archwarden <line>` in `cwd` with its three streams on /dev/null; false when it
  // cannot be started (the caller then stores in this process).
  bool start(const std::string& cwd, const std::vector<std::string>& line) {
    wait();
    // Everything the child touches is made before the fork: between fork and exec it calls
    // only what is safe in the copy of a threaded process.
    std::vector<std::string> words;
    words.reserve(line.size() + 1);
    words.emplace_back("archwarden");
    words.insert(words.end(), line.begin(), line.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
      argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const std::string folder = cwd.empty() ? std::string(".") : cwd;
    // posix_spawn starts the child without copying this process's memory map, which a fork of
    // a server holding large graphs would, stalling the thread that answers meanwhile.
    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0) {
      return false;
    }
    bool prepared =
        ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
        ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
        ::posix_spawn_file_actions_adddup2(&actions, 1, 2) == 0 &&
        ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str()) == 0;
    pid_t pid = -1;
    int spawned =
        prepared ? ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ)
                 : -1;
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      return false;
    }
    // Lowered once started: its first moments at the server's priority do not matter.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), kStoreNiceness);
    pid_ = pid;
    return true;
  }
  void wait() { reap(0); }

 private:
  // The lowest niceness: the store takes only what the saves and the person at work leave.
  static constexpr int kStoreNiceness = 19;

  void reap(int options) {
    if (pid_ <= 0) {
      return;
    }
    int status = 0;
    pid_t got = -1;
    do {
      got = ::waitpid(pid_, &status, options);
    } while (got < 0 && errno == EINTR);
    if (got != 0) {
      pid_ = -1;
    }
  }

  pid_t pid_ = -1;
};

// How often a store waiting for the previous one looks again.
constexpr std::chrono::milliseconds kStorePoll{5};

// The pieces of `text` between runs of Unicode white space.
std::vector<std::string> split_at_whitespace(std::string_view text) {
  std::vector<std::string> out;
  std::string piece;
  std::size_t pos = 0;
  while (pos < text.size()) {
    base::Utf8Step step = base::decode_utf8_step(text, pos);
    if (step.valid && base::is_unicode_white_space(step.scalar)) {
      if (!piece.empty()) {
        out.push_back(std::move(piece));
        piece.clear();
      }
    } else {
      piece.append(text.substr(pos, step.length));
    }
    pos += step.length;
  }
  if (!piece.empty()) {
    out.push_back(std::move(piece));
  }
  return out;
}

int hex_digit(char c) {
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

void push_config(const ServerState& state, std::vector<std::string>& line) {
  if (!state.config.config) {
    return;
  }
  line.push_back("--config");
  if (!state.config.config->empty()) {
    line.push_back(*state.config.config);
  }
}

// The `uri` of the parameters' `textDocument`, when it is a text.
std::optional<std::string> document_uri(const model::JsonValue& params) {
  const model::JsonValue* document = params.find("textDocument");
  if (document == nullptr) {
    return std::nullopt;
  }
  const model::JsonValue* uri = document->find("uri");
  if (uri == nullptr || !uri->is_string()) {
    return std::nullopt;
  }
  return std::string(uri->as_string());
}

model::JsonValue position(std::uint64_t line) {
  model::JsonObject out;
  out.append_new("line", line);
  out.append_new("character", 0);
  return out;
}

model::JsonValue show_message(int type, std::string_view text) {
  model::JsonObject params;
  params.append_new("type", type);
  params.append_new("message", text);
  return write_jsonrpc_notification("window/showMessage", std::move(params));
}

model::JsonValue initialize_result() {
  model::JsonObject save;
  save.append_new("includeText", false);
  model::JsonObject sync;
  sync.append_new("openClose", true);
  sync.append_new("change", 0);
  sync.append_new("save", std::move(save));
  model::JsonArray kinds;
  kinds.emplace_back("quickfix");
  model::JsonObject code_actions;
  code_actions.append_new("codeActionKinds", std::move(kinds));
  model::JsonArray commands;
  commands.emplace_back(kExplainCommand);
  model::JsonObject execute;
  execute.append_new("commands", std::move(commands));
  model::JsonObject capabilities;
  capabilities.append_new("textDocumentSync", std::move(sync));
  capabilities.append_new("codeActionProvider", std::move(code_actions));
  capabilities.append_new("executeCommandProvider", std::move(execute));
  model::JsonObject info;
  info.append_new("name", "archwarden");
  info.append_new("version", "0.1.2");
  model::JsonObject result;
  result.append_new("capabilities", std::move(capabilities));
  result.append_new("serverInfo", std::move(info));
  return result;
}

// The loop's own state for one run.
class LspSession {
 public:
  LspSession(ServerState& state, std::ostream& out) : state_(state), out_(out) {}

  // Handles one message; true when `exit` ended the loop.
  Result<bool> handle(std::string_view text) {
    std::variant<JsonRpcMessage, model::JsonValue> parsed = parse_jsonrpc_message(text);
    if (auto* error = std::get_if<model::JsonValue>(&parsed)) {
      AW_TRY(write_lsp_message(out_, *error));
      return false;
    }
    JsonRpcMessage& message = std::get<JsonRpcMessage>(parsed);
    const std::string& method = message.method;
    // Only these leave the disk, the graph and the engine alone.
    if (method != "initialized" && method != "$/setTrace" && method != "$/cancelRequest" &&
        method != "textDocument/didChange" && method != "textDocument/codeAction") {
      quiet_.settle(method == "shutdown" || method == "exit");
    }
    std::optional<model::JsonValue> answer;
    if (method == "initialize") {
      answer = initialize_result();
    } else if (method == "initialized" || method == "$/setTrace" || method == "$/cancelRequest" ||
               method == "textDocument/didChange") {
    } else if (method == "shutdown") {
      shutdown_ = true;
      answer = model::JsonValue(nullptr);
    } else if (method == "exit") {
      return true;
    } else if (method == "textDocument/didOpen") {
      AW_TRY(did_open(message.params));
    } else if (method == "textDocument/didSave") {
      AW_TRY(did_save());
    } else if (method == "textDocument/didClose") {
      AW_TRY(did_close(message.params));
    } else if (method == "textDocument/codeAction") {
      model::JsonArray diagnostics;
      if (const model::JsonValue* context = message.params.find("context")) {
        if (const model::JsonValue* list = context->find("diagnostics");
            list != nullptr && list->is_array()) {
          diagnostics = list->as_array();
        }
      }
      answer = code_actions_for_diagnostics(diagnostics);
    } else if (method == "workspace/executeCommand") {
      AW_TRY(std::optional<model::JsonValue> value, execute_command(message));
      answer = std::move(value);
    } else if (message.id) {
      AW_TRY(write_lsp_message(
          out_,
          write_jsonrpc_error(*message.id, kJsonRpcMethodNotFound,
                              fmt::format("archwarden serve --lsp does not answer {}", method))));
      return false;
    }
    if (message.id && answer) {
      AW_TRY(write_lsp_message(out_, write_jsonrpc_result(*message.id, std::move(*answer))));
    }
    return false;
  }

  bool shutdown() const { return shutdown_; }

  // The end of input: work still waiting runs now, and the cache it stores is complete before
  // the server ends.
  void finish() {
    quiet_.settle(true);
    store_.wait();
  }

 private:
  Status did_open(const model::JsonValue& params) {
    std::optional<std::string> uri = document_uri(params);
    if (!uri) {
      return ok();
    }
    std::optional<std::string> path = uri_to_repository_path(*uri, state_.cwd);
    if (!path) {
      return ok();
    }
    open_[*uri] = *path;
    recheck_for_diagnostics(state_, cache_);
    AW_TRY(publish_diagnostics(cache_, *uri, *path, out_));
    if (!engine_) {
      schedule_quiet_work(save_paths(), false);
    }
    return ok();
  }

  Status did_close(const model::JsonValue& params) {
    std::optional<std::string> uri = document_uri(params);
    if (!uri) {
      return ok();
    }
    open_.erase(*uri);
    model::JsonObject cleared;
    cleared.append_new("uri", *uri);
    cleared.append_new("diagnostics", model::JsonArray{});
    return write_lsp_message(
        out_, write_jsonrpc_notification("textDocument/publishDiagnostics", std::move(cleared)));
  }

  // The paths the save's cruise names: those of the run that made the graph, else ".".
  std::vector<std::string> save_paths() const {
    std::vector<std::string> paths;
    if (state_.graph) {
      if (const model::JsonValue* args = state_.graph->document.summary.options_used.find("args");
          args != nullptr && args->is_string()) {
        paths = split_at_whitespace(args->as_string());
      }
    }
    if (paths.empty()) {
      paths.push_back(".");
    }
    return paths;
  }

  // The save's cruise: the cache on, the short text report.
  std::vector<std::string> save_line(const std::vector<std::string>& paths) const {
    std::vector<std::string> line{"cruise", "--cache", "-T", "err", "--no-progress"};
    push_config(state_, line);
    line.push_back("--");
    line.insert(line.end(), paths.begin(), paths.end());
    return line;
  }

  // The options the save's cruise runs with, as the engine and the evaluation take them.
  CruiseArgs save_args(const std::vector<std::string>& paths) const {
    CruiseArgs out;
    out.paths = paths;
    out.config = state_.config;
    out.output_type = "err";
    out.no_progress = true;
    return out;
  }

  Status did_save() {
    // The server's engine answers in memory: the files changed since its last check are
    // extracted again (all of them when there is no engine yet) and the graph evaluated, as the
    // save's cruise would evaluate it. When the engine cannot answer, the cruise itself runs,
    // and its failure is what the editor sees. A guard watching the tree checks the same save
    // once this check has answered, rather than beside it.
    const guard::EditorCheck editor(guard::guard_folder(state_.cwd));
    const std::vector<std::string> paths = save_paths();
    std::vector<std::string> line = save_line(paths);
    std::istringstream empty;
    RunContext context = server_run_context(state_, empty);
    std::optional<model::GraphDocument> evaluated = rerun_in_memory(context, paths);
    // Whether this save's own cruise wrote the cache.
    bool stored = false;
    CommandOutput output;
    if (!evaluated) {
      // The run hands its evaluated document over in memory and prints only the short text
      // report; when a kept report serves it (nothing it reads changed), no document comes, and
      // the run is made again for its JSON.
      stored = true;
      context.evaluated_sink = [&](const model::GraphDocument& document) {
        evaluated = run::copy_document_parallel(document);
      };
      output = dispatch_command(context, line);
      context.evaluated_sink = nullptr;
      if (!evaluated) {
        line[3] = "json";
        output = dispatch_command(context, line);
        line[3] = "err";
      }
    }
    std::optional<std::string> failure;
    bool installed = false;
    if (evaluated) {
      install_server_graph(state_, context, std::move(*evaluated));
      installed = true;
    } else if (output.exit_code < 2) {
      Result<model::GraphDocument> document =
          model::read_graph_document_from_str(output.stdout_text);
      if (document) {
        install_server_graph(state_, context, std::move(*document));
        installed = true;
      } else {
        failure = fmt::format("the re-check's result is not a cruise result: {}",
                              document.error().message);
      }
    } else {
      failure = std::string(base::trim_unicode_white_space(output.stderr_text));
    }
    if (failure) {
      cache_.pending_message = std::move(*failure);
    }
    // A graph just installed answers for the disk as it is now: it is evaluated without the
    // saved files being looked at again (a guard's graph.json written since is of the same tree).
    recheck_for_diagnostics(state_, cache_, !installed);
    if (cache_.pending_message) {
      std::string text = std::move(*cache_.pending_message);
      cache_.pending_message.reset();
      AW_TRY(write_lsp_message(out_, show_message(1, fmt::format("archwarden: {}", text))));
    }
    const std::map<std::string, std::string> snapshot = open_;
    for (const auto& [uri, path] : snapshot) {
      AW_TRY(publish_diagnostics(cache_, uri, path, out_));
    }
    out_.flush();
    schedule_quiet_work(paths, !stored);
    return ok();
  }

  bool engine_ready(const std::vector<std::string>& paths) const {
    return engine_ != nullptr && engine_paths_ == paths;
  }

  // Reads the engine afresh for these paths; false (and no engine) when the read failed.
  bool read_engine(const RunContext& context, const std::vector<std::string>& paths) {
    engine_.reset();
    guard::GuardReadOutcome read =
        guard::read_guard_engine(context, save_args(paths), guard::system_guard_platform());
    if (!read.engine) {
      return false;
    }
    engine_ = std::move(read.engine);
    engine_paths_ = paths;
    // Folder events tell the next scans what to stat; the first one stats everything.
    engine_->events.emplace();
    guard::attach_folder_events(engine_->watch, *engine_->events);
    return true;
  }

  // Brings the engine up to date with the disk as the guard's check does: nothing, the changed
  // files extracted again, or everything read again when a configuration, a listing or a
  // deleted file changed. False (and no engine) when an extraction failed.
  bool update_engine(const RunContext& context, const std::vector<std::string>& paths) {
    const guard::GuardPlatform& platform = guard::system_guard_platform();
    if (!engine_ready(paths)) {
      return read_engine(context, paths);
    }
    guard::ScanResult scan = guard::scan_for_changes(*engine_, context.cwd, platform);
    // Events that were lost tell nothing reliably from now on: the watches are made afresh,
    // and the next scan stats everything.
    if (engine_->events->events != nullptr && engine_->events->events->lost()) {
      engine_->events.emplace();
      guard::attach_folder_events(engine_->watch, *engine_->events);
    }
    if (std::holds_alternative<guard::NothingChanged>(scan)) {
      return true;
    }
    if (std::holds_alternative<guard::ReadEverything>(scan)) {
      return read_engine(context, paths);
    }
    const auto& files = std::get<guard::RecheckFiles>(scan);
    // A source or folder that came a moment ago is read once its stamp can be trusted.
    if (!files.came.empty() || !files.folders_came.empty()) {
      guard::wait_until_settled(platform, files.newest_modified_ns);
    }
    // Folders moved: the watches follow the walk's folders once the engine has them.
    const bool folders_moved = files.folders_moved();
    std::uint64_t read_start = platform.wall_ns();
    const guard::WatchState& watch = engine_->watch;
    auto watched_count = [&watch] {
      return watch.files.size() + watch.input_folders.size() + watch.source_folders.size() +
             watch.others.size();
    };
    const std::size_t watched = watched_count();
    if (!guard::extract_changed_into_engine(context, paths, *engine_,
                                            guard::split_changed_files(files, engine_->parts),
                                            read_start, platform)
             .has_value()) {
      engine_.reset();
      return false;
    }
    // Stamping only adds paths: when none came and no folder moved, the watches still cover
    // every one.
    if (folders_moved || watched_count() != watched) {
      guard::attach_folder_events(engine_->watch, *engine_->events);
    }
    return true;
  }

  // The save's re-run from the server's engine: the graph assembled from what the assembly reads
  // of the parts, evaluated by the cruise. None (and no engine) when the engine cannot be
  // brought up to date, its graph does not assemble, or the cruise hands no document over.
  std::optional<model::GraphDocument> rerun_in_memory(RunContext& context,
                                                      const std::vector<std::string>& paths) {
    if (!update_engine(context, paths)) {
      return std::nullopt;
    }
    run::ExtractResult<run::AssembledGraph> assembled = run::assemble_graph_document(
        engine_->configuration.config, guard::graph_share_of(engine_->parts));
    if (!assembled.has_value()) {
      engine_.reset();
      return std::nullopt;
    }
    std::optional<model::GraphDocument> evaluated;
    context.evaluated_sink = [&](const model::GraphDocument& document) {
      evaluated = run::copy_document_parallel(document);
    };
    (void)run::run_cruise(context, save_args(paths), std::move(*assembled.value));
    context.evaluated_sink = nullptr;
    if (!evaluated) {
      engine_.reset();
    }
    return evaluated;
  }

  // After an answer, in a quiet moment: the save's cruise stores the cache its answer skipped,
  // then the engine is read for the next save when there is none for these paths.
  void schedule_quiet_work(const std::vector<std::string>& paths, bool store) {
    const bool read = !engine_ready(paths);
    if (!store && !read) {
      return;
    }
    using Asked = QuietWork::Asked;
    quiet_.start(
        [this, paths, store, read, line = save_line(paths)](const std::function<Asked()>& asked) {
          std::istringstream empty;
          RunContext context = server_run_context(state_, empty);
          if (store) {
            // A store still running from an earlier quiet moment writes the same entry: this one
            // waits for it, and a message meanwhile drops this one (the next save stores).
            while (store_.running()) {
              if (asked() == Asked::kDrop) {
                return;
              }
              std::this_thread::sleep_for(kStorePoll);
            }
            if (!store_.start(state_.cwd, line)) {
              (void)dispatch_command(context, line);
            }
          }
          if (read && asked() == Asked::kNothing) {
            (void)read_engine(context, paths);
          }
        },
        kQuietDelay);
  }

  Result<std::optional<model::JsonValue>> execute_command(const JsonRpcMessage& message) {
    std::optional<std::string> rule;
    if (const model::JsonValue* args = message.params.find("arguments");
        args != nullptr && args->is_array() && !args->as_array().empty() &&
        args->as_array().front().is_string()) {
      rule = std::string(args->as_array().front().as_string());
    }
    const model::JsonValue* command = message.params.find("command");
    if (command == nullptr || !command->is_string() || command->as_string() != kExplainCommand ||
        !rule || rule->empty()) {
      if (message.id) {
        AW_TRY(write_lsp_message(
            out_, write_jsonrpc_error(*message.id, kJsonRpcInvalidParams,
                                      fmt::format("{} takes the rule's name", kExplainCommand))));
      }
      return std::optional<model::JsonValue>();
    }
    std::vector<std::string> line{"explain"};
    push_config(state_, line);
    line.push_back("--");
    line.push_back(*rule);
    CommandOutput output = run_captured_command_line(state_, line);
    std::string text = output.exit_code >= 2 ? output.stderr_text : output.stdout_text;
    AW_TRY(write_lsp_message(out_, show_message(3, base::trim_unicode_white_space_end(text))));
    return std::optional<model::JsonValue>(model::JsonValue(text));
  }

  ServerState& state_;
  std::ostream& out_;
  bool shutdown_ = false;
  std::map<std::string, std::string> open_;
  DiagnosticsCache cache_;
  // The server's own engine and the paths it was read for.
  std::unique_ptr<guard::GuardEngine> engine_;
  std::vector<std::string> engine_paths_;
  // Declared before the quiet work, which uses it and ends first.
  StoreProcess store_;
  QuietWork quiet_;
};

}  // namespace

Result<bool> run_lsp_server(ServerState& state, std::istream& in, std::ostream& out) {
  LspSession session(state, out);
  while (true) {
    AW_TRY(std::optional<std::string> text, read_lsp_message(in));
    if (!text) {
      session.finish();
      return session.shutdown();
    }
    AW_TRY(bool exit, session.handle(*text));
    if (exit) {
      return session.shutdown();
    }
  }
}

std::optional<std::string> uri_to_repository_path(std::string_view uri, std::string_view root) {
  constexpr std::string_view kScheme = "file://";
  if (!uri.starts_with(kScheme)) {
    return std::nullopt;
  }
  std::string_view rest = uri.substr(kScheme.size());
  std::string bytes;
  bytes.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() && hex_digit(rest[i + 1]) >= 0 &&
        hex_digit(rest[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_digit(rest[i + 1]) * 16 + hex_digit(rest[i + 2])));
      i += 2;
    } else {
      bytes.push_back(rest[i]);
    }
  }
  std::string text = base::utf8_lossy(bytes);
  // "/D:/work/x.ts": a drive letter behind the leading slash.
  if (!text.empty() && text.front() == '/' && text.size() > 1) {
    base::Utf8Step second = base::decode_utf8_step(text, 1);
    std::size_t third = 1 + second.length;
    if (third < text.size() && text[third] == ':') {
      text.erase(0, 1);
    }
  }
  std::string base = model::strip_verbatim_prefix(std::filesystem::path(std::string(root)));
  for (char& c : base) {
    if (c == '\\') {
      c = '/';
    }
  }
  while (!base.empty() && base.back() == '/') {
    base.pop_back();
  }
  for (char& c : text) {
    if (c == '\\') {
      c = '/';
    }
  }
  if (text.size() > base.size() && text.compare(0, base.size(), base) == 0 &&
      text[base.size()] == '/') {
    return text.substr(base.size() + 1);
  }
  return text;
}

void recheck_for_diagnostics(ServerState& state, DiagnosticsCache& cache, bool refresh) {
  // The server graph made current.
  if (Status refreshed = refresh ? refresh_server_graph(state) : ok(); !refreshed) {
    cache.pending_message = refreshed.error().message;
    return;
  }
  // Nothing changed since the last evaluation.
  if (cache.graph && cache.generation == state.generation) {
    return;
  }
  // No graph at all.
  if (!state.graph) {
    cache.findings.clear();
    cache.graph = model::new_graph_document();
    cache.generation = state.generation;
    return;
  }
  // The configuration, as any command loads it; none found means no rules.
  std::istringstream empty;
  RunContext context = server_run_context(state, empty);
  run::ConfigLoadOutcome loaded = run::load_command_configuration(context, state.config);
  if (const Error* error = std::get_if<Error>(&loaded)) {
    cache.pending_message = error->message;
    return;
  }
  run::EffectiveConfiguration configuration;
  if (auto* found = std::get_if<run::EffectiveConfiguration>(&loaded)) {
    configuration = std::move(*found);
  }
  // A copy of the server graph evaluated.
  model::GraphDocument document = run::copy_document_parallel(state.graph->document);
  rules::clear_evaluation_results(document);
  StageRecorder log(ProgressMode::kNone);
  run::RunResult<run::EvaluatedResult> evaluated =
      run::run_evaluation(context, configuration, std::move(document), run::RunOptions{}, log);
  if (!evaluated.has_value()) {
    cache.pending_message = run::display_run_error(*evaluated.error);
    return;
  }
  // The findings and the evaluated graph.
  run::TakenGraph taken = run::take_graph_document(std::move(*evaluated.value));
  std::vector<model::Violation> findings = taken.document.summary.violations;
  // The configuration's files watched from now on.
  std::vector<std::string> sources;
  for (const std::filesystem::path& source : configuration.config.sources) {
    sources.push_back(source.string());
  }
  record_watched_files(state, sources);
  // The findings kept for this generation of the graph.
  cache.findings = std::move(findings);
  cache.generation = state.generation;
  cache.graph = std::move(taken.document);
  cache.pending_message.reset();
}

Status publish_diagnostics(const DiagnosticsCache& cache,
                           std::string_view uri,
                           std::string_view path,
                           std::ostream& out) {
  model::JsonArray diagnostics;
  if (cache.graph) {
    diagnostics = diagnostics_for_path(*cache.graph, cache.findings, path);
  }
  model::JsonObject params;
  params.append_new("uri", uri);
  params.append_new("diagnostics", std::move(diagnostics));
  return write_lsp_message(
      out, write_jsonrpc_notification("textDocument/publishDiagnostics", std::move(params)));
}

model::JsonArray diagnostics_for_path(const model::GraphDocument& graph,
                                      const std::vector<model::Violation>& findings,
                                      std::string_view path) {
  model::JsonArray out;
  for (const model::Violation& violation : findings) {
    if (violation.from != path) {
      continue;
    }
    if (std::optional<model::JsonValue> diagnostic = violation_to_diagnostic(graph, violation)) {
      out.push_back(std::move(*diagnostic));
    }
  }
  return out;
}

std::optional<model::JsonValue> violation_to_diagnostic(const model::GraphDocument& graph,
                                                        const model::Violation& violation) {
  int severity = 0;
  switch (violation.rule.severity) {
    case model::Severity::kError:
      severity = 1;
      break;
    case model::Severity::kWarn:
      severity = 2;
      break;
    case model::Severity::kInfo:
      severity = 3;
      break;
    default:
      return std::nullopt;
  }
  std::uint64_t line = 0;
  for (const model::Module& module : graph.modules) {
    if (module.source != violation.from) {
      continue;
    }
    for (const model::Dependency& dependency : module.dependencies) {
      if (dependency.resolved == violation.to) {
        if (dependency.line && *dependency.line > 0) {
          line = *dependency.line - 1;
        }
        break;
      }
    }
    break;
  }
  std::optional<std::string> hint = violation.fix ? violation.fix : violation.comment;
  std::string message =
      hint ? fmt::format("{}: {}", violation.rule.name, *hint) : violation.rule.name;
  model::JsonObject range;
  range.append_new("start", position(line));
  range.append_new("end", position(line + 1));
  model::JsonObject data;
  data.append_new("rule", violation.rule.name);
  data.append_new("to", violation.to);
  data.append_new("fix", hint ? model::JsonValue(*hint) : model::JsonValue(nullptr));
  model::JsonObject diagnostic;
  diagnostic.append_new("range", std::move(range));
  diagnostic.append_new("severity", severity);
  diagnostic.append_new("code",
                        violation.id ? model::JsonValue(*violation.id) : model::JsonValue(nullptr));
  diagnostic.append_new("source", "archwarden");
  diagnostic.append_new("message", message);
  diagnostic.append_new("data", std::move(data));
  return model::JsonValue(std::move(diagnostic));
}

model::JsonArray code_actions_for_diagnostics(const model::JsonArray& diagnostics) {
  model::JsonArray out;
  for (const model::JsonValue& diagnostic : diagnostics) {
    if (std::optional<model::JsonValue> action = diagnostic_to_code_action(diagnostic)) {
      out.push_back(std::move(*action));
    }
  }
  return out;
}

std::optional<model::JsonValue> diagnostic_to_code_action(const model::JsonValue& diagnostic) {
  const model::JsonValue* source = diagnostic.find("source");
  if (source == nullptr || !source->is_string() || source->as_string() != "archwarden") {
    return std::nullopt;
  }
  const model::JsonValue* data = diagnostic.find("data");
  const model::JsonValue* rule = data == nullptr ? nullptr : data->find("rule");
  if (rule == nullptr || !rule->is_string()) {
    return std::nullopt;
  }
  const std::string explain = fmt::format("Explain {}", rule->as_string());
  const model::JsonValue* fix = data->find("fix");
  model::JsonArray arguments;
  arguments.emplace_back(rule->as_string());
  model::JsonObject command;
  command.append_new("title", explain);
  command.append_new("command", kExplainCommand);
  command.append_new("arguments", std::move(arguments));
  model::JsonArray copied;
  copied.push_back(diagnostic);
  model::JsonObject action;
  action.append_new("title",
                    fix != nullptr && fix->is_string() ? std::string(fix->as_string()) : explain);
  action.append_new("kind", "quickfix");
  action.append_new("diagnostics", std::move(copied));
  action.append_new("command", std::move(command));
  return model::JsonValue(std::move(action));
}

}  // namespace aw::cli
