// One sandboxed evaluation on the caller's thread: a fresh QuickJS runtime and context with the
// memory, stack and time limits, the host functions, the module hooks and the prelude; the
// module run as JSON, CommonJS or an ES module; the export turned into JSON.
//
// The engine release in use evaluates modules synchronously and does not export a module's
// namespace, so the namespace is taken by a second module that imports the first by name
// (which the registry answers without loading it again) and stores it on the global object.
#include "config/js/internal/engine.h"

#include "config/js/engine_setup.h"

#include <malloc.h>
#include <quickjs.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include "base/utf8.h"
#include "config/js/pick.h"
#include "config/js/prelude.h"
#include "config/js/resolver.h"
#include "config/js/sandbox.h"
#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::config::js {

namespace {

using Clock = std::chrono::steady_clock;

// Evaluates one configuration text in a fresh QuickJS engine and returns the export as JSON with
// the files read. Evaluation::run leads: it checks the root, has set_up_engine build the runtime,
// installs the host functions and then the prelude, runs the text by its module kind, settles
// promises, and passes the export through JSON text. The allocator, the interrupt handler and the
// module hooks share one EngineState through opaque pointers, so it must outlive the runtime.
// Failed engine calls leave an exception pending, which engine_failure turns into an outcome.
constexpr const char* kNamespaceProbe = "aw:namespace-of-the-module";
// Counted on top of each block's usable size, so a block with 24 usable bytes weighs 32.
// sandbox_malloc and sandbox_free must use the same figure, or the running total drifts.
constexpr std::size_t kMallocOverhead = 8;

// The deepest nesting of arrays and objects that the JSON reader builds (model/json_reader.h);
// the sandbox tests hold the two together.
constexpr int kReaderNestingLimit = 127;

// ---- Allocation: the engine's accounting, plus a note of every refused allocation, so that an
// out-of-memory failure is recognised even when the engine could not build its error object.

// Where this process also notes every refused allocation (see engine_setup.h); none unless
// set.
std::atomic<bool>* refusal_note = nullptr;

// Sets the flag of this evaluation, which engine_failure consults when an exception has no
// message, and the process-wide note if one was given. The store is relaxed because it publishes
// the flag alone and orders no other memory access.
void note_refusal(EngineState& state) {
  state.allocation_refused = true;
  if (refusal_note != nullptr) {
    refusal_note->store(true, std::memory_order_relaxed);
  }
}

// The test uses the requested size, before anything is allocated; the total then grows by what the
// allocator really gave, plus the overhead. With a limit of 100 and 80 in use, a request for 30 is
// refused and one for 20 goes through.
void* sandbox_malloc(JSMallocState* s, size_t size) {
  auto* state = static_cast<EngineState*>(s->opaque);
  if (s->malloc_size + size > s->malloc_limit) {
    note_refusal(*state);
    return nullptr;
  }
  void* p = std::malloc(size);
  if (p == nullptr) {
    note_refusal(*state);
    return nullptr;
  }
  s->malloc_count++;
  s->malloc_size += malloc_usable_size(p) + kMallocOverhead;
  return p;
}

void sandbox_free(JSMallocState* s, void* p) {
  if (p == nullptr) {
    return;
  }
  s->malloc_count--;
  s->malloc_size -= malloc_usable_size(p) + kMallocOverhead;
  std::free(p);
}

// Keeps the contract of realloc: a null `p` allocates, a size of zero frees, and after a refusal
// the old block is still valid and still counted. The overhead was added when the block was made,
// so just the change in usable size is booked here.
void* sandbox_realloc(JSMallocState* s, void* p, size_t size) {
  if (p == nullptr) {
    return size == 0 ? nullptr : sandbox_malloc(s, size);
  }
  // Must be read before the call to realloc, which may release `p`.
  std::size_t old = malloc_usable_size(p);
  if (size == 0) {
    sandbox_free(s, p);
    return nullptr;
  }
  auto* state = static_cast<EngineState*>(s->opaque);
  // Adding before subtracting keeps the unsigned sum from wrapping when a block shrinks: with 100
  // in use, going from 60 to 20 gives 120 - 60 = 60. The update after the call follows the same
  // order.
  if (s->malloc_size + size - old > s->malloc_limit) {
    note_refusal(*state);
    return nullptr;
  }
  void* q = std::realloc(p, size);
  if (q == nullptr) {
    note_refusal(*state);
    return nullptr;
  }
  s->malloc_size += malloc_usable_size(q);
  s->malloc_size -= old;
  return q;
}

size_t sandbox_usable_size(const void* p) {
  return malloc_usable_size(const_cast<void*>(p));
}

constexpr JSMallocFunctions kAllocator = {sandbox_malloc, sandbox_free, sandbox_realloc,
                                          sandbox_usable_size};

// The engine calls this now and then while script runs. A non-zero answer ends the script with an
// exception that its own `catch` blocks do not receive, and engine_failure then reports the time
// limit.
int deadline_interrupt(JSRuntime* /*rt*/, void* opaque) {
  return sandbox_time_limit_reached(*static_cast<EngineState*>(opaque)) ? 1 : 0;
}

// Takes the length along with the pointer, so a NUL inside the string does not cut it short. A
// failed conversion gives an empty text and leaves the engine's exception pending.
std::string to_text(JSContext* ctx, JSValueConst value) {
  std::size_t len = 0;
  const char* s = JS_ToCStringLen(ctx, &len, value);
  if (s == nullptr) {
    return {};
  }
  std::string out(s, len);
  JS_FreeCString(ctx, s);
  return out;
}

// Reads argument `index` as a string, or throws the conversion error.
bool string_argument(JSContext* ctx, JSValueConst* argv, int index, std::string& out) {
  // Other types are refused and not converted, since converting an object would run its own
  // `toString`.
  if (!JS_IsString(argv[index])) {
    throw_message(ctx, "Error converting from js '" +
                           std::string(engine_type_word(ctx, argv[index])) +
                           "' into type 'String'");
    return false;
  }
  out = to_text(ctx, argv[index]);
  return true;
}

JSValue argument_count_error(JSContext* ctx, const char* name, int expected, int got) {
  return throw_message(ctx, std::string(name) + " takes " + std::to_string(expected) + " argument" +
                                (expected == 1 ? "" : "s") + ", got " + std::to_string(got));
}

JSValue host_resolve(JSContext* ctx, JSValueConst /*self*/, int argc, JSValueConst* argv) {
  if (argc < 2) {
    return argument_count_error(ctx, "__aw_resolve", 2, argc);
  }
  std::string from;
  std::string specifier;
  if (!string_argument(ctx, argv, 0, from) || !string_argument(ctx, argv, 1, specifier)) {
    return JS_EXCEPTION;
  }
  auto* state = static_cast<EngineState*>(JS_GetContextOpaque(ctx));
  // `r.text` has two meanings: the resolved target when `ok` is set, and otherwise the message,
  // which is thrown into the calling script.
  Resolution r = resolve_sandbox_specifier(state->loader, from, specifier);
  if (!r.ok) {
    return throw_message(ctx, r.text);
  }
  return JS_NewStringLen(ctx, r.text.data(), r.text.size());
}

JSValue host_read(JSContext* ctx, JSValueConst /*self*/, int argc, JSValueConst* argv) {
  if (argc < 1) {
    return argument_count_error(ctx, "__aw_read", 1, argc);
  }
  std::string target;
  if (!string_argument(ctx, argv, 0, target)) {
    return JS_EXCEPTION;
  }
  auto* state = static_cast<EngineState*>(JS_GetContextOpaque(ctx));
  Resolution r = read_sandbox_target(state->loader, target);
  if (!r.ok) {
    return throw_message(ctx, r.text);
  }
  // Tested before the text is copied into an engine string, so that an oversized file ends in a
  // message naming it.
  if (too_large_to_compile(r.text.size(), state->limits)) {
    return throw_message(ctx, target + ": out of memory");
  }
  return JS_NewStringLen(ctx, r.text.data(), r.text.size());
}

char* module_resolver_hook(JSContext* ctx, const char* base, const char* name, void* opaque) {
  auto* state = static_cast<EngineState*>(opaque);
  // The probe of Evaluation::run imports a module by its registered name. That name must reach the
  // registry unchanged, so it is not resolved a second time.
  if (std::strcmp(base, state->namespace_probe) == 0) {
    return js_strdup(ctx, name);
  }
  Resolution r = resolve_sandbox_specifier(state->loader, base, name);
  if (!r.ok) {
    throw_message(ctx, r.text);
    return nullptr;
  }
  // The engine frees the returned name itself, so it has to come from the engine's own allocator.
  return js_strdup(ctx, r.text.c_str());
}

// Folds ASCII letters of `text` alone, so `ext` must be given in lower case: "MJS" matches "mjs",
// but not the other way round.
bool ends_with_ignoring_case(std::string_view text, std::string_view ext) {
  if (text.size() < ext.size()) {
    return false;
  }
  std::string_view tail = text.substr(text.size() - ext.size());
  for (std::size_t i = 0; i < ext.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != ext[i]) {
      return false;
    }
  }
  return true;
}

