#!/usr/bin/env bash
# What the compiled view of TypeScript keeps, through the binary: the imports and exports that
# the tsconfig's verbatimModuleSyntax, preserveValueImports and importsNotUsedAsValues keep,
# against the TypeScript compiler's own emit where it still honours the option; the imports of
# the factories that JSX calls, against the same emit; the decorator metadata of an interface
# reached through an `export *` barrel; and the recommended preset's no-circular, which a cycle
# closed by a type-only import does not break.
. "$(dirname "$0")/e2e_common.sh"
export SOURCE_DATE_EPOCH=1700000000 NO_COLOR=1

run() {
  local dir=$1
  shift
  (cd "$dir" && timeout -k 2 60 "$bin" "$@" </dev/null >"$out" 2>"$err")
  code=$?
}

typescript=$(cd "$(dirname "$0")" && pwd)/tools/ts-preprocess/node_modules/typescript
[ -f "$typescript/package.json" ] || fail "typescript is missing; run scripts/setup-test-tools"

# One file per import form; t.ts declares a type only, v.ts values only.
r=$work/kept
mkdir -p "$r/src"
forms=(
  'inline-type|import { type T } from "./t"; let x: T;'
  'export-inline-type|export { type T } from "./t";'
  'unused-value|import { v } from "./v";'
  'import-type|import type { T } from "./t"; let x: T;'
  'export-type|export type { T } from "./t";'
  'export-type-star|export type * from "./t";'
  'inline-type-and-unused-value|import { type T, v } from "./v"; let x: T;'
  'unused-default|import d from "./v";'
  'unused-namespace|import * as ns from "./v";'
  'empty-list|import {} from "./v";'
  'used-value|import { type T, v } from "./v"; console.log(v);'
  'type-named-as-value|import { T } from "./t"; let x: T;'
)
for f in "${forms[@]}"; do
  printf '%s\n' "${f#*|}" >"$r/src/${f%%|*}.ts"
done
echo 'export type T = number;' >"$r/src/t.ts"
printf 'export const v = 1;\nexport default 2;\n' >"$r/src/v.ts"
echo '{"options": {"tsConfig": {"fileName": "tsconfig.json"}}}' >"$r/.voduvovuru-zarevad.json"
# The compiler's emit of each form: the modules its JavaScript imports, by file.
cat >"$r/oracle.js" <<'JS'
const ts = require(process.argv[2]);
const cfg = ts.getParsedCommandLineOfConfigFile("tsconfig.json", {},
  {...ts.sys, onUnRecoverableConfigFileDiagnostic: () => {}});
const program = ts.createProgram(cfg.fileNames, {...cfg.options, noEmitOnError: false});
const out = {};
for (const f of program.getSourceFiles().filter(f => f.fileName.includes("/src/"))) {
  program.emit(f, (name, text) => {
    if (name.endsWith(".js")) {
      const names = ts.preProcessFile(text, true, true).importedFiles.map(i => i.fileName);
      out["src/" + f.fileName.split("/src/")[1]] = names.sort().join(" ");
    }
  });
}
console.log(JSON.stringify(out));
JS
# The modules each file depends on in archwarden's default view and, with tsPreCompilationDeps
# specify, those not marked pre-compilation-only (an unresolved one carries the mark only as its
# flag).
deps_by_file() {
  python3 -c 'import json, sys
d = json.load(open(sys.argv[1]))
print(json.dumps({m["source"]: " ".join(sorted(x["module"] for x in m["dependencies"]
                  if "pre-compilation-only" not in x["dependencyTypes"]
                  and not x.get("preCompilationOnly")))
                  for m in d["modules"] if "/" in m["source"]}, sort_keys=True))' "$out"
}
compare() {
  local name=$1 wanted=$2 got=$3
  python3 - "$wanted" "$got" <<'PY' || fail "$name"
import json, sys
want, got = json.loads(sys.argv[1]), json.loads(sys.argv[2])
bad = {f: (got.get(f), w) for f, w in want.items() if got.get(f, "") != w}
for f, (g, w) in sorted(bad.items()):
    print(f"  {f}: archwarden '{g}', wanted '{w}'", file=sys.stderr)
sys.exit(1 if bad else 0)
PY
}
view() {
  local pre=$1
  run "$r" cruise src -T json ${pre:+--ts-pre-compilation-deps "$pre"}
  [ "$code" = 0 ] || fail "cruise ($pre): exit $code: $(head -c 300 "$err")"
  deps_by_file
}

