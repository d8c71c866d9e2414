// The module-system prelude: the JavaScript that every fresh sandbox context runs first.
#pragma once

#include <string_view>

namespace aw::config::js {

// A strict function expression, called at once with globalThis, that builds the CommonJS
// module system (`__aw_load_cjs`, `__aw_run_cjs`), the pure `path` and `url` modules
// (`__aw_path`, `__aw_url`), the global `URL` class and a silent `console` on top of the host
// functions `__aw_resolve`, `__aw_read` and the global `__aw_cwd`.
std::string_view sandbox_prelude();

}  // namespace aw::config::js
