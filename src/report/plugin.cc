// Reporter plugins in the sandbox.
//
// An engine run: root check; a fresh runtime with the plugin limits (allocation accounting, a
// 1 MiB stack, an interrupt at the time limit) and the module hooks over a SandboxLoader in
// reporter mode; the host functions and the prelude; the module evaluated (ES module through a
// namespace probe, anything else through the CommonJS prelude); then the wrapper `awPlugin`,
// written in JavaScript, probes the plugin on a minimal result and, unless the run only
// checks, calls it on the real one. Failures are translated by one rule (time, memory,
// recorded refusals, the globals the sandbox lacks, then the stage).
//
// Each run happens in a forked child (config/js/internal/isolate.h); its verdict or error comes
// back framed over a pipe, and a child that outlives the limit is killed.
#include "report/plugin.h"

#include <quickjs.h>

#include <cstring>
#include <optional>
#include <vector>

#include "base/utf8.h"
#include "config/js/engine_setup.h"
#include "config/js/internal/engine.h"
#include "config/js/internal/isolate.h"
#include "config/js/paths.h"
#include "config/js/prelude.h"
#include "config/js/resolver.h"

namespace aw::report {
namespace {

namespace js = config::js;
using js::throw_message;

// The same name goes into the engine state and into the evaluation of the probe module in `run`,
// so the two places must keep sharing this constant.
constexpr const char* kNamespaceProbe = "aw:namespace-of-the-plugin";

// The wrapper around the plugin's default export.
constexpr std::string_view kAwPlugin = R"JS((function awPlugin(plugin, result, checkOnly) {
  if (typeof plugin !== "function") {
    return { valid: false, reason: "its default export is " +
      (plugin === null ? "null" : typeof plugin) + ", not a function" };
  }
  const probe = plugin({ modules: [], summary: { error: 0, info: 0, warn: 0, ignore: 0,
    totalCruised: 0, violations: [], optionsUsed: {} } });
  const own = (o, k) => Object.prototype.hasOwnProperty.call(o, k);
  if (!own(probe, "output")) {
    return { valid: false,
      reason: "called with a minimal cruise result, it returned no own `output`" };
  }
  if (!own(probe, "exitCode")) {
    return { valid: false,
      reason: "called with a minimal cruise result, it returned no own `exitCode`" };
  }
  const probeExit = probe.exitCode;
  if (typeof probeExit !== "number") {
    return { valid: false, reason: "called with a minimal cruise result, it returned an " +
      "`exitCode` that is a " + typeof probeExit + ", not a number" };
  }
  if (checkOnly) {
    return { valid: true };
  }
  const answer = plugin(result);
  const shape = answer !== null && typeof answer === "object" ? answer : {};
  const output = shape.output;
  const exitCode = shape.exitCode;
  return { valid: true, outputType: typeof output,
    output: typeof output === "string" ? output : undefined,
    exitCodeType: typeof exitCode,
    exitCode: typeof exitCode === "number" ? exitCode : undefined };
}))JS";

// The sixteen globals that Node or a browser has and the sandbox has not.
constexpr std::string_view kMissingGlobals[] = {
    "global",       "Buffer",       "fetch",         "XMLHttpRequest", "WebSocket",  "EventSource",
    "Request",      "Response",     "Headers",       "navigator",      "setTimeout", "setInterval",
    "setImmediate", "clearTimeout", "clearInterval", "process"};

// Converts by JavaScript's own string rules. If that conversion throws, the pending exception is
// taken and freed, so that a later engine call does not meet it, and the caller gets an empty
// string.
std::string to_text(JSContext* ctx, JSValueConst value) {
  std::size_t len = 0;
  const char* s = JS_ToCStringLen(ctx, &len, value);
  if (s == nullptr) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return {};
  }
  // Copies by length, which keeps NUL characters inside the text, and does so before the engine's
  // buffer is released.
  std::string out(s, len);
  JS_FreeCString(ctx, s);
  return out;
}

// Accepts real strings without coercing other values. On false an exception is already pending in
// the engine, so a host function must return JS_EXCEPTION at once. The caller checks argc first,
// because this reads argv[index] directly.
bool string_argument(JSContext* ctx, JSValueConst* argv, int index, std::string& out) {
  if (!JS_IsString(argv[index])) {
    throw_message(ctx, "Error converting from js '" +
                           std::string(js::engine_type_word(ctx, argv[index])) +
                           "' into type 'String'");
    return false;
  }
  out = to_text(ctx, argv[index]);
  return true;
}

