// Output targets and the git path prefix.
#include "cli/output_target.h"

#include <filesystem>
#include <variant>

#include "base/confined_write.h"
#include "base/git_process.h"
#include "base/message_text.h"
#include "base/text.h"
#include "base/utf8.h"

namespace aw::cli {

namespace {

// Folder creation and the write itself both take their exit code from here, so a refusal gives 3
// at whichever step it comes.
std::uint8_t exit_code_of(const Error& error) {
  return base::is_confinement_refusal(error) ? 3 : 2;
}

// The file a target names, with its missing folders made; else why not.
std::variant<std::filesystem::path, OutputFailure> prepare_target_file(const RunContext& context,
                                                                       std::string_view target,
                                                                       const base::FileSystem& fs) {
  // front() needs a target that is not empty: write_to_output_target has already returned for an
  // empty one, and the streamed form leaves that to its caller. With cwd /repo, out/r.json becomes
  // /repo/out/r.json and its parent /repo/out.
  std::filesystem::path path(target);
  if (target.front() != '/') {
    path = std::filesystem::path(context.cwd) / path;
  }
  std::filesystem::path parent = path.parent_path();
  if (!parent.empty()) {
    // Given the same cwd as the write that follows, so both steps are confined alike. Folders made
    // here stay when that write fails.
    if (Status made = fs.create_confined_directories(context.cwd, parent.string()); !made) {
      return OutputFailure{
          "cannot create " + base::echoed_input(parent.string()) + ": " + made.error().message,
          exit_code_of(made.error())};
    }
  }
  return path;
}

}  // namespace

std::optional<OutputFailure> write_to_output_target(const RunContext& context,
                                                    std::string_view target,
                                                    std::string_view text,
                                                    std::string& stdout_text,
                                                    const base::FileSystem& fs) {
  // Appends, so text already gathered for standard output is kept; the file system is not touched.
  if (target.empty() || target == "-") {
    stdout_text.append(text);
    return std::nullopt;
  }
  auto prepared = prepare_target_file(context, target, fs);
  if (auto* failed = std::get_if<OutputFailure>(&prepared)) {
    return std::move(*failed);
  }
  const std::filesystem::path& path = std::get<std::filesystem::path>(prepared);
  if (Status written = fs.write_confined_file(context.cwd, path.string(), text); !written) {
    return OutputFailure{
        "cannot write " + base::echoed_input(path.string()) + ": " + written.error().message,
        exit_code_of(written.error())};
  }
  return std::nullopt;
}

std::optional<OutputFailure> write_to_output_target_streamed(const RunContext& context,
                                                             std::string_view target,
                                                             const base::FileFiller& fill) {
  // Works on the local file system throughout, with no way to pass another. When the folders
  // cannot be made, `fill` is never handed on. A "-" is not special here and would name a file.
  auto prepared = prepare_target_file(context, target, base::local_file_system());
  if (auto* failed = std::get_if<OutputFailure>(&prepared)) {
    return std::move(*failed);
  }
  const std::filesystem::path& path = std::get<std::filesystem::path>(prepared);
  if (Status written = base::write_confined_file_streamed(context.cwd, path.string(), fill);
      !written) {
    return OutputFailure{
        "cannot write " + base::echoed_input(path.string()) + ": " + written.error().message,
        exit_code_of(written.error())};
  }
  return std::nullopt;
}

std::string read_git_path_prefix(const RunContext& context, const base::ProcessRunner& runner) {
  base::ProcessRequest request;
  // --no-optional-locks keeps this read-only question from taking locks that another git command
  // may want.
  request.argv = {"git", "--no-optional-locks", "rev-parse", "--show-prefix"};
  request.cwd = context.cwd;
  auto result = base::run_git_process(runner, std::move(request));
  // A run that could not be made and one that git ended with an error give the same empty text as
  // the repository root, so a caller cannot tell them apart.
  if (!result || !result->succeeded()) {
    return {};
  }
  // Git ends its line with a newline, which must go before the prefix is joined to a path:
  // "packages/web/\n" becomes "packages/web/". Bytes that are not UTF-8 are replaced first, so
  // such a folder name does not come back byte for byte.
  return std::string(base::trim_unicode_white_space(base::utf8_lossy(result->stdout_bytes)));
}

}  // namespace aw::cli
