#!/usr/bin/env bash
# End-to-end runs of `archwarden cruise` on small fixture repositories copied into a temporary
# folder: exit codes, run errors, --info, the Stop-hook answer, ratchets, saved graphs, plugins
# and --affected on a temporary git repository.
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$here/fixtures/cruise
export SOURCE_DATE_EPOCH=1767225600
export NO_COLOR=1
fails=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$work/out; err=$work/err

fail() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }

# run_in <folder> <args...>: runs the binary in the folder with no standard input.
run_in() { local dir=$1; shift; (cd "$dir" && "$bin" "$@" </dev/null >"$out" 2>"$err"); code=$?; }
# run_in_with <input> <folder> <args...>: the same with a text on standard input.
run_in_with() { local input=$1 dir=$2; shift 2; (cd "$dir" && printf '%s' "$input" | "$bin" "$@" >"$out" 2>"$err"); code=$?; }

# check <name> <exit> <stdout-substring> <stderr-substring>: judges the last run; an empty
# substring asks for an empty stream.
check() {
  local name=$1 want_code=$2 want_out=$3 want_err=$4
  [ "$code" = "$want_code" ] || fail "$name: exit $code, wanted $want_code; stderr: $(cat "$err")"
  if [ -z "$want_out" ]; then [ -s "$out" ] && fail "$name: stdout should be empty: $(head -c 300 "$out")"
  else grep -qF -- "$want_out" "$out" || fail "$name: stdout lacks '$want_out': $(head -c 300 "$out")"; fi
  if [ -z "$want_err" ]; then [ -s "$err" ] && fail "$name: stderr should be empty: $(cat "$err")"
  else grep -qF -- "$want_err" "$err" || fail "$name: stderr lacks '$want_err': $(cat "$err")"; fi
  return 0
}

repo() { local dir=$work/$1; rm -rf "$dir"; cp -r "$fixtures/$2" "$dir"; echo "$dir"; }

# --- Saved graphs and the exit-code matrix: one error violation (src/a.ts -> lib/c.ts).
g=$(repo g graph)
run_in "$g" cruise --graph graph.json
check "err gates" 1 "src-not-to-lib: src/a.ts → lib/c.ts" ""
run_in "$g" cruise --graph graph.json -T err --exit-code-mode strict
check "strict mode" 11 "src-not-to-lib" ""
for t in json csv text; do
  run_in "$g" cruise --graph graph.json -T $t
  check "$t never gates" 0 "src/a.ts" ""
done
run_in "$g" cruise --graph graph.json -T json
[ "$(tail -c 2 "$out" | od -An -c | tr -d ' ')" = '}\n' ] || fail "json ends with one line feed"
grep -q '^  "modules": \[' "$out" || fail "json is indented by two blanks"
grep -q '"outputType": "json"' "$out" || fail "optionsUsed records the output type"
run_in "$g" cruise --graph graph.json -T null
check "null gates" 1 "" ""
run_in "$g" cruise --graph graph.json -T err -f reports/out.txt
check "report to a file" 1 "" ""
grep -q "src-not-to-lib" "$g/reports/out.txt" || fail "the report file holds the report"
run_in "$g" cruise --graph graph.json -T err -f -
check "target -" 1 "src-not-to-lib" ""
run_in "$g" cruise --graph graph.json -T no-such
check "unknown output type" 3 "" "error: invalid value 'no-such' for '--output-type <TYPE>'"
run_in "$g" cruise --graph graph.json -T json --from slices
check "--from without plantuml" 3 "" "archwarden cruise: invalid configuration: --from slices applies to --output-type plantuml, not json"
run_in "$g" cruise --no-config --graph graph.json
check "no configuration" 0 "no dependency violations found" ""
run_in "$g" cruise --graph missing.json
check "missing graph" 2 "" "archwarden cruise: cannot read the graph $g/missing.json: No such file or directory; run \`archwarden cruise -T json -f .graph/cruise.json\` first, or pass --graph"
echo '[1, 2]' >"$g/array.json"
run_in "$g" cruise --graph array.json
check "not a result" 2 "" "archwarden cruise: $g/array.json is not a cruise result: "
run_in "$g" cruise --graph graph.json --affected-depth 2
check "depth without affected" 3 "" "archwarden cruise: --affected-depth needs --affected [revision], or options.affected in a archwarden.* configuration"
run_in "$g" cruise --graph graph.json --progress performance-log
check "performance log" 1 "src-not-to-lib" "  elapsed      total         peak rss  stage"
[ "$(head -1 "$err")" = "  elapsed      total         peak rss  stage" ] ||
  fail "the progress header is the first line"