// Backs `__aw_resolve`, the prelude's way to turn a specifier into a target. A refusal or a miss
// is thrown into JavaScript as an exception, which the calling script may catch.
JSValue host_resolve(JSContext* ctx, JSValueConst /*self*/, int argc, JSValueConst* argv) {
  if (argc < 2) {
    return throw_message(ctx, "__aw_resolve takes 2 arguments, got " + std::to_string(argc));
  }
  std::string from;
  std::string specifier;
  if (!string_argument(ctx, argv, 0, from) || !string_argument(ctx, argv, 1, specifier)) {
    return JS_EXCEPTION;
  }
  // The context's opaque pointer must be the EngineState of this run; its loader carries the root,
  // the mode and the refusals gathered so far.
  auto* state = static_cast<js::EngineState*>(JS_GetContextOpaque(ctx));
  js::Resolution r = js::resolve_sandbox_specifier(state->loader, from, specifier);
  if (!r.ok) {
    return throw_message(ctx, r.text);
  }
  return JS_NewStringLen(ctx, r.text.data(), r.text.size());
}

// Counterpart of host_resolve that returns a target's text. It goes through the loader in the same
// state, so refusals from either function end up where `explain` looks for them.
JSValue host_read(JSContext* ctx, JSValueConst /*self*/, int argc, JSValueConst* argv) {
  if (argc < 1) {
    return throw_message(ctx, "__aw_read takes 1 argument, got " + std::to_string(argc));
  }
  std::string target;
  if (!string_argument(ctx, argv, 0, target)) {
    return JS_EXCEPTION;
  }
  auto* state = static_cast<js::EngineState*>(JS_GetContextOpaque(ctx));
  js::Resolution r = js::read_sandbox_target(state->loader, target);
  if (!r.ok) {
    return throw_message(ctx, r.text);
  }
  return JS_NewStringLen(ctx, r.text.data(), r.text.size());
}

// The engine writes a lone surrogate as its own three-byte sequence (ED A0..BF 80..BF), which is
// not UTF-8; each becomes U+FFFD (EF BF BD), three bytes as well, so the text is mended in place
// in one pass. A well-formed surrogate pair arrives already joined into one four-byte character.
void replace_lone_surrogates(std::string& text) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i + 2 < n) {
    // The search stops two bytes before the end, so that a hit has both of its following bytes
    // inside the text.
    const void* hit = std::memchr(text.data() + i, 0xED, n - 2 - i);
    if (hit == nullptr) {
      return;
    }
    i = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    // ED also begins ordinary characters, whose second byte lies in 80..9F; the mask lets through
    // A0..BF alone. ED A0 80 is replaced, while ED 95 9C, a Korean syllable, is left as it is.
    if ((static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0xA0) {
      text[i] = '\xEF';
      text[i + 1] = '\xBF';
      text[i + 2] = '\xBD';
    }
    // ED leads a three-byte sequence either way, so the whole sequence is skipped, mended or not.
    i += 3;
  }
}

// Words a `typeof` name for a message: "object" gives "an object", "number" gives "a number", and
// "undefined" takes no article.
std::string with_indefinite_article(std::string_view word) {
  if (word == "undefined") {
    return std::string(word);
  }
  char first = word.empty() ? ' ' : word.front();
  bool vowel = first == 'a' || first == 'e' || first == 'i' || first == 'o' || first == 'u';
  return (vowel ? "an " : "a ") + std::string(word);
}

PluginError error(PluginError::Kind kind, const std::string& name, std::string text) {
  return PluginError{kind, name, std::move(text)};
}

// Selects the error kind for a failure that has no more specific cause: loading gives kNotFound,
// running gives kThrew.
enum class Stage : std::uint8_t { kLoading, kRunning };

