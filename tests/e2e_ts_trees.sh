#!/usr/bin/env bash
# End-to-end runs of `archwarden cruise` on TypeScript trees shaped as real repositories write
# them: a package importing itself by its own name, import-equals declarations in the compiled
# view and in the sources' view, "${configDir}" in an extended tsconfig, and the tsconfig's
# custom conditions.
. "$(dirname "$0")/e2e_common.sh"
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$here/fixtures/ts-trees
export SOURCE_DATE_EPOCH=1767225600
export NO_COLOR=1

# run_in <folder> <args...>: runs the binary in the folder with no standard input.
run_in() { local dir=$1; shift; (cd "$dir" && timeout 60 "$bin" "$@" </dev/null >"$out" 2>"$err"); code=$?; }

repo() { local dir=$work/$1; rm -rf "$dir"; cp -r "$fixtures/$1" "$dir"; echo "$dir"; }

# deps_of <source>: the dependencies of one module of the last `-T json` run, one a line:
# module, resolved, the types joined by ",", the module system, and "unresolved" when so.
deps_of() {
  python3 - "$out" "$1" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
for m in doc["modules"]:
    if m["source"] != sys.argv[2]:
        continue
    for d in m["dependencies"]:
        line = [d["module"], d["resolved"], ",".join(d["dependencyTypes"]), d.get("moduleSystem", "")]
        if d.get("couldNotResolve"):
            line.append("unresolved")
        print(" ".join(line))
PY
}

# expect_deps <name> <source> <lines...>: the dependencies of the source are exactly these.
expect_deps() {
  local name=$1 source=$2; shift 2
  local want got
  want=$(printf '%s\n' "$@")
  got=$(deps_of "$source")
  [ "$got" = "$want" ] || fail "$name: the dependencies of $source are
$got
wanted
$want"
}

# --- A package importing itself by its own name resolves through its exports map (a bare name
# that reaches a file outside node_modules without an alias is classified undetermined).
s=$(repo selfpkg)
run_in "$s" cruise src -T json
[ "$code" = 0 ] || fail "self-reference: exit $code; $(cat "$err")"
expect_deps "self-reference" src/consumer.ts \
  "selfpkg src/index.ts undetermined,import es6" \
  "selfpkg/util src/util.ts undetermined,import es6"
run_in "$s" cruise src
[ "$code" = 0 ] || fail "self-reference gates nothing: exit $code; $(cat "$out")"

# --- import-equals: in the compiled view (the default) a name used as a value gives the
# require the compiled file holds; one used only as a type gives nothing.
q=$(repo import-equals)
run_in "$q" cruise src -T json
expect_deps "compiled import-equals" src/a.ts \
  "./b src/b.ts local,require cjs" \
  "left-pad node_modules/left-pad/index.js npm,require cjs"
expect_deps "import-equals used as a type" src/shapes.ts
run_in "$q" cruise src
[ "$code" = 2 ] || fail "compiled view: only shapes.ts and c.ts are orphans, exit $code; $(cat "$out")"
grep -qF "no-orphans: src/shapes.ts" "$out" || fail "compiled view: shapes.ts is an orphan: $(cat "$out")"
grep -qF "no-orphans: src/c.ts" "$out" || fail "compiled view: c.ts is an orphan: $(cat "$out")"
grep -qF "src/a.ts" "$out" && fail "compiled view: a.ts is no orphan: $(cat "$out")"
grep -qF "src/b.ts" "$out" && fail "compiled view: b.ts is no orphan: $(cat "$out")"
run_in "$q" cruise src -T json --ts-pre-compilation-deps true
expect_deps "sources' import-equals" src/shapes.ts "./c src/c.ts local,import-equals cjs"
expect_deps "sources' import-equals" src/a.ts \
  "./b src/b.ts local,import-equals cjs" \
  "left-pad node_modules/left-pad/index.js npm,import-equals cjs"
run_in "$q" cruise src --ts-pre-compilation-deps true
[ "$code" = 0 ] || fail "sources' view: no orphans, exit $code; $(cat "$out")"
# "specify": the import-equals used as a value is in the compiled file, the other is not.
run_in "$q" cruise src -T json --ts-pre-compilation-deps specify
expect_deps "specify import-equals" src/shapes.ts \
  "./c src/c.ts local,import-equals,pre-compilation-only cjs"
expect_deps "specify import-equals" src/a.ts \
  "./b src/b.ts local,import-equals cjs" \
  "left-pad node_modules/left-pad/index.js npm,import-equals cjs"

# --- "${configDir}" in the paths of an extended tsconfig is the starting tsconfig's folder.
c=$(repo configdir)
run_in "$c" cruise src -T json
expect_deps "configDir" src/main.ts "@lib/a src/lib/a.ts aliased,aliased-tsconfig,aliased-tsconfig-paths,local,import es6"
run_in "$c" cruise src
[ "$code" = 0 ] || fail "configDir: nothing unresolved, exit $code; $(cat "$out")"

# --- The tsconfig's custom conditions join the configured ones.
k=$(repo custom-conditions)
run_in "$k" cruise packages -T json
expect_deps "customConditions" packages/app/src/main.ts \
  "@mono/lib node_modules/@mono/lib/src/index.ts npm,import es6"

# --- --info names the TypeScript view.
run_in "$s" cruise --info
[ "$code" = 0 ] || fail "--info: exit $code"
grep -qF "tsPreCompilationDeps" "$out" || fail "--info names the TypeScript view: $(cat "$out")"

[ "$fails" = 0 ] && echo "e2e_ts_trees: all passed"
exit $((fails > 0))
