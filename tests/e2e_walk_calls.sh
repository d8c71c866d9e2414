#!/usr/bin/env bash
# What a cold cruise asks of the file system, watched with strace on a small tree of nested
# folders, links (to a sibling folder, back up, out of the repository, to a file) and an import
# of a folder above the repository: each folder is listed once however many readers need it
# (the walk, the resolver, the package and configuration look-ups), and only links are read
# (no readlink on a path that is no link). The answers stay those of the walk: the folders that
# links lead to are walked under their own names, the loop is not entered, the link out is
# named; one thread gives what all give.
. "$(dirname "$0")/e2e_common.sh"
export SOURCE_DATE_EPOCH=1767225600
export NO_COLOR=1
command -v strace >/dev/null || { echo "FAIL: strace is missing; run scripts/setup-test-tools" >&2; exit 1; }

top=$work/top
r=$top/repo
mkdir -p "$r/src/core/deep/er/still" "$r/src/feature/a/b" "$r/lib/util" "$top/shared" "$top/away"
printf '{"compilerOptions":{"baseUrl":".","paths":{"@lib/*":["lib/*"]}}}\n' >"$r/tsconfig.json"
printf '{"name":"walk-calls","version":"1.0.0"}\n' >"$r/package.json"
printf 'options:\n  tsPreCompilationDeps: true\n  tsConfig:\n    fileName: tsconfig.json\n' >"$r/archwarden.yaml"
printf "export const s = 1;\n" >"$top/shared/s.ts"
printf "export const away = 1;\n" >"$top/away/x.ts"
printf "import { u } from '@lib/util/u';\nimport { s } from '../../shared/s';\nexport const m = u + s;\n" >"$r/src/main.ts"
printf "import { m } from '../../main';\nimport 'left-pad';\nexport const d = m;\n" >"$r/src/core/deep/d.ts"
printf "import { d } from '../../d';\nexport const e = d;\n" >"$r/src/core/deep/er/still/e.ts"
printf "import { e } from '../../core/deep/er/still/e';\nexport const b = e;\n" >"$r/src/feature/a/b/b.ts"
printf "export const u = 1;\n" >"$r/lib/util/u.ts"
ln -s ../../lib/util "$r/src/core/util-link"   # to a folder outside the roots, inside the repository
ln -s ../.. "$r/src/feature/a/up"               # back up: a loop
ln -s "$top/away" "$r/src/feature/away"         # out of the repository
ln -s ../main.ts "$r/src/feature/main-link.ts"  # to a file

run() {  # run <pin> <output>: the cruise's JSON report
  (cd "$r" && $1 "$bin" cruise src -T json --no-cache >"$2" 2>"$err")
}
run "" "$out" || fail "the cruise fails: $(head -c 600 "$err")"
for want in '"source": "src/core/util-link/u.ts"' '"source": "src/feature/main-link.ts"' \
    '"resolved": "lib/util/u.ts"' '"resolved": "../shared/s.ts"' '"source": "src/feature/a/b/b.ts"'; do
  grep -qF -- "$want" "$out" || fail "the report lacks $want"
done
grep -qF 'src/feature/a/up/' "$out" && fail "the loop back up was walked"
grep -qF "warning: src/feature/away: not walked: this folder is a link to $(realpath "$top/away")" "$err" ||
  fail "the link out of the repository is not named: $(head -c 600 "$err")"
run "taskset -c 0" "$work/one" || fail "the cruise fails on one thread"
cmp -s "$out" "$work/one" || fail "one thread gives another report than all"

# The calls, one file per thread so that no call is split between two lines. (The sanitizer
# build's leak check cannot run under a tracer, so it is off there.)
mkdir "$work/trace"
(cd "$r" && ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -ff -y \
  -e trace=getdents64,readlink,readlinkat,newfstatat,statx,fstat,stat,lstat -o "$work/trace/t" \
  "$bin" cruise src -T json --no-cache -f reports/walk.json >/dev/null 2>&1) ||
  fail "the traced cruise fails"
# The report is written into a new folder of the repository, placed by the confined writer.
sed 's|"outputTo": "reports/walk.json"|"outputTo": "-"|' "$r/reports/walk.json" >"$work/traced"
cmp -s "$out" "$work/traced" || fail "the traced cruise gives another report"
cat "$work"/trace/t.* >"$work/calls"
grep -q '^getdents64(' "$work/calls" || fail "strace saw no listing: $(head -c 300 "$work/calls")"
# A listing ends with a getdents64 that gives nothing: a folder read whole twice ends twice.
twice=$(sed -n 's/^getdents64([0-9]*<\([^>]*\)>, .*) = 0$/\1/p' "$work/calls" | sort | uniq -d)
[ -z "$twice" ] || fail "folders listed more than once: $twice"
# A small folder is read by two calls: the one that gives its entries and the one that gives
# nothing, which alone tells its end.
again=$(sed -n 's/^getdents64([0-9]*<\([^>]*\)>, .*$/\1/p' "$work/calls" | grep "^$top" |
  sort | uniq -c | awk '$1 > 2 { print $2 }')
[ -z "$again" ] || fail "folders read with more than two getdents64: $again"
# Each source is stat'ed once, by its path or on its descriptor (those a link leads to are
# stat'ed again where the link is resolved).
for source in src/core/deep/d.ts src/core/deep/er/still/e.ts src/feature/a/b/b.ts; do
  n=$(grep -E '^(newfstatat|statx|fstat|stat|lstat)\(' "$work/calls" |
    grep -cF -e "\"$r/$source\"" -e "<$r/$source>" || true)
  [ "$n" -le 1 ] || fail "$source is stat'ed $n times: $(grep -F "$source" "$work/calls" | head -4)"
done
for folder in "$r/src/core/deep/er/still" "$r/lib/util" "$r/src" "$top/shared"; do
  grep -qF "<$folder>" "$work/calls" || fail "$folder was not listed at all"
done
not_links=$(grep -E '^readlink(at)?\(' "$work/calls" | grep -v ' = [0-9]*$' || true)
[ -z "$not_links" ] || fail "readlink on paths that are no link: $not_links"
grep -qE "^readlink\(\"[^\"]*/src/core/util-link\", .* = [0-9]+$" "$work/calls" ||
  fail "the folder link was not read: $(grep readlink "$work/calls" | head -5)"

if [ "$fails" -gt 0 ]; then
  echo "$fails failure(s)" >&2
  exit 1
fi
echo "all walk-call cases passed"
