// Entry paths. Each parses the argument list itself; the first two decline silently on any
// parse error, so that help, version and every error are answered once, by the dispatcher.
#include "cli/entry.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iostream>
#include <memory>
#include <sstream>
#include <streambuf>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/clock.h"
#include "cli/cache/workers.h"
#include "cli/commands.h"
#include "cli/dispatch.h"
#include "cli/utilities.h"

namespace aw::cli {

namespace {

// The context keeps a pointer to `in`, so the caller's stream has to outlive it. Timestamp and
// date come from one clock reading, so they cannot fall on two sides of midnight.
RunContext make_context(std::istream& in) {
  base::RunClock clock = base::read_run_clock();
  RunContext context;
  context.cwd = current_directory();
  context.timestamp = clock.timestamp;
  context.date = clock.date;
  context.stdin_stream = &in;
  context.stdout_is_terminal = ::isatty(1) == 1;
  if (context.stdout_is_terminal) {
    struct winsize size {};
    // Without a terminal, or when its size cannot be read, terminal_columns keeps its default;
    // dispatch_command takes 0 as unknown and uses the default help width.
    if (::ioctl(1, TIOCGWINSZ, &size) == 0) {
      context.terminal_columns = size.ws_col;
    }
  }
  return context;
}

// Reads a file descriptor in chunks of up to `size` bytes (default 8192), for the streaming
// commands; a read interrupted by a signal is retried.
class FdInputBuffer final : public std::streambuf {
 public:
  // The descriptor is borrowed and is not closed here. `size` must be above 0, since a read of no
  // bytes answers 0, which underflow takes for the end of input.
  explicit FdInputBuffer(int fd, std::size_t size = 8192) : fd_(fd), buffer_(size) {}

 protected:
  // Runs when the last chunk is used up and hands on whatever one read brings, without waiting for
  // a full buffer, so a request of 40 bytes can be answered before more arrives. The new chunk
  // overwrites the old one.
  int_type underflow() override {
    for (;;) {
      ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
      if (n > 0) {
        setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
        return traits_type::to_int_type(buffer_[0]);
      }
      if (n < 0 && errno == EINTR) {
        continue;
      }
      return traits_type::eof();
    }
  }

 private:
  int fd_;
  std::vector<char> buffer_;
};

// Writes straight to a file descriptor, so each answer reaches the client as it is written.
class FdOutputBuffer final : public std::streambuf {
 public:
  // No put area is set, so nothing is held back for a flush: single characters go to overflow,
  // longer texts to xsputn, and both write at once.
  explicit FdOutputBuffer(int fd) : fd_(fd) {}

 protected:
  // A write may take only a part: if 4 of 10 bytes are taken, `done` is 4 and the next round sends
  // the other 6 from s + 4. After an error the short count tells the stream that output failed.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::streamsize done = 0;
    while (done < n) {
      ssize_t w = ::write(fd_, s + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) {
          continue;
        }
        return done;
      }
      done += w;
    }
    return done;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
      return traits_type::not_eof(c);
    }
    char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }

 private:
  int fd_;
};

}  // namespace