// The text of a string property of `object`, or none.
std::optional<std::string> string_property(JSContext* ctx, JSValueConst object, const char* key) {
  JSValue value = JS_GetPropertyStr(ctx, object, key);
  std::optional<std::string> out;
  if (JS_IsString(value)) {
    out = to_text(ctx, value);
  }
  JS_FreeValue(ctx, value);
  return out;
}

// The line the engine gives a syntax error, or 0.
int error_line(JSContext* ctx, JSValueConst error) {
  JSValue value = JS_GetPropertyStr(ctx, error, "lineNumber");
  int32_t line = 0;
  if (!JS_IsNumber(value) || JS_ToInt32(ctx, &line, value) != 0) {
    line = 0;
  }
  JS_FreeValue(ctx, value);
  return line;
}

// A syntax error in module text, thrown again as "name:line:column: message". The engine tells
// the line; the column is where the faulty token starts: the shortest prefix of the text that
// ends on that line and fails as the whole text does holds its first character. A character no
// text may hold follows each prefix on a line of its own, so that a prefix that stops before the
// faulty token fails on that next line instead (and no prefix ever compiles into a module). The
// prelude places the errors of CommonJS bodies the same way.
void place_module_syntax_error(JSContext* ctx, const std::string& source, const char* name) {
  // Taking the exception clears it from the context, which the trial compilations below need. Each
  // way out puts one back: the original through JS_Throw, or the placed one through throw_message.
  JSValue error = JS_GetException(ctx);
  const int line = JS_IsError(ctx, error) ? error_line(ctx, error) : 0;
  std::optional<std::string> kind = line > 0 ? string_property(ctx, error, "name") : std::nullopt;
  // An empty optional equals no string, so an error without a line, or of another kind, leaves
  // `message` empty and is thrown again unchanged.
  std::optional<std::string> message =
      kind == "SyntaxError" ? string_property(ctx, error, "message") : std::nullopt;
  if (!message) {
    JS_Throw(ctx, error);
    return;
  }
  JS_FreeValue(ctx, error);
  std::size_t start = 0;
  for (int n = 1; n < line && start != std::string::npos; ++n) {
    start = source.find('\n', start);
    start = start == std::string::npos ? start : start + 1;
  }
  std::string place = std::to_string(line);
  if (start != std::string::npos) {
    // On the last line find gives npos, the largest value, so the minimum is the end of the text.
    const std::size_t end = std::min(source.find('\n', start), source.size());
    auto fails = [&](std::size_t cut) {
      std::string prefix = source.substr(0, cut) + "\n\x01";
      JSValue compiled = JS_Eval(ctx, prefix.c_str(), prefix.size(), name,
                                 JS_EVAL_TYPE_MODULE | JS_EVAL_FLAG_COMPILE_ONLY);
      if (!JS_IsException(compiled)) {
        JS_FreeValue(ctx, compiled);
        return false;
      }
      JSValue e = JS_GetException(ctx);
      // Line and message must both agree, because a shortened text often fails for a different
      // reason, such as a bracket left open.
      const bool same = JS_IsError(ctx, e) && error_line(ctx, e) == line &&
                        string_property(ctx, e, "message") == message;
      JS_FreeValue(ctx, e);
      return same;
    };
    // When the text cut at the end of the line does not repeat the error, there is nothing to
    // search for and the line alone is reported.
    if (fails(end)) {
      std::size_t low = start, high = end;
      // Halves the range down to the shortest failing cut. With start 10, end 18 and 13 as the
      // shortest, the cuts tried are 14, 12 and 13; `high` ends at 13, and the characters at 10 to
      // 12 give column 3.
      while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (mid > start && fails(mid)) {
          high = mid;
        } else {
          low = mid + 1;
        }
      }
      // Columns count characters, as an editor shows them.
      std::size_t column = 0;
      for (std::size_t k = start; k < high; ++k) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte letter
        // adds one column.
        column += (static_cast<unsigned char>(source[k]) & 0xC0) != 0x80 ? 1 : 0;
      }
      // On an empty line nothing is counted, and the place is given as column 1.
      place += ":" + std::to_string(std::max<std::size_t>(column, 1));
    }
  }
  throw_message(ctx, std::string(name) + ":" + place + ": " + *message);
}

