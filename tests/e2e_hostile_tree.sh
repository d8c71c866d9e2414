#!/usr/bin/env bash
# Hostile and careless trees and streams through the built binary: named pipes, devices and
# links out of the repository where sources, configurations and saved results are read, links
# that fan out, binary data named like a source, file names holding terminal escapes, a closed
# standard input, read-only and half-written outputs, and a run out of memory. Every case runs
# under a wall-clock and an address-space cap, so a regression fails instead of hanging or
# swapping the machine.
. "$(dirname "$0")/e2e_common.sh"
export SOURCE_DATE_EPOCH=1767225600
export NO_COLOR=1

# The caps of one case: seconds of wall clock, and bytes of address space (the allocator and the
# thread pool reserve address space well beyond what they touch).
secs=20
space=$((6 * 1024 * 1024 * 1024))

# capped <folder> <args...>: runs the binary in the folder under the caps, standard input
# empty; `code` is its exit status (124 when the clock ran out).
capped() {
  local dir=$1; shift
  (cd "$dir" && timeout -k 2 "$secs" prlimit --as="$space" -- "$bin" "$@" </dev/null >"$out" 2>"$err")
  code=$?
}
# capped_closed <folder> <args...>: the same with standard input closed.
capped_closed() {
  local dir=$1; shift
  (cd "$dir" && timeout -k 2 "$secs" prlimit --as="$space" -- "$bin" "$@" <&- >"$out" 2>"$err")
  code=$?
}

# check <name> <exit> <stdout-substring> <stderr-substring>: judges the last run; an empty
# substring asks for nothing of that stream.
check() {
  local name=$1 want_code=$2 want_out=$3 want_err=$4
  [ "$code" = "$want_code" ] || fail "$name: exit $code, wanted $want_code; stderr: $(head -c 600 "$err")"
  if [ -n "$want_out" ]; then
    grep -qF -- "$want_out" "$out" || fail "$name: stdout lacks '$want_out': $(head -c 600 "$out")"
  fi
  if [ -n "$want_err" ]; then
    grep -qF -- "$want_err" "$err" || fail "$name: stderr lacks '$want_err': $(head -c 600 "$err")"
  fi
  return 0
}
lacks() { grep -qF -- "$2" "$out" "$err" && fail "$1: the output shows '$2'"; return 0; }

# A repository of two sources, a.ts importing b.ts.
repo() {
  local dir=$work/$1
  rm -rf "$dir"; mkdir -p "$dir/src"; : >"$dir/.git-root"
  printf "import { b } from './b';\nexport const a = b;\n" >"$dir/src/a.ts"
  printf "export const b = 1;\n" >"$dir/src/b.ts"
  echo "$dir"
}

# --- The source tree: entries that are not regular files are never opened or read.
r=$(repo fifo)
mkfifo "$r/src/pipe.ts"
capped "$r" cruise --no-config src -T json
check "a named pipe in the tree" 0 '"source": "src/a.ts"' "warning: src/pipe.ts: not read: this is a named pipe, not a regular file"
lacks "a named pipe in the tree" '"source": "src/pipe.ts"'

r=$(repo devices)
ln -s /dev/zero "$r/src/zero.ts"
ln -s /dev/urandom "$r/src/random.js"
capped "$r" cruise --no-config src -T json
check "links to devices" 0 '"source": "src/b.ts"' "warning: src/zero.ts: not read: this is a character device, not a regular file"
check "links to devices" 0 "" "warning: src/random.js: not read: this is a character device, not a regular file"

r=$(repo root-pipe)
mkfifo "$r/src/named.ts"
capped "$r" cruise --no-config src/a.ts src/named.ts -T json
check "a named pipe named as a root" 0 '"source": "src/a.ts"' "warning: src/named.ts: not read: this is a named pipe, not a regular file"

r=$(repo outside)
ln -s /etc/passwd "$r/src/pw.ts"
capped "$r" cruise --no-config src -T json
check "a file link out of the repository" 0 '"source": "src/a.ts"' "warning: src/pw.ts: not walked: this file is a link to /etc/passwd, which lies outside the repository; name it as a root to extract it"
lacks "a file link out of the repository" "etc/passwd\""
# A link to a file inside the repository is still read, under its own name.
ln -s b.ts "$r/src/c.ts"
capped "$r" cruise --no-config src -T json
check "a file link inside the repository" 0 '"source": "src/c.ts"' ""

