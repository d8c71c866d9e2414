#!/usr/bin/env bash
# The cached cruise through the binary, in temporary repositories: each way the cache is used
# as the stage text names it, kept evaluations and reports, a warm run against a cold one
# after random changes, damage to every cache file, a cache folder that cannot be made, and an
# oracle that recomputes the digests the cache names.
# Usage: e2e_cache.sh <archwarden binary> [seed]
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e_common.sh" "$@"
tool="python3 $here/cache_tool.py"
seed=${2:-$(date +%s)}
echo "seed $seed (rerun with: $0 $1 $seed)"
export SOURCE_DATE_EPOCH=1700000000
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@t

# cruise FOLDER ARGS...: stdout in $out, stderr in $err, exit code in $code, stage texts in
# $stages (the extract and evaluate stages, joined by "|").
cruise() {
  local d=$1
  shift
  (cd "$d" && "$bin" cruise --progress performance-log "$@") >"$out" 2>"$err.full"
  code=$?
  stages=$(grep -oE '  (extract|evaluate)( \(.*\))?$' "$err.full" | sed 's/^  //' | paste -sd'|')
  grep -vE '^ +[0-9.]+ms|^  elapsed ' "$err.full" >"$err"
}
# expect_stage WHAT WANT: the extract stage text is WANT.
expect_stage() {
  case "$stages" in
    "extract ($2)"*) ;;
    *) fail "$1: stages '$stages', want extract ($2)" ;;
  esac
}
repo() {
  local d=$work/$1
  mkdir -p "$d/src" "$d/lib"
  printf 'import { c } from "../lib/c";\nexport const a = c;\n' >"$d/src/a.ts"
  # A class, so that the kept code layer has types and members to read back.
  printf 'import "./a";\nexport class B {\n  private readonly v = 1;\n  run(): number { return this.v; }\n}\n' >"$d/src/b.ts"
  printf 'export const c = 1;\n' >"$d/lib/c.ts"
  printf '{"name": "r"}\n' >"$d/package.json"
  printf 'forbidden:\n  - name: src-not-to-lib\n    severity: error\n    from: { path: "^src" }\n    to: { path: "^lib" }\n' >"$d/archwarden.yaml"
  if [ "${2:-git}" = git ]; then
    git -C "$d" init -q && git -C "$d" add -A && git -C "$d" commit -qm one
  fi
  echo "$d"
}

# --- Each way the cache is used, in the order a session meets them.
r=$(repo uses)
index_before=$(sha256sum <"$r/.git/index")
cruise "$r" --cache
expect_stage "first run" "in full: no entry"
[ -f "$r/.graph/cache/evaluated.json" ] && [ -f "$r/.graph/cache/rendered.out" ] ||
  fail "the first run keeps the evaluation and the report it rendered"
cp "$out" "$work/first.out"
first_code=$code
cruise "$r" --cache
expect_stage "second run" "from the cache"
# The first run kept the evaluation and its report; with the report gone, the next run renders
# the kept evaluation and keeps the report again, and the one after renders nothing.
[ "$stages" = "extract (from the cache)|evaluate (from the cache)" ] || fail "second run: $stages"
cmp -s "$out" "$work/first.out" && [ $code = $first_code ] || fail "second run differs from the first"
rm "$r"/.graph/cache/rendered.*
cruise "$r" --cache
[ "$stages" = "extract (from the cache)|evaluate (from the cache)" ] || fail "a run without the kept report: $stages"
cmp -s "$out" "$work/first.out" && [ $code = $first_code ] || fail "a run without the kept report differs from the first"
[ -f "$r/.graph/cache/rendered.out" ] || fail "a run from the kept evaluation keeps the rendered report"
cruise "$r" --cache
[ "$stages" = "extract (from the cache)|evaluate (from the cache)" ] || fail "third run: $stages"
cmp -s "$out" "$work/first.out" && [ $code = $first_code ] || fail "the kept report differs from the first run"

# The JSON report, written as it is made on a fresh run, is the same bytes from the kept report.
for i in 1 2 3; do
  cruise "$r" --cache -T json
  cp "$out" "$work/json$i.out"
done
cmp -s "$work/json1.out" "$work/json3.out" && cmp -s "$work/json1.out" "$work/json2.out" ||
  fail "the kept JSON report differs"
printf 'export const c = 2;\n' >"$r/lib/c.ts"
cruise "$r" --cache
expect_stage "one source edited" "incremental: 1 TypeScript and 0 Python files read again, .NET reused"
# Git's untracked cache lives in a copy of the index in the cache folder: the person's own index
# is never written.
[ "$(sha256sum <"$r/.git/index")" = "$index_before" ] || fail "a cached run wrote git's own index"
ls "$r"/.graph/cache/git-index-* >/dev/null 2>&1 || fail "no copy of git's index in the cache folder"
printf '{"name": "r", "version": "1.0.0"}\n' >"$r/package.json"
cruise "$r" --cache
expect_stage "package.json edited" "incremental: 1 TypeScript and 0 Python files read again, .NET reused"
printf 'export const n = 1;\n' >"$r/src/new.ts"
cruise "$r" --cache
expect_stage "a source added" "incremental: 1 TypeScript and 0 Python files read again, .NET reused"
cruise "$r" --cache --cache-strategy content
expect_stage "another strategy" "in full: the entry was written with another strategy"
cruise "$r" --cache --cache-strategy content
expect_stage "content strategy, nothing changed" "from the cache"
cruise "$r" --cache
printf '{\n  "toolVersion": 5\n}\n' >"$r/.graph/cache/manifest.json"
cruise "$r" --cache
expect_stage "manifest syntax" "in full: the entry is unusable ($r/.graph/cache/manifest.json: invalid type: integer \`5\`, expected a string at line 2 column 18)"
cruise "$r" --cache
# A matching kept evaluation is taken without reading the kept extraction; without one, the
# kept extraction is read.
rm "$r"/.graph/cache/extraction-*.json "$r/.graph/cache/evaluated.json"
cruise "$r" --cache
expect_stage "kept extraction removed" "in full: the entry was written with another compress"
cruise "$r" --cache
f=$(ls "$r"/.graph/cache/extraction-*.json)
printf 'x' >>"$f"
rm "$r/.graph/cache/evaluated.json"
cruise "$r" --cache
expect_stage "kept extraction altered" "in full: the entry is unusable ($f does not match its digest)"
git -C "$r" pack-refs --all
cruise "$r" --cache
cruise "$r" --cache
expect_stage "HEAD from packed-refs" "from the cache"

