#!/usr/bin/env bash
# Results that must agree with one another, through the binary: a report's violation list, its
# counts and the exit code (fmt, cruise --graph, --collapse); the cycle test of the cruise and
# can-import on every edge, and on random graphs "circular" against "the target reaches the
# source" with each cycle a shortest way back; known violations written with an older, longer
# cycle; the progress lines and what the cache did; the help's exit-code text as written; plain
# `serve`; `metrics: true` in the configuration; a --cache value that is a path to cruise; and
# type-only and decorator-metadata imports in the compiled view. Each case is capped.
. "$(dirname "$0")/e2e_common.sh"
export SOURCE_DATE_EPOCH=1700000000 NO_COLOR=1

# run DIR ARGS...: the binary in DIR under a time and address-space cap; stdout in $out, stderr
# in $err, the exit code in $code.
run() {
  local dir=$1
  shift
  (cd "$dir" && timeout -k 2 60 prlimit --as=$((4 * 1024 * 1024 * 1024)) -- "$bin" "$@" \
    </dev/null >"$out" 2>"$err")
  code=$?
}
# want NAME CODE [TEXT...]: the last run exited with CODE and its stdout holds every TEXT.
want() {
  local name=$1 wanted=$2
  shift 2
  [ "$code" = "$wanted" ] || fail "$name: exit $code, wanted $wanted: $(head -c 300 "$err")"
  local t
  for t in "$@"; do
    grep -qF -- "$t" "$out" || fail "$name: stdout lacks '$t': $(head -c 400 "$out")"
  done
}
lacks() {
  grep -qF -- "$2" "$out" && fail "$1: stdout holds '$2'"
  return 0
}
# agree NAME FILE: a JSON result whose error, warn and info counts are those of its list.
agree() {
  python3 - "$2" <<'PY' || fail "$1: the counts are not those of the list"
import json, sys
s = json.load(open(sys.argv[1]))["summary"]
for k in ("error", "warn", "info"):
    n = sum(1 for v in s["violations"] if v["rule"]["severity"] == k)
    assert s[k] == n, (k, s[k], n, s["violations"])
PY
}

# --- fmt and --graph rebuild the list of a saved result and count what they list.
r=$work/fmt
mkdir -p "$r/src"
echo "require('./b.js');" >"$r/src/a.js"
echo "require('./a.js');" >"$r/src/b.js"
: >"$r/src/c.js"
echo 'module.exports = { extends: "voduvovuru-zarevad/configs/recommended" };' \
  >"$r/.voduvovuru-zarevad.js"
run "$r" cruise -T json src
cp "$out" "$r/r.json"
agree "cruise" "$r/r.json"
for args in "fmt r.json -T json" "cruise --graph r.json -T json"; do
  run "$r" $args
  cp "$out" "$work/view.json"
  agree "$args" "$work/view.json"
  python3 - "$r/r.json" "$work/view.json" <<'PY' || fail "$args: the violations changed"
import json, sys
key = lambda d: [(v["type"], v["from"], v["to"], v["rule"]["name"], v.get("id"))
                 for v in json.load(open(d))["summary"]["violations"]]
assert key(sys.argv[1]) == key(sys.argv[2]), (key(sys.argv[1]), key(sys.argv[2]))
PY
done
# A narrowing filter rebuilds the list of what it keeps, with the saved rules: still one cycle.
run "$r" fmt r.json -T json --include-only '^src/[ab]'
cp "$out" "$work/view.json"
agree "fmt --include-only" "$work/view.json"
python3 - "$work/view.json" <<'PY' || fail "fmt --include-only: not the one cycle"
import json, sys
v = json.load(open(sys.argv[1]))["summary"]["violations"]
assert [(x["type"], x["rule"]["name"]) for x in v] == [("cycle", "no-circular")], v
PY
for row in "0 fmt r.json -T err --color never" "1 fmt r.json -T err -e" \
  "1 cruise --graph r.json -T err"; do
  set -- $row
  wanted=$1
  shift
  run "$r" "$@"
  [ "$(grep -c 'error no-circular' "$out")" = 1 ] || fail "$*: one cycle, one line: $(cat "$out")"
  want "$*" "$wanted" "(1 errors, 1 warnings)"
