#!/usr/bin/env bash
# Measures the peak memory and the wall time of `archwarden cruise` on one very large
# configuration (YAML or JSON, about 100 bytes per forbidden rule, every rule with its own `from`
# and `to` path) over a three-module saved graph, with /usr/bin/time -v, and prints the peak
# resident memory per byte of configuration text, for the whole run and at the end of each stage.
# Not part of the test run.
#
# Needs the Debian package time (apt-get install -y time) and python3.
#
# Usage: bench/config_memory.sh <archwarden binary> [megabytes of configuration, default 50]
#        [format: yaml (default) or json]
# Environment: AW_BENCH_DIR (work folder, default $TMPDIR/aw-config-bench).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
megabytes=${2:-50}
format=${3:-yaml}
case "$format" in
  yaml | json) ;;
  *)
    echo "config_memory.sh: unknown format '$format' (yaml, json)" >&2
    exit 2
    ;;
esac
work=${AW_BENCH_DIR:-${TMPDIR:-/tmp}/aw-config-bench}
mkdir -p "$work"
cp "$here/tests/fixtures/cruise/graph/graph.json" "$work/graph.json"
config=archwarden.$format
python3 - "$work/$config" "$megabytes" "$format" <<'EOF'
import sys
path, limit, form = sys.argv[1], int(sys.argv[2]) * 1024 * 1024, sys.argv[3]
with open(path, "w") as f:
    f.write("forbidden:\n" if form == "yaml" else '{"forbidden": [\n')
    size, i = 0, 0
    while size < limit:
        if form == "yaml":
            line = ('  - {name: rule-%06d, severity: error, from: {path: "^src/m%06d/"}, '
                    'to: {path: "^lib/x%06d"}}\n' % (i, i, i))
        else:
            line = ('%s {"name": "rule-%06d", "severity": "error", "from": {"path": '
                    '"^src/m%06d/"}, "to": {"path": "^lib/x%06d"}}\n'
                    % ("," if i else " ", i, i, i))
        f.write(line)
        size += len(line)
        i += 1
    if form == "json":
        f.write("]}\n")
print(f"{i} rules", file=sys.stderr)
EOF
bytes=$(stat -c %s "$work/$config")
(cd "$work" && /usr/bin/time -v "$bin" cruise --graph graph.json -c "$config" \
  --progress performance-log >/dev/null 2>"$work/time.txt") || true
peak_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
wall=$(awk -F'): ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt")
cpu=$(awk -F': ' '/User time/ {u=$2} /System time/ {s=$2} END {print u + s}' "$work/time.txt")
echo "configuration: $bytes bytes; peak resident: $((peak_kb * 1024)) bytes" \
  "($((peak_kb * 1024 / bytes)) per byte of text); wall time: $wall; cpu: ${cpu} s"
# The peak resident memory at the end of each stage, from the run's performance log.
awk -v bytes="$bytes" '/MiB  [a-z]/ {
  mib = $3; sub(/MiB/, "", mib); stage = $4
  for (i = 5; i <= NF; i++) stage = stage " " $i
  printf "  %-14s %9.1f MiB  %5.1f per byte\n", stage, mib, mib * 1048576 / bytes
}' "$work/time.txt"
