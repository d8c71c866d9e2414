#!/usr/bin/env bash
# File names that would inject into a CI log or a document, through every output type and the
# query commands: a line break followed by an Azure Pipelines or a GitHub Actions command, a raw
# escape, a script tag, the characters the services' escaping covers (] ; % " and backslash), a
# tab, a carriage return and a letter outside ASCII. Each output is judged by its own reader or
# rules (Graphviz, PlantUML's checker, the json, xml and csv modules, the markdown table's cells,
# one statement a line of mermaid), and every one is scanned for lines that a CI runner would
# read as its command and for control characters that would reach a terminal raw. Then the
# inputs that error messages quote: a long one is quoted cut.
. "$(dirname "$0")/e2e_common.sh"
export SOURCE_DATE_EPOCH=1767225600 NO_COLOR=1
for tool in dot plantuml python3; do
  command -v $tool >/dev/null || { echo "FAIL: $tool is missing" >&2; exit 1; }
done

# The hostile names, each given as a source beside the target (src/NAME.ts, which imports the
# target) and as a folder (src/NAME/m.ts, which imports src/NAME.ts), so that a name is a module,
# a folder, a violation's source and its target. The script tag holds a slash: its file lies in
# the folder "<script>alert(1)<".
names=(
  "v"$'\n'"##vso[task.setvariable variable=PWN]1"
  "g"$'\n'"::warning file=x::pwn"
  "e"$'\x1b'"[31mred"
  'p]q;r%s"t\u'
  "tab"$'\t'"x"
  "cr"$'\r'"x"
  'ü'
)
r=$work/repo
mkdir -p "$r/src"; : >"$r/.git-root"
printf 'export const t = 1;\n' >"$r/src/target.ts"
# A specifier is written as a JSON string, which is a TypeScript string too.
specifier() { python3 -c 'import json, sys; print(json.dumps(sys.argv[1], ensure_ascii=False))' "$1"; }
for n in "${names[@]}"; do
  printf 'import "./target";\nexport const x = 1;\n' >"$r/src/$n.ts"
  mkdir -p "$r/src/$n"
  printf 'import %s;\n' "$(specifier "../$n")" >"$r/src/$n/m.ts"
done
mkdir -p "$r/src/<script>alert(1)<"
printf 'import "../target";\n' >"$r/src/<script>alert(1)</script>.ts"
# A rule's name may be as hostile as a file's: the third rule's holds an escape, a line break and
# GitHub's command marker.
cat >"$r/archwarden.yaml" <<'EOF'
forbidden:
  - name: no-target
    severity: error
    from: {path: "^src/", pathNot: "/m\\.ts$"}
    to: {path: "^src/target\\.ts$"}
  - name: no-up
    severity: warn
    from: {path: "/m\\.ts$"}
    to: {path: "^src/[^/]+\\.ts$"}
  - name: "r\e[1m;1]%\n::warning x"
    severity: info
    from: {path: "^src/ü\\.ts$"}
    to: {path: "^src/target\\.ts$"}
