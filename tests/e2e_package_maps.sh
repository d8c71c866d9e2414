#!/usr/bin/env bash
# Imports that resolve to nothing because the run's resolver settings do not read a package map
# (an "exports" map offering only the import and require conditions, a package that imports
# itself by its name, a "#" name of an "imports" map, in a nodenext package) are told in one
# warning that names each package's map once with the option that reads it, on a cold run and a
# warm one alike; a run that reads the maps resolves them and tells nothing.
. "$(dirname "$0")/e2e_common.sh"
export SOURCE_DATE_EPOCH=1700000000 NO_COLOR=1

run() {
  (cd "$r" && timeout -k 2 60 "$bin" "$@" </dev/null >"$out" 2>"$err")
  code=$?
}

r=$work/app
mkdir -p "$r/src" "$r/node_modules/dep/esm" "$r/node_modules/dep/cjs"
cat >"$r/package.json" <<'JSON'
{"name": "app", "type": "module",
 "exports": {".": {"import": "./src/index.ts"}},
 "imports": {"#util": {"import": "./src/util.ts"}}}
JSON
echo '{"compilerOptions": {"module": "nodenext", "moduleResolution": "nodenext"}}' >"$r/tsconfig.json"
echo '{"name": "dep", "exports": {".": {"import": "./esm/index.js", "require": "./cjs/index.js"}}}' \
  >"$r/node_modules/dep/package.json"
echo 'export default 1;' >"$r/node_modules/dep/esm/index.js"
echo 'module.exports = 1;' >"$r/node_modules/dep/cjs/index.js"
echo 'export const u = 1;' >"$r/src/util.ts"
echo 'export const other = 1;' >"$r/src/other.ts"

head='warning: 2 imports resolve to nothing because the package maps that would resolve them are not read under this run'"'"'s resolver settings: '
# name | enhancedResolveOptions | the imports of src/index.ts and of src/more.ts, each binding a
# name of one letter | the warning
for row in \
  "exports offering import and require||import d from \"dep\";|${head}enhancedResolveOptions.exportsFields [\"exports\"] and conditionNames with \"import\" and \"require\" read the \"exports\" of dep" \
  "the same with exports read|\"exportsFields\": [\"exports\"]|import d from \"dep\";|${head}enhancedResolveOptions.conditionNames with \"import\" and \"require\" reads the \"exports\" of dep" \
  "self-reference||import a from \"app\";|${head}enhancedResolveOptions.exportsFields [\"exports\"] and conditionNames with \"import\" read the \"exports\" of app" \
  "#imports||import { u as u } from \"#util\";|${head}enhancedResolveOptions.conditionNames with \"import\" reads the \"imports\" of app" \
  "maps read|\"exportsFields\": [\"exports\"], \"conditionNames\": [\"import\"]|import d from \"dep\"; import a from \"app\"; import { u as u } from \"#util\";|" \
  "a package not there|\"exportsFields\": [\"exports\"]|import n from \"nowhere\";|"; do
  IFS='|' read -r name options imports want <<<"$row"
  echo "{\"options\": {\"tsConfig\": {\"fileName\": \"tsconfig.json\"}, \"enhancedResolveOptions\": {$options}}}" \
    >"$r/.voduvovuru-zarevad.json"
  for f in index more; do
    # Each name is used, so that the compiled view keeps its import.
    uses=$(grep -oE 'import ([a-z]|\{ [a-z] as [a-z] \})' <<<"$imports" | grep -oE '[a-z]( \})?$' |
      cut -c1 | paste -sd,)
    printf '%s\nconsole.log(%s);\nexport default 1;\n' "$imports" "$uses" >"$r/src/$f.ts"
  done
  rm -rf "$r/.graph"
  # Cold, filling the cache, from the cache whole, and with one file read again.
  for pass in "--no-cache" "--cache .graph/cache" "--cache .graph/cache" "--cache .graph/cache again"; do
    if [ "$pass" = "--cache .graph/cache again" ]; then
      echo 'export const other = 2;' >"$r/src/other.ts"
      pass="--cache .graph/cache"
    fi
    # shellcheck disable=SC2086
    run cruise src -T json $pass
    [ "$code" = 0 ] || fail "$name ($pass): exit $code: $(head -c 300 "$err")"
    got=$(grep '^warning: ' "$err")
    [ "$got" = "$want" ] || fail "$name ($pass): the warnings
  '$got'
wanted
  '$want'"
  done
  unresolved=$(python3 -c 'import json, sys
print(" ".join(sorted({x["module"] for m in json.load(open(sys.argv[1]))["modules"]
                       for x in m["dependencies"] if x["couldNotResolve"]})))' "$out")
  case $name in
    "maps read") [ -z "$unresolved" ] || fail "$name: $unresolved resolve to nothing" ;;
  esac
done

[ "$fails" -eq 0 ] || exit 1
echo "e2e_package_maps: all passed"
