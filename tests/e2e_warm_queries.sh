#!/usr/bin/env bash
# The query commands from the warm graph against the same questions answered cold, on a small
# repository in git: the run that builds the warm graph, the run that reads it back, and a
# fresh extraction (the paths given, or --no-cache) give the same standard output, standard
# error and exit code; after an edit, an untracked file and a configuration change the warm
# graph is passed over and the answers follow the tree; taking the edit back reads the first
# warm graph again; a kept graph is what later runs read.
. "$(dirname "$0")/e2e_common.sh"
command -v git >/dev/null || { echo "FAIL: git is missing" >&2; exit 1; }
repo=$work/repo
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@t

mkdir -p "$repo/src/ui" "$repo/src/db" "$repo/src/core" "$repo/budgets"
printf 'import { w } from "./widget";\nimport { c } from "../core/base";\nexport const p = w + c;\n' \
  >"$repo/src/ui/page.ts"
printf 'import { c } from "../core/base";\nexport const w = c;\n' >"$repo/src/ui/widget.ts"
printf 'import * as fs from "fs";\nimport { c } from "../core/base";\nexport const d = [fs, c];\n' \
  >"$repo/src/db/conn.ts"
printf 'export const c = 1;\n' >"$repo/src/core/base.ts"
printf '{"name": "fixture", "version": "1.0.0"}\n' >"$repo/package.json"
printf '{"ceiling": 5}\n' >"$repo/budgets/ui-core.json"
cat >"$repo/archwarden.yaml" <<'YAML'
rules:
  dependencies:
    forbidden:
      - name: no-ui-to-db
        severity: error
        comment: the UI goes through services
        fix: import from src/services instead
        from: { path: "^src/ui" }
        to: { path: "^src/db" }
      - name: no-circular
        severity: warn
        from: {}
        to: { circular: true }
      - name: no-orphans
        severity: info
        from: { orphan: true }
        to: {}
    allowed:
      - from: { path: "^src/" }
        to: { path: "^(src/|fs$)" }
  ratchets:
    - name: ui-to-core
      from: { path: "^src/ui/" }
      to: { path: "^src/core/" }
      budget: budgets/ui-core.json
YAML
git -C "$repo" init -q && git -C "$repo" add -A && git -C "$repo" commit -qm fixture ||
  { echo "FAIL: the fixture cannot be committed" >&2; exit 1; }

# Each question: a name and the command line; the cold form adds "." to those that take paths
# and --no-cache to those that have it.
questions=(
  "summary|summary"
  "summary-text|summary --format text"
  "rules|rules"
  "rules-json|rules --json"
  "explain|explain no-ui-to-db"
  "explain-json|explain no-circular --json"
  "explain-allowed|explain allowed[0]"
  "count|count --from ^src/ui/ --to ^src/core/ --budget budgets/ui-core.json"
  "count-json|count --json --from ^src/ --to ."
  "query|query --from ^src/([^/]+)/ --to ^src/\$1/"
  "query-json|query --json --from ^src/ --to ^src/db/"
  "impact|impact --json --depth 2 src/core/base.ts"
  "can-import|can-import src/ui/page.ts src/db/conn.ts"
  "place|place --language ts --json --imports src/core/base.ts --imported-by src/ui/page.ts"
)
cold_args() {
  case $1 in
    impact* | can-import* | place*) echo "$1 --no-cache" ;;
    *) echo "$1 ." ;;
  esac
}
answer() { # <file> <args...>: stdout, stderr and exit code into one file
  local file=$1; shift
  # The words are split, never globbed: patterns hold brackets.
  # shellcheck disable=SC2068
  (set -f; cd "${asked:-$repo}" && "$bin" $@ >"$file.out" 2>"$file.err"; echo "exit $?" >"$file.code")
  cat "$file.out" "$file.err" "$file.code" >"$file"
}

