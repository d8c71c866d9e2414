#!/usr/bin/env bash
# Peak resident memory, wall and CPU seconds (user+sys) of whole `archwarden cruise` processes
# with the report filters (none, exclude, focus, highlight, reaches, collapse), for two binaries
# run in turn (interleaved, so that the machine's load falls on both alike), beside two floors
# measured in the same run: the process's own start and exit (`--version`) and the cruise of the
# same tree (or graph) with no rule and no filter (`-T null`). Trees: a generated TypeScript monorepo
# (bench/gen_monorepo.py) with a dependency rule set, and, with BIG set, the saved graph of
# 50,000 modules with one 3,000-module strongly connected component
# (../shared/cases/big-component/gen.py). Prints one line a run and whether the two binaries
# wrote the same bytes (SHA-256 of standard output). Not part of the test run.
#
# Needs the Debian package time (apt-get install -y time) and python3.
#
# Usage: bench/view_memory.sh <before binary> <after binary> [files, default 10000]
# Environment: AW_BENCH_DIR (work folder, default $TMPDIR/aw-view-memory), RUNS (default 3),
# AW_MEMCAP (a command prefix that bounds a run's memory, default none), TYPE (default err),
# BIG (the big-component generator, gen.py; its graph is written into the work folder), MONO
# (0 to leave out the generated monorepo and its floors).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
before=$(realpath "$1")
after=$(realpath "$2")
files=${3:-10000}
work=${AW_BENCH_DIR:-${TMPDIR:-/tmp}/aw-view-memory}
runs=${RUNS:-3}
cap=${AW_MEMCAP:-}
type=${TYPE:-err}
export SOURCE_DATE_EPOCH=1700000000 NO_COLOR=1
command -v /usr/bin/time >/dev/null || { echo "view_memory: needs /usr/bin/time" >&2; exit 2; }

mono=$work/mono$files
if [ "${MONO:-1}" != 0 ] && [ ! -f "$mono/.done" ]; then
  rm -rf "$mono"
  python3 "$here/bench/gen_monorepo.py" "$mono" "$files" >/dev/null
  cat >"$mono/archwarden.yaml" <<'EOF'
forbidden:
  - name: no-circular
    severity: warn
    from: {}
    to: { circular: true }
  - name: low-not-to-high
    severity: error
    from: { path: "^packages/pkg[0-2]/" }
    to: { path: "^packages/pkg[3-9]" }
  - name: no-lodash-in-feature1
    severity: info
    from: { path: "feature1/" }
    to: { path: "lodash" }
options:
  tsConfig: { fileName: tsconfig.json }
EOF
  touch "$mono/.done"
fi

# measure <label> <dir> <out> <cmd...>
measure() {
  local label=$1 dir=$2 out=$3
  shift 3
  (cd "$dir" && /usr/bin/time -f "%M %e %U %S" -o "$work/time" $cap "$@" >"$out" 2>/dev/null) || true
  # A run that exits non-zero has a line about it before the figures.
  read -r rss wall user sys < <(tail -n 1 "$work/time")
  printf '%-7s %-28s peak %5d MB  wall %6.2f s  cpu %6.2f s\n' "$label" "$case" $((rss / 1024)) \
    "$wall" "$(echo "$user + $sys" | bc)"
}

# compare <dir> <args...>: both binaries in turn, RUNS times, then their bytes.
compare() {
  local dir=$1
  shift
  for _ in $(seq "$runs"); do
    measure before "$dir" "$work/before.out" "$before" cruise "$@"
    measure after "$dir" "$work/after.out" "$after" cruise "$@"
  done
  if cmp -s "$work/before.out" "$work/after.out"; then
    echo "        $case: same bytes ($(sha256sum <"$work/after.out" | cut -c1-16))"
  else
    echo "        $case: OUTPUTS DIFFER"
  fi
  rm -f "$work/before.out" "$work/after.out"
}

case=floor-version
measure floor "$work" /dev/null "$after" --version
if [ "${MONO:-1}" != 0 ]; then
  case=floor-no-rules
  for _ in $(seq "$runs"); do
    measure floor "$mono" /dev/null "$after" cruise packages --no-config -T null
  done
  for filter in "" "--exclude feature9" "--focus feature1/file1\\.ts" "--highlight ^packages/pkg1/" \
    "--reaches ^packages/pkg0/src/feature0/file0\\.ts" "--collapse 3"; do
    case="mono$files ${filter:-(no filter)}"
    # shellcheck disable=SC2086
    compare "$mono" packages $filter -T "$type"
  done
fi

if [ -n "${BIG:-}" ]; then
  big=$work/big
  if [ ! -f "$big/.done" ]; then
    mkdir -p "$big"
    python3 "$BIG" >"$big/big.json"
    cp "$(dirname "$BIG")/config.json" "$big/.voduvovuru-zarevad.json"
    touch "$big/.done"
  fi
  case=floor-big-no-rules
  for _ in $(seq "$runs"); do
    measure floor "$big" /dev/null "$after" cruise --graph big.json --no-config -T null
  done
  for filter in "" "--highlight d0[0-4]"; do
    case="big ${filter:-(no filter)}"
    # shellcheck disable=SC2086
    compare "$big" --graph big.json --metrics $filter -T null
  done
fi
