#!/usr/bin/env bash
# What the program writes on its own account stays inside the repository, whatever links a
# cloned tree holds: one table of planted links, each case followed by a check that the folder
# beside the repository is byte for byte as it was. Then the neighbours of those writes: a
# report that cannot reach standard output, settings files that are refused rather than edited,
# the temporaries of killed cache writers, and importer settings that cannot be translated.
# Every case runs under a wall-clock and an address-space cap.
. "$(dirname "$0")/e2e_common.sh"
export SOURCE_DATE_EPOCH=1767225600
export NO_COLOR=1
fixtures=$(cd "$(dirname "$0")" && pwd)/fixtures

secs=30
space=$((6 * 1024 * 1024 * 1024))

# capped <folder> <args...>: the binary in the folder under the caps, standard input empty.
capped() {
  local dir=$1; shift
  (cd "$dir" && timeout -k 2 "$secs" prlimit --as="$space" -- "$bin" "$@" </dev/null >"$out" 2>"$err")
  code=$?
}
# expect <name> <exit> <stderr-substring>: judges the last run.
expect() {
  [ "$code" = "$2" ] || fail "$1: exit $code, wanted $2; stderr: $(head -c 600 "$err")"
  if [ -n "$3" ]; then
    grep -qF -- "$3" "$err" || fail "$1: stderr lacks '$3': $(head -c 600 "$err")"
  fi
  return 0
}

# The folder beside every repository, which no case may change.
outside=$work/outside
mkdir -p "$outside"
printf 'secret\n' >"$outside/secret.txt"
printf '{"keep": 1}\n' >"$outside/settings.json"
printf '{"ceiling":7}\n' >"$outside/b.json"
printf '[{"type":"dependency","from":"src/x.ts","to":"src/outside-secret.ts","rule":{"name":"no-a-to-b","severity":"error"}}]\n' >"$outside/kv.json"
printf 'forbidden:\n  - name: no-a-to-b\n    severity: error\n    from: { path: "^src/a" }\n    to: { path: "^src/b" }\n' >"$outside/archwarden.yaml"
state() { (cd "$outside" && find . -printf '%p %y %l %m\n' | sort && find . -type f -exec sha256sum {} + | sort); }
pristine=$(state)
untouched() {
  [ "$(state)" = "$pristine" ] || fail "$1: the folder outside the repository changed: $(cd "$outside" && find . | sort | tr '\n' ' ')"
}

# A repository beside `outside`: src/a.ts imports src/b.ts, and one forbidden rule between them.
repo() {
  local dir=$work/$1
  rm -rf "$dir"; mkdir -p "$dir/src"
  printf 'import {b} from "./b"; export const a=b;\n' >"$dir/src/a.ts"
  printf 'export const b=1;\n' >"$dir/src/b.ts"
  printf 'forbidden:\n  - name: no-a-to-b\n    severity: error\n    from: { path: "^src/a" }\n    to: { path: "^src/b" }\n' >"$dir/archwarden.yaml"
  echo "$dir"
}

# --- Planted links. Each row: name | exit | stderr | links (link=target, made in order) | args
# A link at a folder of the way refuses the write (exit 3, naming the link and where it leads);
# a link at the final name of a file written whole is replaced by the new file; a file that is
# read and edited (hooks, docs sections) is refused when a link brings it from outside.
while IFS='|' read -r name want_code want_err links args; do
  [ -z "$name" ] && continue
  r=$(repo case)
  if [ "$name" = "import archunit --out" ]; then
    rm -rf "$r"; cp -r "$fixtures/import/archunit" "$r"
  fi
  for link in $links; do
    mkdir -p "$(dirname "$r/${link%%=*}")"
    rm -f "$r/${link%%=*}"
    ln -s "${link#*=}" "$r/${link%%=*}"
  done
  # shellcheck disable=SC2086
  capped "$r" $args
  expect "$name" "$want_code" "$want_err"
  untouched "$name"
  if grep -rqF outside-secret "$out" "$err" "$r" 2>/dev/null; then
    fail "$name: what the outside file holds was echoed or copied in"
  fi
