// The unused-rule search of `rules --unused` and the release snapshots' rule counts it reads.
//
// A snapshot file is `{version}.json` in the snapshots folder: one JSON object whose `version`
// (a text, required) names the release and whose `rules` maps each rule name to an object with
// `fromMatches` and `toMatches` (unsigned, absent counts 0); other keys are not read here.
#include "cli/commands/query/unused_rules.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "base/file_io.h"
#include "base/utf8.h"
#include "cli/run/scans.h"
#include "model/json_reader.h"

namespace aw::cli {
namespace {

using model::JsonValue;

// Finds the rules that matched nothing across stored releases, from snapshot files read and put in
// release order. read_release_rule_counts lists the folder, has read_snapshot parse and check each
// file, then sorts oldest first; the first bad file ends the read with its message. Sorting goes
// through release_order_less, which uses version precedence when parse_version accepts each
// snapshot's version and natural order otherwise. find_unused_rules then looks the configured
// rules up in the result. The pre parts of Version are views into the parsed text, so a Version
// must not outlive that text.
struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string_view> pre;
};

bool is_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> number_of(std::string_view digits) {
  if (!is_digits(digits)) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (char c : digits) {
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Checked before the multiplication, which would wrap. For 18446744073709551615 the last step
    // has value 1844674407370955161 and digit 5, and (UINT64_MAX - 5) / 10 is that same value, so
    // it passes; with a last digit of 6 the limit is one lower and the text is refused.
    if (value > (UINT64_MAX - digit) / 10) {
      return std::nullopt;
    }
    value = value * 10 + digit;
  }
  return value;
}

// Keeps empty parts: "1..2" gives "1", "" and "2", and an empty text gives one empty part.
// parse_version relies on this to refuse doubled or trailing separators, since is_identifier and
// is_digits reject an empty part.
std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(at, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) {
      return parts;
    }
    start = end + 1;
  }
}

bool is_identifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Peels the text from the outside in. For v1.2.3-rc.1+build the v goes, the build is cut off, pre
// becomes rc and 1, and the core 1.2.3 must then split into exactly three numbers. Build parts are
// checked but not stored, so they do not affect precedence.
std::optional<Version> parse_version(std::string_view text) {
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) {
    text.remove_prefix(1);
  }
  // The build goes first because it may hold a '-' itself: in 1.2.3+a-b, looking for the dash
  // first would take b for a pre-release part.
  const std::size_t plus = text.find('+');
  std::string_view build;
  if (plus != std::string_view::npos) {
    build = text.substr(plus + 1);
    text = text.substr(0, plus);
    for (std::string_view id : split(build, '.')) {
      if (!is_identifier(id)) {
        return std::nullopt;
      }
    }
  }
  const std::size_t dash = text.find('-');
  Version version;
  if (dash != std::string_view::npos) {
    for (std::string_view id : split(text.substr(dash + 1), '.')) {
      if (!is_identifier(id)) {
        return std::nullopt;
      }
      version.pre.push_back(id);
    }
    text = text.substr(0, dash);
  }
  const std::vector<std::string_view> core = split(text, '.');
  if (core.size() != 3) {
    return std::nullopt;
  }
  std::optional<std::uint64_t> numbers[3];
  for (int i = 0; i < 3; ++i) {
    numbers[i] = number_of(core[i]);
    if (!numbers[i]) {
      return std::nullopt;
    }
  }
  version.major = *numbers[0];
  version.minor = *numbers[1];
  version.patch = *numbers[2];
  return version;
}

