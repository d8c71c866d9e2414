#!/usr/bin/env bash
# Times a watching guard's re-check and an editor server's save for each kind of one-file edit
# (a comment, an import) on the tree shaped like an ORM's repository (bench/gen_typeorm_shape.py,
# committed in git), with the tests in the paths: they import helpers above the repository root,
# whose names the guard and the server watch. Beside them, in the same run, the floor: a cold
# `cruise --no-cache -T err` of the same paths. Each binary given is measured in turn.
#
#   guard <kind>  `guard --watch src test`: from the saved file to the record (its latencyMs),
#                 the median of several edits, with the guard's own extract and answer times
#   lsp <kind>    `serve --lsp`: from didSave to the file's diagnostics (bench/lsp_save_timer.py)
#
# Not part of the test run; the machine may be shared, so compare a row with its floor of the
# same run, and read the load printed with it. Needs hyperfine, python3 and git.
# Usage: bench/watch_edit_kinds.sh <archwarden binary>...
# Environment: AW_BENCH_DIR (default $TMPDIR/aw-watch-bench), RUNS (default 5), EDITS (default 9).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=${AW_BENCH_DIR:-${TMPDIR:-/tmp}/aw-watch-bench}
runs=${RUNS:-5}
edits=${EDITS:-9}
export GIT_AUTHOR_NAME=b GIT_AUTHOR_EMAIL=b@b GIT_COMMITTER_NAME=b GIT_COMMITTER_EMAIL=b@b
mkdir -p "$work"
tree=$work/orm
if [ ! -f "$tree/.done" ]; then
  rm -rf "$tree"
  python3 "$here/bench/gen_typeorm_shape.py" "$tree"
  git -C "$tree" init -q && git -C "$tree" add -A && git -C "$tree" commit -qm tree
  touch "$tree/.done"
fi
edited=src/query-builder/QueryBuilder3.ts
median() { sort -n | awk '{a[NR]=$1} END {print (NR ? a[int((NR + 1) / 2)] : "none")}'; }

# guard_edits <binary> <kind>: the median of the guard's re-checks of `edits` saves.
guard_edits() {
  local bin=$1 kind=$2 k n pid
  rm -f "$work/fifo"; mkfifo "$work/fifo"
  "$bin" guard --watch src test <"$work/fifo" 2>"$work/guard.err" &
  pid=$!
  exec 7>"$work/fifo"
  until grep -q '^guard: watching' "$work/guard.err"; do sleep 0.1; done
  # The processor time the guard spends on the edits tells less of the machine's load.
  local c0 c1
  c0=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  for k in $(seq "$edits"); do
    n=$(grep -c '^guard: checked' "$work/guard.err" || true)
    # Odd saves add the line, even ones take it away again; written beside the tree and renamed
    # into place, as editors save.
    if [ $((k % 2)) = 1 ]; then
      if [ "$kind" = comment ]; then
        { echo "// guard-edit-$k"; cat "$work/original"; } >"$work/saving"
      else
        { echo "import 'guard-edit-$k';"; cat "$work/original"; } >"$work/saving"
      fi
    else
      cat "$work/original" >"$work/saving"
    fi
    mv "$work/saving" "$edited"
    until [ "$(grep -c '^guard: checked' "$work/guard.err" || true)" -gt "$n" ]; do
      grep -q 'reading everything again' "$work/guard.err" &&
        { echo "the guard read everything: $(grep 'reading everything' "$work/guard.err")" >&2; exit 1; }
      sleep 0.02
    done
  done
  c1=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  exec 7>&-
  wait "$pid" || true
  grep '^guard: checked' "$work/guard.err" | tail -"$edits" >"$work/checks"
  echo "guard $kind: median $(sed -E 's/.* again in ([0-9]+) ms.*/\1/' "$work/checks" | median) ms" \
    "(extract $(sed -E 's/.*\(extract ([0-9]+) ms.*/\1/' "$work/checks" | median) ms," \
    "answer $(sed -E 's/.*answer ([0-9]+) ms\).*/\1/' "$work/checks" | median) ms)," \
    "$(((c1 - c0) * 1000 / $(getconf CLK_TCK) / edits)) ms of processor time a re-check"
}

bins=()
for given in "$@"; do
  bins+=("$(cd "$(dirname "$given")" && pwd)/$(basename "$given")")
done
cd "$tree"
cp "$edited" "$work/original"
for bin in "${bins[@]}"; do
  echo "== $bin on $tree ($(git ls-files | wc -l) files), paths src test; edited $edited"
  rm -rf .graph
  echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
  hyperfine -N --warmup 1 --runs "$runs" -i --export-markdown "$work/floor.md" \
    -n "cold --no-cache (floor)" "$bin cruise --no-cache -T err src test" >/dev/null
  tail -1 "$work/floor.md"
  for kind in comment import; do
    echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
    guard_edits "$bin" "$kind"
  done
  "$bin" cruise -T json -f .graph/cruise.json src test >/dev/null 2>&1 || true
  for kind in comment import; do
    echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "lsp $kind: median $(python3 "$here/bench/lsp_save_timer.py" "$bin" . "$edited" \
      "$edits" "$kind" | median) ms from didSave to diagnostics"
  done
  cp "$work/original" "$edited"
done
git checkout -q -- .
