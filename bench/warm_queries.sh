#!/usr/bin/env bash
# Times each query command as a whole process answering from the warm graph, beside the same
# question answered cold (a fresh extraction: the paths given, or --no-cache) and the floors of
# a warm answer, all in one run: the process start (`--version`) and a `git status` of the tree
# (the warm graph's check stats its kept extraction's inputs and asks git what changed). The tree is shaped like an ORM's repository
# (bench/gen_typeorm_shape.py: about 3,000 files, committed in git) with dependency rules and a
# ratchet; TREES="orm above mono" adds a 3,000-file library whose tests import names above its
# root (bench/gen_above_root.py) and the 10,000-file monorepo (bench/gen_monorepo.py). Each
# query is also timed as the first question after a comment edit and after an import edit.
#
# Not part of the test run; the machine may be shared, so compare a row with its floor of the
# same run. Needs hyperfine, python3 and git.
# A query finishes keeping its graph after its answer, in a process nobody waits for: an edit
# row run straight after the one before also times the wait for that keeping (the next question
# reads the kept extraction only once it is whole). PAUSE seconds after each edit time the
# question alone, as after an edit made by hand.
# Usage: bench/warm_queries.sh <archwarden binary>
# Environment: AW_BENCH_DIR (default $TMPDIR/aw-warm-queries), RUNS (default 10), TREES (default
# orm), PAUSE (default 0).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=${AW_BENCH_DIR:-${TMPDIR:-/tmp}/aw-warm-queries}
runs=${RUNS:-10}
pause=${PAUSE:-0}
for tool in hyperfine python3 git; do
  command -v "$tool" >/dev/null || { echo "warm_queries: needs $tool" >&2; exit 2; }
done
export GIT_AUTHOR_NAME=b GIT_AUTHOR_EMAIL=b@b GIT_COMMITTER_NAME=b GIT_COMMITTER_EMAIL=b@b
mkdir -p "$work"

# make_tree <name> <top> <generator...>: the tree with its rules, a ratchet and its budget.
make_tree() {
  local name=$1 top=$2 tree=$work/$1
  shift 2
  [ -f "$tree/.done" ] && return
  rm -rf "$tree"
  "$@" "$tree" >/dev/null
  cat >"$tree/archwarden.yaml" <<YAML
rules:
  dependencies:
    forbidden:
      - name: no-circular
        severity: warn
        from: {}
        to: { circular: true }
      - name: no-orphans
        severity: info
        from: { orphan: true }
        to: {}
      - name: top-stays-out-of-tests
        severity: error
        fix: move the helper into $top
        from: { path: "^$top/" }
        to: { path: "^test/" }
  ratchets:
    - name: within-top
      from: { path: "^$top/([^/]+)/" }
      to: { path: "^$top/", pathNot: "^$top/\$1/" }
      budget: budgets/within-top.json
YAML
  mkdir -p "$tree/budgets"
  echo '{"ceiling": 1000000}' >"$tree/budgets/within-top.json"
  git -C "$tree" init -q && git -C "$tree" add -A && git -C "$tree" commit -qm tree
  touch "$tree/.done"
}

