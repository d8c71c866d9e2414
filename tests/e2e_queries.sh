#!/usr/bin/env bash
# The query commands run on a small repository as an agent runs them: each answer's standard
# output, standard error and exit code, text and JSON, from the warm graph and from --graph.
# AW_UPDATE_GOLDENS=1 rewrites the golden files from the binary instead of comparing.
. "$(dirname "$0")/e2e_common.sh"
here=$(cd "$(dirname "$0")" && pwd)
golden_dir=$here/golden/queries
repo=$work/repo

run() { (cd "$repo" && "$bin" "$@") >"$out" 2>"$err"; code=$?; }

# exact <exit> <stdout> <stderr> <args...>: both streams byte for byte.
exact() {
  local want_code=$1 want_out=$2 want_err=$3; shift 3
  run "$@"
  [ "$code" = "$want_code" ] || fail "archwarden $* exited $code, wanted $want_code: $(cat "$err")"
  [ "$(cat "$out"; echo .)" = "$want_out." ] || fail "archwarden $*: stdout was: $(cat "$out")"
  [ "$(cat "$err"; echo .)" = "$want_err." ] || fail "archwarden $*: stderr was: $(cat "$err")"
}

# golden <exit> <file> <args...>: stdout equals the golden file, stderr empty.
golden() {
  local want_code=$1 file=$golden_dir/$2; shift 2
  run "$@"
  [ "$code" = "$want_code" ] || fail "archwarden $* exited $code, wanted $want_code: $(cat "$err")"
  [ -s "$err" ] && fail "archwarden $*: unexpected stderr: $(cat "$err")"
  if [ "${AW_UPDATE_GOLDENS:-}" = 1 ]; then
    mkdir -p "$golden_dir"; cat "$out" >"$file"
  elif ! cmp -s "$out" "$file"; then
    fail "archwarden $* differs from $file:"; diff "$file" "$out" | head -20 >&2
  fi
}

# --- The repository: ui imports its widget, db uses a core module, legacy reaches into db.
mkdir -p "$repo/src/ui" "$repo/src/db" "$repo/src/legacy" "$repo/graphs"
printf 'import { w } from "./widget";\nexport const p = w;\n' >"$repo/src/ui/page.ts"
printf 'export const w = 1;\n' >"$repo/src/ui/widget.ts"
printf 'import * as fs from "fs";\nexport const c = fs;\n' >"$repo/src/db/conn.ts"
printf 'import { c } from "../db/conn";\nexport const o = c;\n' >"$repo/src/legacy/old.ts"
printf 'export const n = 1;\n' >"$repo/src/db/new.ts"
printf '{"name": "fixture", "version": "1.0.0"}\n' >"$repo/package.json"
cat >"$repo/archwarden.json" <<'JSON'
{
  "forbidden": [
    {"name": "no-ui-to-db", "severity": "error", "comment": "the UI goes through services",
     "fix": "import from src/services instead", "from": {"path": "^src/ui"}, "to": {"path": "^src/db"}},
    {"name": "not-into-old-code", "severity": "warn", "from": {"path": "^src"},
     "to": {"path": "^src/(legacy|db/conn)"}},
    {"name": "no-core-in-ui", "severity": "error", "from": {"path": "^src/ui"},
     "to": {"dependencyTypes": ["core"]}},
    {"name": "no-cycles", "severity": "error", "from": {}, "to": {"circular": true}},
    {"name": "legacy-stays-out-of-db", "severity": "error", "from": {"path": "^src/legacy"},
     "to": {"path": "^src/db"}}
  ],
  "options": {
    "knownViolations": [{"type": "dependency", "from": "src/legacy/old.ts", "to": "src/db/conn.ts",
                         "rule": {"name": "legacy-stays-out-of-db", "severity": "error"}}]
  }
}
JSON
(cd "$repo" && "$bin" cruise -T json -f graphs/g.json src >/dev/null 2>&1) ||
  fail "the fixture does not cruise"
