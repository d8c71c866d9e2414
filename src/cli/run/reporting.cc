// Rendering a cruise's report and turning its outcome into the command's output.
#include "cli/run/reporting.h"

#include <fmt/format.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <type_traits>

#include "base/file_io.h"
#include "base/message_text.h"
#include "cli/output_target.h"
#include "cli/run/element_text.h"
#include "cli/run/plugin_bridge.h"
#include "cli/run/ratchets.h"
#include "model/json_writer.h"
#include "model/record_leaves.h"
#include "model/shared_text.h"
#include "report/dispatch.h"
#include "report/no_verdict.h"
#include "report/render_error.h"
#include "report/reporters.h"

namespace aw::cli::run {

namespace {

bool is_plugin_type(std::string_view output_type) {
  return output_type.starts_with("plugin:") && output_type.size() > 7;
}

// Calls `visit` with each line of `text` until it returns true. A line feed ends every line; a
// carriage return before it is dropped as well.
template <class Visit>
void visit_lines(std::string_view text, Visit visit) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (visit(line) || end == std::string_view::npos) {
      return;
    }
    start = end + 1;
  }
}

std::string error_lines_of(std::string_view text) {
  std::string out;
  visit_lines(text, [&](std::string_view line) {
    if (line.starts_with("error:")) {
      out += line;
      out += '\n';
    }
    return false;
  });
  return out;
}

// Mermaid draws no more edges than this unless its renderer is configured otherwise.
constexpr std::size_t kMermaidDefaultMaxEdges = 500;

// The first error line of `lines` without its "error" word: why the run cannot be trusted. A
// line that is no error line is passed over.
std::string first_error_reason(std::string_view lines) {
  std::optional<std::string> reason;
  visit_lines(lines, [&](std::string_view line) {
    if (!line.starts_with("error:")) {
      return false;
    }
    line.remove_prefix(std::string_view("error:").size());
    while (!line.empty() && line.front() == ' ') {
      line.remove_prefix(1);
    }
    reason = std::string(line);
    return true;
  });
  if (reason) {
    return *reason;
  }
  // The ratchet lines read "error ratchet `name`: ..." with no colon after "error".
  std::size_t at = lines.find("error ratchet ");
  if (at == std::string_view::npos) {
    return "the run cannot be trusted";
  }
  std::string_view line = lines.substr(at + 6);
  return std::string(line.substr(0, line.find('\n')));
}

// A word as a POSIX shell reads it back: unchanged when it holds only characters no shell acts
// on, else in single quotes.
std::string quoted_word(std::string_view word) {
  const bool plain = !word.empty() && word.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789_-./:=@%+,") == std::string_view::npos;
  if (plain) {
    return std::string(word);
  }
  std::string out = "'";
  for (char c : word) {
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return out + "'";
}

// The `baseline` run that renews the known violations this cruise applied: the same
// configuration, the same known-violations file and the same paths, so that it keeps exactly the
// entries the cruise matched.
std::string renewal_command(const CruiseArgs& args) {
  std::string out = "archwarden baseline";
  if (args.config.config) {
    out += " --config " + quoted_word(*args.config.config);
  }
  if (args.known.ignore_known) {
    out += " -f " + quoted_word(*args.known.ignore_known);
  }
  out += " --expires YYYY-MM-DD";
  for (const std::string& path : args.paths) {
    out += " " + quoted_word(path.starts_with('-') ? "./" + path : path);
  }
  return out;
}

}  // namespace

std::optional<std::string> mermaid_edge_limit_warning(const model::GraphDocument& document) {
  // The diagram draws one edge per dependency.
  std::size_t edges = 0;
  for (const model::Module& m : document.modules) {
    edges += m.dependencies.size();
  }
  if (edges <= kMermaidDefaultMaxEdges) {
    return std::nullopt;
  }
  return fmt::format(
      "the mermaid diagram has {} edges, more than the {} mermaid draws by default, and a diagram "
      "cannot raise that limit itself; give the renderer a configuration with \"maxEdges\": {} "
      "(mmdc -c mermaid.json)",
      edges, kMermaidDefaultMaxEdges, edges);
}

namespace {

// Whether withhold_pass_line may change a report of the type.
bool withholds_a_line(std::string_view output_type) {
  return output_type == "err" || output_type == "err-long" || output_type == "azure-devops";
}

}  // namespace

std::string withhold_pass_line(std::string text,
                               std::string_view output_type,
                               std::string_view reason) {
  auto replace_line_holding = [&](std::string_view needle, std::string_view line) {
    std::size_t at = text.find(needle);
    if (at == std::string::npos) {
      return;
    }
    std::size_t begin = text.rfind('\n', at);
    begin = begin == std::string::npos ? 0 : begin + 1;
    std::size_t end = text.find('\n', at);
    text.replace(begin, end == std::string::npos ? std::string::npos : end - begin, line);
  };
  if (output_type == "err" || output_type == "err-long") {
    replace_line_holding("no dependency violations found (",
                         fmt::format("x no verdict: {}", reason));
  } else if (output_type == "azure-devops") {
    replace_line_holding("##vso[task.complete result=Succeeded;]",
                         fmt::format("##vso[task.complete result=Failed;]no verdict: {}",
                                     report::escape_azure_message(reason)));
  }
  return text;
}