# A new day, a budget edit and the compress setting change the report key: the extraction is
# reused but the evaluation is not.
cruise "$r" --cache
SOURCE_DATE_EPOCH=1700086400 cruise "$r" --cache
[ "$stages" = "extract (from the cache)|evaluate" ] || fail "a new day reuses the evaluation: $stages"
printf 'rules:\n  ratchets:\n    - name: src-to-lib\n      budget: budget.json\n      from: { path: "^src" }\n      to: { path: "^lib" }\n' >"$r/archwarden.yaml"
printf '{"ceiling": 1}\n' >"$r/budget.json"
cruise "$r" --cache
cruise "$r" --cache
[ "$stages" = "extract (from the cache)|evaluate (from the cache)" ] || fail "ratchet: $stages"
printf '{"ceiling": 2}\n' >"$r/budget.json"
cruise "$r" --cache
[ "$stages" = "extract (from the cache)|evaluate" ] || fail "a budget edit reuses the evaluation: $stages"

# The TypeScript code layer is kept once, in the per-file states, and merged from them again
# when the kept extraction is taken whole (a new day: the tree is unchanged, the report key is
# not): the document equals a fresh one.
k=$(repo codelayer none)
printf 'export class K {\n  m(): number { return 1; }\n}\n' >"$k/src/k.ts"
cruise "$k" --cache -T json
grep -q '"typescriptCodeInStates":true' "$k"/.graph/cache/extraction-*.json ||
  fail "the code layer is not kept in the states"
SOURCE_DATE_EPOCH=1700086400 cruise "$k" --cache -T json
[ "$stages" = "extract (from the cache)|evaluate" ] || fail "code layer from the states: $stages"
grep -q '"K"' "$out" || fail "the code layer merged from the states lacks K"
cp "$out" "$work/layer.json"
rm -rf "$k/.graph/cache"
SOURCE_DATE_EPOCH=1700086400 cruise "$k" --cache -T json
cmp -s "$out" "$work/layer.json" || fail "the code layer merged from the states differs from a fresh one"

# Full, --affected, full: the narrowed run keeps no evaluation and no report, and reads none.
a=$(repo affected)
(cd "$a" && "$bin" cruise -T json -f .graph/cruise.json) || true
git -C "$a" add -A && git -C "$a" commit -qm saved
cruise "$a" --cache
cruise "$a" --cache
cp "$out" "$work/full.out"
full_code=$code
printf 'import "../lib/c";\nexport const b = 1;\n' >"$a/src/b.ts"
cruise "$a" --cache --affected HEAD
case "$stages" in *"evaluate (from the cache)"*) fail "--affected read a kept evaluation: $stages" ;; esac
affected_code=$code
git -C "$a" checkout -q src/b.ts
cruise "$a" --cache
cmp -s "$out" "$work/full.out" && [ $code = $full_code ] ||
  fail "the full run after --affected differs from the one before (exit $code, affected $affected_code)"

# Outside git, and a repository made between two runs.
n=$(repo nogit none)
cruise "$n" --cache
cruise "$n" --cache
expect_stage "outside git" "from the cache"
git -C "$n" init -q && git -C "$n" add -A && git -C "$n" commit -qm one
cruise "$n" --cache
expect_stage "git init between runs" "in full: the folder is no longer, or is now, in a git repository"

# --- .graph/cache a regular file: one warning line, the report and exit code unchanged.
p=$(repo plain)
(cd "$p" && "$bin" cruise --no-cache) >"$work/nocache.out" 2>"$work/nocache.err"
nocache_code=$?
mkdir -p "$p/.graph" && printf 'not a folder\n' >"$p/.graph/cache"
cruise "$p" --cache
cmp -s "$out" "$work/nocache.out" && [ $code = $nocache_code ] || fail "a cache that cannot be written changed the report"
[ "$(cat "$err")" = "warning: the cache was not written: cannot write $p/.graph/cache: Not a directory (os error 20); check that the cache folder is writable, or pass --no-cache" ] ||
  fail "cache folder a file: $(cat "$err")"

# --- Damage to each cache file: the run equals a cold one.
d=$(repo damage)
cruise "$d" --cache
cp "$out" "$work/cold.out"
cold_code=$code
cruise "$d" --cache
cruise "$d" --cache
cp -r "$d/.graph/cache" "$work/pristine"
for file in manifest.json extraction evaluated.json evaluated-body rendered.json rendered.out; do
  for how in flip cut junk json delete tail deep; do
    case "$how:$file" in
      tail:rendered.json | deep:evaluated.json) ;;
      tail:* | deep:*) continue ;;
    esac
    rm -rf "$d/.graph/cache" && cp -r "$work/pristine" "$d/.graph/cache"
    case $file in
      extraction) target=$(ls "$d"/.graph/cache/extraction-*) ;;
      evaluated-body) target=$(ls "$d"/.graph/cache/evaluated-*.json | grep -v 'evaluated.json$') ;;
      *) target=$d/.graph/cache/$file ;;
    esac
    $tool damage "$target" "$how"
    cruise "$d" --cache
    cmp -s "$out" "$work/cold.out" && [ $code = $cold_code ] && [ ! -s "$err" ] ||
      fail "damage $how of $file: exit $code, stages $stages, stderr $(cat "$err")"
  done
done

