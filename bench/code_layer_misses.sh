#!/usr/bin/env bash
# What building the code layer costs a cruise in cache misses, on the ORM-shaped tree of
# bench/code_layer_ratio.sh: cachegrind simulates one core's caches (a last level of the size of
# one core's own L2 by default) for `cruise . -T err` (no code layer) and `cruise . -T json` of
# each binary given, on one core. Prints per run the instructions, the misses of the first level
# and of the last level (instructions and data apart), and the last-level data misses of the
# parser's own functions: the walk and the records that the code layer adds also push the parse
# tables and the parser's room out of the cache, so that the parse that follows misses more. Like
# the instruction counts of bench/instruction_ratio.sh, the simulated misses do not depend on the
# machine's load; they move by a few percent from run to run as the threads interleave (the
# instruction misses of `-T err` by up to a fifth). Not part of the test run.
#
# Needs valgrind and python3.
#
# Usage: bench/code_layer_misses.sh <archwarden>...
# Environment: AW_BENCH_DIR (work folder, default $TMPDIR/aw-code-layer-ratio, shared with
# bench/code_layer_ratio.sh), LL (cachegrind's --LL, default 524288,8,64), CORE (the core the
# runs are held to, default 0).
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: code_layer_misses.sh <archwarden>..." >&2; exit 2; }
command -v valgrind >/dev/null || { echo "code_layer_misses: needs valgrind" >&2; exit 2; }
here=$(cd "$(dirname "$0")/.." && pwd)
bins=()
for b in "$@"; do bins+=("$(realpath "$b")"); done
work=${AW_BENCH_DIR:-${TMPDIR:-/tmp}/aw-code-layer-ratio}
ll=${LL:-524288,8,64}
core=${CORE:-0}
export SOURCE_DATE_EPOCH=1700000000

tree=$work/orm
if [ ! -f "$tree/.done" ]; then
  rm -rf "$tree"
  python3 "$here/bench/gen_typeorm_shape.py" "$tree" >/dev/null
  touch "$tree/.done"
fi
out=$(mktemp -d "${TMPDIR:-/tmp}/code-layer-misses.XXXXXX")
trap 'rm -rf "$out"' EXIT
cd "$tree"

# The two runs of a binary go side by side: each is held to the one core all the same, and
# cachegrind's counts do not depend on what else runs.
for i in "${!bins[@]}"; do
  for t in err json; do
    taskset -c "$core" valgrind --tool=cachegrind --cache-sim=yes --LL="$ll" \
      --cachegrind-out-file="$out/$i-$t.out" "${bins[$i]}" cruise . -T "$t" \
      >/dev/null 2>"$out/$i-$t.log" &
  done
  wait
done

python3 - "$out" "${bins[@]}" <<'EOF'
import re, subprocess, sys
out, bins = sys.argv[1], sys.argv[2:]
events = ["Ir", "I1mr", "ILmr", "D1mr", "D1mw", "DLmr", "DLmw"]
parser = re.compile(r"^\?\?\?:(ts_|stack_|tree_sitter_)")
def counts(path):
    text = subprocess.run(["cg_annotate", "--show=" + ",".join(events), "--threshold=0",
                           path], capture_output=True, text=True, check=True).stdout
    total, parse = None, 0
    for line in text.splitlines():
        m = re.match(r"\s*((?:[\d,]+(?:\s+\([\s\d.]+%\))?\s+){7})(.*)$", line)
        if not m:
            continue
        nums = [int(x.replace(",", "")) for x in re.findall(r"([\d,]+)(?:\s+\([\s\d.]+%\))?",
                                                            m.group(1))]
        if len(nums) != 7:
            continue
        row = dict(zip(events, nums))
        name = m.group(2).strip()
        if name == "PROGRAM TOTALS":
            total = row
        elif parser.match(name):
            parse += row["DLmr"] + row["DLmw"]
    return total, parse
print(f'{"":>10} {"instructions":>14} {"L1 misses":>12} {"LL instr":>10} {"LL data":>10} '
      f'{"parser LL data":>15}')
for i, b in enumerate(bins):
    for t in ["err", "json"]:
        c, p = counts(f"{out}/{i}-{t}.out")
        print(f'{"-T " + t:>10} {c["Ir"]:>14,} {c["I1mr"] + c["D1mr"] + c["D1mw"]:>12,} '
              f'{c["ILmr"]:>10,} {c["DLmr"] + c["DLmw"]:>10,} {p:>15,}  {b}')
EOF