printf '{"modules": 3}\n' >"$repo/graphs/bad.json"

# --- can-import, text answers, from the warm graph.
exact 0 $'yes\n' "" can-import src/db/conn.ts src/ui/widget.ts
exact 1 $'no\n  rule: no-ui-to-db\n  why: the UI goes through services\n  fix: import from src/services instead\n' "" \
  can-import src/ui/page.ts src/db/conn.ts
exact 0 $'yes\n  (warns: warn not-into-old-code)\n' "" can-import src/ui/page.ts src/legacy/old.ts
exact 1 $'no\n  rule: no-cycles\n' "" can-import src/ui/widget.ts src/ui/page.ts
exact 1 $'no\n  rule: no-cycles\n' "" can-import src/db/new.ts src/db/new.ts
exact 1 $'no\n  rule: no-core-in-ui\n' "" can-import src/ui/page.ts fs
# A file about to be created is judged by its name: not in the graph, not on disk.
exact 1 $'no\n  rule: no-ui-to-db\n  why: the UI goes through services\n  fix: import from src/services instead\n' "" \
  can-import src/ui/new-page.ts src/db/new.ts
# The known violation is shown with its id and stays a yes.
run can-import src/legacy/old.ts src/db/conn.ts
[ "$code" = 0 ] || fail "a known violation should answer yes, exit $code"
grep -qE '^  \(known violation: AW-[0-9a-f]{8} legacy-stays-out-of-db, baselined\)$' "$out" ||
  fail "known violation line missing: $(cat "$out")"
grep -qx '  (warns: warn not-into-old-code)' "$out" || fail "warn line missing: $(cat "$out")"

# --- JSON answers, and the typed forms of a name.
golden 1 can_import_no.json can-import --json src/ui/page.ts src/db/conn.ts
golden 0 can_import_known.json can-import --json src/legacy/old.ts src/db/conn.ts
golden 0 can_import_yes.json can-import --json ./src/db/conn.ts "$repo/src/ui/widget.ts"
golden 0 can_import_yes.json can-import --json src/db/conn.ts ./src/ui/widget.ts --graph graphs/g.json

# --- Failures: one line on standard error, nothing on standard output.
unknown="is not in the graph of this worktree and is not a file here, so its kind of dependency is unknown; add it (or install it) first, or pass --graph with a graph that has it"
exact 2 "" "archwarden can-import: react $unknown"$'\n' can-import src/ui/page.ts react
exact 2 "" "archwarden can-import: src/ui $unknown"$'\n' can-import src/db/conn.ts src/ui
mkdir -p "$repo/node_modules/left-pad"; printf 'module.exports = 1;\n' >"$repo/node_modules/left-pad/index.js"
exact 2 "" "archwarden can-import: node_modules/left-pad/index.js is not in graphs/g.json and is not a file here, so its kind of dependency is unknown; add it (or install it) first, or pass --graph with a graph that has it"$'\n' \
  can-import --graph graphs/g.json src/ui/page.ts node_modules/left-pad/index.js
exact 2 "" "archwarden can-import: react is not in graphs/g.json and is not a file here, so its kind of dependency is unknown; add it (or install it) first, or pass --graph with a graph that has it"$'\n' \
  can-import --graph graphs/g.json src/ui/page.ts react
run can-import --graph graphs/none.json src/ui/page.ts src/db/conn.ts
[ "$code" = 2 ] && [ ! -s "$out" ] || fail "a missing --graph file: exit $code"
grep -qx 'archwarden can-import: cannot read graphs/none.json: .*; run `archwarden cruise -T json -f .graph/cruise.json` first' "$err" ||
  fail "a missing --graph file: $(cat "$err")"
run can-import --graph graphs/bad.json src/ui/page.ts src/db/conn.ts
[ "$code" = 2 ] && [ ! -s "$out" ] || fail "a --graph file that is no graph: exit $code"
grep -q '^archwarden can-import: graphs/bad.json is not a cruise result: ' "$err" ||
  fail "a --graph file that is no graph: $(cat "$err")"