done <<'EOF'
hooks: settings.json a link|3|`.claude/settings.json` is a link to|.claude/settings.json=../../outside/settings.json|hooks install --claude-code
hooks: .claude a link|3|`.claude` is a link to|.claude=../outside|hooks install --claude-code
hooks --mcp: .mcp.json a link|3|`.mcp.json` is a link to|.mcp.json=../outside/mcp.json|hooks install --claude-code --mcp
docs agents-md: AGENTS.md a link|3|`AGENTS.md` is a link to|AGENTS.md=../outside/secret.txt|docs --format agents-md --out AGENTS.md
docs skill: SKILL.md a link|3|`SKILL.md` is a link to|SKILL.md=../outside/secret.txt|docs --format skill --out SKILL.md
init --force: archwarden.yaml a link|0||archwarden.yaml=../outside/secret.txt|init --preset typescript --force
import archunit --out|0||out.yaml=../outside/secret.txt|import archunit Architecture --out out.yaml
count --write: the budget a link|0||b.json=../outside/b.json|count --from src/a --to src/b --budget b.json --write src
decisions new: docs/adr a link|3|`docs/adr` is a link to|docs/adr=../../outside|decisions new --title T --rules no-a-to-b
cruise -C: .graph/cache a link|3|`.graph/cache` is a link to|.graph/cache=../../outside|cruise src -C
cruise -C: .graph a link|3|`.graph` is a link to|.graph=../outside|cruise src -C
guard: .graph/guard a link|3|`.graph/guard` is a link to|.graph/guard=../../outside|guard src
summary: .graph a link|3|cannot use the cache folder|.graph=../outside|summary
summary: .graph/cache a link|3|cannot use the cache folder|.graph/cache=../../outside|summary
rules: .graph a link|3|cannot use the cache folder|.graph=../outside|rules
rules: .graph/cache a link|3|cannot use the cache folder|.graph/cache=../../outside|rules
explain: .graph a link|3|cannot use the cache folder|.graph=../outside|explain no-a-to-b
explain: .graph/cache a link|3|cannot use the cache folder|.graph/cache=../../outside|explain no-a-to-b
count: .graph a link|3|cannot use the cache folder|.graph=../outside|count --from src/a --to src/b
count: .graph/cache a link|3|cannot use the cache folder|.graph/cache=../../outside|count --from src/a --to src/b
query: .graph a link|3|cannot use the cache folder|.graph=../outside|query --from src/a --to src/b
query: .graph/cache a link|3|cannot use the cache folder|.graph/cache=../../outside|query --from src/a --to src/b
impact: .graph a link|3|cannot use the cache folder|.graph=../outside|impact src/b.ts
impact: .graph/cache a link|3|cannot use the cache folder|.graph/cache=../../outside|impact src/b.ts
can-import: .graph a link|3|cannot use the cache folder|.graph=../outside|can-import src/a.ts src/b.ts
can-import: .graph/cache a link|3|cannot use the cache folder|.graph/cache=../../outside|can-import src/a.ts src/b.ts
place: .graph a link|3|cannot use the cache folder|.graph=../outside|place --language ts --imports src/b.ts
place: .graph/cache a link|3|cannot use the cache folder|.graph/cache=../../outside|place --language ts --imports src/b.ts
propose: .graph a link|3|cannot use the cache folder|.graph=../outside|propose --from src/a --to src/b
propose: .graph/cache a link|3|cannot use the cache folder|.graph/cache=../../outside|propose --from src/a --to src/b
test --generate: archwarden.yaml a link|3|`archwarden.yaml` is a link to|archwarden.yaml=../outside/archwarden.yaml|test --generate --no-cache
test --generate -c: the folder a link|3|`cfg` is a link to|cfg=../outside|test --generate --no-cache -c cfg/archwarden.yaml
baseline shrink-only: known violations a link|3|`.voduvovuru-zarevad-known-violations.json` is a link to|.voduvovuru-zarevad-known-violations.json=../outside/kv.json|baseline --baseline-mode shrink-only
cruise --ignore-known: known violations a link|3|`.voduvovuru-zarevad-known-violations.json` is a link to|.voduvovuru-zarevad-known-violations.json=../outside/kv.json|cruise src --ignore-known
EOF

# The links at final names were replaced by regular files; nothing was left half-made.
r=$work/case
r=$(repo case); ln -s ../outside/b.json "$r/b.json"
capped "$r" count --from src/a --to src/b --budget b.json --write src
[ -f "$r/b.json" ] && [ ! -L "$r/b.json" ] && [ "$(cat "$r/b.json")" = '{"ceiling":1}' ] ||
  fail "count --write: b.json is not the new budget: $(ls -l "$r/b.json"; cat "$r/b.json")"
