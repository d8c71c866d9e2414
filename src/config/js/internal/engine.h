// Engine value operations shared by the sandbox's evaluations.
#pragma once

#include <quickjs.h>

#ifdef __clang__
// The engine's value macros (JS_UNDEFINED, JS_EXCEPTION) are C compound literals.
#pragma clang diagnostic ignored "-Wc99-extensions"
#endif

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "model/json_value.h"

namespace aw::config::js {

// The message of a thrown value that carries none.
inline constexpr std::string_view kNoMessage = "an exception was thrown";

// The type name of a value as the not-an-object message shows it ("Array", "Constructor").
std::string_view engine_type_name(JSContext* ctx, JSValueConst value);
// The lower-case word of a value's type in conversion errors ("string", "big_int").
std::string_view engine_type_word(JSContext* ctx, JSValueConst value);
// Whether the value is an instance of the context's Promise.
bool is_promise(JSContext* ctx, JSValueConst value);
// An error object's string `message`, a thrown string itself, else kNoMessage.
std::string exception_message(JSContext* ctx, JSValueConst exception);
// The JSON value written as JSON text and read back with JSON.parse ("<input>").
JSValue json_to_engine_value(JSContext* ctx, const model::JsonValue& value);
// Defines `__aw_resolve`, `__aw_read` and `__aw_cwd` (the folder's canonical text) on the
// global object. The context's opaque must be the evaluation's state.
bool install_host_functions(JSContext* ctx, const std::string& folder);
// The engine's module loader for ES imports: the fixed path and url modules, ES module files
// with import.meta substituted, and a one-line CommonJS bridge for everything else.
JSModuleDef* load_sandbox_module(JSContext* ctx, const char* name, void* opaque);

// ---- Value operations for reporter plugins and other engine users. Each releases what it
// made; a failure of the engine leaves its exception pending in the context and comes back as
// an error whose message is "engine failure" (the caller takes the exception).

// "Error converting from js '{from word}' into type '{to}'".
std::string conversion_error(JSContext* ctx, JSValueConst value, std::string_view to);

// The `exitCode` property of the global object: none for undefined, null or uninitialised; an
// integer or a float as a double; any other type a conversion error to "f64".
Result<std::optional<double>> get_exit_code(JSContext* ctx, JSValueConst global);
// A string property; none for undefined, null or uninitialised; else a conversion error.
Result<std::optional<std::string>> get_optional_string_property(JSContext* ctx,
                                                                JSValueConst object,
                                                                const char* name);
Result<std::string> get_string_property(JSContext* ctx, JSValueConst object, const char* name);
// Sets a property (takes `value`).
Status set_property(JSContext* ctx, JSValueConst object, const char* name, JSValue value);
// Sets `__aw_cwd` to the text.
Status set_cwd_global(JSContext* ctx, JSValueConst global, std::string_view text);
// Calls `function` with `this` undefined; the result, or JS_EXCEPTION.
JSValue invoke_with_three_arguments(
    JSContext* ctx, JSValueConst function, JSValueConst a, JSValueConst b, JSValueConst c);
// The UTF-8 text of a string value.
std::string engine_string_to_text(JSContext* ctx, JSValueConst value);
// JSON.stringify without replacer or indentation: the text, or none for undefined.
Result<std::optional<std::string>> stringify_in_engine(JSContext* ctx, JSValueConst value);
// JSON.parse of the text under the file name "<input>"; a NUL byte is refused.
JSValue parse_json_in_engine(JSContext* ctx, std::string_view text);
// A strict global script named "eval_script"; a NUL byte is refused before evaluation.
JSValue evaluate_script(JSContext* ctx, std::string_view text);
// Runs the prelude in the context.
Status evaluate_prelude(JSContext* ctx);
// Runs pending jobs until the promise settles; a rejection is thrown into the context.
Status settle_promise(JSContext* ctx, JSValueConst promise);

}  // namespace aw::config::js