// One runtime, context and sandbox state, dropped with the object.
class PluginRun {
 public:
  PluginRun(const ReporterSandbox& sandbox, const LoadedPlugin& plugin)
      : sandbox_(sandbox), plugin_(plugin) {
    // Both settings have to be in the state before `run` passes it to set_up_engine.
    state_.limits = sandbox.limits;
    state_.namespace_probe = kNamespaceProbe;
  }
  // The order matters to QuickJS: values go before their context, and the context before its
  // runtime. The null checks cover a run that ended before the engine was complete.
  ~PluginRun() {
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
  // The object owns raw engine handles, and a copy would free them a second time.
  PluginRun(const PluginRun&) = delete;
  PluginRun& operator=(const PluginRun&) = delete;

  PluginResult<PluginVerdict> run(const model::JsonValue* result);

 private:
  // Hands the value's reference to the object, so the many early returns in `run` need no cleanup
  // of their own. Values without a reference count, such as undefined, numbers and the exception
  // marker, have nothing to free and are not stored. A kept value must not be freed elsewhere.
  JSValue keep(JSValue v) {
    if (JS_VALUE_HAS_REF_COUNT(v)) {
      values_.push_back(v);
    }
    return v;
  }
  // Runs a global script in strict mode. False means that an exception is pending, which the
  // caller has to collect through `failure`. JS_Eval wants a terminating NUL after the given
  // length, which c_str() provides.
  bool eval_script(const std::string& script, JSValue& out) {
    out = keep(JS_Eval(ctx_, script.c_str(), script.size(), "eval_script",
                       JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT));
    return !JS_IsException(out);
  }
  // The failure of the engine call that just failed, translated.
  PluginError failure(Stage stage);
  // The part of the translation that works on text alone, for failures that left no exception in
  // the engine, such as a file that could not be read.
  PluginError explain(Stage stage, std::string text);
  bool load_module(JSValue& plugin_value, std::string& failure_text);

  // Held by reference, so the sandbox and the plugin must outlive the run.
  const ReporterSandbox& sandbox_;
  const LoadedPlugin& plugin_;
  js::EngineState state_;
  JSRuntime* rt_ = nullptr;
  JSContext* ctx_ = nullptr;
  // References owned until the end of the run and released by the destructor.
  std::vector<JSValue> values_;
};

PluginError PluginRun::explain(Stage stage, std::string text) {
  const std::string& name = plugin_.name;
  // Asked first, because a run stopped by the clock can surface with almost any text; the recorded
  // state outranks the message.
  if (js::sandbox_time_limit_reached(state_)) {
    return error(PluginError::Kind::kRefused, name,
                 "it ran past the " +
                     plugin_limit_text(state_.limits.seconds, state_.limits.nanoseconds) +
                     " time limit");
  }
  if (text.find("out of memory") != std::string::npos) {
    // The limit is shown in whole mebibytes: 67108864 bytes divided by 1048576 reads "64 MiB".
    return error(PluginError::Kind::kRefused, name,
                 "it ran past the " + std::to_string(state_.limits.memory_bytes / 1048576) +
                     " MiB memory limit");
  }
  // A refusal counts when its text occurs anywhere in the failure, so one wrapped in a longer
  // message is still found. A refusal that the plugin caught and survived does not hide a later,
  // unrelated error.
  for (const std::string& refusal : state_.loader.refusals) {
    if (text.find(refusal) != std::string::npos) {
      return error(PluginError::Kind::kRefused, name, refusal);
    }
  }
  constexpr std::string_view kNotDefined = " is not defined";
  // Picks the name out of a reference error. For "'fetch' is not defined" the suffix is cut, the
  // quotes are stripped, and `fetch` is found in the list. A name that is not listed, such as a
  // misspelt variable, falls through to the plain error below.
  if (text.size() > 14 && text.ends_with(kNotDefined)) {
    std::string_view what = std::string_view(text).substr(0, text.size() - kNotDefined.size());
    auto quote = [](char c) { return c == '"' || c == '\'' || c == '`'; };
    while (!what.empty() && quote(what.front())) {
      what.remove_prefix(1);
    }
    while (!what.empty() && quote(what.back())) {
      what.remove_suffix(1);
    }
    for (std::string_view global : kMissingGlobals) {
      if (what == global) {
        return error(PluginError::Kind::kRefused, name,
                     "`" + std::string(global) +
                         "` is not available in the reporter sandbox (no filesystem, network, "
                         "process or timers, ADR-0006)");
      }
    }
  }
  return error(stage == Stage::kLoading ? PluginError::Kind::kNotFound : PluginError::Kind::kThrew,
               name, std::move(text));
}

// Call this directly after the engine call that failed: JS_GetException takes the pending
// exception out of the context, and the reference it returns is freed here.
PluginError PluginRun::failure(Stage stage) {
  JSValue exception = JS_GetException(ctx_);
  std::string text = js::exception_message(ctx_, exception);
  JS_FreeValue(ctx_, exception);
  // Once an allocation has been refused, the engine may be unable to build an error with a
  // message. The recorded flag then supplies the text by which `explain` recognises the memory
  // limit.
  if (text == js::kNoMessage && state_.allocation_refused) {
    text = "out of memory";
  }
  return explain(stage, std::move(text));
}

// Performs one complete run; a null result means check only. Each step returns at its first
// failure and leaves the release of engine values to the destructor. An invalid plugin is a
// verdict and not an error, so callers have to look at the verdict's kind as well.
PluginResult<PluginVerdict> PluginRun::run(const model::JsonValue* result) {
  const std::string& name = plugin_.name;
  // Settled before an engine exists, so an unacceptable root costs no runtime and runs no plugin
  // code.
  if (auto refusal = js::check_sandbox_root(sandbox_.root, sandbox_.home)) {
    return error(PluginError::Kind::kRefused, name, *refusal);
  }
  switch (js::set_up_engine(state_, sandbox_.root, js::SandboxMode::kReporter, rt_, ctx_)) {
    case js::EngineSetup::kNoRuntime:
      return error(PluginError::Kind::kThrew, name, "the JavaScript runtime could not be created");
    case js::EngineSetup::kNoContext:
      return error(PluginError::Kind::kThrew, name, "the JavaScript context could not be created");
    case js::EngineSetup::kReady:
      break;
  }

  // Host functions and the prelude.
  JSValue global = keep(JS_GetGlobalObject(ctx_));
  // JS_SetPropertyStr takes over the value it is given, so the new functions are not passed to
  // `keep`. They must be in place before the prelude is evaluated.
  JS_SetPropertyStr(ctx_, global, "__aw_resolve",
                    JS_NewCFunction(ctx_, host_resolve, "__aw_resolve", 2));
  JS_SetPropertyStr(ctx_, global, "__aw_read", JS_NewCFunction(ctx_, host_read, "__aw_read", 1));
  // Works on a copy, with backslashes turned into slashes, so scripts see one kind of separator;
  // the module name below is treated the same way.
  std::string cwd = sandbox_.working_directory;
  for (char& c : cwd) {
    if (c == '\\') {
      c = '/';
    }
  }
  JS_SetPropertyStr(ctx_, global, "__aw_cwd", JS_NewStringLen(ctx_, cwd.data(), cwd.size()));
  JSValue ignored;
  if (!eval_script(std::string(js::sandbox_prelude()), ignored)) {
    return failure(Stage::kLoading);
  }

  // The module.
  std::string module_name = base::utf8_lossy(plugin_.module_path);
  for (char& c : module_name) {
    if (c == '\\') {
      c = '/';
    }
  }
  // Read through the loader and not directly from disk, so the plugin's own file is subject to the
  // sandbox's rules like anything it imports. No exception is pending on failure, hence `explain`
  // and not `failure`.
  js::Resolution read = js::read_sandbox_target(state_.loader, module_name);
  if (!read.ok) {
    return explain(Stage::kLoading, read.text);
  }
  JSValue plugin_value = JS_UNDEFINED;
  if (js::detect_module_type(module_name, read.text, state_.loader.root) ==
      js::ModuleKind::kEsModule) {
    // import.meta is replaced in the source before compiling, so the compiled text differs from
    // the file's.
    std::string text = js::substitute_import_meta(read.text, module_name);
    if (text.find('\0') != std::string::npos) {
      return explain(Stage::kLoading, "the module text holds a NUL byte");
    }
    // Compiling and evaluating are separate steps. JS_EvalFunction consumes the compiled value,
    // which is why `compiled` is not kept: freeing it again in the destructor would release it
    // twice.
    JSValue compiled = JS_Eval(ctx_, text.c_str(), text.size(), module_name.c_str(),
                               JS_EVAL_TYPE_MODULE | JS_EVAL_FLAG_COMPILE_ONLY);
    if (JS_IsException(compiled)) {
      return failure(Stage::kLoading);
    }
    if (JS_IsException(keep(JS_EvalFunction(ctx_, compiled)))) {
      return failure(Stage::kLoading);
    }
    // Evaluating a module does not hand back its exports, so a second small module imports the
    // plugin under the name it was compiled with and parks the namespace on the global object. The
    // name is written as a JSON literal so that quotes in a path cannot break the script.
    std::string probe = "import * as ns from " + js::json_string_literal(module_name) +
                        "; globalThis.__aw_namespace = ns;";
    if (JS_IsException(keep(
            JS_Eval(ctx_, probe.c_str(), probe.size(), kNamespaceProbe, JS_EVAL_TYPE_MODULE)))) {
      return failure(Stage::kLoading);
    }
    JSValue ns = keep(JS_GetPropertyStr(ctx_, global, "__aw_namespace"));
    if (JS_IsException(ns)) {
      return failure(Stage::kLoading);
    }
    JSAtom atom = JS_NewAtom(ctx_, "__aw_namespace");
    // The parked global is removed before the plugin function is called. `ns` holds its own
    // reference, so the namespace outlives the deletion.
    JS_DeleteProperty(ctx_, global, atom, 0);
    JS_FreeAtom(ctx_, atom);
    // A module without a default export gives undefined here. That is no failure yet; the wrapper
    // reports it as an invalid plugin.
    plugin_value = keep(JS_GetPropertyStr(ctx_, ns, "default"));
    if (JS_IsException(plugin_value)) {
      return failure(Stage::kLoading);
    }
  } else if (!eval_script("globalThis.__aw_load_cjs(" + js::json_string_literal(module_name) + ")",
                          plugin_value)) {
    return failure(Stage::kLoading);
  }

  // The wrapper, the result and the call.
  JSValue wrapper;
  // Evaluating the text yields the wrapper function itself, because the source is one
  // parenthesised function expression.
  if (!eval_script(std::string(kAwPlugin), wrapper)) {
    return failure(Stage::kRunning);
  }
  // Stays undefined when checking; the wrapper then returns before it looks at this argument.
  JSValue result_value = JS_UNDEFINED;
  if (result != nullptr) {
    result_value = keep(js::json_to_engine_value(ctx_, *result));
    if (JS_IsException(result_value)) {
      return failure(Stage::kRunning);
    }
  }
  // JS_Call does not take ownership of its arguments, so these remain with `values_`; the boolean
  // needs no release.
  JSValue args[3] = {plugin_value, result_value, JS_NewBool(ctx_, result == nullptr)};
  // In a full run the wrapper calls the plugin twice in this context, first with the minimal
  // result and then with the real one. State that the plugin keeps at module level therefore
  // carries over from the first call to the second.
  JSValue answer = keep(JS_Call(ctx_, wrapper, JS_UNDEFINED, 3, args));
  if (JS_IsException(answer)) {
    return failure(Stage::kRunning);
  }

  // The answer, each property read once.
  PluginVerdict verdict;
  JSValue valid = keep(JS_GetPropertyStr(ctx_, answer, "valid"));
  // JS_ToBool gives -1 when the value is an exception, so comparing with 1 treats a failed read
  // like a false answer.
  if (JS_ToBool(ctx_, valid) != 1) {
    JSValue reason = keep(JS_GetPropertyStr(ctx_, answer, "reason"));
    verdict.kind = PluginVerdict::Kind::kInvalid;
    verdict.reason = JS_IsString(reason) ? to_text(ctx_, reason) : std::string();
    return verdict;
  }
  if (result == nullptr) {
    verdict.kind = PluginVerdict::Kind::kValidWithoutReport;
    return verdict;
  }
  // Read ahead of the check because the message needs it. A plugin that returns null on the real
  // call is treated as an empty object, so the type is "undefined" and the message says "an
  // `output` that is undefined, not a string".
  std::string output_type = to_text(ctx_, keep(JS_GetPropertyStr(ctx_, answer, "outputType")));
  JSValue output = keep(JS_GetPropertyStr(ctx_, answer, "output"));
  if (!JS_IsString(output)) {
    verdict.kind = PluginVerdict::Kind::kInvalid;
    verdict.reason = "called with the cruise result, it returned an `output` that is " +
                     with_indefinite_article(output_type) + ", not a string";
    return verdict;
  }
  verdict.output = to_text(ctx_, output);
  // Mended here, ahead of the trip through the pipe, so the parent receives the text already
  // repaired.
  replace_lone_surrogates(verdict.output);
  std::string exit_type = to_text(ctx_, keep(JS_GetPropertyStr(ctx_, answer, "exitCodeType")));
  JSValue exit_code = keep(JS_GetPropertyStr(ctx_, answer, "exitCode"));
  if (!JS_IsNumber(exit_code)) {
    verdict.kind = PluginVerdict::Kind::kInvalid;
    verdict.reason = "called with the cruise result, it returned an `exitCode` that is " +
                     with_indefinite_article(exit_type) + ", not a number";
    return verdict;
  }
  // Any JavaScript number is accepted, fractions and NaN included; no range is imposed at this
  // point.
  JS_ToFloat64(ctx_, &verdict.exit_code, exit_code);
  verdict.kind = PluginVerdict::Kind::kReport;
  return verdict;
}

// Percent-decodes a file URL's path: "%" and two hexadecimal digits become that byte.
std::string percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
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
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist and be hexadecimal, otherwise the percent sign is kept literally:
    // "%2e" becomes ".", while "%zz" and a trailing "%4" stay as written. Decoding runs once, so
    // "%2541" gives "%41".
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Handles names that are paths. `name` is kept as the user wrote it for messages, while `path` is
// what gets resolved; they differ for file URLs.
PluginResult<LoadedPlugin> resolve_plugin_path(const ReporterSandbox& sandbox,
                                               std::string_view name,
                                               std::string_view path) {
  // Dots are folded before the root check, so the comparison sees where the path leads. With root
  // /repo and working directory /repo/app, "../p.js" becomes /repo/p.js and stays inside, while
  // "../../p.js" becomes /p.js and is refused.
  std::string normalized =
      js::normalize_path_lexically(js::path_join(sandbox.working_directory, path));
  if (!js::path_inside(normalized, sandbox.root)) {
    return error(PluginError::Kind::kRefused, std::string(name),
                 normalized +
                     " is outside the repository; the reporter sandbox reads only files "
                     "inside " +
                     sandbox.root);
  }
  js::SandboxLoader loader;
  loader.root = sandbox.root;
  loader.mode = js::SandboxMode::kReporter;
  // The path may match through one of several candidate files, so the module that is loaded can
  // differ from the path as given.
  std::optional<std::string> file = js::resolve_file_candidates(loader, normalized);
  if (!file) {
    return error(PluginError::Kind::kNotFound, std::string(name),
                 "no module at " + normalized + " inside the repository");
  }
  return LoadedPlugin{std::string(name), js::sandbox_canonical_path(*file)};
}

// The child's answer: "V", the verdict's kind, its exit code, reason and output; or "E", the
// error's kind, the name and the text. The output comes last, so that the parent takes it over
// from the answer in place instead of copying what may be hundreds of megabytes.
std::string encode_outcome(PluginResult<PluginVerdict> outcome) {
  std::string out;
  if (outcome.has_value()) {
    PluginVerdict& v = outcome.value();
    std::string head;
    head.push_back('V');
    head.push_back(static_cast<char>(v.kind));
    // The exit code travels as its bit pattern, which keeps NaN, negative zero and fractions
    // exact.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v.exit_code, sizeof bits);
    js::put_frame_u64(head, bits);
    js::put_frame_text(head, v.reason);
    // The length has to be written while `v.output` still holds the text, since the move below
    // gives it away.
    js::put_frame_u64(head, v.output.size());
    out = std::move(v.output);
    out.insert(0, head);
    return out;
  }
  const PluginError& e = outcome.error();
  out.push_back('E');
  out.push_back(static_cast<char>(e.kind));
  js::put_frame_text(out, e.name);
  js::put_frame_text(out, e.text);
  return out;
}

// Reverses encode_outcome. Nothing is returned for an answer that is short, has an unknown tag or
// kind, or has a length that does not add up; the caller turns that into an error.
std::optional<PluginResult<PluginVerdict>> decode_outcome(std::string&& bytes) {
  if (bytes.size() < 2) {
    return std::nullopt;
  }
  const auto kind = static_cast<unsigned char>(bytes[1]);
  // The cursor looks into `bytes`, so the other fields must be read out before the buffer is moved
  // into the output.
  js::FrameCursor c{std::string_view(bytes).substr(2)};
  // The kind is range-checked before the cast. The test relies on kInvalid being the highest
  // value, as the error branch relies on kThrew; an enumerator added after either one would be
  // rejected here.
  if (bytes[0] == 'V' && kind <= static_cast<unsigned char>(PluginVerdict::Kind::kInvalid)) {
    PluginVerdict v;
    v.kind = static_cast<PluginVerdict::Kind>(kind);
    std::uint64_t bits = c.u64();
    std::memcpy(&v.exit_code, &bits, sizeof bits);
    v.reason = c.text();
    const std::uint64_t size = c.u64();
    // The remaining bytes must equal the announced length exactly, which also keeps the
    // subtraction below from wrapping.
    if (c.ok && c.in.size() == size) {
      v.output = std::move(bytes);
      // Drops the header and keeps the tail: of a 40-byte answer with a 5-byte output, the first
      // 35 bytes go.
      v.output.erase(0, v.output.size() - size);
      return PluginResult<PluginVerdict>(std::move(v));
    }
  } else if (bytes[0] == 'E' && kind <= static_cast<unsigned char>(PluginError::Kind::kThrew)) {
    PluginError e;
    e.kind = static_cast<PluginError::Kind>(kind);
    e.name = c.text();
    e.text = c.text();
    // Bytes left over after the text mean the framing is wrong, so the whole answer is discarded.
    if (c.ok && c.in.empty()) {
      return PluginResult<PluginVerdict>(std::move(e));
    }
  }
  return std::nullopt;
}

}  // namespace

