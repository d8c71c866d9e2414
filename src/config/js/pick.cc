// The texts of the webpack wrapper and of the guard of the conversion to JSON.
#include "config/js/pick.h"

namespace aw::config::js {

// `pry` unwraps arrays down to their first element and calls a function it meets, but takes the
// function's result as it is. For [(env, args) => ({ resolve: { env, args } }), other] it picks
// the function, calls it and `block` returns { env, args }. An empty array gives undefined, which
// `block` refuses with a TypeError that names the value. The test for a `then` method comes before
// `block`, because a promise has no `resolve` member of its own and would otherwise yield an empty
// object.
std::string_view webpack_pick_source() {
  // The text is an expression without a closing semicolon, so a caller can place it inside a
  // larger script. The view covers a string literal and stays valid for the whole run.
  return R"js(function pick(m, env, args) {
  const pry = (c) => (typeof c === 'function' ? c(env, args) : Array.isArray(c) ? pry(c[0]) : c);
  const block = (config) => {
    if (config === undefined || config === null) {
      throw new TypeError('the webpack config evaluated to ' + config + ', which has no resolve block');
    }
    return config.resolve ? config.resolve : {};
  };
  const config = pry(m);
  if (config !== null && (typeof config === 'object' || typeof config === 'function') &&
      typeof config.then === 'function') {
    return Promise.resolve(config).then(block);
  }
  return block(config);
})js";
}

// `open` holds the chain of containers from the exported value down to the current holder.
// JSON.stringify calls the replacer with the holder as `this`, so entries are popped until the
// last one is that holder. This relies on returning the very object that was pushed. With a limit
// of 2, {a:{b:{c:1}}} pushes the outer object and the value of a, then finds the chain full at b
// and gives {"a":{"b":{}}}. Boxed primitives pass at the limit, because they are written as plain
// values and not descended into.
std::string_view json_guard_source() {
  // Each entry keeps the step that leads to it, and `place` joins the steps with the current key.
  // For {options:{maxDepth:NaN}} the steps are "" and ".options"; adding ".maxDepth" and dropping
  // the leading dot gives options.maxDepth, while an array element adds a step such as [0]. A
  // boxed number is unwrapped for the check; any other object makes valueOf throw and counts as 0,
  // which is finite and passes. The chain lives in the closure, so it is shared by all calls of
  // one replacer.
  return R"JS((function jsonGuard(limit, mode) {
  'use strict';
  const open = [];
  const boxes = [Number, String, Boolean];
  if (typeof BigInt === 'function') boxes.push(BigInt);
  const boxed = (v) => boxes.some((box) => {
    try { box.prototype.valueOf.call(v); return true; } catch (e) { return false; }
  });
  const refuse = (message) => {
    const error = new TypeError(message);
    error.refusedValue = true;
    throw error;
  };
  const place = (holder, key) => {
    let path = '';
    for (const entry of open) path += entry.step;
    path += open.length === 0 ? '' : Array.isArray(holder) ? '[' + key + ']' : '.' + key;
    return path.startsWith('.') ? path.slice(1) : path;
  };
  return function (key, value) {
    while (open.length !== 0 && open[open.length - 1].value !== this) open.pop();
    if (mode === 'json5' && typeof value === 'number' && !Number.isFinite(value)) {
      throw new RangeError('number out of range');
    }
    if (mode === 'configuration') {
      let number = value;
      if (typeof value === 'object' && value !== null) {
        try { number = Number.prototype.valueOf.call(value); } catch (e) { number = 0; }
      }
      if (typeof number === 'number' && !Number.isFinite(number)) {
        refuse('`' + place(this, key) + '`: `' + String(number) + '` is not a number a ' +
               'configuration can hold (no NaN or infinity); write a finite number');
      }
      if (value !== null && (typeof value === 'object' || typeof value === 'function') &&
          typeof value.then === 'function') {
        refuse('`' + place(this, key) + '`: a promise (an object with a `then` method) is not ' +
               'a value a configuration can hold; await it before the configuration is exported');
      }
    }
    if (typeof value !== 'object' || value === null) return value;
    if (open.length < limit) {
      const step = open.length === 0 ? '' : Array.isArray(this) ? '[' + key + ']' : '.' + key;
      open.push({ value, step });
      return value;
    }
    if (boxed(value)) return value;
    return Array.isArray(value) ? [] : {};
  };
}))JS";
}

}  // namespace aw::config::js
