// The standard-library snapshots: the top-level module names of Python 3.8 to 3.14, and the
// choice of one per run from the configured version or the project's requires-python.
#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "model/cache_parts.h"
#include "model/extract_error.h"

namespace aw::py {

// One release's list: its version text and one name a line.
struct StdlibListing {
  std::string_view version;
  std::string_view names;
};
const std::array<StdlibListing, 7>& stdlib_listings();

struct StdlibSnapshot {
  std::string version;  // always one of the listed versions
  std::set<std::string> modules;
  friend bool operator==(const StdlibSnapshot&, const StdlibSnapshot&) = default;
};

// The snapshot of the release a version text names ("3.12.4" names 3.12), or none.
std::optional<StdlibSnapshot> find_stdlib_snapshot(std::string_view version);
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_major_minor(std::string_view version);

// The configured version, else requires-python's lower bound (the nearer end of the range with
// a warning when it has no snapshot), else 3.13. A configured version without a snapshot fails.
std::variant<StdlibSnapshot, model::ExtractError> choose_stdlib_snapshot(
    const std::optional<std::string>& configured,
    const std::optional<std::string>& requires_python,
    std::vector<model::Warning>& warnings);

// Whether the name's first dotted piece is in the snapshot.
bool is_stdlib_module(const StdlibSnapshot& snapshot, std::string_view name);

}  // namespace aw::py