done
# The reports that count per rule say what the cruise said.
for t in junit markdown err-html; do
  run "$r" cruise -T "$t" src
  cp "$out" "$work/cruised.$t"
  run "$r" fmt r.json -T "$t"
  cmp -s "$out" "$work/cruised.$t" ||
    fail "fmt -T $t differs from the cruise: $(diff "$work/cruised.$t" "$out" | head -6)"
done

# --- Under --collapse the printed verdict and the exit code say the same.
r=$work/collapse
mkdir -p "$r/src/sub"
echo "require('./b');" >"$r/src/a.js"
: >"$r/src/b.js"
echo "require('../b');" >"$r/src/sub/c.js"
cat >"$r/.voduvovuru-zarevad.json" <<'JSON'
{"forbidden": [{"name": "a-not-b", "severity": "error", "from": {"path": "^src/a"},
                "to": {"path": "^src/b"}}]}
JSON
run "$r" cruise src --collapse 1 -T err
want "collapse err" 1 "a-not-b" "1 errors"
lacks "collapse err" "no dependency violations found"
run "$r" cruise src --collapse 1 -T json
cp "$out" "$work/collapse.json"
want "collapse json" 0
agree "collapse json" "$work/collapse.json"
grep -q '"a-not-b"' "$work/collapse.json" || fail "collapse json: the violation is not listed"

# --- The cycle test finds every cycle through an edge, and can-import agrees on each edge.
r=$work/cycles
mkdir -p "$r/src"
echo 'import "./d";' >"$r/src/a.ts"
echo 'import "./d";' >"$r/src/b.ts"
echo 'import "./b";' >"$r/src/c.ts"
printf 'import "./a";\nimport "./e";\n' >"$r/src/d.ts"
echo 'import "./c";' >"$r/src/e.ts"
cat >"$r/.voduvovuru-zarevad.json" <<'JSON'
{"forbidden": [{"name": "no-circular", "severity": "error", "from": {},
                "to": {"circular": true}}]}
JSON
run "$r" cruise src -T json
cp "$out" "$work/cycles.json"
python3 - "$work/cycles.json" >"$work/edges" <<'PY' || fail "cycles: b -> d is not circular"
import json, sys
doc = json.load(open(sys.argv[1]))
for m in doc["modules"]:
    for d in m["dependencies"]:
        print(m["source"], d["resolved"], "yes" if d["circular"] else "no")
        if (m["source"], d["resolved"]) == ("src/b.ts", "src/d.ts"):
            assert d["circular"] and [e["name"] for e in d["cycle"]] == [
                "src/d.ts", "src/e.ts", "src/c.ts", "src/b.ts"], d
PY
[ -s "$work/edges" ] || fail "cycles: no edges"
while read -r from to circular; do
  run "$r" can-import "$from" "$to"
  case $circular in
    yes) [ "$(head -1 "$out")" = no ] && grep -qx '  rule: no-circular' "$out" ||
      fail "can-import $from $to: $(head -c 200 "$out")" ;;
    no) [ "$(head -1 "$out")" = yes ] || fail "can-import $from $to: $(head -c 200 "$out")" ;;
  esac
done <"$work/edges"

# Random saved graphs: on every dependency `circular` is whether its target reaches its source,
# and its cycle is a shortest way back along real dependencies; a reachability rule's `via` is
# a shortest path too.
r=$work/random
mkdir -p "$r"
cat >"$r/.voduvovuru-zarevad.json" <<'JSON'
{"forbidden": [{"name": "no-circular", "severity": "error", "from": {},
                "to": {"circular": true}},
               {"name": "reach", "severity": "warn", "from": {"path": "^m[0-4]$"},
                "to": {"path": "^m", "reachable": true}}]}