# --- Links that fan out: l<i>/a and l<i>/b both lead to l<i+1>, 2^22 paths to the last folder.
r=$(repo fan)
for i in $(seq 0 22); do mkdir -p "$r/src/l$i"; echo "export const v$i = $i;" >"$r/src/l$i/m.ts"; done
for i in $(seq 0 21); do ln -s "../l$((i + 1))" "$r/src/l$i/a"; ln -s "../l$((i + 1))" "$r/src/l$i/b"; done
capped "$r" cruise --no-config src -T json
check "links that fan out" 0 '"source": "src/l0/m.ts"' "is reached through more than 16 different link paths; it is walked under the first 16 only"
[ "$(grep -c 'reached through more than' "$err")" = 1 ] || fail "links that fan out: one warning, not $(grep -c 'reached through more than' "$err")"
grep -qF '"source": "src/l0/a/m.ts"' "$out" || fail "links that fan out: below the bound a link path is walked"

# --- Binary data named like a source: a NUL byte early, or a size past 16 MiB.
r=$(repo binary)
{ printf 'G\0\0\x10'; head -c 100000 /dev/urandom; } >"$r/src/video.ts"
truncate -s 17M "$r/src/huge.ts"
printf "import './video';\nimport './huge';\nexport {};\n" >"$r/src/uses.ts"
capped "$r" cruise --no-config src -T json
check "binary data" 0 '"source": "src/video.ts"' "warning: src/video.ts: not read: a NUL byte in its first 8 KiB marks it as binary data, not source"
check "a source past the size limit" 0 "" "warning: src/huge.ts: not read: it holds 17825792 bytes, more than the 16 MiB a source may hold"
[ "$(grep -c 'src/video.ts: not read' "$err")" = 1 ] || fail "binary data: one warning for a file reached twice"

# The size limit is a setting: options.maxSourceFileSize lowers it (a limit that is no whole
# number of MiB is named in bytes), 0 lifts it, and optionsUsed shows a limit that is set (as it
# leaves out a maxDepth of 0).
r=$(repo size-setting)
head -c 2000 /dev/zero | tr '\0' ' ' >"$r/src/wide.ts"
echo "import './c';" >>"$r/src/wide.ts"
echo "export const c = 1;" >"$r/src/c.ts"
printf "import './wide';\nexport {};\n" >"$r/src/uses.ts"
size_cases=(
  "1000|0|\"maxSourceFileSize\": 1000|warning: src/wide.ts: not read: it holds 2014 bytes, more than the 1000 bytes a source may hold (options.maxSourceFileSize sets the limit)"
  "1048576|0|\"maxSourceFileSize\": 1048576|"
  "0|0||"
)
for row in "${size_cases[@]}"; do
  IFS='|' read -r limit want_code want_out want_err <<<"$row"
  printf 'options:\n  maxSourceFileSize: %s\n' "$limit" >"$r/archwarden.yaml"
  capped "$r" cruise src -T json
  check "maxSourceFileSize $limit" "$want_code" "$want_out" "$want_err"
  if [ -z "$want_err" ]; then
    # Read below the limit: only wide.ts depends on c.ts.
    lacks "maxSourceFileSize $limit" "src/wide.ts: not read"
    grep -qF '"resolved": "src/c.ts"' "$out" || fail "maxSourceFileSize $limit: wide.ts is read"
  fi
done
printf 'options:\n  maxSourceFileSize: -1\n' >"$r/archwarden.yaml"
capped "$r" cruise src -T json
check "maxSourceFileSize below 0" 3 "" "invalid value: integer \`-1\`, expected u32"
rm "$r/archwarden.yaml"

# --- Configurations and saved results read only from regular files.
r=$(repo config)
mkfifo "$r/pipe.yaml" "$r/graph.json"
ln -s /dev/zero "$r/zero.json"
capped "$r" cruise -c /dev/zero src
check "-c /dev/zero" 3 "" "not a regular file (a character device)"
capped "$r" cruise -c pipe.yaml src
check "-c a named pipe" 3 "" "not a regular file (a named pipe)"
capped "$r" cruise --no-config --graph zero.json
check "--graph a link to /dev/zero" 2 "" "cannot read the graph $r/zero.json: not a regular file (a character device)"
capped "$r" cruise --no-config --graph graph.json
check "--graph a named pipe" 2 "" "cannot read the graph $r/graph.json: not a regular file (a named pipe)"