# ask <stage>: every question of $questions three ways, in $asked or else $repo; the warm road
# (building, then reading back) must give what the fresh extraction gives. The answers are kept
# as $work/<stage>-<name>.
ask() {
  local stage=$1 entry name args
  for entry in "${questions[@]}"; do
    name=${entry%%|*}; args=${entry#*|}
    answer "$work/$stage-$name.cold" "$(cold_args "$args")"
    answer "$work/$stage-$name.first" "$args"
    answer "$work/$stage-$name" "$args"
    cmp -s "$work/$stage-$name.cold" "$work/$stage-$name.first" ||
      { fail "$stage: $args: the run that builds the warm graph differs from cold:"; diff "$work/$stage-$name.cold" "$work/$stage-$name.first" | head -10 >&2; }
    cmp -s "$work/$stage-$name.cold" "$work/$stage-$name" ||
      { fail "$stage: $args: the answer from the warm graph differs from cold:"; diff "$work/$stage-$name.cold" "$work/$stage-$name" | head -10 >&2; }
    grep -q '^exit [01]$' "$work/$stage-$name" || fail "$stage: $args: $(cat "$work/$stage-$name")"
  done
  wait_for_keeping "${asked:-$repo}"
  [ -z "$(ls "${asked:-$repo}"/.graph/cache/*/graph.json.*.tmp 2>/dev/null)" ] ||
    fail "$stage: a temporary file was left"
}

ask start
# An ordinary tree: no question, cold or warm, warns of anything.
! grep -l '^warning:' "$work"/start-*.err >/dev/null || fail "a question over an ordinary tree warns"
# Two warm graphs: the repository's configuration (summary, rules, explain, impact, can-import)
# and the defaults (count and query read no configuration).
[ "$(ls "$repo"/.graph/cache/*/key.json | wc -l)" = 2 ] ||
  fail "expected two warm graphs, found: $(ls "$repo"/.graph/cache/)"
grep -q '"openViolations": \[\]' "$work/start-summary" || fail "the clean tree has open violations"
# The warm graphs' kept extractions stay out of the folder a cruise's cache claims by default.
(cd "$repo" && "$bin" cruise --cache -T err . >/dev/null 2>"$err") ||
  [ $? -eq 1 ] || fail "cruise --cache after the queries: $(cat "$err")"

# An edit of a tracked file: the UI now reaches into db (an error) and closes a cycle.
printf 'import { w } from "./widget";\nimport { d } from "../db/conn";\nexport const p = [w, d];\n' \
  >"$repo/src/ui/page.ts"
printf 'import { p } from "./page";\nexport const w = p;\n' >"$repo/src/ui/widget.ts"
ask edited
cmp -s "$work/start-summary" "$work/edited-summary" && fail "the edit did not change the summary"
grep -q 'no-ui-to-db' "$work/edited-summary" || fail "the edit's violation is not summed up"
grep -q '^exit 1$' "$work/edited-can-import" || fail "can-import does not see the edited import"

# The edit taken back: the key names the first folders again, though the edited ones are newer.
git -C "$repo" checkout -q -- src
ask reverted
for entry in "${questions[@]}"; do
  name=${entry%%|*}
  cmp -s "$work/start-$name" "$work/reverted-$name" || fail "reverted: $name differs from the start"
done

# A new file nobody has added to git, and a configuration that no longer allows db in the UI's
# edges: each gives a new warm graph, never the one before.
printf 'import { c } from "../core/base";\nexport const n = c;\n' >"$repo/src/ui/new.ts"
ask untracked
cmp -s "$work/edited-count-json" "$work/untracked-count-json" && fail "the untracked file is not counted"
sed -i 's/severity: info/severity: error/' "$repo/archwarden.yaml"
ask configured
cmp -s "$work/untracked-rules" "$work/configured-rules" && fail "the configuration change is not seen by rules"
# A warm answer asks git for the repository root once: the key and the check of the kept
# extraction share it.
mkdir -p "$work/logged-git"
printf '#!/bin/sh\necho "$*" >>"%s"\nexec "%s" "$@"\n' "$work/git.log" "$(command -v git)" \
  >"$work/logged-git/git"
chmod +x "$work/logged-git/git"
for args in "rules" "summary" "impact --json src/core/base.ts" \
  "can-import src/ui/page.ts src/db/conn.ts"; do
  : >"$work/git.log"
  # shellcheck disable=SC2086
  (cd "$repo" && PATH="$work/logged-git:$PATH" "$bin" $args >/dev/null 2>&1)
  asked_root=$(grep -c 'rev-parse --show-toplevel' "$work/git.log")
  [ "$asked_root" = 1 ] || fail "$args asked git for the repository root $asked_root times"
done
# An element rule reads the code layer: those commands read the whole graph.json, not the index.
printf 'export class Widget { size() { return 1; } }\n' >"$repo/src/ui/kinds.ts"
cat >>"$repo/archwarden.yaml" <<'YAML'
  elements:
    - name: classes-are-services
      select: { kind: class }
      should: { haveNameMatching: "^Service" }
YAML
ask elements
grep -q 'classes-are-services' "$work/elements-summary" || fail "the element rule is not summed up"
grep -q 'classes-are-services' "$work/elements-rules" || fail "the element rule is not listed"

# The answers come from the kept graph: a graph.json changed by hand, with key.json recording
# its digest, is what the next run reads (the key still matches), so the warm road is really
# taken. The planted graph has the UI importing db, which a fresh extraction would not find.
for folder in "$repo"/.graph/cache/*/; do
  for kept in graph.json light-index.json; do
    [ -f "$folder/$kept" ] || continue
    sed -i 's#src/core/base.ts#src/db/conn.ts#g' "$folder/$kept"
    digest=$(sha256sum "$folder/$kept" | cut -d' ' -f1)
    field=$([ "$kept" = graph.json ] && echo graphDigest || echo lightIndexDigest)
    sed -i "s#\"$field\": \"sha256:[0-9a-f]*\"#\"$field\": \"sha256:$digest\"#" "$folder/key.json"
  done
done
answer "$work/planted-query" "query --from ^src/ui/ --to ^src/db/"
grep -q '^src/ui/page.ts -> src/db/conn.ts$' "$work/planted-query" ||
  fail "query did not answer from the kept warm graph: $(cat "$work/planted-query")"
answer "$work/planted-explain" "explain no-ui-to-db"
grep -q '^    src/ui/page.ts -> src/db/conn.ts$' "$work/planted-explain" ||
  fail "explain did not answer from the kept warm graph: $(cat "$work/planted-explain")"
answer "$work/planted-impact" "impact --json src/db/conn.ts"
grep -q '"src/ui/widget.ts"' "$work/planted-impact" ||
  fail "impact did not answer from the kept warm graph: $(cat "$work/planted-impact")"
# A comment added to a source leaves every record as its kept extraction holds it: the graph
# kept from that extraction still answers (the planted edge stays), where an import edited has
# the graph built again (the edge goes).
echo "// a note" >>"$repo/src/ui/page.ts"
for row in "planted-query|query --from ^src/ui/ --to ^src/db/" \
  "planted-impact|impact --json src/db/conn.ts"; do
  answer "$work/commented" "${row#*|}"
  cmp -s "$work/${row%%|*}" "$work/commented" ||
    fail "${row#*|} after a comment: not answered from the kept warm graph: $(cat "$work/commented")"
done
printf 'import { w } from "./widget";\nexport const p = w;\n' >"$repo/src/ui/page.ts"
answer "$work/reimported" "query --from ^src/ui/ --to ^src/db/"
answer "$work/reimported.cold" "query --from ^src/ui/ --to ^src/db/ ."
cmp -s "$work/reimported" "$work/reimported.cold" ||
  fail "after an import edit the kept graph still answers: $(cat "$work/reimported")"
git -C "$repo" checkout -q -- src

# A kept extraction's folder is made under a temporary name "{folder}.{pid}.tmp" and renamed;
# one left by a run that stopped half-way is removed by the next store once its process is gone
# and it has been untouched for a minute. Each row: the name planted in .graph/warm/, whose
# process (a finished one, this shell) and age, and whether the store leaves it.
sh -c 'exit 0' & dead=$!; wait "$dead"
kill -0 "$dead" 2>/dev/null && dead=999999999
while IFS='|' read -r name owner age left; do
  [ -z "$name" ] && continue
  planted=$repo/.graph/warm/${name//PID/$([ "$owner" = dead ] && echo "$dead" || echo $$)}
  mkdir -p "$planted/deep" && echo kept >"$planted/deep/extraction-0.json"
  [ "$age" = old ] && touch -d '2 minutes ago' "$planted/deep" "$planted"
  echo "// temporaries $name $owner $age" >>"$repo/src/core/base.ts"
  answer "$work/temporary" "impact src/core/base.ts"
  wait_for_keeping "$repo"
  if [ "$left" = left ]; then
    [ -f "$planted/deep/extraction-0.json" ] || fail "temporary $name ($owner, $age) was removed"
  else
    [ -e "$planted" ] && fail "temporary $name ($owner, $age) was left"
  fi
  rm -rf "$planted"
done <<'EOF'
0123456789abcdef.PID.tmp|dead|old|removed
0123456789abcdef.PID.tmp|dead|new|left
0123456789abcdef.PID.tmp|alive|old|left
0123456789abcdeX.PID.tmp|dead|old|left
notes.PID.tmp|dead|old|left
EOF

# Questions straight after one another, each after an edit: a question reads the kept extraction
# while the one before it still keeps its own, and answers as a cold run does.
for step in 1 2 3 4 5 6; do
  if [ $((step % 2)) = 1 ]; then
    printf 'import { conn } from "../db/conn";\nexport const base = conn;\n' >"$repo/src/core/base.ts"
  else
    git -C "$repo" checkout -q -- src/core/base.ts
  fi
  echo "// step $step" >>"$repo/src/core/base.ts"
  answer "$work/row-$step-impact" "impact --json --depth 2 src/core/base.ts"
  answer "$work/row-$step-rules" "rules --json"
  answer "$work/row-$step-impact.cold" "impact --json --depth 2 src/core/base.ts --no-cache"
  answer "$work/row-$step-rules.cold" "rules --json ."
  for q in impact rules; do
    cmp -s "$work/row-$step-$q" "$work/row-$step-$q.cold" ||
      fail "in a row, step $step: $q differs from cold: $(diff "$work/row-$step-$q.cold" "$work/row-$step-$q" | head -5)"
  done
done
git -C "$repo" checkout -q -- src
wait_for_keeping "$repo"

# Parallel runs beside a person editing: each edit keys a new warm graph folder, so the runs
# store and prune folders at once, and none may remove a folder another is writing. Each row: a
# name and the command line one loop repeats; every run ends with its usual exit code and says
# nothing on standard error but count's note that it ran with the default configuration.
parallel=$work/parallel
cp -r "$repo" "$parallel" && rm -rf "$parallel/.graph"
git -C "$parallel" checkout -q -- . && rm -f "$parallel/src/ui/new.ts" "$parallel/src/ui/kinds.ts"
loops=(
  "impact-1|impact --json --depth 2 src/core/base.ts"
  "impact-2|impact src/ui/widget.ts"
  "impact-3|impact --json src/db/conn.ts"
  "count-1|count --from ^src/ui/ --to ^src/core/"
  "count-2|count --json --from ^src/ --to ."
  "can-import|can-import src/ui/page.ts src/core/base.ts"
)
until_time=$(($(date +%s) + 4))
pids=()
for entry in "${loops[@]}"; do
  name=${entry%%|*}; args=${entry#*|}
  (
    set -f; cd "$parallel" || exit 1; runs=0
    while [ "$(date +%s)" -lt "$until_time" ] || [ "$runs" -lt 5 ]; do
      # shellcheck disable=SC2086
      "$bin" $args >/dev/null 2>"$work/parallel-$name.all"; code=$?
      grep -v "^archwarden count: with the default configuration; the repository's is " \
        "$work/parallel-$name.all" >"$work/parallel-$name.err"
      runs=$((runs + 1))
      if [ "$code" -gt 1 ] || [ -s "$work/parallel-$name.err" ]; then
        echo "run $runs: exit $code: $(cat "$work/parallel-$name.err")" >>"$work/parallel-$name.failed"
      fi
    done
    echo "$runs" >"$work/parallel-$name.runs"
  ) &
  pids+=($!)
done
edits=0
while [ "$(date +%s)" -lt "$until_time" ]; do
  edits=$((edits + 1))
  printf 'export const c = %d;\n' "$edits" >"$parallel/src/core/base.ts"
  sleep 0.02
done
for pid in "${pids[@]}"; do wait "$pid"; done
for entry in "${loops[@]}"; do
  name=${entry%%|*}
  [ -f "$work/parallel-$name.failed" ] &&
    fail "parallel $name: $(head -3 "$work/parallel-$name.failed")"
done
[ "$edits" -gt 10 ] || fail "parallel: only $edits edits were made"

# --- Something in the way of the kept extraction: `.graph/warm` a file, its key folder a link
# (out of the repository) or a named pipe. The query answers as it does cold, says once what is
# in the way and how to clear it, and writes nothing through the link nor waits on the pipe.
blocked=$work/blocked
outside=$work/outside
mkdir -p "$blocked/src" "$outside"
printf 'import { b } from "./b";\nexport const a = b;\n' >"$blocked/src/a.ts"
printf 'export const b = 1;\n' >"$blocked/src/b.ts"
printf 'forbidden:\n  - {name: no-a-to-b, severity: error, from: {path: "^src/a"}, to: {path: "^src/b"}}\n' \
  >"$blocked/archwarden.yaml"
git -C "$blocked" init -q && git -C "$blocked" add -A && git -C "$blocked" commit -qm blocked ||
  fail "the blocked fixture cannot be committed"
(cd "$blocked" && "$bin" summary) >"$work/blocked.want" 2>"$err" || fail "blocked: $(cat "$err")"
wait_for_keeping "$blocked"
key=$(cd "$blocked/.graph/warm" && ls -d [0-9a-f]* | head -1)
[ -n "$key" ] || fail "blocked: the query kept no extraction"
# Each row: what stands in the way | the path the warning names
while IFS='|' read -r kind named; do
  [ -z "$kind" ] && continue
  rm -rf "$blocked/.graph"
  mkdir -p "$blocked/.graph/warm"
  case $kind in
    file) rmdir "$blocked/.graph/warm" && echo x >"$blocked/.graph/warm" ;;
    link) ln -s "$outside" "$blocked/.graph/warm/$key" ;;
    fifo) mkfifo "$blocked/.graph/warm/$key" ;;
  esac
  named=${named//KEY/$key}
  for run in 1 2; do
    (cd "$blocked" && timeout 30 "$bin" summary) >"$out" 2>"$err"
    code=$?
    wait_for_keeping "$blocked"
    [ "$code" = 0 ] || fail "blocked $kind, run $run: exit $code: $(head -c 300 "$err")"
    cmp -s "$out" "$work/blocked.want" || fail "blocked $kind, run $run: another answer: $(head -c 300 "$out")"
    [ "$(grep -cF "warning: $named is " "$err")" = 1 ] && grep -qF 'remove it to let queries keep their graph' "$err" ||
      fail "blocked $kind, run $run: no single warning naming $named: $(cat "$err")"
  done
  [ -z "$(ls -A "$outside")" ] || fail "blocked $kind: written outside the repository: $(ls -A "$outside")"
done <<'EOF'
file|.graph/warm
link|.graph/warm/KEY
fifo|.graph/warm/KEY
EOF

# --- A source that appears in a folder git ignores and that did not exist when the warm graph's
# extraction was kept (below src, or in the root), against a rule from that folder to src/b.ts:
# git lists neither, yet the answers and a cached cruise's follow it, made in place or on another
# branch, whose own configuration keeps its own extraction, so that coming back starts from the
# older one.
gen=$work/gen/repo
mkdir -p "$gen/src"
printf 'gen/\n' >"$gen/.gitignore"
printf 'export const b = 1;\n' >"$gen/src/b.ts"
printf 'import { b } from "./b";\nexport const a = b;\n' >"$gen/src/a.ts"
cat >"$gen/archwarden.yaml" <<'YAML'
rules:
  dependencies:
    forbidden:
      - name: gen-not-to-b
        severity: error
        from: { path: "^(src/)?gen/" }
        to: { path: "^src/b[.]ts$" }
YAML
git -C "$gen" init -q && git -C "$gen" add -A && git -C "$gen" commit -qm gen &&
  git -C "$gen" checkout -qb other && printf '# other\n' >>"$gen/archwarden.yaml" &&
  git -C "$gen" commit -qam other && git -C "$gen" checkout -q - ||
  { echo "FAIL: the gen fixture cannot be committed" >&2; exit 1; }
kept_questions=("${questions[@]}")
questions=("rules|rules" "impact|impact src/b.ts" "summary|summary")
# cached_cruise <stage>: a cached cruise answers, and exits, as one without the cache.
cached_cruise() {
  answer "$work/$1-cruise" cruise --cache -T err
  answer "$work/$1-cruise.cold" cruise -T err
  cmp -s "$work/$1-cruise" "$work/$1-cruise.cold" ||
    { fail "$1: cruise --cache differs from a cruise without it:"; diff "$work/$1-cruise.cold" "$work/$1-cruise" | head -10 >&2; }
}
make_gen() { mkdir "$gen/src/gen" && printf 'import { b } from "../b";\nexport const g = b;\n' >"$gen/src/gen/g.ts"; }
asked=$gen
ask gen-before
cached_cruise gen-before
make_gen
ask gen-in-place
cached_cruise gen-in-place
grep -q 'src/gen/g.ts' "$work/gen-in-place-impact" || fail "impact src/b.ts omits the new ignored source"
rm -rf "$gen/src/gen"
ask gen-main
# The same directly in the root, whose listing also holds the .graph folder the queries make.
mkdir "$gen/gen" && printf 'import { b } from "../src/b";\nexport const g = b;\n' >"$gen/gen/g.ts"
ask gen-root
cached_cruise gen-root
grep -qE '(^|[^/])gen/g[.]ts' "$work/gen-root-impact" || fail "impact src/b.ts omits gen/g.ts"
[ "$(awk '$1 == "gen-not-to-b" { print $NF }' "$work/gen-root-rules")" = 1 ] ||
  fail "rules count no violation of gen/g.ts"
rm -rf "$gen/gen"
git -C "$gen" checkout -q other
make_gen
ask gen-other
git -C "$gen" checkout -q -
ask gen-back
cached_cruise gen-back
cmp -s "$work/gen-back-rules" "$work/gen-in-place-rules" || fail "back on the first branch, rules differ"
unset asked
questions=("${kept_questions[@]}")

# --- Random steps. The warm graph is current only while every input its extraction read is as
# it was: the steps change inputs that git status does not list (a gitignored source the cruise
# reads, node_modules, a file above the root that a test imports) among edits it does list.
# Each step toggles one thing, so any order is a tree a person could make.
seed=${2:-$(date +%s)}
echo "random steps: seed $seed (rerun with: $0 $1 $seed)"
RANDOM=$seed
moves=$work/moves
asked=$moves/repo
mkdir -p "$asked/src/gen" "$asked/test"
cd "$asked" || exit 1
printf 'src/gen/\nnode_modules/\nmade/\n' >.gitignore
printf '{"name": "moves", "version": "1.0.0", "dependencies": {"pkg": "1.0.0"}}\n' >package.json
printf 'import x from "pkg";\nimport { b } from "./b";\nexport const a = [x, b];\n' >src/a.ts
printf 'export const b = 1;\n' >src/b.ts
printf 'import { b } from "../b";\nexport const g = b;\n' >src/gen/g.ts
printf 'import { y } from "../../extra/x";\nimport { b } from "../src/b";\nexport const t = [y, b];\n' \
  >test/t.ts
# src/d.ts imports src/r.ts while there is one, else src/r/index.ts.
printf 'import { a } from "./a";\nimport { r } from "./r";\nexport const d = [a, r];\n' >src/d.ts
mkdir -p src/r && printf 'export const r = 1;\n' >src/r/index.ts
cat >archwarden.yaml <<'YAML'
rules:
  dependencies:
    forbidden:
      - name: not-to-unresolvable
        severity: error
        from: {}
        to: { couldNotResolve: true }
      - name: no-circular
        severity: warn
        from: {}
        to: { circular: true }
      - name: generated-not-to-b
        severity: error
        from: { path: "^src/(gen|made)/" }
        to: { path: "^src/b[.]ts$" }
YAML
install_packages() { # what a package manager leaves: the package and its state file
  mkdir -p node_modules/pkg
  printf '{"name": "pkg", "version": "1.0.0", "main": "index.js"}\n' >node_modules/pkg/package.json
  printf 'module.exports = 1;\n' >node_modules/pkg/index.js
  printf '{"name": "moves", "lockfileVersion": 3, "packages": {"node_modules/pkg": {}}}\n' \
    >node_modules/.package-lock.json
}
install_packages
git init -q && git add -A && git commit -qm moves || { echo "FAIL: cannot commit" >&2; exit 1; }
cd "$work" || exit 1
# Each row: a name and the toggle, run in the repository.
steps=(
  "a gitignored source edited|grep -q b src/gen/g.ts && printf 'export const g = 2;\n' >src/gen/g.ts || printf 'import { b } from \"../b\";\nexport const g = b;\n' >src/gen/g.ts"
  "a gitignored source added or removed|[ -f src/gen/h.ts ] && rm src/gen/h.ts || printf 'import { a } from \"../a\";\nexport const h = a;\n' >src/gen/h.ts"
  "a gitignored folder made or removed|[ -d src/made ] && rm -rf src/made || { mkdir src/made && printf 'import { b } from \"../b\";\nexport const m = b;\n' >src/made/m.ts; }"
  "a folder made or removed below a gitignored one|[ -d src/gen/sub ] && rm -rf src/gen/sub || { mkdir src/gen/sub && printf 'import { b } from \"../../b\";\nexport const s = b;\n' >src/gen/sub/s.ts; }"
  "node_modules removed or installed again|[ -d node_modules ] && rm -rf node_modules || install_packages"
  "a folder above the root made or removed|[ -d ../extra ] && rm -rf ../extra || { mkdir ../extra && printf 'export const y = 1;\n' >../extra/x.ts; }"
  "a file above the root added or removed|mkdir -p ../extra && { [ -f ../extra/x.ts ] && rm ../extra/x.ts || printf 'export const y = 2;\n' >../extra/x.ts; }"
  "a comment added to or taken from a tracked source|grep -q '// note' src/a.ts && sed -i '/\/\/ note/d' src/a.ts || echo '// note' >>src/a.ts"
  "a tracked import edited|grep -q gen src/b.ts && printf 'export const b = 1;\n' >src/b.ts || printf 'import { g } from \"./gen/g\";\nexport const b = g;\n' >src/b.ts"
  "an import added or taken away, closing a cycle|grep -q '\"./d\"' src/a.ts && sed -i '/\"\.\/d\"/d' src/a.ts || echo 'import { d } from \"./d\";' >>src/a.ts"
  "an import of a new untracked file|[ -f src/n.ts ] && { rm src/n.ts; sed -i '/\"\.\/n\"/d' src/d.ts; } || { printf 'export const n = 1;\n' >src/n.ts; echo 'import { n } from \"./n\";' >>src/d.ts; }"
  "a resolution changed by a file beside the one it took|[ -f src/r.ts ] && rm src/r.ts || printf 'export const r = 2;\n' >src/r.ts"
)
questions=(
  "summary|summary"
  "rules|rules"
  "explain|explain not-to-unresolvable"
  "impact|impact --json src/b.ts"
  "impact-above|impact test/t.ts"
  "impact-d|impact --json --depth 3 src/d.ts"
  "can-import|can-import src/a.ts src/b.ts"
  "place|place --language ts --imports src/b.ts"
)
ask moves-start
# Every step once in order, so that each kind of edit is met whatever the seed, then at random.
for ((i = 1; i <= ${#steps[@]} + 14; i++)); do
  entry=${steps[i <= ${#steps[@]} ? i - 1 : RANDOM % ${#steps[@]}]}
  name=${entry%%|*}; toggle=${entry#*|}
  (cd "$asked" && eval "$toggle") || fail "step $i: $name: the toggle failed"
  ask "step $i ($name)"
done

[ "$fails" = 0 ] || { echo "$fails failure(s)" >&2; exit 1; }
echo "every query answers from the warm graph as it answers cold"
