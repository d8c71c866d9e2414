// Engine value operations shared by the sandbox's evaluations.
#pragma once

#include <quickjs.h>

#include <string>
#include <string_view>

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

}  // namespace aw::config::js