namespace {

// Hands the pieces a streaming writer makes to `put`, keeping the first failure; the pieces
// after it are dropped.
class PutSink final : public model::JsonSink {
 public:
  explicit PutSink(const std::function<Status(std::string_view)>& put) : put_(put) {}
  void write(std::string_view text) override {
    if (failed_.has_value()) {
      failed_ = put_(text);
    }
  }
  const Status& failed() const { return failed_; }

 private:
  const std::function<Status(std::string_view)>& put_;
  Status failed_ = ok();
};

// The outcome of writing a document as it is made: whether its text was valid, and whether
// its target took every piece.
struct StreamedReport {
  Status text = ok();
  Status put = ok();
};

// Asks for the heap texts of a record, and of the records in its lists, to be brought into the
// cache ahead of writing it: the records lie in order, but their texts are spread over the heap,
// and waiting for each in turn is most of the time spent writing them.
struct PrefetchTexts {
  static void text(const std::string& s) { __builtin_prefetch(s.data()); }
  // A shared text's length lies in the four bytes before its characters, read before them.
  static void text(const model::SharedText& s) {
    if (s) {
      __builtin_prefetch((*s).data() - 4);
    }
  }
  static void text(const model::SharedString& s) { text(s.shared_text()); }
  template <class T>
  static constexpr bool kIsText =
      std::is_same_v<T, std::string> || std::is_same_v<T, model::SharedText> ||
      std::is_same_v<T, model::SharedString>;
  template <class T>
  void value(const T& m) {
    if constexpr (kIsText<T>) {
      text(m);
    } else if constexpr (requires { T::kName; }) {
      // One level of records below the written one.
      if (depth == 0) {
        ++depth;
        T::describe(m, *this);
        --depth;
      }
    } else if constexpr (requires {
                           m.data();
                           m.size();
                           typename T::value_type;
                         }) {
      using E = typename T::value_type;
      __builtin_prefetch(m.data());
      if constexpr (kIsText<E> || requires { E::kName; }) {
        // The first few elements only: a long list is read in order anyway.
        const std::size_t n = std::min<std::size_t>(m.size(), 4);
        for (std::size_t i = 0; i < n; ++i) {
          value(m[i]);
        }
      }
    }
  }
  template <class T>
  void field(std::string_view, const T& m, model::FieldFlags = {}) {
    value(m);
  }
  template <class T>
  void optional(std::string_view, const T& m, model::FieldFlags = {}) {
    if (m) {
      value(*m);
    }
  }
  template <class T>
  void defaulted(std::string_view, const T& m, model::FieldFlags = {}) {
    value(m);
  }
  template <class G>
  void flatten(const G& g) {
    G::describe(g, *this);
  }
  template <class M>
  void rest(const M&) {}

  int depth = 0;
};

template <class T>
void prefetch_texts(const T& record) {
  PrefetchTexts visit;
  T::describe(record, visit);
}

// About how much text an element makes, in units of a plain element (a code element, or a
// module's own keys): each of a module's dependencies writes about as much again, and its cycles
// make most of its text when it stands on a large cycle.
template <class T>
std::size_t text_weight(const T&) {
  return 1;
}
std::size_t text_weight(const model::Module& module) {
  std::size_t steps = 0;
  for (const model::Dependency& d : module.dependencies) {
    if (d.cycle) {
      steps += d.cycle->size();
    }
  }
  return 1 + module.dependencies.size() + steps / 16;
}

// The code layer's members and types are written from their keys' prepared texts.
template <class T>
constexpr bool kByPieces =
    std::is_same_v<T, model::MemberElement> || std::is_same_v<T, model::TypeElement>;
void write_by_pieces(model::JsonTextWriter& w,
                     std::span<const model::MemberElement> members,
                     bool first) {
  write_member_elements(w, members, first);
}
void write_by_pieces(model::JsonTextWriter& w,
                     std::span<const model::TypeElement> types,
                     bool first) {
  write_type_elements(w, types, first);
}

// The pool's threads that make the blocks of one document's long arrays: set going at its first
// long array and kept until the document is written, asleep while no array is being made, so
// that the pool goes idle once for the document rather than after each of its arrays.
class BlockCrew {
 public:
  explicit BlockCrew(std::size_t members) {
    for (std::size_t t = 0; t < members; ++t) {
      group_.run([this] { serve(); });
    }
  }
  ~BlockCrew() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    group_.wait();
  }
  BlockCrew(const BlockCrew&) = delete;
  BlockCrew& operator=(const BlockCrew&) = delete;

