// The Node route. The file is handed to Node as an absolute path: Node runs in the file's
// folder, so a relative path would be taken relative to that folder a second time.
#include "config/js/node.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "base/file_io.h"
#include "base/text.h"
#include "base/utf8.h"
#include "config/js/paths.h"
#include "config/js/pick.h"
#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::config::js {

namespace {

// Shared opening of both scripts, which leaves the configuration in `m`. With -e there is no
// script file in process.argv, so argv[1] is the configuration's path. pathToFileURL escapes
// characters such as '#' that would otherwise change the URL. A default export that is null or
// undefined falls back to the namespace, and await unwraps a default export that is a promise.
constexpr std::string_view kScriptStart =
    "import { pathToFileURL } from 'node:url';\n"
    "const loaded = await import(pathToFileURL(process.argv[1]).href);\n"
    "const m = await (loaded.default ?? loaded);\n";

// Failures of a run are built here: `value` stays empty, so ok() is false, and the line is 0
// because none is known.
NodeOutcome node_error(const std::string& path, std::string message) {
  NodeOutcome out;
  out.error = SandboxError{SandboxError::Kind::kEvaluation, path, std::move(message), 0};
  return out;
}

// Normalizes by text alone, without resolving symbolic links: "a/../c.js" in /r becomes "/r/c.js".
// An absolute path is returned untouched, and so is a relative one when the current folder cannot
// be read.
std::string absolute(const std::string& path) {
  if (!path.empty() && path.front() == '/') {
    return path;
  }
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) {
    return path;
  }
  return (cwd / path).lexically_normal().string();
}

// What the configuration script writes on standard error before the message of a value that JSON
// cannot hold, so that the message is told as the sandbox tells it rather than as a crash.
constexpr std::string_view kRefusedValueMark =
    "archwarden: a value of the configuration is refused: ";

// The most standard output a configuration's JSON may take, and the tail of standard error
// kept for the message.
constexpr std::size_t kNodeOutputLimit = 268435456;
// The searches for the refused-value mark and the heap message see only this tail, so both texts
// must come near the end of standard error.
constexpr std::size_t kNodeErrorTail = 65536;
// Node's own runtime beside its JavaScript heap, allowed in its data segment.
constexpr std::uint64_t kNodeRuntimeBytes = 1073741824;

// Whole seconds print without decimals, others with three significant digits: 10000 ms gives "10",
// 1500 ms gives "1.5".
std::string seconds_text(std::chrono::milliseconds span) {
  if (span.count() % 1000 == 0) {
    return std::to_string(span.count() / 1000);
  }
  return fmt::format("{:.3g}", static_cast<double>(span.count()) / 1000.0);
}

}  // namespace

std::chrono::milliseconds node_time_limit(const SandboxLimits& limits) {
  // The division drops any part below a millisecond: 2 s and 1999999 ns give 2001 ms.
  return std::chrono::milliseconds(limits.seconds * 1000 + limits.nanoseconds / 1000000);
}

std::string node_program() {
  const char* value = std::getenv("ARCHWARDEN_NODE");
  if (value != nullptr && base::is_valid_utf8(value)) {
    return value;
  }
  return "node";
}

std::string node_configuration_script() {
  // The guard runs as the replacer of JSON.stringify. Only an error it marks with refusedValue ===
  // true is written after the mark and ends with status 3; anything else is thrown again and ends
  // Node as an ordinary failure. The mark sits inside a single-quoted JavaScript string, so it
  // must contain no quote or backslash. run_node_script looks for the same mark and status, so
  // they change together.
  return std::string(kScriptStart) + "const guard = " + std::string(json_guard_source()) +
         "(Infinity, 'configuration');\nlet text;\ntry {\n  text = JSON.stringify(m, guard);\n"
         "} catch (e) {\n  if (e === null || typeof e !== 'object' || e.refusedValue !== true) "
         "throw e;\n  process.stderr.write('" +
         std::string(kRefusedValueMark) +
         "' + e.message);\n  process.exit(3);\n}\nprocess.stdout.write(text ?? '');\n";
}

std::string node_webpack_script() {
  // argv[2] is the environment and argv[3] the arguments, in the order
  // evaluate_webpack_configuration_via_node passes them.
  return std::string(kScriptStart) + "const pick = " + std::string(webpack_pick_source()) +
         ";\nconst value = await pick(m, JSON.parse(process.argv[2]), "
         "JSON.parse(process.argv[3]));\nprocess.stdout.write(JSON.stringify(value) ?? '');\n";
}

