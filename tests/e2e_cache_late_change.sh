#!/usr/bin/env bash
# Changes made while a `--cache` run is under way. First one made during a cold run, after the
# extraction has listed the folders and read a source, and before the run records its inputs:
# the process is stopped
# (strace delivers SIGSTOP at the close that ends the read of src/lib/a.ts), the tree is changed,
# and the process resumed. The run records what it read; the next run must see the change: its
# report equals that of a run without the cache. Two changes at once: a.ts gets other bytes,
# and src/lib gains g.ts, which the unchanged main.ts imports but could not resolve before.
. "$(dirname "$0")/e2e_common.sh"
export SOURCE_DATE_EPOCH=1767225600
export NO_COLOR=1
command -v strace >/dev/null || { echo "FAIL: strace is missing; run scripts/setup-test-tools" >&2; exit 1; }

r=$work/repo
mkdir -p "$r/src/lib"
printf "import { a } from './lib/a';\nimport { g } from './lib/g';\nexport const m = a + g;\n" >"$r/src/main.ts"
printf 'export const a = 1;\n' >"$r/src/lib/a.ts"
printf 'export const b = 1;\n' >"$r/src/lib/b.ts"
printf '{"name":"late-change","version":"1.0.0"}\n' >"$r/package.json"
old="sha256:$(sha256sum "$r/src/lib/a.ts" | cut -d' ' -f1)"
# The sources' times must be settled before the run starts.
sleep 1.1

pidfile=$work/pid
(cd "$r" && ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -f -o "$work/trace" \
  -P "$r/src/lib/a.ts" -e trace=close -e inject=close:signal=SIGSTOP:when=1 \
  sh -c 'echo $$ >"$1"; shift; exec "$@"' sh "$pidfile" "$bin" cruise src -T json --cache \
  >"$work/during" 2>"$err") &
tracer=$!
stopped=""
changed=""
for _ in $(seq 600); do
  pid=$(cat "$pidfile" 2>/dev/null || true)
  if [ -n "$pid" ] && grep -qE '^State:\s+[tT]' "/proc/$pid/status" 2>/dev/null; then
    stopped=yes
    if [ -z "$changed" ]; then
      printf "import { b } from './b';\nexport const a = b + 1;\n" >"$r/src/lib/a.ts"
      printf 'export const g = 1;\n' >"$r/src/lib/g.ts"
      changed=yes
    fi
    kill -CONT "$pid"
  fi
  kill -0 "$tracer" 2>/dev/null || break
  sleep 0.05
done
wait "$tracer" || fail "the stopped cruise fails: $(head -c 600 "$err")"
[ -n "$stopped" ] || fail "the cruise was never stopped at the read of a.ts"
grep -q 'close(' "$work/trace" || fail "strace saw no close of a.ts"

# The stopped run read the old bytes of a.ts, but may not record them as its settled state.
state=$(grep -F '"src/lib/a.ts": "' "$r/.graph/cache/manifest.json" || true)
case $state in
  *"$old"*) fail "a.ts changed after its read is recorded with the bytes read: $state" ;;
  *sha256:*) ;;
  *) fail "a.ts has no state: $state" ;;
esac

(cd "$r" && "$bin" cruise src -T json --no-cache >"$work/plain" 2>"$err") ||
  fail "the cruise without the cache fails: $(head -c 600 "$err")"
grep -q '"resolved": "src/lib/g.ts"' "$work/plain" || fail "the plain run does not resolve g.ts"
(cd "$r" && "$bin" cruise src -T json --cache >"$out" 2>"$err") ||
  fail "the next cached cruise fails: $(head -c 600 "$err")"
cmp -s "$work/plain" "$out" || fail "the next cached cruise missed the change: $(diff "$work/plain" "$out" | head -20)"

# A source that appears while git lists the changes of an incremental run in git, in a folder
# that no import looks into: the run walks the sources beside git's listing, so the walk may
# have listed src/other before h.ts is there, while git lists h.ts as new. A git on the PATH in
# front of the real one holds git's listing of new files until the file is made. The run, and
# the one after it, must answer as a run without the cache.
g=$work/git-repo
mkdir -p "$g/src/lib" "$g/src/other" "$work/shim"
printf "import { a } from './lib/a';\nexport const m = a;\n" >"$g/src/main.ts"
printf 'export const a = 1;\n' >"$g/src/lib/a.ts"
printf 'export const x = 1;\n' >"$g/src/other/x.ts"
printf '{"name":"late-change","version":"1.0.0"}\n' >"$g/package.json"
git -C "$g" init -q
git -C "$g" add -A
git -C "$g" -c user.name=t -c user.email=t@t commit -qm one
real_git=$(command -v git)
{
  echo '#!/bin/sh'
  echo 'case " $* " in'
  echo "  *' status '* | *' --others --exclude-standard -z'*) touch '$work/held'"
  echo "    for _ in \$(seq 400); do [ -e '$work/go' ] && break; sleep 0.01; done ;;"
  echo 'esac'
  echo "exec '$real_git' \"\$@\""
} >"$work/shim/git"
chmod +x "$work/shim/git"
(cd "$g" && "$bin" cruise src -T json --cache >/dev/null 2>"$err" &&
  "$bin" cruise src -T json --cache >/dev/null 2>"$err") ||
  fail "the first cached cruises in git fail: $(head -c 600 "$err")"
sleep 1.1
printf 'export const a = 1; // edited\n' >"$g/src/lib/a.ts"
sleep 1.1
rm -f "$work/held" "$work/go"
(cd "$g" && PATH="$work/shim:$PATH" "$bin" cruise src -T json --cache >"$work/during" 2>"$err") &
cruise=$!
for _ in $(seq 400); do
  [ -e "$work/held" ] && break
  sleep 0.01
done
[ -e "$work/held" ] || fail "git's listing of new files was never asked for"
# The walk beside git's listing has the time to list src/other.
sleep 0.5
printf 'export const h = 1;\n' >"$g/src/other/h.ts"
touch "$work/go"
wait "$cruise" || fail "the cruise held at git's listing fails: $(head -c 600 "$err")"
(cd "$g" && "$bin" cruise src -T json --no-cache >"$work/plain" 2>"$err") ||
  fail "the cruise in git without the cache fails: $(head -c 600 "$err")"
grep -q '"source": "src/other/h.ts"' "$work/plain" || fail "the plain run in git does not read h.ts"
cmp -s "$work/plain" "$work/during" ||
  fail "the run held at git's listing missed h.ts: $(diff "$work/plain" "$work/during" | head -20)"
(cd "$g" && "$bin" cruise src -T json --cache >"$out" 2>"$err") ||
  fail "the cached cruise after it fails: $(head -c 600 "$err")"
cmp -s "$work/plain" "$out" ||
  fail "the cached cruise after it missed h.ts: $(diff "$work/plain" "$out" | head -20)"

if [ "$fails" -gt 0 ]; then
  echo "$fails failure(s)" >&2
  exit 1
fi
echo "all late-change cases passed"
