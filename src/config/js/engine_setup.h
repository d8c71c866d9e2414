// The set-up of one sandboxed engine run, shared by configurations and reporter plugins: the
// run's state, the allocator with its accounting and memory limit, the interrupt at the time
// limit and the module hooks.
#pragma once

#include <quickjs.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/js/resolver.h"
#include "config/js/sandbox.h"

namespace aw::config::js {

// The state of one engine run: the opaque of the allocator, the interrupt handler, the module
// hooks and the context.
struct EngineState {
  SandboxLoader loader;
  std::chrono::steady_clock::time_point start;
  SandboxLimits limits;
  std::string module_name;
  bool allocation_refused = false;
  // The name of the module that imports the evaluated one to take its namespace; the names it
  // imports are taken as they are.
  const char* namespace_probe = "";
  // What follows "{name}: the module text holds a NUL byte" when a loaded module holds one.
  std::string_view nul_byte_note;
};

// From now on every allocation an engine of this process refuses also sets `note` (null for
// none): a forked evaluation's parent reads it after a child that died without an answer.
void note_allocation_refusals_in(std::atomic<bool>* note);

// Whether a module text of `bytes` is refused before it is compiled: the engine's compiler takes
// many times a text's size while it builds the function, and once it runs out of memory midway
// it reads past its own buffers. A text larger than this share of the memory limit is told as
// out of memory without the compiler running, however little the run took before.
inline constexpr std::uint64_t kCompileRoomPerSourceByte = 32;
bool too_large_to_compile(std::size_t bytes, const SandboxLimits& limits);

// Whether the run is past its time limit: strictly more time than the limit has passed since
// the start (a clock reading before the start counts as none).
bool sandbox_time_limit_reached(const EngineState& state);

// Throws an Error carrying the whole message (the engine's own throw helpers cut at 256 bytes).
JSValue throw_message(JSContext* ctx, std::string_view message);

enum class EngineSetup : unsigned char { kReady, kNoRuntime, kNoContext };

// Creates the runtime (allocation accounting, the memory limit, the sandbox stack size, the
// interrupt at the time limit, counted from now), sets the loader's root and mode, installs the
// module hooks, and creates the context with the state as its opaque. On failure whatever was
// created is left in `rt` and `ctx` for the caller to free.
EngineSetup set_up_engine(EngineState& state,
                          std::string root,
                          SandboxMode mode,
                          JSRuntime*& rt,
                          JSContext*& ctx);

}  // namespace aw::config::js