# Against the compiler: the options it honours, in an ES module and a CommonJS one.
for options in '"module": "esnext"' '"module": "esnext", "verbatimModuleSyntax": true' \
  '"module": "commonjs", "verbatimModuleSyntax": true'; do
  echo "{\"compilerOptions\": {\"target\": \"es2020\", \"moduleResolution\": \"node10\", $options}}" \
    >"$r/tsconfig.json"
  wanted=$(cd "$r" && node oracle.js "$typescript")
  for pre in "" specify; do
    compare "{$options} ${pre:-default} view against the compiler" "$wanted" "$(view "$pre")"
  done
done

# The options that TypeScript 5.5 stopped honouring, with the emit the compilers that honour
# them give: preserveValueImports keeps an import of a name not marked `type`, used or not;
# importsNotUsedAsValues keeps every import not written `import type`, as `import "m"` when
# nothing it binds is used. Exports are elided as without the option.
kept_values='{
 "src/inline-type.ts": "", "src/export-inline-type.ts": "", "src/unused-value.ts": "./v",
 "src/import-type.ts": "", "src/export-type.ts": "", "src/export-type-star.ts": "",
 "src/inline-type-and-unused-value.ts": "./v", "src/unused-default.ts": "./v",
 "src/unused-namespace.ts": "./v", "src/empty-list.ts": "", "src/used-value.ts": "./v",
 "src/type-named-as-value.ts": "./t"}'
kept_unused='{
 "src/inline-type.ts": "./t", "src/export-inline-type.ts": "", "src/unused-value.ts": "./v",
 "src/import-type.ts": "", "src/export-type.ts": "", "src/export-type-star.ts": "",
 "src/inline-type-and-unused-value.ts": "./v", "src/unused-default.ts": "./v",
 "src/unused-namespace.ts": "./v", "src/empty-list.ts": "./v", "src/used-value.ts": "./v",
 "src/type-named-as-value.ts": "./t"}'
for row in "\"preserveValueImports\": true|$kept_values" \
  "\"importsNotUsedAsValues\": \"preserve\"|$kept_unused" \
  "\"importsNotUsedAsValues\": \"error\"|$kept_unused"; do
  options=${row%%|*}
  echo "{\"compilerOptions\": {\"module\": \"esnext\", $options}}" >"$r/tsconfig.json"
  for pre in "" specify; do
    compare "{$options} ${pre:-default} view" "${row#*|}" "$(view "$pre")"
  done
done

# JSX calls its factory without writing it: the import of the factory's first name stays for the
# elements that call it, and the fragment factory's for fragments, as the compiler's emit keeps
# them. The compiler's automatic runtime also imports "<jsxImportSource>/jsx-runtime", which no
# source writes and no view lists: those names are left out of its side.
r=$work/jsx
mkdir -p "$r/src"
printf 'export function h(...a: unknown[]): unknown { return a; }\nexport const Fragment = 1;\n' \
  >"$r/src/h.ts"
echo 'export const Fragment = 2;' >"$r/src/f.ts"
echo 'export function h(...a: unknown[]): unknown { return a; }' >"$r/src/p.ts"
echo '{"options": {"tsConfig": {"fileName": "tsconfig.json"}}}' >"$r/.voduvovuru-zarevad.json"
cat >"$r/oracle.js" <<'JS'
const ts = require(process.argv[2]);
const cfg = ts.getParsedCommandLineOfConfigFile("tsconfig.json", {},
  {...ts.sys, onUnRecoverableConfigFileDiagnostic: () => {}});
