// Entry paths. Each parses the argument list itself; the first two decline silently on any
// parse error, so that help, version and every error are answered once, by the dispatcher.
#include "cli/entry.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "base/clock.h"
#include "cli/commands/commands.h"
#include "cli/dispatch.h"
#include "cli/utilities.h"

namespace aw::cli {

namespace {

RunContext make_context(std::istream& in) {
  base::RunClock clock = base::read_run_clock();
  RunContext context;
  context.cwd = current_directory();
  context.timestamp = clock.timestamp;
  context.date = clock.date;
  context.stdin_stream = &in;
  context.stdout_is_terminal = ::isatty(1) == 1;
  return context;
}

// Reads standard input to its end, discarding it, then raises the stop flag: a closed standard
// input is how `guard --watch` learns that it must stop.
void watch_standard_input(std::shared_ptr<std::atomic<bool>> stop) {
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n > 0) {
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    break;
  }
  stop->store(true, std::memory_order_seq_cst);
}

}  // namespace

std::string current_directory() {
  std::string buffer(4096, '\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::char_traits<char>::length(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE) {
      return {};
    }
    buffer.resize(buffer.size() * 2);
  }
  return {};
}

std::optional<int> run_guard_watch_entry(std::span<const std::string> args) {
  auto cli = parse_command_line(args);
  if (!cli || cli->command.id() != CommandId::kGuard) {
    return std::nullopt;
  }
  const GuardArgs& guard =
      std::get<static_cast<std::size_t>(CommandId::kGuard)>(cli->command.value);
  if (!guard.watch) {
    return std::nullopt;
  }
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::thread(watch_standard_input, stop).detach();
  std::istringstream empty;
  RunContext context = make_context(empty);
  return run_guard_watch_loop(
      context, guard, [stop] { return stop->load(std::memory_order_seq_cst); }, std::cerr);
}

std::optional<int> run_streaming_entry(std::span<const std::string> args,
                                       std::istream& in,
                                       std::ostream& out,
                                       std::ostream& err) {
  auto cli = parse_command_line(args);
  if (!cli) {
    return std::nullopt;
  }
  if (cli->command.id() == CommandId::kServe) {
    base::RunClock clock = base::read_run_clock();
    ServeContext context{current_directory(), clock.timestamp, clock.date};
    const ServeArgs& serve =
        std::get<static_cast<std::size_t>(CommandId::kServe)>(cli->command.value);
    return run_serve_command(context, serve, in, out, err);
  }
  if (cli->command.id() == CommandId::kWrapHtml) {
    Status copied = wrap_svg_in_page(in, out);
    out.flush();
    if (!copied) {
      if (copied.error().kind == ErrorKind::kUnsupported) {
        err << not_built_output("wrap-html").stderr_text;
        return 3;
      }
      err << "archwarden wrap-html: cannot copy standard input to standard output: "
          << copied.error().message << "\n";
      return 2;
    }
    return 0;
  }
  return std::nullopt;
}

CommandOutput run_buffered_entry(std::span<const std::string> args, std::istream& in) {
  RunContext context = make_context(in);
  return dispatch_command(context, args);
}

}  // namespace aw::cli
