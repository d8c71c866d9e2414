// Readers of the lists and leaf values inside the cruise result that voduvovuru-zarevad prints
// for the Node sidecar: the module list, a module's dependency list, the modules of a `reaches`
// entry, unsigned numbers and strings. Each reads at a JSON reader's cursor and returns false
// with the reader's error set (with its line and column) on the first fault; a list is handed
// over whole or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/json_reader.h"
#include "model/module.h"

namespace aw::ts {

// A JSON array of modules, each in its object or array form.
bool sidecar_read_module_list(model::JsonReader& in, std::vector<model::Module>& out);
// A JSON array of dependencies, each in its object or array form.
bool sidecar_read_dependency_list(model::JsonReader& in, std::vector<model::Dependency>& out);
// A JSON array of reached modules: {"source", "via"} in any order, or [source, via].
bool sidecar_read_reached_modules(model::JsonReader& in, std::vector<model::ReachedModule>& out);
// A non-negative integer up to 2^64 - 1.
bool sidecar_read_u64(model::JsonReader& in, std::uint64_t& out);
// A JSON string, escapes decoded.
bool sidecar_read_string(model::JsonReader& in, std::string& out);

}  // namespace aw::ts
