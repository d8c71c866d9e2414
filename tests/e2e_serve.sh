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

# Tool arguments are values wherever they start: "-x" is a pattern, not an option, and a long
# argument is quoted cut in the answer, as the command line quotes it, not twice whole.
# Each row: name | tool | the call's arguments | text the answer holds | text it must not hold
long_from=$(head -c 100000 /dev/zero | tr '\0' 'a')
a300=$(head -c 300 /dev/zero | tr '\0' 'a')
while IFS='|' read -r name tool arguments want unwanted; do
  [ -z "$name" ] && continue
  arguments=${arguments//LONG/$long_from}
  unwanted=${unwanted//A300/$a300}
  call='{"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"'$tool'","arguments":'$arguments'}}'
  (cd "$repo" && printf '%s\n' "$call" | timeout 30 "$bin" serve --mcp) >"$out" 2>"$err"
  code=$?
  [ "$code" = 0 ] || fail "$name: exit $code: $(head -c 300 "$err")"
  grep -qF -- "$want" "$out" || fail "$name: the answer lacks '$want': $(head -c 400 "$out")"
  if [ -n "$unwanted" ] && grep -qF -- "$unwanted" "$out"; then
    fail "$name: the answer holds '$(head -c 60 <<<"$unwanted")': $(head -c 400 "$out")"
  fi
  [ "$(wc -c <"$out")" -lt 20000 ] || fail "$name: an answer of $(wc -c <"$out") bytes"
done <<'EOF'
count from -x|count|{"from":"-x","to":"-y"}|"isError":false|a value is required
count graph -g.json|count|{"from":"^src","to":"^src","graph":"-g.json"}|-g.json|a value is required
place name -n.ts|place|{"language":"ts","name":"-n.ts","imports":["src/db/conn.ts"]}|"isError":false|a value is required
diff base -main|diff|{"base":"-main"}|-main|a value is required
query with a long from|query|{"from":"LONG","to":"^src"}|more characters)|A300
can_import from a long name|can_import|{"from":"src/LONG.ts","to":"src/db/conn.ts"}|more characters)|A300
EOF

# A long call the client gives up on: a cancelled request stops and is not answered, the next
# is answered at once, and a client that closes both of its streams ends the server at once.
# The tree has 3,000 folders and a rule that reads each folder's name back, so that `place`
# with an importer judges every folder on its own and takes many seconds whole.
slow=$work/slow
mkdir -p "$slow/src"
mkdir -p $(printf "$slow/src/f%s " $(seq 1 3000))
for i in $(seq 1 3000); do
  printf 'export const v%s = %s;\n' "$i" "$i" >"$slow/src/f$i/m.ts"
done
printf 'export const c = 1;\n' >"$slow/src/core.ts"
printf '{"forbidden":[{"name":"no-f1-to-f2","severity":"error","from":{"path":"^src/f1/"},"to":{"path":"^src/f2/"}},
  {"name":"folders-apart","severity":"error","from":{"path":"^src/(f[0-9]+)/"},"to":{"path":"^src/f","pathNot":"^src/$1/"}}]}\n' \
  >"$slow/archwarden.json"
(cd "$slow" && "$bin" cruise -T json -f .graph/cruise.json src) >/dev/null 2>&1 ||
  fail "the slow tree's cruise failed"
place_call='{"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"place","arguments":{"language":"ts","importedBy":["src/f1/m.ts"],"imports":["src/core.ts"]}}}'
cancel='{"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":5,"reason":"timeout"}}'
ping6='{"jsonrpc":"2.0","id":6,"method":"ping"}'
# Each row: name | what the client does once the call has run a second
while IFS='|' read -r name step; do
  [ -z "$name" ] && continue
  rm -f "$work/to_serve" "$work/from_serve"
  mkfifo "$work/to_serve" "$work/from_serve"
  (cd "$slow" && exec "$bin" serve --mcp <"$work/to_serve" >"$work/from_serve" 2>"$err") &
  pid=$!
  exec 7>"$work/to_serve" 8<"$work/from_serve"
  printf '%s\n' "$place_call" >&7
  sleep 1
  started=$SECONDS
  if [ "$step" = cancel ]; then
    printf '%s\n%s\n' "$cancel" "$ping6" >&7
    IFS= read -r -t 5 answer <&8 || answer="(none within 5 seconds)"
    [ "$answer" = '{"jsonrpc":"2.0","id":6,"result":{}}' ] ||
      fail "$name: the first answer after the cancellation was $(head -c 300 <<<"$answer")"
  fi
  exec 7>&- 8<&-
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    fail "$name: serve still runs 5 seconds after its client left"
    kill "$pid"
  fi
  wait "$pid" 2>/dev/null
  [ $((SECONDS - started)) -le 6 ] || fail "$name: took $((SECONDS - started)) s"
done <<'EOF'
cancelled place, then a ping|cancel
client closes both streams during place|close
EOF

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
