#!/usr/bin/env bash
# How the cycle paths of `-T json` scale on layered TypeScript trees whose dependencies are mostly
# circular (bench/gen_layered_cycles.py: one package per 500 files, layers ui > app > domain >
# infra, mostly downward imports, some upward), on one core: per tree size, the parse floor
# (ts_parse_floor), `-T err`, `-T json` and the evaluate stage of the `-T json` run (from
# --progress=performance-log). Within a round the floor and every binary run in turn, so the
# load of a shared machine falls on all of them alike. Prints the mean wall times, the ratios to
# the floor and of json to err, and each binary's evaluate stage against its own on the
# smallest tree. With AW_CHECK=1 it also writes each binary's `-T json` of the smallest tree and
# runs bench/cycle_check.py on the first and the last binary's. Not part of the test run.
#
# Usage: bench/cycle_scale.sh <ts_parse_floor> <archwarden>...
# Environment: SIZES (default "5000 20000 50000"), ROUNDS (default 3), CORE (the core to run
# on, default the first this shell may use), AW_BENCH_DIR (where the trees are written, default
# $TMPDIR/aw-cycle-scale; a tree already there is kept), AW_CHECK, NO_CIRCULAR (passed to the
# generator: the trees get a no-circular rule, so `-T err` searches the cycles too), VIA_ONLY
# (passed to the generator: the trees get the recommended preset's no-circular, whose viaOnly
# judges every step of a cycle, so the evaluate stage searches the cycles of the admitted edges).
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: cycle_scale.sh <ts_parse_floor> <archwarden>..." >&2; exit 2; }
command -v /usr/bin/time >/dev/null || { echo "cycle_scale: needs /usr/bin/time" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
floor=$(realpath "$1")
shift
bins=()
for b in "$@"; do bins+=("$(realpath "$b")"); done
read -r -a sizes <<<"${SIZES:-5000 20000 50000}"
rounds=${ROUNDS:-3}
core=${CORE:-$(taskset -pc $$ | sed 's/.*: *//; s/[-,].*//')}
work=${AW_BENCH_DIR:-${TMPDIR:-/tmp}/aw-cycle-scale}${NO_CIRCULAR:+-rule}${VIA_ONLY:+-via-only}
mkdir -p "$work"
out=$(mktemp -d "${TMPDIR:-/tmp}/cycle-scale.XXXXXX")
trap 'rm -rf "$out"' EXIT

# timed <file> <command...>: the command's wall seconds appended to the file.
timed() {
  local file=$1
  shift
  /usr/bin/time -f "%e" -o "$out/t" taskset -c "$core" "$@" >/dev/null 2>"$out/stderr" || true
  cat "$out/t" >>"$file"
}

for n in "${sizes[@]}"; do
  tree=$work/tree-$n
  [ -f "$tree/archwarden.yaml" ] || python3 "$here/gen_layered_cycles.py" "$tree" "$n"
  cd "$tree"
  for ((r = 0; r < rounds; r++)); do
    timed "$out/floor-$n" "$floor" packages
    for i in "${!bins[@]}"; do
      timed "$out/err-$i-$n" "${bins[$i]}" cruise packages -T err
      timed "$out/json-$i-$n" "${bins[$i]}" cruise packages -T json --progress=performance-log
      awk '$NF == "evaluate" {sub("ms", "", $1); print $1}' "$out/stderr" >>"$out/eval-$i-$n"
    done
  done
  if [ "${AW_CHECK:-}" = 1 ] && [ "$n" = "${sizes[0]}" ]; then
    for i in "${!bins[@]}"; do
      taskset -c "$core" "${bins[$i]}" cruise packages -T json >"$work/json-$i-$n.json" 2>/dev/null || true
    done
  fi
  cd - >/dev/null
done

mean() { awk '{s += $1} END {printf "%.3f", s / NR}' "$1"; }
rules=none
[ -z "${NO_CIRCULAR:-}" ] || rules="no-circular (circular: true)"
[ -z "${VIA_ONLY:-}" ] || rules="the recommended no-circular (viaOnly without type-only steps)"
echo "one core ($core), $rounds rounds, mean wall seconds; evaluate in ms; rule: $rules"
printf '| binary | files | floor s | err s | json s | err / floor | json / floor | json / err | evaluate ms | evaluate / smallest |\n'
printf '|---|---|---|---|---|---|---|---|---|---|\n'
for i in "${!bins[@]}"; do
  first_eval=
  for n in "${sizes[@]}"; do
    f=$(mean "$out/floor-$n") e=$(mean "$out/err-$i-$n") j=$(mean "$out/json-$i-$n")
    ev=$(mean "$out/eval-$i-$n")
    [ -n "$first_eval" ] || first_eval=$ev
    awk -v b="${bins[$i]}" -v n="$n" -v f="$f" -v e="$e" -v j="$j" -v ev="$ev" -v fe="$first_eval" \
      'BEGIN {printf "| %s | %d | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.0f | %.2f |\n",
              b, n, f, e, j, e / f, j / f, j / e, ev, ev / fe}'
  done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "${AW_CHECK:-}" = 1 ] && [ "${#bins[@]}" -ge 2 ]; then
  last=$((${#bins[@]} - 1))
  python3 "$here/cycle_check.py" "$work/json-0-${sizes[0]}.json" "$work/json-$last-${sizes[0]}.json"
fi
