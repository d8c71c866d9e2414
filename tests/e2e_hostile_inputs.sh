#!/usr/bin/env bash
# Careless and hostile inputs through the binary, as a new user gives them: named pipes where
# .NET projects and Python sources belong, a configuration that loops in Node, folders nested
# ten thousand deep, a deleted working directory, promises and NaNs in configurations, byte-order
# marks, a damaged guard graph under the server, a git that never answers, wrong values and bad
# patterns, and inputs that would flood standard error. Every case runs under a wall-clock and an
# address-space cap, so a regression fails instead of hanging or swapping the machine.
. "$(dirname "$0")/e2e_common.sh"
export SOURCE_DATE_EPOCH=1767225600
export NO_COLOR=1
unset ARCHWARDEN_NODE
space=$((6 * 1024 * 1024 * 1024))

# run_case <name> <seconds> <folder> <args...>: runs the binary in the folder with no standard
# input under the caps; its streams go to $work/<name>.out and .err, its exit code to `code`.
run_case() {
  local name=$1 seconds=$2 dir=$3
  shift 3
  (cd "$dir" && timeout -k 2 "$seconds" prlimit --as="$space" -- "$bin" "$@" \
    </dev/null >"$work/$name.out" 2>"$work/$name.err")
  code=$?
}

# expect <name> <exit> <stderr-substring> [<stdout-substring>]: judges the last run.
expect() {
  local name=$1 want_code=$2 want_err=$3 want_out=${4:-}
  if [ "$code" = 124 ] || [ "$code" = 137 ]; then
    fail "$name: ran past its time limit"
    return 0
  fi
  [ "$code" = "$want_code" ] ||
    fail "$name: exit $code, wanted $want_code; stderr: $(head -c 600 "$work/$name.err")"
  if [ -n "$want_err" ] && ! grep -qF -- "$want_err" "$work/$name.err"; then
    fail "$name: stderr lacks '$want_err': $(head -c 600 "$work/$name.err")"
  fi
  if [ -n "$want_out" ] && ! grep -qF -- "$want_out" "$work/$name.out"; then
    fail "$name: stdout lacks '$want_out': $(head -c 600 "$work/$name.out")"
  fi
  return 0
}

# A repository of two sources, a.ts importing b.ts, and one rule against that import.
repo() {
  local dir=$work/$1
  rm -rf "$dir"; mkdir -p "$dir/src"; git -C "$dir" init -q
  printf 'import { b } from "./b";\nexport const a = b;\n' >"$dir/src/a.ts"
  printf 'export const b = 1;\n' >"$dir/src/b.ts"
  echo "$dir"
}
rule_yaml='forbidden:
  - {name: no-a-to-b, severity: error, from: {path: "^src/a"}, to: {path: "^src/b"}}
'
rule_js='{ forbidden: [{ name: "no-a-to-b", severity: "error", from: { path: "^src/a" }, to: { path: "^src/b" } }] }'
bom=$(printf '\xef\xbb\xbf')

# --- Named pipes and devices where .NET projects are listed, and where Python sources lie.
r=$work/dotnet-pipe
mkdir -p "$r"
cat >"$r/X.sln" <<'SLN'
Microsoft Visual Studio Solution File, Format Version 12.00
Project("{FAE04EC0-301F-11D3-BF4B-00C04F79EFBC}") = "A", "A.csproj", "{11111111-1111-1111-1111-111111111111}"
EndProject
SLN
printf 'namespace A { public class C {} }\n' >"$r/C.cs"
# The project is passed over with a warning that names it once; the run goes on.
dotnet_rows=(
  "dotnet-fifo|mkfifo|a named pipe"
  "dotnet-zero|ln -s /dev/zero|a character device"
)
for row in "${dotnet_rows[@]}"; do
  IFS='|' read -r name make kind <<<"$row"
  rm -f "$r/A.csproj"
  $make "$r/A.csproj"
  run_case "$name" 20 "$r" cruise --no-config --mode source --allow-approximate-gate .
  expect "$name" 0 "warning: $r/A.csproj: not a regular file ($kind)"
  grep -qF "A.csproj: $r" "$work/$name.err" && fail "$name: the project is named twice"
done

