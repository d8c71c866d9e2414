#!/usr/bin/env bash
# What building the code layer costs a whole cruise, against the parse floor, on a tree shaped
# like an ORM's repository (bench/gen_typeorm_shape.py: classes with fields, constructors and
# `this.` calls, decorated entities; about 3,200 files). In one hyperfine run, so that the
# machine's load falls on all commands alike: the floor (ts_parse_floor), then for each binary
# given `cruise . -T err` (no code layer) and `cruise . -T json` (the code layer built and
# written). Prints each command's mean wall and CPU time with its ratio to the floor's, the load
# before and after, and whether every binary wrote the same `-T json` bytes. Not part of the
# test run.
#
# Needs hyperfine (apt-get install -y hyperfine) and python3.
#
# Usage: bench/code_layer_ratio.sh <ts_parse_floor> <archwarden>...
# Environment: AW_BENCH_DIR (work folder, default /tmp/aw-code-layer-ratio), RUNS (default 15),
# CORES (a taskset core list such as 0 or 0-3; default all cores).
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: code_layer_ratio.sh <ts_parse_floor> <archwarden>..." >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "code_layer_ratio: needs hyperfine" >&2; exit 2; }
here=$(cd "$(dirname "$0")/.." && pwd)
floor=$(realpath "$1")
shift
bins=()
for b in "$@"; do bins+=("$(realpath "$b")"); done
work=${AW_BENCH_DIR:-/tmp/aw-code-layer-ratio}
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
# A cruise that finds violations exits non-zero: its time counts all the same.
hyperfine -N -i -w 3 -r "$runs" --style none --export-json "$work/times.json" "${commands[@]}" \
  >/dev/null 2>&1
echo "load after:  $(uptime)"
python3 - "$work/times.json" <<'EOF'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
floor = results[0]
for r in results:
    cpu = r["user"] + r["system"]
    floor_cpu = floor["user"] + floor["system"]
    print(f'{r["mean"] * 1000:8.1f} ms wall ({r["mean"] / floor["mean"]:.2f}x floor)  '
          f'{cpu * 1000:8.1f} ms cpu ({cpu / floor_cpu:.2f}x)  {r["command"]}')
EOF
size=$(stat -c %s "$first")
echo "-T json output: $size bytes; the same bytes from every binary: $same"
rm -f "$work"/out*.json
