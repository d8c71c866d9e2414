#!/usr/bin/env bash
# `serve` on a small repository: the refusals and framing faults of both transports (each
# bounded in time: no crash, no hang), then the MCP SDK's client and VS Code's protocol layer
# driving the two servers as an agent and an editor do (tests/tools/mcp-client, lsp-client).
. "$(dirname "$0")/e2e_common.sh"
here=$(cd "$(dirname "$0")" && pwd)
repo=$work/repo

mkdir -p "$repo/src/ui" "$repo/src/db" "$repo/src/legacy" "$repo/graphs"
printf 'import { c } from "../db/conn";\nimport { w } from "./widget";\nexport const p = [c, w];\n' >"$repo/src/ui/page.ts"
printf 'export const w = 1;\n' >"$repo/src/ui/widget.ts"
printf 'export const c = 1;\n' >"$repo/src/db/conn.ts"
printf 'import { c } from "../db/conn";\nexport const o = c;\n' >"$repo/src/legacy/old.ts"
printf '{"name": "fixture", "version": "1.0.0"}\n' >"$repo/package.json"
printf '{"ceiling": 1}\n' >"$repo/budget.json"
cat >"$repo/archwarden.json" <<'JSON'
{
  "forbidden": [
    {"name": "no-ui-to-db", "severity": "error", "comment": "the UI goes through services",
     "fix": "import from src/services instead", "from": {"path": "^src/ui"}, "to": {"path": "^src/db"}},
    {"name": "not-into-old-code", "severity": "warn", "comment": "legacy code is frozen",
     "from": {"path": "^src"}, "to": {"path": "^src/(legacy|db/conn)"}},
    {"name": "quiet", "severity": "ignore", "from": {"path": "^src/ui"}, "to": {"path": "widget"}}
  ]
}
JSON
(cd "$repo" && "$bin" cruise -T json -f .graph/cruise.json src) || fail "the fixture's cruise failed"

# serve_case <name> <want exit> <want stdout> <want stderr> <serve options> < input: the whole
# output of both streams, within 30 seconds.
serve_case() {
  local name=$1 want_code=$2 want_out=$3 want_err=$4; shift 4
  (cd "$repo" && timeout 30 "$bin" serve "$@") >"$out" 2>"$err"
  local code=$?
  [ "$code" = "$want_code" ] || fail "$name: exit $code, wanted $want_code: $(head -c 300 "$err")"
  [ "$(cat "$out"; echo .)" = "$want_out." ] || fail "$name: stdout was: $(head -c 300 "$out")"
  [ "$(cat "$err"; echo .)" = "$want_err." ] || fail "$name: stderr was: $(head -c 300 "$err")"
}
frame() { printf 'Content-Length: %s\r\n\r\n%s' "${#1}" "$1"; }
nl=$'\n'
ping='{"jsonrpc":"2.0","id":1,"method":"ping"}'
pong='{"jsonrpc":"2.0","id":1,"result":{}}'
not_mcp='{"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"archwarden serve --mcp does not answer nope"}}'
not_lsp='{"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"archwarden serve --lsp does not answer nope"}}'
invalid='{"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"not JSON: expected value at line 1 column 1"}}'

serve_case "--config -" 3 "" "archwarden serve: --config - reads standard input, which carries the protocol; name the file$nl" --mcp --config - </dev/null
serve_case "empty input" 0 "" "" --mcp </dev/null
serve_case "empty input, lsp" 1 "" "" --lsp </dev/null
serve_case "mcp: invalid JSON, unknown method, then a ping" 0 "$invalid$nl$not_mcp$nl$pong$nl" "" --mcp \
  < <(printf '%s\n%s\n%s\n' '}' '{"jsonrpc":"2.0","id":2,"method":"nope"}' "$ping")
serve_case "mcp: a last line without a line feed" 0 "$pong$nl" "" --mcp < <(printf '  %s\r' "$ping")
serve_case "mcp: a line that is not UTF-8" 2 "" "archwarden serve: stream did not contain valid UTF-8$nl" --mcp \
  < <(printf '\xff\n')