const program = ts.createProgram(cfg.fileNames, {...cfg.options, noEmitOnError: false});
program.emit(program.getSourceFile("src/x.tsx"), (name, text) => {
  const names = ts.preProcessFile(text, true, true).importedFiles.map(i => i.fileName);
  console.log(names.filter(n => !/\/jsx(-dev)?-runtime$/.test(n)).sort().join(" "));
});
JS
imports='import React from "react"; import { h } from "./h"; import { Fragment } from "./f"; import * as preact from "./p";'
# name | compiler options | the file's head | its JSX
for row in \
  'factory|"jsx": "react", "jsxFactory": "h"||<div />' \
  'pragma|"jsx": "react"|/** @jsx h */|<div />' \
  'pragma over the factory|"jsx": "react", "jsxFactory": "preact.h"|/** @jsx h */|<div />' \
  'fragment factory|"jsx": "react", "jsxFactory": "h", "jsxFragmentFactory": "Fragment"||<></>' \
  'fragment pragma|"jsx": "react"|/** @jsx h */ /** @jsxFrag Fragment */|<><b /></>' \
  'fragment without its own factory|"jsx": "react", "jsxFactory": "h"||<></>' \
  'dotted factory|"jsx": "react", "jsxFactory": "preact.h"||<div />' \
  'reactNamespace|"jsx": "react", "reactNamespace": "preact"||<div />' \
  'default factory|"jsx": "react"||<div />' \
  'automatic runtime|"jsx": "react-jsx", "jsxImportSource": "preact"||<div />' \
  'preserve|"jsx": "preserve", "jsxFactory": "h"||<div />' \
  'factory hidden by a parameter|"jsx": "react", "jsxFactory": "h"||null; export function f(h: unknown) { return <div />; }'; do
  IFS='|' read -r name options head jsx <<<"$row"
  echo "{\"compilerOptions\": {\"module\": \"esnext\", \"target\": \"es2020\", $options}}" >"$r/tsconfig.json"
  printf '%s\n%s\nexport const x = %s;\n' "$head" "$imports" "$jsx" >"$r/src/x.tsx"
  wanted=$(cd "$r" && node oracle.js "$typescript")
  for pre in "" specify; do
    got=$(view "$pre" | python3 -c 'import json, sys; print(json.load(sys.stdin).get("src/x.tsx", ""))')
    [ "$got" = "$wanted" ] || fail "jsx, $name (${pre:-default} view): archwarden '$got', the compiler '$wanted'"
  done
done
# The factory is a setting of how files read: a warm run after it changes lists what a cold one
# does.
run "$r" cruise src -T json --cache .graph/cache
for factory in h preact.h React; do
  echo "{\"compilerOptions\": {\"jsx\": \"react\", \"jsxFactory\": \"$factory\"}}" >"$r/tsconfig.json"
  run "$r" cruise src -T json --no-cache
  cold=$(deps_by_file)
  run "$r" cruise src -T json --cache .graph/cache
  [ "$(deps_by_file)" = "$cold" ] || fail "jsx, warm after jsxFactory $factory: $(deps_by_file), cold $cold"
done

# Decorator metadata names an interface that a barrel re-exports with `export *`: the compiler
# writes Object and requires nothing, as for the interface imported directly; a class behind the
# same barrel stays.
r=$work/barrel
mkdir -p "$r/src/types"
cat >"$r/src/photo.ts" <<'TS'
import { Meta } from "./types";
import { Owner } from "./types";
function Col(): any { return () => {}; }
export class Photo {
  @Col() meta: Meta;
  @Col() owner: Owner;
}
TS
printf 'export * from "./iface";\nexport * from "./more";\n' >"$r/src/types/index.ts"
echo 'export interface Meta { v: number }' >"$r/src/types/iface.ts"
echo 'export * from "./owner";' >"$r/src/types/more.ts"
echo 'export class Owner {}' >"$r/src/types/owner.ts"
echo '{"options": {"tsConfig": {"fileName": "tsconfig.json"}}}' >"$r/.voduvovuru-zarevad.json"
echo '{"compilerOptions": {"module": "commonjs", "target": "es2019", "experimentalDecorators": true, "emitDecoratorMetadata": true}}' \
  >"$r/tsconfig.json"
cat >"$r/oracle.js" <<'JS'
const ts = require(process.argv[2]);
const cfg = ts.getParsedCommandLineOfConfigFile("tsconfig.json", {},
  {...ts.sys, onUnRecoverableConfigFileDiagnostic: () => {}});
