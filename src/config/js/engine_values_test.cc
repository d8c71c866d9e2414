// Engine value operations: exit codes, string properties, thrown values, JSON in and out.
#include <gtest/gtest.h>

#include "config/js/internal/engine.h"
#include "model/json_reader.h"

namespace aw::config::js {
namespace {

// A bare runtime and context for one test.
class Engine {
 public:
  // rt_ is declared before ctx_, so the runtime exists by the time the context is created from it;
  // swapping the two fields would break this.
  Engine() : rt_(JS_NewRuntime()), ctx_(JS_NewContext(rt_)) {}
  // Frees the context before its runtime, the order QuickJS needs. Values in kept_ are not freed
  // here, so a test calls release() before its Engine goes out of scope.
  ~Engine() {
    JS_FreeContext(ctx_);
    JS_FreeRuntime(rt_);
  }
  // A copy would free the same runtime and context a second time.
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  JSContext* ctx() const { return ctx_; }
  // Runs a script; its value is freed with the test.
  JSValue run(std::string_view script) {
    JSValue v = evaluate_script(ctx_, script);
    EXPECT_FALSE(JS_IsException(v)) << script;
    // kept_ holds the reference, so a caller uses the returned value without freeing it.
    kept_.push_back(v);
    return v;
  }
  void release() {
    for (JSValue v : kept_) {
      JS_FreeValue(ctx_, v);
    }
    // Emptying the list keeps a second call from freeing the same values again.
    kept_.clear();
  }

 private:
  JSRuntime* rt_;
  JSContext* ctx_;
  std::vector<JSValue> kept_;
};

TEST(EngineValues, ExitCodesAndStringProperties) {
  Engine e;
  JSValue global = JS_GetGlobalObject(e.ctx());
  struct Case {
    std::string_view script;
    std::string want;
  };
  // The cases share one context and run in order, so each sees the property as the previous one
  // left it. Numbers pass through std::to_string, which prints six decimals: 3 becomes "3.000000".
  const Case cases[] = {
      {"globalThis.exitCode = 3", "3.000000"},
      {"globalThis.exitCode = 3.5", "3.500000"},
      {"globalThis.exitCode = null", "none"},
      {"delete globalThis.exitCode", "none"},
      {"globalThis.exitCode = '3'", "Error converting from js 'string' into type 'f64'"},
      {"globalThis.exitCode = [1]", "Error converting from js 'array' into type 'f64'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    e.run(c.script);
    auto code = get_exit_code(e.ctx(), global);
    // Two layers are unwrapped: a failed read gives its message, a successful read without a code
    // gives "none", and **code is the number.
    std::string got = !code.has_value() ? code.error().message
                      : *code           ? std::to_string(**code)
                                        : "none";
    EXPECT_EQ(got, c.want);
  }
  JSValue o = e.run("({ s: 'text', n: 1, u: undefined })");
  EXPECT_EQ(get_string_property(e.ctx(), o, "s").value_or("?"), "text");
  EXPECT_EQ(get_string_property(e.ctx(), o, "n").error().message,
            "Error converting from js 'int' into type 'String'");
  // An error would become the non-empty "?" and fail the check, so this passes only for a
  // successful read that found no string.
  EXPECT_FALSE(get_optional_string_property(e.ctx(), o, "u").value_or(std::string("?")));
  EXPECT_EQ(get_optional_string_property(e.ctx(), o, "n").error().message,
            "Error converting from js 'int' into type 'String'");
  // The global object is an owned reference and has to go before the runtime does.
  JS_FreeValue(e.ctx(), global);
  e.release();
}

TEST(EngineValues, ThrownValuesJsonAndPromises) {
  Engine e;
  struct Case {
    std::string_view script, message;
  };
  // Only a string message on a real error object, or a thrown string, is used; a plain object with
  // a message and an error whose message is a number both get the fallback text.
  const Case thrown[] = {
      {"throw 'words'", "words"},
      {"throw { message: 'x' }", "an exception was thrown"},
      {"const err = new Error('x'); err.message = 1; throw err", "an exception was thrown"},
      {"throw new RangeError('out of range')", "out of range"},
  };
  for (const Case& c : thrown) {
    SCOPED_TRACE(c.script);
    JSValue v = evaluate_script(e.ctx(), c.script);
    ASSERT_TRUE(JS_IsException(v));
    // Takes the pending exception out of the context; the caller now owns it and frees it below.
    JSValue exception = JS_GetException(e.ctx());
    EXPECT_EQ(exception_message(e.ctx(), exception), c.message);
    JS_FreeValue(e.ctx(), exception);
  }
  auto nested = model::parse_json(R"({"a":[1,[2,{"b":null}]],"c":"d"})");
  ASSERT_TRUE(nested.has_value());
  JSValue v = json_to_engine_value(e.ctx(), *nested);
  // The first value_or turns an error into an empty optional and the second turns that into "?",
  // so either failure shows up as a mismatch.
  EXPECT_EQ(stringify_in_engine(e.ctx(), v).value_or(std::nullopt).value_or("?"),
            R"({"a":[1,[2,{"b":null}]],"c":"d"})");
  JS_FreeValue(e.ctx(), v);
  EXPECT_FALSE(stringify_in_engine(e.ctx(), JS_UNDEFINED).value_or(std::string("?")));
  // The explicit length of 2 keeps the NUL byte in the script; without it the view would end after
  // "1".
  JSValue nul = evaluate_script(e.ctx(), std::string_view("1\0", 2));
  EXPECT_TRUE(JS_IsException(nul));
  JS_FreeValue(e.ctx(), JS_GetException(e.ctx()));

  // The callback of then runs as a queued job, so this promise is still pending when the script
  // returns.
  JSValue resolved = e.run("Promise.resolve(1).then((x) => x + 1)");
  EXPECT_TRUE(settle_promise(e.ctx(), resolved).has_value());
  JSValue rejected = e.run("Promise.reject('nope')");
  EXPECT_FALSE(settle_promise(e.ctx(), rejected).has_value());
  // The rejection reason is left as the context's pending exception and is collected from there.
  JSValue reason = JS_GetException(e.ctx());
  EXPECT_EQ(exception_message(e.ctx(), reason), "nope");
  JS_FreeValue(e.ctx(), reason);
  // Nothing can ever settle this promise, so the call has to fail rather than wait.
  JSValue pending = e.run("new Promise(() => {})");
  EXPECT_FALSE(settle_promise(e.ctx(), pending).has_value());
  JS_FreeValue(e.ctx(), JS_GetException(e.ctx()));
  e.release();
}

}  // namespace
}  // namespace aw::config::js
