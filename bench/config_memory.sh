#!/usr/bin/env bash
# Measures the peak memory and the wall time of `archwarden cruise` on one very large
# configuration (YAML, about 100 bytes per forbidden rule, every rule with its own `from` and
# `to` path) over a three-module saved graph, with /usr/bin/time -v, and prints the peak resident
# memory per byte of configuration text. Not part of the test run.
#
# Needs the Debian package time (apt-get install -y time) and python3.
#
# Usage: bench/config_memory.sh <archwarden binary> [megabytes of configuration, default 50]
# Environment: AW_BENCH_DIR (work folder, default /tmp/aw-config-bench).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
megabytes=${2:-50}
work=${AW_BENCH_DIR:-/tmp/aw-config-bench}
mkdir -p "$work"
cp "$here/tests/fixtures/cruise/graph/graph.json" "$work/graph.json"
python3 - "$work/archwarden.yaml" "$megabytes" <<'EOF'
import sys
path, limit = sys.argv[1], int(sys.argv[2]) * 1024 * 1024
with open(path, "w") as f:
    f.write("forbidden:\n")
    size, i = 0, 0
    while size < limit:
        line = ('  - {name: rule-%06d, severity: error, from: {path: "^src/m%06d/"}, '
                'to: {path: "^lib/x%06d"}}\n' % (i, i, i))
        f.write(line)
        size += len(line)
        i += 1
print(f"{i} rules", file=sys.stderr)
EOF
bytes=$(stat -c %s "$work/archwarden.yaml")
(cd "$work" && /usr/bin/time -v "$bin" cruise --graph graph.json -c archwarden.yaml \
  >/dev/null 2>"$work/time.txt") || true
peak_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
wall=$(awk -F'): ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt")
echo "configuration: $bytes bytes; peak resident: $((peak_kb * 1024)) bytes" \
  "($((peak_kb * 1024 / bytes)) per byte of text); wall time: $wall"