// Writes a limit for use before the words "time limit". 5 s gives "5-second", 1 s and 500000000 ns
// give 1000 + 500 = "1500 ms", and 250000000 ns alone give "250 ms". Anything below a millisecond
// is cut off, so 2 s and 999999 ns still read "2-second".
std::string plugin_limit_text(std::uint64_t seconds, std::uint32_t nanoseconds) {
  if (seconds != 0 && nanoseconds < 1000000) {
    return std::to_string(seconds) + "-second";
  }
  return std::to_string(seconds * 1000 + nanoseconds / 1000000) + " ms";
}

// Adds the surrounding sentence and the advice for each kind. The stored text must therefore be a
// fragment without a closing full stop, which this function supplies.
std::string display_plugin_error(const PluginError& e) {
  switch (e.kind) {
    case PluginError::Kind::kNotFound:
      return "Could not find reporter plugin '" + e.name + "' (or it isn't valid): " + e.text +
             ". Name a JavaScript module inside the repository by its path from the working "
             "directory, by a file:// URL, or by the name of a package under node_modules";
    case PluginError::Kind::kNotValid:
      return e.name + " is not a valid plugin: " + e.text +
             ". A plugin's default export is a function that takes the cruise result and "
             "returns { output: string, exitCode: number }";
    case PluginError::Kind::kRefused:
      return e.name + " is not a valid plugin: the reporter sandbox refused it: " + e.text +
             ". Plugin reporters run in Archwarden's sandbox, with no filesystem outside the "
             "repository, no network, no process and bounded time and memory (ADR-0006); remove "
             "what the plugin reaches for, or use a built-in reporter";
    case PluginError::Kind::kThrew:
      return "plugin:" + e.name + " threw: " + e.text +
             ". Fix the plugin; it was called with the cruise result";
  }
  // Reached just for a value outside the enumeration; the switch returns for its four kinds.
  return e.text;
}