r=$(repo case); ln -sf ../outside/secret.txt "$r/archwarden.yaml"
capped "$r" init --preset typescript --force
[ -f "$r/archwarden.yaml" ] && [ ! -L "$r/archwarden.yaml" ] && grep -q . "$r/archwarden.yaml" ||
  fail "init --force: archwarden.yaml is not the written file: $(ls -l "$r/archwarden.yaml")"
# --mcp refused: settings.json is not written either.
r=$(repo case); ln -s ../outside/mcp.json "$r/.mcp.json"
capped "$r" hooks install --claude-code --mcp
[ -e "$r/.claude/settings.json" ] && fail "hooks --mcp refused, yet .claude/settings.json was written"
untouched "the rows above"

# Links that stay inside the repository are followed, and a file the user names outside it is
# written there.
r=$(repo case); mkdir -p "$r/kept"; ln -s kept "$r/.graph"
capped "$r" cruise src -C
expect "cruise -C: .graph a link inside" 1 ""
[ -f "$r/kept/cache/manifest.json" ] || fail "cruise -C: nothing was cached through the inside link"
mkdir -p "$work/elsewhere"
capped "$r" cruise src -T err -f ../elsewhere/report.txt
expect "cruise -f outside the repository" 1 ""
grep -qF 'no-a-to-b' "$work/elsewhere/report.txt" || fail "cruise -f ../elsewhere: no report there"
r=$(repo sub); git -C "$r" init -q; mkdir -p "$r/packages/web"; cp "$r/archwarden.yaml" "$r/packages/web/"
capped "$r/packages/web" docs --format agents-md --out ../../AGENTS.md
expect "docs --out in the repository above the working folder" 0 ""
[ -f "$r/AGENTS.md" ] || fail "docs --out ../../AGENTS.md: not written"
untouched "the inside links"

# --- A report that does not reach standard output is a failed run (exit 2).
r=$(repo report)
for format in json err; do
  (cd "$r" && timeout -k 2 "$secs" "$bin" cruise src -T "$format" >&- 2>"$err" </dev/null); code=$?
  expect "cruise -T $format with standard output closed" 2 "cannot write the report: Bad file descriptor"
  (cd "$r" && timeout -k 2 "$secs" "$bin" cruise src -T "$format" >/dev/full 2>"$err" </dev/null); code=$?
  expect "cruise -T $format to /dev/full" 2 "cannot write the report: No space left on device"
done
(cd "$r" && timeout -k 2 "$secs" "$bin" --version >/dev/full 2>"$err" </dev/null); code=$?
expect "--version to /dev/full" 2 "cannot write the report: No space left on device"

# --- Settings files we edit: a value that is no object or array where one belongs, a key
# written twice, or a malformed .mcp.json, is refused (exit 3) and both files stay as they were.
while IFS='|' read -r name file text want_err; do
  [ -z "$name" ] && continue
  r=$(repo settings); mkdir -p "$r/.claude"
  printf '%s\n' "$text" >"$r/$file"
  cp "$r/$file" "$work/before"
  capped "$r" hooks install --claude-code --mcp
  expect "$name" 3 "$want_err"
  cmp -s "$r/$file" "$work/before" || fail "$name: $file changed"
  if [ "$file" = .mcp.json ]; then
    [ -e "$r/.claude/settings.json" ] && fail "$name: .claude/settings.json was written"
  fi