JSModuleDef* compile_module(JSContext* ctx,
                            const std::string& source,
                            const char* name,
                            std::string_view nul_byte_note) {
  if (source.find('\0') != std::string::npos) {
    throw_message(ctx, std::string(name) + ": the module text holds a NUL byte" +
                           std::string(nul_byte_note));
    return nullptr;
  }
  JSValue compiled = JS_Eval(ctx, source.c_str(), source.size(), name,
                             JS_EVAL_TYPE_MODULE | JS_EVAL_FLAG_COMPILE_ONLY);
  if (JS_IsException(compiled)) {
    place_module_syntax_error(ctx, source, name);
    return nullptr;
  }
  // The context holds its own reference to a compiled module, so the pointer stays good after the
  // value is freed.
  auto* module = static_cast<JSModuleDef*>(JS_VALUE_GET_PTR(compiled));
  JS_FreeValue(ctx, compiled);
  return module;
}

}  // namespace

// The pointer is kept, not owned: its target must live as long as evaluations may run. Passing
// null switches the note off.
void note_allocation_refusals_in(std::atomic<bool>* note) {
  refusal_note = note;
}

// Gives back the engine's exception marker, so a host function can return the call directly. If
// the error object itself cannot be made, the exception from that failure is the one left pending.
// The message is defined without the enumerable flag, so it does not show up when the error's keys
// are listed.
JSValue throw_message(JSContext* ctx, std::string_view message) {
  JSValue error = JS_NewError(ctx);
  if (JS_IsException(error)) {
    return error;
  }
  JS_DefinePropertyValueStr(ctx, error, "message",
                            JS_NewStringLen(ctx, message.data(), message.size()),
                            JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE);
  return JS_Throw(ctx, error);
}

