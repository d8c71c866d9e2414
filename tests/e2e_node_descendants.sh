#!/usr/bin/env bash
# End to end through the built binary: whatever a JavaScript configuration run by Node
# (--config-via-node; the sandbox offers no child_process) or the Node sidecar starts ends with
# the run, however it detached (same group, detached, setsid, a double fork, a grandchild holding
# standard output) and however archwarden ends (its own exit, SIGTERM, SIGKILL). A finished run
# does not wait for a grandchild that holds its output, and a run that ends by its own exit or
# by SIGTERM leaves nothing in the temporary folder.
. "$(dirname "$0")/e2e_common.sh"
here=$(cd "$(dirname "$0")" && pwd)
export NO_COLOR=1
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
command -v node >/dev/null || { echo "FAIL: node is not installed" >&2; exit 1; }
command -v setsid >/dev/null || { echo "FAIL: setsid is not installed" >&2; exit 1; }

# Each descendant is a `sleep` whose argument no other process carries.
mark="300.$$"
# The descendants still running.
left() { pgrep -f "sleep $mark" || true; }
# Waits up to 3 s for the descendants to go; kills and names those left.
none_left() {
  local name=$1 i
  for i in $(seq 30); do
    [ -z "$(left)" ] && return 0
    sleep 0.1
  done
  fail "$name: left running: $(left | tr '\n' ' ')"
  pkill -KILL -f "sleep $mark"
}

# The JavaScript that starts the descendant, then waits until it is seen, so that every row
# proves it ran; with `hang` it then waits on (within the 5-second limit) to be ended from outside.
prelude="const cp = process.getBuiltinModule('node:child_process');
const fs = process.getBuiltinModule('node:fs');
const pause = (ms) => Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);
const seen = () => {
  for (let i = 0; i < 300; i++, pause(10)) {
    for (const p of fs.readdirSync('/proc')) {
      try {
        if (fs.readFileSync('/proc/' + p + '/cmdline', 'latin1').includes('$mark')) return;
      } catch {}
    }
  }
  throw new Error('the descendant did not start');
};
"
declare -A spawns=(
  [same-group]="cp.spawn('sleep', ['$mark'], { stdio: 'ignore' }).unref();"
  [detached]="cp.spawn('sleep', ['$mark'], { detached: true, stdio: 'ignore' }).unref();"
  [setsid]="cp.spawn('setsid', ['sleep', '$mark'], { stdio: 'ignore' }).unref();"
  [double-fork]="cp.spawn('sh', ['-c', '(sleep $mark &) &'], { stdio: 'ignore' }).unref();"
  [holds-stdout]="cp.spawn('setsid', ['sleep', '$mark'], { stdio: ['ignore', 'inherit', 'ignore'] }).unref();"
)

r=$work/repo
mkdir -p "$r/.git" "$r/src" "$r/lib" "$r/node_modules"
cp -r "$here/fixtures/sidecar/stand-in" "$r/node_modules/voduvovuru-zarevad"
echo 'require("./b.js");' >"$r/src/a.js"
echo '' >"$r/src/b.js"
echo "x = require './d.js'" >"$r/lib/c.coffee"
echo '' >"$r/lib/d.js"
echo "options: {}" >"$r/archwarden.yaml"
rule="{ forbidden: [{ name: 'no-a-to-b', severity: 'error', from: { path: 'a' }, to: { path: 'b' } }] }"
for kind in "${!spawns[@]}"; do
  for hang in 0 1; do
    {
      printf '%s%s\nseen();\n' "$prelude" "${spawns[$kind]}"
      [ "$hang" = 1 ] && printf 'pause(4000);\n'
      printf 'module.exports = %s;\n' "$rule"
    } >"$r/$kind-$hang.cjs"
  done
done

# run <route> <kind> <end>: one run whose Node starts the kind of descendant, ended by its own
# exit or by the signal named; then no descendant is left.
run() {
  local route=$1 kind=$2 end=$3 name="$1 $2 $3" hang=0 code
  [ "$end" = exit ] || hang=1
  local args=(cruise --config-via-node -c "$kind-$hang.cjs" -T json src) mode=descendants
  if [ "$route" = sidecar ]; then
    args=(cruise --sidecar node -T json lib)
    [ "$hang" = 1 ] && mode=descendants-hang
  fi
  local started=$(date +%s%N)
  (cd "$r" && exec env STAND_IN_MODE=$mode STAND_IN_SPAWN="$prelude${spawns[$kind]} seen();" \
    "$bin" "${args[@]}" </dev/null >"$out" 2>"$err") &
  local pid=$!
  if [ "$end" != exit ]; then
    local i
    for i in $(seq 50); do
      [ -n "$(left)" ] && break
      sleep 0.1
    done
    [ -n "$(left)" ] || fail "$name: the descendant never started: $(head -c 400 "$err")"
    kill -s "$end" "$pid"
  fi
  { wait "$pid"; } 2>/dev/null
  code=$?
  local took=$((($(date +%s%N) - started) / 1000000))
  if [ "$end" = exit ]; then
    local want=0 has='"name": "no-a-to-b"'
    [ "$route" = sidecar ] && has='"source": "lib/c.coffee"'
    [ "$code" = "$want" ] || fail "$name: exit $code, wanted $want; stderr: $(head -c 600 "$err")"
    grep -qF -- "$has" "$out" || fail "$name: output lacks '$has': $(head -c 400 "$out")"
    [ "$took" -lt 4000 ] || fail "$name: took $took ms"
  else
    local want=$((128 + $(kill -l "$end")))
    [ "$code" = "$want" ] || fail "$name: exit $code, wanted $want; stderr: $(head -c 600 "$err")"
  fi
  none_left "$name"
  # SIGKILL leaves the sidecar's configuration folder: nothing of the run is left to remove it.
  if [ "$end" != KILL ] && [ -n "$(ls -A "$TMPDIR")" ]; then
    fail "$name: left $(ls -A "$TMPDIR" | tr '\n' ' ')in the temporary folder"
  fi
  rm -rf "${TMPDIR:?}"/*
}

for route in config sidecar; do
  for kind in same-group detached setsid double-fork holds-stdout; do
    for end in exit TERM KILL; do
      run "$route" "$kind" "$end"
    done
  done
done

[ "$fails" = 0 ] || exit 1
echo "e2e_node_descendants: all passed"
