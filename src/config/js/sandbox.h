// Sandboxed evaluation of JavaScript and JSON configuration modules in the embedded engine,
// confined to the repository root, under a memory limit and a time limit.
//
// Every evaluation builds a fresh engine runtime and context and drops them before it returns.
// The public entries run that engine in a forked child process that the caller ends when the
// time limit has passed, so that code the engine never interrupts (a regular expression that
// backtracks without end, a long native built-in) cannot hold the caller beyond the limit;
// the result, the files read and every error travel back over a pipe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/js/paths.h"
#include "model/json_value.h"

namespace aw::config::js {

// The limits of one engine run.
struct SandboxLimits {
  std::uint64_t memory_bytes = 134217728;  // 128 MiB
  std::uint64_t seconds = 5;
  std::uint32_t nanoseconds = 0;
};

// The limits every configuration, preset and webpack evaluation runs with.
inline constexpr SandboxLimits kConfigurationLimits{};

// The engine's stack limit, the same for every run.
inline constexpr std::uint64_t kSandboxStackBytes = 1048576;

// The success of an evaluation: the exported object as JSON and every file read, in byte order
// (the evaluated path first among them by insertion, built-in presets never).
struct EvaluatedModule {
  model::JsonValue value;
  std::vector<std::string> files;
};

// The failure of an evaluation; text() is the whole sentence users see.
struct SandboxError {
  enum class Kind : unsigned char {
    kEvaluation,
    kTimeLimit,
    kNotAnObject,
    kRootRefused,
    kUnreadable,
    kNoEngine,  // a build without the JavaScript engine
  };
  Kind kind = Kind::kEvaluation;
  std::string path;           // the evaluated file as given
  std::string message;        // the message, the type name ("what"), or the refusal text
  std::uint64_t seconds = 0;  // kTimeLimit: the whole seconds of the limit

  std::string text() const;
  friend bool operator==(const SandboxError&, const SandboxError&) = default;
};

// An evaluation's outcome.
struct SandboxOutcome {
  std::optional<EvaluatedModule> module;  // set on success
  SandboxError error;                     // meaningful when `module` is empty

  bool ok() const { return module.has_value(); }
};

// Whether JavaScript goes to the sandbox or to an installed Node (--config-via-node).
enum class ConfigRoute : unsigned char { kSandbox, kNode };

// The environment and arguments a webpack configuration function is called with.
using WebpackCall = std::pair<model::JsonValue, model::JsonValue>;

// Evaluates `text` as the module `path` of the given kind with `root` as sandbox root.
// A preset is evaluated with the path "aw:vz-preset/<file>", empty text and kCommonJs.
SandboxOutcome evaluate_sandboxed_module(const std::string& path,
                                         const std::string& text,
                                         ModuleKind kind,
                                         const std::string& root,
                                         const SandboxLimits& limits,
                                         const std::optional<WebpackCall>& webpack = std::nullopt);

// Reads the file (by its canonical path), decides its kind and evaluates it. This is the entry
// for a JavaScript configuration file inside a repository.
SandboxOutcome evaluate_sandboxed_file(const std::string& path,
                                       const std::string& root,
                                       const SandboxLimits& limits);

// The same for a webpack configuration: the export goes through the `pick` wrapper with the
// environment and the arguments.
SandboxOutcome evaluate_sandboxed_webpack_file(const std::string& path,
                                               const std::string& root,
                                               const SandboxLimits& limits,
                                               const model::JsonValue& environment,
                                               const model::JsonValue& arguments);

// The same evaluations on the caller's thread, without the child process: the engine's own
// interrupt is then the only time bound. For the fuzzer and for callers that already run in
// an isolated process.
SandboxOutcome evaluate_sandboxed_module_in_process(
    const std::string& path,
    const std::string& text,
    ModuleKind kind,
    const std::string& root,
    const SandboxLimits& limits,
    const std::optional<WebpackCall>& webpack = std::nullopt);

}  // namespace aw::config::js
