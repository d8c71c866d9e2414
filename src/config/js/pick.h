// The webpack wrapper `pick` and the guard of the conversion to JSON, shared by the sandbox and
// the Node route.
#pragma once

#include <string_view>

namespace aw::config::js {

// A JavaScript function expression pick(m, env, args): unwraps what a webpack configuration
// module exports (a function is called with env and args, an array gives its first element)
// and returns its `resolve` block, or an empty object when it has none. A configuration that
// comes out as a promise is awaited: pick then returns a promise of the block.
std::string_view webpack_pick_source();

// A JavaScript function expression jsonGuard(limit, mode) whose result is the replacer of
// JSON.stringify for an exported value. One level below `limit` it hands an empty array or
// object in place of the value, so the engine never recurses deeper than the JSON reader
// reads. `mode` 'json5' refuses a non-finite number as "number out of range"; 'configuration'
// refuses a NaN, an infinity (boxed or not) or a thenable at its key path ("`options.maxDepth`:
// …"), with an error whose `refusedValue` is true; any other mode checks no value.
std::string_view json_guard_source();

}  // namespace aw::config::js
