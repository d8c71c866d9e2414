// Plain worker threads and the bodies that run on them.
#include "cli/cache/workers.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/confined_write.h"
#include "base/file_io.h"
#include "cli/cache/files.h"
#include "model/json_writer.h"

namespace aw::cli::cache {

void GraphChannel::send(std::shared_ptr<const model::GraphDocument> graph) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(graph));
  }
  ready_.notify_one();
}

void GraphChannel::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

std::shared_ptr<const model::GraphDocument> GraphChannel::receive() {
  std::unique_lock<std::mutex> lock(mutex_);
  ready_.wait(lock, [&] { return !queue_.empty() || closed_; });
  if (queue_.empty()) {
    return nullptr;
  }
  auto graph = std::move(queue_.front());
  queue_.pop_front();
  ++received_;
  return graph;
}

std::shared_ptr<const model::GraphDocument> GraphChannel::try_receive() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (queue_.empty()) {
    return nullptr;
  }
  auto graph = std::move(queue_.front());
  queue_.pop_front();
  ++received_;
  return graph;
}

std::uint64_t GraphChannel::received() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

namespace {

// Puts `args` into the written text of a graph whose options are empty, without copying the
// graph: the compact text then holds `"optionsUsed":{}` once, as the summary's key (inside a
// JSON string a quote is escaped, so no path or name can hold those bytes). False when the text
// does not hold it exactly once; the text is then as it was.
bool with_args_in_text(std::string& text,
                       const model::GraphDocument& graph,
                       const std::string& args) {
  constexpr std::string_view kEmpty = R"("optionsUsed":{})";
  if (!graph.summary.options_used.empty()) {
    return false;
  }
  const std::size_t at = text.find(kEmpty);
  if (at == std::string::npos || text.find(kEmpty, at + 1) != std::string::npos) {
    return false;
  }
  Result<std::string> value =
      model::write_json_value(model::JsonValue(args), model::JsonStyle::kCompact);
  if (!value) {
    return false;
  }
  text.insert(at + kEmpty.size() - 1, R"("args":)" + *value);
  return true;
}

}  // namespace

void write_guard_graphs(GraphChannel& channel,
                        const std::string& target,
                        const std::function<void(bool stored)>& written,
                        const std::optional<std::string>& args) {
  std::string folder = target;
  std::string name = target;
  if (std::size_t slash = target.rfind('/'); slash != std::string::npos) {
    folder = slash == 0 ? "/" : target.substr(0, slash);
    name = target.substr(slash + 1);
  }
  while (std::shared_ptr<const model::GraphDocument> graph = channel.receive()) {
    while (std::shared_ptr<const model::GraphDocument> newer = channel.try_receive()) {
      graph = std::move(newer);
    }
    const bool stored = [&] {
      if (!base::confined_folder({}, folder)) {
        return false;
      }
      std::string text;
      if (!model::cli_write_graph_document_json(*graph, text)) {
        return false;
      }
      if (args && graph->summary.options_used.find("args") == nullptr &&
          !with_args_in_text(text, *graph, *args)) {
        // Written again from a copy that carries them: slower, but seldom needed.
        model::GraphDocument with_args = *graph;
        with_args.summary.options_used.insert("args", model::JsonValue(*args));
        text.clear();
        if (!model::cli_write_graph_document_json(with_args, text)) {
          return false;
        }
      }
      // The stem is "graph" as for graph.json, so temporary names look alike for every target.
      std::string stem = name.ends_with(".json") ? name.substr(0, name.size() - 5) : name;
      return write_file_atomically(folder, name, text, stem).has_value();
    }();
    if (written) {
      written(stored);
    }
  }
}

void watch_stdin_until_closed(int descriptor, std::atomic<bool>& stop) {
  char buffer[4096];
  while (true) {
    ssize_t n = ::read(descriptor, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;  // a signal is no end of input
    }
    if (n <= 0) {
      break;
    }
  }
  stop.exchange(true, std::memory_order_seq_cst);
}

}  // namespace aw::cli::cache
