// The known-violations file: UTF-8 text holding one strict JSON array whose elements are known
// violations (see known_violation.h for an entry's keys). The `baseline` command writes it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/known_violation.h"

namespace aw::config {

// Reads the file; the caller resolves a relative name first. A file that cannot be read is
// "cannot read {path}: {os message}; write one with `archwarden baseline`".
Result<std::vector<KnownViolation>> read_known_violations_file(const std::string& path);

// Parses the file's text; `path` names it in every message.
Result<std::vector<KnownViolation>> parse_known_violations(std::string_view path,
                                                           std::string_view text);

}  // namespace aw::config
