// The public entries of the sandbox: each evaluation runs in a forked child (see sandbox.h),
// whose outcome comes back as a small framed record.
#include "config/js/sandbox.h"

#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <new>

#include "config/js/engine_setup.h"
#include "config/js/internal/isolate.h"
#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::config::js {

namespace {

void put_u64(std::string& out, std::uint64_t v) {
  put_frame_u64(out, v);
}
void put_text(std::string& out, std::string_view s) {
  put_frame_text(out, s);
}
using Cursor = FrameCursor;

// A success is 'M', the JSON text, the number of files and then each path; a failure is 'E', one
// byte for the kind, the path, the message and the seconds. decode() reads the fields back in this
// same order, so the two must change together.
std::string encode(const SandboxOutcome& outcome) {
  std::string out;
  if (outcome.ok()) {
    auto json = model::write_json_value(outcome.module->value, model::JsonStyle::kCompact);
    out.push_back('M');
    put_text(out, json.has_value() ? *json : std::string("{}"));
    put_u64(out, outcome.module->files.size());
    for (const std::string& f : outcome.module->files) {
      put_text(out, f);
    }
    return out;
  }
  out.push_back('E');
  out.push_back(static_cast<char>(outcome.error.kind));
  put_text(out, outcome.error.path);
  put_text(out, outcome.error.message);
  put_u64(out, outcome.error.seconds);
  return out;
}

// Gives no outcome for an empty record, an unknown tag, a field that does not read or JSON that
// does not parse, so the caller never receives a half-filled result.
std::optional<SandboxOutcome> decode(std::string_view bytes) {
  if (bytes.empty()) {
    return std::nullopt;
  }
  Cursor c{bytes.substr(1)};
  SandboxOutcome out;
  if (bytes[0] == 'M') {
    std::string json = c.text();
    std::uint64_t n = c.u64();
    if (!c.ok) {
      return std::nullopt;
    }
    auto value = model::parse_json(json);
    if (!value.has_value()) {
      return std::nullopt;
    }
    EvaluatedModule module{std::move(*value), {}};
    // The count comes from the record itself, so the loop also stops once a read fails: a count of
    // 1000 with two paths behind it ends at the first failed read, not after 1000 rounds.
    for (std::uint64_t i = 0; i < n && c.ok; ++i) {
      module.files.push_back(c.text());
    }
    if (!c.ok) {
      return std::nullopt;
    }
    out.module = std::move(module);
    return out;
  }
  if (bytes[0] == 'E' && bytes.size() >= 2) {
    // An error record carries the kind byte after its tag, so its fields start at byte 2 and not
    // at byte 1, where the cursor was first set.
    c.in = bytes.substr(2);
    out.error.kind = static_cast<SandboxError::Kind>(bytes[1]);
    out.error.path = c.text();
    out.error.message = c.text();
    out.error.seconds = c.u64();
    if (c.ok) {
      return out;
    }
  }
  return std::nullopt;
}

SandboxOutcome evaluation_error(const std::string& path, std::string message) {
  SandboxOutcome out;
  out.error = SandboxError{SandboxError::Kind::kEvaluation, path, std::move(message), 0};
  return out;
}

// A flag in memory shared with a forked child. The engine can crash once it is out of memory
// (it cannot always unwind an allocation it was refused); a child that dies without an answer
// after a refusal is told as out of memory.
class SharedFlag {
 public:
  SharedFlag() {
    // The mapping must exist before the fork and be shared, so that what the child stores stays
    // readable in the parent after the child has died. If mapping fails, flag_ stays null and
    // set() reports false.
    void* page = ::mmap(nullptr, sizeof(std::atomic<bool>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page != MAP_FAILED) {
      flag_ = new (page) std::atomic<bool>(false);
    }
  }
  ~SharedFlag() {
    if (flag_ != nullptr) {
      ::munmap(flag_, sizeof(std::atomic<bool>));
    }
  }
  // A copy would unmap the same page a second time.
  SharedFlag(const SharedFlag&) = delete;
  SharedFlag& operator=(const SharedFlag&) = delete;
  std::atomic<bool>* get() const { return flag_; }
  bool set() const { return flag_ != nullptr && flag_->load(); }

 private:
  // An atomic built on a lock could keep that lock in memory private to each process, and parent
  // and child would then not exclude each other.
  static_assert(std::atomic<bool>::is_always_lock_free);
  std::atomic<bool>* flag_ = nullptr;
};

}  // namespace

std::string SandboxError::text() const {
  switch (kind) {
    case Kind::kTimeLimit:
      return path + ": evaluation exceeded the " + std::to_string(seconds) +
             "-second limit; a configuration must not loop";
    case Kind::kNotAnObject:
      return path + ": the configuration is not a JSON-shaped object (" + message + ")";
    case Kind::kNoEngine:
      return path +
             ": this build has no JavaScript engine, so a JavaScript configuration cannot be "
             "evaluated; write it as YAML or JSON (`archwarden config convert` writes one)";
    case Kind::kEvaluation:
    case Kind::kRootRefused:
    case Kind::kUnreadable:
      break;
  }
  // A message that names the file itself first (a syntax error at its place) is not led by
  // the path a second time.
  if (message.size() > path.size() && message.starts_with(path) && message[path.size()] == ':') {
    // The size test comes first so that message[path.size()] is in range. With the path a.js, the
    // message "a.js:3: bad token" is returned as it is, while "bad token" becomes "a.js: bad
    // token".
    return message;
  }
  return path + ": " + message;
}

SandboxOutcome evaluate_sandboxed_module(const std::string& path,
                                         const std::string& text,
                                         ModuleKind kind,
                                         const std::string& root,
                                         const SandboxLimits& limits,
                                         const std::optional<WebpackCall>& webpack) {
  std::optional<std::chrono::steady_clock::time_point> deadline =
      sandbox_kill_deadline(limits.seconds, limits.nanoseconds);
  SharedFlag refused;
  IsolatedRun run = run_isolated(
      [&] {
        // This runs in the child ahead of the evaluation, so that a refusal during engine setup is
        // noted too. The child works on its own copy of memory; apart from this flag, only the
        // returned bytes reach the parent.
        note_allocation_refusals_in(refused.get());
        return encode(
            evaluate_sandboxed_module_in_process(path, text, kind, root, limits, webpack));
      },
      deadline);
  switch (run.status) {
    case IsolatedRun::Status::kAnswered:
      if (auto outcome = decode(run.answer)) {
        return std::move(*outcome);
      }
      return evaluation_error(path, "the sandbox process gave an answer that does not read");
    case IsolatedRun::Status::kDeadline: {
      SandboxOutcome out;
      // The error carries just the whole seconds of the limit, and text() builds the sentence from
      // them, so the message stays empty.
      out.error = SandboxError{SandboxError::Kind::kTimeLimit, path, {}, limits.seconds};
      return out;
    }
    case IsolatedRun::Status::kNoAnswer:
      // The flag is consulted only when no answer came; a child that was refused memory but still
      // answered is judged by its answer.
      if (refused.set()) {
        return evaluation_error(path, "out of memory");
      }
      return evaluation_error(path, "the sandbox process ended without an answer: " + run.detail);
    case IsolatedRun::Status::kNotStarted:
      break;
  }
  return evaluation_error(path, "the sandbox process could not start: " + run.detail);
}

namespace {

SandboxOutcome evaluate_file(const std::string& path,
                             const std::string& root,
                             const SandboxLimits& limits,
                             const std::optional<WebpackCall>& webpack) {
  // Reading, kind detection and evaluation share this one canonical path, so errors name it
  // whatever spelling the caller gave. The file is read in the calling process, and an unreadable
  // one is reported without starting a child.
  std::string canonical = sandbox_canonical_path(path);
  ReadOutcome read = read_text_file(canonical);
  if (!read.ok) {
    SandboxOutcome out;
    out.error = SandboxError{SandboxError::Kind::kUnreadable, canonical, read.text, 0};
    return out;
  }
  ModuleKind kind = detect_module_type(canonical, read.text, root);
  return evaluate_sandboxed_module(canonical, read.text, kind, root, limits, webpack);
}

}  // namespace

SandboxOutcome evaluate_sandboxed_file(const std::string& path,
                                       const std::string& root,
                                       const SandboxLimits& limits) {
  return evaluate_file(path, root, limits, std::nullopt);
}

SandboxOutcome evaluate_sandboxed_webpack_file(const std::string& path,
                                               const std::string& root,
                                               const SandboxLimits& limits,
                                               const model::JsonValue& environment,
                                               const model::JsonValue& arguments) {
  return evaluate_file(path, root, limits, WebpackCall{environment, arguments});
}

}  // namespace aw::config::js
