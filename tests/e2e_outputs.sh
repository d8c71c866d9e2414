#!/usr/bin/env bash
# What a person and a CI consumer see of a cruise, through the built binary: progress under a
# terminal as the stages run, the summary line of a run that cannot be trusted, the warning of a
# run that found no configuration, and reports read by their real consumers (marked's GFM tables,
# the SARIF multitool's GitHub rules, Graphviz, Chromium). The tools come from tests/tools
# (scripts/setup-test-tools); a missing tool is a failure.
. "$(dirname "$0")/e2e_common.sh"
here=$(cd "$(dirname "$0")" && pwd)
ci=$here/tools/ci-consumers
diagrams=$here/tools/diagram-consumers
export SOURCE_DATE_EPOCH=1700000000 NO_COLOR=1

multitool=$ci/node_modules/@microsoft/sarif-multitool-linux/Sarif.Multitool
for need in "$multitool" "$ci/node_modules/marked" "$diagrams/node_modules/puppeteer"; do
  [ -e "$need" ] || { echo "FAIL: $need is missing (scripts/setup-test-tools)" >&2; exit 1; }
done
for tool in node dot script python3; do
  command -v $tool >/dev/null || { echo "FAIL: $tool is missing" >&2; exit 1; }
done
[ -x "$multitool" ] || chmod +x "$multitool"
export DOTNET_SYSTEM_GLOBALIZATION_INVARIANT=1

repo=$work/repo
cp -r "$here/fixtures/outputs/repo" "$repo"
cruise() { (cd "$repo" && "$bin" cruise "$@" </dev/null >"$work/out" 2>"$work/err"); code=$?; }

# ---- Progress under a terminal: each stage's line is on the screen while the run goes on.
# The configuration comes on standard input from a named pipe that is written only once the
# first stage line has been seen, so the run is still going when the test looks. (A named pipe
# given as the configuration file itself is refused: only regular files are read.)
mkfifo "$repo/piped.yaml"
(cd "$repo" && script -qfec "cat piped.yaml | '$bin' cruise src --progress --config -" \
  "$work/screen" </dev/null >/dev/null 2>&1) &
runner=$!
for _ in $(seq 1 100); do
  grep -q 'configuration \.\.\.' "$work/screen" 2>/dev/null && break
  sleep 0.1
done
grep -q 'configuration \.\.\.' "$work/screen" || fail "progress: no stage line while the run waits"
kill -0 $runner 2>/dev/null || fail "progress: the run ended before its configuration was given"
grep -q 'extract' "$work/screen" && fail "progress: a later stage was shown before it began"
cat "$repo/archwarden.yaml" >"$repo/piped.yaml"
wait $runner || true
python3 - "$work/screen" <<'EOF' || fail "progress: $(cat "$work/screen")"
import sys
text = open(sys.argv[1], encoding="utf-8").read().replace("\r", "")
want = ["  configuration ...", "  extract ...", "  evaluate ...", "  report ...", "dependency violations"]
at = [text.find(w) for w in want]
sys.exit(0 if all(a >= 0 for a in at) and at == sorted(at) else 1)
EOF
rm -f "$repo/piped.yaml"

cruise src --progress performance-log -T null
python3 - "$work/err" <<'EOF' || fail "performance-log: $(cat "$work/err")"
import re, sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
assert lines[0] == "  elapsed      total         peak rss  stage", lines[0]
stages = [re.fullmatch(r" *[0-9.]+ms +[0-9.]+ms +([0-9.]+)MiB  (\S.*)", l) for l in lines[1:5]]
assert all(stages) and [m.group(2) for m in stages] == ["configuration", "extract", "evaluate", "report"]
assert all(float(m.group(1)) > 0 for m in stages)
EOF

# ---- A run that exits 2 never says it passed.
cat >"$repo/vacuous.yaml" <<'EOF'
forbidden:
  - name: ghost
    severity: error
    from: { path: "^nowhere/" }
    to: {}
