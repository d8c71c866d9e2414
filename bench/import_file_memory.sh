#!/usr/bin/env bash
# Peak memory of a cruise over one huge TypeScript source of import lines, against its size and
# against the floor of parsing it whole with tree-sitter once (bench/ts_parse_floor), the
# binaries interleaved in one session. Every run goes through a resident-size cap.
#
# Usage: bench/import_file_memory.sh <old-archwarden> <new-archwarden> <ts_parse_floor> <MB>...
# Prints per size and binary: peak KiB, peak per byte of the file, CPU seconds (user+sys), wall.
# MEMCAP names a command that caps what it runs (say "memcap 4000"); a run it kills (exit 137)
# shows as killed. The old binary needs some 40 times the file's size.
set -u
old=$1 new=$2 floor=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
read -r -a cap <<<"${MEMCAP:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src"
: >"$work/.git-root"
printf 'options:\n  maxSourceFileSize: 4000000000\n' >"$work/archwarden.yaml"
measure() {
  local label=$1
  shift
  local t="$work/time.txt"
  (cd "$work" && ${cap[@]+"${cap[@]}"} /usr/bin/time -f '%M %U %S %e' -o "$t" "$@" >/dev/null 2>"$work/err.txt")
  local rc=$?
  if [ "$rc" = 137 ]; then
    echo "$label killed by the cap"
    return
  fi
  read -r kib user sys wall <"$t"
  awk -v l="$label" -v k="$kib" -v s="$size" -v u="$user" -v y="$sys" -v w="$wall" -v rc="$rc" \
    'BEGIN { printf "%s exit %d peak %d KiB = %.2f x size, cpu %.1f s, wall %.1f s\n", l, rc, k, k * 1024 / s, u + y, w }'
}
for mb in "$@"; do
  python3 "$here/gen_import_file.py" "$work/src/big.ts" "$mb"
  size=$(wc -c <"$work/src/big.ts")
  echo "== $mb MB ($size bytes)"
  measure "floor" "$floor" src
  measure "old" "$old" cruise src -T json -f "$work/out-old.json"
  measure "new" "$new" cruise src -T json -f "$work/out-new.json"
  if [ -s "$work/out-old.json" ] && [ -s "$work/out-new.json" ]; then
    if cmp -s <(grep -v '"outputTo"' "$work/out-old.json") <(grep -v '"outputTo"' "$work/out-new.json"); then
      echo "outputs equal"
    else
      echo "OUTPUTS DIFFER"
    fi
  fi
  rm -f "$work/out-old.json" "$work/out-new.json"
done
