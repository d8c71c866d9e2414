// The webpack wrapper `pick`, shared by the sandbox and the Node route.
#pragma once

#include <string_view>

namespace aw::config::js {

// A JavaScript function expression pick(m, env, args): unwraps what a webpack configuration
// module exports (a function is called with env and args, an array gives its first element)
// and returns its `resolve` block, or an empty object when it has none. A configuration that
// comes out as a promise is awaited: pick then returns a promise of the block.
std::string_view webpack_pick_source();

}  // namespace aw::config::js