grep -q "  configuration$" "$err" && grep -q "  read graph$" "$err" && grep -q "  evaluate$" "$err" &&
  grep -q "  report$" "$err" || fail "the saved-graph stages: $(cat "$err")"
run_in "$g" cruise --graph graph.json --progress
check "cli feedback" 1 "src-not-to-lib" "  read graph ..."
run_in "$g" cruise --graph graph.json --module-systems cjs,esm
check "bad module system" 3 "" "archwarden cruise: invalid configuration: --module-systems: \`esm\` is not cjs, es6, amd or tsd"
run_in "$g" cruise --graph graph.json --highlight '('
check "bad highlight" 3 "" "archwarden cruise: invalid configuration: highlight \`(\` is not a usable pattern: "

# An invalid configuration exits 3 before anything is read.
b=$(repo b graph)
printf 'forbidden: 3\n' >"$b/archwarden.yaml"
run_in "$b" cruise --graph graph.json
check "invalid configuration" 3 "" "archwarden cruise: "

# --- A TypeScript repository extracted afresh.
t=$(repo t ts)
run_in "$t" cruise src
check "cruise src" 1 "error src-a-not-to-lib: src/a.ts → lib/c.ts" ""
run_in "$t" cruise src -T json -f .graph/cruise.json
check "json to the saved result" 0 "" ""
run_in "$t" cruise --graph .graph/cruise.json -T err
check "the saved result read back" 1 "src-a-not-to-lib" ""
run_in "$t" cruise src -T json --exclude '^src/b'
check "--exclude in the rules' dialect" 0 '"source": "src/a.ts"' ""
grep -qF '"source": "src/b.ts"' "$out" && fail "--exclude leaves src/b.ts out"
run_in "$t" cruise src --webpack-config-json missing.json
check "missing webpack json" 3 "" "archwarden cruise: cannot read $t/missing.json: No such file or directory"
echo '[1]' >"$t/array.json"
run_in "$t" cruise src --webpack-config-json array.json
check "webpack json not an object" 3 "" "archwarden cruise: $t/array.json: the webpack resolve block must be an object"
run_in "$t" cruise src --ts-pre-compilation-deps True
check "tsPreCompilationDeps word" 3 "" "archwarden cruise: invalid configuration: --ts-pre-compilation-deps \`True\`: use true, false or specify"
run_in_with 'forbidden: [{name: from-stdin, severity: error, from: {path: "^src/b"}, to: {path: "^lib/"}}]' "$t" cruise --config - src
check "configuration on standard input" 1 "from-stdin: src/b.ts → lib/c.ts" ""
run_in "$t" cruise --no-config --config-format xml src
check "layout word checked first" 3 "" "archwarden cruise: invalid configuration: --config-format \`xml\`: use native or voduvovuru-zarevad"
mkdir -p "$t/empty"
run_in "$t" cruise empty
check "no modules" 2 "" "archwarden cruise: no modules found under the given roots; check the paths and the exclude patterns"
touch "$t/App.SLN"
run_in "$t" cruise src
check "a solution without projects adds no .NET part" 1 "src-a-not-to-lib" ""
rm "$t/App.SLN"; touch "$t/setup.py"
run_in "$t" cruise src
check "a Python project without Python sources" 1 "src-a-not-to-lib" ""
rm "$t/setup.py"; touch "$t/Setup.py"
run_in "$t" cruise src
check "Setup.py is not a Python project" 1 "src-a-not-to-lib" ""

# --- Babel module-resolver aliases rewrite specifiers before resolution.
bb=$(repo bb babel)
run_in "$bb" cruise src
check "babel alias resolved" 1 "app-not-to-lib: src/app/main.js → src/lib/util.js" ""

# --- A Python project: pkg/core imports pkg/api against a forbidden rule.
py=$(repo py py)
run_in "$py" cruise .
check "python violation gates" 1 "core-not-to-api: pkg/core.py → pkg/api.py" ""
run_in "$py" cruise . -T json
check "python json" 0 '"stdlibVersion": "3.11"' ""
grep -qF '"source": "os"' "$out" || fail "the standard-library target os is a module"

