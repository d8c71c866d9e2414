#!/usr/bin/env bash
# End-to-end guard against silent settings: every `cruise` option and configuration key, set on
# a small repository, changes the result the way it is meant to; plus the rules that need more
# than the module graph (licences, deprecation, Markdown fences, backreference patterns), known
# violations over a saved result and TOML numbers.
. "$(dirname "$0")/e2e_common.sh"
export SOURCE_DATE_EPOCH=1767225600
export NO_COLOR=1
unset VIRTUAL_ENV

# row <name> <folder> <exit> <stdout has> <stdout lacks> <stderr has> <args...>: runs the binary
# in the folder and judges it. An empty text is not checked, except that an empty <stderr has>
# asks for an empty standard error.
row() {
  local name=$1 dir=$2 want_code=$3 has=$4 lacks=$5 err_has=$6
  shift 6
  (cd "$dir" && "$bin" "$@" </dev/null >"$out" 2>"$err")
  local code=$?
  [ "$code" = "$want_code" ] || fail "$name: exit $code, wanted $want_code; stderr: $(head -c 400 "$err")"
  if [ -n "$has" ] && ! grep -qF -- "$has" "$out"; then
    fail "$name: stdout lacks '$has': $(head -c 400 "$out")"
  fi
  if [ -n "$lacks" ] && grep -qF -- "$lacks" "$out"; then
    fail "$name: stdout holds '$lacks': $(head -c 400 "$out")"
  fi
  if [ -z "$err_has" ]; then
    [ -s "$err" ] && fail "$name: stderr should be empty: $(head -c 400 "$err")"
  elif ! grep -qF -- "$err_has" "$err"; then
    fail "$name: stderr lacks '$err_has': $(head -c 400 "$err")"
  fi
  return 0
}

# --- The repository most rows use: src/a.js requires src/b.js and lib/c.js; src/b.js requires
# src/d.js; one error rule forbids src -> lib.
t=$work/t
mkdir -p "$t/src" "$t/lib"
printf 'require("./b");\nrequire("../lib/c");\n' >"$t/src/a.js"
echo 'require("./d");' >"$t/src/b.js"
echo '' >"$t/src/d.js"
echo '' >"$t/lib/c.js"
rules='rules:
  dependencies:
    forbidden:
      - name: src-not-to-lib
        severity: error
        from: {path: "^src"}
        to: {path: "^lib"}'
echo "$rules" >"$t/archwarden.yaml"
echo "options: {}" >"$t/none.yaml"
# cfg <name> <options lines>: a configuration beside the default one, with an options block.
cfg() { printf '%s\noptions:\n%s\n' "$rules" "$2" >"$t/$1.yaml"; }
ab='src/a.js → src/b.js'; ac='src/a.js → lib/c.js'; bd='src/b.js → src/d.js'
violation='error src-not-to-lib: src/a.js → lib/c.js'