mv "$repo/archwarden.json" "$repo/rules.json"
run can-import src/ui/page.ts src/db/conn.ts
[ "$code" = 3 ] && [ ! -s "$out" ] && [ -s "$err" ] || fail "no configuration: exit $code"
mv "$repo/rules.json" "$repo/archwarden.json"

# --- place: the folders a new module with these edges may go to.
exact 0 $'./\nsrc/\nsrc/db/\n' "" place --language ts --imports src/db/conn.ts
golden 0 place_db.json place --language TS --json --imports ./src/db/conn.ts
# An absolute import names the same module: the rules on module names still rule folders out.
golden 0 place_db.json place --language ts --json --imports "$repo/src/db/conn.ts"
exact 0 $'./\nsrc/\nsrc/db/\n' "" place --language ts --imports ,src/db/conn.ts,, --imports src\\db\\conn.ts
golden 0 place_imported_by.json place --language ts --json --imported-by src/ui/page.ts
# Importers whose captures fill the rule that tests the new module, and a cycle through it: the
# answer is the one a trial in every folder gives.
cat >"$repo/layers.json" <<'JSON'
{
  "forbidden": [
    {"name": "layer-stays-home", "severity": "error", "from": {"path": "^src/([^/]+)/"},
     "to": {"path": "^src/[^/]+/", "pathNot": "^src/($1|db)/"}},
    {"name": "cycles-stay-home", "severity": "error", "from": {"path": "^src/([^/]+)/"},
     "to": {"circular": true, "viaSomeNot": "^src/$1/"}}
  ]
}
JSON
golden 0 place_layers.json place --language ts --json --config layers.json \
  --imported-by src/ui/page.ts,src/legacy/old.ts --imports src/ui/widget.ts
golden 0 place_layers_cycle.json place --language ts --json --config layers.json \
  --imported-by src/ui/widget.ts --imports src/ui/page.ts
# A folder that already holds a module of that name is tried neither way.
golden 0 place_named.json place --language ts --json --name page.ts --imports src/db/conn.ts
exact 3 "" $'archwarden place: `rust` is not a language; use typescript, javascript, dotnet or python\n' \
  place --language rust
none=$'archwarden place: no folder of the python modules takes a module with these edges; `--json` names the rules that rule each one out\n'
exact 1 "" "$none" place --language py
exact 1 $'{\n  "module": "new_module.py",\n  "language": "python",\n  "legal": [],\n  "illegal": []\n}\n' "$none" \
  place --language python --json
exact 2 "" $'archwarden place: react is not in the graph and is not a file here, so its kind of dependency is unknown\n' \
  place --language ts --imports src/db/conn.ts,react
exact 2 "" $'archwarden place: node_modules/left-pad/index.js is not in the graph and is not a file here, so its kind of dependency is unknown\n' \
  place --language ts --graph graphs/g.json --imports node_modules/left-pad/index.js
exact 2 "" $'archwarden place: src/nope.ts is not a module of the graph, so it cannot import the new module\n' \
  place --language ts --imported-by src/nope.ts

# --- query and count, from the saved graph.
exact 0 $'src/legacy/old.ts -> src/db/conn.ts\n' "" query --graph graphs/g.json --from '^src/legacy' --to ''
exact 0 $'src/ui/page.ts -> src/ui/widget.ts\n' "" query --graph graphs/g.json --from '^src/([^/]+)/' --to '^src/$1/'
exact 0 "" "" query --graph graphs/g.json --from '^src/legacy' --to '^src/$1'
golden 0 query_all.json query --graph graphs/g.json --json --from '^src/' --to ''
exact 0 $'{\n  "from": "^nothing",\n  "to": "",\n  "count": 0,\n  "edges": []\n}\n' "" \
  query --graph graphs/g.json --json --from '^nothing' --to ''
