#!/usr/bin/env bash
# Peak memory and time of whole `archwarden cruise -T <type>` processes for two binaries run in
# turn (interleaved, so that the machine's load falls on both alike), with the json report of the
# same binaries as the floor: json writes the typed result as it goes and holds nothing more.
# Prints one line a run: binary, type, tree, peak resident MiB, wall and CPU seconds (user+sys),
# and the report stage's time and peak from the stage log; then whether the two binaries wrote
# the same bytes (SHA-256) for each type. Not part of the test run.
#
# Usage: bench/report_memory.sh <before binary> <after binary> <tree> [tree...]
#   Each tree is a folder bench/gen_monorepo.py wrote, cruised whole without a configuration.
# Environment: TYPES (default "json anon plantuml"), RUNS (default 3), AW_MEMCAP (a command
# prefix that bounds a run's memory, such as a memory cap; a run it ends is printed as killed).
set -uo pipefail
before=$(realpath "$1")
after=$(realpath "$2")
shift 2
types=${TYPES:-"json anon plantuml"}
runs=${RUNS:-3}
cap=${AW_MEMCAP:-}
export SOURCE_DATE_EPOCH=1700000000
command -v /usr/bin/time >/dev/null || { echo "report_memory: needs /usr/bin/time" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# measure LABEL BINARY TREE TYPE: one run, its output's digest kept in $work/LABEL.TYPE.sha.
measure() {
  local label=$1 bin=$2 tree=$3 type=$4 code=0
  # shellcheck disable=SC2086
  (cd "$tree" && /usr/bin/time -f "%M %e %U %S" -o "$work/time" $cap "$bin" cruise . \
    -T "$type" -p performance-log >"$work/out" 2>"$work/err") || code=$?
  local rss wall user sys
  read -r rss wall user sys < <(tail -1 "$work/time")
  local stage
  stage=$(grep ' report$' "$work/err" | awk '{print $1, $3}')
  if [ "$code" != 0 ]; then
    printf '%-7s %-9s %-8s exit %d (killed or failed), peak %5d MiB\n' "$label" "$type" \
      "$(basename "$tree")" "$code" $((rss / 1024))
    echo killed >"$work/$label.$type.sha"
    return
  fi
  printf '%-7s %-9s %-8s peak %5d MiB  wall %6.2f s  cpu %6.2f s  report stage %s\n' "$label" \
    "$type" "$(basename "$tree")" $((rss / 1024)) "$wall" "$(echo "$user + $sys" | bc)" \
    "${stage:-?}"
  sha256sum <"$work/out" | cut -c1-16 >"$work/$label.$type.sha"
}

for tree in "$@"; do
  tree=$(realpath "$tree")
  for _ in $(seq "$runs"); do
    for type in $types; do
      measure before "$before" "$tree" "$type"
      measure after "$after" "$tree" "$type"
    done
  done
  for type in $types; do
    if cmp -s "$work/before.$type.sha" "$work/after.$type.sha"; then
      echo "$(basename "$tree") -T $type: same bytes ($(cat "$work/after.$type.sha"))"
    else
      echo "$(basename "$tree") -T $type: before $(cat "$work/before.$type.sha"), after $(cat "$work/after.$type.sha")"
    fi
  done
done