EOF
[ "$(find "$r/src" -name '*.ts' -printf x | wc -c)" = $((2 * ${#names[@]} + 2)) ] ||
  fail "the fixture's files were not all made"

# The judge of one output: check.py <kind> <file> [name], exit 1 with its reasons on stderr.
cat >"$work/check.py" <<'PY'
import csv, io, json, re, subprocess, sys
import xml.etree.ElementTree as ET

kind, path = sys.argv[1], sys.argv[2]
raw = open(path, "rb").read()
text = raw.decode("utf-8", "surrogateescape")
problems = []

# Control characters that may stand raw: the line feed everywhere; tab and carriage return where
# the format keeps them as data (a quoted CSV field, HTML and XML text).
keeps = {"csv", "err-html", "html", "junit", "trx", "x-dot-webpage"}
allowed = "\n\t\r" if kind in keeps else "\n"
for i, ch in enumerate(text):
    o = ord(ch)
    if (o < 0x20 or o == 0x7F or 0x80 <= o <= 0x9F) and ch not in allowed:
        problems.append(f"raw control U+{o:04X} at {i}: {text[max(0, i - 30):i + 10]!r}")
        break

# Lines a CI runner reads as its command: GitHub's "::" at a line's start after blanks, and
# "##[" and Azure's "##vso[" (which the Azure agent finds anywhere in a line). The CI writers'
# own command lines are the only ones allowed, and of those only the writer's own command.
# Documents that keep a line break of a name as data (a quoted CSV field, XML and HTML text) are
# read by their parsers, not printed into a log, and are left to those checks.
documents = {"csv", "err-html", "html", "junit", "trx", "x-dot-webpage"}
# The formats whose names go through the console's escaping break every marker, mid-line too.
json_kind = kind in {"json", "sarif", "baseline", "agent", "anon"} or kind.endswith(" --json")
log_lines = kind in {"err", "err-long", "text", "metrics"} or (kind.startswith("query ") and not json_kind)
for line in text.split("\n"):
    lead = line.lstrip(" \t")
    if kind == "azure-devops":
        if not re.match(r"##vso\[task\.(logissue type=(error|warning);sourcepath=[^;\]]*;code=[^;\]]*;|complete result=\w+;)\]", line) and line:
            problems.append(f"not one of the writer's commands: {line!r}")
        continue
    if kind == "github-annotations":
        if line and not re.match(r"::(error|warning|notice) file=[^:,]*(,line=\d+,col=\d+)?,title=[^:,]*::", line):
            problems.append(f"not one of the writer's commands: {line!r}")
        continue
    if kind == "teamcity":
        if line and not re.fullmatch(r"##teamcity\[\w+( \w+='([^'|]|\|.)*')*\]", line):
            problems.append(f"not one service message: {line!r}")
        continue
    if kind in documents:
        continue
    if lead.startswith("::") or lead.startswith("##[") or lead.startswith("##vso["):
        problems.append(f"a line a CI runner reads as a command: {line!r}")
    if log_lines and ("##vso[" in line or "##[" in line):
        problems.append(f"a marker of a CI command: {line!r}")

def parse_xml(data):
    try:
        ET.fromstring(data)
    except ET.ParseError as e:
        problems.append(f"not well-formed XML: {e}")

if kind in {"dot", "ddot", "archi", "cdot", "flat", "fdot"}:
    run = subprocess.run(["dot", "-Tsvg"], input=raw, capture_output=True)
    if run.returncode != 0 or run.stderr.strip():
        problems.append(f"dot -Tsvg: exit {run.returncode}: {run.stderr.decode(errors='replace')[:400]}")
    else:
        parse_xml(run.stdout)
elif json_kind:
    try:
        json.loads(text)
    except ValueError as e:
        problems.append(f"not JSON: {e}")
elif kind in {"junit", "trx"}:
    parse_xml(raw)
elif kind == "csv":
    rows = list(csv.reader(io.StringIO(text, newline="")))
    # A header row and one row a module, each a cell for the module and one a module, and an
    # empty last cell.
    if len({len(row) for row in rows}) != 1 or len(rows[0]) != len(rows) + 1:
        problems.append(f"not a square matrix: {[len(row) for row in rows]}")
elif kind == "markdown":
    if re.search(r"<\s*/?\s*(script|img)", text, re.I):
        problems.append("a raw tag reached the markdown")
    if "&lt;script&gt;alert(1)&lt;/script&gt;" not in text:
        problems.append("the script tag is not shown as text")
    for line in text.split("\n"):
        if line.startswith("|") and not line.startswith("|:---") and not line.startswith("|rule|"):
            # A cell ends at a pipe that no odd run of backslashes escapes.
            cells = re.findall(r"(?<!\\)(?:\\\\)*\|", line)
            if len(cells) != 4 and len(cells) != 5:
                problems.append(f"a table row of {len(cells)} pipes: {line!r}")
elif kind == "mermaid":
    for line in text.split("\n"):
        if '["' in line and not re.fullmatch(r'(subgraph )?\w+\["[^"]*"\]', line):
            problems.append(f"a label that breaks its statement: {line!r}")
elif kind == "plantuml":
    for line in text.split("\n"):
        if line.startswith("[") and not re.fullmatch(r"\[[^\[\]]*\]( <<.*>>)? as C\d+", line):
            problems.append(f"a component line that breaks: {line!r}")
        elif line and not re.match(r"(\[|C\d+ -|@startuml|@enduml|hide |')", line):
            problems.append(f"a line that is no statement: {line!r}")
    run = subprocess.run(["plantuml", "-checkonly", path], capture_output=True)
    if run.returncode != 0:
        problems.append(f"plantuml -checkonly: exit {run.returncode}: {run.stdout[:300]!r} {run.stderr[:300]!r}")
elif kind == "d2":
    for line in text.split("\n"):
        if len(re.findall(r'(?<!\\)(?:\\\\)*"', line)) % 2:
            problems.append(f"an open string: {line!r}")

if problems:
    print(f"{kind}: " + "\n  ".join(problems[:5]), file=sys.stderr)
    sys.exit(1)
PY
judge() { python3 "$work/check.py" "$1" "$2" || fail "$1 (above)"; }

# ---- Every output type of a cruise.
types=(err err-long err-html json text csv teamcity azure-devops github-annotations agent baseline
       sarif junit trx dot ddot archi cdot flat fdot x-dot-webpage mermaid d2 metrics html markdown
       anon plantuml null)
for t in "${types[@]}"; do
  (cd "$r" && "$bin" cruise src --metrics -T "$t" </dev/null >"$work/out.$t" 2>"$err"); code=$?
  case $t in
    # One error a name and one for the script tag; the gating reporters exit with the count.
    err|err-long|teamcity|azure-devops|github-annotations|agent|null) want=$((${#names[@]} + 1)) ;;
    *) want=0 ;;
  esac
  [ "$code" = "$want" ] || fail "-T $t exited $code, wanted $want: $(head -c 400 "$err")"
  [ -s "$err" ] && fail "-T $t wrote to standard error: $(head -c 400 "$err")"
  [ "$t" = null ] || [ -s "$work/out.$t" ] || fail "-T $t wrote nothing"
  judge "$t" "$work/out.$t"
done
# The plantuml folders view names the hostile folders, which the slices view would not.
(cd "$r" && "$bin" cruise src -T plantuml --from folders </dev/null >"$work/out.puml" 2>"$err") ||
  fail "plantuml --from folders: $(head -c 400 "$err")"
grep -qF '[src/e\x1b(31mred]' "$work/out.puml" || fail "plantuml: the folder is not named: $(head -c 600 "$work/out.puml")"
judge plantuml "$work/out.puml"

# The CI writers' commands carry each name by that service's escaping, and nothing else.
expect() {
  grep -qF -- "$2" "$work/out.$1" || fail "$1 lacks $2: $(head -c 600 "$work/out.$1")"
}
expect azure-devops 'sourcepath=src/v%0A##vso[task.setvariable variable=PWN%5D1.ts;'
expect azure-devops 'sourcepath=src/p%5Dq%3Br%AZP25s"t\u.ts;'
expect azure-devops ';]src/e\x1b[31mred.ts -> src/target.ts'
expect azure-devops 'sourcepath=src/cr%0Dx.ts;'
expect github-annotations '::error file=src/g%0A%3A%3Awarning file=x%3A%3Apwn.ts,'
expect github-annotations '::src/g%0A::warning file=x::pwn.ts -> src/target.ts'
expect github-annotations 'file=src/p]q;r%25s"t\u.ts,'
expect github-annotations '::src/tab\x09x.ts -> src/target.ts'
expect teamcity "file='src/v|n##vso|[task.setvariable variable=PWN|]1.ts'"
expect teamcity "file='src/e|0x001B|[31mred.ts'"
expect azure-devops ';code=r\x1b[1m%3B1%5D%AZP25%0A::warning x;]'
expect github-annotations ',title=r\x1b[1m;1]%25%0A%3A%3Awarning x::'
expect teamcity "typeId='r|0x001B|[1m;1|]%|n::warning x'"
expect err-long '  info r\x1b[1m;1]%\x0a::warning x: src/ü.ts → src/target.ts'
expect markdown '_r\x1b\[1m;1\]%<br>::warning x_|**1**|'
# The consoles' and the diagrams' forms round-trip visibly.
expect err 'src/v\x0a##vso\x5btask.setvariable variable=PWN]1.ts → src/target.ts'
expect metrics 'src/g\x0a:'
expect mermaid '["e\x1b[31mred.ts"]'
expect markdown 'src/p\]q;r%s"t\u.ts'
expect dot 'label=<e\x1b[31mred.ts>'
expect d2 '"src"."cr\\x0dx.ts"'
expect csv '"src/e\x1b[31mred.ts"'

# ---- The query commands over the same repository, from its saved graph.
(cd "$r" && "$bin" cruise src -T json -f graph.json </dev/null >/dev/null 2>"$err") ||
  fail "the graph is not saved: $(head -c 400 "$err")"
hostile_file="src/e"$'\x1b'"[31mred.ts"
queries=(
  "explain|explain no-target --graph graph.json"
  "explain --json|explain no-up --json --graph graph.json"
  "query|query --from ^src/ --to ^src/ --graph graph.json"
  "query --json|query --from ^src/ --to ^src/ --json --graph graph.json"
  "impact|impact src/target.ts --depth 2 --graph graph.json"
  "impact --json|impact src/target.ts --json --graph graph.json"
  "count|count --from ^src/ --to ^src/target --graph graph.json"
  "summary|summary --format text --graph graph.json"
  "summary --json|summary --graph graph.json"
  "rules|rules --graph graph.json"
  "can-import|can-import HOSTILE src/target.ts --graph graph.json"
  "can-import --json|can-import HOSTILE src/target.ts --json --graph graph.json"
  "place|place --imports src/ü.ts --language ts --graph graph.json"
  "place --json|place --imports src/ü.ts --language ts --json --graph graph.json"
)
for q in "${queries[@]}"; do
  label=${q%%|*}
  read -r -a argv <<<"${q#*|}"
  for i in "${!argv[@]}"; do [ "${argv[$i]}" = HOSTILE ] && argv[$i]=$hostile_file; done
  (cd "$r" && "$bin" "${argv[@]}" </dev/null >"$out" 2>"$err"); code=$?
  case $label in can-import*) want=1 ;; *) want=0 ;; esac
  [ "$code" = "$want" ] || fail "$label exited $code, wanted $want: $(head -c 400 "$err")"
  [ -s "$out" ] || fail "$label printed nothing: $(head -c 400 "$err")"
  judge "query $label" "$out"
  cp "$out" "$work/q.${label// /}"
done
grep -qF '    src/v\x0a##vso\x5btask.setvariable variable=PWN]1.ts -> src/target.ts' "$work/q.explain" ||
  fail "explain: the edge is not shown escaped: $(head -c 600 "$work/q.explain")"
grep -qF '    src/g\x0a::warning file=x::pwn.ts' "$work/q.impact" ||
  fail "impact: the dependent is not shown escaped: $(head -c 600 "$work/q.impact")"
grep -qF 'r\x1b[1m;1]%\x0a::warning x ' "$work/q.rules" ||
  fail "rules: the rule's name is not shown escaped: $(head -c 600 "$work/q.rules")"
grep -qxF 'src/e\x1b[31mred/' "$work/q.place" ||
  fail "place: the folder is not shown escaped: $(head -c 600 "$work/q.place")"
python3 - "$work/q.query--json" "${names[@]}" <<'PY' || fail "query --json: the names are not kept whole"
import json, sys
answer = json.load(open(sys.argv[1], encoding="utf-8"))
sources = {edge["from"] for edge in answer["edges"]}
assert all(f"src/{n}.ts" in sources and f"src/{n}/m.ts" in sources for n in sys.argv[2:]), sources
PY

# ---- Inputs echoed in error messages are cut, however long.
long=$(head -c 100000 /dev/zero | tr '\0' v)
echoes=(
  "snapshot --version $long"
  "import import-linter --from $long"
  "import eslint --from $long"
)
for e in "${echoes[@]}"; do
  read -r -a argv <<<"$e"
  (cd "$r" && "$bin" "${argv[@]}" </dev/null >"$out" 2>"$err"); code=$?
  [ "$code" = 3 ] || fail "${argv[*]:0:2} exited $code, wanted 3"
  size=$(wc -c <"$err")
  [ "$size" -lt 1000 ] || fail "${argv[*]:0:2} wrote $size bytes to standard error"
  grep -qF '(99,800 more characters)' "$err" || fail "${argv[*]:0:2}: no cut quote: $(head -c 400 "$err")"
done

[ "$fails" = 0 ] || { echo "$fails failure(s)" >&2; exit 1; }
echo "e2e_hostile_names: all checks passed"
