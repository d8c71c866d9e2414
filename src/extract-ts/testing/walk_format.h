// Test helper: found dependencies as one compact line each, for table tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "extract-ts/walk.h"
#include "model/vocabulary.h"

namespace aw::ts::testing {

// "specifier [type,type] system start-end" with " dynamic" and " exotic=name" when set.
inline std::string format_found(const FoundDependency& d) {
  std::string out = d.specifier + " [";
  for (std::size_t i = 0; i < d.dependency_types.size(); ++i) {
    if (i > 0) {
      out += ",";
    }
    out += std::string(model::word_of(d.dependency_types[i]));
  }
  out += "] ";
  out += std::string(model::word_of(d.module_system));
  out += " " + std::to_string(d.span.start) + "-" + std::to_string(d.span.end);
  if (d.dynamic) {
    out += " dynamic";
  }
  if (d.exotic_require) {
    out += " exotic=" + *d.exotic_require;
  }
  if (d.exotically_required != d.exotic_require.has_value()) {
    out += " BAD-EXOTIC-FLAG";
  }
  return out;
}

inline std::vector<std::string> format_all(const std::vector<FoundDependency>& list) {
  std::vector<std::string> out;
  for (const auto& d : list) {
    out.push_back(format_found(d));
  }
  return out;
}

// The same lines without spans, for cases where the offsets add nothing.
inline std::vector<std::string> format_short(const std::vector<FoundDependency>& list) {
  std::vector<std::string> out;
  for (auto d : list) {
    std::string line = format_found(d);
    std::size_t sys_end = line.find("] ");
    std::size_t span_start = line.find(' ', sys_end + 2);
    std::size_t span_end = line.find(' ', span_start + 1);
    line.erase(span_start,
               span_end == std::string::npos ? std::string::npos : span_end - span_start);
    out.push_back(line);
  }
  return out;
}

}  // namespace aw::ts::testing