# --- Warm equals cold after random steps, in git (committed or not) and outside, both
# strategies, compressed or not. The cold run has the same command line over an empty cache,
# and writes the very kept extraction the warm run wrote.
compare_warm_cold() {
  local d=$1 label=$2
  shift 2
  for type in json err; do
    cruise "$d" -T $type "$@"
    cp "$out" "$work/warm.out"
    cp "$err" "$work/warm.err"
    local warm_code=$code warm_stages=$stages
    local warm_kept
    warm_kept=$(cd "$d/${kept_cache:-.graph/cache}" && ls extraction-* 2>/dev/null)
    mv "$d/${kept_cache:-.graph/cache}" "$work/kept-cache"
    cruise "$d" -T $type "$@"
    local cold_kept
    cold_kept=$(cd "$d/${kept_cache:-.graph/cache}" && ls extraction-* 2>/dev/null)
    rm -rf "$d/${kept_cache:-.graph/cache}"
    mv "$work/kept-cache" "$d/${kept_cache:-.graph/cache}"
    cmp -s "$out" "$work/warm.out" && cmp -s "$err" "$work/warm.err" && [ $code = $warm_code ] ||
      fail "$label -T $type: warm ($warm_stages) differs from cold"
    # A run that reads no code layer keeps a kept extraction that has one with its layer: the
    # very one a cold run that reads the layer keeps over the same tree.
    if [ "$warm_kept" != "$cold_kept" ] && [ $type = err ] &&
      ! grep -q '"typescriptCodeUnread":true' "$d/${kept_cache:-.graph/cache}/$warm_kept"; then
      mv "$d/${kept_cache:-.graph/cache}" "$work/kept-cache"
      cruise "$d" -T json "$@"
      cold_kept=$(cd "$d/${kept_cache:-.graph/cache}" && ls extraction-* 2>/dev/null)
      rm -rf "$d/${kept_cache:-.graph/cache}"
      mv "$work/kept-cache" "$d/${kept_cache:-.graph/cache}"
    fi
    [ "$warm_kept" = "$cold_kept" ] ||
      fail "$label -T $type: warm ($warm_stages) kept $warm_kept, cold $cold_kept"
  done
}
variant=0
for setup in "git-commit metadata" "git metadata compress" "none metadata" "git content" "none content compress"; do
  set -- $setup
  variant=$((variant + 1))
  g=$work/gen$variant
  mkdir -p "$g"
  $tool generate "$g" $((seed + variant)) 200
  flags=(--cache --cache-strategy "$2")
  if [ "${3:-}" = compress ]; then
    # --cache replaces the configuration's cache setting, so this one comes from the file.
    flags=()
    python3 - "$g/archwarden.yaml" "$2" <<'EOF'
import sys
p = sys.argv[1]
s = open(p).read()
s = s.replace("options:\n", "options:\n  cache: { strategy: %s, compress: true }\n" % sys.argv[2], 1)
open(p, "w").write(s)
EOF
  fi
  if [ "$1" != none ]; then
    git -C "$g" init -q && git -C "$g" add -A && git -C "$g" commit -qm gen
  fi
  cruise "$g" "${flags[@]}"
  for i in 1 2 3 4 5 6; do
    did=$($tool step "$g" $((seed * 10 + variant * 100 + i)))
    echo "$setup step $i: $did"
    if [ "$1" = git-commit ] && [ $((i % 2)) = 0 ]; then
      git -C "$g" add -A && git -C "$g" commit -qm "step $i"
    fi
    compare_warm_cold "$g" "$setup step $i ($did)" "${flags[@]}"
  done
  # Kept in a variable: a file in the work folder would change a listing that the generated
  # imports may make an input.
  report=$($tool oracle "$g/.graph/cache" "$g") || fail "$setup oracle: $report"
done
report=$($tool oracle "$d/.graph/cache" "$d") || fail "damage repo oracle: $report"

# --- A folder of sources renamed, moved back, made again elsewhere and removed, with imports
# into it by its index and by a file below it: each run reads again what moved rather than
# extracting in full, and answers as a cold run does, committed or not.
f=$(repo folders)
mkdir -p "$f/src/sub/deep"
printf 'export const s = 1;\n' >"$f/src/sub/index.ts"
printf 'import { s } from "..";\nexport const y = s;\n' >"$f/src/sub/deep/y.ts"
printf 'import { s } from "./sub";\nimport { y } from "./sub/deep/y";\nexport const u = s + y;\n' >"$f/src/uses.ts"
git -C "$f" add -A && git -C "$f" commit -qm folders
cruise "$f" --cache
for move in "mv src/sub src/moved" "mv src/moved src/sub" "cp -r src/sub lib/copy" \
  "rm -r lib/copy" "rm -r src/sub"; do
  (cd "$f" && $move)
  cruise "$f" --cache
  case "$stages" in
    "extract (incremental: "*) ;;
    *) fail "folders: $move: stages '$stages', want an incremental extract" ;;
  esac
  compare_warm_cold "$f" "folders: $move" --cache
done

# --- An edit that leaves the kept extraction as it was (a comment) keeps the kept file, and the
# kept evaluation and report serve the run; an edit of an import does not.
e=$(repo sameedit)
cruise "$e" --cache
cp "$out" "$work/same.out"
same_code=$code
cruise "$e" --cache
kept_file=$(ls "$e"/.graph/cache/extraction-*)
printf '// only a comment\n' >>"$e/lib/c.ts"
cruise "$e" --cache
[ "$stages" = "extract (incremental: 1 TypeScript and 0 Python files read again, .NET reused)|evaluate (from the cache)" ] ||
  fail "a comment edit: $stages"
cmp -s "$out" "$work/same.out" && [ $code = $same_code ] || fail "a comment edit changed the report"
[ "$(ls "$e"/.graph/cache/extraction-*)" = "$kept_file" ] || fail "a comment edit wrote another kept file"
report=$($tool oracle "$e/.graph/cache" "$e") || fail "comment edit oracle: $report"
cruise "$e" --cache
[ "$stages" = "extract (from the cache)|evaluate (from the cache)" ] || fail "after a comment edit: $stages"
# The kept evaluation of such an edit proves damaged only once it is read: the run extracts
# again and answers as before.
for body in "$e"/.graph/cache/evaluated-*.json; do
  [ "$body" = "$e/.graph/cache/evaluated.json" ] || $tool damage "$body" flip
done
rm -f "$e"/.graph/cache/rendered.*
printf '// another comment\n' >>"$e/lib/c.ts"
cruise "$e" --cache
cmp -s "$out" "$work/same.out" && [ $code = $same_code ] && [ ! -s "$err" ] ||
  fail "a comment edit beside a damaged evaluation: exit $code, stages $stages, stderr $(cat "$err")"
[ "$stages" = "extract (incremental: 1 TypeScript and 0 Python files read again, .NET reused)|evaluate" ] ||
  fail "a comment edit beside a damaged evaluation: $stages"