# --- Compiled .NET mode: a named pipe or a device where a project's built assembly belongs.
r=$work/dotnet
mkdir -p "$r/Shop.Data/bin/Debug/net8.0"
cat >"$r/Shop.sln" <<'SLN'
Microsoft Visual Studio Solution File, Format Version 12.00
Project("{FAE04EC0-301F-11D3-BF4B-00C04F79EFBC}") = "Shop.Data", "Shop.Data\Shop.Data.csproj", "{11111111-1111-1111-1111-111111111111}"
EndProject
SLN
printf '<Project Sdk="Microsoft.NET.Sdk">\n  <PropertyGroup>\n    <TargetFramework>net8.0</TargetFramework>\n  </PropertyGroup>\n</Project>\n' \
  >"$r/Shop.Data/Shop.Data.csproj"
printf 'namespace Shop.Data { public class Order {} }\n' >"$r/Shop.Data/Order.cs"
dll=$r/Shop.Data/bin/Debug/net8.0/Shop.Data.dll
# Either is passed over as an unbuilt assembly is, never opened: with no other project the run
# ends at once, as it does before a first build.
mkfifo "$dll"
capped "$r" cruise --no-config . -T json
check "a named pipe as a built assembly" 2 "" "archwarden cruise: no built assemblies for $r/Shop.sln"
rm "$dll"; ln -s /dev/zero "$dll"
capped "$r" cruise --no-config . -T json
check "/dev/zero as a built assembly" 2 "" "archwarden cruise: no built assemblies for $r/Shop.sln"

# --- A configuration expected on standard input that is closed or empty.
r=$(repo stdin)
capped_closed "$r" cruise -c - src
check "-c - with standard input closed" 3 "" "archwarden cruise: cannot read -: standard input is closed or empty"
capped "$r" cruise -c - src
check "-c - with standard input empty" 3 "" "archwarden cruise: cannot read -: standard input is closed or empty"

# --- Terminal escapes in file names reach the console as visible text.
r=$(repo escapes)
esc=$(printf '\033')
printf "import './b';\n" >"$r/src/x${esc}[31mred.ts"
printf "import './b';\n" >"$r/src/t${esc}]0;owned$(printf '\a').ts"
cat >"$r/archwarden.yaml" <<'EOF'
forbidden:
  - name: no-b
    severity: error
    from: {path: "^src/[xt]"}
    to: {path: "^src/b\\.ts$"}
EOF
for t in err err-long text; do
  capped "$r" cruise src -T "$t"
  grep -q "$esc" "$out" && fail "$t: an escape character reached the output"
  grep -qF 'src/x\x1b[31mred.ts' "$out" || fail "$t: the name is shown with its escape made visible: $(head -c 400 "$out")"
  grep -qF 'src/t\x1b]0;owned\x07.ts' "$out" || fail "$t: the title sequence is shown visibly: $(head -c 400 "$out")"
done

# --- Outputs: a read-only file is not replaced, and a killed run's temporary files are swept.
r=$(repo outputs)
echo "kept" >"$r/ro.json"; chmod 444 "$r/ro.json"
capped "$r" cruise --no-config src -T json -f ro.json
check "a read-only output" 2 "" "cannot write $r/ro.json: Permission denied: the file is read-only"
[ "$(cat "$r/ro.json")" = kept ] || fail "a read-only output keeps its content"
# The superuser passes a permission check, so the test also holds when run as root: the mode
# alone refuses.
echo "partial" >"$r/r.json.99999999.abcdef.tmp"
echo "live" >"$r/r.json.$$.ghijkl.tmp"
capped "$r" cruise --no-config src -T json -f r.json
check "a write beside a dead run's leftovers" 0 "" ""
[ -e "$r/r.json.99999999.abcdef.tmp" ] && fail "the temporary file of a dead process is removed"
[ -e "$r/r.json.$$.ghijkl.tmp" ] || fail "the temporary file of a live process is left alone"
grep -qF '"source": "src/a.ts"' "$r/r.json" || fail "the output is written"

