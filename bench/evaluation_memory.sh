#!/usr/bin/env bash
# What the evaluate stage adds to a cruise's memory, for two binaries run in turn (interleaved, so
# that the machine's load falls on both alike): the whole process's peak resident memory, wall
# and CPU seconds, and the stage log's peak at the end of `extract` (the floor: what the run holds
# before the evaluation) and at the end of `evaluate`. Trees: generated TypeScript monorepos
# (bench/gen_monorepo.py), with no configuration and with a typical rule set, with `-T err` and
# `-T json`, with and without `--metrics`. Prints one line a run; a run over the cap shows its
# exit code 137. Not part of the test run.
#
# Needs the Debian package time (apt-get install -y time) and python3.
#
# Usage: bench/evaluation_memory.sh <before binary> <after binary> [files...] (default 10000)
# Environment: AW_BENCH_DIR (work folder, default $TMPDIR/aw-evaluation-memory), RUNS (default 1),
# AW_MEMCAP (a command prefix that bounds a run's memory, default none), TYPES (default
# "err json"), CONFIGS (default "none typical").
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
before=$(realpath "$1")
after=$(realpath "$2")
shift 2
sizes=("${@:-10000}")
[ $# -gt 0 ] || sizes=(10000)
work=${AW_BENCH_DIR:-${TMPDIR:-/tmp}/aw-evaluation-memory}
runs=${RUNS:-1}
cap=${AW_MEMCAP:-}
types=${TYPES:-err json}
configs=${CONFIGS:-none typical}
export SOURCE_DATE_EPOCH=1700000000
command -v /usr/bin/time >/dev/null || { echo "evaluation_memory: needs /usr/bin/time" >&2; exit 2; }
source "$here/bench/typical_tree.sh"

# stage_peak <log> <stage>: the peak resident column of the stage's line.
stage_peak() {
  awk -v s="$2" '$NF == s { print $(NF-1) }' "$1" | tail -1
}

printf '%-7s %-8s %-5s %-8s %-6s %10s %9s %10s %8s %8s\n' files config type metrics binary \
  "peak MiB" "wall s" "cpu s" extract evaluate
for files in "${sizes[@]}"; do
  tree=$work/mono$files
  typical_tree "$tree" "$files"
  for _ in $(seq "$runs"); do
    for config in $configs; do
      config_args=()
      [ "$config" = none ] || config_args=(--config "$tree/$config.yaml")
      for type in $types; do
        for metrics in no yes; do
          metrics_args=()
          [ "$metrics" = no ] || metrics_args=(--metrics)
          for label in before after; do
            bin=$before
            [ "$label" = before ] || bin=$after
            log=$work/stage.log
            code=0
            # shellcheck disable=SC2086
            (cd "$tree" && $cap /usr/bin/time -f '%M %e %U %S' -o "$work/time" "$bin" cruise \
              ${config_args[@]+"${config_args[@]}"} ${metrics_args[@]+"${metrics_args[@]}"} \
              -p performance-log -T "$type" . >/dev/null 2>"$log") || code=$?
            read -r rss wall user sys <"$work/time" || true
            printf '%-7s %-8s %-5s %-8s %-6s %10s %9s %10s %8s %8s%s\n' "$files" "$config" \
              "$type" "$metrics" "$label" "$(awk -v k="${rss:-0}" 'BEGIN { printf "%.1f", k / 1024 }')" \
              "${wall:-?}" "$(awk -v u="${user:-0}" -v s="${sys:-0}" 'BEGIN { printf "%.2f", u + s }')" \
              "$(stage_peak "$log" extract)" "$(stage_peak "$log" evaluate)" \
              "$([ "$code" -eq 0 ] || [ "$code" -eq 2 ] || echo " exit $code")"
          done
        done
      done
    done
  done
done