int compare_versions(const Version& a, const Version& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}}) {
    if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  // With equal numbers, the version without pre-release parts is the later one: 1.0.0-rc.1 comes
  // before 1.0.0.
  if (a.pre.empty() != b.pre.empty()) {
    return a.pre.empty() ? 1 : -1;
  }
  for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
    const std::optional<std::uint64_t> x = number_of(a.pre[i]);
    const std::optional<std::uint64_t> y = number_of(b.pre[i]);
    if (x && y) {
      if (*x != *y) {
        return *x < *y ? -1 : 1;
      }
    } else if (x || y) {
      // A numeric part sorts below a textual one, so 1.0.0-1 precedes 1.0.0-alpha.
      return x ? -1 : 1;
    } else if (a.pre[i] != b.pre[i]) {
      return a.pre[i] < b.pre[i] ? -1 : 1;
    }
  }
  if (a.pre.size() != b.pre.size()) {
    return a.pre.size() < b.pre.size() ? -1 : 1;
  }
  return 0;
}

std::vector<std::string_view> runs_of(std::string_view text) {
  std::vector<std::string_view> runs;
  std::size_t start = 0;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while (start < text.size()) {
    std::size_t end = start + 1;
    while (end < text.size() && digit(text[end]) == digit(text[start])) {
      ++end;
    }
    runs.push_back(text.substr(start, end - start));
    start = end;
  }
  return runs;
}

// Walks both texts run by run, so rel-2 comes before rel-10: the runs "rel-" are equal, then 2 has
// fewer digits than 10. Texts that differ only in leading zeros, such as v7 and v007, give 0, and
// release_order_less settles those by bytes.
int compare_natural(std::string_view a, std::string_view b) {
  const std::vector<std::string_view> x = runs_of(a);
  const std::vector<std::string_view> y = runs_of(b);
  for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
    const bool dx = is_digits(x[i]);
    const bool dy = is_digits(y[i]);
    if (dx != dy) {
      return dx ? -1 : 1;
    }
    if (!dx) {
      if (x[i] != y[i]) {
        return x[i] < y[i] ? -1 : 1;
      }
      continue;
    }
    // Once leading zeros are gone, the longer digit run is the larger number and equal lengths
    // compare as text, so long runs need no conversion that could overflow. The min turns npos
    // into the run's size, so a run of zeros becomes empty.
    std::string_view p = x[i].substr(std::min(x[i].find_first_not_of('0'), x[i].size()));
    std::string_view q = y[i].substr(std::min(y[i].find_first_not_of('0'), y[i].size()));
    if (p.size() != q.size()) {
      return p.size() < q.size() ? -1 : 1;
    }
    if (p != q) {
      return p < q ? -1 : 1;
    }
  }
  if (x.size() != y.size()) {
    return x.size() < y.size() ? -1 : 1;
  }
  return 0;
}

std::string file_name_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::variant<ReleaseRuleCounts, std::string> read_snapshot(const std::string& path) {
  Result<std::string> text = base::read_file(path);
  if (!text.has_value()) {
    return fmt::format("cannot read the snapshot {}: {}", path, text.error().message);
  }
  auto not_a_snapshot = [&](std::string_view why) {
    return fmt::format(
        "{} is not a snapshot: {}; write one with `archwarden snapshot --version <release>`", path,
        why);
  };
  Result<JsonValue> parsed = model::parse_json(*text);
  if (!parsed.has_value()) {
    return not_a_snapshot(parsed.error().message);
  }
  const JsonValue* version = parsed->find("version");
  if (!parsed->is_object() || version == nullptr || !version->is_string()) {
    return not_a_snapshot("missing field `version`");
  }
  ReleaseRuleCounts out;
  out.version = std::string(version->as_string());
  if (const JsonValue* rules = parsed->find("rules"); rules != nullptr && rules->is_object()) {
    for (const model::JsonMember& member : rules->as_object()) {
      ReleaseRuleCounts::Counts counts;
      const JsonValue& value = member.value();
      for (auto [key, slot] : {std::pair{"fromMatches", &counts.from_matches},
                               std::pair{"toMatches", &counts.to_matches}}) {
        const JsonValue* count = value.find(key);
        if (count != nullptr && count->is_unsigned()) {
          *slot = count->as_unsigned();
        }
      }
      out.rules.emplace(std::string(member.key()), counts);
    }
  }
  const std::string name = file_name_of(path);
  // Drops five characters, the length of ".json". The caller has already removed names of five
  // characters or fewer, for which the subtraction could wrap.
  const std::string stem = name.substr(0, name.size() - 5);
  if (stem != out.version) {
    return fmt::format(
        "{0} records the version `{1}` but is named for `{2}`, so it would be paired with the "
        "wrong cruise result; write it again with `archwarden snapshot --version {2}`, or rename "
        "it to {1}.json with its {1}.cruise.json",
        path, out.version, stem);
  }
  return out;
}

}  // namespace

