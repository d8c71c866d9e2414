#!/usr/bin/env bash
# How a `--cache` run in git lists what changed since HEAD: git is asked as the run starts for
# the cache folder the command line names, and lists new files through the cache's copy of
# git's index with the person's excludes file and the cache folder left out. Each row changes
# the tree, then a cached run must answer as a run without the cache. Then what the person sees
# of git stays as it was, the copy is not rewritten by a run that found nothing new, and a run
# without the cache asks git for no listing.
. "$(dirname "$0")/e2e_common.sh"
export SOURCE_DATE_EPOCH=1767225600
export NO_COLOR=1
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@t
# The person's own excludes file: git finds it through the repository's configuration.
export HOME=$work/home XDG_CONFIG_HOME=
mkdir -p "$HOME"

r=$work/repo
mkdir -p "$r/src/lib"
printf "import { a } from './lib/a';\nimport { n } from './lib/n';\nimport { x } from './lib/x.gen';\nexport const m = a + n + x;\n" >"$r/src/main.ts"
printf 'export const a = 1;\n' >"$r/src/lib/a.ts"
# A folder no import looks into: only git's listing tells that a file appeared there.
mkdir -p "$r/src/other"
printf 'export const o = 1;\n' >"$r/src/other/o.ts"
printf '{"name":"git-listing","version":"1.0.0"}\n' >"$r/package.json"
printf 'forbidden:\n  - name: not-to-gen\n    severity: error\n    from: {}\n    to: { path: "gen" }\n' \
  >"$r/archwarden.yaml"
printf '*.gen.ts\n' >"$work/ignore"
git -C "$r" init -q
git -C "$r" config core.excludesFile "$work/ignore"
git -C "$r" add -A
git -C "$r" commit -qm one
config_before=$(git -C "$r" config --list --show-origin)

# The report without the options the run was given, which name the cache when it is on.
report_of() {
  python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); d["summary"]["optionsUsed"].pop("cache",None); print(json.dumps(d,indent=1,sort_keys=True))' "$1"
}
# cruise_both <label> [cache folder]: a cached run beside a run without the cache, reports equal.
cruise_both() {
  local label=$1 folder=${2:-}
  (cd "$r" && "$bin" cruise src -T json --no-cache >"$work/plain" 2>"$err")
  [ $? -le 1 ] || fail "$label: the run without the cache fails: $(head -c 600 "$err")"
  (cd "$r" && "$bin" cruise src -T json --cache ${folder:+"$folder"} >"$out" 2>"$err")
  [ $? -le 1 ] || fail "$label: the cached run fails: $(head -c 600 "$err")"
  [ "$(report_of "$work/plain")" = "$(report_of "$out")" ] ||
    fail "$label: the cached run differs: $(diff <(report_of "$work/plain") <(report_of "$out") | head -20)"
}
cruise_both "first run"
cruise_both "second run"

# label | change made before the run | --cache folder
rows=(
  "a new source an import now resolves to|printf 'export const n = 1;\n' >src/lib/n.ts|"
  "a new source the excludes file ignores|printf 'export const x = 1;\n' >src/lib/x.gen.ts|"
  "the excludes file no longer ignores it|printf '' >'$work/ignore'|"
  "a source edited|printf 'export const a = 2;\n' >src/lib/a.ts|"
  "a commit moves HEAD|git add src && git commit -qm two|"
  "a source deleted after the commit|rm src/lib/n.ts|"
  "a source written back as it was, git status refreshing the index|cp src/lib/a.ts '$work/a' && cat '$work/a' >src/lib/a.ts && git status --porcelain >/dev/null|"
  "then a file added where no import looks|printf 'export const q = 1;\n' >src/other/q.ts|"
  "another cache folder, the default one still there|printf 'export const n = 3;\n' >src/lib/n.ts|.cache-b"
  "the other folder again, a file added|printf 'export const b = 1;\n' >src/lib/b.ts|.cache-b"
  "the default folder again|rm src/lib/b.ts|"
  "a cache folder whose name reads as a pattern|:|src/ot[h]er"
  "that folder again|:|src/ot[h]er"
  "that folder again, a file added where the pattern would match|printf 'export const p = 1;\n' >src/other/p.ts|src/ot[h]er"
)
for row in "${rows[@]}"; do
  IFS='|' read -r label change folder <<<"$row"
  # Times within the same tick as the run's start are not trusted by the cache: settle them.
  sleep 1.1
  (cd "$r" && eval "$change") || fail "$label: the change fails"
  sleep 1.1
  cruise_both "$label" "$folder"
done

[ "$(git -C "$r" config --list --show-origin)" = "$config_before" ] ||
  fail "git's configuration changed: $(git -C "$r" config --list --show-origin)"

# Runs that find nothing new: once git's index has settled and the copy's untracked cache is
# filled, git reads that cache and writes nothing. The person's index is never written, and
# their git status still shows the cache's folders.
git_status_before=$(git -C "$r" status --porcelain)
index_before=$(sha256sum <"$r/.git/index")
for run in 1 2; do
  sleep 1.1
  (cd "$r" && "$bin" cruise src -T json --cache >/dev/null 2>"$err")
done
sleep 1.1
rm -f "$work/perf"
(cd "$r" && GIT_TRACE_PERFORMANCE=$work/perf "$bin" cruise src -T json --cache >/dev/null 2>"$err")
grep -q 'core.excludesFile=' "$work/perf" ||
  fail "git did not list through the copy with the excludes file: $(cat "$work/perf")"
if grep -q 'write index' "$work/perf"; then
  fail "git rewrote an index in a run that found nothing new: $(grep 'write index' "$work/perf")"
fi
[ "$(sha256sum <"$r/.git/index")" = "$index_before" ] || fail "the person's index was written"
[ "$(git -C "$r" status --porcelain)" = "$git_status_before" ] ||
  fail "git status changed: $(git -C "$r" status --porcelain)"
case $git_status_before in
  *"?? .graph/"*) ;;
  *) fail "git status no longer shows .graph/: $git_status_before" ;;
esac

# Without the cache, with the cache's folder there, git lists nothing.
rm -f "$work/trace"
(cd "$r" && GIT_TRACE=$work/trace "$bin" cruise src -T json --no-cache >/dev/null 2>"$err")
if grep -qE 'diff-index|diff --name-status|trace: built-in: git .*status' "$work/trace" 2>/dev/null; then
  fail "a run without the cache asks git for the changes: $(grep -E 'built-in' "$work/trace")"
fi

if [ "$fails" -gt 0 ]; then
  echo "$fails failure(s)" >&2
  exit 1
fi
echo "all git listing cases passed"
