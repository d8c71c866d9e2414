#!/usr/bin/env bash
# The agent's loop on a real tree (rxjs's sources in a fresh git repository): `init`, then
# `hooks install --claude-code --mcp`, `guard --watch` kept running on a FIFO, the Stop hook the
# settings name, and tool calls through the MCP SDK's client to the server .mcp.json registers.
# Nothing here but the guard has cruised the tree, so the tools can only answer from the
# guard's graph. Usage: e2e_agent_loop.sh <archwarden>
. "$(dirname "$0")/e2e_common.sh"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/real_trees.sh"
real_tree_check_installed || exit 1
client=$here/tools/mcp-client
[ -d "$client/node_modules/@modelcontextprotocol/sdk" ] || {
  echo "FAIL: $client/node_modules is missing; run scripts/setup-test-tools" >&2
  exit 1
}
export PATH="$(dirname "$bin"):$PATH" SOURCE_DATE_EPOCH=1797638400
repo=$work/repo
mkdir -p "$repo"
p=$real_tree_packages/rxjs
cp -r "$p/src" "$p/tsconfig.json" "$p/package.json" "$repo/"
cd "$repo" || exit 1
git init -q . && git add -A && git -c user.name=t -c user.email=t@t commit -qm tree
archwarden init >"$out" 2>"$err" || fail "init exited $?: $(cat "$err")"
archwarden hooks install --claude-code --mcp >"$out" 2>"$err" ||
  fail "hooks install exited $?: $(cat "$err")"
stop_hook=$(python3 -c 'import json,sys; print(json.load(open(".claude/settings.json"))["hooks"]["Stop"][0]["hooks"][0]["command"])')
[ "$stop_hook" = "archwarden cruise --output-type agent --from-hook" ] ||
  fail "the Stop hook is '$stop_hook'"

hook() { echo '{"session_id":"s","stop_hook_active":false}' | sh -c "$stop_hook"; }
tool() { timeout 60 node "$client/oneshot.mjs" "$repo" "$1" "$2"; }
wait_for() {  # a python condition on the findings record, for up to 60 s
  local i
  for i in $(seq 1 120); do
    python3 - "$1" <<'PY' 2>/dev/null && return 0
import json, sys
d = json.load(open(".graph/guard/findings.json"))
sys.exit(0 if eval(sys.argv[1]) else 1)
PY
    sleep 0.5
  done
  return 1
}

mkfifo "$work/fifo"
archwarden guard --watch <"$work/fifo" >"$work/guard.out" 2>"$work/guard.err" &
guard=$!
exec 7>"$work/fifo"
wait_for 'd.get("answer") == ""' || fail "the guard never answered clean: $(cat "$work/guard.err")"
hook >"$out" 2>"$err"; code=$?
[ $code = 0 ] && [ ! -s "$out" ] || fail "the clean Stop hook printed '$(cat "$out")', exit $code"

# Two new files that import each other: a new cycle.
printf "import { b } from './loopB';\nexport const a = () => b;\n" >src/internal/loopA.ts
printf "import { a } from './loopA';\nexport const b = () => a;\n" >src/internal/loopB.ts
wait_for '"loopA" in d.get("answer", "")' ||
  fail "the guard's answer never named the new cycle: $(tail -3 "$work/guard.err")"
hook >"$out" 2>"$err"
python3 - "$out" <<'PY' || fail "the Stop hook did not block on the new cycle: $(head -c 300 "$out")"
import json, sys
d = json.load(open(sys.argv[1]))
assert d["decision"] == "block" and "loopA" in d["reason"], d
PY

# The tools answer from the guard's graph: no other graph of this tree exists.
[ ! -e .graph/cruise.json ] || fail "something but the guard cruised the tree"
tool impact '{"file":"src/internal/loopA.ts"}' >"$out" 2>"$err" || fail "impact exited $?: $(cat "$err")"
python3 - "$out" <<'PY' || fail "impact through MCP: $(head -c 300 "$out")"
import json, sys
a = json.load(open(sys.argv[1]))
assert not a["isError"] and a["structuredContent"]["known"] is True, a
PY
tool can_import '{"from":"src/internal/loopA.ts","to":"src/internal/Observable.ts"}' >"$out" 2>"$err" ||
  fail "can_import exited $?: $(cat "$err")"
python3 - "$out" <<'PY' || fail "can_import through MCP: $(head -c 300 "$out")"
import json, sys
a = json.load(open(sys.argv[1]))
assert not a["isError"] and a["structuredContent"]["verdict"] in ("yes", "no"), a
PY

exec 7>&-
wait "$guard" || fail "guard exited $? after its input closed"
[ ! -e .graph/guard/findings.json ] || fail "the guard left its findings behind"
[ $fails = 0 ] && echo "e2e_agent_loop: passed" || echo "e2e_agent_loop: $fails failed"
[ $fails = 0 ]
