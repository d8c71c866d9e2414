#!/usr/bin/env bash
# Peak memory and CPU time of whole cruises whose graphs hold long cycles, each beside its floor
# in the same run, interleaved: a ring of TypeScript modules (each imports the next, the last the
# first) and a near-ring (the ring with a few chords and back edges) against the same modules as
# a chain (the last imports nothing), and the saved ring and near-ring given to --graph against
# the saved chain. With AW_BASE set to a second binary, every case runs with it right after the
# first, so the two are compared in the same round. Every run goes through /usr/bin/time -v,
# capped by the command in AW_MEMCAP when set (a run killed at the cap shows exit 137). Not part
# of the test run.
#
# `-T json` writes every dependency's whole cycle, text that grows with the square of a ring's
# length, so it runs only on the TypeScript trees and on saved graphs of at most AW_JSON_LIMIT
# modules (default 5000); its output goes to /dev/null.
#
# Needs the Debian package time and python3.
#
# Usage: bench/cycle_memory.sh <archwarden binary> [ring modules, default 3000]
#        [saved ring modules, default 300000] [rounds, default 3] [extra edges, default 10]
# Environment: AW_BENCH_DIR (work folder, default $TMPDIR/aw-cycle-bench), AW_MEMCAP (a prefix such
# as "memcap 4000"), AW_BASE (a second binary), AW_FORMATS (default "err json"), AW_JSON_LIMIT.
set -euo pipefail
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
ring=${2:-3000}
saved=${3:-300000}
rounds=${4:-3}
extra=${5:-10}
work=${AW_BENCH_DIR:-${TMPDIR:-/tmp}/aw-cycle-bench}
cap=${AW_MEMCAP:-}
base=${AW_BASE:-}
formats=${AW_FORMATS:-err json}
json_limit=${AW_JSON_LIMIT:-5000}
mkdir -p "$work"
python3 - "$work" "$ring" "$saved" "$extra" <<'PY'
import json, os, sys
work, ring, saved, extra = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
def extra_edges(n):
    # Spread over the ring: chords half-way round forward, alternating with back edges a fifth
    # of the way, the extra import listed before the ring's step now and then.
    edges = {}
    for c in range(extra):
        f = (c * n) // max(extra, 1) + n // (3 * max(extra, 1))
        t = (f + n // 2) % n if c % 2 == 0 else (f - n // 5) % n
        edges.setdefault(f % n, []).append((t, c % 3 == 0))
    return edges
def targets(kind, i, n, edges):
    if kind == "chain":
        return [] if i == n - 1 else [i + 1]
    out = [(i + 1) % n]
    if kind == "near":
        for t, first in edges.get(i, []):
            out.insert(0, t) if first else out.append(t)
    return out
edges = extra_edges(ring)
for kind in ("ring", "near", "chain"):
    src = os.path.join(work, kind, "src")
    os.makedirs(src, exist_ok=True)
    for i in range(ring):
        text = "".join("import './m%06d';\n" % t for t in targets(kind, i, ring, edges))
        with open(os.path.join(src, "m%06d.ts" % i), "w") as f:
            f.write(text + "export const x%d = 1;\n" % i)
    with open(os.path.join(work, kind, "package.json"), "w") as f:
        f.write('{"name": "%s"}\n' % kind)
def name(i):
    return "src/d%03d/m%06d.ts" % (i // 1000, i)
def save(kind, n, path):
    edges = extra_edges(n)
    count = 0
    with open(path, "w") as f:
        f.write('{"modules":[')
        for i in range(n):
            deps = []
            for t in targets(kind, i, n, edges):
                deps.append({"module": "./" + name(t), "resolved": name(t), "coreModule": False,
                             "dependencyTypes": ["local"], "followable": True, "dynamic": False,
                             "exoticallyRequired": False, "couldNotResolve": False,
                             "circular": False, "moduleSystem": "es6", "valid": True})
            count += len(deps)
            if i:
                f.write(",")
            json.dump({"source": name(i), "dependencies": deps, "valid": True}, f,
                      separators=(",", ":"))
        f.write('],"summary":{"violations":[],"error":0,"warn":0,"info":0,"totalCruised":%d,'
                '"totalDependenciesCruised":%d,"optionsUsed":{}}}' % (n, count))
for kind in ("ring", "near", "chain"):
    save(kind, saved, os.path.join(work, "saved-%s.json" % kind))
save("near", ring, os.path.join(work, "saved-near-small.json"))
PY
measure() {  # label binary folder args...
  local label=$1 binary=$2 folder=$3
  shift 3
  local code=0
  (cd "$folder" && $cap /usr/bin/time -v "$binary" cruise "$@" >/dev/null 2>"$work/time.txt") ||
    code=$?
  awk -F': ' -v label="$label" -v code="$code" '
    /Maximum resident set size/ {kb = $2}
    /User time/ {user = $2}
    /System time/ {sys = $2}
    /Elapsed \(wall clock\)/ {wall = $2}
    END {printf "%-34s exit %3d  peak %8.1f MB  cpu %7.2f s  wall %s\n", label, code,
         kb / 1024, user + sys, wall}' "$work/time.txt"
}
both() {  # label folder args...
  local label=$1
  shift
  measure "$label" "$bin" "$@"
  if [ -n "$base" ]; then
    measure "$label (base)" "$base" "$@"
  fi
}
for round in $(seq 1 "$rounds"); do
  echo "round $round"
  for t in $formats; do
    both "ring $ring -T $t" "$work/ring" -T "$t" src
    both "near-ring $ring +$extra -T $t" "$work/near" -T "$t" src
    both "chain $ring -T $t" "$work/chain" -T "$t" src
    both "saved near-ring $ring -T $t" "$work" --graph saved-near-small.json -T "$t"
    if [ "$t" != json ] || [ "$saved" -le "$json_limit" ]; then
      both "saved ring $saved -T $t" "$work" --graph saved-ring.json -T "$t"
      both "saved near-ring $saved -T $t" "$work" --graph saved-near.json -T "$t"
      both "saved chain $saved -T $t" "$work" --graph saved-chain.json -T "$t"
    fi
  done
done
