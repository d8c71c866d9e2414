#!/usr/bin/env bash
# Peak memory and time of whole `archwarden cruise -T json` processes that build a large code
# layer, for two binaries run in turn (interleaved, so that the machine's load falls on both
# alike), beside the floor: the same cruise with the code layer's reader given nothing to read
# (`--version`, the process's own start and exit). Trees:
#   mono      a generated TypeScript monorepo (bench/gen_monorepo.py), with two element rules
#   framework the assemblies of the installed .NET shared framework in compiled mode (no PDBs),
#             with three element rules; a one-line TypeScript module makes the run's one module
# Prints one line a run: binary, tree, peak resident MB, wall seconds, CPU seconds (user+sys);
# and whether the two binaries wrote the same bytes (SHA-256). Not part of the test run.
#
# Needs the Debian package time (apt-get install -y time), python3 and, for the framework, the
# .NET runtime under /usr/share/dotnet.
#
# Usage: bench/code_layer_memory.sh <before binary> <after binary> [files, default 10000]
# Environment: AW_BENCH_DIR (work folder, default $TMPDIR/aw-code-layer-bench), RUNS (default 3),
# AW_MEMCAP (a command prefix that bounds a run's memory, default none).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
before=$1
after=$2
files=${3:-10000}
work=${AW_BENCH_DIR:-${TMPDIR:-/tmp}/aw-code-layer-bench}
runs=${RUNS:-3}
cap=${AW_MEMCAP:-}
export SOURCE_DATE_EPOCH=1700000000
command -v /usr/bin/time >/dev/null || { echo "code_layer_memory: needs /usr/bin/time" >&2; exit 2; }

mono=$work/mono$files
if [ ! -f "$mono/.done" ]; then
  rm -rf "$mono"
  python3 "$here/bench/gen_monorepo.py" "$mono" "$files" >/dev/null
  cat >"$mono/archwarden.yaml" <<'EOF'
rules:
  elements:
    - name: first-file-public
      select: { kind: class, language: typescript, where: { resideInNamespace: packages/pkg0/src/feature0/file0.ts } }
      should: { bePublic: true }
    - name: no-service-to-first
      select: { kind: class, language: typescript }
      should: { not: { dependOnAny: ["packages/pkg0/src/feature0/file0.ts#Service0x1"] } }
EOF
  touch "$mono/.done"
fi
trees=("mono:$mono:packages")
framework=$(ls -d /usr/share/dotnet/shared/Microsoft.NETCore.App/*/ 2>/dev/null | sort | tail -1 || true)
if [ -n "$framework" ]; then
  fw=$work/framework
  if [ ! -f "$fw/.done" ]; then
    rm -rf "$fw"
    mkdir -p "$fw/bin"
    cp "$framework"/*.dll "$fw/bin/"
    echo "export const a = 1;" >"$fw/a.ts"
    cat >"$fw/archwarden.yaml" <<'EOF'
languages: {dotnet: {mode: compiled, directories: [{dir: bin, filter: "*.dll"}]}}
rules:
  elements:
    - name: collections-sealed
      select: { kind: class, language: dotnet, where: { resideInNamespace: System.Collections.Generic } }
      should: { beSealed: true }
    - name: no-reflection-from-text
      select: { kind: class, language: dotnet, where: { resideInNamespace: System.Text } }
      should: { not: { dependOnAny: [System.Reflection.Assembly] } }
    - name: body-to-console
      select: { kind: method, language: dotnet, where: { resideInNamespace: System.IO } }
      should: { not: { haveDependencyInMethodBodyTo: [System.Console] } }
EOF
    touch "$fw/.done"
  fi
  trees+=("framework:$fw:.")
fi

measure() {
  local label=$1 dir=$2 out=$3
  shift 3
  (cd "$dir" && /usr/bin/time -f "%M %e %U %S" -o "$work/time" $cap "$@" >"$out" 2>/dev/null) || true
  read -r rss wall user sys <"$work/time"
  printf '%-8s %-10s peak %5d MB  wall %6.2f s  cpu %6.2f s\n' "$label" "$name" $((rss / 1024)) \
    "$wall" "$(echo "$user + $sys" | bc)"
}

for entry in "${trees[@]}"; do
  IFS=: read -r name dir root <<<"$entry"
  measure floor "$dir" /dev/null "$after" --version
  for _ in $(seq "$runs"); do
    measure before "$dir" "$work/before.json" "$before" cruise "$root" -T json
    measure after "$dir" "$work/after.json" "$after" cruise "$root" -T json
  done
  if cmp -s "$work/before.json" "$work/after.json"; then
    echo "$name: same bytes ($(sha256sum <"$work/after.json" | cut -c1-16))"
  else
    echo "$name: OUTPUTS DIFFER"
  fi
  rm -f "$work/before.json" "$work/after.json"
done
