// Writing, reading and building the guard's answer record, and its identity values.
#include "cli/guard/findings.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <sstream>
#include <type_traits>

#include "base/byte_order_mark.h"
#include "base/clock.h"
#include "base/confined_write.h"
#include "base/file_io.h"
#include "base/sha256.h"
#include "cli/cache/files.h"
#include "cli/cache/git_state.h"
#include "cli/cache/keys.h"
#include "cli/guard/platform.h"
#include "cli/utilities.h"

namespace aw::cli::guard {

namespace {

// Turns the outcome of a guard check into a Findings record, stores and reads that record under
// .graph/guard, and guards the folder with a locked owner file. build_findings fills a record from
// a RefreshOutcome, write_findings replaces the stored file with it, and read_findings gives it
// back or nothing. The request key ties a record to a set of cruise options: they are copied,
// stripped of what does not change the answer, rendered as one canonical text and hashed.
// GuardOwnership::take locks the owner file before writing to it, and removals through the
// ownership first check that the locked file is still the one at its name.
constexpr std::string_view kOwnerFile = "owner.json";

// Renders every field of an options record in declaration order. Texts carry their length in
// front, so no text can pass for a field boundary: two records give the same rendering exactly
// when their fields are equal.
class CanonicalVisitor {
 public:
  explicit CanonicalVisitor(std::ostream& out) : out_(out) {}

  template <class F>
  void option(const F& field, const Opt& opt) {
    // The option's id goes into the text too, so renaming an id changes the request key even when
    // the value stays the same.
    out_ << opt.id << '=';
    write(field);
    out_ << ';';
  }
  // Argument groups leave no trace in the rendering.
  void arg_group(const GroupOpt& /*group*/) {}
  template <class G>
  void group(std::string_view field, const G& g) {
    // Nested records are bracketed and described by this same visitor, so their options appear in
    // declaration order as well.
    out_ << field << "={";
    G::describe(g, *this);
    out_ << "};";
  }

 private:
  template <class F>
  void write(const F& value) {
    // An unset optional and one holding an empty value must differ: an unset text is a bare minus
    // sign, an empty one is +0"".
    if constexpr (IsOptional<F>::value) {
      if (!value) {
        out_ << '-';
      } else {
        out_ << '+';
        write(*value);
      }
    } else if constexpr (IsVector<F>::value) {
      // The element count comes first, so a list holding the one text src renders as [1:3"src",].
      out_ << '[' << value.size() << ':';
      for (const auto& element : value) {
        write(element);
        out_ << ',';
      }
      // The bool branch must stay ahead of the unsigned one: std::is_unsigned_v<bool> is true, so
      // a bool would otherwise be written as a number.
      out_ << ']';
    } else if constexpr (std::is_same_v<F, bool>) {
      out_ << (value ? "true" : "false");
    } else if constexpr (std::is_same_v<F, std::string>) {
      out_ << value.size() << '"' << value << '"';
    } else if constexpr (std::is_unsigned_v<F>) {
      // Widened before streaming, because an 8-bit unsigned value would be written as a character
      // instead of a number.
      out_ << static_cast<std::uint64_t>(value);
    } else {
      // What is left is taken to be an enumeration with a word_of overload; a field of another
      // type, such as a signed number, needs a branch of its own above.
      std::string_view word = model::word_of(value);
      out_ << word.size() << '\'' << word << '\'';
    }
  }