# Command-line options: each row sets one and shows what it changes against the plain run.
row "plain run" "$t" 1 "$violation" "" "" cruise src
row "-T text" "$t" 0 "$bd" "$violation" "" cruise -T text src
row "-x" "$t" 0 "$ab" "$ac" "" cruise -T text -x '^lib' src
row "-I" "$t" 0 "$bd" "$ac" "" cruise -T text -I '^src' src
row "-X" "$t" 0 "$ab" "$bd" "" cruise -T text -X '^src/b' src
row "--max-depth" "$t" 0 "$ab" "$bd" "" cruise -T text --max-depth 1 src/a.js
row "--module-systems" "$t" 0 "" "$ab" "" cruise -T text --module-systems es6 src
row "-F" "$t" 0 "$bd" "$ac" "" cruise -T text -F '^src/b' src
row "--focus-depth" "$t" 0 "$bd" "$ab" "" cruise -T text -F '^src/d' --focus-depth 1 src
row "-R" "$t" 0 "$ab" "$ac" "" cruise -T text -R '^src/d' src
row "-S" "$t" 0 "src/ → lib/" "$ab" "" cruise -T text -S 1 src
row "-H" "$t" 0 'URL="src/b.js" fillcolor="lime"' "" "" cruise -T dot -H '^src/b' src
row "-P" "$t" 0 'URL="https://x.test/src/b.js"' "" "" cruise -T dot -P https://x.test/ src
row "--suffix" "$t" 0 'URL="src/b.js.html"' "" "" cruise -T dot --suffix .html src
row "-m" "$t" 0 '"instability"' "" "" cruise -T json -m src
row "--no-metrics" "$t" 0 "" '"instability"' "" cruise -T json -m --no-metrics src
row "-f" "$t" 1 "" "" "" cruise -f report.txt src
grep -qF "$violation" "$t/report.txt" || fail "-f: the report is in the file"
row "--no-config" "$t" 0 "no dependency violations found" "" "" cruise --no-config src
row "-c" "$t" 0 "no dependency violations found" "" "" cruise -c none.yaml src
row "--exit-code-mode" "$t" 11 "$violation" "" "" cruise --exit-code-mode strict src
# Cruising lib alone leaves the rule's from side without a module.
row "--liveness strict" "$t" 2 "" "" "is vacuous" cruise lib
row "--liveness warn" "$t" 0 "" "" "warning: rule \`src-not-to-lib\` is vacuous" cruise --liveness warn lib
row "--no-liveness" "$t" 0 "no dependency violations found" "" "" cruise --no-liveness lib
row "--info" "$t" 0 ".ts" "$violation" "" cruise --info
row "-p" "$t" 1 "$violation" "" "  elapsed      total         peak rss  stage" cruise -p performance-log src
row "--no-progress" "$t" 1 "$violation" "" "" cruise -p performance-log --no-progress src
row "--strict-schema" "$t" 0 "" '"dependencyKind"' "" cruise -T json --strict-schema src
row "--from-hook" "$t" 0 "" "" "" cruise --from-hook src
grep -qF '"decision":"block"' "$out" || fail "--from-hook: the errors block the agent's stop: $(cat "$out")"
row "--max-findings" "$t" 1 '"maxFindings": 1' "" "" cruise -T agent --max-findings 1 src
row "--validate" "$t" 0 "no dependency violations found" "" "" cruise --validate none.yaml src
row "--require-comment-token" "$t" 3 "" "" "comment" cruise --require-comment-token src
row "--color always" "$t" 1 $'\e[' "" "" cruise --color always src

# Configuration keys: each row sets one in the options block.
cfg exclude '  exclude: "^lib"'
row "exclude" "$t" 0 "$ab" "$ac" "" cruise -c exclude.yaml -T text src
cfg include-only '  includeOnly: "^src"'
row "includeOnly" "$t" 0 "$bd" "$ac" "" cruise -c include-only.yaml -T text src
cfg do-not-follow '  doNotFollow: "^src/b"'
row "doNotFollow" "$t" 0 "$ab" "$bd" "" cruise -c do-not-follow.yaml -T text src
cfg max-depth '  maxDepth: 1'
row "maxDepth" "$t" 0 "$ab" "$bd" "" cruise -c max-depth.yaml -T text src/a.js
cfg module-systems '  moduleSystems: [es6]'
row "moduleSystems" "$t" 0 "" "$ab" "" cruise -c module-systems.yaml -T text src
cfg focus '  focus: "^src/b"'
row "focus" "$t" 0 "$bd" "$ac" "" cruise -c focus.yaml -T text src
cfg focus-depth '  focus: "^src/d"
  focusDepth: 1'
