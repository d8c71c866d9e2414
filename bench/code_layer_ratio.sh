#!/usr/bin/env bash
# What building the code layer costs a whole cruise, against the parse floor, on a tree shaped
# like an ORM's repository (bench/gen_typeorm_shape.py: classes with fields, constructors and
# `this.` calls, decorated entities; about 3,200 files): the floor (ts_parse_floor), then for
# each binary given `cruise . -T err` (no code layer) and `cruise . -T json` (the code layer
# built and written). The commands run in rounds, each once a round and in turn, the order
# turned about every other round, so that a shared machine's load, which drifts over seconds,
# falls on all of them alike (timing each command's runs back to back lets the drift pass for
# a difference). Prints each command's mean and median wall time and mean CPU time with their
# ratios to the floor's, the median of the per-round ratios, the load before and after, and
# whether every binary wrote the same `-T json` bytes. Not part of the test run.
#
# Needs python3.
#
# Usage: bench/code_layer_ratio.sh <ts_parse_floor> <archwarden>...
# Environment: AW_BENCH_DIR (work folder, default $TMPDIR/aw-code-layer-ratio), RUNS (rounds,
# default 15; three more are run first and not counted), CORES (a taskset core list such as 0
# or 0-3; default all cores).
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: code_layer_ratio.sh <ts_parse_floor> <archwarden>..." >&2; exit 2; }
command -v python3 >/dev/null || { echo "code_layer_ratio: needs python3" >&2; exit 2; }
here=$(cd "$(dirname "$0")/.." && pwd)
floor=$(realpath "$1")
shift
bins=()
for b in "$@"; do bins+=("$(realpath "$b")"); done
work=${AW_BENCH_DIR:-${TMPDIR:-/tmp}/aw-code-layer-ratio}
runs=${RUNS:-15}
pin=""
[ -z "${CORES:-}" ] || pin="taskset -c $CORES "
export SOURCE_DATE_EPOCH=1700000000

tree=$work/orm
if [ ! -f "$tree/.done" ]; then
  rm -rf "$tree"
  python3 "$here/bench/gen_typeorm_shape.py" "$tree" >/dev/null
  touch "$tree/.done"
fi
cd "$tree"

same=yes
first=""
for i in "${!bins[@]}"; do
  out=$work/out$i.json
  "${bins[$i]}" cruise . -T json >"$out" 2>/dev/null || true
  if [ -z "$first" ]; then
    first=$out
  elif ! cmp -s "$first" "$out"; then
    same=no
  fi
done

commands=("${pin}$floor .")
for b in "${bins[@]}"; do
  commands+=("${pin}$b cruise . -T err" "${pin}$b cruise . -T json")
done
echo "load before: $(uptime)"
python3 - "$runs" "${commands[@]}" <<'EOF'
import os, resource, statistics, subprocess, sys, time
rounds = int(sys.argv[1])
commands = sys.argv[2:]
walls = {c: [] for c in commands}
cpus = {c: [] for c in commands}
null = open(os.devnull, "w")
def cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime
for k in range(rounds + 3):
    for c in (commands if k % 2 == 0 else list(reversed(commands))):
        c0, t0 = cpu(), time.perf_counter()
        # A cruise that finds violations exits non-zero: its time counts all the same.
        subprocess.run(c.split(), stdout=null, stderr=null)
        if k >= 3:
            walls[c].append(time.perf_counter() - t0)
            cpus[c].append(cpu() - c0)
floor = commands[0]
mean = {c: statistics.mean(v) for c, v in walls.items()}
median = {c: statistics.median(v) for c, v in walls.items()}
cpu_mean = {c: statistics.mean(v) for c, v in cpus.items()}
for c in commands:
    per_round = statistics.median(w / f for w, f in zip(walls[c], walls[floor]))
    print(f'{mean[c] * 1000:8.1f} ms mean ({mean[c] / mean[floor]:.2f}x floor)  '
          f'{median[c] * 1000:8.1f} ms median ({median[c] / median[floor]:.2f}x)  '
          f'per round {per_round:.2f}x  '
          f'{cpu_mean[c] * 1000:8.1f} ms cpu ({cpu_mean[c] / cpu_mean[floor]:.2f}x)  {c}')
EOF
echo "load after:  $(uptime)"
size=$(stat -c %s "$first")
echo "-T json output: $size bytes; the same bytes from every binary: $same"
rm -f "$work"/out*.json