  std::ostream& out_;
};

}  // namespace

std::string guard_tool_identity() {
  return make_tool_version_text();
}

std::string guard_folder(const std::string& cwd) {
  // An empty working directory gives a path relative to the process's own.
  return cwd.empty() ? std::string(".graph/guard") : cache::join_path(cwd, ".graph/guard");
}
std::string findings_path(const std::string& cwd) {
  return cache::join_path(guard_folder(cwd), "findings.json");
}
std::string request_path(const std::string& cwd) {
  return cache::join_path(guard_folder(cwd), "request");
}
std::string guard_graph_path(const std::string& cwd) {
  return cache::join_path(guard_folder(cwd), "graph.json");
}
std::string guard_owner_path(const std::string& cwd) {
  return cache::join_path(guard_folder(cwd), kOwnerFile);
}
std::string graph_serial_path(const std::string& cwd) {
  return cache::join_path(guard_folder(cwd), "graph-serial");
}

namespace {

std::optional<GuardOwner> parse_owner(std::string_view bytes) {
  Result<GuardOwner> record = model::read_json_text<GuardOwner>(bytes);
  if (!record) {
    return std::nullopt;
  }
  return std::move(*record);
}

// The owner file's record read through its open descriptor, so that the file read is the one
// whose lock was asked about.
std::optional<GuardOwner> read_owner_at(int folder_fd) {
  // O_NOFOLLOW makes the open fail on a link at the name, and O_NONBLOCK keeps it from waiting for
  // a writer when the name is a pipe.
  int fd = ::openat(folder_fd, std::string(kOwnerFile).c_str(),
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // The size is tested before the append, so at most 65536 + 4096 bytes are gathered. End of
    // file and a read error both end the loop, and the parser decides whether the bytes so far
    // make a record.
    if (n <= 0 || text.size() > 65536) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return parse_owner(text);
}

// Replaces the locked file's bytes with the record: truncated, then written from the start.
bool write_owner(int fd, const GuardOwner& owner) {
  Result<std::string> text = model::write_json(owner, model::JsonStyle::kCompact);
  // The record is rendered before the file is emptied, so a rendering failure leaves the old
  // bytes. Without the truncation a shorter record would keep the tail of a longer one behind it.
  if (!text || ::ftruncate(fd, 0) != 0) {
    return false;
  }
  *text += '\n';
  std::string_view rest = *text;
  off_t offset = 0;
  while (!rest.empty()) {
    // pwrite takes its own offset, so the descriptor's file position does not matter, and a short
    // write continues where it stopped.
    ssize_t n = ::pwrite(fd, rest.data(), rest.size(), offset);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // A write of zero bytes counts as a failure too; otherwise the loop could spin without
    // progress.
    if (n <= 0) {
      return false;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  return true;
}

}  // namespace

Result<std::variant<GuardOwnership, GuardOwner>> GuardOwnership::take(const std::string& cwd,
                                                                      GuardOwner owner) {
  AW_TRY(base::ConfinedFolder folder,
         base::ConfinedFolder::open(cwd, guard_folder(cwd), base::MissingFolders::kLeave));
  OwnerFileLock lock;
  switch (OwnerFileLock::take(folder.fd(), std::string(kOwnerFile), lock)) {
    case OwnerFileLock::Outcome::kTaken:
      break;
    case OwnerFileLock::Outcome::kHeldElsewhere:
      // The holder locks the file before it writes its record, so a refusal in that gap can meet
      // an empty or partial file. The empty owner then stands in, and the refusal itself still
      // holds.
      return std::variant<GuardOwnership, GuardOwner>(
          read_owner_at(folder.fd()).value_or(GuardOwner{}));
    case OwnerFileLock::Outcome::kFailed:
      return fail(ErrorKind::kIo,
                  fmt::format("cannot lock {}: {}", guard_owner_path(cwd), std::strerror(errno)));
  }
  // Written only once the lock is held, so a refused guard never touches the holder's record.
  if (!write_owner(lock.fd(), owner)) {
    return fail(ErrorKind::kIo,
                fmt::format("cannot write {}: {}", guard_owner_path(cwd), std::strerror(errno)));
  }
  return std::variant<GuardOwnership, GuardOwner>(
      GuardOwnership(std::move(folder), std::move(lock), std::move(owner)));
}

// The body runs before the members are destroyed, which is why the lock is still held here. It
// runs for moved-from objects as well, such as the temporary that take() moves into its result, so
// those must fail still_owner().
GuardOwnership::~GuardOwnership() {
  // Removed before the lock goes, so that nobody finds the file unlocked with a dead owner's
  // record in it.
  if (still_owner()) {
    (void)folder_.remove_file(std::string(kOwnerFile));
  }
}

bool GuardOwnership::still_owner() const {
  // Holding the lock is not enough: a removed owner file can stay open and locked here while
  // another guard locks a new file of the same name. The name in the folder must still lead to the
  // locked file.
  return lock_.fd() >= 0 && lock_.still_named(folder_.fd(), std::string(kOwnerFile));
}

void GuardOwnership::remove_owned(const std::string& name) const {
  if (still_owner()) {
    (void)folder_.remove_file(name);
  }
}

void write_guard_file(const std::string& cwd, std::string_view name, std::string_view text) {
  Result<base::ConfinedFolder> folder =
      base::ConfinedFolder::open(cwd, guard_folder(cwd), base::MissingFolders::kLeave);
  // A folder that does not open is passed over silently, and the result of the write is dropped;
  // callers cannot learn whether the file was stored.
  if (folder) {
    (void)cache::write_file_atomically(folder->path(), name, text);
  }
}

std::string new_guard_token() {
  std::random_device source;
  std::string out;
  for (int i = 0; i < 4; ++i) {
    // Each of the four 32-bit draws is padded to eight digits, so the token has 32 digits even
    // when a draw is small.
    out += fmt::format("{:08x}", static_cast<std::uint32_t>(source()));
  }
  return out;
}

std::string describe_guard_owner(const GuardOwner& owner) {
  std::string who = owner.pid != 0 ? fmt::format("pid {}", owner.pid) : "pid unknown";
  if (owner.since != 0) {
    // Milliseconds are split into seconds and nanoseconds: 1798689959005 becomes 1798689959 s and
    // 5000000 ns, shown with the fraction .005.
    base::UnixTime since{static_cast<std::int64_t>(owner.since / 1000),
                         static_cast<std::uint32_t>(owner.since % 1000 * 1000000)};
    who += fmt::format(", since {}", base::format_timestamp(since));
  }
  if (!owner.paths.empty()) {
    who += fmt::format(", on `{}`", fmt::join(owner.paths, " "));
  }
  return who;
}

Status write_findings(const std::string& cwd, const Findings& findings) {
  std::string folder = guard_folder(cwd);
  if (Result<std::string> made = base::confined_folder(cwd, folder); !made) {
    return fail(ErrorKind::kIo, fmt::format("cannot create {}: {}", folder, made.error().message));
  }
  // Rendered in full before any file is opened, so a record that cannot be rendered leaves the
  // stored one as it was.
  Result<std::string> text = model::write_json(findings, model::JsonStyle::kPretty);
  if (!text) {
    return fail(ErrorKind::kIo, text.error().message);
  }
  *text += '\n';
  // Written as the cache's own files are: an exclusive temporary name, never through a link,
  // and a rename, so a reader sees the old record or the whole new one.
  if (Status written = cache::write_file_atomically(folder, "findings.json", *text); !written) {
    return fail(ErrorKind::kIo,
                fmt::format("cannot write {}: {}", findings_path(cwd), written.error().message));
  }
  return {};
}

std::optional<Findings> parse_findings(std::string_view bytes) {
  // A leading byte-order mark is dropped first, so a file saved with one still reads as a record.
  Result<Findings> record = model::read_json_text<Findings>(base::without_byte_order_mark(bytes));
  if (!record) {
    return std::nullopt;
  }
  return std::move(*record);
}

std::optional<Findings> read_findings(const std::string& cwd) {
  // open_regular_file never waits on a pipe planted at the name.
  Result<std::string> bytes = base::read_file(findings_path(cwd));
  if (!bytes) {
    return std::nullopt;
  }
  return parse_findings(*bytes);
}

// Fills only what the outcome, the options and the clock can tell. The owner's pid and token, the
// full-read and re-check times, the interval, the graph serial and the reading mark stay unset for
// the caller.
Findings build_findings(const RefreshOutcome& outcome,
                        const CruiseArgs& options,
                        const std::string& config_hash,
                        const GuardPlatform& platform) {
  Findings out;
  out.written_at = platform.wall_ms();
  out.tool = guard_tool_identity();
  out.seen_up_to = outcome.seen_up_to_ms;
  out.config_hash = config_hash;
  out.key = compute_request_key(options);
  // An unset mode counts as source. The mode is recorded here because the request key leaves it
  // out.
  out.mode = options.mode == DotnetMode::kCompiled ? "compiled" : "source";
  // The text goes to exactly one of the two fields; an error leaves the answer empty, which is why
  // describe_guard_check must look at the error first.
  if (outcome.failed) {
    out.error = outcome.text;
  } else {
    out.answer = outcome.text;
  }
  out.rechecked = outcome.change.rechecked;
  out.timings = Timings{outcome.extract_ms, outcome.answer_ms};
  out.paths = normalized_request_paths(options.paths);
  if (outcome.change.newest_modified_ns) {
    std::uint64_t newest_ms = *outcome.change.newest_modified_ns / 1000000;
    // Both times are unsigned, so a file stamped later than the clock would wrap to a huge
    // latency; it gives 0 instead. A file saved at 4000 ms and recorded at 5000 ms gives 1000.
    out.latency_ms = out.written_at > newest_ms ? out.written_at - newest_ms : 0;
  }
  return out;
}

// Works on the text alone: ".." components stay, links are not resolved, and the order and any
// duplicates of the list are kept. For "./src//" the parts are ".", "src" and two empty ones, so
// only "src" remains.
std::vector<std::string> normalized_request_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const std::string& path : paths) {
    std::string normal;
    if (path.starts_with('/')) {
      normal = "/";
    }
    std::size_t start = 0;
    while (start <= path.size()) {
      std::size_t slash = path.find('/', start);
      if (slash == std::string::npos) {
        slash = path.size();
      }
      std::string_view part(path.data() + start, slash - start);
      if (!part.empty() && part != ".") {
        // The root's own slash already separates, so "/usr" does not become "//usr".
        if (!normal.empty() && normal.back() != '/') {
          normal += '/';
        }
        normal += part;
      }
      // When no slash was left this passes the end of the path, which ends the loop.
      start = slash + 1;
    }
    // Reached by paths such as "." or "./."; an empty path stays empty and so keeps a key
    // different from ".".
    if (normal.empty() && !path.empty()) {
      normal = ".";
    }
    out.push_back(std::move(normal));
  }
  return out;
}

// Every field that CruiseArgs::describe names and that is not reset here becomes part of the key.
// A new option that only affects presentation has to be reset here too, or the guard and an asker
// that differ in it would compute different keys.
std::string request_key_text(const CruiseArgs& options) {
  CruiseArgs copy = options;
  copy.paths = normalized_request_paths(options.paths);
  copy.output_type.reset();
  copy.output_to.reset();
  copy.cache.reset();
  copy.no_cache = false;
  copy.cache_strategy.reset();
  copy.mode.reset();
  copy.progress.reset();
  copy.no_progress = false;
  copy.color = ColorMode::kNever;
  // Forced to one value rather than cleared, so a guard's options and those of a hook's cruise
  // give the same text.
  copy.from_hook = true;
  copy.exit_code_mode = ExitCodeMode::kDefault;
  copy.allow_approximate_gate = false;
  std::ostringstream out;
  out << CruiseArgs::kName << '{';
  CanonicalVisitor visitor(out);
  CruiseArgs::describe(static_cast<const CruiseArgs&>(copy), visitor);
  out << '}';
  return std::move(out).str();
}

std::string compute_request_key(const CruiseArgs& options) {
  base::Sha256Digest digest = base::sha256(request_key_text(options));
  return cache::hex_digits(digest.data(), digest.size());
}

std::string hash_current_configuration(const std::string& cwd,
                                       const run::EffectiveConfiguration* loaded) {
  // An empty working directory means the current one for the repository lookup.
  std::string root = cache::resolve_git_toplevel(cwd.empty() ? std::string(".") : cwd);
  if (loaded != nullptr) {
    return cache::hash_configuration(*loaded, root);
  }
  return cache::hash_configuration(run::EffectiveConfiguration{}, root);
}

// An error outranks the answer, and a non-empty answer means there are findings to report. An
// empty list of re-checked files is read as a full read, so a latency is not shown then.
std::string describe_guard_check(const Findings& findings) {
  std::string verdict;
  if (findings.error) {
    verdict = fmt::format("no answer: {}", *findings.error);
  } else if (!findings.answer.empty()) {
    verdict = "errors: the hook will keep the agent going";
  } else {
    verdict = "clean: the hook lets the turn end";
  }
  std::string timing;
  if (findings.timings) {
    timing = fmt::format(" (extract {} ms, answer {} ms)", findings.timings->extract,
                         findings.timings->answer);
  }
  if (findings.rechecked.empty()) {
    return fmt::format("guard: read everything{}; {}", timing, verdict);
  }
  std::string joined = fmt::format("{}", fmt::join(findings.rechecked, ", "));
  // Tests whether a latency is present, not its size, so a latency of 0 still prints "in 0 ms".
  if (findings.latency_ms) {
    return fmt::format("guard: checked {} again in {} ms{}; {}", joined, *findings.latency_ms,
                       timing, verdict);
  }
  return fmt::format("guard: checked {} again{}; {}", joined, timing, verdict);
}

}  // namespace aw::cli::guard