row "focusDepth" "$t" 0 "$bd" "$ab" "" cruise -c focus-depth.yaml -T text src
cfg reaches '  reaches: "^src/d"'
row "reaches" "$t" 0 "$ab" "$ac" "" cruise -c reaches.yaml -T text src
cfg collapse '  collapse: "^[^/]+/"'
row "collapse" "$t" 0 "src/ → lib/" "$ab" "" cruise -c collapse.yaml -T text src
cfg highlight '  highlight: "^src/b"'
row "highlight" "$t" 0 'URL="src/b.js" fillcolor="lime"' "" "" cruise -c highlight.yaml -T dot src
cfg prefix '  prefix: "https://x.test/"'
row "prefix" "$t" 0 'URL="https://x.test/src/b.js"' "" "" cruise -c prefix.yaml -T dot src
cfg output-type '  outputType: text'
row "outputType" "$t" 0 "$bd" "$violation" "" cruise -c output-type.yaml src
cfg output-to '  outputTo: configured.txt'
row "outputTo" "$t" 0 "" "" "" cruise -c output-to.yaml -T text src
grep -qF "$bd" "$t/configured.txt" || fail "outputTo: the report is in the file"
# A configuration's own metrics reach the run (--no-metrics still turns them off); its progress
# switches nothing on: the command line decides.
cfg metrics '  metrics: true'
row "metrics" "$t" 0 '"instability"' "" "" cruise -c metrics.yaml -T json src
row "metrics, --no-metrics" "$t" 0 "" '"instability"' "" cruise -c metrics.yaml -T json --no-metrics src
cfg progress '  progress: {type: performance-log}'
row "progress" "$t" 1 "$violation" "" "" cruise -c progress.yaml src
cfg known '  knownViolations:
    - {type: dependency, from: src/a.js, to: lib/c.js, rule: {name: src-not-to-lib, severity: error}}'
row "knownViolations" "$t" 0 "no dependency violations found" "" "" cruise -c known.yaml src
row "--no-ignore-known" "$t" 1 "$violation" "" "" cruise -c known.yaml --no-ignore-known src
cfg exotic '  exoticRequireStrings: [want]'
echo 'want("./d");' >"$t/src/e.js"
row "exoticRequireStrings" "$t" 0 "src/e.js → src/d.js" "" "" cruise -c exotic.yaml -T text src
row "without exoticRequireStrings" "$t" 0 "" "src/e.js → src/d.js" "" cruise -T text src
rm "$t/src/e.js"
cfg builtin '  builtInModules: {add: [mine]}'
echo 'require("mine");' >"$t/src/e.js"
row "builtInModules" "$t" 0 '"core"' "" "" cruise -c builtin.yaml -T json src/e.js
row "without builtInModules" "$t" 0 "" '"core"' "" cruise -T json src/e.js
rm "$t/src/e.js"

cfg suffix '  suffix: ".html"'
row "suffix" "$t" 0 'URL="src/b.js.html"' "" "" cruise -c suffix.yaml -T dot src
cfg base-dir '  baseDir: src'
row "baseDir" "$t" 0 "b.js → d.js" "$bd" "" cruise -c base-dir.yaml --liveness off -T text .
cfg skip-analysis '  skipAnalysisNotInRules: true'
row "skipAnalysisNotInRules" "$t" 0 "" '"orphan"' "" cruise -c skip-analysis.yaml --liveness off -T json lib
row "without skipAnalysisNotInRules" "$t" 0 '"orphan": true' "" "" cruise --no-config -T json lib
cfg stats '  experimentalStats: true'
row "experimentalStats" "$t" 0 '"topLevelStatementCount": 2' "" "" cruise -c stats.yaml -T json src/a.js
printf '{"forbidden":[{"name":"src-not-to-lib","severity":"error","from":{"path":"^src"},"to":{"path":"^lib"}}]}' >"$t/rules.json"
# A file whose name does not tell its layout: voduvovuru-zarevad's, so a vacuous rule only warns.
row "layout from the content" "$t" 0 "" "" "warning: rule" cruise -c rules.json lib
row "--config-format native" "$t" 2 "" "" "error: rule" cruise -c rules.json --config-format native lib
printf '{"forbidden":[{"name":"nested","severity":"error","from":{"path":"(a+)+"},"to":{}}]}' >"$t/nested.json"
row "nested quantifier" "$t" 2 "error nested: src/a.js → lib/c.js" "" "warning: rule \`nested\`: from.path \`(a+)+\` has a nested quantifier" cruise -c nested.json src
row "--strict-compat" "$t" 3 "" "" "archwarden cruise: --strict-compat: nested: from.path" cruise -c nested.json --strict-compat src
row "--from" "$t" 0 "[src] <<" "" "" cruise -T plantuml --from folders src

