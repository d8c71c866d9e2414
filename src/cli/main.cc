// Program entry of archwarden: offers the arguments to the three entry paths, then writes the
// command's standard output, then its standard error, and exits with its code.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/background_release.h"
#include "base/memory_stage.h"
#include "base/tree_heap.h"
#include "base/utf8.h"
#include "cli/entry.h"
#include "cli/run/after_answer.h"

// Tree-sitter's allocator hook; its own allocator aborts with a bare message when memory runs
// out.
extern "C" void ts_set_allocator(void* (*new_malloc)(std::size_t),
                                 void* (*new_calloc)(std::size_t, std::size_t),
                                 void* (*new_realloc)(void*, std::size_t),
                                 void (*new_free)(void*));

namespace {

// Tree-sitter's allocations, ending the run with the out-of-memory sentence when they fail.
// While a parse makes its tree in a heap of its own, they go there.
void* parser_malloc(std::size_t size) {
  void* heap = aw::base::current_tree_heap();
  void* p = heap != nullptr ? aw::base::tree_heap_hooks()->malloc(heap, size) : std::malloc(size);
  if (p == nullptr && size > 0) {
    aw::base::exit_out_of_memory();
  }
  return p;
}
void* parser_calloc(std::size_t count, std::size_t size) {
  void* heap = aw::base::current_tree_heap();
  void* p = heap != nullptr ? aw::base::tree_heap_hooks()->calloc(heap, count, size)
                            : std::calloc(count, size);
  if (p == nullptr && count > 0 && size > 0) {
    aw::base::exit_out_of_memory();
  }
  return p;
}
void* parser_realloc(void* old, std::size_t size) {
  void* heap = aw::base::current_tree_heap();
  void* p = heap != nullptr ? aw::base::tree_heap_hooks()->realloc(heap, old, size)
                            : std::realloc(old, size);
  if (p == nullptr && size > 0) {
    aw::base::exit_out_of_memory();
  }
  return p;
}

// Writes all of `text`; gives the errno of the first failed write (a closed descriptor, a full
// disk, a broken pipe), EIO for one that wrote nothing, or 0 when all was written.
int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    if (n == 0) {
      return EIO;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Opens /dev/null on standard input, output and error where they are closed: otherwise the
// first file the run opens takes descriptor 0, 1 or 2, and a read of standard input or a write
// of the report lands in that file. A closed standard output is opened for reading only, so
// that writing the report to it still fails as it would have, rather than vanish. Says whether
// standard input was closed, so that a command that reads it refuses rather than take the
// empty input /dev/null gives for the one it was meant to be given.
aw::cli::StandardInput fill_closed_standard_descriptors() {
  aw::cli::StandardInput input = aw::cli::StandardInput::kOpen;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    if (fd == 0) {
      input = aw::cli::StandardInput::kClosed;
    }
    int opened = ::open("/dev/null", fd <= 1 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
  return input;
}

// Whether the working directory was removed after this process entered it: every relative
// path would then resolve to nothing, and a walk of "." would start from the top of the file
// system.
bool working_directory_is_gone() {
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd != nullptr) {
    std::free(cwd);
    return false;
  }
  return errno == ENOENT;
}

// Whether the parsed command line only asks for a help or version text, which needs no working
// directory. The parse decides rather than the words: `snapshot --version v1` names a version
// to record, and a walk of "." from a removed folder would start at the top of the file system.
bool asks_only_help_or_version(const aw::cli::CliResult<aw::cli::Cli>& cli) {
  if (cli.has_value()) {
    return false;
  }
  const aw::cli::CliErrorKind kind = cli.error().kind;
  return kind == aw::cli::CliErrorKind::kDisplayHelp ||
         kind == aw::cli::CliErrorKind::kDisplayVersion ||
         kind == aw::cli::CliErrorKind::kDisplayHelpOnMissingArgumentOrSubcommand;
}

int run(int argc, char** argv, aw::cli::StandardInput input) {
  const bool gone = working_directory_is_gone();
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!aw::base::is_valid_utf8(arg)) {
      if (gone) {
        break;
      }
      std::fprintf(stderr, "archwarden: argument %d is not valid UTF-8\n", i);
      return 3;
    }
    if (i > 0) {
      args.emplace_back(arg);
    }
  }
  const aw::cli::CliResult<aw::cli::Cli> cli = aw::cli::parse_command_line(args);
  if (gone && (static_cast<int>(args.size()) + 1 != argc || !asks_only_help_or_version(cli))) {
    std::fprintf(stderr, "archwarden: the working directory no longer exists\n");
    return 2;
  }
  if (auto status = aw::cli::run_guard_watch_entry(cli)) {
    return *status;
  }
  // A query's keeping is finished after its answer, by a process nobody waits for.
  if (aw::cli::answers_from_warm_graph(cli)) {
    aw::cli::run::split_answer_from_keeping();
  }
  bool streamed = false;
  int status = aw::cli::run_process_streaming_entry(cli, streamed, input);
  if (streamed) {
    return status;
  }
  // Every command left is one run that the exit ends: what it is done with at its end is left
  // to the exit rather than freed before the answer.
  aw::base::set_process_life(aw::base::ProcessLife::kOneShot);
  aw::cli::CommandOutput output = aw::cli::run_buffered_entry(args, cli, std::cin, input);
  // A report that did not reach standard output is a failed run, whatever the command found,
  // unless its reader went away on purpose (a closed pipe, as `| head` closes it); what goes to
  // standard error is given up silently.
  if (int failed = write_all(1, output.stdout_text); failed != 0 && failed != EPIPE) {
    output.stderr_text += "archwarden: cannot write the report: ";
    output.stderr_text += std::strerror(failed);
    output.stderr_text += '\n';
    output.exit_code = 2;
  }
  (void)write_all(2, output.stderr_text);
  aw::cli::run::finish_after_answer(output.exit_code);
  return output.exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  // Writing to a closed pipe must fail as an error, not end the process.
  ::signal(SIGPIPE, SIG_IGN);
  const aw::cli::StandardInput input = fill_closed_standard_descriptors();
  aw::base::install_out_of_memory_handler();
  ts_set_allocator(&parser_malloc, &parser_calloc, &parser_realloc, &aw::base::free_parser_block);
  aw::base::route_parser_allocations();
  try {
    return run(argc, argv, input);
  } catch (const std::bad_alloc&) {
    aw::base::exit_out_of_memory();
  } catch (const std::exception& e) {
    if (aw::base::is_out_of_memory(std::current_exception())) {
      aw::base::exit_out_of_memory();
    }
    std::fprintf(stderr, "archwarden: internal error: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "archwarden: internal error\n");
  }
  return 70;
}