exact 0 $'3\n' "" count --graph graphs/g.json --from '^src/' --to ''
exact 0 $'{\n  "count": 3\n}\n' "" count --graph graphs/g.json --json --from '^src/' --to ''
# A pattern the dialect refuses is an error before any graph is read, and nothing is written.
printf '{"ceiling":5}\n' >"$repo/budget.json"
for bad in '(' '[a-' 'a{2,1}'; do
  run count --graph graphs/none.json --from "$bad" --to '' --budget budget.json --write
  [ "$code" = 3 ] && [ ! -s "$out" ] || fail "count with the pattern $bad: exit $code"
  grep -q "^archwarden count: pattern \`.*\` is not a valid regular expression: " "$err" ||
    fail "count with the pattern $bad: $(cat "$err")"
  run query --graph graphs/none.json --from '' --to "$bad"
  [ "$code" = 3 ] && grep -q "^archwarden query: pattern \`" "$err" || fail "query with the pattern $bad: exit $code $(cat "$err")"
done
[ "$(cat "$repo/budget.json")" = '{"ceiling":5}' ] || fail "a refused pattern touched the budget"
exact 0 $'3 (2 under the ceiling)\n' "" count --graph graphs/g.json --from '^src/' --to '' --budget budget.json
printf '{"ceiling":3}' >"$repo/budget.json"
exact 0 $'{\n  "count": 3,\n  "ceiling": 3,\n  "headroom": 0\n}\n' "" \
  count --graph graphs/g.json --json --from '^src/' --to '' --budget budget.json
printf '[2]' >"$repo/budget.json"
exact 1 $'3\n' $'archwarden count: 3 edges, 1 over the ceiling in budget.json; remove edges, a ratchet only falls\n' \
  count --graph graphs/g.json --from '^src/' --to '' --budget budget.json
exact 1 "" $'archwarden count: the count 3 is above the ceiling 2; a ratchet only falls, so --write will not raise it. Remove edges until the count is at or below 2\n' \
  count --graph graphs/g.json --from '^src/' --to '' --budget budget.json --write
[ "$(cat "$repo/budget.json")" = '[2]' ] || fail "a refused --write touched the budget"
printf '{"ceiling":18446744073709551615}' >"$repo/budget.json"
exact 0 $'3 (18446744073709551612 under the ceiling)\n' "" count --graph graphs/g.json --from '^src/' --to '' --budget budget.json
exact 0 $'3 (ceiling now 3)\n' "" count --graph graphs/g.json --from '^src/' --to '' --budget budget.json --write
[ "$(cat "$repo/budget.json")" = '{"ceiling":3}' ] || fail "--write wrote $(cat "$repo/budget.json")"
exact 0 $'1 (ceiling now 1)\n' "" count --graph graphs/g.json --from '^src/legacy' --to '' --budget new/deep/b.json --write
[ "$(cat "$repo/new/deep/b.json")" = '{"ceiling":1}' ] || fail "--write did not create the budget"
printf '{"ceiling":1,"ceiling":2}' >"$repo/budget.json"
run count --graph graphs/g.json --from '^src/' --to '' --budget budget.json --write
[ "$code" = 2 ] && grep -q 'is not { "ceiling": n }: duplicate field `ceiling`' "$err" || fail "a duplicate ceiling: exit $code $(cat "$err")"
[ "$(cat "$repo/budget.json")" = '{"ceiling":1,"ceiling":2}' ] || fail "a budget that is not one was overwritten"
run count --graph graphs/g.json --from '^src/' --to '' --budget missing.json
[ "$code" = 2 ] && grep -q "^archwarden count: the budget $repo/missing.json cannot be read: " "$err" ||
  fail "a missing budget: exit $code $(cat "$err")"