cfg baseline '  baseline: {}'
row "baseline" "$t" 0 "$bd" "" "warning: options.baseline is recorded but not applied" cruise -c baseline.yaml -T text src
cfg derive '  forceDeriveDependents: true
  skipAnalysisNotInRules: true'
row "forceDeriveDependents" "$t" 0 '"dependents": [' "" "" cruise -c derive.yaml -T json src
row "without forceDeriveDependents" "$t" 0 "" '"dependents": [' "" cruise -c skip-analysis.yaml -T json src
cfg reporter '  reporterOptions:
    dot:
      theme:
        graph: {bgcolor: "#123456"}'
row "reporterOptions" "$t" 0 'bgcolor="#123456"' "" "" cruise -c reporter.yaml -T dot src
# A CoffeeScript file is read only by the sidecar; without it the run stops rather than skip it.
echo 'x = require "./d"' >"$t/src/z.coffee"
row "no sidecar" "$t" 2 "" "" "src/z.coffee: unsupported-file-needs-sidecar" cruise src
rm "$t/src/z.coffee"

# --- JavaScript resolution and detection keys, each against the same files without it.
k=$work/k
mkdir -p "$k/src" "$k/real"
echo '/** @type {import("./t").T} */ const x = 1; module.exports = x;' >"$k/src/j.js"
echo 'module.exports = {};' >"$k/src/t.js"
echo 'process.getBuiltinModule("fs");' >"$k/src/p.js"
echo 'require("./b");' >"$k/src/e.js"
echo '' >"$k/src/b.mine"
echo 'module.exports = 1;' >"$k/real/x.js"
ln -s ../real/x.js "$k/src/link.js"
echo 'require("./link");' >"$k/src/s.js"
echo 'require("@x");' >"$k/src/c.js"
echo '' >"$k/src/x.js"
echo '{"plugins":[["module-resolver",{"alias":{"@x":"./src/x"}}]]}' >"$k/.babelrc.json"
kcfg() { printf 'options:\n%s\n' "$1" >"$k/archwarden.yaml"; }
row "plain JavaScript" "$k" 0 "src/s.js → real/x.js" "src/j.js → src/t.js" "" cruise --no-config -T text src
grep -qF "src/p.js → fs" "$out" && fail "process.getBuiltinModule is not an import without its switch"
grep -qF "src/e.js → src/b.mine" "$out" && fail ".mine is not an extension the resolver tries by itself"
grep -qF "src/c.js → src/x.js" "$out" && fail "the Babel alias is not applied without babelConfig"
kcfg '  detectJSDocImports: true
  parser: tsc'
row "detectJSDocImports" "$k" 0 "src/j.js → src/t.js" "" "" cruise -T text src
kcfg '  detectProcessBuiltinModuleCalls: true'
row "detectProcessBuiltinModuleCalls" "$k" 0 "src/p.js → fs" "" "" cruise -T text src
kcfg '  enhancedResolveOptions: {extensions: [".mine"]}'
row "enhancedResolveOptions" "$k" 0 "src/e.js → src/b.mine" "" "" cruise -T text src
kcfg '  preserveSymlinks: true'
row "preserveSymlinks" "$k" 0 "src/s.js → src/link.js" "" "" cruise -T text src
row "--preserve-symlinks" "$k" 0 "src/s.js → src/link.js" "" "" cruise --no-config --preserve-symlinks -T text src
kcfg '  babelConfig: {fileName: .babelrc.json}'
row "babelConfig" "$k" 0 "src/c.js → src/x.js" "" "" cruise -T text src
kcfg '  externalModuleResolutionStrategy: yarn-pnp'
row "externalModuleResolutionStrategy" "$k" 2 "" "" "externalModuleResolutionStrategy is yarn-pnp but no .pnp.cjs was found" cruise -T text src
rm "$k/archwarden.yaml"

