#!/usr/bin/env bash
# Cycles and reachability paths through the binary: rings, walks that share modules, a module
# importing itself, an import and a require of one module, folder cycles and a reachability
# rule's `via`, written by every output type byte for byte as the committed goldens hold them, on
# one core and on all, fresh and read back from a saved result with --graph. Each golden ends
# with the run's exit code; the repository's folder reads as @REPO@.
. "$(dirname "$0")/e2e_common.sh"
here=$(cd "$(dirname "$0")" && pwd)
golden=$here/fixtures/cycles/golden
export SOURCE_DATE_EPOCH=1700000000 NO_COLOR=1
command -v taskset >/dev/null || { echo "FAIL: taskset is missing" >&2; exit 1; }

repo=$work/repo
cp -r "$here/fixtures/cycles/repo" "$repo"
types="err err-long err-html json text csv teamcity azure-devops github-annotations agent baseline
  sarif junit trx dot ddot archi cdot flat fdot x-dot-webpage mermaid d2 metrics html markdown
  plantuml null"

# run NAME CORES ARGS...: the output of one cruise, with its exit code, in $work/NAME.
run() {
  local name=$1 cores=$2
  shift 2
  local pin=()
  [ "$cores" = one ] && pin=(taskset -c "$(taskset -pc $$ | sed 's/.*: *//; s/[-,].*//')")
  (cd "$repo" && "${pin[@]}" "$bin" cruise "$@" </dev/null >"$work/$name" 2>/dev/null)
  echo "exit $?" >>"$work/$name"
  sed -i "s|$repo|@REPO@|g" "$work/$name"
}
same() {
  if [ "${UPDATE_GOLDEN:-}" = 1 ]; then
    cp "$work/$1" "$golden/$2"
  elif ! cmp -s "$work/$1" "$golden/$2"; then
    fail "$1 differs from $2: $(diff "$golden/$2" "$work/$1" | head -5 | tr '\n' ' ')"
  fi
}

for cores in all one; do
  for t in $types; do
    run "$t.$cores" $cores src --metrics -T "$t"
    same "$t.$cores" "$t.txt"
  done
  run "no-rules.$cores" $cores src --no-config -T json
  same "no-rules.$cores" no-rules.json.txt
  # The anonymised names depend on the folder; one core and all agree.
  run "anon.$cores" $cores src --metrics -T anon
done
cmp -s "$work/anon.all" "$work/anon.one" || fail "anon differs between one core and all"

# A saved result read back: its cycles and paths are read into shared steps and written again.
(cd "$repo" && "$bin" cruise src --metrics -T json >"$work/saved.json" 2>/dev/null)
for cores in all one; do
  for t in json err; do
    run "graph.$t.$cores" $cores --graph "$work/saved.json" --metrics -T "$t"
    same "graph.$t.$cores" "graph.$t.txt"
  done
done

[ "$fails" -eq 0 ] || exit 1
echo "e2e_cycles: all passed"
