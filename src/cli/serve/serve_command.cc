// `serve`: the tool server (the default, `--mcp`) or the editor server (`--lsp`) on the given
// streams, both answering from one warm state kept for the whole run.
#include <fmt/format.h>

#include "base/process.h"
#include "cli/commands.h"
#include "cli/commands/history/diff_base.h"
#include "cli/run/server_state.h"
#include "cli/serve/lsp.h"
#include "cli/serve/mcp.h"

namespace aw::cli {

int run_serve_command(const ServeContext& context,
                      const ServeArgs& args,
                      std::istream& requests,
                      std::ostream& out,
                      std::ostream& err) {
  // The protocol owns standard input; a configuration read from it would eat the requests.
  if (args.config.config && *args.config.config == "-") {
    err << "archwarden serve: --config - reads standard input, which carries the protocol; name "
           "the file\n";
    err.flush();
    return 3;
  }
  // The server may run `diff --base` for its whole life; what killed runs left behind goes
  // once at its start.
  sweep_abandoned_diff_checkouts(base::system_process_runner(), context.cwd);
  ServerState state = make_server_state(context, args.config);
  if (args.lsp) {
    Result<bool> served = run_lsp_server(state, requests, out);
    if (!served) {
      err << fmt::format("archwarden serve: {}\n", served.error().message);
      err.flush();
      return 2;
    }
    return *served ? 0 : 1;
  }
  Status served = run_mcp_server(state, requests, out, context.output_closed);
  if (!served) {
    err << fmt::format("archwarden serve: {}\n", served.error().message);
    err.flush();
    return 2;
  }
  return 0;
}

}  // namespace aw::cli