# bench_tree <name> <top> <a module> <another module>
bench_tree() {
  local name=$1 top=$2 a=$3 b=$4
  cd "$work/$name"
  rm -rf .graph
  echo "== $name: $(git ls-files | wc -l) files, ${pause} s after each edit"
  local queries=(
    "summary"
    "rules"
    "explain top-stays-out-of-tests"
    "count --from ^$top/ --to ^$top/ --budget budgets/within-top.json"
    "query --from ^$top/([^/]+)/ --to ^$top/\$1/"
    "impact $a"
    "can-import $a $b"
  )
  local q cold args=()
  for q in "${queries[@]}"; do
    case $q in
      impact* | can-import*) cold="$q --no-cache" ;;
      *) cold="$q ." ;;
    esac
    (set -f; "$bin" $q >/dev/null 2>&1) || true # builds the warm graph this command reads
    args+=(-n "warm: $q" "$bin $q" -n "cold: $q" "$bin $cold")
  done
  args+=(-n "floor: process start" "$bin --version"
    -n "floor: git status" "git -c core.quotepath=off status --porcelain=v1 -z --untracked-files=all --no-renames --ignore-submodules=none")
  hyperfine -N -i --warmup 1 --runs "$runs" --export-json "$work/$name.json" "${args[@]}" >/dev/null
  # A folder may keep the light index alone: a missing graph.json is no failure.
  { du -b .graph/cache/*/graph.json .graph/cache/*/light-index.json .graph/warm/*/* 2>/dev/null ||
    true; } | sed 's/^/  kept /'
  # The first question after an edit builds the warm graph from the kept extraction and the file
  # that changed: each run edits a file first, beside the cold answer after the same edit. Two
  # edits: a comment appended (the file reads back as it was kept) and an import added or taken
  # away again (the graph changes).
  printf '#!/bin/sh\necho "// edit $$" >>%s\n' "$a" >"$work/comment.sh"
  # Each edit leaves text the file never held before (a comment naming the run), so that no
  # graph kept for an earlier state can answer.
  printf '#!/bin/sh\nif grep -q bench-import %s; then sed -i "/bench-import/d" %s; else echo "import \\"./%s\\"; // bench-import" >>%s; fi\necho "// edit $$" >>%s\n' \
    "$a" "$a" "$(realpath -m --relative-to="$(dirname "$a")" "${b%.ts}")" "$a" "$a" >"$work/import.sh"
  printf 'sleep %s\n' "$pause" | tee -a "$work/comment.sh" >>"$work/import.sh"
  chmod +x "$work/comment.sh" "$work/import.sh"
  local edit label edits=()
  for edit in comment import; do
    label="a $edit edit"
    [ "$edit" = import ] && label="an import edit"
    for q in "summary" "rules" "explain top-stays-out-of-tests" "impact $a" "can-import $a $b"; do
      case $q in
        impact* | can-import*) cold="$q --no-cache" ;;
        *) cold="$q ." ;;
      esac
      edits+=(--command-name "warm: $q after $label" --prepare "$work/$edit.sh" "$bin $q"
        --command-name "cold: $q after $label" --prepare "$work/$edit.sh" "$bin $cold")
    done
  done
  hyperfine -N -i --runs "$runs" --export-json "$work/$name-edit.json" "${edits[@]}" >/dev/null
  git checkout -q -- .
  python3 - "$work/$name.json" "$work/$name-edit.json" <<'PY'
import json, sys
rows = {r["command"]: r for f in sys.argv[1:] for r in json.load(open(f))["results"]}
ms = lambda r: "%7.1f ms ± %5.1f" % (r["mean"] * 1000, r["stddev"] * 1000)
for name, r in rows.items():
    if name.startswith("floor: "):
        print("  %-70s %s" % (name, ms(r)))
for name, r in rows.items():
    if not name.startswith("warm: "):
        continue
    q = name[6:]
    cold = rows["cold: " + q]
    line = "  %-60s warm %s  cold %s  (%4.0f%%)" % (q[:60], ms(r), ms(cold),
                                                   100 * r["mean"] / cold["mean"])
    goal = 150 if " after a" in q else 100
    line += "  goal < %d ms: %s" % (goal, "met" if r["mean"] * 1000 < goal else "missed")
    print(line)
PY
}

gen_mono() { python3 "$here/bench/gen_monorepo.py" "$1" 10000; }
gen_above() { python3 "$here/bench/gen_above_root.py" "$1" 3000; }

for name in ${TREES:-orm}; do
  case $name in
    orm)
      make_tree orm src python3 "$here/bench/gen_typeorm_shape.py"
      bench_tree orm src src/driver/Driver.ts src/util/Util0.ts
      ;;
    above)
      make_tree above packages gen_above
      bench_tree above packages packages/pkg1/src/feature1/file11.ts \
        packages/pkg1/src/feature2/file12.ts
      ;;
    mono)
      make_tree mono packages gen_mono
      bench_tree mono packages packages/pkg1/src/feature1/file11.ts \
        packages/pkg1/src/feature2/file12.ts
      ;;
  esac
done
