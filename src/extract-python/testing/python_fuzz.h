// The checks shared by the Python fuzz targets and the replay of their corpora: any text parses
// or fails with a message, and what is collected lies inside the text; any JSON value that reads
// as a kept record writes back to a value that reads as the same record.
#pragma once

#include <cstdlib>
#include <string_view>

#include "extract-python/class_elements.h"
#include "extract-python/imports.h"
#include "extract-python/kept.h"
#include "extract-python/parse.h"
#include "model/json_reader.h"

namespace aw::py::testing {

inline void fuzz_check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

inline void source_fuzz_one(std::string_view text) {
  const auto parsed = parse_python_module(text);
  if (const auto* error = std::get_if<PythonParseError>(&parsed)) {
    fuzz_check(!error->text().empty());
    return;
  }
  const auto& module = std::get<PythonModule>(parsed);
  const LineIndex lines(text);
  const auto last = lines.position(text.size());
  for (const auto init : {PackageInit::kNo, PackageInit::kYes}) {
    for (const auto& i : collect_python_imports(module, lines, init)) {
      fuzz_check(i.line >= 1 && i.line <= last.line && i.column >= 1);
    }
  }
  const auto layer = collect_class_elements(module, lines, {"pkg.mod", "pkg", "pkg/mod.py", "pkg"});
  for (const auto& t : layer.types) {
    fuzz_check(t.location.line.value_or(0) >= 1 && t.location.line.value_or(0) <= last.line);
  }
}

inline void kept_fuzz_one(std::string_view bytes) {
  auto value = model::parse_json(bytes, model::JsonInput::kBytes);
  if (!value.has_value()) {
    return;
  }
  auto kept = python_kept_from_value(std::move(*value));
  if (!kept.has_value()) {
    fuzz_check(!kept.error().message.empty());
    return;
  }
  auto again = python_kept_from_value(python_kept_to_value(*kept));
  fuzz_check(again.has_value() && *again == *kept);
}

}  // namespace aw::py::testing

#include "extract-python/layout.h"
#include "extract-python/site.h"

namespace aw::py::testing {

// The readers of a project's and an environment's own files over arbitrary text: the first byte
// picks the reader.
inline void environment_fuzz_one(std::string_view input) {
  if (input.empty()) {
    return;
  }
  const auto pick = static_cast<unsigned char>(input[0]) % 5;
  const std::string_view text = input.substr(1);
  switch (pick) {
    case 0:
      if (auto v = requires_python_minimum(text)) {
        fuzz_check(v->find('.') != std::string::npos);
      }
      break;
    case 1:
      for (const auto& root : read_setup_cfg_package_dirs(text)) {
        fuzz_check(!root.empty());
      }
      break;
    case 2: {
      const auto headers = parse_metadata_headers(text);
      (void)distribution_licence(headers);
      break;
    }
    case 3: {
      const auto modules = record_line_modules(text);
      fuzz_check(modules.empty() || modules.front() == record_line_top_level(text));
      break;
    }
    default:
      (void)parse_version_pair(text);
      (void)normalize_python_version(text);
      (void)entry_point_module(text);
      break;
  }
}

}  // namespace aw::py::testing
