#!/usr/bin/env bash
# A JSON report of a tree large enough that its modules and its code layer's types and members
# are written in parallel blocks: rings of many sizes (so that a module's text ranges from a line
# to many lines of cycle), modules that import dozens of others and modules that import nothing,
# each ring module with an interface of two members. On every core, and on two and three (where
# a block in flight waits soonest for its room to be handed on), the report is the one a single
# core writes, byte for byte, to standard output and to a file, and it holds every module once.
. "$(dirname "$0")/e2e_common.sh"
export SOURCE_DATE_EPOCH=1767225600
export NO_COLOR=1
command -v taskset >/dev/null || { echo "FAIL: taskset is missing" >&2; exit 1; }
command -v python3 >/dev/null || { echo "FAIL: python3 is missing" >&2; exit 1; }
[ "$(nproc)" -gt 1 ] || { echo "FAIL: needs more than one core" >&2; exit 1; }

r=$work/repo
mkdir -p "$r"
printf '{"name":"json-blocks","version":"1.0.0"}\n' >"$r/package.json"
cat >"$r/.voduvovuru-zarevad.json" <<'JSON'
{
  "forbidden": [
    {"name": "no-circular", "severity": "warn", "from": {}, "to": {"circular": true}}
  ],
  "options": {"tsPreCompilationDeps": true}
}
JSON
# Rings of 1 to 40 modules in folders of their own, then fans and loners, about 1,700 in all.
python3 - "$r/src" <<'PY'
import os, sys
root = sys.argv[1]
n = 0
def put(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
size = 1
while n < 1200:
    folder = f"{root}/ring{size:02d}_{n}"
    for k in range(size):
        nxt = (k + 1) % size
        put(f"{folder}/m{k}.ts", f"import {{ v{nxt} }} from './m{nxt}';\nexport const v{k} = 1;\n"
            f"export interface I{k} {{ a: number; b(): string }}\n")
    n += size
    size = size % 40 + 1
for f in range(40):
    imports = "".join(f"import {{ w{j} }} from '../lone/l{j}';\n" for j in range(f, f + 30))
    put(f"{root}/fan/f{f}.ts", imports + f"export const f{f} = 1;\n")
for j in range(500):
    put(f"{root}/lone/l{j}.ts", f"export const w{j} = {j};\n")
PY

one=$(taskset -pc $$ | sed 's/.*: *//; s/[-,].*//')
(cd "$r" && taskset -c "$one" "$bin" cruise src -T json --no-cache >"$work/one.json" 2>"$err")
[ $? -le 1 ] || fail "the cruise on one core fails: $(head -c 400 "$err")"
(cd "$r" && "$bin" cruise src -T json --no-cache >"$work/all.json" 2>"$err")
[ $? -le 1 ] || fail "the cruise on all cores fails: $(head -c 400 "$err")"
(cd "$r" && "$bin" cruise src -T json --no-cache -f "$work/all-file.json" >/dev/null 2>"$err")
[ $? -le 1 ] || fail "the cruise to a file fails: $(head -c 400 "$err")"
cmp -s "$work/one.json" "$work/all.json" ||
  fail "all cores write another report than one: $(cmp "$work/one.json" "$work/all.json")"
for n in 2 3; do
  cores=$(python3 -c 'import os, sys; c = sorted(os.sched_getaffinity(0)); print(",".join(map(str, c[:int(sys.argv[1])])) if len(c) >= int(sys.argv[1]) else "")' "$n")
  [ -n "$cores" ] || continue
  (cd "$r" && taskset -c "$cores" "$bin" cruise src -T json --no-cache >"$work/cores$n.json" 2>"$err")
  [ $? -le 1 ] || fail "the cruise on $n cores fails: $(head -c 400 "$err")"
  cmp -s "$work/one.json" "$work/cores$n.json" ||
    fail "$n cores write another report than one: $(cmp "$work/one.json" "$work/cores$n.json")"
done
# The two differ only in the target the options name.
sed 's|"outputTo": ".*"|"outputTo": "-"|' "$work/all-file.json" | cmp -s "$work/all.json" - ||
  fail "the report in a file differs from the one on standard output"
python3 - "$work/all.json" <<'PY' || fail "the report's modules are not each there once"
import json, sys
modules = json.load(open(sys.argv[1]))["modules"]
names = [m["source"] for m in modules]
assert len(names) >= 1700, len(names)
assert len(set(names)) == len(names)
assert sum(1 for m in modules for d in m["dependencies"] if d.get("circular")) > 1000
assert max(len(m["dependencies"]) for m in modules) == 30
code = json.load(open(sys.argv[1]))["code"]
assert len(code["types"]) >= 1200 and len(code["members"]) >= 2400, (len(code["types"]), len(code["members"]))
PY
[ "$fails" -eq 0 ] || exit 1
echo "PASS e2e_json_blocks"