const program = ts.createProgram(cfg.fileNames, cfg.options);
program.emit(program.getSourceFile("src/photo.ts"), (name, text) => {
  console.log([...text.matchAll(/require\("([^"]+)"\)/g)].map(m => m[1]).length);
});
JS
wanted=$(cd "$r" && node oracle.js "$typescript")
run "$r" cruise src -T json
got=$(python3 -c 'import json, sys
d = json.load(open(sys.argv[1]))
print(sum(1 for m in d["modules"] if m["source"] == "src/photo.ts" for x in m["dependencies"]))' "$out")
[ "$got" = "$wanted" ] || fail "barrel metadata: $got dependencies, the compiler $wanted requires"
# The one kept stands for Owner: Meta alone, behind the barrel, keeps nothing.
sed -i '/Owner/d' "$r/src/photo.ts"
wanted=$(cd "$r" && node oracle.js "$typescript")
run "$r" cruise src -T json
grep -qF '"resolved": "src/types/index.ts"' "$out" && [ "$wanted" = 0 ] &&
  fail "barrel metadata: the import of an interface through export * is kept"
# The module behind the barrel decides, so a warm run reads photo.ts again when it turns from
# an interface to a class and back, and lists what a run without the cache lists.
run "$r" cruise src -T json --cache .graph/cache
for decl in 'export class Meta { v = 0 }' 'export interface Meta { v: number }'; do
  echo "$decl" >"$r/src/types/iface.ts"
  run "$r" cruise src -T json --no-cache
  cold=$(grep -c '"resolved": "src/types/index.ts"' "$out")
  run "$r" cruise src -T json --cache .graph/cache
  warm=$(grep -c '"resolved": "src/types/index.ts"' "$out")
  [ "$warm" = "$cold" ] || fail "barrel metadata, warm after '$decl': $warm, without the cache $cold"
done

# The recommended preset's no-circular: a cycle that a type-only import closes is none; one of
# values alone is, and still with a type-only import beside it.
r=$work/preset
mkdir -p "$r/src"
printf 'extends: archwarden:recommended\noptions:\n  tsPreCompilationDeps: true\n' \
  >"$r/archwarden.yaml"
for row in \
  'type-only back|import { b } from "./b"; export type A = number; console.log(b);|import type { A } from "./a"; export const b: A = 1;|0' \
  'inline type back|import { b } from "./b"; export type A = number; console.log(b);|import { type A } from "./a"; export const b: A = 1;|0' \
  'values both ways|import { b } from "./b"; export const a = 1; console.log(b);|import { a } from "./a"; export const b = a;|1' \
  'value cycle beside a type-only one|import { b } from "./b"; import type { C } from "./c"; export const a = 1; console.log(b);|import { a } from "./a"; export const b = a;|1'; do
  IFS='|' read -r name a b circular <<<"$row"
  printf '%s\n' "$a" >"$r/src/a.ts"
  printf '%s\n' "$b" >"$r/src/b.ts"
  printf 'import type { A } from "./a";\nexport type C = A;\n' >"$r/src/c.ts"
  run "$r" cruise src -T json --no-cache
  got=$(python3 -c 'import json, sys
print(sum(1 for v in json.load(open(sys.argv[1]))["summary"]["violations"]
          if v["rule"]["name"] == "no-circular"))' "$out")
  if [ "$circular" = 1 ]; then
    [ "$got" -gt 0 ] || fail "preset, $name: no no-circular"
  else
    [ "$got" = 0 ] || fail "preset, $name: $got no-circular violations"
  fi
done

# The same rule where every dependency's shortest cycle passes a type-only import, and only the
# longest keeps to values: a -> b -> c -> d -> a runs, so each of its edges is circular, and the
# violation names that cycle, cold and from the cache alike.
r=$work/preset-long
mkdir -p "$r/src"
printf 'extends: archwarden:recommended\noptions:\n  tsPreCompilationDeps: true\n' \
  >"$r/archwarden.yaml"
# Each module: its imports, one a line, then its exports.
for file in \
  'a|import { b } from "./b";|import type { C } from "./c";|export const a: C = b;' \
  'b|import type { A } from "./a";|import { c } from "./c";|export const b: A = c;' \
  'c|import type { A } from "./a";|import { d } from "./d";|export type C = A;|export const c = d;' \
  'd|import { a } from "./a";|import type { B } from "./b";|export const d = a;|export type E = B;'; do
  printf '%s\n' "${file#?|}" | tr '|' '\n' >"$r/src/${file%%|*}.ts"
done
for row in \
  'cold|--no-cache' \
  'filling the cache|--cache .graph/cache' \
  'from the cache|--cache .graph/cache'; do
  IFS='|' read -r name cache <<<"$row"
  # shellcheck disable=SC2086
  run "$r" cruise src -T json $cache
  got=$(python3 -c 'import json, sys
print(";".join(" ".join(s["name"] for s in v["cycle"])
               for v in json.load(open(sys.argv[1]))["summary"]["violations"]
               if v["rule"]["name"] == "no-circular"))' "$out")
  [ "$got" = "src/b.ts src/c.ts src/d.ts src/a.ts" ] ||
    fail "preset, only a long cycle of values, $name: no-circular cycles '$got'"
done

[ "$fails" -eq 0 ] || exit 1
echo "e2e_compiled_imports: all passed"
