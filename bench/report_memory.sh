#!/usr/bin/env bash
# Peak resident memory, wall and CPU seconds of whole `archwarden cruise` processes for the
# reports written as they are made (csv, html, err) beside the floor, `-T json` of the same
# run (whose document is written as it is made too), for two binaries run in turn (interleaved,
# so that the machine's load falls on both alike). Trees: a generated TypeScript monorepo
# (bench/gen_monorepo.py) with a typical rule set and with two element rules. Prints one line a
# run; a run over the cap shows its exit code 137. Not part of the test run.
#
# Needs the Debian package time (apt-get install -y time) and python3.
#
# Usage: bench/report_memory.sh <before binary> <after binary> [files, default 10000]
# Environment: AW_BENCH_DIR (work folder, default $TMPDIR/aw-report-memory), RUNS (default 1),
# AW_MEMCAP (a command prefix that bounds a run's memory, default none), TYPES (default
# "json csv html err").
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
before=$(realpath "$1")
after=$(realpath "$2")
files=${3:-10000}
work=${AW_BENCH_DIR:-${TMPDIR:-/tmp}/aw-report-memory}
runs=${RUNS:-1}
cap=${AW_MEMCAP:-}
types=${TYPES:-json csv html err}
export SOURCE_DATE_EPOCH=1700000000
command -v /usr/bin/time >/dev/null || { echo "report_memory: needs /usr/bin/time" >&2; exit 2; }
source "$here/bench/typical_tree.sh"

tree=$work/mono$files
typical_tree "$tree" "$files"
if [ ! -f "$tree/elements.yaml" ]; then
  cat >"$tree/elements.yaml" <<'YAML'
rules:
  elements:
    - name: first-file-public
      select: { kind: class, language: typescript, where: { resideInNamespace: packages/pkg0/src/feature0/file0.ts } }
      should: { bePublic: true }
    - name: no-service-to-first
      select: { kind: class, language: typescript }
      should: { not: { dependOnAny: ["packages/pkg0/src/feature0/file0.ts#Service0x1"] } }
YAML
fi

for _ in $(seq "$runs"); do
  for config in typical elements; do
    for type in $types; do
      for label in before after; do
        bin=$before
        [ "$label" = after ] && bin=$after
        code=0
        (cd "$tree" && $cap /usr/bin/time -f "%M %e %U %S" -o "$work/time" "$bin" cruise \
          --config "$config.yaml" packages -T "$type" </dev/null >/dev/null 2>&1) || code=$?
        if [ "$code" = 137 ]; then
          printf '%-6s %-8s %-5s over the cap (exit 137)\n' "$label" "$config" "$type"
          continue
        fi
        read -r rss wall user sys < <(tail -1 "$work/time")
        printf '%-6s %-8s %-5s peak %5d MB  wall %6.2f s  cpu %6.2f s  exit %s\n' "$label" \
          "$config" "$type" $((rss / 1024)) "$wall" "$(echo "$user + $sys" | bc)" "$code"
      done
    done
  done
done