JSON
for seed in $(seq 1 25); do
  python3 - "$seed" >"$r/g.json" <<'PY'
import json, random, sys
rnd = random.Random(int(sys.argv[1]))
n = rnd.randint(2, 40)
mods = []
for i in range(n):
    deps = []
    for _ in range(rnd.randint(0, 4)):
        t = rnd.randrange(n) if rnd.random() < 0.9 else n + rnd.randrange(3)
        deps.append({"module": "./m%d" % t, "resolved": "m%d" % t, "coreModule": False,
                     "dependencyTypes": ["local"], "followable": True, "dynamic": False,
                     "exoticallyRequired": False, "couldNotResolve": False, "circular": False,
                     "moduleSystem": "es6", "valid": True})
    mods.append({"source": "m%d" % i, "dependencies": deps, "valid": True})
print(json.dumps({"modules": mods, "summary": {"violations": [], "error": 0, "warn": 0,
      "info": 0, "totalCruised": n, "totalDependenciesCruised": 0, "optionsUsed": {}}}))
PY
  run "$r" cruise --graph g.json -T json
  cp "$out" "$r/out.json"
  python3 - "$r/out.json" <<'PY' || fail "random graph $seed: circular or cycle wrong"
import collections, json, sys
mods = json.load(open(sys.argv[1]))["modules"]
adj = {m["source"]: [d["resolved"] for d in m["dependencies"]] for m in mods}
def dist(a, b):
    seen, q = {a: 0}, collections.deque([a])
    while q:
        v = q.popleft()
        for w in adj.get(v, []):
            if w in adj and w not in seen:
                seen[w] = seen[v] + 1
                q.append(w)
    return seen.get(b)
for m in mods:
    s = m["source"]
    for d in m["dependencies"]:
        t = d["resolved"]
        back = 0 if s == t else dist(t, s)
        assert d["circular"] == (t in adj and back is not None), (s, t, d)
        if d["circular"]:
            names = [e["name"] for e in d["cycle"]]
            assert names[0] == t and names[-1] == s and len(names) == back + 1, (s, t, names)
            assert all(b in adj[a] for a, b in zip(names, names[1:])), (s, t, names)
    for group in m.get("reaches", []):
        for reached in group["modules"]:
            via = [s] + [e["name"] for e in reached["via"]]
            assert via[-1] == reached["source"], (s, via)
            assert len(via) - 1 == dist(s, reached["source"]), (s, via)
            assert all(b in adj[a] for a, b in zip(via, via[1:])), (s, via)
PY
done

# --- A known violation written with an older, longer cycle still covers its dependency, and
# the cycle reported is the shortest way back.
r=$work/known
mkdir -p "$r/src"
printf 'import "./b";\n' >"$r/src/a.ts"
printf 'import "./c";\nimport "./d";\n' >"$r/src/b.ts"
printf 'import "./d";\n' >"$r/src/c.ts"
printf 'import "./a";\n' >"$r/src/d.ts"
cp "$work/cycles/.voduvovuru-zarevad.json" "$r/"
run "$r" cruise src -T json
python3 - "$out" <<'PY' || fail "known: the cycle of a -> b is not the shortest"
import json, sys
for m in json.load(open(sys.argv[1]))["modules"]:
    for d in m["dependencies"]:
        if (m["source"], d["resolved"]) == ("src/a.ts", "src/b.ts"):
            assert [e["name"] for e in d["cycle"]] == ["src/b.ts", "src/d.ts", "src/a.ts"], d
PY
# A file from a tool whose search took the first way back: each entry covers the dependencies
# of the cycle it names, also one whose shortest cycle is now another (m4 -> m3).
cp "$work/cycles/.voduvovuru-zarevad.json" "$r/"
python3 - >"$r/g.json" <<'PY'
import json
graph = "m0>;m1>m4,m0,m7;m2>m7;m3>m5,m0;m4>m7,m3;m5>m8,m1,m7;m6>m1,m6;m7>m1,m5;m8>m4,m7,m5"
mods = []
for part in graph.split(";"):
    s, ts = part.split(">")
    mods.append({"source": s, "valid": True, "dependencies": [
        {"module": "./" + t, "resolved": t, "coreModule": False, "dependencyTypes": ["local"],
         "followable": True, "dynamic": False, "exoticallyRequired": False,
         "couldNotResolve": False, "circular": False, "moduleSystem": "es6", "valid": True}
        for t in ts.split(",") if t]})
