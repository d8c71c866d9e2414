#!/usr/bin/env bash
# Times the warm paths that keep archwarden running beside an agent or an editor, as whole
# processes, on the generated 10,000-file monorepo (bench/gen_monorepo.py) and on a tree shaped
# like an ORM's repository (bench/gen_typeorm_shape.py: about 3,000 files in 2,000 folders,
# tests that import a folder above the root), each committed in git, in one run:
#
#   cold hook    `cruise --output-type agent --from-hook` with no guard: the floor of the guard
#   guard edit   `guard --watch`: from one saved file to the record written (its latencyMs),
#                the median of several edits, with the guard's own extract and answer times
#   guard idle   the share of one core an idle `guard --watch` takes over 10 s
#   lsp save     `serve --lsp`: from didSave to the file's diagnostics (bench/lsp_save_timer.py)
#   lsp beside   the same with `guard --watch .` running (the server cruises the paths its graph
#   a guard      names: "." for the guard's graph), beside the cold hook on "." as its floor
#   place        `place --language typescript --imports <a module>` from the warm graph, beside
#                the cold cruise of the same tree as its floor
#
# Not part of the test run; the machine may be shared, so compare a row with its floor of the
# same run. Needs hyperfine, python3 and git.
# Usage: bench/warm_serve.sh <archwarden binary>
# Environment: AW_BENCH_DIR (default $TMPDIR/aw-warm-bench), RUNS (default 5), EDITS (default 9),
# TREES (default "orm mono"; the monorepo's cache takes about 2 GB of disk).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=${AW_BENCH_DIR:-${TMPDIR:-/tmp}/aw-warm-bench}
runs=${RUNS:-5}
edits=${EDITS:-9}
export GIT_AUTHOR_NAME=b GIT_AUTHOR_EMAIL=b@b GIT_COMMITTER_NAME=b GIT_COMMITTER_EMAIL=b@b
mkdir -p "$work"

make_tree() {
  local name=$1
  shift
  local tree=$work/$name
  if [ ! -f "$tree/.done" ]; then
    rm -rf "$tree"
    "$@" "$tree"
    git -C "$tree" init -q && git -C "$tree" add -A && git -C "$tree" commit -qm tree
    touch "$tree/.done"
  fi
}
mono_tree() {
  python3 "$here/bench/gen_monorepo.py" "$1" 10000
  cat >"$1/archwarden.yaml" <<'YAML'
forbidden:
  - name: no-circular
    severity: warn
    from: {}
    to: { circular: true }
  - name: features-stay-apart
    severity: error
    from: { path: "^packages/pkg[0-9]+/src/(feature[0-9]+)/" }
    to: { path: "^packages/pkg[0-9]+/src/feature[0-9]+/", pathNot: "^packages/pkg[0-9]+/src/$1/" }
  - name: no-lodash-in-pkg1
    severity: error
    from: { path: "^packages/pkg1/" }
    to: { path: "lodash" }
YAML
}
trees=${TREES:-orm mono}

median() { sort -n | awk '{a[NR]=$1} END {print (NR ? a[int((NR + 1) / 2)] : "none")}'; }