# The report a fresh evaluation renders is kept beside its verdict, as the renderer made it:
# the run after an import edit answers from that report alone (a damaged verdict body is then
# never read), as a run over an empty cache answers. A report written as the JSON document is
# kept as the verdict only, which the next run renders. A rule that matches nothing, alone,
# withholds the pass line of the report it was rendered with. Rows: output type, the
# configuration instead of the repository's, what serves the run after the edit.
vacuous='forbidden:\n  - name: matches-nothing\n    severity: warn\n    from: { path: "^nowhere/" }\n    to: {}\n'
n=0
for row in "err||report" "err-long||report" "err|$vacuous|report" "dot||report" \
  "markdown||report" "sarif||report" "csv||report" "json||verdict"; do
  IFS='|' read -r type configuration want <<<"$row"
  n=$((n + 1))
  v=$(repo "keptreport$n")
  [ -z "$configuration" ] || printf "$configuration" >"$v/archwarden.yaml"
  what="-T $type${configuration:+ with a vacuous rule alone}"
  cruise "$v" --cache -T "$type"
  printf 'import "../src/b";\n' >>"$v/lib/c.ts"
  cruise "$v" --cache -T "$type"
  [ "$stages" = "extract (incremental: 1 TypeScript and 0 Python files read again, .NET reused)|evaluate" ] ||
    fail "$what, an import edit: $stages"
  cp "$out" "$work/edited.out" && cp "$err" "$work/edited.err"
  edited_code=$code
  body=$(ls "$v"/.graph/cache/evaluated-*.json | grep -v 'evaluated.json$')
  if [ "$want" = report ]; then
    $tool damage "$body" flip
  elif [ -f "$v/.graph/cache/rendered.json" ]; then
    fail "$what: the JSON document was kept as a report"
  fi
  cruise "$v" --cache -T "$type"
  [ "$stages" = "extract (from the cache)|evaluate (from the cache)" ] ||
    fail "$what, the run after an import edit: $stages"
  cmp -s "$out" "$work/edited.out" && cmp -s "$err" "$work/edited.err" && [ $code = $edited_code ] ||
    fail "$what: the run after an import edit differs from the edit's run"
  mv "$v/.graph/cache" "$work/kept-report-cache"
  cruise "$v" --cache -T "$type"
  rm -rf "$v/.graph/cache" "$work/kept-report-cache"
  cmp -s "$out" "$work/edited.out" && cmp -s "$err" "$work/edited.err" && [ $code = $edited_code ] ||
    fail "$what: the import edit's run differs from a run over an empty cache"
done
# A kept evaluation's types and members that do not read, under a matching digest: `json`,
# which shows them, finds the body unusable and evaluates afresh; `err`, which reads no code
# layer, takes the kept extraction as it is and evaluates it apart. Both answer as a cold run,
# and the json run after them takes the kept extraction too.
m=$(repo members)
for type in json err; do
  rm -rf "$m/.graph/cache"
  cruise "$m" --cache -T $type
  cp "$out" "$work/members-$type.out"
done
rm -rf "$m/.graph/cache"
cruise "$m" --cache -T json
$tool damage "$(ls "$m"/.graph/cache/evaluated-*.json | grep -v 'evaluated.json$')" member
cruise "$m" --cache -T json
cmp -s "$out" "$work/members-json.out" && [ ! -s "$err" ] &&
  [ "$stages" = "extract (from the cache)|evaluate" ] ||
  fail "json beside an unreadable kept member: exit $code, stages $stages, stderr $(cat "$err")"
cruise "$m" --cache -T err
cmp -s "$out" "$work/members-err.out" && [ ! -s "$err" ] &&
  [ "$stages" = "extract (from the cache)|evaluate" ] ||
  fail "err beside an unreadable kept member: exit $code, stages $stages, stderr $(cat "$err")"
report=$($tool oracle "$m/.graph/cache" "$m") || fail "err after json oracle: $report"
cruise "$m" --cache -T json
expect_stage "json after err" "from the cache"
cmp -s "$out" "$work/members-json.out" || fail "json after err differs from a cold run"
# A gate and the queries after it: err, json, err, json over one cache. The first JSON run takes
# the kept extraction made without a code layer, reads the sources again for the layer alone and
# keeps the extraction with it; the err run after it keeps the layer on, so the last JSON run
# takes the kept extraction whole. Every run answers as a run over an empty cache. One row an
# edit made before each err run.
alternations=(
  "nothing|:"
  "an import edited|printf 'import \"./a\";\n' >>src/b.ts"
  "a comment edited|printf '// edit\n' >>lib/c.ts"
)
for row in "${alternations[@]}"; do
  IFS='|' read -r what edit <<<"$row"
  x=$(repo "alternate$RANDOM")
  n=0
  for type in err json err json; do
    n=$((n + 1))
    [ $type = json ] || (cd "$x" && eval "$edit")
    cruise "$x" --cache -T $type
    cp "$out" "$work/alternate.out"
    alternate_code=$code alternate_stages=$stages
    mv "$x/.graph/cache" "$work/alternate-cache"
    cruise "$x" --cache -T $type
    rm -rf "$x/.graph/cache" && mv "$work/alternate-cache" "$x/.graph/cache"
    cmp -s "$out" "$work/alternate.out" && [ $code = $alternate_code ] ||
      fail "alternation, $what, run $n (-T $type, $alternate_stages): differs from a cold run"
    case "$n:$alternate_stages" in
      1:* | [23]:"extract (incremental: "* | [34]:"extract (from the cache)"*) ;;
      *) fail "alternation, $what, run $n (-T $type): $alternate_stages" ;;
    esac
  done
  report=$($tool oracle "$x/.graph/cache" "$x") || fail "alternation, $what oracle: $report"
done
# A kept code record that does not read, in a kept file whose digests all match: an edit of
# another file extracts in full and answers as a cold run, whether or not the edit leaves the
# other records as they were.
for edit in '// a comment' 'import "./a";'; do
  k=$(repo "record$RANDOM")
  cruise "$k" --cache -T json
  printf '%s\n' "$edit" >>"$k/src/b.ts"
  # The cold run beside it keeps a cache of its own, which its JSON report names.
  mv "$k/.graph/cache" "$work/record-cache"
  (cd "$k" && "$bin" cruise --cache -T json) >"$work/record.out" 2>/dev/null
  record_code=$?
  rm -rf "$k/.graph/cache" && mv "$work/record-cache" "$k/.graph/cache"
  $tool damage "$(ls "$k"/.graph/cache/extraction-*)" record
  rm -f "$k"/.graph/cache/evaluated*.json "$k"/.graph/cache/rendered.*
  cruise "$k" --cache -T json
  cmp -s "$out" "$work/record.out" && [ $code = $record_code ] && [ ! -s "$err" ] ||
    fail "a junk kept record, then $edit: exit $code, stages $stages, stderr $(cat "$err")"
  case "$stages" in
    "extract (in full: the entry is unusable ("*"a kept code record does not read))|evaluate") ;;
    *) fail "a junk kept record, then $edit: $stages" ;;
  esac
  report=$($tool oracle "$k/.graph/cache" "$k") || fail "a junk kept record oracle: $report"
