// The engine value operations of engine.h that the evaluations share with reporter plugins.
#include <quickjs.h>

#include "config/js/internal/engine.h"
#include "config/js/prelude.h"

namespace aw::config::js {

namespace {

// Moves values between C++ and a QuickJS context: reads properties into C++ types, writes globals,
// evaluates text and runs promise jobs. When an engine call throws, the functions that return a
// Result or Status give only this fixed text and leave the exception pending in the context, so
// the detail must be taken from there. A value of the wrong type is told by its own message
// instead, with nothing thrown. Functions that return a JSValue hand ownership to the caller.
constexpr std::string_view kEngineFailure = "engine failure";

Failure engine_failed() {
  return fail(ErrorKind::kInvalidInput, std::string(kEngineFailure));
}

bool is_absent(JSValueConst v) {
  return JS_IsUndefined(v) || JS_IsNull(v) || JS_IsUninitialized(v);
}

// Returns the exception marker, so a caller can return the result directly. If creating the Error
// itself fails, that exception is already pending and is passed on in its place.
JSValue throw_text(JSContext* ctx, std::string_view message) {
  JSValue error = JS_NewError(ctx);
  if (JS_IsException(error)) {
    return error;
  }
  // Writable and configurable but not enumerable, like the message of an Error made by a script.
  // The define call takes ownership of the new string.
  JS_DefinePropertyValueStr(ctx, error, "message",
                            JS_NewStringLen(ctx, message.data(), message.size()),
                            JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE);
  return JS_Throw(ctx, error);
}

}  // namespace

std::string conversion_error(JSContext* ctx, JSValueConst value, std::string_view to) {
  return "Error converting from js '" + std::string(engine_type_word(ctx, value)) +
         "' into type '" + std::string(to) + "'";
}

std::string engine_string_to_text(JSContext* ctx, JSValueConst value) {
  std::size_t len = 0;
  const char* s = JS_ToCStringLen(ctx, &len, value);
  if (s == nullptr) {
    return {};
  }
  std::string out(s, len);
  JS_FreeCString(ctx, s);
  return out;
}

// Nothing is coerced: 3 (integer tag) and 1.5 (float tag) both come back as doubles, undefined or
// null gives an empty optional, and the string "3" is a conversion error.
Result<std::optional<double>> get_exit_code(JSContext* ctx, JSValueConst global) {
  JSValue code = JS_GetPropertyStr(ctx, global, "exitCode");
  if (JS_IsException(code)) {
    return engine_failed();
  }
  Result<std::optional<double>> out = std::optional<double>();
  int tag = JS_VALUE_GET_TAG(code);
  if (is_absent(code)) {
    out = std::optional<double>();
  } else if (tag == JS_TAG_INT) {
    out = std::optional<double>(static_cast<double>(JS_VALUE_GET_INT(code)));
  } else if (tag == JS_TAG_FLOAT64) {
    out = std::optional<double>(JS_VALUE_GET_FLOAT64(code));
  } else {
    out = fail(ErrorKind::kInvalidInput, conversion_error(ctx, code, "f64"));
  }
  // Freed only after the branches above, since the conversion error still inspects the value.
  JS_FreeValue(ctx, code);
  return out;
}

Result<std::optional<std::string>> get_optional_string_property(JSContext* ctx,
                                                                JSValueConst object,
                                                                const char* name) {
  JSValue v = JS_GetPropertyStr(ctx, object, name);
  if (JS_IsException(v)) {
    return engine_failed();
  }
  Result<std::optional<std::string>> out = std::optional<std::string>();
  if (!is_absent(v)) {
    if (JS_IsString(v)) {
      out = std::optional<std::string>(engine_string_to_text(ctx, v));
    } else {
      out = fail(ErrorKind::kInvalidInput, conversion_error(ctx, v, "String"));
    }
  }
  JS_FreeValue(ctx, v);
  return out;
}

// Unlike the optional variant, a missing or null property is an error here.
Result<std::string> get_string_property(JSContext* ctx, JSValueConst object, const char* name) {
  JSValue v = JS_GetPropertyStr(ctx, object, name);
  if (JS_IsException(v)) {
    return engine_failed();
  }
  Result<std::string> out =
      JS_IsString(v) ? Result<std::string>(engine_string_to_text(ctx, v))
                     : fail(ErrorKind::kInvalidInput, conversion_error(ctx, v, "String"));
  JS_FreeValue(ctx, v);
  return out;
}

// Takes over `value`: the engine's setter frees it even when it fails, so the caller must not free
// it again.
Status set_property(JSContext* ctx, JSValueConst object, const char* name, JSValue value) {
  if (JS_SetPropertyStr(ctx, object, name, value) < 0) {
    return engine_failed();
  }
  return ok();
}

Status set_cwd_global(JSContext* ctx, JSValueConst global, std::string_view text) {
  return set_property(ctx, global, "__aw_cwd", JS_NewStringLen(ctx, text.data(), text.size()));
}

// The arguments stay owned by the caller; `this` is undefined in the call.
JSValue invoke_with_three_arguments(
    JSContext* ctx, JSValueConst function, JSValueConst a, JSValueConst b, JSValueConst c) {
  JSValueConst args[3] = {a, b, c};
  return JS_Call(ctx, function, JS_UNDEFINED, 3, args);
}

// An empty optional means the value has no JSON form, as with undefined or a function; null gives
// the text "null".
Result<std::optional<std::string>> stringify_in_engine(JSContext* ctx, JSValueConst value) {
  JSValue json = JS_JSONStringify(ctx, value, JS_UNDEFINED, JS_UNDEFINED);
  if (JS_IsException(json)) {
    return engine_failed();
  }
  std::optional<std::string> out;
  if (!JS_IsUndefined(json)) {
    out = engine_string_to_text(ctx, json);
  }
  JS_FreeValue(ctx, json);
  return out;
}

JSValue parse_json_in_engine(JSContext* ctx, std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    return throw_text(ctx, "the JSON text holds a NUL byte, which the engine cannot take");
  }
  // The engine's parser needs a NUL just past the given length, which a string_view does not
  // promise; the copy supplies it.
  std::string owned(text);
  return JS_ParseJSON(ctx, owned.c_str(), owned.size(), "<input>");
}

