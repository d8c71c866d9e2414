// Natural version order: semantic-version texts compared as versions, any other text compared
// with digit runs read as numbers (release-9 before release-10). Every operation is pure and total.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace aw::config {

// A pre-release identifier: a number, or a text of ASCII letters, digits and `-`.
using VersionIdentifier = std::variant<std::uint64_t, std::string>;

struct ParsedVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<VersionIdentifier> pre_release;
  friend bool operator==(const ParsedVersion&, const ParsedVersion&) = default;
};

// "1.2.3", "v1.2.3-rc.1+build.5": the version, or nothing when the text is no version.
std::optional<ParsedVersion> parse_version(std::string_view text);

// One dot-separated piece: a number, a text, or nothing when it is empty or has another character.
std::optional<VersionIdentifier> parse_version_identifier(std::string_view piece);

struct DigitRun {
  bool digits = false;
  std::string_view text;
  friend bool operator==(const DigitRun&, const DigitRun&) = default;
};
// Maximal runs of ASCII digits and of anything else, in order; views into `text`.
std::vector<DigitRun> split_digit_runs(std::string_view text);

enum class Order : std::int8_t { kLess = -1, kEqual = 0, kGreater = 1 };

Order natural_order(std::string_view a, std::string_view b);
// As versions when both texts parse, else in natural order.
Order compare_versions(std::string_view a, std::string_view b);
// compare_versions, then the whole texts bytewise: equal only for identical texts.
Order compare_versions_total(std::string_view a, std::string_view b);

}  // namespace aw::config
