#!/usr/bin/env bash
# Times `archwarden cruise --cache` as a whole process with hyperfine, every kind of edit beside
# its floor `cruise --no-cache` in one hyperfine run per tree, on trees committed in git: the
# generated 10,000-file TypeScript monorepo (bench/gen_monorepo.py), an ORM-shaped repository
# cruised as `src test` whose tests import a helper above its root (bench/gen_typeorm_shape.py),
# a monorepo of as many short modules in workspaces linked through node_modules
# (bench/gen_small_modules.py), and a library-sized tree whose tests climb above its root too
# (bench/gen_above_root.py). The ORM-shaped and the library-sized trees lie inside a folder that
# gains a file before every run, as a shared temporary folder does. Each tree gets, beside its floor (timed first and again last, to show the load's drift):
#   cold        the cache emptied before every run (the first run of a session)
#   unchanged   a second run on the same tree (the kept report serves it)
#   comment     a comment added to one source file before every run
#   import      an import added to or removed from one source file before every run
#   after       the run after an import edit's run (the kept evaluation is read and rendered)
#   new         a new source file that imports another, before every run
#   deleted     one more source file deleted before every run (others import it)
#   renamed     one more source file renamed before every run
#   folder renamed  a folder of two sources beside a source renamed back and forth before every run
#   config      a rule's severity in the configuration toggled before every run
#   tsconfig    a compiler option toggled in tsconfig.json before every run
#   checkout    the worktree switched between two commits that differ in 20 files (git only)
#   err-json    `-T json -f .graph/cruise.json` after a gate's run (`-T err`) on an edited tree,
#               as the queries follow a gate; beside its own floor `-T json --no-cache`
# Then a table of each row's mean as a share of the floor's, and the peak memory of a cold, an
# unchanged and a comment run with /usr/bin/time -v. Not part of the test run.
#
# Needs the Debian packages hyperfine and time (apt-get install -y hyperfine time) and python3.
#
# Usage: bench/cruise_cache.sh <archwarden binary> [files, default 10000]
# Environment: AW_BENCH_DIR (work folder, default $TMPDIR/aw-cache-bench), RUNS (default 5),
# VARIANTS (default "git-metadata orm small above-root"; also git-content and nogit-metadata).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
files=${2:-10000}
work=${AW_BENCH_DIR:-${TMPDIR:-/tmp}/aw-cache-bench}
runs=${RUNS:-5}
variants=${VARIANTS:-git-metadata orm small above-root}
export SOURCE_DATE_EPOCH=1700000000
export GIT_AUTHOR_NAME=b GIT_AUTHOR_EMAIL=b@b GIT_COMMITTER_NAME=b GIT_COMMITTER_EMAIL=b@b
mkdir -p "$work"

# commit_tree FOLDER: the folder as one commit on the branch bench-base, and a branch
# bench-other that differs from it in 20 source files, chosen from the end of the sorted list
# so that no other row touches them.
commit_tree() {
  local d=$1
  git -C "$d" init -q && git -C "$d" checkout -q -b bench-base
  git -C "$d" add -A && git -C "$d" commit -qm tree
  git -C "$d" checkout -q -b bench-other
  (cd "$d" && find . -name '*.ts' -not -path '*/node_modules/*' | sort | tail -20 |
    while read -r f; do echo '// other' >>"$f"; done)
  git -C "$d" commit -qam other
  git -C "$d" checkout -q bench-base
}

# A configuration with a rule whose severity the config row toggles, for a tree without one.
add_configuration() {
  [ -f "$1/archwarden.yaml" ] && return
  printf 'forbidden:\n  - name: no-circular\n    severity: warn\n    from: {}\n    to: { circular: true }\n  - name: not-to-test\n    severity: error\n    from: { pathNot: "^test/" }\n    to: { path: "^test/" }\n' \
    >"$1/archwarden.yaml"
}

tree=$work/mono$files
if [ ! -f "$tree/.done" ]; then
  rm -rf "$tree"
  python3 "$here/bench/gen_monorepo.py" "$tree" "$files"
  add_configuration "$tree"
  touch "$tree/.done"
fi
for kind in git nogit; do
  copy=$work/$kind
  if [ ! -d "$copy" ]; then
    cp -r "$tree" "$copy"
    rm -f "$copy/.done"
    if [ $kind = git ]; then
      commit_tree "$copy"
    fi
  fi