# --- TypeScript: edges that vanish in compilation, tsconfig paths.
ts=$work/ts
mkdir -p "$ts/src/lib"
echo 'import type {T} from "./t"; export const a: T = 1;' >"$ts/src/a.ts"
echo 'export type T = number;' >"$ts/src/t.ts"
echo 'import {x} from "@lib/x"; console.log(x);' >"$ts/src/b.ts"
echo 'export const x = 1;' >"$ts/src/lib/x.ts"
echo '{"compilerOptions":{"baseUrl":".","paths":{"@lib/*":["src/lib/*"]}}}' >"$ts/tsconfig.json"
row "type-only import elided" "$ts" 0 "" "src/a.ts → src/t.ts" "" cruise --no-config -T text src
row "--ts-pre-compilation-deps" "$ts" 0 "src/a.ts → src/t.ts" "" "" cruise --no-config -T text --ts-pre-compilation-deps true src
row "--ts-config" "$ts" 0 "src/b.ts → src/lib/x.ts" "" "" cruise --no-config -T text --ts-config tsconfig.json src
printf 'options:\n  tsPreCompilationDeps: true\n  tsConfig: {fileName: tsconfig.json}\n' >"$ts/archwarden.yaml"
row "tsPreCompilationDeps and tsConfig" "$ts" 0 "src/b.ts → src/lib/x.ts" "" "" cruise -T text src
grep -qF "src/a.ts → src/t.ts" "$out" || fail "tsPreCompilationDeps: the type-only edge is kept"
rm "$ts/archwarden.yaml"
printf '{"resolve":{"alias":{"@lib":"%s/src/lib"}}}' "$ts" >"$ts/webpack.json"
printf 'module.exports = {resolve: {alias: {"@lib": __dirname + "/src/lib"}}};\n' >"$ts/webpack.config.js"
row "--webpack-config" "$ts" 0 "src/b.ts → src/lib/x.ts" "" "" cruise --no-config -T text --webpack-config webpack.config.js src
rm "$ts/webpack.config.js"
row "--webpack-config-json" "$ts" 0 "src/b.ts → src/lib/x.ts" "" "" cruise --no-config -T text --webpack-config-json webpack.json src

printf 'module.exports = {resolve: {alias: {"@lib": __dirname + "/src/lib"}}};\n' >"$ts/webpack.config.js"
printf 'options:\n  webpackConfig: {fileName: webpack.config.js}\n' >"$ts/archwarden.yaml"
row "webpackConfig" "$ts" 0 "src/b.ts → src/lib/x.ts" "" "" cruise -T text src
rm "$ts/webpack.config.js" "$ts/archwarden.yaml"

# --- combinedDependencies: a package's manifest joined with the manifests above it.
cd_=$work/combined
mkdir -p "$cd_/pkg/src" "$cd_/node_modules/lp"
echo '{"name":"root","dependencies":{"lp":"1.0.0"}}' >"$cd_/package.json"
echo '{"name":"pkg"}' >"$cd_/pkg/package.json"
echo '{"name":"lp","version":"1.0.0","main":"index.js"}' >"$cd_/node_modules/lp/package.json"
echo '' >"$cd_/node_modules/lp/index.js"
echo 'require("lp");' >"$cd_/pkg/src/a.js"
row "nearest manifest only" "$cd_" 0 '"npm-no-pkg"' "" "" cruise --no-config -T json pkg
printf 'options:\n  combinedDependencies: true\n' >"$cd_/archwarden.yaml"
row "combinedDependencies" "$cd_" 0 '"npm"' '"npm-no-pkg"' "" cruise -T json pkg

