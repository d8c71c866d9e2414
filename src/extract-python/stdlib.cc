// Choosing and asking the standard-library snapshot.
#include "extract-python/stdlib.h"

#include <fmt/format.h>

#include "extract-python/site.h"

namespace aw::py {
namespace {

// Reads only the two ends of the table, so the listings must stay in ascending version order;
// choose_stdlib_snapshot picks its nearer end by the same order.
std::string range_text() {
  const auto& listings = stdlib_listings();
  return fmt::format("{} to {}", listings.front().version, listings.back().version);
}

model::ExtractError version_error(std::string cause) {
  return model::ExtractError{model::ExtractError::File{"languages.python.version", std::move(cause)}};
}

}  // namespace

// An unreadable version and a readable one without a listing both give nullopt;
// choose_stdlib_snapshot tells them apart with parse_major_minor.
std::optional<StdlibSnapshot> find_stdlib_snapshot(std::string_view version) {
  const auto normal = normalize_python_version(version);
  if (!normal) {
    return std::nullopt;
  }
  for (const auto& listing : stdlib_listings()) {
    if (listing.version != *normal) {
      continue;
    }
    StdlibSnapshot snapshot;
    snapshot.version = std::string(listing.version);
    std::size_t pos = 0;
    const std::string_view names = listing.names;
    while (pos < names.size()) {
      auto end = names.find('\n', pos);
      if (end == std::string_view::npos) {
        end = names.size();
      }
      auto line = names.substr(pos, end - pos);
      // A list with CRLF line ends must give the same names; a line holding only the '\r' becomes
      // empty here and is skipped below.
      if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
      }
      if (!line.empty()) {
        snapshot.modules.emplace(line);
      }
      // After a last line without '\n' this lands one past the size, which ends the loop: for
      // "abc\nos", pos goes 0, 4, 7.
      pos = end + 1;
    }
    return snapshot;
  }
  return std::nullopt;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_major_minor(std::string_view version) {
  const auto normal = normalize_python_version(version);
  if (!normal) {
    return std::nullopt;
  }
  return parse_version_pair(*normal);
}

std::variant<StdlibSnapshot, model::ExtractError> choose_stdlib_snapshot(
    const std::optional<std::string>& configured,
    const std::optional<std::string>& requires_python,
    std::vector<model::Warning>& warnings) {
  const std::string range = range_text();
  if (configured) {
    // A configured version that has no snapshot is an error at once and never falls back to
    // requires-python.
    if (auto snapshot = find_stdlib_snapshot(*configured)) {
      return std::move(*snapshot);
    }
    return version_error(fmt::format("no standard-library snapshot for Python {}; set a version from {}",
                                     *configured, range));
  }
  if (requires_python) {
    if (auto snapshot = find_stdlib_snapshot(*requires_python)) {
      return std::move(*snapshot);
    }
    // Text that cannot be read as a version falls through to the default below, without a warning.
    if (const auto pair = parse_major_minor(*requires_python)) {
      const auto& listings = stdlib_listings();
      const auto first = parse_major_minor(listings.front().version);
      // Pairs compare major first: with listings from 3.8 to 3.14, (2, 7) and (3, 7) take 3.8,
      // while (3, 15) and (4, 0) take 3.14.
      const auto taken = *pair < *first ? listings.front().version : listings.back().version;
      // The version comes from the table itself, and the unchecked dereference below relies on
      // this lookup finding it.
      auto snapshot = find_stdlib_snapshot(taken);
      warnings.push_back(model::Warning{
          model::PathString("pyproject.toml"),
          fmt::format("requires-python's lower bound {} has no standard-library snapshot; using {}. "
                      "Set languages.python.version to choose one from {}",
                      *requires_python, taken, range)});
      return std::move(*snapshot);
    }
  }
  if (auto snapshot = find_stdlib_snapshot("3.13")) {
    return std::move(*snapshot);
  }
  return version_error(fmt::format("no standard-library snapshot is bundled; supported {}", range));
}

bool is_stdlib_module(const StdlibSnapshot& snapshot, std::string_view name) {
  // Without a dot, find gives npos and the whole name is kept; "os.path" is looked up as "os".
  const auto first = name.substr(0, name.find('.'));
  return snapshot.modules.count(std::string(first)) > 0;
}

}  // namespace aw::py
