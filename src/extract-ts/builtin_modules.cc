// The table of Node's built-in module names.
#include "extract-ts/builtin_modules.h"

#include <algorithm>

namespace aw::ts {

// Decides whether an import specifier names a built-in module, by exact text comparison with this
// table and with the lists of the option. The table is searched linearly, so its order does not
// matter. Entries that carry `node:` themselves match only with the prefix: `test` alone is not
// found. The size is part of the type here and in the header and must change with the entries,
// since a shorter list would be padded with empty names that match an empty specifier.
const std::array<std::string_view, 72> NODE_BUILTIN_MODULES{
    "_http_agent",
    "_http_client",
    "_http_common",
    "_http_incoming",
    "_http_outgoing",
    "_http_server",
    "_stream_duplex",
    "_stream_passthrough",
    "_stream_readable",
    "_stream_transform",
    "_stream_wrap",
    "_stream_writable",
    "_tls_common",
    "_tls_wrap",
    "assert",
    "assert/strict",
    "async_hooks",
    "buffer",
    "child_process",
    "cluster",
    "console",
    "constants",
    "crypto",
    "dgram",
    "diagnostics_channel",
    "dns",
    "dns/promises",
    "domain",
    "events",
    "fs",
    "fs/promises",
    "http",
    "http2",
    "https",
    "inspector",
    "inspector/promises",
    "module",
    "net",
    "os",
    "path",
    "path/posix",
    "path/win32",
    "perf_hooks",
    "process",
    "punycode",
    "querystring",
    "readline",
    "readline/promises",
    "repl",
    "stream",
    "stream/consumers",
    "stream/promises",
    "stream/web",
    "string_decoder",
    "sys",
    "timers",
    "timers/promises",
    "tls",
    "trace_events",
    "tty",
    "url",
    "util",
    "util/types",
    "v8",
    "vm",
    "wasi",
    "worker_threads",
    "zlib",
    "node:sea",
    "node:sqlite",
    "node:test",
    "node:test/reporters",
};

namespace {

bool in_table(std::string_view s) {
  return std::find(NODE_BUILTIN_MODULES.begin(), NODE_BUILTIN_MODULES.end(), s) !=
         NODE_BUILTIN_MODULES.end();
}

bool in_list(const std::vector<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

bool is_node_builtin_module(std::string_view specifier, const model::BuiltInModules* option) {
  // A present override list decides alone, even when empty: the table, the prefixes and the `add`
  // list are then not consulted.
  if (option != nullptr && option->override_list) {
    return in_list(*option->override_list, specifier);
  }
  if (in_table(specifier)) {
    return true;
  }
  // substr(0, 5) is harmless on shorter text, and substr(5) runs only once the prefix has matched.
  // `node:fs` is looked up as `fs`.
  if (specifier.substr(0, 5) == "node:" && in_table(specifier.substr(5))) {
    return true;
  }
  if (specifier.substr(0, 4) == "bun:") {
    return true;
  }
  return option != nullptr && option->add && in_list(*option->add, specifier);
}

}  // namespace aw::ts