# --- The path filters reach the Python part too: its modules go through the filter and back.
py=$work/py
cp -r "$(cd "$(dirname "$0")" && pwd)/fixtures/cruise/py" "$py"
row "Python plain" "$py" 0 "pkg/core.py → pkg/api.py" "" "" cruise -T text .
row "Python -x" "$py" 0 "pkg/core.py → os" "pkg/api.py" "" cruise -T text -x api .
row "Python -I" "$py" 0 "pkg/core.py → pkg/api.py" "→ os" "" cruise -T text -I '^pkg/(core|api)' .

# --- Licences and deprecation are looked up only when a rule asks, and then they are.
lic=$work/lic
mkdir -p "$lic/node_modules/left-pad" "$lic/src"
echo '{"name":"x","dependencies":{"left-pad":"1.0.0"}}' >"$lic/package.json"
echo '{"name":"left-pad","version":"1.0.0","license":"MIT","deprecated":"use String.prototype.padStart","main":"index.js"}' >"$lic/node_modules/left-pad/package.json"
echo 'module.exports = 1;' >"$lic/node_modules/left-pad/index.js"
echo 'module.exports = require("left-pad");' >"$lic/src/a.js"
cat >"$lic/archwarden.yaml" <<'EOF'
rules:
  dependencies:
    forbidden:
      - name: no-mit
        severity: error
        from: {}
        to: {license: "MIT"}
      - name: no-deprecated
        severity: error
        from: {}
        to: {dependencyTypes: [deprecated]}
EOF
row "licence and deprecation rules" "$lic" 2 "error no-mit: src/a.js → node_modules/left-pad/index.js" "" "" cruise src
grep -qF "error no-deprecated: src/a.js → node_modules/left-pad/index.js" "$out" ||
  fail "the deprecated package is found: $(cat "$out")"
row "licence in the result" "$lic" 0 '"license": "MIT"' "" "" cruise -T json src
grep -qF '"deprecated"' "$out" || fail "the dependency is typed deprecated"
row "no rule asks" "$lic" 0 "" '"license"' "" cruise --no-config -T json src
grep -qF '"deprecated"' "$out" && fail "without a rule no manifest is read for deprecation"

echo '{"extends":"voduvovuru-zarevad/configs/recommended"}' >"$lic/.voduvovuru-zarevad.json"
row "recommended preset" "$lic" 0 "warn not-to-deprecated: src/a.js → node_modules/left-pad/index.js" "" "" \
  cruise -c .voduvovuru-zarevad.json src

# --- Markdown fences are code for a native configuration only.
md=$work/md
mkdir -p "$md/docs" "$md/src"
printf '```ts\nimport {b} from "../src/b";\nconsole.log(b);\n```\n' >"$md/docs/g.md"
echo 'export const b = 1;' >"$md/src/b.ts"
printf 'options:\n  extraExtensionsToScan: [".md"]\n' >"$md/archwarden.yaml"
row "Markdown fence" "$md" 0 '"resolved": "src/b.ts"' "" "" cruise -T json docs src
grep -qF '"line": 2' "$out" || fail "the fence's import stands at line 2 of the Markdown file"
echo '{"options":{"extraExtensionsToScan":[".md"]}}' >"$md/.voduvovuru-zarevad.json"
row "Markdown scanned only" "$md" 0 "" '"resolved": "src/b.ts"' "" cruise -c .voduvovuru-zarevad.json -T json docs src

# --- A backreference pattern that leaves paths unchecked says so.
cap=$work/cap
mkdir -p "$cap/src"
echo 'require("./c");' >"$cap/src/p=q=pq.js"
echo '' >"$cap/src/c.js"
cat >"$cap/archwarden.yaml" <<'EOF'
rules:
  dependencies:
    forbidden:
      - name: no-echo
        severity: error
        from: {path: '(.*)=(.*)=\1\2'}
        to: {}