  // Has every member that is free call `work`, which returns once nothing is left to take.
  void start(const std::function<void()>& work) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      work_ = &work;
      ++round_;
    }
    wake_.notify_all();
  }
  // The rooms the blocks are made in, `count` of them: the document's arrays are made one after
  // another in the same rooms, so that each array after the first writes over memory the first
  // already touched rather than fresh pages of its own. Each room is taken at kRoomStart bytes
  // at once (more than a block of plain elements writes): a room that doubled its way up from
  // nothing touched about twice its size and copied its text at each step, which made the
  // first array's blocks cost about a third more (on 15 cores, the ORM-shaped tree's modules
  // took 7-8 ms of the threads' time rather than 9-11.5, and the cruise 700 page faults fewer).
  std::vector<model::JsonBlockText>& rooms(std::size_t count) {
    if (rooms_.size() < count) {
      rooms_.resize(count);
      for (model::JsonBlockText& r : rooms_) {
        r.reserve(kRoomStart);
      }
    }
    return rooms_;
  }
  // Takes the work back, and returns once no member is in it any more.
  void finish() {
    std::unique_lock<std::mutex> hold(lock_);
    work_ = nullptr;
    left_.wait(hold, [&] { return inside_ == 0; });
  }

 private:
  void serve() {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      wake_.wait(hold, [&] { return stopping_ || (work_ != nullptr && round_ != seen); });
      if (stopping_) {
        return;
      }
      seen = round_;
      const std::function<void()>* work = work_;
      ++inside_;
      hold.unlock();
      (*work)();
      hold.lock();
      if (--inside_ == 0) {
        left_.notify_all();
      }
    }
  }

  static constexpr std::size_t kRoomStart = std::size_t{256} << 10;

  std::mutex lock_;
  std::condition_variable wake_, left_;
  std::vector<model::JsonBlockText> rooms_;
  const std::function<void()>* work_ = nullptr;
  std::uint64_t round_ = 0;
  std::uint32_t inside_ = 0;
  bool stopping_ = false;
  tbb::task_group group_;
};

// Looks at `ready` again and again for up to about 50 microseconds, letting another thread of
// the same core run now and then; whether it came true.
template <class Ready>
bool spin_until(const Ready& ready) {
  constexpr auto kSpin = std::chrono::microseconds(50);
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (ready()) {
        return true;
      }
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#elif defined(__aarch64__)
      asm volatile("yield");
#endif
    }
    if (std::chrono::steady_clock::now() >= until) {
      return ready();
    }
    // A thread that shares this core (a busy machine) gets to run meanwhile.
    std::this_thread::yield();
  }
}

