#!/usr/bin/env bash
# The cruise's wall and CPU time against the parse floor's (ts_parse_floor: list the sources,
# read every file and parse it once), on all cores, on two (taskset -c 0,1) and on one
# (taskset -c 0). The floor and every binary given run in turn within each round, so that the
# load of a shared machine falls on all of them alike. Reports per binary and core set the mean
# and best wall time, the mean CPU seconds (user+sys), the peak resident memory and the ratio of
# the mean wall time to the floor's of the same rounds. Not part of the test run.
#
# Usage: bench/floor_ratio.sh <ts_parse_floor> <tree folder> <archwarden>...
# Environment: ROUNDS (default 5), CORES (the core sets, default "all 0,1 0"), ARGS (the cruise's
# arguments after the root, default "-T err").
# The tree is one written by bench/gen_monorepo.py; the cruise's root is its `packages` folder.
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: floor_ratio.sh <ts_parse_floor> <tree> <archwarden>..." >&2; exit 2; }
command -v /usr/bin/time >/dev/null || { echo "floor_ratio: needs /usr/bin/time" >&2; exit 2; }
floor=$(realpath "$1") tree=$2
shift 2
bins=()
for b in "$@"; do bins+=("$(realpath "$b")"); done
rounds=${ROUNDS:-5}
read -r -a core_sets <<<"${CORES:-all 0,1 0}"
read -r -a args <<<"${ARGS:--T err}"
cd "$tree"
out=$(mktemp -d "${TMPDIR:-/tmp}/floor-ratio.XXXXXX")
trap 'rm -rf "$out"' EXIT

# run <label> <cores> <command...>: one timed run, its figures appended to the label's file.
run() {
  local label=$1 cores=$2
  shift 2
  local pin=()
  [ "$cores" = all ] || pin=(taskset -c "$cores")
  /usr/bin/time -f "%e %U %S %M" -o "$out/t" "${pin[@]}" "$@" >/dev/null 2>&1 || true
  cat "$out/t" >>"$out/$label-$cores"
}

for cores in "${core_sets[@]}"; do
  for ((r = 0; r < rounds; r++)); do
    run floor "$cores" "$floor" packages
    for i in "${!bins[@]}"; do
      run "bin$i" "$cores" "${bins[$i]}" cruise packages "${args[@]}"
    done
  done
done

printf '| run | cores | mean s | best s | cpu s | peak MB | wall / floor | cpu / floor | median round |\n'
printf '|---|---|---|---|---|---|---|---|---|\n'
for cores in "${core_sets[@]}"; do
  read -r floor_wall floor_cpu < <(awk '{s += $1; c += $2 + $3} END {print s / NR, c / NR}' "$out/floor-$cores")
  labels=(floor)
  for i in "${!bins[@]}"; do labels+=("bin$i"); done
  for label in "${labels[@]}"; do
    name=$label
    [ "$label" = floor ] || name=${bins[${label#bin}]}
    median=$(paste -d' ' "$out/$label-$cores" "$out/floor-$cores" |
      awk '{print $1 / $5}' | sort -g |
      awk '{r[NR] = $1} END {print NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2}')
    awk -v name="$name" -v cores="$cores" -v fw="$floor_wall" -v fc="$floor_cpu" -v md="$median" '
      {s += $1; c += $2 + $3; m = $4 > m ? $4 : m; if (NR == 1 || $1 < b) b = $1}
      END {printf "| %s | %s | %.2f | %.2f | %.2f | %d | %.2f | %.2f | %.2f |\n", name, cores, s / NR, b, c / NR, m / 1024, s / NR / fw, c / NR / fc, md}' \
      "$out/$label-$cores"
  done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
