#!/usr/bin/env bash
# End-to-end runs of `archwarden init` and `archwarden cruise --init` on small repositories made
# in a temporary folder: the written configurations compared byte for byte with golden/init/,
# a dry run equal to the written file, the first cruise with it exiting 0, the refusals with
# their exact messages and exit codes, the package.json run scripts, and names that YAML would
# misread, read alike by PyYAML and by archwarden's own loader.
# AW_UPDATE_GOLDENS=1 rewrites the golden files from the binary instead of comparing.
. "$(dirname "$0")/e2e_common.sh"
here=$(cd "$(dirname "$0")" && pwd)
goldens=$here/golden/init
export SOURCE_DATE_EPOCH=1767225600
export NO_COLOR=1
export GIT_CONFIG_GLOBAL=$work/gitconfig GIT_CONFIG_NOSYSTEM=1
git config --file "$GIT_CONFIG_GLOBAL" user.name "Init Tester"

python3 -c 'import yaml' 2>/dev/null || { echo "FAIL: PyYAML is missing; run scripts/setup-test-tools" >&2; exit 1; }

# In a git work tree where .graph/ is not ignored, init says to ignore it.
ignorenote="Add .graph/cache/, .graph/warm/ and .graph/guard/ to .gitignore: archwarden keeps its caches and the guard's findings there, and they belong to no commit"
run_in() { local dir=$1; shift; (cd "$dir" && "$bin" "$@" </dev/null >"$out" 2>"$err"); code=$?; }
# expect <name> <exit> <stdout> <stderr> <folder> <args...>
expect() {
  local name=$1 want_code=$2 want_out=$3 want_err=$4 dir=$5; shift 5
  run_in "$dir" "$@"
  [ "$code" = "$want_code" ] || fail "$name: exit $code, wanted $want_code: $(head -c 400 "$err")"
  # The closing line on the commit hook is checked on its own below.
  [ "$(grep -v '^to gate each commit, add ' "$out")" = "$want_out" ] || fail "$name: stdout '$(head -c 400 "$out")', wanted '$want_out'"
  [ "$(cat "$err")" = "$want_err" ] || fail "$name: stderr '$(head -c 400 "$err")', wanted '$want_err'"
}
same_as_golden() {
  if [ "${AW_UPDATE_GOLDENS:-}" = 1 ]; then mkdir -p "$goldens"; cp "$2" "$goldens/$1"; return; fi
  cmp -s "$2" "$goldens/$1" || fail "$1 differs: $(diff "$goldens/$1" "$2" | head -20)"
}
repo() { local dir=$work/$1; rm -rf "$dir"; mkdir -p "$dir"; git -C "$dir" init -q .; echo "$dir"; }
# The proof init promises: a dry run prints the file, and the printed cruise exits 0.
proves() {
  local name=$1 dir=$2 paths=$3
  run_in "$dir" init --dry-run
  cmp -s "$out" "$dir/archwarden.yaml" || fail "$name: the dry run differs from the written file"
  run_in "$dir" cruise $paths
  [ "$code" = 0 ] || fail "$name: cruise $paths exits $code: $(head -c 400 "$out")"
}
# PyYAML and archwarden read the configuration as the same value.
same_reading() {
  local name=$1 file=$work/reading.yaml
  cp "$2" "$file"
  run_in "$work" config convert --json reading.yaml
  [ "$code" = 0 ] || { fail "$name: config convert exits $code: $(cat "$err")"; return; }
  python3 - "$file" "$out" <<'EOF' || fail "$name: PyYAML reads the file otherwise than archwarden"
import json, sys, yaml
with open(sys.argv[1], encoding="utf-8") as f:
    theirs = yaml.load(f, Loader=yaml.CSafeLoader)
with open(sys.argv[2], encoding="utf-8") as f:
    ours = json.load(f)
if theirs != ours:
    print(json.dumps(theirs, ensure_ascii=True)[:600], file=sys.stderr)
    print(json.dumps(ours, ensure_ascii=True)[:600], file=sys.stderr)
    sys.exit(1)
EOF
}

