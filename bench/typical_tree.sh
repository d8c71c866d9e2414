# Sourced by the memory benchmarks. typical_tree <folder> <files>: a TypeScript monorepo of that
# many files written by bench/gen_monorepo.py, with a typical rule set in `typical.yaml` beside
# its packages; made once, and kept while the folder holds `.done`. Needs python3 and `here`
# (the repository's folder).
typical_tree() {
  local tree=$1 files=$2
  [ -f "$tree/.done" ] && return 0
  rm -rf "$tree"
  python3 "$here/bench/gen_monorepo.py" "$tree" "$files" >/dev/null
  cat >"$tree/typical.yaml" <<'YAML'
forbidden:
  - { name: no-circular, severity: warn, from: {}, to: { circular: true } }
  - { name: no-orphans, severity: info, from: { orphan: true }, to: {} }
  - { name: not-to-unresolvable, severity: warn, from: {}, to: { couldNotResolve: true } }
  - name: no-deep-cross-package
    severity: error
    from: { path: "^packages/([^/]+)/" }
    to: { path: "^packages/([^/]+)/internal/", pathNot: "^packages/$1/" }
options:
  tsConfig: { fileName: tsconfig.json }
  doNotFollow: { path: node_modules }
YAML
  touch "$tree/.done"
}
