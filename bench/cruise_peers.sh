#!/usr/bin/env bash
# Times `archwarden cruise -T json` as a whole process beside madge and dpdm and beside the floor
# (ts_parse_floor: list the sources, read every file and parse it once with tree-sitter on all
# cores the process may use), on all cores and on two (taskset), with hyperfine; measures
# archwarden's peak memory with /usr/bin/time -v. Not part of the test run.
#
# Trees: generated TypeScript monorepos of 10,000 and 100,000 files (bench/gen_monorepo.py) and
# the published package sources of tests/tools/real-trees (rxjs, date-fns, zod).
#
# Needs the Debian packages hyperfine and time (apt-get install -y hyperfine time), python3 and
# node; madge and dpdm come from the benchmark-only lock file in bench/peers and the real trees'.
#
# Usage: bench/cruise_peers.sh [tree...]   trees: mono10k mono100k rxjs date-fns zod (default all)
# Environment: AW_BENCH_DIR (work folder, default $TMPDIR/aw-cruise-bench), RUNS (default 5),
# PEER_RUNS (default 3), PEER_TIMEOUT (seconds one peer run may take, default 900), AW_AS_LIMIT
# (bytes of address space archwarden may take, default 12 GiB, so a shared machine is not driven
# out of memory; a run over it fails and shows as such).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=${AW_BENCH_DIR:-${TMPDIR:-/tmp}/aw-cruise-bench}
runs=${RUNS:-5}
peer_runs=${PEER_RUNS:-3}
peer_timeout=${PEER_TIMEOUT:-900}
as_limit=${AW_AS_LIMIT:-$((12 * 1024 * 1024 * 1024))}
trees=("$@")
[ ${#trees[@]} -gt 0 ] || trees=(mono10k mono100k rxjs date-fns zod)

for tool in hyperfine taskset /usr/bin/time python3 node; do
  command -v "$tool" >/dev/null || { echo "cruise_peers: needs $tool (apt-get install -y hyperfine time)" >&2; exit 2; }
done
"$here/scripts/build" bench archwarden ts_parse_floor >/dev/null
aw=$here/build-bench/src/cli/archwarden
[ -x "$aw" ] || aw=$(find "$here/build-bench" -name archwarden -type f -perm -u+x | head -1)
floor=$here/build-bench/bench/ts_parse_floor
for dir in "$here/bench/peers" "$here/tests/tools/real-trees"; do
  if [ ! -f "$dir/node_modules/.aw-lock-stamp" ] || ! cmp -s "$dir/package-lock.json" "$dir/node_modules/.aw-lock-stamp"; then
    (cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
    cp "$dir/package-lock.json" "$dir/node_modules/.aw-lock-stamp"
  fi
done
madge=$here/tests/tools/real-trees/node_modules/.bin/madge
dpdm=$here/bench/peers/node_modules/.bin/dpdm
packages=$here/tests/tools/real-trees/node_modules
mkdir -p "$work"
# dpdm keeps every file of a large tree open at once: 100,000 files exceed the usual limit.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
all=$(nproc)

# A typical configuration: no cycles, no orphans, nothing unresolvable, no deep imports into
# another package's internals, an allowed list.
typical_config() {
  local root=$1 tsconfig=$2
  cat <<EOF
forbidden:
  - name: no-circular
    severity: warn
    from: {}
    to: { circular: true }
  - name: no-orphans
    severity: info
    from: { orphan: true, pathNot: "(^|/)(index|[^/]+\\\\.d)\\\\.[cm]?[jt]s$" }
    to: {}
  - name: not-to-unresolvable
    severity: warn
    from: {}
    to: { couldNotResolve: true }
  - name: no-deep-cross-package
    severity: error
    from: { path: "^$root/([^/]+)/" }
    to: { path: "^$root/([^/]+)/internal/", pathNot: "^$root/\$1/" }
allowed:
  - from: {}
    to: { dependencyTypesNot: [npm-no-pkg] }
allowedSeverity: info
options:
  tsConfig: { fileName: $tsconfig }
  doNotFollow: { path: node_modules }
EOF
}

# prepare <tree>: sets src (the cruise root), tsconfig, ext and the tree folder.
prepare() {
  local name=$1
  dir=$work/$name
  case "$name" in
    mono10k|mono100k)
      local n=10000; [ "$name" = mono100k ] && n=100000
      [ -f "$dir/.done" ] || { rm -rf "$dir"; python3 "$here/bench/gen_monorepo.py" "$dir" "$n"; touch "$dir/.done"; }
      src=packages; tsconfig=tsconfig.json; ext=ts ;;
    rxjs)
      [ -d "$dir" ] || { mkdir -p "$dir"; cp -r "$packages/rxjs/src" "$packages/rxjs/tsconfig.json" "$packages/rxjs/package.json" "$dir/"; }
      src=src; tsconfig=src/tsconfig.base.json; ext=ts ;;
    date-fns)
      [ -d "$dir" ] || { mkdir -p "$dir/src"; cp -r "$packages/date-fns/." "$dir/src/"; rm -rf "$dir/src/docs"; echo '{}' >"$dir/tsconfig.json"; }
      src=src; tsconfig=tsconfig.json; ext=js,cjs,ts,cts ;;
    zod)
      [ -d "$dir" ] || { mkdir -p "$dir"; cp -r "$packages/zod/src" "$packages/zod/package.json" "$dir/"; echo '{"compilerOptions":{"strict":true}}' >"$dir/tsconfig.json"; }
      src=src; tsconfig=tsconfig.json; ext=ts ;;
    *) echo "cruise_peers: unknown tree $name" >&2; exit 2 ;;
  esac
  typical_config "$src" "$tsconfig" >"$dir/archwarden.yaml"
}

