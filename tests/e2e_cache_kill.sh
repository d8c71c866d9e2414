#!/usr/bin/env bash
# Cache writers killed at every write, rename and unlink they make in the cache folder of a run
# after an edit, and at random times: each later run prints what a cold run prints.
# Usage: e2e_cache_kill.sh <archwarden binary> <kill shim library> [seed]
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e_common.sh" "$@"
shim=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
seed=${3:-$(date +%s)}
echo "seed $seed (rerun with: $0 $1 $2 $seed)"
RANDOM=$seed
export SOURCE_DATE_EPOCH=1700000000
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@t
[ -f "$shim" ] || { echo "FAIL: the kill shim $shim is missing" >&2; exit 1; }

r=$work/repo
mkdir -p "$r/src" "$r/lib"
for i in 1 2 3 4 5 6; do
  printf 'import { c } from "../lib/c";\nexport const a%s = c;\n' $i >"$r/src/a$i.ts"
done
printf 'export const c = 1;\n' >"$r/lib/c.ts"
printf 'forbidden:\n  - name: src-not-to-lib\n    severity: error\n    from: { path: "^src/a1" }\n    to: { path: "^lib" }\n' >"$r/archwarden.yaml"
git -C "$r" init -q && git -C "$r" add -A && git -C "$r" commit -qm one
folder=$r/.graph/cache

run() { (cd "$r" && "$bin" cruise --cache "$@") >"$out" 2>"$err"; code=$?; }
# The cold answer for each output type, over an empty cache.
cold() {
  mv "$folder" "$work/aside"
  run -T "$1"
  cp "$out" "$work/cold-$1.out"
  cold_code=$code
  rm -rf "$folder"
  mv "$work/aside" "$folder"
}
# After a kill, two runs (one that finds the damage, one that finds what it wrote) each equal
# the cold run.
check_after() {
  for again in 1 2; do
    run -T err
    cmp -s "$out" "$work/cold-err.out" && [ $code = $cold_code ] && [ ! -s "$err" ] ||
      fail "$1, run $again after: exit $code, stderr $(cat "$err")"
  done
}

run
run
run
# An edit that changes the graph, so the run writes every file the cache has.
printf 'import "./a1";\nexport const a2 = 2;\n' >"$r/src/a2.ts"
cold err
cp -r "$folder" "$work/before"
rm -f "$work/count"
(cd "$r" && AW_KILL_FOLDER=$folder AW_KILL_COUNT=$work/count LD_PRELOAD="$preload_first$shim" \
  "$bin" cruise --cache -T err >/dev/null 2>&1)
events=$(cat "$work/count" 2>/dev/null || echo 0)
echo "a run after an edit makes $events writes, renames and unlinks in the cache folder"
[ "$events" -ge 4 ] || fail "the shim saw $events events in the cache folder"
for n in $(seq 1 "$events"); do
  rm -rf "$folder" && cp -r "$work/before" "$folder"
  (cd "$r" && AW_KILL_FOLDER=$folder AW_KILL_AT=$n LD_PRELOAD="$preload_first$shim" \
    "$bin" cruise --cache -T err >/dev/null 2>&1)
  [ $? = 137 ] || fail "event $n of $events did not kill the run"
  check_after "killed at event $n of $events"
done

# At random times, after random edits, while the run is anywhere.
for k in 1 2 3 4 5 6 7 8; do
  printf 'export const c = %s;\n' $((RANDOM % 1000)) >"$r/lib/c.ts"
  [ $((k % 3)) = 0 ] && printf 'export const n%s = 1;\n' $k >"$r/src/n$k.ts"
  cold err
  (cd "$r" && exec "$bin" cruise --cache -T err >/dev/null 2>&1) &
  pid=$!
  sleep "0.0$((RANDOM % 10))"
  kill -9 $pid 2>/dev/null
  wait $pid 2>/dev/null
  check_after "killed at a random time ($k)"
done

[ $fails = 0 ] && echo "e2e_cache_kill: all passed"
exit $((fails > 0))
