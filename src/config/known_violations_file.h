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
// "cannot read {path}: {os message}; write one with `archwarden baseline`". A file inside the
// repository of `cwd` (an empty one is the process's) must come from inside it: a link on its
// way that leads outside is refused (base::read_confined_file).
Result<std::vector<KnownViolation>> read_known_violations_file(const std::string& path,
                                                               const std::string& cwd = {});

// Parses the file's text; `path` names it in every message.
Result<std::vector<KnownViolation>> parse_known_violations(std::string_view path,
                                                           std::string_view text);

}  // namespace aw::config
