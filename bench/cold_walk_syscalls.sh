#!/usr/bin/env bash
# The system calls and the time of a cold cruise (`--no-cache`) against the parse floor's
# (ts_parse_floor: list the sources, read every file and parse it once), in one run, on a tree of
# many small folders that bench/gen_deep_tree.py writes (src and test, a tsconfig with a path
# alias, a folder above the repository that tests import). Reports:
#   - `strace -c -f` counts of both processes for the calls that reading folders and paths costs;
#   - the folders listed, and how many were listed more than once (getdents64 per folder path,
#     from `strace -y`), beside the folders of the tree;
#   - readlink calls on paths that are no link (those failing with EINVAL);
#   - the wall time of both on all cores and on one (taskset -c 0), the two taking turns run by
#     run (timed by hyperfine when it can be had, else by /usr/bin/time); the cruise's mean over
#     the floor's, and the same of the medians and of each round.
# Installs strace and hyperfine with apt-get when they are missing. Not part of the test run.
#
# Usage: bench/cold_walk_syscalls.sh <ts_parse_floor> <archwarden> [tree folder]
# Environment: RUNS (timed runs of each command, default 10), CRUISE_ARGS (default
# "-T json -f /dev/null --no-cache").
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: cold_walk_syscalls.sh <ts_parse_floor> <archwarden> [tree]" >&2; exit 2; }
here=$(cd "$(dirname "$0")/.." && pwd)
floor=$(realpath "$1") bin=$(realpath "$2")
runs=${RUNS:-10}
read -r -a cruise_args <<<"${CRUISE_ARGS:--T json -f /dev/null --no-cache}"
work=$(mktemp -d "${TMPDIR:-/tmp}/cold-walk.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=${3:-$work/tree}
[ -d "$tree/repo" ] || python3 "$here/bench/gen_deep_tree.py" "$tree"
repo=$(realpath "$tree/repo")

need() {
  command -v "$1" >/dev/null 2>&1 && return 0
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$1" >/dev/null 2>&1 || true
  fi
  command -v "$1" >/dev/null 2>&1
}
need strace || { echo "cold_walk_syscalls: needs strace" >&2; exit 2; }
have_hyperfine=0
need hyperfine && have_hyperfine=1

floor_cmd=("$floor" src test)
cruise_cmd=("$bin" cruise src test "${cruise_args[@]}")
cd "$repo"
"${cruise_cmd[@]}" >/dev/null 2>&1 || { echo "cold_walk_syscalls: the cruise fails" >&2; exit 1; }

folders=$(find src test -type d | wc -l)
files=$(find src test -type f | wc -l)
echo "tree: $files files in $folders folders under src and test ($repo)"
echo

# The calls of one process, counted with strace -c -f: "<calls> <errors>" per name.
count() {
  local out=$1
  shift
  strace -c -f -o "$out" "$@" >/dev/null 2>&1 || true
}
count "$work/floor.c" "${floor_cmd[@]}"
count "$work/cruise.c" "${cruise_cmd[@]}"
calls() {  # calls <file> <name>: "calls errors"
  awk -v n="$2" '$NF == n { if ($5 ~ /^[0-9]+$/ && NF == 6) print $4, $5; else print $4, 0; f = 1 }
                 END { if (!f) print 0, 0 }' "$1"
}
printf '| call | cruise | cruise errors | floor | floor errors |\n|---|---|---|---|---|\n'
for name in getdents64 openat newfstatat statx fstat lstat stat readlink readlinkat access \
    sched_yield futex mmap munmap; do
  read -r cc ce < <(calls "$work/cruise.c" "$name")
  read -r fc fe < <(calls "$work/floor.c" "$name")
  [ "$cc" = 0 ] && [ "$fc" = 0 ] && continue
  printf '| %s | %s | %s | %s | %s |\n' "$name" "$cc" "$ce" "$fc" "$fe"
done
total() { awk '$NF == "total" { print $4 }' "$1"; }
printf '| all | %s | | %s | |\n' "$(total "$work/cruise.c")" "$(total "$work/floor.c")"
echo

# Each folder's listings: getdents64 calls by the folder the descriptor names, and the opens of
# each folder for reading it.
# One file per thread (-ff), so that no call is split between two lines.
mkdir "$work/cruise.d" "$work/floor.d"
strace -ff -y -e trace=getdents64 -o "$work/cruise.d/t" "${cruise_cmd[@]}" >/dev/null 2>&1 || true
strace -ff -y -e trace=getdents64 -o "$work/floor.d/t" "${floor_cmd[@]}" >/dev/null 2>&1 || true
listings() {  # "<folders read> <folders read more than once> <most calls on one folder> <calls>"
  cat "$1"/t.* | sed -n 's/^getdents64([0-9]*<\([^>]*\)>, .*) = \([0-9]*\)$/\1 \2/p' |
    awk '{ calls[$1]++; if ($2 == 0) ends[$1]++ }
         END { for (f in calls) { n++; t += calls[f]; if (ends[f] > 1) again++;
                                  if (calls[f] > most) most = calls[f] }
               print n + 0, again + 0, most + 0, t + 0 }'
}
read -r cn ca cm ct < <(listings "$work/cruise.d")
read -r fn fa fm ft < <(listings "$work/floor.d")
printf '| listings | cruise | floor |\n|---|---|---|\n'
printf '| folders read | %s | %s |\n' "$cn" "$fn"
printf '| folders read more than once | %s | %s |\n' "$ca" "$fa"
printf '| getdents64 calls | %s | %s |\n' "$ct" "$ft"
printf '| getdents64 per folder read | %s | %s |\n' \
  "$(awk -v t="$ct" -v n="$cn" 'BEGIN { printf "%.2f", n ? t / n : 0 }')" \
  "$(awk -v t="$ft" -v n="$fn" 'BEGIN { printf "%.2f", n ? t / n : 0 }')"
printf '| most getdents64 on one folder | %s | %s |\n' "$cm" "$fm"
echo

mkdir "$work/cruise.r"
strace -ff -e trace=readlink,readlinkat -o "$work/cruise.r/t" "${cruise_cmd[@]}" >/dev/null 2>&1 || true
cat "$work"/cruise.r/t.* >"$work/readlinks"
not_links=$(grep -c 'EINVAL' "$work/readlinks" || true)
links=$(grep -cE '^readlink(at)?\(.*\) = [0-9]+$' "$work/readlinks" || true)
echo "cruise readlink: $links on links, $not_links on paths that are no link (EINVAL); floor: 0"
echo

# Wall time on all cores and on one. The floor and the cruise take turns, run by run, so that a
# machine whose speed drifts (a shared host) slows both alike: each round is one run of each,
# timed by hyperfine when it can be had (else by /usr/bin/time, to the hundredth), after two
# rounds left out to warm the caches. Reports the means, the medians, their ratios and the median
# of the rounds' own ratios.
for cores in all 0; do
  pin=()
  [ "$cores" = all ] || pin=(taskset -c "$cores")
  : >"$work/pairs-$cores"
  for ((r = -2; r < runs; r++)); do
    if [ "$have_hyperfine" = 1 ]; then
      hyperfine -N --runs 1 --export-json "$work/round.json" \
        "${pin[*]} ${floor_cmd[*]}" "${pin[*]} ${cruise_cmd[*]}" >/dev/null 2>&1
      pair=$(python3 -c 'import json, sys
r = json.load(open(sys.argv[1]))["results"]
print(r[0]["times"][0], r[1]["times"][0])' "$work/round.json")
    else
      /usr/bin/time -f %e -o "$work/f" "${pin[@]}" "${floor_cmd[@]}" >/dev/null 2>&1
      /usr/bin/time -f %e -o "$work/c" "${pin[@]}" "${cruise_cmd[@]}" >/dev/null 2>&1
      pair="$(cat "$work/f") $(cat "$work/c")"
    fi
    [ "$r" -lt 0 ] || echo "$pair" >>"$work/pairs-$cores"
  done
  python3 - "$work/pairs-$cores" "$cores" <<'EOF'
import statistics, sys
pairs = [tuple(map(float, line.split())) for line in open(sys.argv[1]) if line.strip()]
f = [p[0] for p in pairs]
c = [p[1] for p in pairs]
fm, cm = statistics.mean(f), statistics.mean(c)
fd, cd = statistics.median(f), statistics.median(c)
rounds = statistics.median(b / a for a, b in pairs)
print(f"| cores {sys.argv[2]} | floor {fm:.3f} s (median {fd:.3f}) | cruise {cm:.3f} s (median {cd:.3f}) "
      f"| ratio of means {cm / fm:.2f}, of medians {cd / fd:.2f}, median of the rounds' {rounds:.2f} "
      f"| {len(pairs)} rounds |")
EOF
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