# A TypeScript repository that breaks nothing: no-orphans alone, no options block.
r=$(repo single)
mkdir -p "$r/src"
echo '{"name":"single"}' >"$r/package.json"; echo '{}' >"$r/tsconfig.json"
printf 'import {b} from "./b";\nexport const a = b;\n' >"$r/src/a.ts"
printf 'export const b = 1;\n' >"$r/src/b.ts"
printf 'import "./a";\n' >"$r/src/index.ts"
expect single 0 "a cruise of src with this configuration exits 0 (0 findings baselined)
wrote archwarden.yaml; next: archwarden cruise src
$ignorenote" "" "$r" init
# The last line gives the road to a commit hook: the gate over what is staged, which runs as
# printed once the files are staged, and leaves nothing behind.
road="to gate each commit, add \`archwarden cruise --staged --config archwarden.yaml --output-type err src\` to the pre-commit hook (it judges what is staged); the README's \"Commit hook and CI\" gives a hook manager's entry and a CI job"
[ "$(tail -1 "$out")" = "$road" ] || fail "single: the last line is '$(tail -1 "$out")'"
git -C "$r" add -A
(cd "$r" && PATH=$(dirname "$bin"):$PATH sh -c "$(tail -1 "$out" | cut -d'`' -f2)" >/dev/null 2>&1) || fail "single: the hook line init prints fails"
[ -e "$r/.graph/staged" ] && fail "single: the hook line left its checkout"
same_as_golden single.yaml "$r/archwarden.yaml"
proves single "$r" src
same_reading single "$r/archwarden.yaml"
expect again 3 "" "archwarden init: archwarden.yaml already exists and is an Archwarden configuration: run \`archwarden cruise\` to check with it and \`archwarden baseline\` to record today's findings for it; to replace it, pass --force" "$r" init
# The commands the refusal names take the file.
for cmd in cruise baseline; do
  run_in "$r" $cmd
  [ "$code" = 0 ] || fail "again: \`archwarden $cmd\`, which the refusal names, exits $code: $(cat "$err")"
done
rm -f "$r/.voduvovuru-zarevad-known-violations.json"
echo 'rules: {}' >"$r/archwarden.toml"
cp "$r/archwarden.toml" "$work/toml.before"
echo '# old' >"$r/archwarden.yaml"
expect force 0 "a cruise of src with this configuration exits 0 (0 findings baselined)
wrote archwarden.yaml; next: archwarden cruise src
$ignorenote" "" "$r" init --force
same_as_golden single.yaml "$r/archwarden.yaml"
cmp -s "$r/archwarden.toml" "$work/toml.before" || fail "init --force touched archwarden.toml"
expect missing_folder 2 "" "archwarden init: cannot write $r/no/such/x.yml: No such file or directory" "$r" init --output no/such/x.yml --force

# Refusals before anything is looked at, and the empty repository.
e=$(repo empty)
for o in rules.json .yaml archwarden; do
  expect "output $o" 3 "" "archwarden init: $o is not a .yaml or .yml file; init writes YAML, so name the output archwarden.yaml (or another .yaml or .yml file)" "$e" init --output "$o"
done
expect empty 2 "" "archwarden init: no package.json, tsconfig.json, .sln, .slnx, .csproj, Directory.Build.props, pyproject.toml, setup.py or setup.cfg here or in a folder directly below; run it at the repository root, or name the languages with --preset typescript,dotnet,python" "$e" init
echo 'module.exports = {};' >"$e/.voduvovuru-zarevad.js"
expect existing_vz 3 "" "archwarden init: .voduvovuru-zarevad.js already exists. For a repository already on voduvovuru-zarevad, run \`archwarden adopt\`; to replace it, pass --force" "$e" init --preset typescript --output config.YML
for x in -3 3d +; do
  expect "expires $x" 3 "" "archwarden: --expires \`$x\`: give a date (YYYY-MM-DD) or a number of days" "$r" init --force "--expires=$x"
done

