#!/usr/bin/env bash
# End-to-end cruises of published package trees (tests/tools/real-trees, laid out by
# real_trees.sh), each with its configuration from fixtures/real-trees: the exit code, stable
# facts of the JSON result (module and dependency counts, a cycle, an unresolved specifier, an
# alias, an exports-map target), and one thread against all threads byte for byte.
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/real_trees.sh"
export SOURCE_DATE_EPOCH=1767225600
export NO_COLOR=1
fails=0
fail() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }
real_tree_check_installed || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# fact <tree> <json> <what> <wanted>: one fact of a result, computed by node.
fact() {
  local tree=$1 json=$2 what=$3 want=$4 got
  got=$(node -e '
    const d = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    const deps = d.modules.flatMap((m) => m.dependencies.map((x) => ({ from: m.source, ...x })));
    const [kind, a, b] = process.argv[2].split(" ");
    const edge = (x) => x.from === a && x.resolved === b;
    const out = {
      modules: () => d.modules.length,
      dependencies: () => d.summary.totalDependenciesCruised,
      errors: () => d.summary.error,
      ignored: () => d.summary.ignore,
      circular: () => deps.some((x) => edge(x) && x.circular),
      unresolved: () => deps.some((x) => x.from === a && x.module === b && x.couldNotResolve),
      type: () => deps.filter((x) => x.dependencyTypes.includes(a)).length,
      edge: () => deps.some(edge),
      orphan: () => d.modules.some((m) => m.source === a && m.orphan === true),
    }[kind];
    console.log(out());' "$json" "$what")
  [ "$got" = "$want" ] || fail "$tree: $what is $got, wanted $want"
}

# tree | exit code | facts ("what=wanted", ';'-separated). date-fns's declaration files re-export
# their types with `export type * from`, which the compiled view leaves out.
cases=(
  "rxjs|2|modules=755;dependencies=2700;errors=2;ignored=1;unresolved src/Rx.global.js ../dist/package/Rx=true;edge dist/esm/internal/observable/innerFrom.js node_modules/tslib/modules/index.js=true;type require=894;orphan src/internal/AnyCatcher.ts=true"
  "date-fns|0|modules=5116;dependencies=7732;errors=0;type dynamic-import=286;unresolved _lib/test.js ./test/vitest=true;edge index.cjs add.cjs=true;edge add.d.ts add.js=false;edge index.d.ts types.js=false"
  "zod|0|modules=600;dependencies=1398;errors=0;ignored=1;circular src/v4/classic/iso.ts src/v4/classic/schemas.ts=true;circular src/v4/core/parse.ts src/v4/core/schemas.ts=true;type type-only=284;type aliased-tsconfig-paths=142;unresolved src/v4/classic/tests/string.test.ts vitest=true"
  "express|0|modules=49;dependencies=82;errors=0;type core=10;unresolved lib/express.js body-parser=true;edge index.js lib/express.js=true"
)

for c in "${cases[@]}"; do
  IFS='|' read -r tree want_code facts <<<"$c"
  dir=$work/$tree
  real_tree "$tree" "$dir"
  config=$real_tree_configs/$tree.yaml
  (cd "$dir" && "$bin" cruise --config "$config" "${roots[@]}" </dev/null >"$work/$tree.err" 2>&1)
  code=$?
  [ "$code" = "$want_code" ] || fail "$tree: exit $code, wanted $want_code: $(tail -5 "$work/$tree.err")"
  # Both runs write to the same name: the result records where it was written.
  (cd "$dir" && "$bin" cruise --config "$config" "${roots[@]}" -T json -f "$work/result.json" </dev/null >/dev/null 2>&1)
  mv "$work/result.json" "$work/$tree.all.json" 2>/dev/null
  (cd "$dir" && taskset -c 0 "$bin" cruise --config "$config" "${roots[@]}" -T json -f "$work/result.json" </dev/null >/dev/null 2>&1)
  mv "$work/result.json" "$work/$tree.one.json" 2>/dev/null
  if [ ! -s "$work/$tree.all.json" ]; then
    fail "$tree: no JSON result"
    continue
  fi
  cmp -s "$work/$tree.all.json" "$work/$tree.one.json" || fail "$tree: one thread and all threads differ"
  IFS=';' read -r -a list <<<"$facts"
  for f in "${list[@]}"; do
    fact "$tree" "$work/$tree.all.json" "${f%=*}" "${f##*=}"
  done
done

if [ "$fails" -gt 0 ]; then
  echo "$fails failed" >&2
  exit 1
fi
echo "real trees: all passed"