bool too_large_to_compile(std::size_t bytes, const SandboxLimits& limits) {
  // Dividing the limit avoids the overflow that multiplying a huge size could cause. Were the
  // factor 10 and the limit 1000, 100 bytes would pass and 101 would not.
  return bytes > limits.memory_bytes / kCompileRoomPerSourceByte;
}

bool sandbox_time_limit_reached(const EngineState& state) {
  auto elapsed = Clock::now() - state.start;
  if (elapsed.count() < 0) {
    return false;
  }
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  auto seconds = static_cast<std::uint64_t>(ns / 1000000000);
  auto nanos = static_cast<std::uint32_t>(ns % 1000000000);
  // The limit itself is still allowed: with 2 seconds and 500 nanoseconds, a run is over at 2
  // seconds and 501 nanoseconds.
  return seconds > state.limits.seconds ||
         (seconds == state.limits.seconds && nanos > state.limits.nanoseconds);
}

// Supplies the module for a name that module_resolver_hook has settled. The two `aw:` names get a
// short ES wrapper around objects on the global; files that count as ES modules are read and
// compiled; anything else becomes a wrapper whose default export is what `__aw_load_cjs` returns,
// so such a module offers no named exports to an import.
JSModuleDef* load_sandbox_module(JSContext* ctx, const char* name, void* opaque) {
  auto* state = static_cast<EngineState*>(opaque);
  std::string_view target(name);
  std::string source;
  if (target == "aw:url") {
    // The engine release in use does not bind names exported through a destructuring
    // declaration, so each member is exported by its own declarator.
    source =
        "const u = globalThis.__aw_url; export default u; export const URL = u.URL, "
        "fileURLToPath = u.fileURLToPath, pathToFileURL = u.pathToFileURL;";
  } else if (target == "aw:path") {
    source =
        "const p = globalThis.__aw_path; export default p; export const join = p.join, "
        "resolve = p.resolve, dirname = p.dirname, basename = p.basename, extname = p.extname, "
        "relative = p.relative, normalize = p.normalize, isAbsolute = p.isAbsolute, sep = p.sep, "
        "parse = p.parse, format = p.format, posix = p.posix;";
  } else {
    auto ext = path_extension(target);
    // The size test makes this a comparison of the whole extension, not just its ending.
    bool es_module = ext && ends_with_ignoring_case(*ext, "mjs") && ext->size() == 3;
    if (!es_module && ext && ext->size() == 2 && ends_with_ignoring_case(*ext, "js")) {
      // This read serves to tell the module kind, and a failed one counts as empty text. The ES
      // module source compiled below is fetched separately through read_sandbox_target.
      ReadOutcome peek = read_text_file(std::string(target));
      es_module = detect_module_type(target, peek.ok ? peek.text : std::string(),
                                     state->loader.root) == ModuleKind::kEsModule;
    }
    if (es_module) {
      Resolution read = read_sandbox_target(state->loader, target);
      if (!read.ok) {
        throw_message(ctx, read.text);
        return nullptr;
      }
      if (too_large_to_compile(read.text.size(), state->limits)) {
        throw_message(ctx, std::string(target) + ": out of memory");
        return nullptr;
      }
      source = substitute_import_meta(read.text, target);
    } else {
      source = "export default globalThis.__aw_load_cjs(" + json_string_literal(target) + ");";
    }
  }
  return compile_module(ctx, source, name, state->nul_byte_note);
}

EngineSetup set_up_engine(EngineState& state,
                          std::string root,
                          SandboxMode mode,
                          JSRuntime*& rt,
                          JSContext*& ctx) {
  // Hands out the runtime and context through references, and both stay the caller's to free,
  // whatever the result: on kNoContext the runtime already exists. `state` is now known to the
  // allocator and must not move.
  rt = JS_NewRuntime2(&kAllocator, &state);
  if (rt == nullptr) {
    return EngineSetup::kNoRuntime;
  }
  JS_SetMemoryLimit(rt, static_cast<size_t>(state.limits.memory_bytes));
  JS_SetMaxStackSize(rt, kSandboxStackBytes);
  // The clock starts before the context is created, so building the engine's own objects uses up
  // part of the time limit.
  state.start = Clock::now();
  JS_SetInterruptHandler(rt, deadline_interrupt, &state);
  state.loader.root = std::move(root);
  state.loader.mode = mode;
  JS_SetModuleLoaderFunc(rt, module_resolver_hook, load_sandbox_module, &state);
  ctx = JS_NewContext(rt);
  if (ctx == nullptr) {
    return EngineSetup::kNoContext;
  }
  // The host functions find their state through this pointer, so it has to be set before any
  // script can call them.
  JS_SetContextOpaque(ctx, &state);
  return EngineSetup::kReady;
}