// The result is the value of the last expression, which is how settle_promise gets a callable
// function from its text.
JSValue evaluate_script(JSContext* ctx, std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    return throw_text(ctx, "the script holds a NUL byte, which the engine cannot take");
  }
  std::string owned(text);
  return JS_Eval(ctx, owned.c_str(), owned.size(), "eval_script",
                 JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT);
}

Status evaluate_prelude(JSContext* ctx) {
  JSValue v = evaluate_script(ctx, sandbox_prelude());
  if (JS_IsException(v)) {
    return engine_failed();
  }
  JS_FreeValue(ctx, v);
  return ok();
}

// Runs the engine's jobs until the promise settles. Even an already fulfilled one starts at state
// 0, because its callback is itself a queued job: one pass runs that job, and the next reads 1 and
// stops.
Status settle_promise(JSContext* ctx, JSValueConst promise) {
  JSValue observe = evaluate_script(
      ctx,
      "(p) => { const box = { state: 0 }; p.then((v) => { box.state = 1; box.value = v; }, "
      "(e) => { box.state = 2; box.error = e; }); return box; }");
  if (JS_IsException(observe)) {
    return engine_failed();
  }
  JSValue box = JS_Call(ctx, observe, JS_UNDEFINED, 1, &promise);
  JS_FreeValue(ctx, observe);
  if (JS_IsException(box)) {
    return engine_failed();
  }
  JSRuntime* rt = JS_GetRuntime(ctx);
  Status out = ok();
  while (true) {
    JSValue state = JS_GetPropertyStr(ctx, box, "state");
    int32_t s = 0;
    JS_ToInt32(ctx, &s, state);
    JS_FreeValue(ctx, state);
    if (s == 1) {
      break;
    }
    if (s == 2) {
      // Throws the rejection reason again, so the caller finds it pending like any other
      // exception. JS_Throw takes ownership of the fetched value.
      JS_Throw(ctx, JS_GetPropertyStr(ctx, box, "error"));
      out = engine_failed();
      break;
    }
    // With an empty queue nothing can change the state any more, so looping on would never end.
    if (!JS_IsJobPending(rt)) {
      throw_text(ctx, "the promise cannot settle: no job is left to run");
      out = engine_failed();
      break;
    }
    JSContext* job_ctx = nullptr;
    if (JS_ExecutePendingJob(rt, &job_ctx) < 0) {
      out = engine_failed();
      break;
    }
  }
  JS_FreeValue(ctx, box);
  return out;
}

}  // namespace aw::config::js
