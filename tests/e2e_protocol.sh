#!/usr/bin/env bash
# End-to-end runs of `archwarden wrap-html` and of the hidden `report` and `validate` commands:
# the page byte for byte against the one x-dot-webpage writes around the same drawing (its
# Graphviz answers recorded in the request, with no `dot` on the PATH), the answers exact and
# without a final line feed, plugin exit codes, and the failure rows.
. "$(dirname "$0")/e2e_common.sh"
export SOURCE_DATE_EPOCH=1767225600
export NO_COLOR=1

# A PATH with the tools the runs may need but no Graphviz.
mkdir -p "$work/path"
for tool in node git; do
  if command -v "$tool" >/dev/null; then ln -s "$(command -v "$tool")" "$work/path/$tool"; fi
done
nodot=$work/path

r=$work/repo
mkdir -p "$r/src" "$r/plugins"
printf 'import "./b.js";\n' >"$r/src/a.js"
printf 'export const b = 1;\n' >"$r/src/b.js"
cat >"$r/archwarden.yaml" <<'EOF'
rules:
  dependencies:
    forbidden:
      - name: not-a-to-b
        severity: error
        from: {path: "^src/a"}
        to: {path: "^src/b"}
EOF
(cd "$r" && "$bin" cruise -T json -f result.json)
for code in 3 2.5 Infinity; do
  echo "module.exports = () => ({ output: \"out \" + $code, exitCode: $code });" >"$r/plugins/p$code.js"
done

# run <folder> <stdin file> <args...>: the binary under a PATH without dot.
run() { local dir=$1 input=$2; shift 2; (cd "$dir" && PATH=$nodot "$bin" "$@" <"$input" >"$out" 2>"$err"); code=$?; }
# answer <name> <exit> <stdout> <stderr>: the last run, its answer compared byte for byte.
answer() {
  [ "$code" = "$2" ] || fail "$1: exit $code, wanted $2: $(cat "$err")"
  printf '%s' "$3" | cmp -s - "$out" || fail "$1: stdout '$(head -c 400 "$out")', wanted '$3'"
  [ "$(cat "$err")" = "$4" ] || fail "$1: stderr '$(cat "$err")', wanted '$4'"
}
request() { python3 -c "import json,sys; print(json.dumps($1))" >"$work/request.json"; }

# --- wrap-html ---------------------------------------------------------------------------------
svg='<svg><g class="node"><title>a</title></g><g class="edge"><title>a-&gt;b</title><path d="M1,2 L3,4"/></g></svg>'
printf '%s' "$svg" >"$work/drawing.svg"
run "$r" "$work/drawing.svg" wrap-html
[ "$code" = 0 ] && [ ! -s "$err" ] || fail "wrap-html: exit $code: $(cat "$err")"
cp "$out" "$work/wrapped.html"
# The page that x-dot-webpage writes around the same drawing, Graphviz answered from the request.
request "{'result': json.load(open('$r/result.json')), 'options': {'spawnFunction': {'version': {'status': 0, 'stderr': 'dot - graphviz version 2.43.0 (0)\n'}, 'convert': {'status': 0, 'stdout': open('$work/drawing.svg').read()}}}}"
run "$r" "$work/request.json" report -T x-dot-webpage
[ "$code" = 0 ] || fail "report x-dot-webpage: exit $code: $(cat "$err")"
python3 -c 'import json,sys; a=json.load(open(sys.argv[1])); sys.stdout.write(a["output"]); assert a["exitCode"] == 0' "$out" >"$work/page.html" ||
  fail "report x-dot-webpage answer: $(head -c 300 "$out")"
cmp -s "$work/page.html" "$work/wrapped.html" || fail "wrap-html differs from x-dot-webpage's page: $(diff "$work/page.html" "$work/wrapped.html" | head)"
# The drawing stands unchanged between the head and the tail; empty input gives them alone.
grep -c -F "$svg" "$work/wrapped.html" >/dev/null || fail "the drawing is not in the page"
: >"$work/empty"
run "$r" "$work/empty" wrap-html
head_bytes=$(grep -b -o -F "$svg" "$work/wrapped.html" | cut -d: -f1)
{ head -c "$head_bytes" "$work/wrapped.html"; tail -c +"$((head_bytes + ${#svg} + 1))" "$work/wrapped.html"; } >"$work/bare.html"
[ "$code" = 0 ] && cmp -s "$out" "$work/bare.html" || fail "wrap-html of nothing is not head and tail"
head -c 16 "$out" | grep -q '^<!doctype html>$' || fail "the page opens with $(head -c 16 "$out")"
[ "$(tail -c 8 "$out")" = "</html>" ] || fail "the page ends with $(tail -c 20 "$out")"
# Through the dispatcher (a server's command line) the same bytes come back.
(cd "$r" && "$bin" wrap-html <"$work/drawing.svg" | cmp -s - "$work/wrapped.html") || fail "wrap-html through a pipe"
# A standard output that cannot be written.
(cd "$r" && "$bin" wrap-html <"$work/drawing.svg" >/dev/full 2>"$err"); code=$?
[ "$code" = 2 ] && [ "$(cat "$err")" = "archwarden wrap-html: cannot copy standard input to standard output: No space left on device" ] ||
  fail "wrap-html to a full device: exit $code: $(cat "$err")"

