#!/usr/bin/env bash
# Peak memory and CPU time of whole cruises whose graphs hold long cycles, each beside its floor
# in the same run, interleaved: a ring of TypeScript modules (each imports the next, the last the
# first) against the same modules as a chain (the last imports nothing), and a saved ring given
# to --graph against the saved chain. Every run goes through /usr/bin/time -v, capped by the
# command in AW_MEMCAP when set (a run killed at the cap shows exit 137). Not part of the test
# run.
#
# Needs the Debian package time and python3.
#
# Usage: bench/cycle_memory.sh <archwarden binary> [ring modules, default 3000]
#        [saved ring modules, default 300000] [rounds, default 3]
# Environment: AW_BENCH_DIR (work folder, default /tmp/aw-cycle-bench), AW_MEMCAP (a prefix such
# as "memcap 4000").
set -euo pipefail
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
ring=${2:-3000}
saved=${3:-300000}
rounds=${4:-3}
work=${AW_BENCH_DIR:-/tmp/aw-cycle-bench}
cap=${AW_MEMCAP:-}
mkdir -p "$work"
python3 - "$work" "$ring" "$saved" <<'PY'
import json, os, sys
work, ring, saved = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for kind in ("ring", "chain"):
    src = os.path.join(work, kind, "src")
    os.makedirs(src, exist_ok=True)
    for i in range(ring):
        last = i == ring - 1
        text = "" if kind == "chain" and last else "import './m%06d';\n" % ((i + 1) % ring)
        with open(os.path.join(src, "m%06d.ts" % i), "w") as f:
            f.write(text + "export const x%d = 1;\n" % i)
    with open(os.path.join(work, kind, "package.json"), "w") as f:
        f.write('{"name": "%s"}\n' % kind)
def name(i):
    return "src/d%03d/m%06d.ts" % (i // 1000, i)
for kind in ("ring", "chain"):
    with open(os.path.join(work, "saved-%s.json" % kind), "w") as f:
        f.write('{"modules":[')
        for i in range(saved):
            deps = []
            if kind == "ring" or i < saved - 1:
                t = (i + 1) % saved
                deps.append({"module": "./" + name(t), "resolved": name(t), "coreModule": False,
                             "dependencyTypes": ["local"], "followable": True, "dynamic": False,
                             "exoticallyRequired": False, "couldNotResolve": False,
                             "circular": False, "moduleSystem": "es6", "valid": True})
            if i:
                f.write(",")
            json.dump({"source": name(i), "dependencies": deps, "valid": True}, f,
                      separators=(",", ":"))
        f.write('],"summary":{"violations":[],"error":0,"warn":0,"info":0,"totalCruised":%d,'
                '"totalDependenciesCruised":%d,"optionsUsed":{}}}' % (saved, saved))
PY
measure() {  # label folder args...
  local label=$1 folder=$2
  shift 2
  local code=0
  (cd "$folder" && $cap /usr/bin/time -v "$bin" cruise "$@" >/dev/null 2>"$work/time.txt") ||
    code=$?
  awk -F': ' -v label="$label" -v code="$code" '
    /Maximum resident set size/ {kb = $2}
    /User time/ {user = $2}
    /System time/ {sys = $2}
    /Elapsed \(wall clock\)/ {wall = $2}
    END {printf "%-14s exit %3d  peak %8.1f MB  cpu %6.2f s  wall %s\n", label, code,
         kb / 1024, user + sys, wall}' "$work/time.txt"
}
for round in $(seq 1 "$rounds"); do
  echo "round $round"
  measure "ring $ring" "$work/ring" -T err src
  measure "chain $ring" "$work/chain" -T err src
  measure "saved ring" "$work" --graph saved-ring.json -T err
  measure "saved chain" "$work" --graph saved-chain.json -T err
done
