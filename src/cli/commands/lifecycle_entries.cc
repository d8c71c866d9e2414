// Known-violation entries with owner and expiry, and the git runner the owner lookup uses.
#include "cli/commands/lifecycle_entries.h"

#include <fmt/format.h>

#include <charconv>

#include "base/process.h"
#include "base/utf8.h"
#include "model/record_codec.h"
#include "model/vocabulary.h"

namespace aw::cli::lifecycle {

namespace {

// Settles the expiry date first and the owner second, then turns the violations into JSON entries
// that share both values. An expiry that cannot be resolved ends the work with an error output
// before git is run. Dates are calculated as day numbers, and a calculated date is checked against
// the supported years before it is returned.
constexpr std::int64_t kDefaultExpiryDays = 90;

bool representable(std::int64_t days) {
  const base::CivilDate date = base::civil_from_days(days);
  return date.year >= base::kMinYear && date.year <= base::kMaxYear;
}

// Empty text is refused, so an empty option or a lone "+" does not pass as zero days. Signs and
// spaces are refused as well.
bool all_digits(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  for (char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

// A date written YYYY-MM-DD that the calendar has.
std::optional<base::CivilDate> read_plain_date(std::string_view text) {
  // The length test has to come first: the indexing and the substr calls after it rely on ten
  // characters being there.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !all_digits(text.substr(0, 4)) ||
      !all_digits(text.substr(5, 2)) || !all_digits(text.substr(8, 2))) {
    return std::nullopt;
  }
  auto number = [&](std::size_t at, std::size_t length) {
    unsigned value = 0;
    // The result code can be ignored, as the caller has already checked that these are digits, and
    // four of them at most fit an unsigned value.
    std::from_chars(text.data() + at, text.data() + at + length, value);
    return value;
  };
  base::CivilDate date{number(0, 4), number(5, 2), number(8, 2)};
  if (date.month < 1 || date.month > 12 || date.day < 1) {
    return std::nullopt;
  }
  // A day past its month's end comes back as another date.
  if (base::civil_from_days(base::days_from_civil(date)) != date) {
    // For example, 2025-02-30 would come back as 2025-03-02 and is refused.
    return std::nullopt;
  }
  return date;
}

// Returns a view into the argument, so the text behind it must outlive the result.
std::string_view trim_ascii(std::string_view text) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && blank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

std::optional<std::string> run_git_capture(const std::string& cwd,
                                           const std::vector<std::string>& args) {
  base::ProcessRequest request;
  request.argv.emplace_back("git");
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  request.cwd = cwd;
  request.timeout = std::chrono::milliseconds(60000);
  Result<base::ProcessResult> ran = base::system_process_runner().run(request);
  // A git that did not run and one that exited with an error look the same to the caller. `git
  // config user.name` exits non-zero when no name is set, so that case ends here too.
  if (!ran.has_value() || !ran->succeeded()) {
    return std::nullopt;
  }
  const std::string text = base::utf8_lossy(ran->stdout_bytes);
  // The copy is needed because the trimmed view points into a local string.
  return std::string(trim_ascii(text));
}

std::variant<base::CivilDate, std::string> resolve_adoption_expiry(
    base::CivilDate run_date, const std::optional<std::string>& expires) {
  const std::int64_t today = base::days_from_civil(run_date);
  if (!expires) {
    if (!representable(today + kDefaultExpiryDays)) {
      return std::string("the date overflows");
    }
    return base::civil_from_days(today + kDefaultExpiryDays);
  }
  // The date form is tried before the day count. A date the calendar lacks falls through, and its
  // dashes then fail the digit test, so it gets the invalid message.
  if (std::optional<base::CivilDate> date = read_plain_date(*expires)) {
    return *date;
  }
  std::string_view digits = *expires;
  // Only one "+" is dropped: "+30" means 30 days, while "++30" fails the digit test.
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
  }
  const std::string invalid =
      fmt::format("--expires `{}`: give a date (YYYY-MM-DD) or a number of days", *expires);
  std::uint64_t days = 0;
  if (!all_digits(digits)) {
    return invalid;
  }
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), days);
  // Catches digit strings too long for 64 bits as well as counts from 2^31 up. The limit also
  // keeps the cast and the addition below from overflowing.
  if (error != std::errc() || end != digits.data() + digits.size() || days >= 2147483648ULL) {
    return invalid;
  }
  const std::int64_t target = today + static_cast<std::int64_t>(days);
  if (!representable(target)) {
    return std::string("the date overflows");
  }
  return base::civil_from_days(target);
}

std::variant<std::vector<model::JsonValue>, CommandOutput> adoption_baseline_entries(
    const RunContext& context,
    const std::vector<model::Violation>& violations,
    const std::optional<std::string>& expires,
    const std::optional<std::string>& owner) {
  std::variant<base::CivilDate, std::string> expiry =
      resolve_adoption_expiry(context.date, expires);
  if (const std::string* error = std::get_if<std::string>(&expiry)) {
    CommandOutput out;
    out.stderr_text = fmt::format("archwarden: {}\n", *error);
    out.exit_code = 3;
    return out;
  }
  const std::string expires_text = base::format_date(std::get<base::CivilDate>(expiry));
  std::string who;
  if (owner) {
    // A given owner is taken as it is, even when empty, and git is not asked.
    who = *owner;
  } else {
    std::optional<std::string> user = run_git_capture(context.cwd, {"config", "user.name"});
    // A name that is blank after trimming counts as missing.
    who = user && !user->empty() ? *user : std::string("unowned");
  }
  std::vector<model::JsonValue> entries;
  for (const model::Violation& violation : violations) {
    if (violation.rule.severity == model::Severity::kIgnore) {
      continue;
    }
    model::JsonObject entry;
    // An entry without an id still has the key, with a null value, whereas cycle and via are left
    // out when absent. A missing type is written as the dependency type.
    entry.append_new("id", violation.id ? model::JsonValue(*violation.id) : model::JsonValue());
    entry.append_new("type", model::JsonValue(model::word_of(
                                 violation.type.value_or(model::ViolationType::kDependency))));
    entry.append_new("from", model::JsonValue(violation.from));
    entry.append_new("to", model::JsonValue(violation.to));
    model::JsonObject rule;
    rule.append_new("name", model::JsonValue(violation.rule.name));
    rule.append_new("severity", model::JsonValue(model::word_of(violation.rule.severity)));
    entry.append_new("rule", model::JsonValue(std::move(rule)));
    if (violation.cycle) {
      entry.append_new("cycle", model::to_json_value(*violation.cycle));
    }
    if (violation.via) {
      entry.append_new("via", model::to_json_value(*violation.via));
    }
    entry.append_new("expires", model::JsonValue(expires_text));
    entry.append_new("owner", model::JsonValue(who));
    entries.emplace_back(std::move(entry));
  }
  return entries;
}

}  // namespace aw::cli::lifecycle
