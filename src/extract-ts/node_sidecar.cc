#include "extract-ts/node_sidecar.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/file_io.h"
#include "base/process.h"
#include "base/text.h"
#include "base/utf8.h"
#include "config/config_file.h"
#include "extract-ts/resolve_path_text.h"
#include "extract-ts/sidecar_paths.h"
#include "extract-ts/sidecar_result_read.h"
#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::ts {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTool = "voduvovuru-zarevad";
constexpr std::string_view kProbeWhat = "node, loading voduvovuru-zarevad";
constexpr int kFolderAttempts = 64;

// Imports the package's module entry (the argument after "--") and prints the extensions of
// `allExtensions` that are not available, as one JSON array.
constexpr std::string_view kProbeScript =
    "\n"
    "const { pathToFileURL } = await import(\"node:url\");\n"
    "const engine = await import(pathToFileURL(process.argv[1]).href);\n"
    "const missing = engine.allExtensions.filter((e) => !e.available).map((e) => e.extension);\n"
    "process.stdout.write(JSON.stringify(missing));\n";

// Shared by every run of this process, so that concurrent runs never pick the same folder.
std::atomic<std::uint64_t> folder_attempts{0};

SidecarError bad_package(std::string path, std::string reason) {
  return SidecarError{SidecarError::BadPackageJson{std::move(path), std::move(reason)}};
}

std::string join_path(const std::string& root, std::string_view relative) {
  return (fs::path(root) / fs::path(relative)).string();
}

// Without a trailing separator, so that the walk upward compares folders as written.
std::string folder_text(std::string text) {
  while (text.size() > 1 && text.back() == '/') {
    text.pop_back();
  }
  return text;
}

std::optional<std::string> parent_folder(const std::string& folder) {
  const std::size_t slash = folder.rfind('/');
  if (folder.empty() || folder == "/" || slash == std::string::npos) {
    return std::nullopt;
  }
  return slash == 0 ? std::string("/") : folder.substr(0, slash);
}

bool is_regular_file(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Whether folder/package.json names the package itself; unreadable or broken files are passed
// over.
bool is_package_checkout(const std::string& folder) {
  Result<std::string> text = base::read_file(join_path(folder, "package.json"));
  if (!text.has_value()) {
    return false;
  }
  Result<model::JsonValue> value = model::parse_json(*text);
  if (!value.has_value() || !value->is_object()) {
    return false;
  }
  const model::JsonValue* name = value->find("name");
  return name != nullptr && name->is_string() && name->as_string() == kTool;
}

// The system's own words for a failed start, without the runner's "cannot run X: " lead.
std::string start_failure_text(const Error& error, const std::string& program) {
  const std::string lead = "cannot run " + program + ": ";
  if (error.message.starts_with(lead)) {
    return error.message.substr(lead.size());
  }
  return error.message;
}

std::uint32_t whole_seconds(std::chrono::milliseconds span) {
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(span).count());
}

// The outcome of one child: its result, or the error a failed run means.
std::variant<base::ProcessResult, SidecarError> run_child(const base::ProcessRunner& runner,
                                                          base::ProcessRequest request,
                                                          std::string_view what,
                                                          const SidecarLimits& limits) {
  request.stdout_limit = limits.stdout_limit;
  request.stderr_tail = limits.stderr_tail;
  // Whatever the tool starts ends with it, so that nothing of the repository's code runs on
  // after the run, nor keeps its output open past the tool's exit.
  request.descendants = base::Descendants::kEndWithChild;
  const std::string program = request.argv.front();
  Result<base::ProcessResult> ran = runner.run(request);
  if (!ran.has_value()) {
    return SidecarError{SidecarError::CannotStart{program, start_failure_text(ran.error(), program)}};
  }
  if (ran->timed_out) {
    return SidecarError{SidecarError::TimedOut{std::string(what), whole_seconds(*request.timeout)}};
  }
  if (ran->stdout_overflowed) {
    return SidecarError{SidecarError::NotACruiseResult{
        fmt::format("larger than the {}-byte limit", limits.stdout_limit)}};
  }
  if (!ran->succeeded()) {
    const int code = ran->signaled ? -1 : ran->exit_status;
    return SidecarError{SidecarError::Exited{
        std::string(what), std::to_string(code),
        std::string(base::trim_ascii_white_space(base::utf8_lossy(ran->stderr_bytes)))}};
  }
  return std::move(*ran);
}

std::string temporary_directory() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string("/tmp");
}