NodeOutcome run_node_script(const std::string& program,
                            const std::string& script,
                            const std::string& path,
                            const std::vector<std::string>& extra,
                            const base::ProcessRunner& runner,
                            std::chrono::milliseconds time_limit,
                            std::uint64_t memory_limit) {
  // Only the child gets the absolute path; errors keep naming the path as the caller gave it.
  std::string file = absolute(path);
  base::ProcessRequest request;
  // Whole MiB, rounded down, and at least 16: a limit of 4 MiB still asks for a 16 MiB heap.
  const std::uint64_t heap_mib = std::max<std::uint64_t>(memory_limit / 1048576, 16);
  // The "--" ends Node's own options, so a later argument that starts with a dash reaches the
  // script instead of being read as a flag.
  request.argv = {program,
                  fmt::format("--max-old-space-size={}", heap_mib),
                  "--input-type=module",
                  "-e",
                  script,
                  "--",
                  file};
  request.argv.insert(request.argv.end(), extra.begin(), extra.end());
  std::optional<std::string> folder = path_parent(file);
  // A path without a usable parent runs in the current folder.
  request.cwd = folder && !folder->empty() ? *folder : ".";
  request.stdin_bytes = std::string();
  request.timeout = time_limit;
  request.stdout_limit = kNodeOutputLimit;
  request.stderr_tail = kNodeErrorTail;
  request.memory_limit = memory_limit + kNodeRuntimeBytes;
  // What the configuration starts ends with Node: a configuration must leave nothing running.
  request.descendants = base::Descendants::kEndWithChild;
  auto ran = runner.run(request);
  if (!ran.has_value()) {
    // The runner's text is "cannot run {program}: {reason}"; keep the reason.
    std::string reason = ran.error().message;
    std::string prefix = "cannot run " + program + ": ";
    if (reason.starts_with(prefix)) {
      reason = reason.substr(prefix.size());
    }
    // Finds the error number whose runner text equals the reason, then swaps in the wording of
    // os_error_message. A reason that matches no number from 1 to 133 is kept as it is.
    for (int e = 1; e < 134; ++e) {
      if (base::os_error_text(e) == reason) {
        reason = os_error_message(e);
        break;
      }
    }
    return node_error(path, "--config-via-node could not start `" + program + "`: " + reason);
  }
  // The limits are tested before the exit status, so a run that was stopped and also counts as
  // failed gets the message that names its limit.
  if (ran->timed_out) {
    return node_error(path, "--config-via-node: node did not finish within the " +
                                seconds_text(time_limit) +
                                "-second limit and was stopped; a configuration must not loop");
  }
  if (ran->stdout_overflowed) {
    return node_error(path, fmt::format("--config-via-node: node printed more than the {} MiB a "
                                        "configuration may take and was stopped",
                                        kNodeOutputLimit / 1048576));
  }
  // Heap exhaustion is recognised by V8's own text. The run must also have failed, so a
  // configuration that merely prints these words and succeeds is not caught.
  if (!ran->succeeded() &&
      ran->stderr_bytes.find("JavaScript heap out of memory") != std::string::npos) {
    return node_error(path, fmt::format("--config-via-node: node ran out of the {} MiB of memory "
                                        "a configuration may take and was stopped",
                                        heap_mib));
  }
  // Status 3 alone is not enough, since a configuration can call process.exit(3) itself; without
  // the mark it falls through to the general failure below. rfind takes the last mark, because the
  // script writes its own just before exiting, after anything the configuration printed earlier.
  if (const std::size_t mark = ran->stderr_bytes.rfind(kRefusedValueMark);
      !ran->succeeded() && !ran->signaled && ran->exit_status == 3 && mark != std::string::npos) {
    return node_error(
        path, base::utf8_lossy(
                  std::string_view(ran->stderr_bytes).substr(mark + kRefusedValueMark.size())));
  }
  if (!ran->succeeded()) {
    // A child ended by a signal has no exit status of its own and is reported as -1.
    int code = ran->signaled ? -1 : ran->exit_status;
    return node_error(
        path, "--config-via-node: node exited " + std::to_string(code) + ": " +
                  std::string(base::trim_ascii_white_space(base::utf8_lossy(ran->stderr_bytes))));
  }
  // The whole of standard output must be one JSON value, so a configuration that also prints a
  // line with console.log fails here.
  auto value = model::parse_json(ran->stdout_bytes);
  if (!value.has_value()) {
    return node_error(path, "--config-via-node printed invalid JSON: " + value.error().message);
  }
  NodeOutcome out;
  out.value = std::move(*value);
  return out;
}

NodeOutcome evaluate_configuration_via_node(const std::string& path,
                                            const base::ProcessRunner& runner,
                                            std::chrono::milliseconds time_limit,
                                            std::uint64_t memory_limit) {
  // No extra arguments: this script reads nothing beyond argv[1].
  return run_node_script(node_program(), node_configuration_script(), path, {}, runner, time_limit,
                         memory_limit);
}

NodeOutcome evaluate_webpack_configuration_via_node(const std::string& path,
                                                    const model::JsonValue& environment,
                                                    const model::JsonValue& arguments,
                                                    const base::ProcessRunner& runner,
                                                    std::chrono::milliseconds time_limit,
                                                    std::uint64_t memory_limit) {
  // The script hands both texts to JSON.parse, so a value that cannot be written is sent as "null"
  // to keep the argument parseable.
  auto text = [](const model::JsonValue& v) {
    auto written = model::write_json_value(v, model::JsonStyle::kCompact);
    return written.has_value() ? *written : std::string("null");
  };
  return run_node_script(node_program(), node_webpack_script(), path,
                         {text(environment), text(arguments)}, runner, time_limit, memory_limit);
}

}  // namespace aw::config::js