print(json.dumps({"modules": mods, "summary": {"violations": [], "error": 0, "warn": 0,
      "info": 0, "totalCruised": len(mods), "totalDependenciesCruised": 0, "optionsUsed": {}}}))
PY
python3 - >"$r/known.json" <<'PY'
import json
old = [("m1", "m4", "m4 m7 m1"), ("m1", "m7", "m7 m1"), ("m3", "m5", "m5 m8 m4 m3"),
       ("m5", "m1", "m1 m4 m7 m5"), ("m5", "m7", "m7 m5"), ("m5", "m8", "m8 m5"),
       ("m6", "m6", "m6"), ("m8", "m7", "m7 m5 m8")]
print(json.dumps([{"type": "cycle", "from": f, "to": t, "rule": {"name": "no-circular"},
                   "cycle": [{"name": n, "dependencyTypes": ["local"]} for n in c.split()]}
                  for f, t, c in old]))
PY
run "$r" cruise --graph g.json -T err
[ "$code" != 0 ] || fail "known: without the file the cycles pass"
run "$r" cruise --graph g.json -T err --ignore-known known.json
want "known, older cycles" 0

# --- The progress lines tell what the cache did.
r=$work/progress
mkdir -p "$r/src"
echo 'import "./b";' >"$r/src/a.ts"
: >"$r/src/b.ts"
cp "$work/collapse/.voduvovuru-zarevad.json" "$r/"
run "$r" cruise src -C -p
extract=$(grep extract "$err")
case "$extract" in
  "  extract (in full: "*") ...") ;;
  *) fail "progress, first run: one extract line saying how, wanted: $(cat "$err")" ;;
esac
run "$r" cruise src -C -p
# One line for each stage, saying what the cache did, as the evaluation's does.
extract=$(grep extract "$err")
[ "$extract" = "  extract (from the cache) ..." ] || fail "progress: extract lines: $(cat "$err")"
grep -qxF "  evaluate (from the cache) ..." "$err" || fail "progress: evaluate line: $(cat "$err")"

# --- The exit-code text after the help is printed as written, whatever the width.
for cmd in "" cruise; do
  for cols in 40 200; do
    (cd "$work" && COLUMNS=$cols "$bin" $cmd --help >"$out" 2>"$err")
    grep -qxF "  1-255   the number of error-severity violations, capped at 255, from a reporter that gates:" \
      "$out" || fail "help $cmd at $cols columns: the exit-code text is wrapped"
    grep -qxF "only ever mean an untrustworthy run and an invalid configuration." "$out" ||
      fail "help $cmd at $cols columns: the last after-help line is not as written"
  done
done

# --- Plain `serve` is the tool server.
printf '{"jsonrpc":"2.0","id":1,"method":"tools/list"}\n' >"$work/list.jsonl"
(cd "$work/collapse" && timeout -k 2 20 "$bin" serve <"$work/list.jsonl" >"$out" 2>"$err")
code=$?
want "serve" 0 '"can_import"'

# --- `metrics: true` in the configuration reaches the run.
r=$work/metrics
mkdir -p "$r/src"
echo 'import "./b";' >"$r/src/a.ts"
: >"$r/src/b.ts"
echo '{"options": {"metrics": true}}' >"$r/.voduvovuru-zarevad.json"
run "$r" cruise src -T json
want "metrics option" 0 '"instability"'
run "$r" cruise src -T json --no-metrics
lacks "metrics option, --no-metrics" '"instability"'

