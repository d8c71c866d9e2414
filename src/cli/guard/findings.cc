// Writing, reading and building the guard's answer record, and its identity values.
#include "cli/guard/findings.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <type_traits>

#include "base/byte_order_mark.h"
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

// Renders every field of an options record in declaration order. Texts carry their length in
// front, so no text can pass for a field boundary: two records give the same rendering exactly
// when their fields are equal.
class CanonicalVisitor {
 public:
  explicit CanonicalVisitor(std::ostream& out) : out_(out) {}

  template <class F>
  void option(const F& field, const Opt& opt) {
    out_ << opt.id << '=';
    write(field);
    out_ << ';';
  }
  void arg_group(const GroupOpt& /*group*/) {}
  template <class G>
  void group(std::string_view field, const G& g) {
    out_ << field << "={";
    G::describe(g, *this);
    out_ << "};";
  }

 private:
  template <class F>
  void write(const F& value) {
    if constexpr (IsOptional<F>::value) {
      if (!value) {
        out_ << '-';
      } else {
        out_ << '+';
        write(*value);
      }
    } else if constexpr (IsVector<F>::value) {
      out_ << '[' << value.size() << ':';
      for (const auto& element : value) {
        write(element);
        out_ << ',';
      }
      out_ << ']';
    } else if constexpr (std::is_same_v<F, bool>) {
      out_ << (value ? "true" : "false");
    } else if constexpr (std::is_same_v<F, std::string>) {
      out_ << value.size() << '"' << value << '"';
    } else if constexpr (std::is_unsigned_v<F>) {
      out_ << static_cast<std::uint64_t>(value);
    } else {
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

Status write_findings(const std::string& cwd, const Findings& findings) {
  std::string folder = guard_folder(cwd);
  if (Result<std::string> made = base::confined_folder(cwd, folder); !made) {
    return fail(ErrorKind::kIo, fmt::format("cannot create {}: {}", folder, made.error().message));
  }
  Result<std::string> text = model::write_json(findings, model::JsonStyle::kPretty);
  if (!text) {
    return fail(ErrorKind::kIo, text.error().message);
  }
  *text += '\n';
  // Written as the cache's own files are: an exclusive temporary name, never through a link,
  // and a rename, so a reader sees the old record or the whole new one.
  if (Status written = cache::write_file_atomically(folder, "findings.json", *text); !written) {
    return fail(ErrorKind::kIo, fmt::format("cannot write {}: {}", findings_path(cwd),
                                            written.error().message));
  }
  return {};
}

std::optional<Findings> parse_findings(std::string_view bytes) {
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
  out.mode = options.mode == DotnetMode::kCompiled ? "compiled" : "source";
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
    out.latency_ms = out.written_at > newest_ms ? out.written_at - newest_ms : 0;
  }
  return out;
}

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
        if (!normal.empty() && normal.back() != '/') {
          normal += '/';
        }
        normal += part;
      }
      start = slash + 1;
    }
    if (normal.empty() && !path.empty()) {
      normal = ".";
    }
    out.push_back(std::move(normal));
  }
  return out;
}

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
  std::string root = cache::resolve_git_toplevel(cwd.empty() ? std::string(".") : cwd);
  if (loaded != nullptr) {
    return cache::hash_configuration(*loaded, root);
  }
  return cache::hash_configuration(run::EffectiveConfiguration{}, root);
}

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
  if (findings.latency_ms) {
    return fmt::format("guard: checked {} again in {} ms{}; {}", joined, *findings.latency_ms,
                       timing, verdict);
  }
  return fmt::format("guard: checked {} again{}; {}", joined, timing, verdict);
}

}  // namespace aw::cli::guard
