#!/usr/bin/env bash
# Times `archwarden cruise --cache` as a whole process on the generated 10,000-file TypeScript
# monorepo (bench/gen_monorepo.py), committed in git, with hyperfine, in one run:
#   cold       the cache emptied before every run (the floor the others are held against)
#   unchanged  a second run on the same tree (the kept report serves it)
#   one-edit   one source file edited before every run (read again incrementally)
# then the same three under the content strategy, and outside git (metadata strategy); and the
# peak memory of each kind of run with /usr/bin/time -v. Not part of the test run.
#
# Needs the Debian packages hyperfine and time (apt-get install -y hyperfine time) and python3.
#
# Usage: bench/cruise_cache.sh <archwarden binary> [files, default 10000]
# Environment: AW_BENCH_DIR (work folder, default /tmp/aw-cache-bench), RUNS (default 5).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
files=${2:-10000}
work=${AW_BENCH_DIR:-/tmp/aw-cache-bench}
runs=${RUNS:-5}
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
# The file the one-edit runs change, and the edit itself: a new line each time, so every run
# sees a change.
edited=$(cd "$work/git" && find . -name '*.ts' -not -path './node_modules/*' | sort | sed -n 500p)
echo "edited file: $edited"

bench() {
  local copy=$1 label=$2
  shift 2
  local cruise="$bin cruise -T err $*"
  (cd "$copy" && rm -rf .graph/cache && $cruise >/dev/null 2>&1 && $cruise >/dev/null 2>&1) || true
  (cd "$copy" && hyperfine --runs "$runs" --warmup 1 -i --export-markdown "$work/$label.md" \
    -n "$label cold" --prepare 'rm -rf .graph/cache' "$cruise" \
    -n "$label unchanged" --prepare "$cruise >/dev/null 2>&1 || true" "$cruise" \
    -n "$label one-edit" --prepare "echo '// edit' >>$edited" "$cruise")
  for what in cold unchanged one-edit; do
    case $what in
      cold) (cd "$copy" && rm -rf .graph/cache) ;;
      unchanged) (cd "$copy" && $cruise >/dev/null 2>&1 || true) ;;
      one-edit) (cd "$copy" && echo '// edit' >>"$edited") ;;
    esac
    (cd "$copy" && /usr/bin/time -v $cruise >/dev/null 2>"$work/time.txt" || true)
    echo "$label $what: $(grep 'Maximum resident' "$work/time.txt" | sed 's/.*: //') KiB peak"
  done
}

bench "$work/git" "git-metadata" --cache
bench "$work/git" "git-content" --cache --cache-strategy content
bench "$work/nogit" "nogit-metadata" --cache
cat "$work"/*.md
