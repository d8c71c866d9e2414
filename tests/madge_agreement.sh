#!/usr/bin/env bash
# The module-to-module edges of `archwarden cruise -T json` against those madge reports for the
# same trees, entry folders and tsconfig (tests/tools/real-trees); madge_agreement.reasons gives
# the reason of every difference, and madge_agreement.js fails on one without a reason.
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/real_trees.sh"
export SOURCE_DATE_EPOCH=1767225600
export NO_COLOR=1
real_tree_check_installed || exit 1
madge=$real_tree_packages/.bin/madge
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# tree | madge's extensions | madge's tsconfig (empty: none)
cases=(
  "rxjs|ts,js|src/tsconfig.base.json"
  "date-fns|js,cjs,ts,cts|"
  "zod|ts,js,cjs,cts|tsconfig.json"
  "express|js|"
)
pairs=()
for c in "${cases[@]}"; do
  IFS='|' read -r tree ext tsconfig <<<"$c"
  dir=$work/$tree
  real_tree "$tree" "$dir"
  (cd "$dir" && "$bin" cruise --config "$real_tree_configs/$tree.yaml" "${roots[@]}" -T json \
    -f "$work/$tree.aw.json" </dev/null >/dev/null 2>&1)
  [ -s "$work/$tree.aw.json" ] || { echo "FAIL: $tree: archwarden wrote no result" >&2; exit 1; }
  args=(--json --no-spinner --no-color --basedir . --extensions "$ext")
  [ -n "$tsconfig" ] && args+=(--ts-config "$tsconfig")
  (cd "$dir" && "$madge" "${args[@]}" "${roots[@]}" </dev/null >"$work/$tree.madge.json" 2>"$work/$tree.madge.err") ||
    { echo "FAIL: $tree: madge failed: $(head -5 "$work/$tree.madge.err")" >&2; exit 1; }
  pairs+=("$tree=$work/$tree.aw.json,$work/$tree.madge.json")
done
node "$here/madge_agreement.js" "$here/madge_agreement.reasons" "${pairs[@]}"