done

# A kept file altered beside an edit that changes the outcome: nothing read from it meanwhile
# counts, whatever the run merged from it before its digest was known, and the run extracts in
# full.
x=$work/altered
mkdir -p "$x"
$tool generate "$x" $((seed + 50)) 200
git -C "$x" init -q && git -C "$x" add -A && git -C "$x" commit -qm gen
cruise "$x" --cache
edited=$(cd "$x" && find . -name '*.ts' | sort | head -1)
printf 'import "node:zlib";\n' >>"$x/$edited"
(cd "$x" && "$bin" cruise --no-cache) >"$work/altered.out" 2>/dev/null
altered_code=$?
f=$(ls "$x"/.graph/cache/extraction-*)
# One letter of the last state's record changed: the file still reads as this program lays it
# out, and only its digest tells.
python3 - "$f" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
at = data.rindex(b'.ts"')
open(sys.argv[1], "wb").write(data[:at] + b'.tz"' + data[at + 4:])
EOF
cruise "$x" --cache
cmp -s "$out" "$work/altered.out" && [ $code = $altered_code ] ||
  fail "an altered kept file, then an import edit: exit $code, stages $stages"
expect_stage "an altered kept file, then an import edit" \
  "in full: the entry is unusable ($f does not match its digest)"

printf 'import "../src/b";\n' >>"$e/lib/c.ts"
cruise "$e" --cache
[ "$stages" = "extract (incremental: 1 TypeScript and 0 Python files read again, .NET reused)|evaluate" ] ||
  fail "an import edit: $stages"
compare_warm_cold "$e" "an import edit" --cache

# --- Relative imports that climb above the repository root. Only the names looked up there are
# tracked: new files in the busy folder above leave the kept extraction standing, and a looked-up
# name that appears reads again only the files that import it, never the whole tree.
above=$work/above
u=$(repo above/repo none)
printf 'import { x } from "../../extra/x";\nexport const t = x;\n' >"$u/src/t.ts"
# Enough files for the kept states to be read member by member.
for i in $(seq 0 69); do
  printf 'export class F%d { run(): number { return %d; } }\n' "$i" "$i" >"$u/lib/f$i.ts"
done
git -C "$u" init -q && git -C "$u" add -A && git -C "$u" commit -qm one
for strategy in metadata content; do
  rm -rf "$above/extra" "$above"/noise* "$above/lone.ts" "$u/.graph/cache"
  git -C "$u" checkout -q lib/c.ts
  cruise "$u" --cache --cache-strategy $strategy -T json
  printf 'x\n' >"$above/noise-1"
  cruise "$u" --cache --cache-strategy $strategy -T json
  expect_stage "$strategy: a new file above the root" "from the cache"
  mkdir -p "$above/extra" && printf 'export const x = 1;\n' >"$above/extra/x.ts"
  cruise "$u" --cache --cache-strategy $strategy -T json
  expect_stage "$strategy: the looked-up folder appears" "incremental: 1 TypeScript and 0 Python files read again, .NET reused"
  grep -q '"resolved": "../extra/x.ts"' "$out" || fail "$strategy: the import above the root does not resolve"
  compare_warm_cold "$u" "$strategy: the looked-up folder appeared" --cache --cache-strategy $strategy
  # The module above the root goes and comes back: its importer resolves otherwise each time,
  # and the records kept of the files not read again must not keep the old resolution. A first
  # run keeps a code layer before, so that the run after the change reads on from it.
  rm -rf "$u/.graph/cache"
  cruise "$u" --cache --cache-strategy $strategy -T json
  rm "$above/extra/x.ts"
  compare_warm_cold "$u" "$strategy: the module above the root went" --cache --cache-strategy $strategy
  printf 'export const x = 1;\n' >"$above/extra/x.ts"
  compare_warm_cold "$u" "$strategy: the module above the root came back" --cache --cache-strategy $strategy
  # The folder that holds a missing target keeps its listing: a new file there reads again
  # the files whose imports point into it from outside the repository.
  printf 'import "../../lone";\nexport const c = 1;\n' >"$u/lib/c.ts"
  cruise "$u" --cache --cache-strategy $strategy
  printf 'x\n' >"$above/noise-2"
  cruise "$u" --cache --cache-strategy $strategy
  expect_stage "$strategy: beside a missing target" "incremental: 2 TypeScript and 0 Python files read again, .NET reused"
  printf 'export {};\n' >"$above/lone.ts"
  compare_warm_cold "$u" "$strategy: the missing target appeared" --cache --cache-strategy $strategy
done

# --- With enough files for the kept records to be copied, an edit's run copies the records of
# the files it did not read again and takes the inputs its comparison found as recorded at the
# comparison's stamps: the kept file and the manifest are the bytes a cold run over the same
# tree writes, and the run after a further edit still answers as a cold run. One row an edit:
# what it does, and the paths whose times are then set back (so that both runs find them
# settled; each set later than the one before, or a folder's stamp could repeat). lib/c.ts holds the first state's key, src/b.ts the last one. The package manifest
# beside lib's sources is a link, and a folder beside src's has the manifest's name: the first is
# an input of every run, the second of none.
s=$(repo spliced)
for i in $(seq 0 79); do
  printf 'import "./f%d";\nexport const v%d = %d;\n' $(((i + 1) % 80)) "$i" "$i" >"$s/lib/f$i.ts"