# Named languages replace the ones found: an empty folder goes on to the trial run with Python
# alone. A framework preset whose rule matches nothing is no rule init can switch off.
e2=$(repo empty2)
run_in "$e2" init --preset python
[ "$code" = 2 ] || fail "preset python: exit $code"
grep -q '^archwarden init: no modules found under the given roots' "$err" || fail "preset python: $(cat "$err")"
expect preset_nextjs 2 "" "archwarden init: rules nextjs-shared-code-not-to-routes match nothing and are not ones init proposed" "$r" init --dry-run --preset nextjs,typescript,typescript
# Two languages extend archwarden:recommended alone and take its orphan patterns.
t=$(repo two)
mkdir -p "$t/src"; echo '{"name":"two"}' >"$t/package.json"; printf 'export const a = 1;\n' >"$t/src/index.js"
printf '[project]\nname = "two"\n' >"$t/pyproject.toml"; printf 'import os\n' >"$t/src/m.py"
expect two 0 "a cruise of src with this configuration exits 0 (0 findings baselined)
wrote archwarden.yaml; next: archwarden cruise src
$ignorenote" "" "$t" init
same_as_golden two.yaml "$t/archwarden.yaml"
proves two "$t" src

# The expiry is resolved before anything else needs it: near the calendar's end the default 90
# days overflow even without a finding, and a dry run beside an existing file still proves.
(cd "$r" && SOURCE_DATE_EPOCH=8210264198400 "$bin" init --dry-run </dev/null >"$out" 2>"$err"); code=$?
[ "$code" = 3 ] && [ "$(cat "$err")" = "archwarden: the date overflows" ] || fail "overflow: exit $code: $(cat "$err")"
cp "$r/archwarden.yaml" "$work/single.before"
expect dry_beside 0 "$(cat "$goldens/single.yaml")" "a cruise of src with this configuration exits 0 (0 findings baselined)" "$r" init --dry-run
cmp -s "$r/archwarden.yaml" "$work/single.before" || fail "a dry run wrote the file"

# A monorepo with two apps and a package that break the proposed rules: the findings become
# known violations with owner and expiry, no-orphans matches nothing and is switched off.
m=$(repo mono)
mkdir -p "$m/apps/web/src" "$m/apps/admin/src" "$m/packages/ui/src" "$m/apps/.cache" "$m/apps/node_modules"
echo '{"name":"mono","scripts":{"archwarden":"mine"}}' >"$m/package.json"; echo '{}' >"$m/tsconfig.json"
echo 'module.exports = {};' >"$m/jest.config.js"
printf 'import {x} from "../../../apps/admin/src/index";\nexport const u = x;\n' >"$m/packages/ui/src/index.ts"
printf 'import {u} from "../../../packages/ui/src/index";\nexport const x = u;\n' >"$m/apps/admin/src/index.ts"
printf 'import {x} from "../../admin/src/index";\nexport const w = x;\n' >"$m/apps/web/src/index.ts"
expect mono_scripts 0 "left out, because they match nothing yet: no-orphans
a cruise of apps packages with this configuration exits 0 (3 findings baselined)
wrote archwarden.yaml; next: archwarden cruise apps packages
$ignorenote
added run scripts to package.json: archwarden:text, archwarden:focus" "" "$m" cruise --init x-scripts
same_as_golden mono.yaml "$m/archwarden.yaml"
same_as_golden mono.package.json "$m/package.json"
proves mono "$m" "apps packages"
same_reading mono "$m/archwarden.yaml"
expect mono_scripts_again 0 "package.json already has the archwarden run scripts" "" "$m" cruise --init x-scripts
expect mono_init_again 3 "" "archwarden init: archwarden.yaml already exists and is an Archwarden configuration: run \`archwarden cruise\` to check with it and \`archwarden baseline\` to record today's findings for it; to replace it, pass --force" "$m" cruise --init
run_in "$m" init --dry-run --owner "team \"a\"" --expires 2030-01-31
[ "$code" = 0 ] || fail "mono_owner: exit $code: $(cat "$err")"
grep -q '"expires":"2030-01-31","owner":"team \\"a\\""' "$out" || fail "mono_owner: entries without the owner and date given: $(grep -a knownV -A2 "$out")"
# A date in the past is refused before the trial run: every entry would have expired.
expect mono_past 3 "" "archwarden: --expires \`2020-01-01\` lies in the past, so every entry would have expired; give a later date (YYYY-MM-DD) or a number of days" "$m" init --dry-run --expires 2020-01-01

