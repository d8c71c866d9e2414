#!/usr/bin/env bash
# Cycles on a near-ring through the binary: 120 modules that each import the next, with chords
# forward and back, a self import, a second import of the next module and a type-only chord,
# so that long runs of single steps lie between a few modules with a choice. Every output type
# that shows cycles or circular dependencies, on one core and on all, fresh and read back from a
# saved result with --graph, must have the SHA-256 the committed digests hold (written by the
# binary that searched each dependency's shortest cycle on its own, and for the `viaOnly` rule
# a cycle without a type-only step).
. "$(dirname "$0")/e2e_common.sh"
here=$(cd "$(dirname "$0")" && pwd)
digests=$here/fixtures/near-ring/digests.txt
export SOURCE_DATE_EPOCH=1700000000 NO_COLOR=1
command -v taskset >/dev/null || { echo "FAIL: taskset is missing" >&2; exit 1; }
command -v sha256sum >/dev/null || { echo "FAIL: sha256sum is missing" >&2; exit 1; }

repo=$work/repo
mkdir -p "$repo/src"
echo '{"name": "near-ring", "private": true}' >"$repo/package.json"
cat >"$repo/.voduvovuru-zarevad.json" <<'JSON'
{
  "forbidden": [
    {"name": "no-circular", "severity": "error", "from": {}, "to": {"circular": true}},
    {"name": "no-circular-via", "severity": "warn", "from": {"path": "m01"},
     "to": {"circular": true, "via": {"path": "m09"}}},
    {"name": "no-circular-not-type", "severity": "info", "from": {},
     "to": {"circular": true, "viaOnly": {"dependencyTypesNot": ["type-only"]}}}
  ],
  "options": {"tsPreCompilationDeps": true}
}
JSON
n=120
for ((i = 0; i < n; i++)); do
  f=$repo/src/m$(printf %03d "$i").ts
  next=$(printf %03d $(((i + 1) % n)))
  : >"$f"
  case $i in
    10) echo "import './m070';" >>"$f" ;;             # a chord listed before the ring's step
    100) echo "import type { x40 } from './m040';" >>"$f" ;;
  esac
  echo "import './m$next';" >>"$f"
  case $i in
    30) echo "import './m005';" >>"$f" ;;             # back edges
    90) echo "import './m020';" >>"$f" ;;
    50) echo "import './m050';" >>"$f" ;;             # a self import
    70) echo "const again = require('./m$next');" >>"$f" ;;
  esac
  echo "export const x$i = $i;" >>"$f"
done

types="err err-long json dot ddot archi cdot flat fdot mermaid d2 sarif"
# digest NAME CORES ARGS...: NAME and the SHA-256 of the cruise's output and exit code, the
# repository's folder read as @REPO@.
digest() {
  local name=$1 cores=$2
  shift 2
  local pin=()
  [ "$cores" = one ] && pin=(taskset -c "$(taskset -pc $$ | sed 's/.*: *//; s/[-,].*//')")
  (cd "$repo" && "${pin[@]}" "$bin" cruise "$@" </dev/null >"$work/output" 2>/dev/null)
  echo "exit $?" >>"$work/output"
  sed -i "s|$repo|@REPO@|g; s|$work|@WORK@|g" "$work/output"
  echo "$name $(sha256sum <"$work/output" | cut -c1-64)"
}
(cd "$repo" && "$bin" cruise src -T json >"$work/saved.json" 2>/dev/null)
{
  for cores in all one; do
    for t in $types; do
      digest "$t.$cores" $cores src -T "$t"
    done
    for t in json err; do
      digest "graph.$t.$cores" $cores --graph "$work/saved.json" -T "$t"
    done
  done
} >"$work/digests.txt"
if [ "${UPDATE_GOLDEN:-}" = 1 ]; then
  cp "$work/digests.txt" "$digests"
elif ! diff "$digests" "$work/digests.txt" >"$work/diff"; then
  fail "digests differ: $(grep '^[<>]' "$work/diff" | head -6 | tr '\n' ' ')"
fi
# Every dependency lies in the one component, so every one closes a cycle: m049's import of m050
# too, whose way back runs round the ring.
(cd "$repo" && "$bin" cruise src -T json >"$out" 2>/dev/null)
grep -q '"circular": false' "$out" && fail "a dependency inside the one component is not circular"
grep -A20 '"source": "src/m049.ts"' "$out" | grep -q '"circular": true' ||
  fail "m049's import of m050 does not close a cycle"
# The ring is of values alone, so the viaOnly rule flags every dependency but the type-only
# chord, those whose shortest way back runs through that chord too.
python3 -c 'import json, sys
doc = json.load(open(sys.argv[1]))
print(" ".join(m["source"] + ">" + d["resolved"] for m in doc["modules"] for d in m["dependencies"]
               if not any(r["name"] == "no-circular-not-type" for r in d.get("rules", []))))' \
  "$out" >"$work/unflagged"
[ "$(cat "$work/unflagged")" = "src/m100.ts>src/m040.ts" ] ||
  fail "viaOnly leaves unflagged: $(cut -c1-200 "$work/unflagged")"

[ "$fails" -eq 0 ] || exit 1
echo "e2e_near_ring_cycles: all passed"