done <<'EOF'
an event that is a string|.claude/settings.json|{"hooks": {"Stop": "x"}}|"hooks.Stop" in
a key written twice|.claude/settings.json|{"hooks": {}, "model": "a", "model": "b"}|"model" is written twice
a nested key written twice|.claude/settings.json|{"hooks": {"Stop": [], "Stop": []}}|"hooks.Stop" is written twice
.mcp.json not JSON|.mcp.json|{"mcpServers": |is not JSON
.mcp.json servers not an object|.mcp.json|{"mcpServers": []}|"mcpServers" in
EOF

# --- The cache writers remove the temporaries that killed writers left, and keep a live one's.
r=$(repo temporaries)
capped "$r" cruise src -C
mkdir -p "$r/.graph/cache"
sleep 30 & live=$!
printf 'x' >"$r/.graph/cache/extraction.json.999999999.0.tmp"
printf 'x' >"$r/.graph/cache/evaluated.json.999999999.2.tmp"
printf 'x' >"$r/.graph/cache/manifest.json.999999999.7.tmp"
printf 'x' >"$r/.graph/cache/extraction.json.$live.0.tmp"
printf 'export const b=2;\n' >"$r/src/b.ts"
capped "$r" cruise src -C
expect "cruise -C after killed writers" 1 ""
for dead in extraction.json.999999999.0.tmp evaluated.json.999999999.2.tmp manifest.json.999999999.7.tmp; do
  [ -e "$r/.graph/cache/$dead" ] && fail "cruise -C: $dead of a dead writer stays"
done
[ -e "$r/.graph/cache/extraction.json.$live.0.tmp" ] || fail "cruise -C: a live writer's temporary was removed"
kill "$live" 2>/dev/null; wait "$live" 2>/dev/null

# --- Importer settings that cannot be translated are kept as comments, and the run counts them.
r=$work/eslint; mkdir -p "$r/.git"
while IFS='|' read -r name config want_out; do
  [ -z "$name" ] && continue
  printf '%s\n' "$config" >"$r/.eslintrc.json"
  capped "$r" import eslint
  expect "eslint: $name" 0 "archwarden import: 1 setting was not translated; each is kept in the output as a comment with the reason"
  grep -qF -- "$want_out" "$out" || fail "eslint: $name: the output lacks '$want_out': $(head -c 800 "$out")"
done <<'EOF'
zones that are no list|{"rules": {"import/no-restricted-paths": ["error", {"zones": 5}]}}|# Not translated: import/no-restricted-paths (config): {"zones":5}: the first option is not an object with a `zones` list
no options at all|{"rules": {"import/no-restricted-paths": "error"}}|import/no-restricted-paths (config): no options: the first option is not an object
no-restricted-imports paths|{"rules": {"no-restricted-imports": ["error", {"paths": ["lodash"]}]}}|no-restricted-imports (config): {"paths":["lodash"]}: it restricts import names
no-restricted-imports patterns|{"rules": {"no-restricted-imports": ["warn", {"patterns": [{"group": ["src/*"]}]}]}}|no-restricted-imports (config): {"patterns":[{"group":["src/*"]}]}
EOF

r=$work/importlinter; mkdir -p "$r/.git" "$r/pkg"
: >"$r/pkg/__init__.py"
printf '[importlinter]\nroot_package = pkg\n\n[importlinter:contract:one]\nname = No type\nsource_modules = pkg.a\n' >"$r/.importlinter"
capped "$r" import import-linter
expect "import-linter: a contract without type" 0 "archwarden import: 1 setting was not translated"
grep -qF 'stays in import-linter: the contract has no `type`' "$out" ||
  fail "import-linter: no reason for the contract without type: $(head -c 800 "$out")"

# Layers in linear form: one rule per layer, so 2,000 layers load in bounded memory.
{
  printf '[importlinter]\nroot_package = pkg\n\n[importlinter:contract:big]\nname = Big\ntype = layers\nlayers =\n'
  for i in $(seq 1 2000); do printf '    pkg.l%d\n' "$i"; done
} >"$r/.importlinter"
[ -x /usr/bin/time ] || fail "GNU time is missing; run scripts/setup-test-tools"
(cd "$r" && timeout -k 2 120 /usr/bin/time -v -o "$work/time" "$bin" import import-linter </dev/null >"$out" 2>"$err"); code=$?
expect "import-linter: 2,000 layers" 0 ""
rss=$(awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2}' "$work/time")
[ -n "$rss" ] && [ "$rss" -lt "$(scaled_kib 512000)" ] || fail "import-linter: 2,000 layers took ${rss:-?} kB, over 500 MB"
[ "$(grep -c 'name: big:' "$out")" = 1999 ] || fail "import-linter: 2,000 layers do not give one rule per layer below the top"
grep -qF 'name: big:pkg.l2-to-pkg.l1' "$out" && grep -qF 'name: big:pkg.l3-to-higher' "$out" ||
  fail "import-linter: the layer rules are not named by their layer"

# --- Paths a configuration names for writing stay inside the repository; only a path typed on
# the command line may lead outside. Each row: key=path | form | command | exit | stderr. The form puts
# `options: {key: path}` in archwarden.yaml (yaml), in a .voduvovuru-zarevad.cjs (js), or in
# conf/base.yaml that archwarden.yaml extends (extends); @OUT@ stands for the outside folder.
# The last rows: a path typed on the command line wins over the configuration's.
configured() {
  local dir=$1 form=$2 key=$3 value=$4
  rm -f "$dir/archwarden.yaml"
  case "$form" in
    yaml) { cat "$dir/rules.yaml"; printf 'options:\n  %s: "%s"\n' "$key" "$value"; } >"$dir/archwarden.yaml" ;;
    js) printf 'module.exports = {forbidden: [{name: "no-a-to-b", severity: "error", from: {path: "^src/a"}, to: {path: "^src/b"}}], options: {%s: "%s"}};\n' \
          "$key" "$value" >"$dir/.voduvovuru-zarevad.cjs" ;;
    extends) mkdir -p "$dir/conf"; printf 'options:\n  %s: "%s"\n' "$key" "$value" >"$dir/conf/base.yaml"
             { cat "$dir/rules.yaml"; echo 'extends: ./conf/base.yaml'; } >"$dir/archwarden.yaml" ;;
  esac
}
while IFS='|' read -r key form args want_code want_err; do
  [ -z "$key" ] && continue
  r=$(repo case); mv "$r/archwarden.yaml" "$r/rules.yaml"
  value=${key#*=}; key=${key%%=*}
  configured "$r" "$form" "$key" "${value//@OUT@/$outside}"
  # shellcheck disable=SC2086
  capped "$r" ${args//@OUT@/$outside}
  expect "$key=$value ($form): $args" "$want_code" "${want_err//@OUT@/$outside}"
  untouched "$key=$value ($form): $args"
done <<'EOF_ROWS'
outputTo=@OUT@/secret.txt|yaml|cruise src|3|`options.outputTo` names `@OUT@/secret.txt`, which lies outside the repository
outputTo=../outside/report.txt|yaml|cruise src|3|a path outside may be given on the command line: -f/--output-to FILE
outputTo=src/../../outside/report.txt|yaml|cruise src -T json|3|`options.outputTo` names `src/../../outside/report.txt`
outputTo=../outside/report.txt|js|cruise src|3|`options.outputTo` names `../outside/report.txt`
outputTo=@OUT@/secret.txt|extends|cruise src|3|`options.outputTo` names
cache=../outside/c|yaml|cruise src|3|`options.cache` names `../outside/c`, which lies outside the repository; a configuration names paths inside it only (a path outside may be given on the command line: --cache DIR)
cache=@OUT@|yaml|cruise src|3|`options.cache` names
cache=../outside/c|js|cruise src|3|`options.cache` names `../outside/c`
cache=../outside/c|extends|cruise src|3|`options.cache` names `../outside/c`
cache=../outside|yaml|cruise src -T json|3|`options.cache` names
knownViolations=../outside/kv.json|yaml|baseline|3|`options.knownViolations` names `../outside/kv.json`, which lies outside the repository
knownViolations=../../outside/kv.json|extends|baseline|3|(a file outside it may be given on the command line: `baseline -f FILE`
outputTo=../outside/report.txt|yaml|cruise src -T err -f report.txt|1|
outputTo=../outside/report.txt|yaml|cruise src -T err -f -|1|
cache=../outside/c|yaml|cruise src --no-cache|1|
cache=../outside/c|js|cruise src --cache .graph/mine|1|
EOF_ROWS

# A repository's own manifest.json (a web extension's) is never the cache's: `cache: "."` and a
# folder holding it are refused, and the file stays byte for byte.
r=$(repo manifest); printf '{"manifest_version": 3, "name": "x"}\n' >"$r/manifest.json"
cp "$r/manifest.json" "$work/manifest.before"
mkdir -p "$r/ext"; cp "$r/manifest.json" "$r/ext/manifest.json"
printf 'options:\n  cache: "."\n' >>"$r/archwarden.yaml"
capped "$r" cruise src
expect 'cache: "." beside sources and a manifest.json' 3 "cannot use the cache folder"
cmp -s "$r/manifest.json" "$work/manifest.before" || fail 'cache: ".": manifest.json changed'
capped "$r" cruise src --cache ext
expect "--cache ext holding a manifest.json" 3 "holds a manifest.json that the cache did not write"
cmp -s "$r/ext/manifest.json" "$work/manifest.before" || fail "--cache ext: manifest.json changed"
[ -e "$r/ext/CACHEDIR.TAG" ] && fail "--cache ext: the refused folder was tagged"

# A folder of the cruise is no cache, and the answer says how to write what was meant.
r=$(repo srccache)
for args in "--cache src" "--cache src src" "--cache ./src/ src"; do
  # shellcheck disable=SC2086
  capped "$r" cruise $args
  expect "cruise $args" 3 "as the cache folder, which is"
  ls "$r/src" | grep -qv '\.ts$' && fail "cruise $args: something was written into src: $(ls "$r/src")"
done

# Paths the user types may lead outside: the report and a fresh cache folder are written there,
# and the folder the cache made carries its tag.
elsewhere=$work/elsewhere-typed; rm -rf "$elsewhere"; mkdir -p "$elsewhere"
r=$(repo typed)
capped "$r" cruise src -T err -f "$elsewhere/report.txt"
expect "-f /abs/outside/report.txt typed" 1 ""
grep -qF 'no-a-to-b' "$elsewhere/report.txt" || fail "-f typed outside: no report there"
capped "$r" cruise src --cache ../elsewhere-typed/c
expect "--cache ../elsewhere-typed/c typed" 1 ""
[ -f "$elsewhere/c/manifest.json" ] && head -1 "$elsewhere/c/CACHEDIR.TAG" | grep -qx 'Signature: 8a477f597d28d172789f06886806bc55' ||
  fail "--cache typed outside: no tagged cache there: $(ls -a "$elsewhere/c")"
# Files of the cache's names that the cache did not write are never removed: a folder holding
# them without the cache's own manifest is refused.
mkdir -p "$elsewhere/foreign"
printf 'theirs\n' >"$elsewhere/foreign/extraction-0123456789abcdef.json"
printf 'theirs\n' >"$elsewhere/foreign/evaluated-0123456789abcdef.json"
capped "$r" cruise src --cache ../elsewhere-typed/foreign
expect "--cache into a folder of foreign cache-named files" 3 "without the cache's manifest.json"
[ "$(cat "$elsewhere/foreign/extraction-0123456789abcdef.json" "$elsewhere/foreign/evaluated-0123456789abcdef.json")" = "$(printf 'theirs\ntheirs')" ] &&
  [ "$(ls -A "$elsewhere/foreign" | wc -l)" = 2 ] || fail "foreign cache-named files changed: $(ls -A "$elsewhere/foreign")"
# An untagged cache of an earlier version is adopted and tagged; a second run keeps it.
r=$(repo adopted)
capped "$r" cruise src -C
rm "$r/.graph/cache/CACHEDIR.TAG"
printf 'export const b=2;\n' >"$r/src/b.ts"
capped "$r" cruise src -C
expect "an untagged earlier cache" 1 ""
[ -f "$r/.graph/cache/CACHEDIR.TAG" ] || fail "an untagged earlier cache was not tagged"
[ "$(ls "$r/.graph/cache" | grep -c '^extraction-')" = 1 ] || fail "the adopted cache kept older extractions: $(ls "$r/.graph/cache")"
untouched "the cache folders"

# A known-violations file that an extended configuration names lies beside that configuration:
# `baseline` writes it there, and the cruise applies it.
r=$(repo extendedkv); mkdir -p "$r/conf"; mv "$r/archwarden.yaml" "$r/conf/rules.yaml"
{ cat "$r/conf/rules.yaml"; printf 'options:\n  knownViolations: kv.json\n'; } >"$r/conf/base.yaml"
printf 'extends: ./conf/base.yaml\n' >"$r/archwarden.yaml"
printf '[]\n' >"$r/conf/kv.json"
capped "$r" baseline
expect "baseline with an extended knownViolations" 0 ""
[ -f "$r/conf/kv.json" ] && grep -qF 'no-a-to-b' "$r/conf/kv.json" || fail "baseline: conf/kv.json not written: $(ls "$r" "$r/conf")"
[ -e "$r/kv.json" ] && fail "baseline: kv.json written beside the top configuration"
capped "$r" cruise src
expect "cruise with an extended knownViolations" 0 ""
untouched "the extended known violations"

[ "$fails" = 0 ] && echo "e2e_confinement: all passed"
exit $((fails > 0))