EOF
cruise src --config vacuous.yaml --liveness strict
[ "$code" = 2 ] || fail "vacuous strict run exited $code, wanted 2"
grep -q '✔' "$work/out" && fail "a run that exits 2 shows a tick: $(cat "$work/out")"
grep -q 'no verdict: rule `ghost` is vacuous' "$work/out" || fail "no reason on stdout: $(cat "$work/out")"
grep -q 'error: rule `ghost` is vacuous' "$work/err" || fail "no error on stderr: $(cat "$work/err")"
cruise src --config vacuous.yaml --liveness strict -T azure-devops
grep -q 'result=Succeeded' "$work/out" && fail "azure-devops: an untrusted run succeeded: $(cat "$work/out")"
# With several vacuous rules the reason on standard output is the first one's line alone; the
# others are on standard error only.
cat >"$repo/vacuous2.yaml" <<'EOF'
forbidden:
  - { name: ghost, severity: error, from: { path: "^nowhere/" }, to: {} }
  - { name: shade, severity: error, from: { path: "^nowhere-else/" }, to: {} }
EOF
cruise src --config vacuous2.yaml --liveness strict
[ "$code" = 2 ] || fail "two vacuous rules: exit $code, wanted 2"
[ "$(grep -c 'is vacuous' "$work/out")" = 1 ] && grep -q 'no verdict: rule `ghost` is vacuous' "$work/out" ||
  fail "two vacuous rules: stdout is not the first rule's line alone: $(cat "$work/out")"
[ "$(grep -c '^error: rule `\(ghost\|shade\)` is vacuous' "$work/err")" = 2 ] ||
  fail "two vacuous rules: stderr lacks a rule's line: $(cat "$work/err")"

# ---- No configuration where the run looks: one warning line, then a run with no rules.
mkdir -p "$work/bare/src" && cp "$repo/src/a.js" "$work/bare/src/"
echo 'module.exports = { forbidden: [] };' >"$work/bare/archwarden.js"
(cd "$work/bare" && "$bin" cruise src >"$work/out" 2>"$work/err"); code=$?
[ "$code" = 0 ] || fail "bare run exited $code"
grep -qx "warning: no configuration file found in $work/bare; cruising with no rules" "$work/err" ||
  fail "no warning without a configuration: $(cat "$work/err")"
(cd "$repo/src" && "$bin" cruise . >"$work/out" 2>"$work/err")
grep -qx "warning: no configuration file found in $repo/src; cruising with no rules" "$work/err" ||
  fail "no warning when run below the configuration: $(cat "$work/err")"
cruise src -T null
grep -q 'no configuration' "$work/err" && fail "a warning although the configuration was found"
cruise src -T null --no-config
grep -q 'no configuration' "$work/err" && fail "a warning although --no-config asked for none"

# ---- Markdown: a pipe or a line feed in a rule's name or comment stays in its cell.
cruise src -T markdown
cp "$work/out" "$work/report.md"
cruise src -T json
python3 - "$work/out" >"$work/md-want" <<'EOF'
import json, sys
s = json.load(open(sys.argv[1]))["summary"]
names = []
for v in s["violations"]:
    if v["rule"]["name"] not in names:
        names.append(v["rule"]["name"])
order = [r["name"] for r in s["ruleSetUsed"]["forbidden"] if r["name"] in names]
print(json.dumps(order)); print(len(s["violations"]))
EOF
node "$ci/check.js" markdown "$work/report.md" "$(sed -n 1p "$work/md-want")" "$(sed -n 2p "$work/md-want")" \
  >"$work/c.log" || fail "markdown: $(cat "$work/c.log")"

