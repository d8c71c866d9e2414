// The Node route. The file is handed to Node as an absolute path: Node runs in the file's
// folder, so a relative path would be taken relative to that folder a second time.
#include "config/js/node.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/file_io.h"
#include "base/utf8.h"
#include "config/js/paths.h"
#include "config/js/pick.h"
#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::config::js {

namespace {

constexpr std::string_view kScriptStart =
    "import { pathToFileURL } from 'node:url';\n"
    "const loaded = await import(pathToFileURL(process.argv[1]).href);\n"
    "const m = loaded.default ?? loaded;\n";

NodeOutcome node_error(const std::string& path, std::string message) {
  NodeOutcome out;
  out.error = SandboxError{SandboxError::Kind::kEvaluation, path, std::move(message), 0};
  return out;
}

std::string trim(std::string_view text) {
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && is_space(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && is_space(text.back())) {
    text.remove_suffix(1);
  }
  return std::string(text);
}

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

}  // namespace

std::string node_program() {
  const char* value = std::getenv("ARCHWARDEN_NODE");
  if (value != nullptr && base::is_valid_utf8(value)) {
    return value;
  }
  return "node";
}

std::string node_configuration_script() {
  return std::string(kScriptStart) + "process.stdout.write(JSON.stringify(m) ?? '');\n";
}

std::string node_webpack_script() {
  return std::string(kScriptStart) + "const pick = " + std::string(webpack_pick_source()) +
         ";\nconst value = await pick(m, JSON.parse(process.argv[2]), "
         "JSON.parse(process.argv[3]));\nprocess.stdout.write(JSON.stringify(value) ?? '');\n";
}

NodeOutcome run_node_script(const std::string& program,
                            const std::string& script,
                            const std::string& path,
                            const std::vector<std::string>& extra,
                            const base::ProcessRunner& runner,
                            std::chrono::milliseconds time_limit) {
  std::string file = absolute(path);
  base::ProcessRequest request;
  request.argv = {program, "--input-type=module", "-e", script, "--", file};
  request.argv.insert(request.argv.end(), extra.begin(), extra.end());
  std::optional<std::string> folder = path_parent(file);
  request.cwd = folder && !folder->empty() ? *folder : ".";
  request.stdin_bytes = std::string();
  request.timeout = time_limit;
  auto ran = runner.run(request);
  if (!ran.has_value()) {
    // The runner's text is "cannot run {program}: {reason}"; keep the reason.
    std::string reason = ran.error().message;
    std::string prefix = "cannot run " + program + ": ";
    if (reason.starts_with(prefix)) {
      reason = reason.substr(prefix.size());
    }
    for (int e = 1; e < 134; ++e) {
      if (base::os_error_text(e) == reason) {
        reason = os_error_message(e);
        break;
      }
    }
    return node_error(path, "--config-via-node could not start `" + program + "`: " + reason);
  }
  if (ran->timed_out) {
    return node_error(path, "--config-via-node: node did not finish within the " +
                                std::to_string(time_limit.count() / 1000) +
                                "-second limit and was stopped; a configuration must not loop");
  }
  if (!ran->succeeded()) {
    int code = ran->signaled ? -1 : ran->exit_status;
    return node_error(path, "--config-via-node: node exited " + std::to_string(code) + ": " +
                                trim(base::utf8_lossy(ran->stderr_bytes)));
  }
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
                                            std::chrono::milliseconds time_limit) {
  return run_node_script(node_program(), node_configuration_script(), path, {}, runner, time_limit);
}

NodeOutcome evaluate_webpack_configuration_via_node(const std::string& path,
                                                    const model::JsonValue& environment,
                                                    const model::JsonValue& arguments,
                                                    const base::ProcessRunner& runner,
                                                    std::chrono::milliseconds time_limit) {
  auto text = [](const model::JsonValue& v) {
    auto written = model::write_json_value(v, model::JsonStyle::kCompact);
    return written.has_value() ? *written : std::string("null");
  };
  return run_node_script(node_program(), node_webpack_script(), path,
                         {text(environment), text(arguments)}, runner, time_limit);
}

}  // namespace aw::config::js