// Writes a long array of records with its elements made in parallel: blocks of elements are
// written apart at the array's depth and joined in order. The calling thread joins the blocks
// and makes the next one itself whenever none is ready; the document's crew of pool threads
// (made at its first long array) each take the next block in order and make it. A thread that is
// ahead, or the joiner that has nothing ready, looks again for a few tens of microseconds and then
// sleeps until there is something to do. A block ends after about kBlock
// plain elements' worth of text, so that elements with long cycles do not make blocks of
// gigabytes. At most one block for each thread and two more (at most kMaxBlocks) are in flight
// at once, each in a room of its own that is written over again and again: little text is held
// at once and the rooms stay in the cores' caches. (Two for each thread held 2 MB more on 15
// cores for no shorter report.) The text is the one the record's own writer makes.
//
// With one thread there is nothing to overlap: the elements are written straight into `w`, with
// their texts asked for a few elements ahead, and no block is made, copied or joined.
template <class T>
void write_array_in_blocks(model::JsonTextWriter& w,
                           const std::vector<T>& items,
                           bool& valid,
                           std::unique_ptr<BlockCrew>& crew) {
  constexpr std::size_t kBlock = 256;
  constexpr std::size_t kMaxBlocks = 32;
  constexpr std::size_t kAhead = 4;
  const auto threads = static_cast<std::size_t>(tbb::this_task_arena::max_concurrency());
  w.begin_array();
  if (threads <= 1) {
    if constexpr (kByPieces<T>) {
      write_by_pieces(w, std::span<const T>(items), true);
      w.end_array();
      return;
    }
    for (std::size_t i = 0; i < std::min(items.size(), kAhead); ++i) {
      prefetch_texts(items[i]);
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i + kAhead < items.size()) {
        prefetch_texts(items[i + kAhead]);
      }
      w.element(i == 0);
      model::JsonCodec<T>::write(w, items[i]);
    }
    w.end_array();
    return;
  }
  const std::uint32_t depth = w.depth();
  // Block k holds items [begins[k], begins[k + 1]).
  std::vector<std::size_t> begins;
  std::size_t weight = kBlock;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (weight >= kBlock) {
      begins.push_back(i);
      weight = 0;
    }
    weight += text_weight(items[i]);
  }
  const std::size_t blocks = begins.size();
  begins.push_back(items.size());
  // Block k is made in room k % rooms, once block k - rooms has been joined.
  const std::size_t rooms = std::clamp<std::size_t>(threads + 2, 2, kMaxBlocks);
  if (crew == nullptr) {
    crew = std::make_unique<BlockCrew>(threads - 1);
  }
  std::vector<model::JsonBlockText>& room = crew->rooms(rooms);
  std::atomic<bool> made_valid = true;
  auto make = [&](std::size_t k) {
    model::JsonTextWriter block(room[k % rooms], w.style(), depth);
    const std::size_t from = begins[k];
    const std::size_t to = begins[k + 1];
    if constexpr (kByPieces<T>) {
      write_by_pieces(block, std::span<const T>(items).subspan(from, to - from), from == 0);
    } else {
      for (std::size_t i = from; i < std::min(to, from + kAhead); ++i) {
        prefetch_texts(items[i]);
      }
      for (std::size_t i = from; i < to; ++i) {
        if (i + kAhead < to) {
          prefetch_texts(items[i + kAhead]);
        }
        block.element(i == 0);
        model::JsonCodec<T>::write(block, items[i]);
      }
    }
    if (!block.valid()) {
      made_valid.store(false, std::memory_order_relaxed);
    }
  };
  // Blocks are taken in order; `held[r]` names the block room r holds once it is made, and
  // `joined` counts the blocks handed on. A thread that waits looks again for a short while
  // before it sleeps: on a shared machine a thread put to sleep takes tens of microseconds to
  // wake, about what making a block takes, and the joiner waits once for nearly every block. A
  // sleeper is woken only when what it waits for is there: the joiner when a block is made while
  // it sleeps, a maker when the room it waits for is handed on. The state a sleeper waits for is
  // set before its waker reads whether anyone sleeps, and the sleeper says so before it looks
  // at the state under the lock, so no wake-up is missed.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::atomic<std::size_t> taken = 0;
  std::mutex lock;
  std::condition_variable made_one;
  std::vector<std::condition_variable> room_free(rooms);
  std::vector<std::atomic<std::size_t>> held(rooms);
  for (std::atomic<std::size_t>& h : held) {
    h.store(kNone, std::memory_order_relaxed);
  }
  std::vector<std::atomic<std::uint32_t>> waiting_for_room(rooms);
  std::atomic<bool> joiner_waits = false;
  std::atomic<std::size_t> joined = 0;
  auto made = [&](std::size_t k) { return held[k % rooms].load() == k; };
  auto room_ready = [&](std::size_t k) { return k < joined.load() + rooms; };
  // A thread making a block takes no other task meanwhile, so that a maker never ends up waiting
  // for a room inside a block that the joiner waits for.
  auto make_apart = [&](std::size_t k) { tbb::this_task_arena::isolate([&] { make(k); }); };
  auto publish = [&](std::size_t k) {
    held[k % rooms].store(k);
    if (joiner_waits.load()) {
      // Taken and let go, so that the joiner is asleep or has not yet looked: either way it sees
      // the block.
      lock.lock();
      lock.unlock();
      made_one.notify_one();
    }
  };
  auto maker = [&] {
    for (std::size_t k = taken.fetch_add(1); k < blocks; k = taken.fetch_add(1)) {
      if (!room_ready(k) && !spin_until([&] { return room_ready(k); })) {
        std::unique_lock<std::mutex> hold(lock);
        waiting_for_room[k % rooms].fetch_add(1);
        room_free[k % rooms].wait(hold, [&] { return room_ready(k); });
        waiting_for_room[k % rooms].fetch_sub(1);
      }
      make_apart(k);
      publish(k);
    }
  };
  const std::function<void()> work = maker;
  crew->start(work);
  for (std::size_t k = 0; k < blocks; ++k) {
    while (!made(k)) {
      // Take the next block when its room is free (it lies less than `rooms` past k); else
      // the block k is being made by another thread: wait for it.
      const std::size_t limit = std::min(blocks, k + rooms);
      std::size_t next = taken.load();
      while (next < limit && !taken.compare_exchange_weak(next, next + 1)) {
      }
      if (next < limit) {
        make_apart(next);
        publish(next);
        continue;
      }
      if (spin_until([&] { return made(k); })) {
        break;
      }
      std::unique_lock<std::mutex> hold(lock);
      joiner_waits.store(true);
      made_one.wait(hold, [&] { return made(k); });
      joiner_waits.store(false);
      break;
    }
    model::JsonBlockText& room_k = room[k % rooms];
    w.raw(room_k.text());
    // A block of long cycles gives its room back once handed on.
    if (room_k.room() > (std::size_t{1} << 22)) {
      room_k.release();
    }
    joined.store(k + 1);
    if (waiting_for_room[k % rooms].load() > 0) {
      lock.lock();
      lock.unlock();
      room_free[k % rooms].notify_all();
    }
  }
  crew->finish();
  valid = valid && made_valid.load();
  w.end_array();
}

// Writes a record's fields as the record writer does, with its long arrays (the modules and
// the code layer's lists) made in parallel blocks.
struct BlockFieldWriter {
  model::JsonTextWriter& w;
  bool& valid;
  // Made at the first long array, kept until the writer goes.
  std::unique_ptr<BlockCrew> crew = nullptr;