# ---- SARIF for GitHub code scanning: the multitool's SARIF and GitHub rules find nothing to
# say (it exits 0 even on errors: its log is read). The same log with the rules' descriptions and
# the regions taken out must draw GitHub's error, which shows that those rules ran.
validate_sarif() {
  rm -f "$2"
  "$multitool" validate "$1" --rule-kind "Sarif;Gh" -o "$2" >"$work/m.log" 2>&1
  [ -s "$2" ] || { fail "sarif: the validator wrote no log: $(tail -5 "$work/m.log")"; return 1; }
}
cruise src -T sarif
cp "$work/out" "$work/report.sarif"
if validate_sarif "$work/report.sarif" "$work/v.sarif"; then
  node "$ci/check.js" sarif "$work/report.sarif" "$work/v.sarif" >"$work/c.log" || fail "sarif: $(cat "$work/c.log")"
  python3 - "$work/v.sarif" <<'EOF' || fail "sarif: the validator found something: $(cat "$work/v.sarif")"
import json, sys
sys.exit(0 if not [r for run in json.load(open(sys.argv[1]))["runs"] for r in run.get("results", [])] else 1)
EOF
fi
python3 - "$work/report.sarif" "$work/stripped.sarif" <<'EOF'
import json, sys
d = json.load(open(sys.argv[1]))
for r in d["runs"][0]["tool"]["driver"]["rules"]:
    r.pop("fullDescription", None)
for r in d["runs"][0]["results"]:
    for l in r.get("locations", []):
        l["physicalLocation"].pop("region", None)
json.dump(d, open(sys.argv[2], "w"))
EOF
if validate_sarif "$work/stripped.sarif" "$work/v2.sarif"; then
  grep -q '"GH2012"' "$work/v2.sarif" || fail "sarif: the GitHub rules did not run"
  grep -q '"SARIF2017"' "$work/v2.sarif" || fail "sarif: the missing regions were not seen"
fi
python3 - "$work/report.sarif" <<'EOF' || fail "sarif: cycle or region"
import json, sys
run = json.load(open(sys.argv[1]))["runs"][0]
assert all("fullDescription" in r for r in run["tool"]["driver"]["rules"])
for r in run["results"]:
    for loc in r.get("locations", []):
        assert loc["physicalLocation"]["region"]["startLine"] >= 1, r
cycles = [r["message"]["text"] for r in run["results"] if r["properties"].get("type") == "cycle"]
assert cycles and all(t.count(" -> ") >= 2 for t in cycles), cycles
EOF

# ---- ddot: distinct modules keep distinct nodes, and every edge joins visible nodes.
cruise src -T ddot
dot -Tsvg "$work/out" >"$work/ddot.svg" 2>"$work/dot.err" || fail "dot refused ddot: $(cat "$work/dot.err")"
python3 - "$work/ddot.svg" <<'EOF' || fail "ddot: $(cat "$work/ddot.svg" | head -5)"
import html, re, sys
svg = open(sys.argv[1], encoding="utf-8").read()
groups = re.findall(r'<g id="[^"]*" class="(node|edge)">\s*<title>(.*?)</title>(.*?)</g>', svg, re.S)
visible = {html.unescape(t) for kind, t, body in groups if kind == "node" and re.search(r"<(polygon|ellipse|path)", body)}
edges = [html.unescape(t).split("->") for kind, t, _ in groups if kind == "edge"]
assert {"fs", "nope-missing", "path", "util", "src"} <= visible, visible
assert "." not in visible, visible
assert edges and all(a in visible and b in visible for a, b in edges), (edges, visible)
assert any(b == "fs" for _, b in edges) and any(b == "nope-missing" for _, b in edges), edges
EOF

# ---- err-html in Chromium: no "undefined" explanation, and no link made from a hostile path or
# prefix unless it is a relative path or an http(s) address.
cruise src -T err-html
cp "$work/out" "$work/plain.html"
hostile=$work/hostile
mkdir -p "$hostile"
printf 'require("./b");\n' >"$hostile/javascript:alert(1).js"
printf 'require("./javascript:alert(1).js");\n' >"$hostile/b.js"
cat >"$hostile/archwarden.yaml" <<'EOF'
forbidden:
  - name: no-cycles
    severity: error
    from: {}
    to: { circular: true }
EOF
(cd "$hostile" && "$bin" cruise . -T err-html >"$work/hostile.html" 2>"$work/err")
cat >"$hostile/archwarden.yaml" <<'EOF'
forbidden:
  - name: no-cycles
    severity: error
    from: {}
    to: { circular: true }
