#!/usr/bin/env bash
# What a cold `--cache` run asks of the file system beyond the cruise, watched with strace on a
# small tree outside git (so the writer scans the worktree itself): a folder that many imports
# point into is looked at once to learn that it is one (then twice more around its listing),
# no folder is asked for a pyvenv.cfg it does not list, and a virtual environment below the
# scan's start stays out of the worktree's files while another file there is named. The kept
# files are those of a run without the tracer, and the report that of a run without the cache.
# Each source is opened once, by the extraction: its recorded state is the digest of the very
# bytes read, a byte-order mark included. Each folder of the sources is listed once, by the
# extraction's walk, whose listings the input states and the worktree's scan then take.
. "$(dirname "$0")/e2e_common.sh"
export SOURCE_DATE_EPOCH=1767225600
export NO_COLOR=1
command -v strace >/dev/null || { echo "FAIL: strace is missing; run scripts/setup-test-tools" >&2; exit 1; }

r=$work/repo
mkdir -p "$r/src/lib" "$r/env/lib"
imports=""
for n in a b c d e f; do
  printf 'export const %s = 1;\n' "$n" >"$r/src/lib/$n.ts"
  imports="${imports}import { $n } from './lib/$n';\n"
done
printf "${imports}export const m = a + b + c + d + e + f;\n" >"$r/src/main.ts"
printf '\xEF\xBB\xBFexport const a = 1;\n' >"$r/src/lib/a.ts"
printf '{"name":"cache-calls","version":"1.0.0"}\n' >"$r/package.json"
: >"$r/env/pyvenv.cfg"
printf 'x = 1\n' >"$r/env/lib/x.py"
printf 'y = 1\n' >"$r/notes.py"

(cd "$r" && "$bin" cruise src -T json --no-cache >"$work/plain" 2>"$err") ||
  fail "the cruise without the cache fails: $(head -c 600 "$err")"
(cd "$r" && "$bin" cruise src -T json --cache >"$out" 2>"$err") ||
  fail "the cruise with the cache fails: $(head -c 600 "$err")"
cmp -s "$work/plain" "$out" || fail "the cached cruise gives another report"
(cd "$r/.graph/cache" && sha256sum extraction-* evaluated-* >"$work/untraced")

# The traced run starts from an empty cache too; one file per thread, so no call is split.
rm -rf "$r/.graph"
mkdir "$work/trace"
(cd "$r" && ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -ff -y \
  -e trace=newfstatat,statx,stat,lstat,openat,open -o "$work/trace/t" \
  "$bin" cruise src -T json --cache >"$work/traced" 2>"$err") ||
  fail "the traced cruise fails: $(head -c 600 "$err")"
cmp -s "$out" "$work/traced" || fail "the traced cruise gives another report"
(cd "$r/.graph/cache" && sha256sum extraction-* evaluated-* >"$work/kept")
cmp -s "$work/untraced" "$work/kept" ||
  fail "the traced run kept other files: $(cat "$work/untraced" "$work/kept")"
cat "$work"/trace/t.* >"$work/calls"
grep -qF "\"$r/src/main.ts\"" "$work/calls" || fail "strace saw no stat of a source"

n=$(grep -F "\"$r/src/lib\"" "$work/calls" | grep -vc 'open' || true)
[ "$n" -le 3 ] || fail "src/lib is stat'ed $n times by its path: $(grep -F "\"$r/src/lib\"" "$work/calls" | head -4)"
# (Where a listing leaves an entry's type open, the environment's own marker is looked at.)
venv=$(grep -F 'pyvenv.cfg' "$work/calls" | grep -vF "\"$r/env/pyvenv.cfg\"" || true)
[ -z "$venv" ] || fail "pyvenv.cfg is looked up where it is not listed: $(echo "$venv" | head -3)"

# The calls on a path of the repository: by its whole path, or from the held working folder.
calls_on() {
  grep -F -e "\"$r/$1\"" -e "<$r>, \"$1\"" "$work/calls" || true
}
for f in main lib/a lib/b lib/f; do
  n=$(calls_on "src/$f.ts" | grep -c 'open' || true)
  [ "$n" -eq 1 ] || fail "src/$f.ts is opened $n times: $(calls_on "src/$f.ts" | head -4)"
done

for d in src src/lib; do
  n=$(calls_on "$d" | grep -c 'O_DIRECTORY' || true)
  [ "$n" -eq 1 ] || fail "$d is listed $n times"
done

manifest=$r/.graph/cache/manifest.json
grep -qF "\"src/lib/\": \"sha256:" "$manifest" ||
  fail "src/lib/ has no settled listing: $(grep -F '"src/lib/"' "$manifest" | head -1)"
for f in main lib/a; do
  want="sha256:$(sha256sum "$r/src/$f.ts" | cut -d' ' -f1)"
  grep -qF "\"src/$f.ts\": \"$want\"" "$manifest" ||
    fail "src/$f.ts is not recorded as $want: $(grep -F "\"src/$f.ts\"" "$manifest")"
done
grep -qF '"notes.py"' "$manifest" || fail "the file no input names is not in the manifest"
grep -qF 'env/lib/x.py' "$manifest" && fail "the virtual environment was scanned"

# A query after an import edit, in a git repository whose whole tree the warm graph walks (its
# own cache folder included, where git refreshes the index copy meanwhile): the walk made beside
# the check of the kept inputs serves the incremental run, which lists no source folder again,
# and the answer is that of a fresh extraction of the paths given.
# The first query lists each folder once; the one after the edit once for that walk and once for
# the check.
q=$work/query
mkdir -p "$q/src/lib"
for n in a b c; do printf 'export const %s = 1;\n' "$n" >"$q/src/lib/$n.ts"; done
printf "import { a } from './lib/a';\nexport const m = a;\n" >"$q/src/main.ts"
printf '{"name":"query-calls","version":"1.0.0"}\n' >"$q/package.json"
printf 'rules:\n  dependencies:\n    forbidden:\n      - name: no-circular\n        severity: warn\n        from: {}\n        to: { circular: true }\n' >"$q/archwarden.yaml"
git -C "$q" init -q && git -C "$q" add -A &&
  git -C "$q" -c user.name=t -c user.email=t@t commit -qm tree || fail "the query tree is not committed"
(cd "$q" && "$bin" summary >"$work/summary-first" 2>"$err") ||
  fail "the first summary fails: $(head -c 600 "$err")"
sleep 1.2
printf "import { b } from './lib/b';\n" >>"$q/src/main.ts"
sleep 1.2
mkdir "$work/query-trace"
(cd "$q" && ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -ff \
  -e trace=openat -o "$work/query-trace/t" "$bin" summary >"$work/summary-edited" 2>"$err") ||
  fail "the summary after the edit fails: $(head -c 600 "$err")"
(cd "$q" && "$bin" summary . >"$work/summary-cold" 2>"$err") ||
  fail "the cold summary fails: $(head -c 600 "$err")"
cmp -s "$work/summary-cold" "$work/summary-edited" ||
  fail "the summary after the edit differs from a cold one: $(diff "$work/summary-cold" "$work/summary-edited" | head -6)"
# (By its whole path, or from a held folder.)
n=$(cat "$work"/query-trace/t.* | grep -e "\"$q/src/lib\"" -e ', "src/lib"' | grep -c 'O_DIRECTORY' || true)
[ "$n" -le 2 ] || fail "src/lib is listed $n times by the query after an import edit"

if [ "$fails" -gt 0 ]; then
  echo "$fails failure(s)" >&2
  exit 1
fi
echo "all cache-call cases passed"
