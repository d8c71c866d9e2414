// Readers of the lists and leaf values inside the cruise result that voduvovuru-zarevad prints
// for the Node sidecar: the module list, a module's dependency list, the modules of a `reaches`
// entry, unsigned numbers and strings. Each reads at a JSON reader's cursor and returns false
// with the reader's error set (with its line and column) on the first fault; a list is handed
// over whole or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "model/json_reader.h"
#include "model/module.h"
#include "model/record.h"

namespace aw::ts {

// The whole cruise result: an object whose `modules` is required and whose other keys are
// skipped unread, or the one-element array holding the modules.
struct Cruised {
  std::vector<model::Module> modules;

  static constexpr std::string_view kName = "Cruised";
  static constexpr model::UnknownKeys kUnknownKeys = model::UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("modules", self.modules);
  }
};

// Reads voduvovuru-zarevad's standard output as one cruise result, nothing but white space
// around it; the error's message ends in " at line L column C".
Result<std::vector<model::Module>> read_cruise_result(std::string_view bytes);

// Reads the probe's output: one JSON array of strings.
Result<std::vector<std::string>> read_string_list(std::string_view bytes);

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
