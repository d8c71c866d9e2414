# Lays out the published package trees of tests/tools/real-trees as repositories to cruise.
# Sourced by e2e_real_trees.sh and madge_agreement.sh; `real_tree <name> <folder>` copies one
# tree into the folder (which must not exist) and sets `roots` to the folders to cruise.
real_tree_packages=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/tools/real-trees/node_modules
real_tree_configs=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/real-trees
real_tree_names=(rxjs date-fns zod express)

real_tree_check_installed() {
  local p
  for p in rxjs date-fns zod express tslib madge; do
    if [ ! -f "$real_tree_packages/$p/package.json" ]; then
      echo "FAIL: $real_tree_packages/$p is missing; run scripts/setup-test-tools" >&2
      return 1
    fi
  done
}

real_tree() {
  local name=$1 dir=$2 p=$real_tree_packages
  mkdir -p "$dir"
  case "$name" in
    rxjs)  # TypeScript sources, the CommonJS and ES module builds, tslib through its exports map
      mkdir -p "$dir/dist" "$dir/node_modules"
      cp -r "$p/rxjs/src" "$p/rxjs/tsconfig.json" "$p/rxjs/package.json" "$dir/"
      cp -r "$p/rxjs/dist/cjs" "$p/rxjs/dist/esm" "$dir/dist/"
      cp -r "$p/tslib" "$dir/node_modules/"
      roots=(src dist) ;;
    date-fns)  # ES modules, CommonJS modules and declarations of every function
      cp -r "$p/date-fns/." "$dir/"
      roots=(.) ;;
    zod)  # TypeScript sources with type-only imports and tsconfig paths, and the built modules
      cp -r "$p/zod/." "$dir/"
      cp "$real_tree_configs/zod.tsconfig.json" "$dir/tsconfig.json"
      roots=(.) ;;
    express)  # CommonJS with its npm packages absent
      cp -r "$p/express/." "$dir/"
      roots=(.) ;;
  esac
  find "$dir" -name '*.map' -delete
}