namespace {

// Owns one runtime and context and everything evaluated in them.
class Evaluation {
 public:
  Evaluation(const std::string& path, const SandboxLimits& limits) : path_(path) {
    state_.limits = limits;
    state_.namespace_probe = kNamespaceProbe;
    state_.nul_byte_note = ", which the engine cannot take";
  }
  // The order is what QuickJS requires: values first, then the context they were freed with, then
  // the runtime. The null tests serve a run that ended before the engine was built; no value has
  // been kept at that point.
  ~Evaluation() {
    for (JSValue v : values_) {
      JS_FreeValue(ctx_, v);
    }
    if (ctx_ != nullptr) {
      JS_FreeContext(ctx_);
    }
    if (rt_ != nullptr) {
      JS_FreeRuntime(rt_);
    }
  }
  // A copy would free the same runtime twice, and the engine holds the address of this object's
  // `state_`.
  Evaluation(const Evaluation&) = delete;
  Evaluation& operator=(const Evaluation&) = delete;

  SandboxOutcome run(const std::string& text,
                     ModuleKind kind,
                     const std::string& root,
                     const std::optional<WebpackCall>& webpack);

 private:
  // Keeps a value until the evaluation ends.
  JSValue keep(JSValue v) {
    // Numbers, undefined and the exception marker carry no reference and need no release. A value
    // passed here belongs to the evaluation and must not be freed by the caller as well.
    if (JS_VALUE_HAS_REF_COUNT(v)) {
      values_.push_back(v);
    }
    return v;
  }
  SandboxOutcome failure(SandboxError::Kind kind, std::string message) {
    SandboxOutcome out;
    out.error = SandboxError{kind, path_, std::move(message), 0};
    return out;
  }
  // The error of a failed engine call (the exception pending in the context).
  SandboxOutcome engine_failure();
  bool eval_script(const std::string& script, JSValue& out);
  bool settle_promise(JSValue promise, JSValue& out, const char* never_settles);