# --- The patterns JavaScript's RegExp refuses are refused, the ones it takes are taken; the
# dialect refuses lookaround, which has no linear-time form (its listed difference).
command -v node >/dev/null || fail "node is missing: scripts/setup installs it"
lookaround='(?=x)|(?!x)y|(?<=x)y|(?<!x)y'
for p in '(' '[a-' '*a' 'a{2,1}' ')' '\' '[z-a]' 'a**' '(?:x' '(?<n>x' 'x|' '' '^src/([^/]+)/' \
  '[^]' '\d+\.ts$' 'a{,3}' '(?<n>x)\k<n>' '(a)\1' '\u{41}' '[\b]' '(?=x)' '(?<=x)y' '(?!x)y'; do
  node -e 'try { new RegExp(process.argv[1]); } catch (e) { process.exit(3); }' -- "$p"
  want=$?
  case "|$lookaround|" in *"|$p|"*) want=3 ;; esac
  run query --graph graphs/g.json --from "$p" --to ''
  got=$code; [ "$got" = 3 ] || got=0
  [ "$got" = "$want" ] || fail "the pattern $p: ours exits $code, JavaScript's RegExp says $want"
done

# --- Against our cruise: can-import of every existing edge says "no" exactly where the cruise
# reports an error violation on that edge (or a cycle through it) that the known violations do
# not cover. A copy of the
# repository adds the edges that break rules: into db from the UI, and a cycle.
cp -r "$repo" "$work/repo2"
printf 'import { n } from "../db/new";\nimport { p } from "./page";\nexport const b = n + p;\n' >"$work/repo2/src/ui/bad.ts"
printf 'import { b } from "./bad";\nexport const w = b;\n' >"$work/repo2/src/ui/widget.ts"
(cd "$work/repo2" && "$bin" cruise -T json -f graphs/g2.json src >/dev/null 2>&1)
[ -s "$work/repo2/graphs/g2.json" ] || fail "the copy does not cruise"
python3 - "$work/repo2/graphs/g2.json" >"$work/edges" <<'PY' || fail "the cruise result does not read"
import json, sys
doc = json.load(open(sys.argv[1]))
errors = set()
for v in doc["summary"]["violations"]:
    if v["rule"]["severity"] != "error":
        continue
    if v.get("type") == "dependency":
        errors.add((v["from"], v["to"]))
    elif v.get("type") == "cycle":
        # The cruise reports a cycle once; each of its edges closes it.
        names = [v["from"]] + [step["name"] for step in v["cycle"]]
        errors.update(zip(names, names[1:]))
for m in doc["modules"]:
    for d in m["dependencies"]:
        print(m["source"], d["resolved"], "1" if (m["source"], d["resolved"]) in errors else "0")
PY
grep -q ' 1$' "$work/edges" || fail "the copy has no error edge to compare"
while read -r from to want; do
  (cd "$work/repo2" && "$bin" can-import --graph graphs/g2.json "$from" "$to") >"$out" 2>"$err"
  code=$?
  [ "$code" = "$want" ] || fail "can-import $from $to exits $code where the cruise says $want"
done <"$work/edges"

# --- place against our cruise: the new module written into a copy of each folder and cruised
# raises no new error in a legal folder, and exactly the named rules in an illegal one.
run place --language ts --json --graph graphs/g.json --imports src/db/conn.ts
cp "$out" "$work/place.json"
python3 - "$bin" "$repo" "$work/place.json" "$work/copies" <<'PY' || fail "place disagrees with the cruise"
import json, os, shutil, subprocess, sys
bin, repo, answer, copies = sys.argv[1:]
answer = json.load(open(answer))
def errors(tree):
    run = subprocess.run([bin, "cruise", "-T", "json", "src", "new-module.ts"] if
                         os.path.exists(os.path.join(tree, "new-module.ts")) else
                         [bin, "cruise", "-T", "json", "src"], cwd=tree, capture_output=True,
                         text=True, timeout=60)
    doc = json.loads(run.stdout)
    return {(v["rule"]["name"], v["from"], v["to"]) for v in doc["summary"]["violations"]
            if v["rule"]["severity"] == "error"}
before = errors(repo)
folders = [(f, []) for f in answer["legal"]] + [(e["folder"], e["rules"]) for e in answer["illegal"]]
ok = bool(answer["legal"]) and bool(answer["illegal"])
for shown, rules in folders:
    folder = "" if shown == "./" else shown.rstrip("/")
    tree = os.path.join(copies, folder.replace("/", "_") or "root")
    shutil.copytree(repo, tree)
    target = os.path.relpath(os.path.join(tree, "src/db/conn"), os.path.join(tree, folder))
    if not target.startswith("."):
        target = "./" + target
    with open(os.path.join(tree, folder, "new-module.ts"), "w") as f:
        f.write('import { c } from "%s";\nexport const x = c;\n' % target)
    new = sorted({name for name, _, _ in errors(tree) - before})
    if new != rules:
        print("folder %s: the cruise raises %s, place named %s" % (shown, new, rules))
        ok = False
sys.exit(0 if ok else 1)
PY

# --- The rule commands and impact, on a repository with every rule family and two ratchets.
rr=$work/rules-repo
mkdir -p "$rr/src/ui" "$rr/src/db" "$rr/src/legacy" "$rr/budgets"
printf 'import { w } from "./widget";\nexport const p = w;\n' >"$rr/src/ui/page.ts"
printf 'import { p } from "./page";\nexport const w = () => p;\n' >"$rr/src/ui/widget.ts"
printf 'import * as fs from "fs";\nexport const c = fs;\n' >"$rr/src/db/conn.ts"
printf 'import { c } from "../db/conn";\nimport { p } from "../ui/page";\nexport const o = [c, p];\n' \
  >"$rr/src/legacy/old.ts"
printf '{"name": "fixture", "version": "1.0.0"}\n' >"$rr/package.json"
echo '{"ceiling": 3}' >"$rr/budgets/legacy.json"
cat >"$rr/archwarden.json" <<'JSON'
{"rules": {"dependencies": {
  "forbidden": [
    {"name": "no-legacy-to-db", "severity": "error", "comment": "legacy code is frozen",
     "fix": "move it to src/db", "from": {"path": ["^src/legacy", "^src/old"]},
     "to": {"path": "^src/db"}},
    {"from": {"path": "^src/ui"}, "to": {"circular": true}},
    {"name": "a-rule-name-that-is-much-longer-than-forty-characters",
     "from": {"path": "^nothing/"}, "to": {}, "deprecated": "2.0.0", "replacedBy": "none"}
  ],
  "allowed": [
    {"from": {"path": "^src"}, "to": {"path": "^src"}},
    {"name": "core-ok", "severity": "info", "from": {}, "to": {"dependencyTypes": ["core"]}}
  ],
  "required": [
    {"name": "légacy-uses-db", "module": {"path": "^src/legacy"}, "to": {"path": "^src/db"}}
  ]},
  "ratchets": [
    {"name": "legacy-edges", "from": {"path": "^src/legacy"}, "to": {"path": "^src/"},
     "budget": "budgets/legacy.json"},
    {"name": "no-budget", "from": {"path": "^src/ui"}, "to": {"path": "^src"},
     "budget": "budgets/none.json"}
  ]}}
JSON
(cd "$rr" && "$bin" cruise -T json -f graph.json src >/dev/null 2>&1)
[ -s "$rr/graph.json" ] || fail "the rules fixture does not cruise"
# Budget errors name the file under the temporary folder; the goldens hold REPO in its place.
golden_in() {
  local want_code=$1 file=$golden_dir/$2; shift 2
  (cd "$rr" && "$bin" "$@") 2>"$err" | sed "s|$rr|REPO|g" >"$out"; code=${PIPESTATUS[0]}
  [ "$code" = "$want_code" ] || fail "archwarden $* exited $code, wanted $want_code: $(cat "$err")"
  [ -s "$err" ] && fail "archwarden $*: unexpected stderr: $(cat "$err")"
  if [ "${AW_UPDATE_GOLDENS:-}" = 1 ]; then
    cat "$out" >"$file"
  elif ! cmp -s "$out" "$file"; then
    fail "archwarden $* differs from $file:"; diff "$file" "$out" | head -20 >&2
  fi
}
exact_in() {
  local want_code=$1 want_out=$2 want_err=$3; shift 3
  (cd "$rr" && "$bin" "$@") >"$out" 2>"$err" </dev/null; code=$?
  [ "$code" = "$want_code" ] || fail "archwarden $* exited $code, wanted $want_code: $(cat "$err")"
  [ "$(cat "$out"; echo .)" = "$want_out." ] || fail "archwarden $*: stdout was: $(cat "$out")"
  [ "$(cat "$err"; echo .)" = "$want_err." ] || fail "archwarden $*: stderr was: $(cat "$err")"
}
code_in() {
  local want_code=$1; shift
  (cd "$rr" && "$bin" "$@") >"$out" 2>"$err" </dev/null; code=$?
  [ "$code" = "$want_code" ] || fail "archwarden $* exited $code, wanted $want_code: $(cat "$err")"
  [ -s "$out" ] && fail "archwarden $*: unexpected stdout: $(cat "$out")"
}
golden_in 0 rules.txt rules --graph graph.json
golden_in 0 rules.json rules --json --graph graph.json
golden_in 0 explain_named.txt explain no-legacy-to-db --graph graph.json
golden_in 0 explain_allowed.json explain 'allowed[0]' --json --graph graph.json
golden_in 0 explain_plain.json explain --plain --json core-ok --graph missing.json
exact_in 0 $'Every file matching `src/legacy` must import a file matching `src/db`.\n' "" \
  explain --plain légacy-uses-db --graph missing.json
# unnamed finds the first rule without a name; allowed[n] only ever names an allowed entry.
exact_in 0 $'Files matching `src/ui` may not be part of an import cycle.\n' "" \
  explain --plain unnamed
exact_in 3 "" "archwarden explain: no rule \`allowed[5]\`; the rules are no-legacy-to-db, unnamed, a-rule-name-that-is-much-longer-than-forty-characters, unnamed, core-ok, légacy-uses-db"$'\n' \
  explain 'allowed[5]'
code_in 2 explain unnamed --graph nope.json
grep -q '^archwarden: ' "$err" || fail "explain with a missing graph: $(cat "$err")"
exact_in 3 "" $'archwarden rules: --unused reads the snapshots under .graph/snapshots, not a graph; drop --graph and the paths\n' \
  rules --unused src
exact_in 0 $'insufficient history: 0 snapshot(s) under .graph/snapshots, and --releases asks for 3; write one per release with `archwarden snapshot`\n' "" \
  rules --unused
# Three releases; the oldest of them matched the db rule, so only the two newest decide.
mkdir -p "$rr/.graph/snapshots"
snap() {
  printf '{"version": "%s", "rules": {"no-legacy-to-db": {"fromMatches": %s, "toMatches": 0},
  "unnamed": {"fromMatches": 0, "toMatches": 0},
  "a-rule-name-that-is-much-longer-than-forty-characters": {"fromMatches": 0, "toMatches": 0},
  "allowed[0]": {"fromMatches": 0, "toMatches": 0}, "core-ok": {"fromMatches": 0, "toMatches": 0}}}' \
    "$1" "$2" >"$rr/.graph/snapshots/$1.json"
}
snap 1.9.0 1; snap 1.10.0 0; snap 1.10.1 0
golden_in 0 rules_unused.txt rules --unused --releases 2
golden_in 0 rules_unused.json rules --unused --json --releases 2
golden_in 0 rules_unused_three.txt rules --unused
exact_in 0 $'{\n  "releases": [\n    "1.9.0",\n    "1.10.0",\n    "1.10.1"\n  ],\n  "insufficientHistory": true,\n  "unused": []\n}\n' "" \
  rules --unused --json --releases 4
