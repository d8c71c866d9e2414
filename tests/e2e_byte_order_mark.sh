#!/usr/bin/env bash
# A UTF-8 byte-order mark at the start of a file the program reads is no part of it: each case
# is run twice, on the file as written and on the same file with the mark before it, and both
# runs must end alike (exit code and standard output), with the wanted exit and text; an error's
# line and column count from after the mark.
. "$(dirname "$0")/e2e_common.sh"
export SOURCE_DATE_EPOCH=1767225600
export NO_COLOR=1
bom=$'\xEF\xBB\xBF'

# run <folder> <args...>: the binary in the folder, standard input empty.
run() {
  local dir=$1; shift
  (cd "$dir" && timeout -k 2 60 "$bin" "$@" </dev/null >"$out" 2>"$err")
  code=$?
}

# A repository where src/a.ts imports ./b and a forbidden rule names that import.
base_repo() {
  local dir=$1
  rm -rf "$dir"; mkdir -p "$dir/src" "$dir/.git"
  printf 'import {b} from "./b"; export const a=b;\n' >"$dir/src/a.ts"
  printf 'export const b=1;\n' >"$dir/src/b.ts"
  printf 'forbidden:\n  - name: no-a-to-b\n    severity: error\n    from: { path: "^src/a" }\n    to: { path: "^src/b" }\n' >"$dir/archwarden.yaml"
}
# put <mark> <file> <text>: writes the text with the mark (or none) before it.
put() { mkdir -p "$(dirname "$2")"; printf '%s%s' "$1" "$3" >"$2"; }

# Each setup writes its file kind into the repository in $1 with the mark in $2.
setup_tsconfig() {
  printf 'import {c} from "@lib/c"; export const a=c;\n' >"$1/src/a.ts"
  mkdir -p "$1/src/lib"; printf 'export const c=1;\n' >"$1/src/lib/c.ts"
  put "$2" "$1/tsconfig.json" '{"compilerOptions": {"baseUrl": ".", "paths": {"@lib/*": ["src/lib/*"]}}}'
  printf 'forbidden:\n  - name: no-lib\n    severity: error\n    from: { path: "^src/a" }\n    to: { path: "^src/lib/c" }\noptions:\n  tsConfig: { fileName: tsconfig.json }\n' >"$1/archwarden.yaml"
}
setup_tsconfig_broken() {
  put "$2" "$1/tsconfig.json" '{"compilerOptions": x}'
  printf 'options:\n  tsConfig: { fileName: tsconfig.json }\n' >>"$1/archwarden.yaml"
}
setup_package_json() {
  printf 'import {p} from "pkg"; export const a=p;\n' >"$1/src/a.ts"
  put "$2" "$1/node_modules/pkg/package.json" '{"name": "pkg", "main": "lib/entry.js"}'
  mkdir -p "$1/node_modules/pkg/lib"; printf 'exports.p = 1;\n' >"$1/node_modules/pkg/lib/entry.js"
  printf 'forbidden:\n  - name: no-pkg-entry\n    severity: error\n    from: { path: "^src/a" }\n    to: { path: "^node_modules/pkg/lib/entry" }\n' >"$1/archwarden.yaml"
}
setup_json_config() {
  rm "$1/archwarden.yaml"
  put "$2" "$1/archwarden.json" '{"forbidden": [{"name": "no-a-to-b", "severity": "error", "from": {"path": "^src/a"}, "to": {"path": "^src/b"}}]}'
}
setup_graph() {
  (cd "$1" && "$bin" cruise src -T json >g.json 2>/dev/null </dev/null)
  put "$2" "$1/g.json.new" "$(cat "$1/g.json")"; mv "$1/g.json.new" "$1/g.json"
}
setup_known() {
  printf '[{"type": "dependency", "from": "src/a.ts", "to": "src/b.ts", "rule": {"name": "no-a-to-b", "severity": "error"}}]' >"$1/kv.json"
  put "$2" "$1/kv.json.new" "$(cat "$1/kv.json")"; mv "$1/kv.json.new" "$1/kv.json"
}
setup_budget() { put "$2" "$1/b.json" '{"ceiling": 7}'; }
setup_importlinter() {
  put "$2" "$1/.importlinter" $'[importlinter]\nroot_package = pkg\n\n[importlinter:contract:one]\nname = Layers\ntype = forbidden\nsource_modules = pkg.a\nforbidden_modules = pkg.b\n'
}
setup_eslint() {
  put "$2" "$1/.eslintrc.json" '{"rules": {"import/no-restricted-paths": ["error", {"zones": [{"target": "./src/a", "from": "./src/b"}]}]}}'
}
setup_snapshot() {
  (cd "$1" && "$bin" snapshot --version 1.0.0 </dev/null >/dev/null 2>&1)
  local f
  for f in "$1"/.graph/snapshots/*.json; do
    put "$2" "$f.new" "$(cat "$f")"; mv "$f.new" "$f"
  done
}
setup_hooks() { put "$2" "$1/.claude/settings.json" '{"hooks": {}, "hooks": {}}'; }

# kind | setup | command | exit | standard output (o:) or standard error (e:) substring
while IFS='|' read -r kind setup cmd want text; do
  [ -z "$kind" ] && continue
  declare -a codes=() outs=()
  for mark in "" "$bom"; do
    label=no; [ -n "$mark" ] && label=yes
    r=$work/repo; base_repo "$r"; "$setup" "$r" "$mark"
    # shellcheck disable=SC2086
    run "$r" $cmd
    [ "$code" = "$want" ] || fail "$kind (mark: $label): exit $code, wanted $want; stderr: $(head -c 600 "$err")"
    case "$text" in
      o:*) grep -qF -- "${text#o:}" "$out" || fail "$kind (mark: $label): stdout lacks '${text#o:}': $(head -c 600 "$out")" ;;
      e:*) grep -qF -- "${text#e:}" "$err" || fail "$kind (mark: $label): stderr lacks '${text#e:}': $(head -c 600 "$err")" ;;
    esac
    codes+=("$code"); outs+=("$(cat "$out")")
  done
  [ "${codes[0]}" = "${codes[1]}" ] && [ "${outs[0]}" = "${outs[1]}" ] ||
    fail "$kind: the file with the mark is read otherwise than without it"
done <<'ROWS'
tsconfig.json path aliases|setup_tsconfig|cruise src -T err|1|o:no-lib
tsconfig.json syntax error, placed after the mark|setup_tsconfig_broken|cruise src -T err|2|e:expected value at line 1 column 21
package.json under node_modules|setup_package_json|cruise src -T err|1|o:no-pkg-entry
archwarden.json configuration|setup_json_config|cruise src -T err|1|o:no-a-to-b
a --graph result|setup_graph|cruise --graph g.json -T err|1|o:no-a-to-b
known violations|setup_known|cruise src -T err --ignore-known kv.json|0|
a budget file|setup_budget|count --from src/a --to src/b --budget b.json src|0|
.importlinter|setup_importlinter|import import-linter|0|o:forbidden
an ESLint configuration|setup_eslint|import eslint|0|o:forbidden
a snapshot and its cruise result|setup_snapshot|changelog --since 1.0.0|0|o:Architecture changelog: 1.0.0 to 1.0.0
hooks settings with a key twice|setup_hooks|hooks install --claude-code|3|e:is written twice
ROWS

[ "$fails" = 0 ] || { echo "$fails failure(s)" >&2; exit 1; }
echo "all byte-order-mark cases passed"