  std::string path_;
  EngineState state_;
  JSRuntime* rt_ = nullptr;
  JSContext* ctx_ = nullptr;
  std::vector<JSValue> values_;
};

SandboxOutcome Evaluation::engine_failure() {
  // Asked first, because a script stopped by the interrupt handler also ends in an exception,
  // whose text would hide the real reason.
  if (sandbox_time_limit_reached(state_)) {
    JS_FreeValue(ctx_, JS_GetException(ctx_));
    SandboxOutcome out;
    out.error = SandboxError{SandboxError::Kind::kTimeLimit, path_, {}, state_.limits.seconds};
    return out;
  }
  JSValue exception = JS_GetException(ctx_);
  std::string message = exception_message(ctx_, exception);
  JS_FreeValue(ctx_, exception);
  // Asked again because reading the message may run a getter of the thrown object, which can
  // itself use up the time.
  if (sandbox_time_limit_reached(state_)) {
    SandboxOutcome out;
    out.error = SandboxError{SandboxError::Kind::kTimeLimit, path_, {}, state_.limits.seconds};
    return out;
  }
  // Short of memory, the engine may be unable to build an error with a message; the allocator's
  // flag then supplies the reason. An exception with a message of its own keeps it.
  if (message == kNoMessage && state_.allocation_refused) {
    message = "out of memory";
  }
  return failure(SandboxError::Kind::kEvaluation, std::move(message));
}

// The result is kept for the whole evaluation, so callers do not release `out`. On false the
// exception is still pending, ready for engine_failure.
bool Evaluation::eval_script(const std::string& script, JSValue& out) {
  out = keep(JS_Eval(ctx_, script.c_str(), script.size(), "eval_script",
                     JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT));
  return !JS_IsException(out);
}

// Runs pending jobs until the promise settles; a rejection is thrown again in the context.
bool Evaluation::settle_promise(JSValue promise, JSValue& out, const char* never_settles) {
  // The observer returns a box whose `state` goes from 0 to 1 when the promise is fulfilled, or to
  // 2 when it is rejected. The loop below reads the box before each job, so a settled promise ends
  // it with other jobs possibly still waiting.
  JSValue observe;
  if (!eval_script(
          "(p) => { const box = { state: 0 }; p.then((v) => { box.state = 1; box.value = v; }, "
          "(e) => { box.state = 2; box.error = e; }); return box; }",
          observe)) {
    return false;
  }
  JSValue box = keep(JS_Call(ctx_, observe, JS_UNDEFINED, 1, &promise));
  if (JS_IsException(box)) {
    return false;
  }
  while (true) {
    JSValue state = JS_GetPropertyStr(ctx_, box, "state");
    int32_t s = 0;
    JS_ToInt32(ctx_, &s, state);
    JS_FreeValue(ctx_, state);
    if (s == 1) {
      out = keep(JS_GetPropertyStr(ctx_, box, "value"));
      return !JS_IsException(out);
    }
    if (s == 2) {
      // JS_Throw takes over the reference just fetched, so the error is neither kept nor freed
      // here.
      JS_Throw(ctx_, JS_GetPropertyStr(ctx_, box, "error"));
      return false;
    }
    // With the queue empty and the box still at 0, nothing is left in the engine that could settle
    // the promise; without this test the loop would spin until the end of time.
    if (!JS_IsJobPending(rt_)) {
      throw_message(ctx_, never_settles);
      return false;
    }
    JSContext* job_ctx = nullptr;
    // A negative result means the job itself failed, for instance by running into the time limit;
    // its exception is left for engine_failure.
    if (JS_ExecutePendingJob(rt_, &job_ctx) < 0) {
      return false;
    }
  }
}

SandboxOutcome Evaluation::run(const std::string& text,
                               ModuleKind kind,
                               const std::string& root,
                               const std::optional<WebpackCall>& webpack) {
  std::optional<std::string> home = sandbox_home_directory();
  // The root is judged before any engine exists, so a refused folder costs no set-up.
  if (auto refusal = check_sandbox_root(root, home)) {
    return failure(SandboxError::Kind::kRootRefused, std::move(*refusal));
  }
  switch (set_up_engine(state_, sandbox_canonical_path(root), SandboxMode::kConfiguration, rt_,
                        ctx_)) {
    case EngineSetup::kNoRuntime:
      return failure(SandboxError::Kind::kEvaluation,
                     "the JavaScript runtime could not be created");
    case EngineSetup::kNoContext:
      return failure(SandboxError::Kind::kEvaluation,
                     "the JavaScript context could not be created");
    case EngineSetup::kReady:
      break;
  }

  std::string name = base::utf8_lossy(path_);
  for (char& c : name) {
    if (c == '\\') {
      c = '/';
    }
  }
  state_.module_name = name;
  // The entry's text was passed in by the caller and not read by the loader, so its path is added
  // by hand to appear in the outcome.
  state_.loader.files_read.insert(path_);

  if (!install_host_functions(ctx_, state_.loader.root)) {
    return engine_failure();
  }
  JSValue ignored;
  if (!eval_script(std::string(sandbox_prelude()), ignored)) {
    return engine_failure();
  }

  if (too_large_to_compile(text.size(), state_.limits)) {
    return failure(SandboxError::Kind::kEvaluation, "out of memory");
  }
  std::string source = base::utf8_lossy(text);
  JSValue exported = JS_UNDEFINED;
  switch (kind) {
    case ModuleKind::kJson: {
      if (source.find('\0') != std::string::npos) {
        return failure(SandboxError::Kind::kEvaluation,
                       "the text holds a NUL byte, which the engine cannot take");
      }
      // The parentheses make a leading `{` an object literal and not a block. The line feeds
      // matter too: with a text ending in a `//` comment, a closing parenthesis on the same line
      // would be swallowed.
      if (!eval_script("(\n" + source + "\n)", exported)) {
        return engine_failure();
      }
      break;
    }
    case ModuleKind::kCommonJs: {
      // A text that is present is run as given under this name; an empty one makes the prelude
      // load the module by its name.
      std::string script = source.empty()
                               ? "globalThis.__aw_load_cjs(" + json_string_literal(name) + ")"
                               : "globalThis.__aw_run_cjs(" + json_string_literal(name) + ", " +
                                     json_string_literal(source) + ")";
      if (!eval_script(script, exported)) {
        return engine_failure();
      }
      break;
    }
    case ModuleKind::kEsModule: {
      if (source.find('\0') != std::string::npos || name.find('\0') != std::string::npos) {
        return failure(SandboxError::Kind::kEvaluation,
                       "the text holds a NUL byte, which the engine cannot take");
      }
      std::string module_text = substitute_import_meta(source, name);
      // Compiled apart from running, so that a syntax error can be given its line and column. The
      // compiled value is not kept, because JS_EvalFunction consumes it.
      JSValue compiled = JS_Eval(ctx_, module_text.c_str(), module_text.size(), name.c_str(),
                                 JS_EVAL_TYPE_MODULE | JS_EVAL_FLAG_COMPILE_ONLY);
      if (JS_IsException(compiled)) {
        place_module_syntax_error(ctx_, module_text, name.c_str());
        return engine_failure();
      }
      JSValue done = keep(JS_EvalFunction(ctx_, compiled));
      if (JS_IsException(done)) {
        return engine_failure();
      }
      // The name goes in as a quoted literal, so a quote in a path cannot end the import string
      // early.
      std::string probe =
          "import * as ns from " + json_string_literal(name) + "; globalThis.__aw_namespace = ns;";
      JSValue probed =
          keep(JS_Eval(ctx_, probe.c_str(), probe.size(), kNamespaceProbe, JS_EVAL_TYPE_MODULE));
      if (JS_IsException(probed)) {
        return engine_failure();
      }
      JSValue global = keep(JS_GetGlobalObject(ctx_));
      JSValue ns = keep(JS_GetPropertyStr(ctx_, global, "__aw_namespace"));
      if (JS_IsException(ns)) {
        return engine_failure();
      }
      JSAtom atom = JS_NewAtom(ctx_, "__aw_namespace");
      // The global was a means of handing the namespace over. `ns` has its own reference, so the
      // property can go before further script runs.
      JS_DeleteProperty(ctx_, global, atom, 0);
      JS_FreeAtom(ctx_, atom);
      // A module without a default export gives undefined here, and the object test further down
      // refuses it with the type name "Undefined".
      exported = keep(JS_GetPropertyStr(ctx_, ns, "default"));
      if (JS_IsException(exported)) {
        return engine_failure();
      }
      break;
    }
  }

  if (webpack) {
    JSValue pick;
    if (!eval_script("(" + std::string(webpack_pick_source()) + ")", pick)) {
      return engine_failure();
    }
    JSValue env = keep(json_to_engine_value(ctx_, webpack->first));
    if (JS_IsException(env)) {
      return engine_failure();
    }
    JSValue args = keep(json_to_engine_value(ctx_, webpack->second));
    if (JS_IsException(args)) {
      return engine_failure();
    }
    // The pick function receives the export first and then the two values of the call, `first` as
    // env and `second` as args.
    JSValue call_args[3] = {exported, env, args};
    JSValue picked = keep(JS_Call(ctx_, pick, JS_UNDEFINED, 3, call_args));
    if (JS_IsException(picked)) {
      return engine_failure();
    }
    if (is_promise(ctx_, picked)) {
      // The promise is passed by value, so the same variable can take the settled result.
      if (!settle_promise(picked, picked,
                          "the webpack configuration gave a promise that never settles")) {
        return engine_failure();
      }
    }
    exported = picked;
  } else {
    // A module may export the promise of its configuration (an async factory's result), or any
    // thenable: it is awaited as Node awaits it, and the settled value is the configuration,
    // never the empty object the promise itself reads as.
    JSValue adopt;
    // Promise.resolve leaves a native promise as it is and wraps any other thenable in one, so the
    // is_promise test below covers both. Other exports come back untouched.
    if (!eval_script("(v) => (v !== null && (typeof v === 'object' || typeof v === 'function') && "
                     "typeof v.then === 'function' ? Promise.resolve(v) : v)",
                     adopt)) {
      return engine_failure();
    }
    exported = keep(JS_Call(ctx_, adopt, JS_UNDEFINED, 1, &exported));
    if (JS_IsException(exported)) {
      return engine_failure();
    }
    if (is_promise(ctx_, exported) &&
        !settle_promise(exported, exported,
                        "the configuration gave a promise that never settles")) {
      return engine_failure();
    }
  }

  // Arrays and functions are objects to the engine and need their own tests. An export of `[]` is
  // refused with the type name "Array".
  if (!JS_IsObject(exported) || JS_IsArray(ctx_, exported) == 1 || JS_IsFunction(ctx_, exported)) {
    return failure(SandboxError::Kind::kNotAnObject, std::string(engine_type_name(ctx_, exported)));
  }
  // The export's conversion to JSON goes through the replacer of json_guard_source(): the
  // engine's JSON.stringify recurses natively without a stack check, so a deep export would
  // overflow the stack, and the JSON reader refuses any text nested deeper than its limit anyway.
  // Below the limit the replacer hands an empty array or object in place of the value: the text is
  // then refused by the reader exactly where and how the whole text would have been. A value JSON
  // cannot hold (a NaN, an infinity, a promise) would be written as null or {} and read as a key
  // never written, so a configuration's is refused at its key; a JSON text read as JSON5 refuses a
  // number beyond the double range, which the engine reads as Infinity.
  JSValue guard;
  // The JSON kind is tested first, so a JSON text gets its own mode even when a webpack call is
  // given.
  const char* mode = kind == ModuleKind::kJson ? ", 'json5')"
                     : webpack                 ? ", 'none')"
                                               : ", 'configuration')";
  if (!eval_script(
          std::string(json_guard_source()) + "(" + std::to_string(kReaderNestingLimit) + mode,
          guard)) {
    return engine_failure();
  }
  JSValue json = keep(JS_JSONStringify(ctx_, exported, guard, JS_UNDEFINED));
  if (JS_IsException(json)) {
    return engine_failure();
  }
  // JSON.stringify can answer undefined in place of a text, which is no exception and so needs a
  // test of its own.
  if (JS_IsUndefined(json)) {
    return failure(SandboxError::Kind::kNotAnObject, "undefined");
  }
  std::string json_text = to_text(ctx_, json);
  auto value = model::parse_json(json_text);
  if (!value.has_value()) {
    return failure(SandboxError::Kind::kNotAnObject, value.error().message);
  }
  SandboxOutcome out;
  out.module = EvaluatedModule{std::move(*value), {}};
  // Gathered last, because modules can still be loaded while promises settle and getters run
  // during the conversion.
  out.module->files.assign(state_.loader.files_read.begin(), state_.loader.files_read.end());
  return out;
}

}  // namespace

