#!/usr/bin/env bash
# Peak resident memory, wall and CPU seconds of whole `archwarden cruise --graph` processes, for
# two binaries run in turn (interleaved, so that the machine's load falls on both alike), one
# output type after another, `-T json` first as the floor (its document is written as it is
# made, no report copy). The saved graph's folder is the working folder, so that a configuration
# beside it applies. Prints one line a run; a run over the cap shows its exit code 137. Not part
# of the test run.
#
# Needs the Debian package time (apt-get install -y time).
#
# Usage: bench/saved_graph_report_memory.sh <before binary> <after binary> <saved graph>
# Environment: RUNS (default 1), TYPES (default "json err sarif null"), ARGS (more cruise
# arguments, such as --metrics), PIN (a command put in front of every run, such as
# "taskset -c 0"), AW_MEMCAP (a command prefix that bounds a run's memory, default none).
set -euo pipefail
before=$(realpath "$1")
after=$(realpath "$2")
graph=$(realpath "$3")
runs=${RUNS:-1}
types=${TYPES:-json err sarif null}
cap=${AW_MEMCAP:-}
times=$(mktemp)
trap 'rm -f "$times"' EXIT
export SOURCE_DATE_EPOCH=1700000000
command -v /usr/bin/time >/dev/null || { echo "saved_graph_report_memory: needs /usr/bin/time" >&2; exit 2; }

for _ in $(seq "$runs"); do
  for type in $types; do
    for label in before after; do
      bin=$before
      [ "$label" = after ] && bin=$after
      code=0
      # shellcheck disable=SC2086
      (cd "$(dirname "$graph")" && $cap /usr/bin/time -f "%M %e %U %S" -o "$times" ${PIN:-} \
        "$bin" cruise --graph "$graph" ${ARGS:-} -T "$type" </dev/null >/dev/null 2>&1) || code=$?
      if [ "$code" = 137 ]; then
        printf '%-6s %-8s over the cap (exit 137)\n' "$label" "$type"
        continue
      fi
      read -r rss wall user sys < <(tail -1 "$times")
      printf '%-6s %-8s peak %5d MB  wall %6.2f s  cpu %6.2f s  exit %s\n' "$label" "$type" \
        $((rss / 1024)) "$wall" "$(echo "$user + $sys" | bc)" "$code"
    done
  done
done