# bench_tree <tree> <paths> <edited file> <place import>
bench_tree() {
  local tree=$work/$1 paths=$2 edited=$3 import=$4 label=$1
  cd "$tree"
  rm -rf .graph
  echo "== $label: $(git ls-files | wc -l) files; guard and hook on: $paths; edited: $edited"
  hyperfine -N --warmup 1 --runs "$runs" -i --export-markdown "$work/$label-hook.md" \
    -n "$label cold hook (floor)" \
    "sh -c 'echo {} | $bin cruise --output-type agent --from-hook $paths'" \
    -n "$label cold cruise (floor of place)" "$bin cruise -T err $paths" >/dev/null

  # The guard.
  rm -f "$work/fifo"; mkfifo "$work/fifo"
  # shellcheck disable=SC2086
  "$bin" guard --watch $paths <"$work/fifo" 2>"$work/guard.err" &
  local pid=$! k n
  exec 7>"$work/fifo"
  until grep -q '^guard: watching' "$work/guard.err"; do sleep 0.1; done
  # Odd edits add an import of a package that is not installed at the top, even ones take it
  # away again: every save changes the graph. One save at a time, each after the record of the
  # one before.
  cp "$edited" "$work/original"
  for k in $(seq "$edits"); do
    n=$(grep -c '^guard: checked' "$work/guard.err" || true)
    # Saved as editors save: written beside the tree, then renamed into place.
    if [ $((k % 2)) = 1 ]; then
      { echo "import 'guard-edit-$k';"; cat "$work/original"; } >"$work/saving"
    else
      cat "$work/original" >"$work/saving"
    fi
    mv "$work/saving" "$edited"
    until [ "$(grep -c '^guard: checked' "$work/guard.err" || true)" -gt "$n" ]; do
      grep -q 'reading everything again' "$work/guard.err" && { echo "the guard read everything" >&2; exit 1; }
      sleep 0.02
    done
  done
  grep '^guard: checked' "$work/guard.err" | tail -"$edits" >"$work/checks"
  local latency extract answer
  latency=$(sed -E 's/.* again in ([0-9]+) ms.*/\1/' "$work/checks" | median)
  extract=$(sed -E 's/.*\(extract ([0-9]+) ms.*/\1/' "$work/checks" | median)
  answer=$(sed -E 's/.*answer ([0-9]+) ms\).*/\1/' "$work/checks" | median)
  echo "$label guard edit: median ${latency} ms from save to record (extract ${extract} ms, answer ${answer} ms)"
  sleep 2
  local t0 t1 c0 c1 hz
  hz=$(getconf CLK_TCK)
  c0=$(awk '{print $14 + $15}' "/proc/$pid/stat"); t0=$(date +%s%N)
  sleep 10
  c1=$(awk '{print $14 + $15}' "/proc/$pid/stat"); t1=$(date +%s%N)
  echo "$label guard idle: $(python3 -c "print(round(100 * ($c1 - $c0) / $hz / (($t1 - $t0) / 1e9), 2))")% of a core"
  exec 7>&-
  wait "$pid" || true

  # The editor server, primed with a saved result as an editor's first cruise leaves it.
  # shellcheck disable=SC2086
  "$bin" cruise -T json -f .graph/cruise.json $paths >/dev/null 2>&1 || true
  echo "$label lsp save: median $(python3 "$here/bench/lsp_save_timer.py" "$bin" . "$edited" "$runs" | median) ms from didSave to diagnostics"

  # The editor server beside a guard of the whole folder.
  rm -rf .graph
  hyperfine -N --warmup 1 --runs "$runs" -i --export-markdown "$work/$label-hook-all.md" \
    -n "$label cold hook on . (floor)" \
    "sh -c 'echo {} | $bin cruise --output-type agent --from-hook .'" >/dev/null
  rm -f "$work/fifo"; mkfifo "$work/fifo"
  "$bin" guard --watch . <"$work/fifo" 2>"$work/guard-all.err" &
  pid=$!
  exec 7>"$work/fifo"
  until grep -q '^guard: watching' "$work/guard-all.err"; do sleep 0.1; done
  echo "$label lsp beside a guard: median $(python3 "$here/bench/lsp_save_timer.py" "$bin" . "$edited" "$runs" | median) ms from didSave to diagnostics"
  exec 7>&-
  wait "$pid" || true
  [ -e .graph/cache ] || echo "$label lsp beside a guard: the saves stored no cache" >&2

  # place, from the warm graph a cached cruise of the whole tree leaves.
  "$bin" cruise --cache -T err . >/dev/null 2>&1 || true
  hyperfine -N --runs "$runs" -i --export-markdown "$work/$label-place.md" \
    -n "$label place" "$bin place --language typescript --imports $import" >/dev/null
  git checkout -q -- .
  cat "$work/$label-hook.md" "$work/$label-hook-all.md" "$work/$label-place.md"
}

for name in $trees; do
  case $name in
    orm)
      make_tree orm python3 "$here/bench/gen_typeorm_shape.py"
      bench_tree orm "src" src/query-builder/QueryBuilder3.ts src/driver/Driver.ts
      ;;
    mono)
      make_tree mono mono_tree
      bench_tree mono "packages" packages/pkg1/src/feature1/file11.ts \
        packages/pkg1/src/feature2/file12.ts
      ;;
  esac
done