std::string_view engine_type_name(JSContext* ctx, JSValueConst value) {
  switch (JS_VALUE_GET_TAG(value)) {
    case JS_TAG_UNINITIALIZED:
      return "Uninitialized";
    case JS_TAG_UNDEFINED:
      return "Undefined";
    case JS_TAG_NULL:
      return "Null";
    case JS_TAG_BOOL:
      return "Bool";
    case JS_TAG_INT:
      return "Int";
    case JS_TAG_FLOAT64:
      return "Float";
    case JS_TAG_STRING:
      return "String";
    case JS_TAG_SYMBOL:
      return "Symbol";
    case JS_TAG_MODULE:
      return "Module";
    case JS_TAG_BIG_INT:
      return "BigInt";
    case JS_TAG_OBJECT:
      // The order of these tests decides the name. A class or an ordinary `function` can be called
      // with `new` and is named "Constructor", which leaves "Function" for arrow functions and
      // methods; "Object" is what remains.
      if (JS_IsArray(ctx, value) == 1) {
        return "Array";
      }
      if (JS_IsConstructor(ctx, value)) {
        return "Constructor";
      }
      if (JS_IsFunction(ctx, value)) {
        return "Function";
      }
      if (is_promise(ctx, value)) {
        return "Promise";
      }
      if (JS_IsError(ctx, value)) {
        return "Exception";
      }
      return "Object";
    default:
      return "Unknown";
  }
}