done
ln -s ../package.json "$s/lib/package.json"
mkdir "$s/src/package.json" && touch "$s/src/package.json/.keep"
git -C "$s" add -A && git -C "$s" commit -qm files
spliced_rows=(
  "an import added|sed -i '1i import \"./f3\";' lib/f10.ts|lib/f10.ts"
  "the first key's import|printf 'import \"./f5\";\\n' >>lib/c.ts|lib/c.ts"
  "the last key's import|printf 'import \"../lib/f4\";\\n' >>src/b.ts|src/b.ts"
  "a new file|printf 'import \"./f2\";\\n' >lib/g.ts|lib/g.ts lib"
  "a deleted file|rm lib/f20.ts|lib"
  "a renamed file|mv lib/f30.ts lib/f30b.ts|lib/f30b.ts lib"
)
settle_at=0
for row in "${spliced_rows[@]}"; do
  IFS='|' read -r what edit settled <<<"$row"
  cruise "$s" --cache
  settle_at=$((settle_at + 1))
  (cd "$s" && eval "$edit" && touch -d "@$(($(date +%s) - 60 + settle_at))" $settled)
  cruise "$s" --cache
  case "$stages" in
    "extract (incremental: "*"|evaluate") ;;
    *) fail "spliced, $what: stages '$stages', want an incremental extraction, evaluated" ;;
  esac
  # A kept extraction with a code layer is kept on with it, as a run that reads one keeps it.
  kind=err
  grep -q '"typescriptCodeUnread":true' "$s"/.graph/cache/extraction-* || kind=json
  mv "$s/.graph/cache" "$work/spliced-cache"
  cruise "$s" --cache -T $kind
  for f in manifest.json $(cd "$s/.graph/cache" && ls extraction-*); do
    cmp -s "$s/.graph/cache/$f" "$work/spliced-cache/$f" ||
      fail "spliced, $what: $f is not the one a cold run writes"
  done
  rm -rf "$s/.graph/cache"
  mv "$work/spliced-cache" "$s/.graph/cache"
  printf 'import "./f7";\n' >>"$s/lib/f50.ts"
  settle_at=$((settle_at + 1))
  touch -d "@$(($(date +%s) - 60 + settle_at))" "$s/lib/f50.ts"
  compare_warm_cold "$s" "spliced, $what, then an import edit" --cache
  grep -q '"lib/package.json"' "$s/.graph/cache/manifest.json" &&
    ! grep -q '"src/package.json"' "$s/.graph/cache/manifest.json" ||
    fail "spliced, $what: the manifest's package manifests"
done