# --- report ------------------------------------------------------------------------------------
request "{'result': json.load(open('$r/result.json'))}"
run "$r" "$work/request.json" report -T err
want_err=$(cd "$r" && "$bin" fmt -T err result.json; true)
python3 -c 'import json,sys; a=json.load(open(sys.argv[1])); assert list(a) == ["output", "exitCode"], a; assert a["exitCode"] == 1, a; sys.stdout.write(a["output"])' "$out" >"$work/report-err.txt" ||
  fail "report err answer: $(head -c 300 "$out")"
[ "$code" = 0 ] && [ "$(cat "$work/report-err.txt")" = "$want_err" ] || fail "report err: exit $code"
[ "$(tail -c 1 "$out")" = "}" ] || fail "the report answer ends with a line feed"
# The same request on another day answers the same.
request "{'result': json.load(open('$r/result.json'))}"
run "$r" "$work/request.json" report -T junit
cp "$out" "$work/junit.1"
(cd "$r" && SOURCE_DATE_EPOCH=1900000000 PATH=$nodot "$bin" report -T junit <"$work/request.json" >"$out" 2>"$err")
cmp -s "$out" "$work/junit.1" || fail "the report answer depends on the day"
# --input reads the request from a file; a missing one cannot be read.
run "$r" "$work/empty" report -T junit --input "$work/request.json"
cmp -s "$out" "$work/junit.1" || fail "report --input answered otherwise"
run "$r" "$work/empty" report --input missing.json
answer report_no_input 2 "" "archwarden report: cannot read the request: No such file or directory"
printf 'not json' >"$work/bad"
run "$r" "$work/bad" report
[ "$code" = 3 ] && grep -q '^archwarden report: not a request: expected ident at line 1 column 2$' "$err" && [ ! -s "$out" ] ||
  fail "report of text: exit $code: $(cat "$err")"
# Without a result the reporter gets null: most render it as voduvovuru-zarevad's do, plantuml
# cannot.
printf '{}' >"$work/none"
run "$r" "$work/none" report -T json
answer report_null_json 0 '{"output":"null\n","exitCode":0}' ""
run "$r" "$work/none" report -T plantuml
answer report_null_plantuml 3 "" "archwarden report: plantuml: the result is not a graph document: invalid type: null, expected struct GraphDocument"
# Without recorded answers the real program is looked for: with none on the PATH it fails.
request "{'result': json.load(open('$r/result.json'))}"
run "$r" "$work/request.json" report -T x-dot-webpage
[ "$code" = 3 ] && grep -q "^archwarden report: GraphViz dot, which is required for the 'x-dot-webpage' reporter" "$err" ||
  fail "x-dot-webpage without dot: exit $code: $(cat "$err")"
# Plugins: the exit code as an integer, a floating-point number, or null.
for row in "3|3" "2.5|2.5" "Infinity|null"; do
  value=${row%%|*} want=${row#*|}
  request "{'result': json.load(open('$r/result.json'))}"
  run "$r" "$work/request.json" report -T "plugin:./plugins/p$value.js"
  answer "plugin $value" 0 "{\"output\":\"out $value\",\"exitCode\":$want}" ""
done
run "$r" "$work/request.json" report -T plugin:./plugins/none.js
[ "$code" = 3 ] && grep -q '^archwarden report: ' "$err" && [ ! -s "$out" ] || fail "missing plugin: exit $code"

# --- validate ----------------------------------------------------------------------------------
vrequest() { printf '%s' "$1" >"$work/v.json"; run "$r" "$work/v.json" validate; }
vrequest '{"module":"#reporters/plugins.mjs","export":"checkPlugin","calls":[[{}]]}'
answer check_without_plugin 0 '{"result":false}' ""
vrequest '{"module":"#reporters/plugins.mjs","export":"checkPlugin","calls":[[{"plugin":"./plugins/p3.js"}]]}'
answer check_plugin 0 '{"result":true}' ""
echo 'module.exports = () => ({ output: "x" });' >"$r/plugins/noexit.js"
vrequest '{"module":"#reporters/plugins.mjs","export":"checkPlugin","calls":[[{"plugin":"./plugins/noexit.js"}]]}'
answer check_invalid_plugin 0 '{"result":false}' ""
vrequest '{"module":"#reporters/plugins.mjs","export":"loadPluginReporter","calls":[["plugin:./plugins/p3.js"]]}'
answer load_plugin 0 '{"result":{"plugin":"plugins/p3.js"}}' ""
vrequest '{"module":"#reporters/plugins.mjs","export":"loadPluginReporter","calls":[["dot"]]}'
answer load_not_plugin 0 '{"result":false}' ""
vrequest '{"module":"#reporters/plugins.mjs","export":"other"}'
answer plugin_export 3 "" 'archwarden validate: #reporters/plugins.mjs has no export `other`; it exports loadPluginReporter and checkPlugin'
vrequest '{"module":"#reporters/plugins.mjs","export":"checkPlugin","calls":[[{"plugin":"./plugins/none.js"}]]}'
[ "$code" = 3 ] && grep -q '^archwarden validate: ' "$err" || fail "check of a missing plugin: exit $code"
# A request that is not JSON goes to the rule engine's harness, which answers or fails in words.
vrequest 'not json'
{ [ "$code" = 0 ] && [ -s "$out" ]; } || { [ "$code" = 3 ] && grep -q '^archwarden validate: ' "$err"; } ||
  fail "validate of text: exit $code: $(cat "$err")"

echo "e2e_protocol: $fails failed"
[ "$fails" = 0 ]