// The root and the working directory are both brought to canonical form here, so later tests of
// whether a path is inside the root compare like with like.
ReporterSandbox create_reporter_sandbox(std::string_view root,
                                        std::string_view working_directory,
                                        const config::js::SandboxLimits& limits) {
  return ReporterSandbox{js::sandbox_canonical_path(root),
                         js::sandbox_canonical_path(working_directory),
                         js::sandbox_home_directory(), limits};
}

// Finds the module without running it; whether it is a usable reporter is decided by the
// evaluation. The form of the name picks the route: a file URL, a path starting with "." or "/",
// or otherwise a package specifier.
PluginResult<LoadedPlugin> load_reporter_plugin(const ReporterSandbox& sandbox,
                                                std::string_view name) {
  const std::string plugin_name(name);
  if (auto refusal = js::check_sandbox_root(sandbox.root, sandbox.home)) {
    return error(PluginError::Kind::kRefused, plugin_name, *refusal);
  }
  if (name.starts_with("file://")) {
    // Decoded bytes can be anything, so they are converted to valid UTF-8 before they are used as
    // a path.
    std::string path = base::utf8_lossy(percent_decode(name.substr(7)));
    if (path.size() >= 4 && path[0] == '/' &&
        ((path[1] >= 'a' && path[1] <= 'z') || (path[1] >= 'A' && path[1] <= 'Z')) &&
        path[2] == ':') {
      path.erase(0, 1);
    }
    return resolve_plugin_path(sandbox, name, path);
  }
  if (name.starts_with(".") || name.starts_with("/")) {
    return resolve_plugin_path(sandbox, name, name);
  }
  js::SandboxLoader loader;
  loader.root = sandbox.root;
  loader.mode = js::SandboxMode::kReporter;
  // The specifier is resolved as though a file called "plugin" in the working directory had
  // imported it, so the package search begins in that directory.
  js::Resolution r = js::resolve_sandbox_specifier(
      loader, js::path_join(sandbox.working_directory, "plugin"), name);
  if (!r.ok) {
    // The loader records what it refused during the lookup. Consulting it separates a module that
    // exists but is not allowed from one that was not found.
    if (auto refusal = js::find_refusal(loader, r.text)) {
      return error(PluginError::Kind::kRefused, plugin_name, *refusal);
    }
    return error(PluginError::Kind::kNotFound, plugin_name,
                 r.text + " (from " + sandbox.working_directory + ")");
  }
  // Names beginning with "aw:" are modules the sandbox provides itself. They resolve successfully
  // but have no file to load as a plugin.
  if (r.text.starts_with("aw:")) {
    return error(PluginError::Kind::kNotValid, plugin_name,
                 "the sandbox's pure `path` and `url` modules are not reporters");
  }
  return LoadedPlugin{plugin_name, js::sandbox_canonical_path(r.text)};
}