std::string_view engine_type_word(JSContext* ctx, JSValueConst value) {
  std::string_view name = engine_type_name(ctx, value);
  // Handled apart because its word has an underscore and would not match the table by folding
  // case.
  if (name == "BigInt") {
    return "big_int";
  }
  if (name == "Unknown") {
    return "Unknown type";
  }
  // Static, since the returned view points into these strings. Each word is the type name in lower
  // case, so "Float" finds "float"; names and words must be kept in step.
  static constexpr std::string_view kWords[] = {
      "uninitialized", "undefined", "null",      "bool",   "int",
      "float",         "string",    "symbol",    "array",  "constructor",
      "function",      "promise",   "exception", "object", "module"};
  for (std::string_view word : kWords) {
    if (word.size() == name.size() &&
        std::equal(word.begin(), word.end(), name.begin(), [](char a, char b) {
          return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
        })) {
      return word;
    }
  }
  return "Unknown type";
}

bool is_promise(JSContext* ctx, JSValueConst value) {
  if (!JS_IsObject(value)) {
    return false;
  }
  JSValue global = JS_GetGlobalObject(ctx);
  JSValue promise = JS_GetPropertyStr(ctx, global, "Promise");
  int is = JS_IsInstanceOf(ctx, value, promise);
  JS_FreeValue(ctx, promise);
  JS_FreeValue(ctx, global);
  // The test can throw, for example from a script's own `Symbol.hasInstance`. That exception is
  // taken and dropped, so asking the question leaves nothing pending.
  if (is < 0) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return false;
  }
  return is == 1;
}

// A thrown string is its own message and an Error gives its `message` if that is a string.
// Anything else, such as `throw 3`, comes out as kNoMessage, which engine_failure compares
// against. A getter that throws in turn has its exception dropped.
std::string exception_message(JSContext* ctx, JSValueConst exception) {
  if (JS_IsString(exception)) {
    return to_text(ctx, exception);
  }
  if (JS_IsError(ctx, exception)) {
    JSValue message = JS_GetPropertyStr(ctx, exception, "message");
    if (JS_IsException(message)) {
      JS_FreeValue(ctx, JS_GetException(ctx));
      return std::string(kNoMessage);
    }
    std::string out = JS_IsString(message) ? to_text(ctx, message) : std::string(kNoMessage);
    JS_FreeValue(ctx, message);
    return out;
  }
  return std::string(kNoMessage);
}

JSValue json_to_engine_value(JSContext* ctx, const model::JsonValue& value) {
  auto text = model::write_json_value(value, model::JsonStyle::kCompact);
  std::string json = text.has_value() ? std::move(*text) : std::string("null");
  // A value that cannot be written and a text holding a NUL byte are both passed on as null, not
  // reported as errors.
  if (json.find('\0') != std::string::npos) {
    json = "null";
  }
  return JS_ParseJSON(ctx, json.c_str(), json.size(), "<input>");
}

bool install_host_functions(JSContext* ctx, const std::string& folder) {
  JSValue global = JS_GetGlobalObject(ctx);
  // Setting a property takes over the reference to the new value, so the global object is the one
  // thing to free here.
  JS_SetPropertyStr(ctx, global, "__aw_resolve",
                    JS_NewCFunction(ctx, host_resolve, "__aw_resolve", 2));
  JS_SetPropertyStr(ctx, global, "__aw_read", JS_NewCFunction(ctx, host_read, "__aw_read", 1));
  std::string cwd = sandbox_canonical_path(folder);
  for (char& c : cwd) {
    if (c == '\\') {
      c = '/';
    }
  }
  int set =
      JS_SetPropertyStr(ctx, global, "__aw_cwd", JS_NewStringLen(ctx, cwd.data(), cwd.size()));
  JS_FreeValue(ctx, global);
  return set >= 0;
}

SandboxOutcome evaluate_sandboxed_module_in_process(const std::string& path,
                                                    const std::string& text,
                                                    ModuleKind kind,
                                                    const std::string& root,
                                                    const SandboxLimits& limits,
                                                    const std::optional<WebpackCall>& webpack) {
  // Each call has its own engine, gone when this object leaves scope. The outcome holds plain C++
  // data and no engine values, so it stays usable afterwards.
  Evaluation evaluation(path, limits);
  return evaluation.run(text, kind, root, webpack);
}

}  // namespace aw::config::js