done
small=$work/small$files
if [ ! -d "$small/ws" ]; then
  rm -rf "$small"
  python3 "$here/bench/gen_small_modules.py" "$small" "$files"
  add_configuration "$small"
  commit_tree "$small"
fi
above=$work/shared-tmp
if [ ! -d "$above/lib" ]; then
  rm -rf "$above" && mkdir -p "$above"
  python3 "$here/bench/gen_above_root.py" "$above/lib" 600
  add_configuration "$above/lib"
  commit_tree "$above/lib"
fi
orm=$work/orm-tmp
if [ ! -d "$orm/repo" ]; then
  rm -rf "$orm" && mkdir -p "$orm"
  python3 "$here/bench/gen_typeorm_shape.py" "$orm/repo"
  add_configuration "$orm/repo"
  commit_tree "$orm/repo"
fi

# bench COPY LABEL PATHS ARGS...: the rows above for the tree in COPY, cruising PATHS ("" for
# the default).
bench() {
  local copy=$1 label=$2 paths=$3
  shift 3
  local cruise="$bin cruise -T err $paths $*"
  local plain="$bin cruise -T err $paths --no-cache"
  local query="$bin cruise -T json -f .graph/cruise.json $paths $*"
  local query_plain="$bin cruise -T json -f .graph/cruise.json $paths --no-cache"
  (cd "$copy" && git checkout -q bench-base 2>/dev/null && git checkout -q . && git clean -qfd -e .graph) ||
    true
  # The sources the edits take, in a fixed order: the comment and import edits change the 50th,
  # the deletions and renames walk two disjoint stretches from the 100th on, the new files import
  # the 60th.
  (cd "$copy" && find . -name '*.ts' -not -path '*/node_modules/*' -not -path './test/*' \
    -not -name '*.d.ts' | sort | head -n -20) >"$work/$label.sources"
  local edited imported
  edited=$(sed -n 50p "$work/$label.sources")
  imported=$(sed -n 60p "$work/$label.sources")
  sed -n '100,399p' "$work/$label.sources" >"$work/$label.deleted"
  sed -n '400,699p' "$work/$label.sources" >"$work/$label.renamed"
  echo 1 >"$work/$label.deleted.n" && echo 1 >"$work/$label.renamed.n"
  echo "$label: edited file $edited"
  local noise=":"
  case $copy in "$above"/* | "$orm"/*) noise="mktemp -p $(dirname "$copy") >/dev/null" ;; esac
  local toggle="if grep -q '^import \"node:zlib\";\$' $edited; then sed -i '/^import \"node:zlib\";\$/d' $edited; else sed -i '1i import \"node:zlib\";' $edited; fi"
  local folder
  folder=$(dirname "$imported")
  local stem
  stem=$(basename "$imported" .ts)
  local new="printf 'import \"./$stem\";\\nexport const n = 1;\\n' >$folder/bench_new_\$(date +%s%N).ts"
  # next LIST: the next file of the list, counted in LIST.n.
  next() { echo "n=\$(cat $work/$1.n); echo \$((n + 1)) >$work/$1.n; f=\$(sed -n \${n}p $work/$1)"; }
  local deleted renamed
  deleted="$(next "$label.deleted"); rm -f \$f"
  renamed="$(next "$label.renamed"); [ -f \$f ] && mv \$f \${f%.ts}_renamed.ts"
  # A folder of two sources beside the 60th, made by the first run of the row and renamed back
  # and forth after it.
  local folder_move="if [ -d $folder/bench_dir_a ]; then mv $folder/bench_dir_a $folder/bench_dir_b; elif [ -d $folder/bench_dir_b ]; then mv $folder/bench_dir_b $folder/bench_dir_a; else mkdir -p $folder/bench_dir_a/deep && printf 'import \"../$stem\";\\nexport const d = 1;\\n' >$folder/bench_dir_a/index.ts && printf 'import \"..\";\\nexport const e = 1;\\n' >$folder/bench_dir_a/deep/e.ts; fi"
  local config="if grep -q 'severity: warn' archwarden.yaml; then sed -i 's/severity: warn/severity: info/' archwarden.yaml; else sed -i 's/severity: info/severity: warn/' archwarden.yaml; fi"
  local tsconfig="if grep -q '\"target\": \"es2020\"' tsconfig.json; then sed -i 's/\"target\": \"es2020\"/\"target\": \"es2021\"/' tsconfig.json; else sed -i 's/\"target\": \"es2021\"/\"target\": \"es2020\"/' tsconfig.json; fi"
  local checkout="if [ \"\$(git rev-parse --abbrev-ref HEAD)\" = bench-other ]; then git checkout -q bench-base; else git checkout -q bench-other; fi"
  local rows=(
    -n "$label no-cache (floor)" --prepare "$noise" "$plain"
    -n "$label cold" --prepare "rm -rf .graph/cache; $noise" "$cruise"
    -n "$label unchanged" --prepare "$cruise >/dev/null 2>&1 || true" "$cruise"
    -n "$label comment" --prepare "echo '// edit' >>$edited; $noise" "$cruise"
    -n "$label import" --prepare "$toggle; $noise" "$cruise"
    -n "$label after" --prepare "$toggle; $noise; $cruise >/dev/null 2>&1 || true" "$cruise"
    -n "$label new" --prepare "$new; $noise" "$cruise"
    -n "$label deleted" --prepare "$deleted; $noise" "$cruise"
    -n "$label renamed" --prepare "$renamed; $noise" "$cruise"
    -n "$label folder renamed" --prepare "$folder_move; $noise" "$cruise"
    -n "$label config" --prepare "$config; $noise" "$cruise"
    -n "$label tsconfig" --prepare "$tsconfig; $noise" "$cruise"
  )
  if [ -d "$copy/.git" ]; then
    rows+=(-n "$label checkout" --prepare "$checkout; $noise" "$cruise")
  fi
  rows+=(-n "$label json no-cache (json floor)" --prepare "$noise" "$query_plain")
  rows+=(-n "$label err-json" --prepare "$toggle; $noise; $cruise >/dev/null 2>&1 || true" "$query")
  rows+=(-n "$label no-cache (floor, again)" --prepare "$noise" "$plain")
  (cd "$copy" && rm -rf .graph/cache && $cruise >/dev/null 2>&1 && $cruise >/dev/null 2>&1) || true
  echo "$label: $(uptime)"
  (cd "$copy" && hyperfine --runs "$runs" --warmup 1 -i --export-markdown "$work/$label.md" \
    --export-json "$work/$label.json" "${rows[@]}")
  echo "$label: $(uptime)"
  for what in cold unchanged comment; do
    case $what in
      cold) (cd "$copy" && rm -rf .graph/cache) ;;
      unchanged) (cd "$copy" && $cruise >/dev/null 2>&1 || true) ;;
      comment) (cd "$copy" && echo '// edit' >>"$edited") ;;
    esac
    (cd "$copy" && /usr/bin/time -v $cruise >/dev/null 2>"$work/time.txt" || true)
    echo "$label $what: $(grep 'Maximum resident' "$work/time.txt" | sed 's/.*: //') KiB peak" |
      tee -a "$work/$label.memory"
  done
  (cd "$copy" && git checkout -q bench-base 2>/dev/null && git checkout -q . && git clean -qfd -e .graph) ||
    true
}

rm -f "$work"/*.md "$work"/*.json "$work"/*.memory
for v in $variants; do
  case $v in
    git-metadata) bench "$work/git" "git-metadata" "" --cache ;;
    orm) bench "$orm/repo" "orm" "src test" --cache ;;
    small) bench "$small" "small" "" --cache ;;
    above-root) bench "$above/lib" "above-root" "" --cache ;;
    git-content) bench "$work/git" "git-content" "" --cache --cache-strategy content ;;
    nogit-metadata) bench "$work/nogit" "nogit-metadata" "" --cache ;;
  esac
done
cat "$work"/*.md
# Each row's mean beside the floor's (the mean of its two timings), in the same hyperfine run;
# the JSON rows beside the JSON floor.
python3 - "$work" <<'EOF'
import glob, json, os, sys
for path in sorted(glob.glob(os.path.join(sys.argv[1], "*.json"))):
    rows = json.load(open(path))["results"]
    def mean_of(rs):
        return sum(r["mean"] for r in rs) / len(rs)
    floor = mean_of([r for r in rows if "no-cache" in r["command"] and "json" not in r["command"]])
    json_floor = mean_of([r for r in rows if "json floor" in r["command"]] or rows)
    print(f"\n{os.path.basename(path)[:-5]}: floor {floor * 1000:.0f} ms, json floor {json_floor * 1000:.0f} ms")
    for r in rows:
        if "no-cache" not in r["command"]:
            base = json_floor if "json" in r["command"] else floor
            print(f"  {r['command']:<28} {r['mean'] * 1000:7.0f} ms  {100 * r['mean'] / base:5.0f}%")
EOF
