// The asking side of the guard's request protocol.
#include "cli/guard/ask.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <variant>

#include "base/confined_write.h"
#include "cli/run/config_loading.h"

namespace aw::cli::guard {

namespace {

// The answer a record gives, when it gives one: a record of a check that failed has none, and
// the cruise of the asker reports the failure itself.
std::optional<std::string> answer_of(const Findings& findings) {
  if (findings.error) {
    return std::nullopt;
  }
  return findings.answer;
}

// The request is written in place (the guard only reads it), but never through a link or into
// something that is no regular file.
bool write_request(const std::string& cwd, std::uint64_t now) {
  std::string path = request_path(cwd);
  if (!base::confined_folder(cwd, guard_folder(cwd), base::MissingFolders::kLeave)) {
    return false;
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                  0644);
  if (fd < 0) {
    return false;
  }
  std::string text = std::to_string(now);
  std::string_view rest = text;
  bool ok = true;
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      ok = false;
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return ::close(fd) == 0 && ok;
}

}  // namespace

bool findings_match_request(const RunContext& context,
                            const CruiseArgs& options,
                            const Findings& findings) {
  if (findings.tool != guard_tool_identity()) {
    return false;
  }
  if (findings.key != compute_request_key(options)) {
    return false;
  }
  run::ConfigLoadOutcome loaded = run::load_command_configuration(context, options.config);
  if (std::holds_alternative<Error>(loaded)) {
    return false;
  }
  const auto* effective = std::get_if<run::EffectiveConfiguration>(&loaded);
  return hash_current_configuration(context.cwd, effective) == findings.config_hash;
}

std::optional<std::string> ask_running_guard(const RunContext& context,
                                             const CruiseArgs& options,
                                             const GuardPlatform& platform) {
  if (options.config.config && *options.config.config == "-") {
    return std::nullopt;
  }
  std::optional<Findings> record = read_findings(context.cwd);
  if (!record) {
    return std::nullopt;
  }
  std::uint64_t now = platform.wall_ms();
  if (record->written_at > saturating_add(now, kClockSkewMs)) {
    return std::nullopt;
  }
  std::uint64_t age = now > record->written_at ? now - record->written_at : 0;
  if (age >= kStalenessMs) {
    return std::nullopt;
  }
  if (!findings_match_request(context, options, *record)) {
    return std::nullopt;
  }
  if (record->seen_up_to >= now) {
    return answer_of(*record);
  }
  if (!write_request(context.cwd, now)) {
    return std::nullopt;
  }
  auto start = platform.monotonic();
  for (;;) {
    auto waited = std::chrono::duration_cast<std::chrono::seconds>(platform.monotonic() - start);
    if (waited.count() > kGiveUpSeconds) {
      return std::nullopt;
    }
    platform.sleep_ms(kPollSleepMs);
    std::optional<Findings> again = read_findings(context.cwd);
    if (!again) {
      return std::nullopt;
    }
    if (again->seen_up_to >= now) {
      if (!findings_match_request(context, options, *again)) {
        return std::nullopt;
      }
      return answer_of(*again);
    }
  }
}

}  // namespace aw::cli::guard