# A snapshot that does not read, or that records another version than its name, ends the
# listing with exit 2.
printf '{"version": "2.0.0"}' >"$rr/.graph/snapshots/1.9.9.json"
code_in 2 rules --unused
grep -qF "archwarden rules: $rr/.graph/snapshots/1.9.9.json records the version \`2.0.0\` but is named for \`1.9.9\`" "$err" ||
  fail "a misnamed snapshot: $(cat "$err")"
printf '[' >"$rr/.graph/snapshots/1.9.9.json"
code_in 2 rules --unused --json
grep -qF "archwarden rules: $rr/.graph/snapshots/1.9.9.json is not a snapshot: " "$err" ||
  fail "a broken snapshot: $(cat "$err")"
rm -rf "$rr/.graph/snapshots"
golden_in 0 impact_old.txt impact src/legacy/old.ts --graph graph.json
golden_in 0 impact_page.json impact "$rr/src/ui/page.ts" --json --depth 2 --graph graph.json
golden_in 0 impact_new.txt impact ./src/ui/new.ts --depth 0 --graph graph.json
golden_in 0 summary.json summary --graph graph.json
golden_in 0 summary.txt summary --format text --graph graph.json
golden_in 0 summary_no_groups.json summary --max-rules 0 --graph graph.json
# The hook: an absolute path inside the working directory is reported relative; failures
# never fail the hook.
hook() { (cd "$rr" && printf '%s' "$1" | "$bin" impact --from-hook "${@:2}") >"$out" 2>"$err"; code=$?; }
hook '{"tool_name":"Edit","tool_input":{"file_path":"'"$rr"'/src/db/conn.ts"}}' --graph graph.json --json other.ts
[ "$code" = 0 ] && [ ! -s "$err" ] || fail "hook answer: exit $code, $(cat "$err")"
python3 - "$out" <<'PY' || fail "hook answer: $(cat "$out")"
import json, sys
text = open(sys.argv[1]).read()
assert text.endswith("}\n") and "\n" not in text[:-1], "not one compact line"
answer = json.loads(text)
assert list(answer) == ["hookSpecificOutput"]
inner = answer["hookSpecificOutput"]
assert list(inner) == ["hookEventName", "additionalContext"] and inner["hookEventName"] == "PreToolUse"
context = inner["additionalContext"]
assert context.startswith("archwarden impact:\n{\n  \"file\": \"src/db/conn.ts\",")
report = json.loads(context[len("archwarden impact:\n"):])
assert report["known"] and report["dependents"] == ["src/legacy/old.ts"], report
PY
for input in '' '[1' '{"tool_input":{"file_path":3}}' '{"tool":{}}'; do
  hook "$input" --graph graph.json
  [ "$code" = 0 ] && [ ! -s "$out" ] || fail "hook input '$input': exit $code, stdout $(cat "$out")"
  case $input in
    *file_path*|*tool*) want='archwarden impact: the hook input has no tool_input.file_path' ;;
    *) want='archwarden impact: the hook input is not JSON: ' ;;
  esac
  grep -qF "$want" "$err" || fail "hook input '$input': $(cat "$err")"
done
# Without a configuration the plain command exits 3, the hook 0, with the same message.
mkdir -p "$work/noconfig"
(cd "$work/noconfig" && "$bin" impact a.ts) >"$out" 2>"$err"; code=$?
[ "$code" = 3 ] && grep -q '^archwarden: no configuration found' "$err" || fail "impact without configuration: $code"
(cd "$work/noconfig" && echo '{"tool_input":{"file_path":"a.ts"}}' | "$bin" impact --from-hook) >"$out" 2>"$err"
code=$?
[ "$code" = 0 ] && [ ! -s "$out" ] && grep -q '^archwarden: no configuration found' "$err" ||
  fail "hook without configuration: $code $(cat "$err")"
code_in 2 impact src/ui/page.ts --graph graphs-nope.json
grep -q '^archwarden impact: cannot read the graph' "$err" || fail "impact, missing graph: $(cat "$err")"

[ "$fails" = 0 ] || { echo "$fails failure(s)" >&2; exit 1; }
echo "all query command checks passed"