// The common path of checking and reporting: passing a null `result` limits the run to the probe.
// An invalid plugin comes back as a successful verdict, which the callers translate into an error.
PluginResult<PluginVerdict> evaluate_reporter_plugin(const ReporterSandbox& sandbox,
                                                     const LoadedPlugin& plugin,
                                                     const model::JsonValue* result) {
  // The run goes to a forked child, as configuration scripts do: the engine polls its time
  // limit only between instructions, so a built-in that loops (a backtracking regular
  // expression, an indexOf over a huge array-like) is stopped by the kill at the deadline, and
  // whatever the plugin does to its own process cannot take the cruise down with it.
  js::IsolatedRun run = js::run_isolated(
      [&] {
        // The engine is created inside the callback, so it lives and dies in the child. The parent
        // sees nothing but the encoded bytes.
        PluginRun engine_run(sandbox, plugin);
        return encode_outcome(engine_run.run(result));
      },
      js::sandbox_kill_deadline(sandbox.limits.seconds, sandbox.limits.nanoseconds));
  switch (run.status) {
    case js::IsolatedRun::Status::kAnswered:
      // A plugin's own errors arrive through this branch too, since encode_outcome frames them as
      // answers.
      if (std::optional<PluginResult<PluginVerdict>> outcome =
              decode_outcome(std::move(run.answer))) {
        return std::move(*outcome);
      }
      return error(PluginError::Kind::kThrew, plugin.name,
                   "the sandbox process gave an answer that does not read");
    // The wording matches the one in `explain`, so users read the same message whether the engine
    // noticed the limit or the child had to be killed.
    case js::IsolatedRun::Status::kDeadline:
      return error(PluginError::Kind::kRefused, plugin.name,
                   "it ran past the " +
                       plugin_limit_text(sandbox.limits.seconds, sandbox.limits.nanoseconds) +
                       " time limit");
    case js::IsolatedRun::Status::kNoAnswer:
      return error(PluginError::Kind::kThrew, plugin.name,
                   "the sandbox process ended without an answer: " + run.detail);
    case js::IsolatedRun::Status::kNotStarted:
      break;
  }
  return error(PluginError::Kind::kThrew, plugin.name,
               "the sandbox process could not start: " + run.detail);
}

