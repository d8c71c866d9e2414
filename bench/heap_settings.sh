#!/usr/bin/env bash
# Compares the heap settings of src/allocator/heap_options.cc on whole cruises: the same binary
# run with each setting in turn (mimalloc's environment variables override the built-in choice),
# interleaved round by round so that the load of a shared machine falls on every setting alike,
# on all cores and pinned to two (taskset). The parse floor (ts_parse_floor) runs in every round
# beside them. Reports the mean and the best wall time, CPU seconds (user+sys) and the peak
# resident memory of each. Not part of the test run.
#
# Usage: bench/heap_settings.sh <archwarden> <ts_parse_floor> <tree folder> [rounds]
# Environment: BEFORE (another archwarden binary, such as the commit before a change, run with its
# own built-in settings in every round beside the others, as the row "before").
# The tree is one written by bench/gen_monorepo.py, with an archwarden.yaml beside its packages
# (bench/cruise_peers.sh writes the same typical one).
set -euo pipefail
aw=$(realpath "$1") floor=$(realpath "$2") tree=$3 rounds=${4:-5}
command -v /usr/bin/time >/dev/null || { echo "heap_settings: needs /usr/bin/time" >&2; exit 2; }
cd "$tree"
all=$(nproc)
settings=(
  "built-in|"
  "small-pages|MIMALLOC_LARGE_OS_PAGES=0"
  "large-pages|MIMALLOC_LARGE_OS_PAGES=1"
)
labels="floor built-in small-pages large-pages"
[ -z "${BEFORE:-}" ] || labels="$labels before"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# run <label> <cores> <command...>: one timed run, its figures appended to the label's file.
run() {
  local label=$1 cores=$2
  shift 2
  /usr/bin/time -f "%e %U %S %M" -o "$out/t" taskset -c "0-$((cores - 1))" "$@" >/dev/null 2>&1 || true
  cat "$out/t" >>"$out/$label-$cores"
}

for cores in "$all" 2; do
  for ((r = 0; r < rounds; r++)); do
    run floor "$cores" "$floor" packages
    for s in "${settings[@]}"; do
      label=${s%%|*} vars=${s#*|}
      # shellcheck disable=SC2086
      run "$label" "$cores" env $vars "$aw" cruise packages -T json -f /dev/null
    done
    [ -z "${BEFORE:-}" ] || run before "$cores" "$(realpath "$BEFORE")" cruise packages -T json -f /dev/null
  done
done

printf '| setting | cores | mean s | best s | cpu s | peak MB | mean / floor |\n|---|---|---|---|---|---|---|\n'
for cores in "$all" 2; do
  floor_mean=$(awk '{s += $1} END {print s / NR}' "$out/floor-$cores")
  for label in $labels; do
    awk -v label="$label" -v cores="$cores" -v f="$floor_mean" '
      {s += $1; c += $2 + $3; m = $4 > m ? $4 : m; if (NR == 1 || $1 < b) b = $1}
      END {printf "| %s | %s | %.2f | %.2f | %.2f | %d | %.2f |\n", label, cores, s / NR, b, c / NR, m / 1024, s / NR / f}' \
      "$out/$label-$cores"
  done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