# cruise --init edits package.json as the cruise options say: a list of scripts becomes an
# object, a compact file comes back pretty without a final line feed it did not have.
s=$(repo scripts)
mkdir -p "$s/src"; printf 'export const a = 1;\n' >"$s/src/index.js"
printf '{"name":"s","scripts":["x"]}' >"$s/package.json"
expect scripts_list 0 "left out, because they match nothing yet: no-orphans
a cruise of src with this configuration exits 0 (0 findings baselined)
wrote archwarden.yaml; next: archwarden cruise src
$ignorenote
added run scripts to package.json: archwarden, archwarden:text, archwarden:focus" "" "$s" cruise --init x-scripts
same_as_golden scripts.package.json "$s/package.json"
expect scripts_config_json 3 "" "archwarden init: rules.json is not a .yaml or .yml file; init writes YAML, so name the output archwarden.yaml (or another .yaml or .yml file)" "$s" cruise --init --config rules.json
printf '{"name":' >"$s/package.json"
rm "$s/archwarden.yaml"
run_in "$s" cruise --init x-scripts
[ "$code" = 2 ] || fail "scripts_broken: exit $code"
grep -q "^archwarden cruise --init: $s/package.json does not parse: " "$err" || fail "scripts_broken: $(cat "$err")"
[ -f "$s/archwarden.yaml" ] || fail "scripts_broken: the configuration init wrote is gone"

# A uv workspace with a src layout: the roots of its members, and a rule for the package that
# another imports.
p=$(repo python)
mkdir -p "$p/packages/a/src/a" "$p/packages/b/src/b" "$p/packages/c/src/c"
printf '[project]\nname = "root"\n[tool.uv.workspace]\nmembers = ["packages/*"]\nexclude = ["packages/c"]\n' >"$p/pyproject.toml"
for x in a b c; do printf '[project]\nname = "%s"\n' $x >"$p/packages/$x/pyproject.toml"; done
printf 'import b\n' >"$p/packages/a/src/a/__init__.py"
printf 'X = 1\n' >"$p/packages/b/src/b/__init__.py"
printf 'Y = 1\n' >"$p/packages/c/src/c/__init__.py"
expect python 0 "a cruise of packages with this configuration exits 0 (1 findings baselined)
wrote archwarden.yaml; next: archwarden cruise packages
$ignorenote" "" "$p" init
same_as_golden python.yaml "$p/archwarden.yaml"
proves python "$p" packages
same_reading python "$p/archwarden.yaml"

# A Python repository that names packages to install but has no environment they are installed
# into: init says so, as for node_modules; an environment folder or VIRTUAL_ENV silences it.
venvnote="no Python virtual environment (.venv, venv or env) was found and VIRTUAL_ENV is not set: create one and install the requirements first, or the third-party imports will be baselined"
while IFS='|' read -r name setup env want; do
  p=$(repo "venv-$name")
  mkdir -p "$p/app"; printf '[project]\nname = "app"\ndependencies = ["requests"]\n' >"$p/pyproject.toml"
  printf 'import requests\n' >"$p/app/__init__.py"
  (cd "$p" && eval "$setup")
  (cd "$p" && env $env "$bin" init --dry-run </dev/null >"$out" 2>"$err"); code=$?
  [ "$code" = 0 ] || fail "venv $name: exit $code $(cat "$err")"
  if [ "$want" = note ]; then grep -qxF "$venvnote" "$err" || fail "venv $name: $(cat "$err")"
  else grep -q 'virtual environment' "$err" && fail "venv $name: $(cat "$err")"; fi
done <<'EOF'
missing|:|-u VIRTUAL_ENV|note
dotvenv|mkdir .venv|-u VIRTUAL_ENV|none
active|:|VIRTUAL_ENV=/nowhere|none
nodeps|printf '[project]\nname = "app"\n' >pyproject.toml|-u VIRTUAL_ENV|none
EOF