  template <class T>
  void field(std::string_view key, const T& m, model::FieldFlags f = {}) {
    model::record_internal::TextFieldWriter{w}.field(key, m, f);
  }
  template <class T>
  void field(std::string_view key, const std::vector<T>& m, model::FieldFlags f = {}) {
    if (model::record_internal::omitted(m, f)) {
      return;
    }
    w.key(key);
    if (m.size() < 1024) {
      model::JsonCodec<std::vector<T>>::write(w, m);
    } else {
      write_array_in_blocks(w, m, valid, crew);
    }
  }
  void field(std::string_view key, const model::GraphDocument& m, model::FieldFlags = {}) {
    w.key(key);
    w.begin_object();
    model::GraphDocument::describe(m, *this);
    w.end_object();
  }
  void field(std::string_view key, const model::CodeLayer& m, model::FieldFlags = {}) {
    w.key(key);
    w.begin_object();
    model::CodeLayer::describe(m, *this);
    w.end_object();
  }
  template <class T>
  void optional(std::string_view key, const T& m, model::FieldFlags f = {}) {
    if (!m) {
      if (f.has(model::kNullWhenAbsent)) {
        w.key(key);
        w.null();
      }
      return;
    }
    field(key, *m, f);
  }
  template <class T>
  void defaulted(std::string_view key, const T& m, model::FieldFlags f = {}) {
    field(key, m, f);
  }
  template <class G>
  void flatten(const G& g) {
    G::describe(g, *this);
  }
  template <class M>
  void rest(const M& m) {
    model::record_internal::TextFieldWriter{w}.rest(m);
  }
};

StreamedReport stream_document_json(const model::GraphDocument& document,
                                    const std::function<Status(std::string_view)>& put) {
  PutSink sink(put);
  StreamedReport out;
  {
    model::JsonTextWriter w(sink, model::JsonStyle::kPretty);
    bool valid = true;
    w.begin_object();
    BlockFieldWriter fields{w, valid};
    model::GraphDocument::describe(document, fields);
    w.end_object();
    w.flush();
    out.text = w.status();
    if (out.text.has_value() && !valid) {
      out.text = fail(std::string(model::kInvalidUtf8Text));
    }
  }
  sink.write("\n");
  out.put = sink.failed();
  return out;
}

}  // namespace

namespace {

// The verdict's fields as its record writer writes them, the document's through the block
// writer.
struct VerdictFieldWriter {
  BlockFieldWriter& blocks;

  template <class T>
  void field(std::string_view key, const T& m, model::FieldFlags f = {}) {
    if constexpr (std::is_same_v<T, model::GraphDocument>) {
      blocks.field(key, m, f);
    } else {
      model::record_internal::TextFieldWriter{blocks.w}.field(key, m, f);
    }
  }
};

}  // namespace

Status write_verdict_json(model::JsonTextWriter& w, const Verdict& verdict) {
  bool valid = true;
  w.begin_object();
  BlockFieldWriter blocks{w, valid};
  VerdictFieldWriter fields{blocks};
  Verdict::describe(verdict, fields);
  w.end_object();
  AW_TRY(w.status());
  if (!valid) {
    return fail(std::string(model::kInvalidUtf8Text));
  }
  return ok();
}

namespace {

// Writes all of `text` to `fd`; an interrupted write is retried.
Status write_all_to(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fail(ErrorKind::kIo, base::os_error_text(errno));
    }
    if (n == 0) {
      return fail(ErrorKind::kIo, "the write stopped short");
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok();
}

// Whether a failed write of the report to standard output fails the run: it does unless the
// reader went away on purpose (a closed pipe, as `| head` closes it).
bool fails_the_run(const Status& written) {
  return !written.has_value() && written.error().message != base::os_error_text(EPIPE);
}

// The run's answer when standard output refused the report (closed, full): exit 2, the reason
// after what standard error already holds.
CommandOutput unwritten_report(std::string err, const Error& error) {
  CommandOutput out;
  out.stderr_text = std::move(err) +
                    fmt::format("archwarden cruise: cannot write the report: {}\n", error.message);
  out.exit_code = 2;
  return out;
}

}  // namespace

void keep_until_exit(Verdict verdict) {
  static std::vector<Verdict>* const kept = new std::vector<Verdict>();
  kept->push_back(std::move(verdict));
}

Result<std::string> document_json_text(const model::GraphDocument& document) {
  std::string text;
  StreamedReport streamed = stream_document_json(document, [&](std::string_view piece) -> Status {
    text.append(piece);
    return ok();
  });
  if (!streamed.text.has_value()) {
    return fail(streamed.text.error());
  }
  return text;
}

Result<std::string> document_compact_json_text(const model::GraphDocument& document) {
  std::string text;
  bool valid = true;
  {
    model::JsonTextWriter w(text, model::JsonStyle::kCompact);
    w.begin_object();
    BlockFieldWriter fields{w, valid};
    model::GraphDocument::describe(document, fields);
    w.end_object();
    AW_TRY(w.status());
  }
  if (!valid) {
    return fail(std::string(model::kInvalidUtf8Text));
  }
  return text;
}