EOF
row "combination cap" "$cap" 0 "" "" \
  "warning: rule \`no-echo\`: pattern \`(.*)=(.*)=\\1\\2\` has backreferences whose groups leave more than 4096 combinations" \
  cruise --liveness off src

# --- A to side that only the rules' match counting tests still warns when a run reads no counts.
capto=$work/capto
long="$(printf 'a%.0s' $(seq 70))=$(printf 'b%.0s' $(seq 70))=z"
mkdir -p "$capto/src"
echo "require(\"./$long\");" >"$capto/src/x.js"
echo '' >"$capto/src/$long.js"
cat >"$capto/archwarden.yaml" <<'EOF'
rules:
  dependencies:
    forbidden:
      - name: echo-to
        severity: error
        from: {path: '^nowhere'}
        to: {path: '(.*)=(.*)=\1\2'}
EOF
for liveness in off warn; do
  row "combination cap in the counting, liveness $liveness" "$capto" 0 "" "" \
    "warning: rule \`echo-to\`: pattern \`(.*)=(.*)=\\1\\2\` has backreferences whose groups leave more than 4096 combinations" \
    cruise --no-cache --liveness "$liveness" -T err src
done

# --- Known violations over a saved result.
g=$work/g
mkdir -p "$g"
(cd "$t" && "$bin" cruise -T json -f "$g/graph.json" src >/dev/null 2>&1)
echo "$rules" >"$g/archwarden.yaml"
echo '[{"type":"dependency","from":"src/a.js","to":"lib/c.js","rule":{"name":"src-not-to-lib","severity":"error"}}]' >"$g/known.json"
row "saved result" "$g" 1 "$violation" "" "" cruise --graph graph.json
row "saved result --ignore-known" "$g" 0 "no dependency violations found" "" "" cruise --graph graph.json --ignore-known known.json
grep -qF "1 known violations ignored" "$out" || fail "--ignore-known says what it ignored: $(cat "$out")"
cp "$t/known.yaml" "$g/archwarden.yaml"
row "saved result knownViolations" "$g" 0 "no dependency violations found" "" "" cruise --graph graph.json
row "saved result --no-ignore-known" "$g" 1 "$violation" "" "" cruise --graph graph.json --no-ignore-known
row "missing known file" "$g" 3 "" "" "missing.json" cruise --graph graph.json --ignore-known missing.json

# --- TOML numbers: the unsigned 64-bit range converts, beyond it the range messages.
toml=$work/toml
mkdir -p "$toml/src"
echo 'require("./b");' >"$toml/src/a.js"
echo '' >"$toml/src/b.js"
toml_rule='[[rules.dependencies.forbidden]]
name = "few-dependents"
severity = "error"
from = {}
module = { path = "^src", numberOfDependentsLessThan = '
printf '%s%s }\n' "$toml_rule" 9223372036854775808 >"$toml/archwarden.toml"
row "TOML above the signed range" "$toml" 2 "error few-dependents: src/a.js" "" "" cruise src
printf '%s%s }\n' "$toml_rule" 18446744073709551616 >"$toml/archwarden.toml"
row "TOML 2^64" "$toml" 3 "" "" "JSON number out of range" cruise src
printf '%s%s }\n' "$toml_rule" 340282366920938463463374607431768211456 >"$toml/archwarden.toml"
row "TOML beyond 128 bits" "$toml" 3 "" "" "integer number overflowed" cruise src
printf '%s1 }\n[options]\nx = 1e400\n' "$toml_rule" >"$toml/archwarden.toml"
row "TOML float overflow" "$toml" 3 "" "" "floating-point number overflowed" cruise src

if [ "$fails" -gt 0 ]; then
  echo "$fails check(s) failed" >&2
  exit 1
fi
echo "all wiring checks passed"