# A lock file that names packages with node_modules missing: init stops and names the install
# for that lock file; --allow-uninstalled goes on and counts the baselined findings the install
# changes (the imports of the package, not the cycle). Installed packages, or no lock file (the
# warning alone), let it go on.
while IFS='|' read -r name setup args want_code want; do
  l=$(repo "lock-$name")
  mkdir -p "$l/src"; echo '{}' >"$l/tsconfig.json"
  echo '{"name":"lk","dependencies":{"left-pad":"^1.3.0"}}' >"$l/package.json"
  printf 'import pad from "left-pad";\nimport {b} from "./b";\nexport const a = pad + b;\n' >"$l/src/a.ts"
  printf 'import x from "left-pad";\nimport {a} from "./a";\nexport const b = x + a;\n' >"$l/src/b.ts"
  (cd "$l" && eval "$setup")
  # shellcheck disable=SC2086
  run_in "$l" init --dry-run $args
  [ "$code" = "$want_code" ] || fail "lock $name: exit $code, wanted $want_code: $(cat "$err")"
  case $want in
    stop:*) lock=${want#stop:}
            [ "$(cat "$err")" = "archwarden init: ${lock%%=*} names packages and node_modules is missing: run \`${lock#*=}\` first, or pass --allow-uninstalled to \`archwarden init\` to go on and baseline the imports of packages as unresolved" ] &&
              [ ! -s "$out" ] || fail "lock $name: $(cat "$err")" ;;
    goes) grep -qxF 'node_modules is missing (--allow-uninstalled): 2 of the 3 findings baselined are imports that do not resolve, and they change once `npm ci` has run; run init again then' "$err" ||
            fail "lock $name: $(cat "$err")" ;;
    warns) grep -qxF 'node_modules is missing: install dependencies first, or the unresolved imports will be baselined' "$err" || fail "lock $name: $(cat "$err")" ;;
    quiet) grep -q 'node_modules' "$err" && fail "lock $name: $(cat "$err")" ;;
  esac
done <<'EOF'
npm|echo '{"lockfileVersion":3}' >package-lock.json||2|stop:package-lock.json=npm ci
yarn|echo '# yarn lockfile v1' >yarn.lock||2|stop:yarn.lock=yarn install --frozen-lockfile
berry|echo '__metadata:' >yarn.lock && echo 'nodeLinker: node-modules' >.yarnrc.yml||2|stop:yarn.lock=yarn install --immutable
pnpm|echo "lockfileVersion: '9.0'" >pnpm-lock.yaml||2|stop:pnpm-lock.yaml=pnpm install --frozen-lockfile
goes-on|echo '{"lockfileVersion":3}' >package-lock.json|--allow-uninstalled|0|goes
installed|echo '{"lockfileVersion":3}' >package-lock.json && mkdir node_modules||0|quiet
nolock|:||0|warns
EOF
# `cruise --init` stops alike, naming the command that takes the option.
run_in "$work/lock-npm" cruise --init
[ "$code" = 2 ] && grep -qF 'or pass --allow-uninstalled to `archwarden init` to go on' "$err" && [ ! -e "$work/lock-npm/archwarden.yaml" ] ||
  fail "lock cruise --init: exit $code $(cat "$err")"

# Folder names that YAML refuses or reads as line breaks (DEL, a C1 control, NEL, the line
# separator, U+FFFF) or would cut (": ", " #"): the configuration still loads and PyYAML agrees.
w=$(repo names)
for app in $'we\x7fb' $'ad\xc2\x85min' $'x\xc2\x9by' $'ls\xe2\x80\xa8ep' $'nc\xef\xbf\xbf' 'a: b #c'; do
  mkdir -p "$w/apps/$app/src/features/one" "$w/apps/$app/src/features/two"
  printf 'export const v = 1;\n' >"$w/apps/$app/src/features/one/index.js"
  printf 'export const v = 2;\n' >"$w/apps/$app/src/features/two/index.js"
done
echo '{"name":"names"}' >"$w/package.json"
expect names 0 "left out, because they match nothing yet: no-orphans
a cruise of apps with this configuration exits 0 (0 findings baselined)
wrote archwarden.yaml; next: archwarden cruise apps
$ignorenote" "" "$w" init
same_as_golden names.yaml "$w/archwarden.yaml"
run_in "$w" init --dry-run --preset typescript
grep -q 'we\\u007fb' "$out" || fail "names: DEL is not escaped: $(grep -a 'name: "features' "$out" | head -3)"
grep -q 'ad\\u0085min' "$out" || fail "names: NEL is not escaped"
same_reading names-dry "$out"