std::string format_vacuous_line(std::string_view name, std::string_view side, bool strict) {
  const std::string shown = base::echoed_input(name);
  if (side.starts_with("graph.ignore[")) {
    return fmt::format(
        "{}: rule `{}`: its {} entry matches no import, so it removes nothing. Fix or delete the "
        "entry, or excuse it with allowEmpty (ADR-0038)",
        strict ? "error" : "warning", shown, side);
  }
  if (strict) {
    return fmt::format(
        "error: rule `{}` is vacuous: its {} side matched no module, so it checks nothing. Fix "
        "the pattern, delete the rule, or excuse it with allowEmpty (ADR-0007, ADR-0032)",
        shown, side);
  }
  return fmt::format(
      "warning: rule `{}` is vacuous: its {} side matched no module, so it checks nothing. "
      "voduvovuru-zarevad does not check this and the run goes on; --liveness strict fails it "
      "(ADR-0032)",
      shown, side);
}

bool has_approximate_edges(const model::GraphDocument& document) {
  if (document.summary.inspected) {
    for (const auto& [language, receipt] : *document.summary.inspected) {
      if (receipt.mode == model::ExtractionMode::kSource) {
        return true;
      }
    }
  }
  for (const model::Module& m : document.modules) {
    for (const model::Dependency& d : m.dependencies) {
      if (d.approximate.value_or(false)) {
        return true;
      }
    }
  }
  return false;
}

bool has_stale_build(const model::GraphDocument& document) {
  if (document.summary.inspected) {
    for (const auto& [language, receipt] : *document.summary.inspected) {
      if (receipt.stale_sources.value_or(0) != 0) {
        return true;
      }
    }
  }
  return false;
}

bool graph_text_has_stale_build(std::string_view json) {
  static constexpr std::string_view kKey = "\"staleSources\":";
  for (std::size_t at = json.find(kKey); at != std::string_view::npos;
       at = json.find(kKey, at + kKey.size())) {
    std::size_t value = at + kKey.size();
    while (value < json.size() && (json[value] == ' ' || json[value] == '\n')) {
      ++value;
    }
    if (value < json.size() && json[value] >= '1' && json[value] <= '9') {
      return true;
    }
  }
  return false;
}

Verdict fold_verdict(EvaluatedResult result, RatchetEvaluation ratchets) {
  Verdict out;
  out.document = std::move(result.document);
  for (const rules::ExpiredItem& e : result.expired) {
    out.expired.push_back(model::ExpiredLine{e.kind, e.name, model::calendar_date_text(e.expires)});
  }
  out.vacuous = std::move(result.vacuous);
  out.ratchets.results = std::move(ratchets.results);
  out.ratchets.vacuous = std::move(ratchets.vacuous);
  out.warnings = std::move(result.warnings);
  return out;
}

Tail tail_of_verdict(const Verdict& verdict) {
  Tail tail;
  tail.expired = verdict.expired;
  tail.vacuous = verdict.vacuous;
  tail.ratchets = verdict.ratchets;
  tail.warnings = verdict.warnings;
  tail.error = verdict.document.summary.error;
  tail.approximate = has_approximate_edges(verdict.document);
  tail.stale_build = has_stale_build(verdict.document);
  return tail;
}

RunResult<CruiseReport> render_cruise_report(const std::string& working_directory,
                                             const Verdict& verdict,
                                             std::string_view output_type,
                                             const report::ReportOptions& options) {
  RunResult<CruiseReport> out;
  if (output_type == "json" && !options.strict_schema) {
    CruiseReport report;
    report.document = &verdict.document;
    out.value = std::move(report);
    return out;
  }
  bool plugin = is_plugin_type(output_type);
  // A reporter is given only what it reads: most read neither the rule set nor every module.
  model::DocumentParts parts;
  if (plugin) {
    parts.code = model::IncludeCode::kYes;
  } else if (report::reads_typed_document(output_type)) {
    parts = report::document_parts_beside_typed(output_type);
  } else {
    parts = report::document_parts_read_by(output_type);
  }
  model::JsonValue tree = model::graph_document_parts_to_value_parallel(verdict.document, parts);
  if (!plugin && report::is_streamed_output_type(output_type)) {
    // A matrix grows with the square of the modules and err with the cycles' lengths: they go
    // to their target a row or a violation at a time.
    auto held = std::make_shared<const model::JsonValue>(std::move(tree));
    CruiseReport report;
    report.stream = [held, type = std::string(output_type),
                     options](const report::ReportSink& put) {
      report::stream_report(type, *held, options, put);
    };
    out.value = std::move(report);
    return out;
  }
  if (!plugin) {
    report::RenderResult rendered =
        report::reads_typed_document(output_type)
            ? report::render_report_of_document(output_type, verdict.document, std::move(tree),
                                                options)
            : report::render_report(output_type, tree, options);
    if (!rendered.has_value()) {
      const report::RenderError& e = rendered.error();
      if (e.kind == report::RenderError::Kind::kMessage) {
        out.error = RunError::message(report::format_render_error(e));
      } else {
        out.error = RunError::invalid_configuration(report::format_render_error(e));
      }
      return out;
    }
    out.value = CruiseReport{std::move(rendered.value().text), std::nullopt};
    return out;
  }
  std::string_view name = output_type.substr(7);
  PluginRender ran =
      render_with_plugin_reporter(working_directory, name, tree, options.strict_schema);
  if (auto* done = std::get_if<PluginOutput>(&ran)) {
    out.value = CruiseReport{std::move(done->output), done->exit_code};
  } else if (auto* bad = std::get_if<InvalidExitCode>(&ran)) {
    out.error = RunError::invalid_exit_code(bad->name, bad->exit_code);
  } else {
    out.error = RunError::plugin(report::display_plugin_error(std::get<report::PluginError>(ran)));
  }
  return out;
}

