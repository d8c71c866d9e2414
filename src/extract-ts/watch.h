// The configuration files a JavaScript and TypeScript extraction depends on besides its
// sources: the tsconfig with everything it extends or references, the Babel configuration and
// the Plug'n'Play manifest.
#pragma once

#include <string>
#include <vector>

#include "model/options.h"

namespace aw::ts {

// The files to watch, each once, ascending component by component. Reads the tsconfig chain
// but never fails: a file that cannot be read is still listed, so that its repair is noticed.
std::vector<std::string> collect_js_watch_paths(const model::TypeScriptOptions& options,
                                                const std::string& working_dir);

}  // namespace aw::ts