// Removes the configuration folder on every way out of a run.
class FolderGuard {
 public:
  explicit FolderGuard(std::string path) : path_(std::move(path)) {}
  ~FolderGuard() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  FolderGuard(const FolderGuard&) = delete;
  FolderGuard& operator=(const FolderGuard&) = delete;

 private:
  std::string path_;
};

std::variant<std::string, SidecarError> create_private_folder() {
  const std::string tmp = temporary_directory();
  std::string last_failure;
  for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
    const std::uint64_t n = folder_attempts.fetch_add(1);
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos =
        since_epoch.count() < 0
            ? 0
            : std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() % 1000000000;
    const std::string path = join_path(
        tmp, fmt::format("archwarden-sidecar-{}-{}-{:08x}", ::getpid(), n, nanos));
    if (::mkdir(path.c_str(), 0700) == 0) {
      return path;
    }
    const int error = errno;
    last_failure = base::os_error_text(error);
    if (error != EEXIST) {
      break;
    }
  }
  return SidecarError{SidecarError::CannotWriteConfiguration{tmp, last_failure}};
}

std::optional<std::string> write_new_file(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) {
    return base::os_error_text(errno);
  }
  std::optional<std::string> failure;
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put < 0) {
      failure = base::os_error_text(errno);
      break;
    }
    if (put == 0) {
      failure = "failed to write whole buffer";
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  if (::close(fd) != 0 && !failure) {
    failure = base::os_error_text(errno);
  }
  return failure;
}

}  // namespace

std::variant<VoduvovuruZarevadPackage, SidecarError> read_voduvovuru_zarevad_package(
    const std::string& root) {
  const std::string path = join_path(root, "package.json");
  Result<std::string> text = base::read_file(path);
  if (!text.has_value()) {
    return bad_package(path, text.error().message);
  }
  Result<model::JsonValue> value = model::parse_json(*text);
  if (!value.has_value()) {
    return bad_package(path, value.error().message);
  }
  const model::JsonValue* version = value->find("version");
  if (version == nullptr || !version->is_string()) {
    return bad_package(path, "no version");
  }
  std::optional<std::string> command;
  if (const model::JsonValue* bin = value->find("bin"); bin != nullptr) {
    if (bin->is_string()) {
      command = std::string(bin->as_string());
    } else if (bin->is_object()) {
      for (std::string_view key : {"zorizoziv", "voduvovuru-zarevad", "voduvovuru"}) {
        const model::JsonValue* v = bin->find(key);
        if (v != nullptr && v->is_string()) {
          command = std::string(v->as_string());
          break;
        }
      }
    }
  }
  if (!command) {
    return bad_package(path, "no zorizoziv command under bin");
  }
  std::optional<std::string> entry;
  if (const model::JsonValue* exports = value->find("exports"); exports != nullptr) {
    if (exports->is_string()) {
      entry = std::string(exports->as_string());
    } else if (const model::JsonValue* dot = exports->find("."); dot != nullptr) {
      if (dot->is_string()) {
        entry = std::string(dot->as_string());
      } else {
        for (std::string_view key : {"import", "default"}) {
          const model::JsonValue* v = dot->find(key);
          if (v != nullptr && v->is_string()) {
            entry = std::string(v->as_string());
            break;
          }
        }
      }
    }
  }
  if (!entry) {
    if (const model::JsonValue* main = value->find("main"); main != nullptr && main->is_string()) {
      entry = std::string(main->as_string());
    }
  }
  if (!entry) {
    return bad_package(path, "no entry under exports or main");
  }
  return VoduvovuruZarevadPackage{root, std::string(version->as_string()),
                                  join_path(root, *command), join_path(root, *entry)};
}

std::variant<VoduvovuruZarevadPackage, SidecarError> locate_voduvovuru_zarevad(
    const std::string& start) {
  const std::string first = folder_text(start);
  const std::string repository_root = folder_text(config::find_repository_root(first));
  std::optional<std::string> folder = first;
  while (folder) {
    const std::string installed = join_path(*folder, "node_modules/voduvovuru-zarevad");
    if (is_regular_file(join_path(installed, "package.json"))) {
      return read_voduvovuru_zarevad_package(installed);
    }
    if (is_package_checkout(*folder)) {
      return read_voduvovuru_zarevad_package(*folder);
    }
    if (*folder == repository_root) {
      break;
    }
    folder = parent_folder(*folder);
  }
  return SidecarError{SidecarError::NotInstalled{start}};
}