// Runs the probe and drops its verdict, turning an invalid one into a kNotValid error that carries
// the wrapper's reason.
PluginResult<std::monostate> check_reporter_plugin(const ReporterSandbox& sandbox,
                                                   const LoadedPlugin& plugin) {
  PluginResult<PluginVerdict> v = evaluate_reporter_plugin(sandbox, plugin, nullptr);
  if (!v.has_value()) {
    return v.error();
  }
  if (v.value().kind == PluginVerdict::Kind::kInvalid) {
    return error(PluginError::Kind::kNotValid, plugin.name, v.value().reason);
  }
  return std::monostate{};
}

PluginResult<bool> is_valid_reporter_plugin(const ReporterSandbox& sandbox,
                                            const LoadedPlugin& plugin) {
  PluginResult<std::monostate> checked = check_reporter_plugin(sandbox, plugin);
  if (checked.has_value()) {
    return true;
  }
  // Just a plugin that ran and failed the probe counts as "no". One that was refused, threw or
  // could not be loaded remains an error, because its validity was not settled.
  if (checked.error().kind == PluginError::Kind::kNotValid) {
    return false;
  }
  return checked.error();
}

// The probe is repeated as part of this run, so calling check_reporter_plugin beforehand is not
// required.
PluginResult<PluginReport> run_reporter_plugin(const ReporterSandbox& sandbox,
                                               const LoadedPlugin& plugin,
                                               const model::JsonValue& result) {
  PluginResult<PluginVerdict> v = evaluate_reporter_plugin(sandbox, plugin, &result);
  if (!v.has_value()) {
    return v.error();
  }
  switch (v.value().kind) {
    case PluginVerdict::Kind::kInvalid:
      return error(PluginError::Kind::kNotValid, plugin.name, v.value().reason);
    // `run` gives this kind when it has no result to pass on, and one is passed here; the case
    // keeps the switch complete and would yield an error rather than an empty report.
    case PluginVerdict::Kind::kValidWithoutReport:
      return error(PluginError::Kind::kNotValid, plugin.name, "it returned no report");
    case PluginVerdict::Kind::kReport:
      break;
  }
  // The output is moved out of the verdict, since it can be very large.
  return PluginReport{std::move(v.value().output), v.value().exit_code};
}

}  // namespace aw::report