r=$(repo python-pipe)
: >"$r/pyproject.toml"
printf 'import b\n' >"$r/src/a.py"
printf 'x = 1\n' >"$r/src/b.py"
mkfifo "$r/src/pipe.py"
run_case python-fifo 20 "$r" cruise --no-config src -T json
expect python-fifo 0 "warning: src/pipe.py: not read: this is a named pipe, not a regular file" '"source": "src/a.py"'

# --- A JavaScript configuration run by Node: the sandbox's time and memory limits hold, and the
# Node child never outlives the run that started it.
if ! command -v node >/dev/null 2>&1; then
  fail "node is needed for the --config-via-node cases"
fi
r=$(repo node-limits)
printf 'while (true) {}\n' >"$r/loop-marker-$$.cjs"
printf 'const a = []; while (true) a.push(new Array(1e6).fill(1));\n' >"$r/memory.cjs"
printf 'const s = "x".repeat(1 << 20); for (;;) require("fs").writeSync(1, s);\n' >"$r/chatty.cjs"
node_rows=(
  "node-loop|loop-marker-$$.cjs|did not finish within the 5-second limit and was stopped"
  "node-memory|memory.cjs|node ran out of the 128 MiB of memory a configuration may take"
  "node-output|chatty.cjs|node printed more than the 256 MiB a configuration may take"
)
for row in "${node_rows[@]}"; do
  IFS='|' read -r name file want <<<"$row"
  started=$(date +%s)
  run_case "$name" 30 "$r" cruise --config-via-node -c "$file" src
  expect "$name" 3 "$want"
  [ $(($(date +%s) - started)) -le 20 ] || fail "$name: took $(($(date +%s) - started)) s"
done
# The run is ended from outside, politely and not: its Node child goes with it.
for sig in TERM KILL; do
  (cd "$r" && timeout -s "$sig" 2 "$bin" cruise --config-via-node -c "loop-marker-$$.cjs" src \
    </dev/null >/dev/null 2>&1) 2>/dev/null
  sleep 1
  if pgrep -f "loop-marker-$$" >/dev/null; then
    fail "node outlived an archwarden ended by SIG$sig"
  fi
done

# --- Ten thousand nested folders holding one source: the walk stays linear in the depth.
r=$(repo deep)
python3 - "$r/src" <<'PY'
import os, sys
os.chdir(sys.argv[1])
for _ in range(10000):
    os.mkdir("d")
    os.chdir("d")
with open("x.ts", "w") as f:
    f.write("export const x = 1;\n")
