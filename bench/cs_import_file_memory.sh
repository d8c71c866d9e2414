#!/usr/bin/env bash
# Peak memory of `import archunit` over one huge C# file of empty classes, against its size,
# the binaries interleaved in one session, beside two floors measured in the same run: the
# file read into memory alone (Python reading it whole, less Python's own start) and the new
# binary's import of a one-class file (what any run takes).
#
# Usage: bench/cs_import_file_memory.sh <old-archwarden> <new-archwarden> <layout> <MB>...
# Layouts as bench/gen_cs_class_file.py gives them (flat, namespace). Prints per size and binary:
# peak KiB, peak per byte of the file, wall seconds, and whether the two imports are equal.
# MEMCAP names a command that caps what it runs (say "memcap 4000"); a run it kills (exit 137)
# shows as killed. The old binary needs some 80 times the file's size.
set -u
old=$1 new=$2 layout=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
read -r -a cap <<<"${MEMCAP:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tests" "$work/.git" "$work/one/tests" "$work/one/.git"
printf 'class A {}\n' >"$work/one/tests/A.cs"
measure() {
  local label=$1 dir=$2
  shift 2
  local t="$work/time.txt"
  (cd "$dir" && ${cap[@]+"${cap[@]}"} /usr/bin/time -f '%M %e' -o "$t" "$@" >/dev/null 2>"$work/err.txt")
  local rc=$?
  if [ "$rc" = 137 ]; then
    echo "$label killed by the cap"
    return
  fi
  read -r kib wall <"$t"
  awk -v l="$label" -v k="$kib" -v s="$size" -v w="$wall" -v rc="$rc" \
    'BEGIN { printf "%s exit %d peak %d KiB = %.2f x size, wall %.1f s\n", l, rc, k, k * 1024 / s, w }'
}
for mb in "$@"; do
  python3 "$here/gen_cs_class_file.py" "$work/tests/Big.cs" "$mb" "$layout"
  size=$(wc -c <"$work/tests/Big.cs")
  echo "== $layout $mb MB ($size bytes)"
  measure "python start" "$work" python3 -c 'pass'
  measure "python reads the file" "$work" python3 -c 'import sys; d = open(sys.argv[1], "rb").read()' tests/Big.cs
  measure "new, one class" "$work/one" "$new" import archunit tests --out out.yaml
  measure "old" "$work" "$old" import archunit tests --out out-old.yaml
  measure "new" "$work" "$new" import archunit tests --out out-new.yaml
  if [ -s "$work/out-old.yaml" ] && [ -s "$work/out-new.yaml" ]; then
    cmp -s "$work/out-old.yaml" "$work/out-new.yaml" && echo "outputs equal" || echo "OUTPUTS DIFFER"
  fi
  rm -f "$work/out-old.yaml" "$work/out-new.yaml"
done