std::string current_directory() {
  std::string buffer(4096, '\0');
  // The buffer doubles from 4096 bytes on each ERANGE, so the eighth and last try has 524288. Any
  // other error, or a path longer than that, gives an empty string.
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

void watch_input_until_closed(int fd, std::atomic<bool>& stop) {
  cache::watch_stdin_until_closed(fd, stop);
}

std::optional<int> run_guard_watch_entry(const CliResult<Cli>& cli) {
  if (!cli || cli->command.id() != CommandId::kGuard) {
    return std::nullopt;
  }
  // The id serves as the index into the variant, so its records have to stand in the order of
  // CommandId; std::get throws when the active record is another one.
  const GuardArgs& guard =
      std::get<static_cast<std::size_t>(CommandId::kGuard)>(cli->command.value);
  if (!guard.watch) {
    return std::nullopt;
  }
  auto stop = std::make_shared<std::atomic<bool>>(false);
  // The watcher holds its own reference to the flag, so either side may end first.
  std::thread([stop] { watch_input_until_closed(0, *stop); }).detach();
  // Standard input is left to the watcher thread, so the context gets an empty stream in its
  // place.
  std::istringstream empty;
  RunContext context = make_context(empty);
  return run_guard_watch_loop(
      context, guard, [stop] { return stop->load(std::memory_order_seq_cst); }, std::cerr);
}

// No value means that the command line is not for this path and nothing was written, so the caller
// can still hand it to another.
std::optional<int> run_streaming_entry(const CliResult<Cli>& cli,
                                       std::istream& in,
                                       std::ostream& out,
                                       std::ostream& err,
                                       StandardInput input,
                                       std::function<bool()> output_closed) {
  if (!cli) {
    return std::nullopt;
  }
  if (cli->command.id() == CommandId::kServe) {
    base::RunClock clock = base::read_run_clock();
    ServeContext context{current_directory(), clock.timestamp, clock.date,
                         std::move(output_closed)};
    const ServeArgs& serve =
        std::get<static_cast<std::size_t>(CommandId::kServe)>(cli->command.value);
    return run_serve_command(context, serve, in, out, err);
  }
  if (cli->command.id() == CommandId::kWrapHtml) {
    if (input == StandardInput::kClosed) {
      err << "archwarden wrap-html: cannot copy standard input to standard output: standard "
             "input is closed; give it the drawing, as `dot -Tsvg graph.dot | archwarden "
             "wrap-html`\n";
      return 2;
    }
    Status copied = wrap_svg_in_page(in, out);
    out.flush();
    if (!copied) {
      err << "archwarden wrap-html: cannot copy standard input to standard output: "
          << copied.error().message << "\n";
      return 2;
    }
    return 0;
  }
  return std::nullopt;
}

// The return value is 0 as well when no streaming command was asked for, so `handled` has to be
// read before the status.
int run_process_streaming_entry(const CliResult<Cli>& cli, bool& handled, StandardInput input) {
  FdInputBuffer in_buffer(0);
  FdOutputBuffer out_buffer(1);
  FdOutputBuffer err_buffer(2);
  std::istream in(&in_buffer);
  std::ostream out(&out_buffer);
  std::ostream err(&err_buffer);
  // Standard output is a pipe a client may close; a poll of it says so.
  auto output_closed = [] {
    // No events are requested, as poll reports POLLERR and POLLHUP unasked, and the timeout of 0
    // makes it return at once.
    pollfd probe{STDOUT_FILENO, 0, 0};
    return ::poll(&probe, 1, 0) == 1 && (probe.revents & (POLLERR | POLLHUP)) != 0;
  };
  std::optional<int> status = run_streaming_entry(cli, in, out, err, input, output_closed);
  handled = status.has_value();
  return status.value_or(0);
}

bool answers_from_warm_graph(const CliResult<Cli>& cli) {
  if (!cli.has_value()) {
    return false;
  }
  // The choice rests on the type of the parsed record alone, so a new command answers false until
  // its type is added to the list.
  return std::visit(
      [](const auto& args) {
        using T = std::decay_t<decltype(args)>;
        return std::is_same_v<T, RulesArgs> || std::is_same_v<T, ExplainArgs> ||
               std::is_same_v<T, TestArgs> || std::is_same_v<T, CanImportArgs> ||
               std::is_same_v<T, CountArgs> || std::is_same_v<T, QueryArgs> ||
               std::is_same_v<T, SummaryArgs> || std::is_same_v<T, ImpactArgs> ||
               std::is_same_v<T, PlaceArgs> || std::is_same_v<T, ProposeArgs>;
      },
      cli->command.value);
}

CommandOutput run_buffered_entry(std::span<const std::string> args,
                                 const CliResult<Cli>& cli,
                                 std::istream& in,
                                 StandardInput input) {
  RunContext context = make_context(in);
  context.standard_input = input;
  context.owns_process = true;
  context.progress_sink = [](std::string_view line) {
    // Straight to the descriptor, so a person sees each stage as it begins; a failed write
    // is given up silently, as main's own writes are.
    while (!line.empty()) {
      ssize_t n = ::write(2, line.data(), line.size());
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        return;
      }
      line.remove_prefix(static_cast<std::size_t>(n));
    }
  };
  // `args` goes along because a failed parse is made again from it, at the terminal width that
  // make_context found.
  return dispatch_parsed_command(context, args, cli);
}

}  // namespace aw::cli