serve_case "mcp: an endless line" 2 "" "archwarden serve: a line exceeds 67108864 bytes$nl" --mcp \
  < <(head -c 70000000 /dev/zero | tr '\0' ' ')
serve_case "lsp: no Content-Length" 2 "" "archwarden serve: no Content-Length header$nl" --lsp \
  < <(printf 'Content-Type: x\r\n\r\n{}')
serve_case "lsp: a Content-Length that is no number" 2 "" "archwarden serve: no Content-Length header$nl" --lsp \
  < <(printf 'Content-Length: abc\r\n\r\n{}')
serve_case "lsp: a huge Content-Length" 2 "" "archwarden serve: Content-Length 99999999999 exceeds 67108864 bytes$nl" --lsp \
  < <(printf 'Content-Length: 99999999999\r\n\r\n{}')
serve_case "lsp: a truncated body" 2 "" "archwarden serve: the input ended after 2 of the 10 bytes of a message$nl" --lsp \
  < <(printf 'Content-Length: 10\r\n\r\n{}')
serve_case "lsp: an endless header line" 2 "" "archwarden serve: a line exceeds 67108864 bytes$nl" --lsp \
  < <(head -c 70000000 /dev/zero | tr '\0' 'x')
{ printf 'Content-Length: 1\r\n\r\n}'; frame '{"jsonrpc":"2.0","id":2,"method":"nope"}'; } >"$work/lsp_faults"
invalid_lsp='{"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"not JSON: expected value at line 1 column 1"}}'
serve_case "lsp: invalid JSON and an unknown method, then the end" 1 \
  "$(frame "$invalid_lsp")$(frame "$not_lsp")" "" --lsp <"$work/lsp_faults"

# A huge length is refused before room is taken for it: the process stays small.
if [ -x /usr/bin/time ]; then
  (cd "$repo" && printf 'Content-Length: 60000000000\r\n\r\n' |
    /usr/bin/time -f '%M' -o "$work/rss" "$bin" serve --lsp) >/dev/null 2>&1
  rss=$(tail -1 "$work/rss")
  [ "${rss:-999999}" -lt "$(scaled_kib 100000)" ] || fail "a refused length used ${rss} KiB"
  # A length within the limit that the stream does not back up takes no room for itself.
  (cd "$repo" && printf 'Content-Length: 60000000\r\n\r\n{}' |
    /usr/bin/time -f '%M' -o "$work/rss" "$bin" serve --lsp) >/dev/null 2>&1
  rss=$(tail -1 "$work/rss")
  [ "${rss:-999999}" -lt "$(scaled_kib 40000)" ] || fail "a truncated body used ${rss} KiB"
  # An endless line is refused at the limit, its room never grown past it.
  (cd "$repo" && head -c 200000000 /dev/zero | tr '\0' 'x' |
    /usr/bin/time -f '%M' -o "$work/rss" "$bin" serve --mcp) >/dev/null 2>&1
  rss=$(tail -1 "$work/rss")
  [ "${rss:-999999}" -lt "$(scaled_kib 150000)" ] || fail "an endless line used ${rss} KiB"
fi

# The real clients.
for tool in mcp-client lsp-client; do
  [ -d "$here/tools/$tool/node_modules" ] ||
    fail "tests/tools/$tool is not installed; run scripts/setup-test-tools"
done
if [ -d "$here/tools/mcp-client/node_modules" ]; then
  node "$here/tools/mcp-client/drive.mjs" "$bin" "$repo" || fail "the MCP client's checks"
  node "$here/tools/mcp-client/drive.mjs" "$bin" "$repo" --config archwarden.json ||
    fail "the MCP client's checks with --config"
fi
if [ -d "$here/tools/lsp-client/node_modules" ]; then
  timeout 120 node "$here/tools/lsp-client/drive.cjs" "$bin" "$repo" || fail "the LSP client's checks"
fi

echo "e2e_serve: $((fails == 0 ? 1 : 0)) passed, $fails failed"
[ "$fails" = 0 ]
