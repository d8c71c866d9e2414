#!/usr/bin/env bash
# Times `archwarden cruise --cache` as a whole process with hyperfine, in one run, on two trees
# committed in git: the generated 10,000-file TypeScript monorepo (bench/gen_monorepo.py), and a
# library-sized tree whose tests import a folder above its root (bench/gen_above_root.py), laid
# out inside a folder that gains a file before every run, as a shared temporary folder does.
# Each tree gets, beside its floor `--no-cache`:
#   cold        the cache emptied before every run (the first run of a session)
#   unchanged   a second run on the same tree (the kept report serves it)
#   comment     a comment added to one source file before every run (read again; the kept
#               extraction stands)
#   import      an import added to or removed from one source file before every run (read
#               again; evaluated afresh)
#   after       the run after an import edit's run (the kept evaluation is read and rendered)
# The monorepo then runs the same under the content strategy and outside git (metadata
# strategy); and the peak memory of each kind of run with /usr/bin/time -v. Not part of the
# test run.
#
# Needs the Debian packages hyperfine and time (apt-get install -y hyperfine time) and python3.
#
# Usage: bench/cruise_cache.sh <archwarden binary> [files, default 10000]
# Environment: AW_BENCH_DIR (work folder, default /tmp/aw-cache-bench), RUNS (default 5),
# VARIANTS (default "git-metadata above-root git-content nogit-metadata").
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
files=${2:-10000}
work=${AW_BENCH_DIR:-/tmp/aw-cache-bench}
runs=${RUNS:-5}
variants=${VARIANTS:-git-metadata above-root git-content nogit-metadata}
export SOURCE_DATE_EPOCH=1700000000
export GIT_AUTHOR_NAME=b GIT_AUTHOR_EMAIL=b@b GIT_COMMITTER_NAME=b GIT_COMMITTER_EMAIL=b@b

tree=$work/mono$files
if [ ! -f "$tree/.done" ]; then
  rm -rf "$tree"
  python3 "$here/bench/gen_monorepo.py" "$tree" "$files"
  touch "$tree/.done"
fi
for kind in git nogit; do
  copy=$work/$kind
  if [ ! -d "$copy" ]; then
    cp -r "$tree" "$copy"
    rm -f "$copy/.done"
    if [ $kind = git ]; then
      git -C "$copy" init -q && git -C "$copy" add -A && git -C "$copy" commit -qm tree
    fi
  fi
done
above=$work/shared-tmp
if [ ! -d "$above/lib" ]; then
  rm -rf "$above" && mkdir -p "$above"
  python3 "$here/bench/gen_above_root.py" "$above/lib" 600
  git -C "$above/lib" init -q && git -C "$above/lib" add -A && git -C "$above/lib" commit -qm tree
fi

# bench COPY LABEL ARGS...: the rows above for the tree in COPY.
bench() {
  local copy=$1 label=$2
  shift 2
  local cruise="$bin cruise -T err $*"
  local plain="$bin cruise -T err --no-cache"
  # The file the edits change: a new comment line each time, or an import toggled, so that
  # every run sees a change. In the tree above the root, each run also adds a file to the
  # folder above.
  local edited
  edited=$(cd "$copy" && find . -name '*.ts' -not -path './node_modules/*' -not -path './test/*' |
    sort | sed -n 50p)
  echo "$label: edited file $edited"
  local noise=":"
  case $copy in "$above"/*) noise="mktemp -p $above >/dev/null" ;; esac
  local toggle="if grep -q '^import \"node:zlib\";\$' $edited; then sed -i '/^import \"node:zlib\";\$/d' $edited; else sed -i '1i import \"node:zlib\";' $edited; fi"
  (cd "$copy" && rm -rf .graph/cache && $cruise >/dev/null 2>&1 && $cruise >/dev/null 2>&1) || true
  (cd "$copy" && hyperfine --runs "$runs" --warmup 1 -i --export-markdown "$work/$label.md" \
    -n "$label no-cache (floor)" --prepare "$noise" "$plain" \
    -n "$label cold" --prepare "rm -rf .graph/cache; $noise" "$cruise" \
    -n "$label unchanged" --prepare "$cruise >/dev/null 2>&1 || true" "$cruise" \
    -n "$label comment" --prepare "echo '// edit' >>$edited; $noise" "$cruise" \
    -n "$label import" --prepare "$toggle; $noise" "$cruise" \
    -n "$label after" --prepare "$toggle; $noise; $cruise >/dev/null 2>&1 || true" "$cruise")
  for what in cold unchanged comment; do
    case $what in
      cold) (cd "$copy" && rm -rf .graph/cache) ;;
      unchanged) (cd "$copy" && $cruise >/dev/null 2>&1 || true) ;;
      comment) (cd "$copy" && echo '// edit' >>"$edited") ;;
    esac
    (cd "$copy" && /usr/bin/time -v $cruise >/dev/null 2>"$work/time.txt" || true)
    echo "$label $what: $(grep 'Maximum resident' "$work/time.txt" | sed 's/.*: //') KiB peak"
  done
  (cd "$copy" && git checkout -q . 2>/dev/null || true)
}

rm -f "$work"/*.md
for v in $variants; do
  case $v in
    git-metadata) bench "$work/git" "git-metadata" --cache ;;
    above-root) bench "$above/lib" "above-root" --cache ;;
    git-content) bench "$work/git" "git-content" --cache --cache-strategy content ;;
    nogit-metadata) bench "$work/nogit" "nogit-metadata" --cache ;;
  esac
done
cat "$work"/*.md