# --- A huge source of import lines is read within ten times its size: its syntax tree, tens of
# times the text, is never held whole. The peak resident size is the child's, as the kernel
# counts it; the address-space cap stays as the net under the case. The first line uses an
# import of the last lines as a value and another as a type only: the first stays, the second
# is elided, as over the whole text.
r=$(repo huge-imports)
{
  echo "late(); let early: Late;"
  awk 'BEGIN { for (i = 0; i < 480000; i++) { m = i % 3000; k = i % 6;
    if (k == 0) printf "import { a%d } from \"./m%d\";\n", i, m;
    else if (k == 1) printf "import type { T%d } from \"./t%d\";\n", i, m;
    else if (k == 2) printf "export * from \"./e%d\";\n", m;
    else if (k == 3) printf "const r%d = require(\"./r%d\");\n", i, m;
    else if (k == 4) printf "let u%d: T%d = a%d;\n", i, i - 3, i - 4;
    else printf "const s%d = `import \"./x%d\"`; // import \"./c%d\"\n", i, m, m } }'
  echo "import { late } from './late';"
  echo "import { Late } from './late-type';"
} >"$r/src/huge.ts"
printf 'options:\n  maxSourceFileSize: 67108864\n' >"$r/archwarden.yaml"
huge_bytes=$(wc -c <"$r/src/huge.ts")
# About ten seconds of one core's work when the machine is idle: its cap leaves room for a
# machine whose other cores run the rest of the suite, and still ends a hang.
huge_secs=90
peak=$(cd "$r" && timeout -k 2 "$huge_secs" prlimit --as="$space" -- python3 -c '
import resource, subprocess, sys
with open(sys.argv[1], "wb") as out, open(sys.argv[2], "wb") as err:
    code = subprocess.run(sys.argv[3:], stdin=subprocess.DEVNULL, stdout=out, stderr=err).returncode
print(code, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
' "$out" "$err" "$bin" cruise src -T json)
code=${peak%% *}
check "a huge source of imports" 0 '"source": "src/huge.ts"' ""
[ "${peak##* }" -le "$(scaled_kib $((huge_bytes * 10 / 1024)))" ] ||
  fail "a huge source of imports: peak ${peak##* } KiB for $huge_bytes bytes, past ten times its size"
python3 - "$out" <<'PY' || fail "a huge source of imports: a place, a kind or an elision differs"
import json, sys
doc = json.load(open(sys.argv[1]))
huge = next(m for m in doc["modules"] if m["source"] == "src/huge.ts")
deps = {d["module"]: d for d in huge["dependencies"]}
def place(module):
    return deps[module]["line"], deps[module]["column"]
# Line n + 2 holds the generator's line n: of each module, the first find is kept, value-used
# imports, export-alls and requires alike.
assert place("./m0") == (2, 1), place("./m0")
assert place("./m2994") == (2996, 1), place("./m2994")
assert place("./e2") == (4, 1), place("./e2")
assert place("./r2997") == (2999, 15), place("./r2997")
assert place("./late") == (480002, 1), place("./late")
for gone in ["./t1", "./late-type", "./x5", "./c5"]:
    assert gone not in deps, gone
PY

# --- Names that are not UTF-8: a file and a folder are passed over, each named with its bytes
# escaped and then counted, in a cold run, a cached one (made, then reused), a glob root and a
# query; no output holds the raw bytes or a name made of them.
r=$(repo raw-names)
rm "$r/src/a.ts" "$r/src/b.ts"
printf 'export const q = 1;\n' >"$r/src/q.ts"
printf 'export const ok = 1;\n' >"$r/src/ok.ts"
printf 'import "./q";\n' >"$r/src/bad"$'\xfe'".ts"
mkdir "$r/src/dir"$'\xff'
printf 'import "../q";\n' >"$r/src/dir"$'\xff'"/m.ts"
cat >"$r/archwarden.yaml" <<'EOF'
forbidden:
  - name: no-q
    severity: error
    from: {path: "^src/"}
    to: {path: "^src/q"}
EOF
# row: <name>|<arguments>|<stdout substring>
rows=(
  "cold|cruise --no-cache -T err src|no dependency violations found (2 modules"
  "cache made|cruise --cache .graph/cache -T json src|\"source\": \"src/ok.ts\""
  "cache reused|cruise --cache .graph/cache -T json src|\"source\": \"src/ok.ts\""
  "glob root|cruise --no-cache -T json src/**/*.ts|\"source\": \"src/q.ts\""
)
for row in "${rows[@]}"; do
  IFS='|' read -r name args want <<<"$row"
  capped "$r" $args
  check "raw names, $name" 0 "$want" "warning: src/bad\\xfe.ts: not read: the file's name is not valid UTF-8"
  check "raw names, $name" 0 "" "warning: src/dir\\xff: not walked: the folder's name is not valid UTF-8"
  check "raw names, $name" 0 "" "warning: skipped 1 file and 1 folder whose names are not valid UTF-8"
  python3 -c 'import sys; sys.stdin.buffer.read().decode("utf-8")' <"$out" ||
    fail "raw names, $name: stdout is not UTF-8"
  lacks "raw names, $name" $'\xef\xbf\xbd'
done
capped "$r" query --from '^src/' --to '^src/q' --json src
check "raw names, query" 0 "" ""
python3 - "$out" <<'PY' || fail "raw names, query: $(head -c 400 "$out")"
import json, sys
text = json.dumps(json.loads(open(sys.argv[1], encoding="utf-8").read()), ensure_ascii=False)
assert "\ufffd" not in text and "bad" not in text and "dir" not in text, text
PY
# Each query answers from the same graph, and says on standard error what the extraction left
# out, as cruise does: cold (paths given, or --no-cache), with its warm graph made, reused, and
# made again from the kept extraction after a source came. A JSON answer stays JSON.
# row: <query>|<cold arguments>|<warm arguments>
query_rows=(
  "summary|summary src|summary"
  "rules|rules --json src|rules --json"
  "explain|explain no-q src|explain no-q"
  "query|query --from ^src/ --to ^src/q --json src|query --from ^src/ --to ^src/q --json"
  "impact|impact --no-cache src/q.ts|impact src/q.ts"
  "can-import|can-import --no-cache --json src/q.ts src/ok.ts|can-import --json src/q.ts src/ok.ts"
)
for row in "${query_rows[@]}"; do
  IFS='|' read -r query cold warm <<<"$row"
  rm -rf "$r/.graph" "$r/src/n.ts"
  for mode in cold made reused "made again"; do
    args=$warm
    case "$mode" in
      cold) args=$cold ;;
      "made again") printf 'export const n = 1;\n' >"$r/src/n.ts" ;;
    esac
    capped "$r" $args
    check "raw names, $query $mode" 0 "" "warning: src/bad\\xfe.ts: not read: the file's name is not valid UTF-8"
    check "raw names, $query $mode" 0 "" "warning: skipped 1 file and 1 folder whose names are not valid UTF-8"
    python3 - "$out" "$err" "$args" <<'PY' || fail "raw names, $query $mode: $(head -c 400 "$out")"
