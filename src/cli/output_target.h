// Delivering a command's text to standard output or a file, and the working directory's place
// inside its git repository.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_io.h"
#include "base/process.h"
#include "cli/run_context.h"

namespace aw::cli {

// Why a file target was not written: one line for the caller to report, and the exit code it
// calls for (3 when a link of the repository leads the write outside it, else 2).
struct OutputFailure {
  std::string text;
  std::uint8_t exit_code = 2;
};

// Delivers `text` to `target`: the empty target and "-" append it to `stdout_text`; any other
// target is a file (absolute, or relative to the context's cwd) whose missing folders are
// created and which is replaced whole through a temporary file and a rename, so a failed write
// leaves the old file intact. A target written inside the repository is confined to it
// (base::write_confined_file). Returns none on success, else the failure, whose line is
// "cannot create {folder}: {error}" or "cannot write {path}: {error}".
std::optional<OutputFailure> write_to_output_target(
    const RunContext& context,
    std::string_view target,
    std::string_view text,
    std::string& stdout_text,
    const base::FileSystem& fs = base::local_file_system());

// write_to_output_target for a file target whose bytes `fill` makes while they are written
// (base::write_confined_file_streamed); the target must not be standard output.
std::optional<OutputFailure> write_to_output_target_streamed(const RunContext& context,
                                                             std::string_view target,
                                                             const base::FileFiller& fill);

// What `git rev-parse --show-prefix` prints in the context's cwd, trimmed of white space
// ("packages/web/"); the empty text at the repository root and on any failure.
std::string read_git_path_prefix(const RunContext& context,
                                 const base::ProcessRunner& runner = base::system_process_runner());

}  // namespace aw::cli