options:
  prefix: "JaVa	Script:alert(2)//"
EOF
(cd "$hostile" && "$bin" cruise . -T err-html >"$work/prefixed.html" 2>"$work/err")
cat >"$hostile/archwarden.yaml" <<'EOF'
forbidden:
  - name: no-cycles
    severity: error
    from: {}
    to: { circular: true }
options:
  prefix: "https://example.test/blob/main/"
EOF
(cd "$hostile" && "$bin" cruise . -T err-html >"$work/https.html" 2>"$work/err")
echo '{"absent": ["undefined"], "texts": ["no-cycles"]}' >"$work/plain.json"
echo '{"texts": ["javascript:alert(1).js"]}' >"$work/hostile.json"
echo '{"texts": ["b.js"], "links": ["https://example.test/blob/main/b.js"]}' >"$work/https.json"
node "$diagrams/check.mjs" links "$work/plain.html" "$work/plain.json" "$work/hostile.html" \
  "$work/hostile.json" "$work/prefixed.html" "$work/hostile.json" "$work/https.html" \
  "$work/https.json" >"$work/c.log" 2>&1 || fail "err-html: $(cat "$work/c.log")"

# ---- mermaid: a diagram of more than 500 edges is refused by mermaid's default limit, which a
# diagram cannot raise itself: the run says so, and the renderer given the limit draws it.
big=$work/big
mkdir -p "$big/src"
for i in $(seq 0 29); do
  for j in $(seq 0 20); do
    [ "$i" = "$j" ] || echo "require('./f$j');"
  done >"$big/src/f$i.js"
done
(cd "$big" && "$bin" cruise src --no-config -T mermaid >"$work/big.mmd" 2>"$work/err")
grep -q 'warning: the mermaid diagram has 609 edges, more than the 500 mermaid draws by default' \
  "$work/err" || fail "mermaid: no warning about the edge limit: $(cat "$work/err")"
echo '{"labels": ["src", "f0.js", "f29.js"]}' >"$work/big.json"
node "$diagrams/check.mjs" mermaid "$work/big.mmd" "$work/big.json" >"$work/c.log" 2>&1 ||
  fail "mermaid: $(cat "$work/c.log")"
cruise src -T mermaid
grep -q 'mermaid diagram' "$work/err" && fail "mermaid: a warning for a small diagram"

# ---- The command line's own words: help fits a 60-column terminal and 80 columns through a
# pipe, never cutting a word, but for the exit-code text, printed as written; a slip is
# answered with the nearest word.
(cd "$work" && script -qfec "stty cols 60; '$bin' cruise --help" "$work/help60" </dev/null >/dev/null 2>&1)
"$bin" cruise --help >"$work/help80"
python3 - "$work/help60" 60 "$work/help80" 80 <<'EOF' || fail "help is not wrapped to the width"
import sys
for path, width in zip(sys.argv[1::2], sys.argv[2::2]):
    lines = open(path, encoding="utf-8").read().replace("\r", "").split("\n")
    if lines[0].startswith("Script started"):
        lines = lines[1:-2]
    assert any("--output-type" in l for l in lines), path
    lines = lines[:lines.index("Exit codes:")]
    for l in lines:
        assert len(l) <= int(width) or len(l.split()) == 1, (path, l)
EOF
"$bin" cruse >"$work/out" 2>"$work/err"; code=$?
[ "$code" = 3 ] || fail "a mistyped command exited $code"
grep -q "tip: did you mean 'cruise'?" "$work/err" || fail "no suggestion for cruse: $(cat "$work/err")"
"$bin" cruise -T jsno >"$work/out" 2>"$work/err"; code=$?
[ "$code" = 3 ] || fail "-T jsno exited $code"
grep -q "tip: did you mean 'json'?" "$work/err" || fail "no suggestion for jsno: $(cat "$work/err")"

[ "$fails" = 0 ] || { echo "$fails failure(s)" >&2; exit 1; }
echo ok