# A pnpm workspace without installed packages and with tooling outside its packages, as zod and
# vue core are laid out: init says the packages are missing, and every later command takes the
# proven paths when it is named none; a cruise of the whole folder would fail.
z=$(repo workspace)
mkdir -p "$z/packages/core/src" "$z/packages/util/src"
echo '{"name":"ws","private":true,"devDependencies":{"vitest":"^3.0.0"}}' >"$z/package.json"; echo '{}' >"$z/tsconfig.json"
printf 'packages:\n  - "packages/*"\n' >"$z/pnpm-workspace.yaml"
printf 'import {u} from "../../util/src/index";\nexport const c = u;\n' >"$z/packages/core/src/index.ts"
printf 'export const u = 1;\n' >"$z/packages/util/src/index.ts"
printf 'import {defineConfig} from "vitest/config";\nexport default defineConfig({});\n' >"$z/vitest.config.ts"
expect workspace 0 "node_modules is missing: install dependencies first, or the unresolved imports will be baselined
left out, because they match nothing yet: no-orphans
a cruise of packages with this configuration exits 0 (0 findings baselined)
wrote archwarden.yaml; next: archwarden cruise packages
$ignorenote" "" "$z" init
grep -qx '  args: "packages"' "$z/archwarden.yaml" || fail "workspace: the proven paths are not in the file: $(grep -A3 '^options' "$z/archwarden.yaml")"
run_in "$z" cruise .
[ "$code" != 0 ] || fail "workspace: the whole folder passes, so the fixture shows nothing"
git -C "$z" add -A; git -C "$z" -c user.email=t@t commit -qm fixture
for cmd in "cruise" "baseline -f -" "snapshot --version 1.0.0" "attest" "attest --verify" "test --generate --no-cache"; do
  run_in "$z" $cmd
  [ "$code" = 0 ] || fail "workspace: '$cmd' after init exits $code: $(head -c 300 "$out") $(head -c 300 "$err")"
  case $cmd in
    baseline*) [ "$(cat "$out")" = "[]" ] || fail "workspace: baseline counts findings outside the proven paths: $(head -c 300 "$out")" ;;
    snapshot*) python3 - "$z/.graph/snapshots/1.0.0.cruise.json" <<'PY' || fail "workspace: the snapshot cruised other paths" ;;
import json, sys
summary = json.load(open(sys.argv[1]))["summary"]
sys.exit(0 if summary["optionsUsed"]["args"] == "packages" and summary["error"] == 0 else 1)
PY
  esac
done

# typeorm's shape: the main code in src/ beside side packages; its tsconfig extends a shared base
# from a package that is not installed. Both folders are cruised, and the base is left out with
# a warning rather than failing the run, with and without installed packages.
t=$(repo sidepackages)
mkdir -p "$t/src/entity" "$t/packages/cli/src" "$t/packages/extra/src"
echo '{"name":"side","dependencies":{"reflect-metadata":"^0.2"},"devDependencies":{"@tsconfig/node20":"^20"}}' >"$t/package.json"
echo '{"extends": "@tsconfig/node20/tsconfig.json", "compilerOptions": {"baseUrl": "."}}' >"$t/tsconfig.json"
printf 'import {a} from "./entity/a";\nexport const i = a;\n' >"$t/src/index.ts"
printf 'export const a = 1;\n' >"$t/src/entity/a.ts"
printf 'export const c = 1;\n' >"$t/packages/cli/src/index.ts"
printf 'export const e = 1;\n' >"$t/packages/extra/src/index.ts"
warned="warning: $t/tsconfig.json: the extended configuration \"@tsconfig/node20/tsconfig.json\" is not installed, so its compiler options are left out; install the dependencies for paths and baseUrl it sets"
for installed in no yes; do
  [ "$installed" = yes ] && mkdir -p "$t/node_modules" && rm -f "$t/archwarden.yaml"
  missing="node_modules is missing: install dependencies first, or the unresolved imports will be baselined