# --- A C# solution read from source: every edge approximate, so a gate exits 2 unless allowed.
# AW_UPDATE_GOLDENS=1 rewrites the golden result instead of comparing.
dn=$(repo dn dotnet)
run_in "$dn" cruise .
check "source mode does not gate" 2 "web-not-to-core: Shop.Web/Cart.cs → Shop.Core/Order.cs" "warning: approximate-mode-not-a-gate: the .NET graph was read from source (--mode source)"
run_in "$dn" cruise . --allow-approximate-gate
check "source mode gate allowed" 1 "web-not-to-core: Shop.Web/Cart.cs → Shop.Core/Order.cs" ""
run_in "$dn" cruise . -T json
check "source mode json" 0 '"mode": "source"' ""
sed "s|$dn|<repo>|g" "$out" >"$work/dotnet.json"
if [ "${AW_UPDATE_GOLDENS:-}" = 1 ]; then cp "$work/dotnet.json" "$here/golden/cruise_dotnet_source.json"
else cmp -s "$work/dotnet.json" "$here/golden/cruise_dotnet_source.json" ||
  fail "source-mode json differs from golden/cruise_dotnet_source.json: $(diff "$work/dotnet.json" "$here/golden/cruise_dotnet_source.json" | head -20)"; fi
printf 'languages:\n  dotnet:\n    mode: source\n    assemblies: []\n' >"$dn/archwarden.yaml"
run_in "$dn" cruise .
check "source mode reads no assemblies" 2 "" "source-mode-reads-no-assemblies: languages.dotnet.assemblies and directories name built assemblies"

printf 'forbidden:\n  - name: x\n    frm: {path: a}\n' >"$b/archwarden.yaml"
run_in "$b" cruise --graph graph.json
check "unknown rule key" 3 "" "archwarden cruise: invalid configuration: \`forbidden[0].frm\` is not a key"
rm "$b/archwarden.yaml"
printf '{"forbidden": [{"name": "x", "severity": "error", "from": {"path": "^src/a"}, "to": {"path": "^lib/"}}], "options": {"affected": true}}' >"$b/.voduvovuru-zarevad.json"
run_in "$b" cruise --graph graph.json --affected-depth 3
check "options.affected in a voduvovuru-zarevad configuration" 3 "" "archwarden cruise: --affected-depth needs --affected [revision]"
run_in "$b" cruise --graph graph.json -T null
check "its warning comes first" 1 "" "warning: options.affected is a command-line option in voduvovuru-zarevad, which ignores it in a configuration file; so does this run. Pass --affected [revision] instead"

# --- --info and the Stop hook.
run_in "$g" cruise --info --init
check "--info" 0 "archwarden supports:" ""
[ "$(grep -c '^  \.' "$out")" = 13 ] || fail "--info lists thirteen extensions"
run_in_with '{"stop_hook_active": true}' "$g" cruise --from-hook --graph graph.json
check "hook already active" 0 "" ""
for input in '{"stop_hook_active": "true"}' '[]' 'null' ''; do
  run_in_with "$input" "$g" cruise --from-hook --graph graph.json -T json -f ignored.json
  check "hook input '$input'" 0 '{"decision":"block","reason":"archwarden found 1 error(s)' ""
  [ "$(wc -l <"$out")" -ge 1 ] && [ ! -e "$g/ignored.json" ] || fail "hook answer goes to stdout"
done
run_in_with '{}' "$g" cruise --from-hook --no-config --graph graph.json
check "hook without errors" 0 "" ""

# --- Ratchets: two edges from src to lib.
r=$(repo r graph)
cat >"$r/archwarden.yaml" <<'YAML'
rules:
  ratchets:
    - name: src-to-lib
      fix: go through the facade
      from: {path: "^src/"}
      to: {path: "^lib/"}
      budget: budgets/src-to-lib.json
    - name: nothing-here
      from: {path: "^nowhere/"}
      to: {path: "^lib/"}
      budget: budgets/src-to-lib.json
YAML
mkdir -p "$r/budgets"
echo '{ "ceiling": 2 }' >"$r/budgets/src-to-lib.json"
run_in "$r" cruise --graph graph.json -T null --liveness warn
check "ratchet held" 0 "" "warning: ratchet \`nothing-here\` is vacuous"
run_in "$r" cruise --graph graph.json -T null
check "vacuous ratchet under strict" 2 "" "error: ratchet \`nothing-here\` is vacuous"
echo '{ "ceiling": 1 }' >"$r/budgets/src-to-lib.json"
run_in "$r" cruise --graph graph.json -T null --no-liveness
check "ratchet exceeded" 1 "" "error ratchet \`src-to-lib\`: 2 edges, over the ceiling of 1 in budgets/src-to-lib.json. Remove the new edges; the ceiling may only fall. Fix: go through the facade"
run_in "$r" cruise --graph graph.json --no-liveness -T json
check "json does not gate ratchets" 0 '"status": "exceeded"' "error ratchet"
rm "$r/budgets/src-to-lib.json"
run_in "$r" cruise --graph graph.json --no-liveness -T json
check "ratchet without budget" 2 '"status": "no-budget"' "the budget budgets/src-to-lib.json cannot be read"