report=$work/report.md
{
  echo "| tree | files | deps | cores | floor ms | archwarden ms | madge ms | dpdm ms | aw/floor | madge/aw | dpdm/aw | peak MB | B/dep |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|"
} >"$report"

# mean_ms <hyperfine json>: the mean wall time in milliseconds.
mean_ms() { node -e 'const r=require(process.argv[1]).results[0]; console.log(Math.round(r.mean*1000))' "$1"; }

for name in "${trees[@]}"; do
  prepare "$name"
  cd "$dir"
  aw_cmd="prlimit --as=$as_limit $aw cruise $src -T json -f /dev/null"
  madge_cmd="$madge --json --no-spinner --extensions $ext --ts-config $tsconfig $src"
  dpdm_cmd="$dpdm --no-tree --no-warning --no-progress --tsconfig $tsconfig -o /dev/null '$src/**/*.{${ext},_}'"
  floor_cmd="$floor $src"
  prlimit --as="$as_limit" "$aw" cruise "$src" -T json -f "$work/$name.json" >/dev/null 2>&1 || true
  # The summary's totals, read as the result streams past: the 100,000-file result is larger than
  # the longest text node can read whole.
  total() { grep -m1 -o "\"$1\": [0-9]*" "$work/$name.json" | grep -o '[0-9]*$'; }
  files=$(total totalCruised); deps=$(total totalDependenciesCruised)
  /usr/bin/time -v $aw_cmd 2>"$work/$name.time" >/dev/null || true
  peak_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/$name.time")
  for cores in "$all" 2; do
    pin="taskset -c 0-$((cores - 1))"
    hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/$name-$cores-floor.json" "$pin $floor_cmd" >/dev/null
    hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/$name-$cores-aw.json" -i "$pin $aw_cmd" >/dev/null
    f=$(mean_ms "$work/$name-$cores-floor.json"); a=$(mean_ms "$work/$name-$cores-aw.json")
    peer_ms() {
      local tool=$1 cmd=$2 out=$work/$name-$cores-$1.json
      if [ "$name" = mono100k ]; then
        local start end
        local start end rc=0
        start=$(date +%s%N)
        timeout "$peer_timeout" bash -c "$pin $cmd" >/dev/null 2>"$work/$name-$cores-$tool.err" || rc=$?
        end=$(date +%s%N)
        # A run cut off by the timeout shows as more than it; a run that fails shows as failed,
        # its messages kept beside the report.
        case $rc in
          0) echo $(((end - start) / 1000000)) ;;
          124) echo ">$((peer_timeout * 1000))" ;;
          *) echo "failed" ;;
        esac
      else
        hyperfine --runs "$peer_runs" -i --export-json "$out" "$pin $cmd" >/dev/null 2>&1 && mean_ms "$out" || echo "failed"
      fi
    }
    m=$(peer_ms madge "$madge_cmd"); d=$(peer_ms dpdm "$dpdm_cmd")
    ratio() { node -e 'const [a,b]=process.argv.slice(1); const x=parseFloat(String(a).replace(">","")); console.log(isNaN(x)?"-":(String(a).startsWith(">")?">":"")+(x/b).toFixed(1))' "$1" "$2"; }
    echo "| $name | $files | $deps | $cores | $f | $a | $m | $d | $(ratio "$a" "$f") | $(ratio "$m" "$a") | $(ratio "$d" "$a") | $((peak_kb / 1024)) | $((peak_kb * 1024 / (deps > 0 ? deps : 1))) |" >>"$report"
    tail -1 "$report"
  done
  cd "$here"
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$report"
cat "$report"