PY
peak=$(cd "$r" && timeout -k 2 60 prlimit --as="$space" -- python3 -c '
import resource, subprocess, sys
with open(sys.argv[1], "wb") as out, open(sys.argv[2], "wb") as err:
    code = subprocess.run(sys.argv[3:], stdin=subprocess.DEVNULL, stdout=out, stderr=err).returncode
print(code, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
' "$work/deep.out" "$work/deep.err" "$bin" cruise --no-config src -T json)
code=${peak%% *}
expect deep 0 "not walked: the folder's path is longer than the 4095 bytes the system takes in a path" '"source": "src/a.ts"'
[ "${peak##* }" -le "$(scaled_kib $((200 * 1024)))" ] || fail "deep: peak ${peak##* } KiB, past 200 MiB"
python3 - "$work/deep.out" <<'PY' || fail "deep: the folders within the path limit are not walked"
import json, sys
doc = json.load(open(sys.argv[1]))
deepest = max(m["source"].count("/") for m in doc["modules"])
assert deepest == 1, deepest  # no source lies within the walked levels but a.ts and b.ts
PY

# --- A C# test file of 20 MB of empty classes: the archunit import holds one piece's syntax
# tree at a time and a small record per class, under ten times the file in all, and reads every
# class (a rule names the first and the last).
r=$work/huge-cs
mkdir -p "$r/tests" "$r/.git"
python3 - "$r/tests/Big.cs" <<'PY' >"$work/huge-cs.last"
import sys
with open(sys.argv[1], "w") as out:
    out.write("using ArchUnitNET.Domain;\nusing ArchUnitNET.Loader;\n"
              "using static ArchUnitNET.Fluent.ArchRuleDefinition;\n")
    size, i, lines = 0, 0, []
    while size < 20_000_000:
        line = "class C%d {}\n" % i
        lines.append(line)
        size += len(line)
        i += 1
    out.write("".join(lines))
    out.write("public class Rules {\n"
              "  static readonly Architecture A = new ArchLoader().LoadAssemblies().Build();\n"
              "  [Fact] public void T() {\n"
              "    Types().That().Are(typeof(C%d)).Should().NotDependOnAny(typeof(C0)).Check(A);\n"
              "  }\n}\n" % (i - 1))
print("C%d" % (i - 1))
PY
cs_size=$(wc -c <"$r/tests/Big.cs")
peak=$(cd "$r" && timeout -k 2 120 prlimit --as="$space" -- python3 -c '
import resource, subprocess, sys
with open(sys.argv[1], "wb") as out, open(sys.argv[2], "wb") as err:
    code = subprocess.run(sys.argv[3:], stdin=subprocess.DEVNULL, stdout=out, stderr=err).returncode
print(code, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
' "$work/huge-cs.out" "$work/huge-cs.err" "$bin" import archunit tests)
code=${peak%% *}
expect huge-cs 0 "" "1 rule chains read: 1 imported"
grep -qF "are: [$(cat "$work/huge-cs.last")]" "$work/huge-cs.out" &&
  grep -qF "notDependOnAny: [C0]" "$work/huge-cs.out" ||
  fail "huge-cs: the rule does not name the first and last classes: $(head -c 1200 "$work/huge-cs.out")"
[ "${peak##* }" -le "$(scaled_kib $((cs_size * 10 / 1024)))" ] ||
  fail "huge-cs: peak ${peak##* } KiB for a file of $cs_size bytes, past ten times its size"

# --- A working directory removed under the run: every command answers at once, before it
# reads "." (which would then be the top of the file system); only help and version texts,
# which need no folder, are given. A value that looks like `--version` is no version request.
while IFS='|' read -r name want_code want_err args; do
  r=$work/$name
  mkdir -p "$r"
  # shellcheck disable=SC2086
  (cd "$r" && rmdir "$r" && timeout 2 "$bin" $args </dev/null >"$work/$name.out" 2>"$work/$name.err")
  code=$?
  expect "$name" "$want_code" "$want_err"
done <<'ROWS'
gone|2|archwarden: the working directory no longer exists|cruise .
gone-snapshot|2|archwarden: the working directory no longer exists|snapshot --version v1 .
gone-snapshot-V|2|archwarden: the working directory no longer exists|cruise -V .
gone-version|0||--version
gone-help|0||snapshot --help
ROWS

# --- Configurations: a promise as the export, NaN and infinity, byte-order marks.
r=$(repo config-values)
printf 'export default Promise.resolve(%s);\n' "$rule_js" >"$r/promise.mjs"
printf 'export default new Promise(() => {});\n' >"$r/never.mjs"
printf 'module.exports = Promise.resolve(%s);\n' "$rule_js" >"$r/promise.cjs"
printf 'options:\n  maxDepth: .nan\n' >"$r/nan.yaml"
printf 'options:\n  maxDepth: -.inf\n' >"$r/inf.yaml"
printf 'forbidden:\n  - {name: r, severity: error, from: {path: "^src"}, to: {path: [a, !!float .NaN]}}\n' >"$r/nan-list.yaml"
printf '[options]\nmaxDepth = nan\n' >"$r/nan.toml"
printf '%s%s' "$bom" "$rule_yaml" >"$r/bom.yaml"
printf '%s{"forbidden": [{"name": "no-a-to-b", "severity": "error", "from": {"path": "^src/a"}, "to": {"path": "^src/b"}}]}\n' "$bom" >"$r/bom.json"
printf '%s[[forbidden]]\nname = "no-a-to-b"\nseverity = "error"\nfrom = { path = "^src/a" }\nto = { path = "^src/b" }\n' "$bom" >"$r/bom.toml"
printf '%smodule.exports = %s;\n' "$bom" "$rule_js" >"$r/bom.cjs"
printf '%sexport default %s;\n' "$bom" "$rule_js" >"$r/bom.mjs"
printf 'options:\n  maxDepth: abc\n' >"$r/depth-text.yaml"
printf 'forbidden:\n  - {name: r, severity: error, from: {path: 5}, to: {}}\n' >"$r/path-number.yaml"
printf 'forbidden:\n  - {name: r, severity: 5, from: {path: "^src"}, to: {}}\n' >"$r/severity-number.yaml"
printf 'forbidden:\n  - {name: r, severity: fatal, from: {path: "^src"}, to: {}}\n' >"$r/severity-word.yaml"
printf 'required:\n  - {name: r, severity: error, expires: 2026-13-01, module: {path: "^src"}, to: {}}\n' >"$r/expires-date.yaml"
printf 'forbidden:\n  - {name: r, comment: [a], from: {path: "^src"}, to: {}}\n' >"$r/comment-list.yaml"
printf 'forbidden:\n  - {name: r, allowEmpty: "yes", from: {path: "^src"}, to: {}}\n' >"$r/allow-empty.yaml"
printf 'rules:\n  elements:\n    - {name: e, severity: 5, select: {kind: type}, should: {}}\n' >"$r/element-severity.yaml"
printf 'languages:\n  dotnet: {mode: fast}\n' >"$r/dotnet-mode.yaml"
printf 'languages:\n  dotnet: {solution: 5}\n' >"$r/dotnet-solution.yaml"
printf 'languages:\n  dotnet: {solutions: [a.sln]}\n' >"$r/dotnet-key.yaml"
printf 'languages:\n  dotnet: 5\n' >"$r/dotnet-number.yaml"
printf 'languages:\n  python: {roots: src}\n' >"$r/python-roots.yaml"
printf '[languages.python]\nversion = 3\n' >"$r/python-version.toml"
printf 'module.exports = {\n  forbidden: [\n    { name: "x" severity: "error" },\n  ],\n};\n' >"$r/syntax.cjs"
printf 'export default {\n  forbidden: [\n    { name: "x" severity: "error" },\n  ],\n};\n' >"$r/syntax.mjs"
config_rows=(
  # name | arguments | exit | stderr substring
  "promise-mjs|-c promise.mjs src|1|"
  "promise-cjs|-c promise.cjs src|1|"
  "promise-mjs-node|--config-via-node -c promise.mjs src|1|"
  "promise-never|-c never.mjs src|3|the configuration gave a promise that never settles"
  "nan-yaml|-c nan.yaml src|3|\`options.maxDepth\`: \`.nan\` is not a number a configuration can hold"
  "inf-yaml|-c inf.yaml src|3|\`options.maxDepth\`: \`-.inf\` is not a number a configuration can hold"
  "nan-yaml-list|-c nan-list.yaml src|3|\`forbidden[0].to.path[1]\`: \`.NaN\` is not a number a configuration can hold"
  "nan-toml|-c nan.toml src|3|\`options.maxDepth\`: \`nan\` is not a number a configuration can hold"
  "bom-yaml|-c bom.yaml src|1|"
  "bom-json|-c bom.json src|1|"
  "bom-toml|-c bom.toml src|1|"
  "bom-cjs|-c bom.cjs src|1|"
  "bom-mjs|-c bom.mjs src|1|"
  "bom-mjs-node|--config-via-node -c bom.mjs src|1|"
  "maxdepth-text|-c depth-text.yaml src|3|\`options.maxDepth\`: a whole number from 0 to 255, not the string \"abc\""
  "path-number|-c path-number.yaml src|3|\`forbidden[0].from.path\`: a regular expression or a list of them, not the number 5"
  "severity-number|-c severity-number.yaml src|3|\`forbidden[0].severity\`: one of ignore, info, warn, error, not the number 5"
  "severity-word|-c severity-word.yaml src|3|\`forbidden[0].severity\`: one of ignore, info, warn, error, not the string \"fatal\""
  "expires-date|-c expires-date.yaml src|3|\`required[0].expires\`: a date, YYYY-MM-DD, not the string \"2026-13-01\""
  "comment-list|-c comment-list.yaml src|3|\`forbidden[0].comment\`: a text, not a list"
  "allow-empty|-c allow-empty.yaml src|3|\`forbidden[0].allowEmpty\`: true or false, not the string \"yes\""
  "element-severity|-c element-severity.yaml src|3|\`rules.elements[e].severity\`: one of ignore, info, warn, error, not the number 5"
  "dotnet-mode|-c dotnet-mode.yaml src|3|\`languages.dotnet.mode\`: one of compiled, source, not the string \"fast\""
  "dotnet-solution|-c dotnet-solution.yaml src|3|\`languages.dotnet.solution\`: a text, not the number 5"
  "dotnet-key|-c dotnet-key.yaml src|3|\`languages.dotnet.solutions\` is not a key here; the keys here are solution, configuration,"
  "dotnet-number|-c dotnet-number.yaml src|3|\`languages.dotnet\`: an object, not the number 5"
  "python-roots|-c python-roots.yaml src|3|\`languages.python.roots\`: a list, not the string \"src\""
  "python-version-toml|-c python-version.toml src|3|\`languages.python.version\`: a text, not the number 3"
  "js-syntax|-c syntax.cjs src|3|syntax.cjs:3:17: expecting '}'"
  "js-syntax-mjs|-c syntax.mjs src|3|syntax.mjs:3:17: expecting '}'"
)
for row in "${config_rows[@]}"; do
  IFS='|' read -r name arguments want_code want_err <<<"$row"
  # shellcheck disable=SC2086
  run_case "$name" 30 "$r" cruise -T err $arguments
  expect "$name" "$want_code" "$want_err"
  if [ "$want_code" = 1 ]; then
    grep -qF "no-a-to-b: src/a.ts → src/b.ts" "$work/$name.out" ||
      fail "$name: the rule does not apply: $(head -c 400 "$work/$name.out")"
  fi
done
# A syntax error names its file once, at its place.
for name in js-syntax js-syntax-mjs; do
  [ "$(grep -o 'syntax.[cm]js' "$work/$name.err" | wc -l)" = 1 ] ||
    fail "$name: the file is named more than once: $(cat "$work/$name.err")"
done

# --- Sources that begin with a byte-order mark keep their first import, at its place.
r=$(repo bom-sources)
printf '%simport { b } from "./b";\nexport const a = b;\n' "$bom" >"$r/src/a.ts"
printf '%sconst b = require("./b");\nmodule.exports = b;\n' "$bom" >"$r/src/j.js"
: >"$r/pyproject.toml"
printf '%simport q\n' "$bom" >"$r/src/p.py"
printf 'x = 1\n' >"$r/src/q.py"
run_case bom-sources 30 "$r" cruise --no-config src -T json
expect bom-sources 0 "" '"source": "src/a.ts"'
python3 - "$work/bom-sources.out" <<'PY' || fail "bom-sources: a first import is lost or misplaced"
import json, sys
doc = json.load(open(sys.argv[1]))
deps = {m["source"]: m["dependencies"] for m in doc["modules"]}
# The places are as an editor shows them, the mark taking no column.
for source, target, column in [("src/a.ts", "src/b.ts", 1), ("src/j.js", "src/b.ts", 11),
                               ("src/p.py", "src/q.py", 8)]:
    found = [d for d in deps[source] if d["resolved"] == target]
    assert found, (source, deps[source])
    if "line" in found[0]:
        assert (found[0]["line"], found[0]["column"]) == (1, column), (source, found[0])
PY

# --- The server answers from a damaged guard graph as the command does: it rebuilds.
r=$(repo serve-guard)
printf '%s' "$rule_yaml" >"$r/archwarden.yaml"
mkdir -p "$r/.graph/guard"
printf '{ broken' >"$r/.graph/guard/graph.json"
run_case can-import-guard 30 "$r" can-import src/a.ts src/b.ts
expect can-import-guard 1 "" "no-a-to-b"
printf '%s' "$rule_yaml" >"$r/archwarden.yaml"
printf '{ broken' >"$r/.graph/guard/graph.json"
call='{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"can_import","arguments":{"from":"src/a.ts","to":"src/b.ts"}}}'
(cd "$r" && printf '%s\n%s\n' "$call" "$call" | timeout 30 "$bin" serve --mcp >"$work/serve.out" 2>"$work/serve.err")
code=$?
[ "$code" = 0 ] || fail "serve: exit $code: $(head -c 400 "$work/serve.err")"
[ "$(grep -c 'no-a-to-b' "$work/serve.out")" = 2 ] ||
  fail "serve: can_import does not answer from a damaged guard graph: $(head -c 600 "$work/serve.out")"
grep -qF "is not a cruise result" "$work/serve.out" && fail "serve: the damaged graph fails a call"

# --- A git that never answers: a named pipe where git's index or HEAD belongs blocks every git
# that reads it. Each git-using command answers as it does beside a sound git (or refuses)
# within its limit, well above git's deadline of 30 s, saying only that git did not answer; and
# no process of ours, a keeping after the answer or a git it started, is left 5 s after that.
git_rows=(
  "cruise --cache|cruise src --cache -T json"
  "summary|summary"
  "can-import|can-import src/a.ts src/b.ts"
  "explain|explain no-a-to-b"
  "rules|rules"
  "impact|impact src/b.ts"
)
git_limit=75
# git_runs <kind>: every row in the repository git-<kind>, side by side, in the background.
git_runs() {
  local r=$work/git-$1 row name argv
  for row in "${git_rows[@]}"; do
    name=${row%%|*}; read -ra argv <<<"${row#*|}"
    (cd "$r" && timeout -k 2 "$git_limit" "$bin" "${argv[@]}" </dev/null \
      >"$work/git-$1-$name.out" 2>"$work/git-$1-$name.err"
     echo $? >"$work/git-$1-$name.code") &
  done
}
for blocked in sound index HEAD; do
  r=$(repo "git-$blocked")
  printf '%s' "$rule_yaml" >"$r/archwarden.yaml"
  git -C "$r" add -A && git -C "$r" -c user.email=t@t -c user.name=t commit -qm one ||
    fail "git-$blocked: git set-up"
done
git_runs sound
wait
rm "$work/git-index/.git/index" "$work/git-HEAD/.git/HEAD"
mkfifo "$work/git-index/.git/index" "$work/git-HEAD/.git/HEAD"
git_started=$SECONDS
git_runs index
git_runs HEAD
wait
for blocked in sound index HEAD; do
  r=$work/git-$blocked
  for row in "${git_rows[@]}"; do
    name=${row%%|*}
    code=$(cat "$work/git-$blocked-$name.code")
    case $code in 124 | 137) fail "git-$blocked $name: ran past its limit of $git_limit s"; continue ;; esac
    [ "$blocked" = sound ] && continue
    [ "$code" = "$(cat "$work/git-sound-$name.code")" ] ||
      fail "git-$blocked $name: exit $code: $(head -c 400 "$work/git-$blocked-$name.err")"
    # The answers name their repository's folder, the rest is alike.
    [ "$(sed "s|$r|REPO|g" "$work/git-$blocked-$name.out")" = \
      "$(sed "s|$work/git-sound|REPO|g" "$work/git-sound-$name.out")" ] ||
      fail "git-$blocked $name: another answer: $(head -c 300 "$work/git-$blocked-$name.out")"
    grep -vqE "^warning: git did not answer within 30 s: git .*; the run goes on without git's view$" \
      "$work/git-$blocked-$name.err" &&
      fail "git-$blocked $name: stderr: $(head -c 400 "$work/git-$blocked-$name.err")"
  done
  [ "$blocked" = sound ] && continue
  # Every process whose folder lies in the repository: ours, and the git they started.
  python3 - "$r" $((git_started + git_limit + 5 - SECONDS)) "$work/left" <<'PY' ||
import os, sys, time
folder, seconds, report = os.path.realpath(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
deadline = time.time() + max(seconds, 0)
def left():
    found = []
    for pid in os.listdir("/proc"):
        try:
            cwd = os.readlink(f"/proc/{pid}/cwd")
            if cwd == folder or cwd.startswith(folder + "/"):
                found.append(open(f"/proc/{pid}/cmdline", "rb").read().replace(b"\0", b" ").decode())
        except (OSError, ValueError):
            continue
    return found
while left() and time.time() < deadline:
    time.sleep(0.1)
with open(report, "w") as out:
    out.write("; ".join(left()))
sys.exit(1 if left() else 0)
PY
    fail "git-$blocked: processes left: $(cat "$work/left")"
  rm -f "$r/.git/$blocked"
done

# --- Bad patterns on the command line are configuration errors naming the option.
r=$(repo patterns)
pattern_rows=(
  "-I|[|--include-only: pattern \`[\` is not a valid regular expression"
  "--focus|(((((|--focus: pattern \`(((((\` is not a valid regular expression"
  "-X|(?<|--do-not-follow: pattern \`(?<\`"
  "-x|a{2,1}|--exclude: pattern \`a{2,1}\`"
  "--reaches|*|--reaches: pattern \`*\`"
)
for row in "${pattern_rows[@]}"; do
  IFS='|' read -r option pattern want <<<"$row"
  run_case "pattern$option" 20 "$r" cruise --no-config src "$option" "$pattern"
  expect "pattern$option" 3 "$want"
done

# --- Echoed inputs are cut, and runs of one message are counted.
long=$(printf 'a%.0s' $(seq 1 10000))
printf 'forbidden:\n  - {name: r, severity: error, from: {path: "(%s"}, to: {}}\n' "$long" >"$r/long.yaml"
run_case long-pattern 20 "$r" cruise -c long.yaml src
expect long-pattern 3 "$(printf 'a%.0s' $(seq 1 199))…"
[ "$(wc -c <"$work/long-pattern.err")" -lt 2000 ] ||
  fail "long-pattern: $(wc -c <"$work/long-pattern.err") bytes of stderr"
printf '%s' "$rule_yaml" >"$r/archwarden.yaml"
commas=$(printf ',%.0s' $(seq 1 20000))
run_case many-commas 20 "$r" decisions new --title T --rules "x$commas"
expect many-commas 3 'no rule `x`'
[ "$(wc -c <"$work/many-commas.err")" -lt 2000 ] ||
  fail "many-commas: $(wc -c <"$work/many-commas.err") bytes of stderr"
python3 - "$r/vacuous.yaml" <<'PY'
import sys
with open(sys.argv[1], "w") as f:
    f.write("forbidden:\n")
    for i in range(5000):
        f.write('  - {name: v%05d, severity: error, from: {path: "^nowhere%05d"}, to: {}}\n' % (i, i))
PY
run_case vacuous 60 "$r" cruise -c vacuous.yaml src
expect vacuous 0 'warning: … and 4,990 more vacuous rules'
grep -qF 'rule `v00009` is vacuous' "$work/vacuous.err" || fail "vacuous: the first ten are named"
grep -qF 'rule `v00010` is vacuous' "$work/vacuous.err" && fail "vacuous: the eleventh is named"

# --- A decision titled at length: the file name is cut, the title kept whole.
title=$(printf 'Word %.0s' $(seq 1 2000))
run_case long-title 20 "$r" decisions new --title "$title" --rules no-a-to-b
expect long-title 0 ""
record=$(ls "$r/docs/adr/" | grep '^0001-')
[ "${#record}" -le 100 ] || fail "long-title: the file name has ${#record} bytes"
grep -qF "# ADR-0001: ${title}" "$r/docs/adr/$record" || fail "long-title: the title is not whole"

# --- A folder or prefix printed once.
r=$work/two-solutions
mkdir -p "$r"
cp "$work/dotnet-pipe/X.sln" "$r/App.sln"
printf '<Solution>\n  <Project Path="A.csproj" />\n</Solution>\n' >"$r/App.slnx"
printf 'languages:\n  dotnet: {}\n' >"$r/archwarden.yaml"
run_case two-solutions 20 "$r" cruise .
expect two-solutions 2 "archwarden cruise: $r: more than one solution"
grep -qF "$r: $r:" "$work/two-solutions.err" && fail "two-solutions: the folder is named twice"
printf 'languages:\n  dotnet: {solution: App.sln, excludeProjects: "("}\n' >"$r/archwarden.yaml"
run_case exclude-projects 20 "$r" cruise .
expect exclude-projects 3 "archwarden cruise: invalid configuration: \`languages.dotnet.excludeProjects\`: \`(\` is not a valid pattern: missing ): ("
grep -qF "$r:" "$work/exclude-projects.err" && fail "exclude-projects: the folder leads the message"
[ "$(grep -o 'archwarden cruise:' "$work/exclude-projects.err" | wc -l)" -le 1 ] ||
  fail "exclude-projects: the prefix is doubled: $(cat "$work/exclude-projects.err")"

r=$(repo babel)
printf '{ broken' >"$r/.babelrc.json"
printf 'options:\n  babelConfig:\n    fileName: .babelrc.json\n' >"$r/archwarden.yaml"
run_case babel-config 20 "$r" cruise src
expect babel-config 2 "archwarden cruise: $r/.babelrc.json: babelConfig: not valid JSON"
[ "$(grep -o "$r/.babelrc.json" "$work/babel-config.err" | wc -l)" = 1 ] ||
  fail "babel-config: the file is named more than once: $(cat "$work/babel-config.err")"

if [ "$fails" -ne 0 ]; then
  echo "$fails hostile-input check(s) failed" >&2
  exit 1
fi
echo "hostile-input checks passed"