# --- Sources that come or go, and a configuration edit that shapes no extraction: each is read
# alone (the sources, and the files whose imports could resolve otherwise now), never the whole
# tree, and the run answers and keeps what a cold run does. One row an edit: what it does to a
# repository whose src/b.ts also imports a file that is not there, and the stage it wants.
edits=(
  "a deleted source that another imports|rm lib/c.ts|incremental: "
  "a renamed source|mv lib/c.ts lib/c2.ts|incremental: "
  "a renamed source, then its importer mended|mv lib/c.ts lib/c2.ts && sed -i 's#lib/c\"#lib/c2\"#' src/a.ts|incremental: "
  "a new source|printf 'import \"./a\";\\n' >src/n.ts|incremental: "
  "a new source an import was missing|printf 'export const m = 1;\\n' >lib/missing.ts|incremental: "
  "a new source an import was missing, over an older kept extraction|$tool damage .graph/cache/extraction-*.json older && printf 'export const m = 1;\\n' >lib/missing.ts|incremental: "
  "a deleted source restored|rm lib/c.ts && $bin cruise --cache --cache-strategy \$strategy >/dev/null 2>/dev/null; git checkout -q lib/c.ts|incremental: "
  "a rule's severity|sed -i 's/severity: error/severity: warn/' archwarden.yaml|from the cache"
  "a rule's severity beside an import edited|sed -i 's/severity: error/severity: warn/' archwarden.yaml && printf 'import \"../lib/c\";\\n' >>src/b.ts|incremental: 1 TypeScript"
  "an extraction option beside the rules|printf 'options:\\n  doNotFollow: \"^lib\"\\n' >>archwarden.yaml|in full: the entry was written with another configHash"
  "a tsconfig no option names|printf '{}\\n' >tsconfig.json && $bin cruise --cache --cache-strategy \$strategy >/dev/null 2>/dev/null; printf '{\"compilerOptions\":{\"baseUrl\":\"lib\"}}\\n' >tsconfig.json|from the cache)|evaluate (from the cache"
  "a tsconfig no option names, edited, then named|printf 'import \"c\";\\n' >>src/b.ts && printf '{}\\n' >tsconfig.json && $bin cruise --cache --cache-strategy \$strategy >/dev/null 2>/dev/null; printf '{\"compilerOptions\":{\"baseUrl\":\"lib\"}}\\n' >tsconfig.json && $bin cruise --cache --cache-strategy \$strategy >/dev/null 2>/dev/null; printf 'options:\\n  tsConfig:\\n    fileName: tsconfig.json\\n' >>archwarden.yaml|in full: the entry was written with another configHash"
  "a checkout of a commit that changes an import|git checkout -q -b two && printf 'import \"../src/a\";\\nexport const c = 2;\\n' >lib/c.ts && git commit -qam two && git checkout -q - && $bin cruise --cache --cache-strategy \$strategy >/dev/null 2>/dev/null; git checkout -q two|incremental: 1 TypeScript"
  "a checkout of a commit that adds a source|git checkout -q -b two && printf 'import \"../src/a\";\\n' >lib/n.ts && git add lib/n.ts && git commit -qm two && git checkout -q - && $bin cruise --cache --cache-strategy \$strategy >/dev/null 2>/dev/null; git checkout -q two|incremental: "
  "the configured paths|printf 'options:\\n  args: src\\n' >>archwarden.yaml|in full: the entry was written with another configHash"
)
# set_back FOLDER SECONDS [MARK]: the stamps of the repository's files and folders (not git's or
# the cache's) set SECONDS back from now, or only of those newer than the file MARK. A file
# written within the clock's granularity of a run is rightly unsettled for it, and the run after
# reads it again; set back, every run finds it settled, however quickly the runs follow.
set_back() {
  local x=$1 at=$(($(date +%s) - $2)) newer=()
  [ -n "${3:-}" ] && newer=(-newer "$3")
  find "$x" \( -path "$x/.git" -o -path "$x/.graph" \) -prune -o "${newer[@]}" -print0 |
    xargs -0 -r touch -h -d "@$at"
}
# check_edit FOLDER WHAT EDIT WANT: a cached run, the edit, and the runs after it. The tree is
# settled before the first run, and what the edit wrote before the run after it, at a later
# stamp than the tree's.
check_edit() {
  local x=$1 what=$2 edit=$3 want=$4
  set_back "$x" 120
  cruise "$x" --cache --cache-strategy $strategy
  touch -d "@$(($(date +%s) - 1))" "$work/edit-mark"
  (cd "$x" && eval "$edit")
  set_back "$x" 60 "$work/edit-mark"
  cruise "$x" --cache --cache-strategy $strategy
  case "$stages" in
    "extract ($want"*) ;;
    *) fail "$strategy: $what: stages '$stages', want extract ($want...)" ;;
  esac
  # Told once: a file git still lists as deleted is no change to the run after.
  cruise "$x" --cache --cache-strategy $strategy
  expect_stage "$strategy: the run after $what" "from the cache"
  compare_warm_cold "$x" "$strategy: $what" --cache --cache-strategy $strategy
  report=$($tool oracle "$x/.graph/cache" "$x") || fail "$strategy: $what oracle: $report"
}
# Edits of the tsconfig and package manifests, and sources that come or go, in a repository
# whose tsconfig extends another and maps an alias (and one with two fallbacks), whose imports
# reach a bare name through the base URL, a workspace package through its exports and one
# that has no file yet, miss a relative file, and whose type import compilation elides. The
# first rows change only how imports resolve (the kept files are resolved again, not read);
# the last two change how files read (every file is read again, and the stage says why).
manifest_repo() {
  local d
  d=$(repo "$1" none)
  mkdir -p "$d/lib2" "$d/packages/w" "$d/node_modules"
  printf 'import { c } from "@lib/c";\nimport { d } from "lib/d";\nimport { x } from "w";\nimport { T } from "./types";\nexport const a: T = c + d + x;\n' >"$d/src/a.ts"
  printf 'export type T = number;\n' >"$d/src/types.ts"
  printf 'import "../lib/missing";\n' >>"$d/src/b.ts"
  printf 'import { c } from "@two/c";\nexport const e = c;\n' >"$d/src/e.ts"
  printf 'import { v } from "v";\nexport const f = v;\n' >"$d/src/f.ts"
  printf 'export const d = 1;\n' >"$d/lib/d.ts"
  printf 'export const c = 2;\n' >"$d/lib2/c.ts"
  printf 'export const d = 2;\n' >"$d/lib2/d.ts"
  printf '{"name":"w","exports":{".":"./x.ts"}}\n' >"$d/packages/w/package.json"
  printf 'export const x = 1;\n' >"$d/packages/w/x.ts"
  printf 'export const x = 2;\n' >"$d/packages/w/y.ts"
  mkdir -p "$d/packages/v"
  printf '{"name":"v"}\n' >"$d/packages/v/package.json"
  ln -s ../packages/w "$d/node_modules/w"
  ln -s ../packages/v "$d/node_modules/v"
  printf '{"name":"r","workspaces":["packages/*"]}\n' >"$d/package.json"
  printf '{"compilerOptions":{"baseUrl":"."}}\n' >"$d/tsconfig.base.json"
  printf '{"compilerOptions":{"baseUrl":"./lib2"}}\n' >"$d/tsconfig.other.json"
  printf '{"extends":"./tsconfig.base.json","compilerOptions":{"target":"es2020","paths":{"@lib/*":["lib/*"],"@two/*":["lib3/*","lib2/*"]}}}\n' >"$d/tsconfig.json"
  # Manifests no run reads: a tsconfig no option names or extends, and a package.json beside no
  # source.
  printf '{"compilerOptions":{"strict":true}}\n' >"$d/tsconfig.build.json"
  printf '{"compilerOptions":{}}\n' >"$d/tsconfig.extra.json"
  mkdir -p "$d/docs" && printf '{"name":"docs"}\n' >"$d/docs/package.json"
  printf 'options:\n  tsConfig:\n    fileName: tsconfig.json\n  enhancedResolveOptions:\n    exportsFields: ["exports"]\n    conditionNames: ["import"]\n' >>"$d/archwarden.yaml"
  git -C "$d" init -q && git -C "$d" add -A && git -C "$d" commit -qm one
  echo "$d"
}
manifest_edits=(
  "a tsconfig paths edit that moves an alias|sed -i 's#\"lib/\\*\"#\"lib2/*\"#' tsconfig.json|incremental: "
  "a baseUrl edit in the extended tsconfig|sed -i 's#\"baseUrl\":\".\"#\"baseUrl\":\"./lib2\"#' tsconfig.base.json|incremental: "
  "another tsconfig extended|sed -i 's#tsconfig.base.json#tsconfig.other.json#' tsconfig.json|incremental: "
  "a target that compiles alike (the kept evaluation serves)|sed -i 's#es2020#es2021#' tsconfig.json|incremental: 1 TypeScript and 0 Python files read again, .NET reused)|evaluate (from the cache"
  "a tsconfig edit beside a source an import was missing|sed -i 's#es2020#es2021#' tsconfig.json && printf 'export {};\\n' >lib/missing.ts|incremental: "
  "a workspace package's exports|sed -i 's#x.ts#y.ts#' packages/w/package.json|incremental: "
  "a dependency in the root manifest|sed -i 's#\"name\":\"r\"#\"name\":\"r\",\"dependencies\":{\"w\":\"*\"}#' package.json|incremental: "
  "a new source the alias tries first|mkdir -p lib3 && printf 'export const c = 3;\\n' >lib3/c.ts|incremental: "
  "a new index a workspace package's bare import reaches|printf 'export const v = 1;\\n' >packages/v/index.ts|incremental: "
  "the same over an older kept extraction|$tool damage .graph/cache/extraction-*.json older && printf 'export const v = 1;\\n' >packages/v/index.ts|incremental: "
  "a rename that breaks a bare import|mv lib/d.ts lib/d2.ts|incremental: "
  "a tsconfig no option names or extends|sed -i 's#true#false#' tsconfig.build.json|from the cache"
  "a tsconfig no option names or extends, deleted|rm tsconfig.build.json|from the cache"
  "a package.json beside no source|sed -i 's#docs#notes#' docs/package.json|from the cache"
  "a tsconfig extended after an edit that changes nothing, then edited|sed -i 's#\"extends\":\"./tsconfig.base.json\"#\"extends\":[\"./tsconfig.base.json\",\"./tsconfig.extra.json\"]#' tsconfig.json && $bin cruise --cache --cache-strategy \$strategy >/dev/null 2>/dev/null; printf '{\"compilerOptions\":{\"baseUrl\":\"./lib2\"}}\n' >tsconfig.extra.json|incremental: "
  "a package.json that appears beside a source|printf '{\"name\":\"s\"}\n' >src/package.json|in full: src/package.json was added"
  "verbatimModuleSyntax set|sed -i 's#\"target\"#\"verbatimModuleSyntax\":true,\"target\"#' tsconfig.json|in full: the way TypeScript files read changed"
  "a CommonJS module format|sed -i 's#\"target\"#\"module\":\"commonjs\",\"target\"#' tsconfig.json|in full: the way TypeScript files read changed"
)
for strategy in metadata content; do
  for row in "${edits[@]}"; do
    IFS='|' read -r what edit want <<<"$row"
    x=$(repo "edits$RANDOM" none)
    printf 'import "../lib/missing";\n' >>"$x/src/b.ts"
    git -C "$x" init -q && git -C "$x" add -A && git -C "$x" commit -qm one
    check_edit "$x" "$what" "$edit" "$want"
  done
  for row in "${manifest_edits[@]}"; do
    IFS='|' read -r what edit want <<<"$row"
    check_edit "$(manifest_repo "manifests$RANDOM")" "$what" "$edit" "$want"
  done
  # A source deleted before the first run, which git still lists as deleted, is no change.
  x=$(repo "gone$RANDOM")
  rm "$x/lib/c.ts"
  cruise "$x" --cache --cache-strategy $strategy
  cruise "$x" --cache --cache-strategy $strategy
  expect_stage "$strategy: a source deleted before the first run" "from the cache"