# --- A --cache value that is a path to cruise is refused, and the answer says what to write.
r=$work/cachepath
mkdir -p "$r/src"
: >"$r/src/a.ts"
for args in "--cache src" "--cache src src"; do
  run "$r" cruise $args -T err
  [ "$code" = 3 ] && grep -qF '`--cache src` uses src as the cache folder, which is ' "$err" &&
    grep -qF 'write `--cache -- src`' "$err" || fail "cruise $args: not refused: exit $code: $(cat "$err")"
done
run "$r" cruise --cache .graph/cache src -T err
grep -qF 'as the cache folder' "$err" && fail "--cache .graph/cache src: a warning"

# --- The compiled view: type-only re-exports go; decorator metadata keeps imported classes.
r=$work/compiled
mkdir -p "$r/src"
printf 'export type * from "./t";\nexport type * as NS from "./u";\nexport * from "./v";\n' \
  >"$r/src/a.ts"
echo 'export type T = number;' >"$r/src/t.ts"
echo 'export type T = number;' >"$r/src/u.ts"
echo 'export const v = 1;' >"$r/src/v.ts"
echo '{"compilerOptions": {"module": "commonjs"}}' >"$r/tsconfig.json"
echo '{"options": {"tsConfig": {"fileName": "tsconfig.json"}}}' >"$r/.voduvovuru-zarevad.json"
run "$r" cruise src -T json
python3 - "$out" <<'PY' || fail "compiled view: type-only re-exports are kept"
import json, sys
deps = {m["source"]: [d["resolved"] for d in m["dependencies"]]
        for m in json.load(open(sys.argv[1]))["modules"]}
assert deps["src/a.ts"] == ["src/v.ts"], deps
PY

# Decorator metadata keeps the imports of classes (and enums, namespaces) named by the types of
# decorated members, parameters and accessors, as the TypeScript compiler does for each set of
# options; the compiler's own output is the oracle.
typescript=$(cd "$(dirname "$0")" && pwd)/tools/ts-preprocess/node_modules/typescript
[ -f "$typescript/package.json" ] || fail "typescript is missing; run scripts/setup-test-tools"
r=$work/metadata
mkdir -p "$r/src"
cat >"$r/src/photo.ts" <<'TS'
import { User } from "./user";
import { Meta } from "./meta";
import { Kind } from "./kind";
import { Alias } from "./alias";
import { Query } from "./query";
import { Repo } from "./repo";
import { Svc } from "./svc";
import { Nul } from "./nul";
import * as ns from "./ns";
import { Arg } from "./arg";
import { Acc } from "./acc";
import { Ren as Renamed } from "./ren";
function Col(): any { return () => {}; }
export class Photo {
  @Col() user: User;
  @Col() meta: Meta;
  @Col() kind: Kind;
  @Col() alias: Alias;
  @Col() find(q: Query): Promise<Repo> { return null as any; }
  @Col() nul: Nul | null;
  @Col() other: ns.Thing;
  take(@Col() a: Arg) {}
  @Col() get acc(): Acc { return null as any; }
  @Col() renamed: Renamed;
}
@Col()
export class Service {
  constructor(private svc: Svc) {}
}
TS
echo 'export interface Meta { v: number }' >"$r/src/meta.ts"
echo 'export enum Kind { A }' >"$r/src/kind.ts"
echo 'export type Alias = { a: number };' >"$r/src/alias.ts"
for c in User Query Repo Svc Nul Arg Acc Ren; do
  printf 'export class %s {}\n' "$c" >"$r/src/$(echo "$c" | tr 'A-Z' 'a-z').ts"
done
echo 'export class Thing {}' >"$r/src/ns.ts"
echo '{"options": {"tsConfig": {"fileName": "tsconfig.json"}}}' >"$r/.voduvovuru-zarevad.json"
cat >"$r/oracle.js" <<'JS'
const ts = require(process.argv[2]);
const cfg = ts.getParsedCommandLineOfConfigFile("tsconfig.json", {},
  {...ts.sys, onUnRecoverableConfigFileDiagnostic: () => {}});
