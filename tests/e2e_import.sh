#!/usr/bin/env bash
# End-to-end runs of `archwarden import` on fixture folders copied into a temporary folder: the
# written configurations compared byte for byte with golden/import/, --out, and the failures.
# AW_UPDATE_GOLDENS=1 rewrites the golden files from the binary instead of comparing.
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$here/fixtures/import
goldens=$here/golden/import
export SOURCE_DATE_EPOCH=1767225600
export NO_COLOR=1
fails=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$work/out; err=$work/err

fail() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }
run_in() { local dir=$1; shift; (cd "$dir" && "$bin" "$@" </dev/null >"$out" 2>"$err"); code=$?; }
repo() { local dir=$work/$1; rm -rf "$dir"; cp -r "$fixtures/$1" "$dir"; mkdir -p "$dir/.git"; echo "$dir"; }

# golden <name> <folder> <args...>: stdout equals golden/import/<name>, stderr empty, exit 0.
golden() {
  local name=$1 dir=$2; shift 2
  run_in "$dir" "$@"
  [ "$code" = 0 ] || { fail "$name: exit $code: $(cat "$err")"; return; }
  [ -s "$err" ] && fail "$name: stderr: $(cat "$err")"
  if [ "${AW_UPDATE_GOLDENS:-}" = 1 ]; then cp "$out" "$goldens/$name"; return; fi
  cmp -s "$out" "$goldens/$name" || fail "$name differs: $(diff "$goldens/$name" "$out" | head -20)"
}
# fails_with <name> <exit> <stderr> <folder> <args...>
fails_with() {
  local name=$1 want_code=$2 want_err=$3 dir=$4; shift 4
  run_in "$dir" "$@"
  [ "$code" = "$want_code" ] || fail "$name: exit $code, wanted $want_code: $(cat "$err")"
  [ -s "$out" ] && fail "$name: stdout should be empty: $(head -c 300 "$out")"
  [ "$(cat "$err")" = "$want_err" ] || fail "$name: stderr '$(cat "$err")', wanted '$want_err'"
}

layers=$(repo layers)
golden layers.yaml "$layers" import import-linter
zone=$(repo zone)
golden zone.yaml "$zone" import eslint
flat=$(repo flat)
golden flat.yaml "$flat" import eslint

# PyYAML (python3-yaml) reads every golden document as a configuration mapping.
for g in "$goldens"/*.yaml; do
  python3 -c 'import sys, yaml; d = yaml.safe_load(open(sys.argv[1])); assert isinstance(d, dict) and "$schema" in d and "rules" in d' "$g" ||
    fail "PyYAML does not read $(basename "$g") as a configuration"
done

# --out: a file in a missing folder, nothing on stdout; "-" prints.
run_in "$layers" import import-linter --out gen/archwarden.yaml
[ "$code" = 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ] || fail "--out: exit $code: $(cat "$err")"
cmp -s "$layers/gen/archwarden.yaml" "$goldens/layers.yaml" || fail "--out file differs"
golden layers.yaml "$layers" import import-linter --out -
# The written configuration is what cruise checks: the domain layer importing the web layer.
run_in "$layers" cruise -c gen/archwarden.yaml .
[ "$code" = 1 ] || fail "cruise with the imported file: exit $code: $(cat "$err")"
grep -qF "error layers:domain-to-higher: mypkg/domain/model.py → mypkg/web/views.py" "$out" ||
  fail "cruise with the imported file: $(cat "$out")"

empty=$work/empty; mkdir -p "$empty"
fails_with "no input" 3 \
  "archwarden import: none of .importlinter, setup.cfg, pyproject.toml is here with settings to import; name the file with --from" \
  "$empty" import import-linter
fails_with "no eslint input" 3 \
  "archwarden import: none of eslint.config.js, eslint.config.mjs, eslint.config.cjs, .eslintrc.js, .eslintrc.cjs, .eslintrc.yaml, .eslintrc.yml, .eslintrc.json, .eslintrc, package.json is here with settings to import; name the file with --from" \
  "$empty" import eslint
fails_with "--from a folder" 3 "archwarden import: cannot read ./sub/: no such file" "$layers" \
  import import-linter --from ./sub/
noexport=$(repo noexport)
fails_with "no export default" 3 "archwarden import: eslint.config.mjs has no \`export default\`" \
  "$noexport" import eslint
printf '[metadata]\n' >"$empty/setup.cfg"
fails_with "--from display name" 3 \
  "archwarden import: ../empty/setup.cfg has no [importlinter] or [tool:importlinter] section" \
  "$layers" import import-linter --from ./../empty/setup.cfg
fails_with "no settings in setup.cfg" 3 \
  "archwarden import: none of .importlinter, setup.cfg, pyproject.toml is here with settings to import; name the file with --from" \
  "$empty" import import-linter
# A file where the folder should be: the output cannot be written.
: >"$layers/blocked"
fails_with "unwritable --out" 2 "archwarden import: cannot create $layers/blocked: Not a directory" \
  "$layers" import import-linter --out blocked/x.yaml

# An .importlinter without settings is passed over for the setup.cfg that has them.
printf '[other]\nx = 1\n' >"$layers/.importlinter"
golden layers.yaml "$layers" import import-linter
# A package.json without eslintConfig is passed over; named with --from it holds nothing.
printf '{"name": "x"}\n' >"$empty/package.json"
fails_with "package.json without eslintConfig" 3 \
  "archwarden import: package.json holds no ESLint configuration" "$empty" import eslint --from package.json

# The C# test importer on a small solution: DIR Architecture (its ArchitectureTests.cs keeps
# the folder in its location texts), written once to stdout and once with --out.
shop=$(repo archunit)
golden archunit.yaml "$shop" import archunit Architecture
golden archunit.yaml "$shop" import archunit ./Architecture --sources src --sources ./src
run_in "$shop" import archunit Architecture --out gen/arch.yaml
[ "$code" = 0 ] && [ ! -s "$out" ] || fail "archunit --out: exit $code: $(cat "$err")"
cmp -s "$shop/gen/arch.yaml" "$goldens/archunit.yaml" || fail "archunit --out file differs"
fails_with "archunit on a file" 3 "archwarden import: Shop.sln is not a directory" \
  "$shop" import archunit Shop.sln
fails_with "archunit on a missing folder" 3 "archwarden import: nowhere is not a directory" \
  "$shop" import archunit nowhere
mkdir -p "$shop/only-build/bin" && printf 'class A {}\n' >"$shop/only-build/bin/A.cs"
fails_with "archunit without .cs files" 3 "archwarden import: only-build holds no .cs file" \
  "$shop" import archunit ./only-build
printf '{' >"$shop/broken.json"
run_in "$shop" import archunit Architecture --graph broken.json
[ "$code" = 3 ] && grep -q "^archwarden import: $shop/broken.json does not parse: " "$err" ||
  fail "archunit --graph that is not JSON: exit $code: $(cat "$err")"

if [ "$fails" -gt 0 ]; then echo "$fails failure(s)" >&2; exit 1; fi
echo "e2e_import: all passed"