std::variant<NodeInfo, SidecarError> NodeSidecar::probe_sidecar_extensions(
    const std::string& program, VoduvovuruZarevadPackage package) const {
  base::ProcessRequest request;
  request.argv = {program, "--input-type=module", "-e", std::string(kProbeScript), "--",
                  package.entry};
  request.cwd = package.root;
  request.timeout = limits_.probe_deadline;
  auto ran = run_child(runner_, std::move(request), kProbeWhat, limits_);
  if (auto* error = std::get_if<SidecarError>(&ran)) {
    return std::move(*error);
  }
  Result<std::vector<std::string>> missing =
      read_string_list(std::get<base::ProcessResult>(ran).stdout_bytes);
  if (!missing.has_value()) {
    return SidecarError{SidecarError::NotACruiseResult{"allExtensions: " + missing.error().message}};
  }
  return NodeInfo{program, std::move(package.root), std::move(package.version),
                  std::move(package.bin), std::move(*missing)};
}

std::variant<NodeInfo, SidecarError> NodeSidecar::find_node_executable(
    const std::string& working_dir) {
  std::string program = "node";
  if (const char* chosen = std::getenv(std::string(kNodeVariable).c_str());
      chosen != nullptr && base::is_valid_utf8(chosen)) {
    program = chosen;
  }
  auto located = ts::locate_voduvovuru_zarevad(working_dir);
  if (auto* error = std::get_if<SidecarError>(&located)) {
    return std::move(*error);
  }
  return probe_sidecar_extensions(program, std::get<VoduvovuruZarevadPackage>(std::move(located)));
}

std::variant<SidecarPackage, SidecarError> NodeSidecar::locate_voduvovuru_zarevad(
    const std::string& working_dir) {
  auto located = ts::locate_voduvovuru_zarevad(working_dir);
  if (auto* error = std::get_if<SidecarError>(&located)) {
    return std::move(*error);
  }
  auto& package = std::get<VoduvovuruZarevadPackage>(located);
  return SidecarPackage{std::move(package.root), std::move(package.version)};
}

std::variant<std::map<std::string, model::Module>, SidecarError> NodeSidecar::run_sidecar(
    const NodeInfo& node,
    const std::string& working_dir,
    const std::vector<std::string>& files,
    const model::JsonValue& configuration) {
  for (const std::string& file : files) {
    const std::string_view extension = split_source_extension(file);
    for (const std::string& missing : node.missing) {
      if (extension == missing) {
        return SidecarError{SidecarError::MissingCompiler{
            node.version, std::string(extension),
            extension == ".ls" ? "livescript" : "coffeescript"}};
      }
    }
  }
  Result<std::string> serialised = model::write_json_value(configuration, model::JsonStyle::kCompact);
  if (!serialised.has_value()) {
    return SidecarError{
        SidecarError::CannotWriteConfiguration{temporary_directory(), serialised.error().message}};
  }
  auto folder = create_private_folder();
  if (auto* error = std::get_if<SidecarError>(&folder)) {
    return std::move(*error);
  }
  FolderGuard guard(std::get<std::string>(folder));
  const std::string config_path = join_path(std::get<std::string>(folder), "voduvovuru-zarevad.json");
  // The guard does not run when a signal ends the process; both go then too.
  const base::RemovedOnEndingSignal removed_on_signal({config_path, std::get<std::string>(folder)});
  if (std::optional<std::string> failure = write_new_file(config_path, *serialised)) {
    return SidecarError{SidecarError::CannotWriteConfiguration{config_path, *failure}};
  }

  base::ProcessRequest request;
  request.argv = {node.program, node.bin, "--config", config_path, "--output-type", "json", "--"};
  for (const std::string& file : files) {
    // A leading hyphen would read as an option.
    request.argv.push_back(file.starts_with('-') ? "./" + file : file);
  }
  request.cwd = working_dir;
  request.timeout = limits_.batch_deadline;
  auto ran = run_child(runner_, std::move(request), kTool, limits_);
  if (auto* error = std::get_if<SidecarError>(&ran)) {
    return std::move(*error);
  }
  Result<std::vector<model::Module>> modules =
      read_cruise_result(std::get<base::ProcessResult>(ran).stdout_bytes);
  if (!modules.has_value()) {
    return SidecarError{SidecarError::NotACruiseResult{modules.error().message}};
  }
  std::map<std::string, model::Module> kept;
  for (model::Module& m : *modules) {
    if (!is_sidecar_source_path(m.source) || m.followable || m.matches_do_not_follow ||
        m.core_module || m.could_not_resolve) {
      continue;
    }
    std::string source = m.source;
    kept.insert_or_assign(std::move(source), std::move(m));
  }
  for (const std::string& file : files) {
    if (!kept.contains(file)) {
      return SidecarError{SidecarError::NotExtracted{file}};
    }
  }
  return kept;
}

}  // namespace aw::ts