import json, sys
out, err = (open(p, "rb").read().decode("utf-8") for p in sys.argv[1:3])
assert "\ufffd" not in out + err, out + err
if "--json" in sys.argv[3].split():
    json.loads(out)
PY
  done
done
rm -rf "$r/src/n.ts"
# The same names among Python sources, cold and cached.
r=$(repo raw-python)
rm "$r/src/a.ts" "$r/src/b.ts"
: >"$r/pyproject.toml"
printf 'x = 1\n' >"$r/src/q.py"
printf 'y = 1\n' >"$r/src/ok.py"
printf 'import q\n' >"$r/src/bad"$'\xfe'".py"
mkdir "$r/src/dir"$'\xff'
printf 'import q\n' >"$r/src/dir"$'\xff'"/m.py"
cp "$work/raw-names/archwarden.yaml" "$r/archwarden.yaml"
for row in "cold|cruise --no-cache -T err src" "cache made|cruise --cache .graph/cache -T err src" \
  "cache reused|cruise --cache .graph/cache -T err src"; do
  IFS='|' read -r name args <<<"$row"
  capped "$r" $args
  check "raw Python names, $name" 0 "no dependency violations found (2 modules" \
    "warning: src/bad\\xfe.py: not read: the file's name is not valid UTF-8"
  check "raw Python names, $name" 0 "" "warning: src/dir\\xff: not walked: the folder's name is not valid UTF-8"
  check "raw Python names, $name" 0 "" "warning: skipped 1 file and 1 folder whose names are not valid UTF-8"
  lacks "raw Python names, $name" $'\xef\xbf\xbd'
done

# --- Out of memory: one sentence naming the stage and exit 2, never a bare abort.
r=$(repo memory)
awk 'BEGIN { for (i = 0; i < 200000; i++) printf "import \"./m%d\";\n", i }' >"$r/src/many.ts"
# At several caps, so that the memory runs out in different places (the parser, the records,
# a worker thread's stack).
for mib in 150 250 400; do
  (cd "$r" && timeout -k 2 "$secs" prlimit --as=$((mib * 1024 * 1024)) -- "$bin" cruise --no-config src -T json </dev/null >"$out" 2>"$err")
  code=$?
  check "out of memory at $mib MiB" 2 "" "archwarden: out of memory while extracting the graph; "
  [ "$(wc -l <"$err")" = 1 ] || fail "out of memory at $mib MiB: one line, not: $(cat "$err")"
done

if [ "$fails" -gt 0 ]; then
  echo "$fails failure(s)" >&2
  exit 1
fi
echo "all hostile-tree cases passed"
