#!/usr/bin/env bash
# Compiled mode on SDK output at scale, as whole processes in one hyperfine run each: a cruise
# against our assembly reader alone over the same assemblies (metadata_dump --time) and the
# reader against System.Reflection.Metadata reading the same tables (the metadata oracle in its
# timing mode), with each one's peak resident memory from /usr/bin/time. Not part of the test run.
#
# Corpora: a generated solution of <projects> projects and <types> declared types built by
# `dotnet build` (tests/dotnet_sdk/build_solution.sh --scale; the cruise reads its 200 outputs
# and the copies beside them, the reader the outputs), and the SDK's shared framework copied into
# bin/ of a repository whose configuration reads it through `directories`.
#
# Needs dotnet, hyperfine, /usr/bin/time and python3, and a release build (scripts/build release)
# with the archwarden and metadata_dump targets.
# Usage: bench/dotnet_sdk_scale.sh [scale|framework...]   (default both)
# Environment: AW_BENCH_DIR (work folder, default $TMPDIR/aw-dotnet-scale; the solution is kept
# there between runs), AW_BUILD (build folder, default build), RUNS (default 5), PROJECTS (200),
# TYPES (5000).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=${AW_BENCH_DIR:-${TMPDIR:-/tmp}/aw-dotnet-scale}
build=${AW_BUILD:-$here/build}
runs=${RUNS:-5}
projects=${PROJECTS:-200}
types=${TYPES:-5000}
corpora=("$@")
[ ${#corpora[@]} -gt 0 ] || corpora=(scale framework)
for tool in dotnet hyperfine /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "dotnet_sdk_scale: needs $tool" >&2; exit 2; }
done
aw=$build/src/cli/archwarden
dump=$build/tests/metadata_dump
[ -x "$aw" ] && [ -x "$dump" ] || { echo "dotnet_sdk_scale: build archwarden and metadata_dump in $build first" >&2; exit 2; }
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_CLI_HOME=$work/home
mkdir -p "$work"

# The oracle, built once.
oracle=$work/oracle/bin/Release/net10.0/MetadataOracle.dll
if [ ! -f "$oracle" ] || ! cmp -s "$here/tests/dotnet_sdk/MetadataOracle/Program.cs" "$work/oracle/Program.cs"; then
  rm -rf "$work/oracle" && mkdir -p "$work/oracle"
  cp "$here"/tests/dotnet_sdk/MetadataOracle/*.cs "$here"/tests/dotnet_sdk/MetadataOracle/*.csproj "$work/oracle/"
  (cd "$work/oracle" && dotnet build -c Release --disable-build-servers -nodeReuse:false -v:q -nologo) >"$work/oracle.log" 2>&1 ||
    { tail -20 "$work/oracle.log" >&2; exit 1; }
fi

# peak <label> <cmd...>: one run under /usr/bin/time, its peak resident memory and CPU seconds.
peak() {
  local label=$1; shift
  /usr/bin/time -f "%M %U %S %e" -o "$work/time" "$@" >/dev/null 2>&1 || true
  read -r kb user sys wall < <(tail -1 "$work/time")
  printf '  %-34s peak %6d MB   cpu %5.2f s   wall %5.2f s\n' "$label" $((kb / 1024)) \
    "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" "$wall"
}

# measure <name> <repo> <config> <files...>
measure() {
  local name=$1 repo=$2 config=$3; shift 3
  printf '%s\n' "$@" >"$work/$name.files"
  local files="xargs -a $work/$name.files"
  echo "== $name: $# assemblies ($(du -shc "$@" | tail -1 | cut -f1))"
  hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/$name.json" \
    -n cruise "sh -c 'cd $repo && $aw cruise --config $config -T err >/dev/null 2>&1; exit 0'" \
    -n reader "$files $dump --time" \
    -n srm "$files dotnet $oracle --time" >"$work/$name.hyperfine" 2>&1 ||
    { cat "$work/$name.hyperfine" >&2; exit 1; }
  python3 - "$work/$name.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
def line(k):
    x = r[k]
    return x["mean"], x["stddev"], x["user"] + x["system"]
for k in ("cruise", "reader", "srm"):
    m, sd, cpu = line(k)
    print(f"  {k:8} wall {m:6.3f} s ± {sd:5.3f}   cpu (user+sys) {cpu:6.3f} s")
c, rd, s = line("cruise"), line("reader"), line("srm")
print(f"  cruise / reader: wall {c[0] / rd[0]:.2f}x, cpu {c[2] / rd[2]:.2f}x")
print(f"  reader / srm:    wall {rd[0] / s[0]:.2f}x, cpu {rd[2] / s[2]:.2f}x")
PY
  peak "cruise" sh -c "cd $repo && exec $aw cruise --config $config -T err"
  peak "reader (metadata_dump --time)" $files "$dump" --time
  peak "System.Reflection.Metadata" $files dotnet "$oracle" --time
}

for corpus in "${corpora[@]}"; do
  case $corpus in
    scale)
      if [ ! -f "$work/scale.stamp" ] || [ "$(cat "$work/scale.stamp")" != "$projects $types" ]; then
        "$here/tests/dotnet_sdk/build_solution.sh" "$work" --scale "$projects" "$types"
        echo "$projects $types" >"$work/scale.stamp"
      fi
      printf 'languages: {dotnet: {mode: compiled}}\n' >"$work/scale.yaml"
      mapfile -t files < <(cd "$work/scale" && for d in src/*/; do n=$(basename "$d"); echo "$work/scale/$d"bin/Debug/net10.0/"$n.dll"; done)
      measure scale "$work/scale" "$work/scale.yaml" "${files[@]}"
      ;;
    framework)
      shared=$(dotnet --list-runtimes | awk '$1 == "Microsoft.NETCore.App" { v = $2; d = $3 } END { gsub(/[][]/, "", d); if (v != "") print d "/" v }')
      rm -rf "$work/framework" && mkdir -p "$work/framework/bin"
      cp "$shared"/*.dll "$work/framework/bin/"
      printf 'languages: {dotnet: {mode: compiled, directories: [{dir: bin, filter: "*.dll"}]}}\n' >"$work/framework.yaml"
      mapfile -t files < <(ls "$work"/framework/bin/*.dll)
      measure framework "$work/framework" "$work/framework.yaml" "${files[@]}"
      rm -rf "$work/framework"
      ;;
    *) echo "dotnet_sdk_scale: unknown corpus $corpus" >&2; exit 2 ;;
  esac
done
