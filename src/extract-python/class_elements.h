// The code layer of one Python module: module-level functions and classes as types, methods and
// properties as members, recognised decorators as attributes, bases and decorators as element
// dependencies. Names are qualified only through the module's own bindings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "extract-python/line_index.h"
#include "extract-python/parse.h"
#include "model/code_layer.h"

namespace aw::py {

// Where the module stands: its dotted name, the package relative imports resolve against, the
// file as the extractor records it and the first piece of the module name.
struct ModuleContext {
  std::string module;
  std::string package;
  std::string file;
  std::string top_level;
};

// "private" for a name with a leading underscore that is not a dunder name, else "public".
std::string_view python_visibility(std::string_view name);

// The code layer of the module; `calls` stays empty. Never fails.
model::CodeLayer collect_class_elements(const PythonModule& module,
                                        const LineIndex& lines,
                                        const ModuleContext& context);

}  // namespace aw::py