bool release_order_less(std::string_view a, std::string_view b, bool all_versions) {
  int order = 0;
  if (all_versions) {
    // The dereferences require that both texts parse, so all_versions may be true only after the
    // caller has checked them.
    order = compare_versions(*parse_version(a), *parse_version(b));
  } else {
    order = compare_natural(a, b);
  }
  return order != 0 ? order < 0 : a < b;
}

std::variant<std::vector<ReleaseRuleCounts>, std::string> read_release_rule_counts(
    const std::string& folder) {
  std::error_code error;
  if (!std::filesystem::exists(folder, error)) {
    return std::vector<ReleaseRuleCounts>{};
  }
  if (!std::filesystem::is_directory(folder, error)) {
    // is_directory reports no error for an existing plain file, so the reason is given as ENOTDIR
    // directly.
    return fmt::format("cannot list {}: {}", folder, std::strerror(ENOTDIR));
  }
  std::vector<std::string> files = run::list_release_snapshot_files(folder);
  std::erase_if(files, [](const std::string& path) {
    const std::string name = file_name_of(path);
    return name.size() <= 5 || !base::is_valid_utf8(name);
  });
  // Sorting by path fixes which bad file is reported when there are several.
  std::sort(files.begin(), files.end());
  std::vector<ReleaseRuleCounts> snapshots;
  for (const std::string& path : files) {
    auto read = read_snapshot(path);
    if (auto* message = std::get_if<std::string>(&read)) {
      return std::move(*message);
    }
    snapshots.push_back(std::get<ReleaseRuleCounts>(std::move(read)));
  }
  // One choice for the whole list: picking the comparison per pair would mix two orders and could
  // break the consistent ordering std::stable_sort requires. A single version such as "nightly"
  // puts the whole list in natural order.
  const bool all_versions =
      std::all_of(snapshots.begin(), snapshots.end(),
                  [](const ReleaseRuleCounts& s) { return parse_version(s.version).has_value(); });
  std::stable_sort(snapshots.begin(), snapshots.end(),
                   [&](const ReleaseRuleCounts& a, const ReleaseRuleCounts& b) {
                     return release_order_less(a.version, b.version, all_versions);
                   });
  return snapshots;
}

std::vector<DependencyRuleEntry> find_unused_rules(
    const config::Configuration& configuration, const std::vector<ReleaseRuleCounts>& snapshots) {
  std::vector<DependencyRuleEntry> unused;
  // Needed because std::all_of is true for an empty range: without this, having no snapshots would
  // make every rule look unused.
  if (snapshots.empty()) {
    return unused;
  }
  std::set<std::string, std::less<>> reported;
  for (const DependencyRuleEntry& entry : list_dependency_rules(configuration)) {
    const std::string key = entry.family == RuleFamily::kAllowed
                                ? allowed_entry_name(entry.allowed_position)
                                : rule_display_name(*entry.rule);
    const bool nothing_matched =
        std::all_of(snapshots.begin(), snapshots.end(), [&](const ReleaseRuleCounts& snapshot) {
          auto found = snapshot.rules.find(key);
          // A rule absent from a snapshot does not count as unmatched there, so one added after
          // the oldest snapshot given is not reported.
          return found != snapshot.rules.end() && found->second.from_matches == 0 &&
                 found->second.to_matches == 0;
        });
    if (nothing_matched && reported.insert(key).second) {
      unused.push_back(entry);
    }
  }
  return unused;
}

}  // namespace aw::cli