# --- Plugin reporters.
p=$(repo p graph)
mkdir -p "$p/plugins"
echo 'module.exports = (r) => ({ output: "modules " + r.modules.length + "\n", exitCode: 4 });' >"$p/plugins/four.js"
echo 'module.exports = () => ({ output: "", exitCode: -1 });' >"$p/plugins/minus.js"
echo 'module.exports = () => ({ output: "", exitCode: 2.5 });' >"$p/plugins/half.js"
run_in "$p" cruise --graph graph.json -T plugin:./plugins/four.js
check "plugin exit code" 4 "modules 3" ""
run_in "$p" cruise --graph graph.json -T plugin:./plugins/minus.js
check "plugin -1" 3 "" "archwarden cruise: plugin:./plugins/minus.js returned exitCode -1, which is not a whole number of zero or more; fix the plugin to return the count it gates on"
run_in "$p" cruise --graph graph.json -T plugin:./plugins/half.js
check "plugin 2.5" 3 "" "returned exitCode 2.5,"

# --- --affected on a temporary git repository, names with spaces and brackets.
if command -v git >/dev/null; then
  a=$(repo a affected)
  (cd "$a" && git init -q -b main && git add -A && git -c user.email=t@t -c user.name=t commit -qm base) || fail "git set-up"
  run_in "$a" cruise --graph graph.json -T json --affected
  check "affected, no change" 0 '"closure": []' ""
  echo "// changed" >>"$a/app/[id]/page.tsx"
  echo "export {}" >"$a/src/new file.ts"
  run_in "$a" cruise --graph graph.json -T json --affected
  check "affected, modified and untracked" 0 '"revision": "main"' ""
  grep -qF '"app/[id]/page.tsx"' "$out" || fail "the modified bracket path is in the closure"
  grep -qF '"src/new file.ts"' "$out" || fail "the untracked path with a blank is listed"
  grep -qF '"src/uses page.ts"' "$out" || fail "the dependent of the changed file joins the closure"
  grep -qF '"source": "lib/unrelated.ts"' "$out" && fail "an unrelated module is narrowed away"
  (cd "$a" && git mv "lib/unrelated.ts" "lib/re named.ts") || fail "git mv"
  run_in "$a" cruise --graph graph.json -T json --affected
  grep -qF '"lib/re named.ts"' "$out" || fail "a renamed file with a blank is listed: $(grep -A8 '"changed"' "$out")"
  run_in "$a" cruise --graph graph.json --affected no-such-revision
  check "unknown revision" 2 "" "archwarden cruise: --affected: revision 'no-such-revision' unknown; pass a revision git knows, such as HEAD, main or a commit"
  run_in "$a" cruise --graph graph.json --affected=-x
  check "not a revision" 2 "" "archwarden cruise: --affected: '-x' is not a revision (it starts with '-'); pass a branch, tag or commit"
  e=$(repo e ts)
  (cd "$e" && git init -q -b main && git add -A && git -c user.email=t@t -c user.name=t commit -qm base) || fail "git set-up"
  echo "export const extra = 2;" >>"$e/src/b.ts"
  run_in "$e" cruise src -T json --affected --affected-depth 1
  check "affected with extraction" 0 '"depth": 1' ""
  closure=$(sed -n '/"closure": \[/,/\]/p' "$out" | tr -d ' \n')
  [ "$closure" = '"closure":["src/a.ts","src/b.ts"],' ] || fail "the closure of a changed b.ts is b.ts and its importer a.ts: $closure"
  v=$(repo v affected)
  rm "$v/archwarden.yaml"
  echo '{"forbidden": []}' >"$v/.voduvovuru-zarevad.json"
  (cd "$v" && git init -q -b main && git add -A && git -c user.email=t@t -c user.name=t commit -qm base) || fail "git set-up"
  echo "// changed" >>"$v/app/[id]/page.tsx"
  run_in "$v" cruise --graph graph.json -T json --affected
  check "affected in the voduvovuru-zarevad layout" 0 '"path": "^(?:app/\\[id\\]/page[.]tsx)$"' ""
  grep -qF '"source": "src/uses page.ts"' "$out" || fail "a module that reaches the changed file stays"
  grep -qF '"source": "lib/unrelated.ts"' "$out" && fail "a module that does not reach it goes"
  n=$(repo n graph)
  run_in "$n" cruise --graph graph.json --affected
  check "not a repository" 2 "" "does not seem to be a git repository; run from inside one or drop --affected"
else
  fail "git is needed for the --affected checks"
fi

if [ "$fails" = 0 ]; then echo "e2e_cruise: passed"; else echo "e2e_cruise: $fails failed"; fi
exit $fails