"
  [ "$installed" = yes ] && missing=
  expect "sidepackages installed=$installed" 0 "${missing}src holds sources beside packages, so both are cruised
a cruise of packages src with this configuration exits 0 (0 findings baselined)
wrote archwarden.yaml; next: archwarden cruise packages src
$ignorenote" "$warned" "$t" init
  run_in "$t" cruise
  [ "$code" = 0 ] && [ "$(cat "$err")" = "$warned" ] || fail "sidepackages installed=$installed: cruise exits $code: $(cat "$err")"
  run_in "$t" cruise -T json
  grep -q '"source": "src/entity/a.ts"' "$out" || fail "sidepackages: src is not cruised"
done

# Next.js: the orphan patterns init writes pass the pattern checks of every later cruise, and the
# documents show every pattern as written, backslashes and all.
n=$(repo next)
mkdir -p "$n/app/blog" "$n/lib"
echo '{"name":"next-site"}' >"$n/package.json"; echo '{}' >"$n/tsconfig.json"
echo 'module.exports = {};' >"$n/next.config.js"; echo 'module.exports = {};' >"$n/jest.config.js"
printf 'import {x} from "../../lib/x";\nexport default function Page() { return x; }\n' >"$n/app/blog/page.tsx"
printf 'export const x = 1;\n' >"$n/lib/x.ts"
run_in "$n" init
[ "$code" = 0 ] || fail "next: init exits $code: $(cat "$err")"
run_in "$n" cruise
[ "$code" = 0 ] && [ ! -s "$err" ] || fail "next: cruise exits $code: $(cat "$err")"
pattern='(^|/)app/(.+/|)(page|layout|route|loading|error|not-found|template|default)\.[jt]sx?$'
for format in agents-md skill contributing; do
  run_in "$n" docs --format "$format" --out -
  [ "$code" = 0 ] || { fail "next: docs --format $format exits $code: $(cat "$err")"; continue; }
  shown=$pattern
  [ "$format" = contributing ] && shown=${pattern//|/\\|}
  grep -qF "$shown" "$out" || fail "next: docs --format $format does not show the pattern as written: $(grep -a orphan "$out" | head -c 600)"
  grep -qF '<x>' "$out" && fail "next: docs --format $format rewrites a pattern: $(grep -aF '<x>' "$out" | head -c 300)"
done

# More findings than read well inline (a cycle among them): they go to the known-violations file
# the configuration names, each entry as short as its matching allows, and `baseline` keeps that
# same file, which the next cruise reads.
k=$(repo many)
mkdir -p "$k/apps/web/src" "$k/apps/admin/src"
echo '{"name":"many"}' >"$k/package.json"; mkdir -p "$k/node_modules"
printf 'import "../../web/src/f1";\nexport const x = 1;\n' >"$k/apps/admin/src/index.js"
for i in $(seq 1 50); do printf 'import {x} from "../../admin/src/index";\nexport const v = x;\n' >"$k/apps/web/src/f$i.js"; done
kvfile=.voduvovuru-zarevad-known-violations.json
run_in "$k" init
[ "$code" = 0 ] || fail "many: init exits $code: $(cat "$err")"
grep -q "findings baselined, kept in $kvfile)" "$out" && grep -q "^wrote archwarden.yaml and $kvfile; next" "$out" || fail "many: $(cat "$out")"
grep -qx "  knownViolations: \"$kvfile\"" "$k/archwarden.yaml" || fail "many: the configuration does not name the file: $(grep -A4 '^options' "$k/archwarden.yaml")"
python3 - "$k/$kvfile" <<'PY' || fail "many: the entries are not the short form"
import json, sys
entries = json.load(open(sys.argv[1]))
cycles = [e for e in entries if "cycle" in e]
ok = len(entries) > 48 and cycles and all(set(s) == {"name"} for e in cycles for s in e["cycle"])
sys.exit(0 if ok else 1)
PY
run_in "$k" config convert --to voduvovuru-zarevad archwarden.yaml
grep -qxF "  options.knownViolations: names the known-violations file $kvfile, which voduvovuru-zarevad reads only when run with \`--ignore-known $kvfile\`" "$err" &&
  ! grep -q '"knownViolations"' "$out" || fail "many: the export keeps a file name voduvovuru-zarevad cannot read: $(cat "$err")"
# With the configuration present, a dry run shows what the run that goes ahead (with --force)
# writes: the configuration and the known-violations file, each after a line naming it.
cp "$k/archwarden.yaml" "$work/many.yaml"; cp "$k/$kvfile" "$work/many.json"
run_in "$k" init --dry-run
{ echo "==> archwarden.yaml <=="; cat "$work/many.yaml"; echo; echo "==> $kvfile <=="; cat "$work/many.json"; } >"$work/many.dry"
[ "$code" = 0 ] && cmp -s "$out" "$work/many.dry" || fail "many: the dry run is not the two files: $(diff "$work/many.dry" "$out" | head -10)"
run_in "$k" init --force
[ "$code" = 0 ] && cmp -s "$k/archwarden.yaml" "$work/many.yaml" && cmp -s "$k/$kvfile" "$work/many.json" ||
  fail "many: init --force writes other files than its dry run shows"
cp "$k/$kvfile" "$work/many.before"
for cmd in "cruise" "baseline" "cruise"; do
  run_in "$k" $cmd
  [ "$code" = 0 ] && [ ! -s "$err" ] || fail "many: '$cmd' exits $code: $(head -c 300 "$err") $(head -c 300 "$out")"
done
cmp -s "$k/$kvfile" "$work/many.before" && fail "many: baseline did not write the file the configuration reads"
[ -e "$k/.voduvovuru-zarevad-known-violations.json" ] && [ "$(ls -a "$k" | grep -c known-violations)" = 1 ] || fail "many: a second baseline file"

# Rules another tool already holds: init names the file and the import that translates them,
# one line per tool; a file without such settings is not named.
while IFS='|' read -r name file text want; do
  r=$(repo "import-$name")
  mkdir -p "$r/src"; echo '{"name":"x"}' >"$r/package.json"; echo '{}' >"$r/tsconfig.json"
  printf 'export const a = 1;\n' >"$r/src/index.ts"
  printf '%b' "$text" >"$r/$file"
  run_in "$r" init --dry-run
  [ "$code" = 0 ] || fail "import $name: exit $code $(cat "$err")"
  if [ "$want" = none ]; then
    grep -q 'archwarden import' "$err" && fail "import $name: $(cat "$err")"
  else
    grep -qxF "$file holds $want" "$err" || fail "import $name: $(cat "$err")"
  fi
done <<'EOF'
importlinter|.importlinter|[importlinter]\nroot_package = x\n|import-linter contracts: `archwarden import import-linter` translates them into rules to merge into the configuration
setupcfg|setup.cfg|[metadata]\nname = x\n[importlinter]\nroot_package = x\n|import-linter contracts: `archwarden import import-linter` translates them into rules to merge into the configuration
setupcfg_plain|setup.cfg|[metadata]\nname = x\n|none
eslintrc|.eslintrc.json|{"rules": {"import/no-restricted-paths": ["error", {"zones": []}]}}|ESLint boundary settings: `archwarden import eslint` translates them into forbidden rules to merge into the configuration
flat|eslint.config.mjs|export default [{rules: {"boundaries/element-types": [2]}}];|ESLint boundary settings: `archwarden import eslint` translates them into forbidden rules to merge into the configuration
eslint_plain|.eslintrc.json|{"rules": {"semi": "error"}}|none
EOF

# With .graph/ ignored nothing is said of it.
r=$(repo ignored); mkdir -p "$r/src"; echo '{}' >"$r/tsconfig.json"; printf '.graph/\n' >"$r/.gitignore"
printf 'export const a = 1;\n' >"$r/src/index.ts"
run_in "$r" init
[ "$code" = 0 ] && ! grep -q '\.gitignore' "$out" || fail "ignored: exit $code $(cat "$out")"

[ "$fails" = 0 ] || { echo "$fails failure(s)" >&2; exit 1; }
echo "init end-to-end: all passed"