done

# --- A first run records the listing of every folder its walk read, though the kept file is
# written beside the manifest and sets the walk aside while it is written: ten first runs, each
# of which must name the folders that hold only sources no other input names.
for i in 1 2 3 4 5 6 7 8 9 10; do
  x=$(manifest_repo "first$i")
  set_back "$x" 120
  cruise "$x" --cache --cache-strategy content
  python3 - "$x/.graph/cache/manifest.json" <<'EOF_PY' || fail "first run $i: a folder the walk read is not watched"
import json, sys
inputs = json.load(open(sys.argv[1]))["inputs"]
sys.exit(0 if all(f in inputs for f in ("lib2/", "packages/w/", "packages/v/")) else 1)
EOF_PY
done

# --- A source in a folder git ignores (generated code, no import points into it) keeps that
# folder watched through the runs that follow, whatever they read again: a source that appears
# there later is seen, though git lists it nowhere. One row a run between the first and the
# source's appearing.
between=(
  "nothing|:"
  "an import edited elsewhere|printf 'import \"./a\";\\n' >>src/b.ts"
  "a comment edited elsewhere|printf '// edit\\n' >>src/b.ts"
  "a new source elsewhere|printf 'export const n = 1;\\n' >src/n.ts"
)
for row in "${between[@]}"; do
  IFS='|' read -r what edit <<<"$row"
  x=$(repo "ignored$RANDOM" none)
  mkdir -p "$x/src/gen"
  printf 'gen/\n' >"$x/src/.gitignore"
  printf 'export const g = 1;\n' >"$x/src/gen/g.ts"
  git -C "$x" init -q && git -C "$x" add -A && git -C "$x" commit -qm one
  cruise "$x" --cache
  (cd "$x" && eval "$edit")
  cruise "$x" --cache
  printf 'import "./g";\n' >"$x/src/gen/h.ts"
  compare_warm_cold "$x" "an ignored source's folder after $what" --cache
done

# --- A source that appears where git ignores it, in a folder that did not exist at the last run:
# git lists nothing, but a folder the walk read lists a new entry, so the next run walks again
# and finds it. Each row: what was there before the first run, what a run between changed, and
# what appears then (each source imports lib; those below src against the rule src-not-to-lib,
# those of a gen folder in the root against gen-not-to-lib), and the cache folder when one is
# set. The folders the run makes itself (.graph, the cache folder and the way to it) leave the
# run between as warm as it was.
gen_rule() {
  printf '  - name: gen-not-to-lib\n    severity: error\n    from: { path: "^gen/" }\n    to: { path: "^lib" }\n' >>archwarden.yaml
}
appearing=(
  "a new ignored folder where no import points|mkdir app && printf 'export const x = 1;\\n' >app/x.ts|:|mkdir app/gen && printf 'import \"../../lib/c\";\\n' >app/gen/g.ts"
  "a new folder below an ignored one that holds no source|mkdir src/gen && printf 'x\\n' >src/gen/notes.txt|:|mkdir src/gen/deep && printf 'import \"../../../lib/c\";\\n' >src/gen/deep/g.ts"
  "an ignored folder made empty, a source in it later|:|mkdir src/gen|printf 'import \"../../lib/c\";\\n' >src/gen/g.ts"
  "an ignored folder made empty below a new one, a source in it later|:|mkdir -p src/new/gen|printf 'import \"../../../lib/c\";\\n' >src/new/gen/g.ts"
  "a new ignored folder directly in the root|gen_rule|:|mkdir gen && printf 'import \"../lib/c\";\\n' >gen/g.ts"
  "a new ignored folder in the folder that holds the cache folder|mkdir tools && printf 'export const t = 1;\\n' >tools/t.ts|:|mkdir tools/gen && printf 'import \"../../lib/c\";\\n' >tools/gen/g.ts|tools/aw"
  "a new ignored folder directly in the root, the cache folder elsewhere|gen_rule|:|mkdir gen && printf 'import \"../lib/c\";\\n' >gen/g.ts|tools/aw"
)
for strategy in metadata content; do
  for row in "${appearing[@]}"; do
    IFS='|' read -r what before between appear folder <<<"$row"
    x=$(repo "appearing$RANDOM" none)
    printf 'gen/\n' >"$x/.gitignore"
    (cd "$x" && eval "$before")
    git -C "$x" init -q && git -C "$x" add -A && git -C "$x" commit -qm one
    cruise "$x" --cache $folder --cache-strategy $strategy
    (cd "$x" && eval "$between")
    cruise "$x" --cache $folder --cache-strategy $strategy
    [ "$between" = : ] && [ "$stages" != "extract (from the cache)|evaluate (from the cache)" ] &&
      fail "$strategy: $what: a run over an unchanged tree: $stages"
    (cd "$x" && eval "$appear")
    cruise "$x" --cache $folder --cache-strategy $strategy
    [ "$stages" = "extract (from the cache)|evaluate (from the cache)" ] &&
      fail "$strategy: $what: the new source was not seen"
    kept_cache=${folder:-.graph/cache} \
      compare_warm_cold "$x" "$strategy: $what" --cache $folder --cache-strategy $strategy
  done
done

[ $fails = 0 ] && echo "e2e_cache: all passed"
exit $((fails > 0))