const program = ts.createProgram(cfg.fileNames, cfg.options);
let out = [];
program.emit(program.getSourceFile("src/photo.ts"), (name, text) => {
  out = [...text.matchAll(/require\("([^"]+)"\)/g)].map(m => m[1]);
});
console.log(out.sort().join(" "));
JS
for options in '"experimentalDecorators": true, "emitDecoratorMetadata": true' \
  '"experimentalDecorators": true, "emitDecoratorMetadata": true, "strict": true' \
  '"experimentalDecorators": true' '"emitDecoratorMetadata": true'; do
  echo "{\"compilerOptions\": {\"module\": \"commonjs\", \"target\": \"es2019\", $options}}" \
    >"$r/tsconfig.json"
  wanted=$(cd "$r" && node oracle.js "$typescript")
  run "$r" cruise src -T json
  got=$(python3 -c 'import json, sys
d = json.load(open(sys.argv[1]))
print(" ".join(sorted(x["module"] for m in d["modules"] if m["source"] == "src/photo.ts"
                     for x in m["dependencies"])))' "$out")
  [ "$got" = "$wanted" ] || fail "decorator metadata ($options): '$got', the compiler '$wanted'"
done
# The plain case as a person reads it: the class is kept, the interface is not.
echo '{"compilerOptions": {"module": "commonjs", "experimentalDecorators": true, "emitDecoratorMetadata": true}}' \
  >"$r/tsconfig.json"
run "$r" cruise src -T json
want "decorator metadata" 0 '"resolved": "src/user.ts"'
lacks "decorator metadata" '"resolved": "src/meta.ts"'
# Whether the import stays depends on what the imported module declares, so the cache reads
# the importer again when that module turns from a class to an interface or back: each warm
# run, photo.ts unchanged, lists what a run without the cache lists, under either strategy.
photo_deps() {
  python3 -c 'import json, sys
d = json.load(open(sys.argv[1]))
print(" ".join(sorted(x["resolved"] for m in d["modules"] if m["source"] == "src/photo.ts"
                     for x in m["dependencies"])))' "$out"
}
for strategy in content metadata; do
  rm -rf "$r/.graph" "$r/.git" "$r/src/plain.ts"
  cold=
  echo 'export class User { name = "" }' >"$r/src/user.ts"
  echo 'export interface Meta { v: number }' >"$r/src/meta.ts"
  echo 'export const p = 1;' >"$r/src/plain.ts"
  if [ $strategy = metadata ]; then
    git -C "$r" init -q && git -C "$r" add -A &&
      git -C "$r" -c user.name=t -c user.email=t@t commit -qm one
  fi
  run "$r" cruise src -T json --cache .graph/cache --cache-strategy $strategy
  # A run that reads only another file again keeps what photo.ts was judged by.
  echo 'export const p = 2;' >"$r/src/plain.ts"
  run "$r" cruise src -T json --cache .graph/cache --cache-strategy $strategy
  for flip in 'export interface User { name: string }|export class Meta { v = 0 }' \
    'export class User { name = "" }|export interface Meta { v: number }'; do
    echo "${flip%%|*}" >"$r/src/user.ts"
    echo "${flip##*|}" >"$r/src/meta.ts"
    run "$r" cruise src -T json
    [ "$(photo_deps)" != "${cold:-}" ] || fail "decorator metadata: '$flip' changes nothing"
    cold=$(photo_deps)
    run "$r" cruise src -T json --cache .graph/cache --cache-strategy $strategy \
      --progress performance-log
    warm=$(photo_deps)
    # The two flipped files and their importer.
    grep -qF 'extract (incremental: 3 TypeScript' "$err" ||
      fail "decorator metadata, $strategy cache: $(grep -F extract "$err")"
    [ "$warm" = "$cold" ] ||
      fail "decorator metadata, $strategy cache after '$flip': '$warm', without the cache '$cold'"
  done
done

[ "$fails" -eq 0 ] || exit 1
echo "e2e_result_agreement: all passed"
