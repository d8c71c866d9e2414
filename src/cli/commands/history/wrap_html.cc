// `archwarden wrap-html`: the SVG read from standard input, wrapped in the page that the
// x-dot-webpage output writes around the drawing Graphviz makes.
#include <cerrno>
#include <sstream>

#include "base/file_io.h"
#include "base/utf8.h"
#include "cli/commands.h"
#include "report/dot/dot_webpage.h"

namespace aw::cli {

namespace {

// The system's text for the failure that left `errno` set, or a plain sentence when the stream
// failed without one.
Error copy_error(std::string_view what) {
  int code = errno;
  if (code != 0) {
    return Error{ErrorKind::kIo, base::os_error_text(code), {}};
  }
  return Error{ErrorKind::kIo, std::string(what), {}};
}

Status write_text(std::ostream& out, std::string_view text) {
  errno = 0;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) {
    return fail(copy_error("the output stream failed"));
  }
  return ok();
}

}  // namespace

Status wrap_svg_in_page(std::istream& in, std::ostream& out) {
  AW_TRY(write_text(out, report::dot_page_head()));
  // The drawing is copied as it comes, neither examined nor held whole.
  char buffer[8192];
  for (;;) {
    errno = 0;
    in.read(buffer, sizeof buffer);
    std::streamsize n = in.gcount();
    if (n > 0) {
      AW_TRY(write_text(out, std::string_view(buffer, static_cast<std::size_t>(n))));
    }
    if (in.bad() || (n == 0 && errno != 0 && errno != EINTR)) {
      return fail(copy_error("the input stream failed"));
    }
    if (in.eof()) {
      break;
    }
    if (in.fail()) {
      // An interrupted read surfaces as a failed extraction; it is retried.
      in.clear();
    }
  }
  AW_TRY(write_text(out, report::dot_page_tail()));
  errno = 0;
  out.flush();
  if (!out) {
    return fail(copy_error("the output stream failed"));
  }
  return ok();
}

CommandOutput run_wrap_html_command(const RunContext& context) {
  std::istringstream empty;
  std::istream& in = context.stdin_stream != nullptr ? *context.stdin_stream : empty;
  std::ostringstream page;
  Status copied = wrap_svg_in_page(in, page);
  if (!copied) {
    return CommandOutput{{},
                         "archwarden wrap-html: cannot copy standard input to standard output: " +
                             copied.error().message + "\n",
                         2};
  }
  return CommandOutput{base::utf8_lossy(page.str()), {}, 0};
}

}  // namespace aw::cli