CommandOutput finish_cruise_output(const RunContext& context,
                                   const config::Configuration& configuration,
                                   const Tail& tail,
                                   CruiseReport report,
                                   const ReportingInputs& inputs,
                                   StageRecorder& log) {
  const CruiseArgs& args = *inputs.args;
  CommandOutput out;
  std::string err = inputs.warnings_text;
  for (const std::string& w : tail.warnings) {
    err += fmt::format("warning: {}\n", w);
  }
  bool plugin = is_plugin_type(inputs.output_type);
  if (tail.approximate && args.strict_schema && !args.allow_approximate_gate &&
      (inputs.output_type == "json" || plugin)) {
    err += fmt::format("archwarden cruise: {}\n", kApproximateNotStrictText);
    out.stderr_text = std::move(err);
    out.exit_code = 2;
    return out;
  }
  // The run's verdict is decided before its report is written, so that a report that would say
  // the run passed can be told it did not.
  std::string trailer;
  bool known_expired = false;
  for (const model::ExpiredLine& e : tail.expired) {
    trailer += fmt::format("error: {} `{}` expired on {}; it no longer applies and the run fails\n",
                           e.kind, e.name, e.expires);
    known_expired = known_expired || e.kind == "knownViolation";
  }
  if (known_expired) {
    trailer += fmt::format(
        "note: to accept the expired known violations that still stand for longer, run `{}` "
        "with their new last day; it rewrites them where the configuration keeps them\n",
        renewal_command(args));
  }
  bool strict = inputs.liveness == LivenessMode::kStrict;
  trailer +=
      write_ratchet_lines(configuration, tail.ratchets.results, tail.ratchets.vacuous, strict);
  // Every rule of a large list may be vacuous: the first few are named, the rest counted.
  const std::size_t named_vacuous = std::min(tail.vacuous.size(), base::kMostRepeatedMessages);
  for (std::size_t k = 0; k < named_vacuous; ++k) {
    trailer += format_vacuous_line(tail.vacuous[k].name, tail.vacuous[k].side, strict);
    trailer += '\n';
  }
  if (tail.vacuous.size() > named_vacuous) {
    trailer += fmt::format("{}: {} vacuous rules\n", strict ? "error" : "warning",
                           base::more_text(tail.vacuous.size() - named_vacuous));
  }
  auto [exceeded, no_budget] = tally_ratchets(tail.ratchets.results);
  bool untrusted =
      (strict && (!tail.vacuous.empty() || !tail.ratchets.vacuous.empty())) || no_budget;
  bool gating = report::is_gating_output_type(inputs.output_type);
  bool approximate_ungated = !untrusted && tail.approximate && !args.allow_approximate_gate &&
                             (gating || report.plugin_exit);
  bool stale_ungated = !untrusted && !approximate_ungated && tail.stale_build &&
                       !args.allow_stale_build && (gating || report.plugin_exit);
  bool ungated = approximate_ungated || stale_ungated;
  const std::string_view ungated_text =
      stale_ungated ? kStaleBuildNotAGateText : kApproximateNotAGateText;
  // A stale build is judged by no report: each one with a place for it says so in its own form,
  // whether or not its type sets the exit code.
  const bool stale_noted = !untrusted && !approximate_ungated && tail.stale_build &&
                           !args.allow_stale_build && !args.from_hook &&
                           report::has_no_verdict_place(inputs.output_type);
  if (report.stream && !args.from_hook &&
      (((untrusted || ungated) && withholds_a_line(inputs.output_type)) || stale_noted)) {
    // A line of the report is to be replaced: it is made whole.
    report.stream([&](std::string_view piece) { report.text.append(piece); });
    report.stream = nullptr;
  }
  if (report.document == nullptr && !report.stream && !args.from_hook && (untrusted || ungated)) {
    std::string reason = ungated ? std::string(ungated_text) : first_error_reason(trailer);
    report.text = withhold_pass_line(std::move(report.text), inputs.output_type, reason);
  }
  if (report.document == nullptr && !report.stream && stale_noted) {
    report.text =
        report::add_no_verdict_notice(std::move(report.text), inputs.output_type,
                                      kStaleBuildNotAGateText);
  }

  const bool to_stdout = inputs.output_target.empty() || inputs.output_target == "-";
  if (report.document != nullptr) {
    // The document's text was never checked: a text that is not valid UTF-8 fails the run as
    // rendering it whole would have, and no file is written.
    auto invalid = [&](const Status& text) {
      std::string prefix = inputs.warnings_text;
      for (const std::string& w : tail.warnings) {
        prefix += fmt::format("warning: {}\n", w);
      }
      return run_error_output(prefix, RunError::invalid_document(text.error().text()));
    };
    if (to_stdout && context.owns_process && !args.from_hook) {
      // Standard output goes before everything else the process prints; a failed write ends
      // the writing and the run, as main's own does.
      StreamedReport streamed = stream_document_json(
          *report.document, [](std::string_view piece) { return write_all_to(1, piece); });
      if (!streamed.text.has_value()) {
        return invalid(streamed.text);
      }
      if (fails_the_run(streamed.put)) {
        return unwritten_report(std::move(err), streamed.put.error());
      }
    } else if (to_stdout) {
      StreamedReport streamed =
          stream_document_json(*report.document, [&](std::string_view piece) -> Status {
            out.stdout_text.append(piece);
            return ok();
          });
      if (!streamed.text.has_value()) {
        return invalid(streamed.text);
      }
    } else {
      StreamedReport streamed;
      std::optional<OutputFailure> failed = write_to_output_target_streamed(
          context, inputs.output_target,
          [&](const std::function<Status(std::string_view)>& put) -> Status {
            streamed = stream_document_json(*report.document, put);
            if (!streamed.text.has_value()) {
              return streamed.text;
            }
            return streamed.put;
          });
      if (!streamed.text.has_value()) {
        return invalid(streamed.text);
      }
      if (failed) {
        err += fmt::format("archwarden cruise: {}\n", failed->text);
        out.stderr_text = std::move(err);
        out.exit_code = failed->exit_code;
        return out;
      }
    }
    log.record_stage("report");
  } else if (report.stream) {
    if (to_stdout && context.owns_process && !args.from_hook) {
      // As for the document: a failed write ends the writing and the run.
      Status written = ok();
      report.stream([&](std::string_view piece) {
        if (written.has_value()) {
          written = write_all_to(1, piece);
        }
      });
      if (fails_the_run(written)) {
        return unwritten_report(std::move(err), written.error());
      }
    } else if (to_stdout) {
      report.stream([&](std::string_view piece) { out.stdout_text.append(piece); });
    } else {
      std::optional<OutputFailure> failed = write_to_output_target_streamed(
          context, inputs.output_target,
          [&](const std::function<Status(std::string_view)>& put) -> Status {
            Status written = ok();
            report.stream([&](std::string_view piece) {
              if (written.has_value()) {
                written = put(piece);
              }
            });
            return written;
          });
      if (failed) {
        err += fmt::format("archwarden cruise: {}\n", failed->text);
        out.stderr_text = std::move(err);
        out.exit_code = failed->exit_code;
        return out;
      }
    }
    log.record_stage("report");
  } else if (to_stdout) {
    log.record_stage("report");
    // The report is read no more; a large report is not copied.
    out.stdout_text = std::move(report.text);
  } else {
    log.record_stage("report");
    std::string ignored;
    if (std::optional<OutputFailure> failed =
            write_to_output_target(context, inputs.output_target, report.text, ignored)) {
      err += fmt::format("archwarden cruise: {}\n", failed->text);
      out.stderr_text = std::move(err);
      out.exit_code = failed->exit_code;
      return out;
    }
  }
  err.insert(0, std::move(log).progress_text());
  if (err.empty()) {
    err = std::move(trailer);  // one rule list's lines may be as long as the report
  } else {
    err += trailer;
  }
  std::uint64_t n = 0;
  if (gating) {
    n = tail.error + tail.expired.size() + exceeded;
  } else if (report.plugin_exit) {
    n = *report.plugin_exit;
  }
  if (args.from_hook) {
    if (untrusted || n == 0) {
      out.stdout_text.clear();
      out.stderr_text = std::move(err);
      return out;
    }
    std::string reason = fmt::format(
        "archwarden found {} error(s) against the architecture rules; fix them before ending "
        "the turn. Each rule's `fix` says how.\n{}{}",
        n, error_lines_of(err), out.stdout_text);
    model::JsonObject answer;
    answer.append_new("decision", model::JsonValue("block"));
    answer.append_new("reason", model::JsonValue(reason));
    Result<std::string> json =
        model::write_json_value(model::JsonValue(std::move(answer)), model::JsonStyle::kCompact);
    out.stdout_text = (json.has_value() ? *json : std::string("{}")) + "\n";
    out.stderr_text = std::move(err);
    return out;
  }
  if (untrusted) {
    out.stderr_text = std::move(err);
    out.exit_code = 2;
    return out;
  }
  if (ungated) {
    err += fmt::format("warning: {}\n", ungated_text);
    out.stderr_text = std::move(err);
    out.exit_code = 2;
    return out;
  }
  std::uint64_t code = 0;
  if (n != 0) {
    if (args.exit_code_mode == ExitCodeMode::kStrict) {
      code = n > 245 ? 255 : n + 10;
    } else {
      code = std::min<std::uint64_t>(n, 255);
    }
  }
  out.stderr_text = std::move(err);
  out.exit_code = static_cast<std::uint8_t>(code);
  return out;
}

}  // namespace aw::cli::run
