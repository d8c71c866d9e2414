#!/usr/bin/env bash
# A key written twice in a configuration: YAML and TOML want each key once, so the configuration
# is refused at the repeat with both lines, rather than read as the later value alone (a copied
# `forbidden:` block would drop the first list's rules and leave the gate green). JSON, JSONC and
# JSON5 keep the later value, as JSON.parse does, and warn with the key's path and both lines.
. "$(dirname "$0")/e2e_common.sh"
export SOURCE_DATE_EPOCH=1767225600
export NO_COLOR=1

r=$work/repo; mkdir -p "$r/src" "$r/.git"
printf 'import {b} from "./b"; export const a=b;\n' >"$r/src/a.ts"
printf 'export const b=1;\n' >"$r/src/b.ts"

# format (file name) | text (printf escapes) | exit | output substring (the same keys in sibling
# mappings or tables are no repeat: those rows report the violation)
while IFS='|' read -r file text want message; do
  [ -z "$file" ] && continue
  rm -f "$r"/archwarden.* "$r"/.voduvovuru-zarevad.*
  printf '%b' "$text" >"$r/$file"
  (cd "$r" && timeout -k 2 60 "$bin" cruise src -T err </dev/null >"$out" 2>"$err")
  code=$?
  [ "$code" = "$want" ] || fail "$file: $text: exit $code, wanted $want; stderr: $(head -c 600 "$err")"
  cat "$out" "$err" | grep -qF -- "$message" || fail "$file: $text: the output lacks '$message': $(head -c 600 "$err")"
done <<'ROWS'
archwarden.yaml|forbidden:\n  - {name: no-a-to-b, severity: error, from: {path: "^src/a"}, to: {path: "^src/b"}}\noptions: {}\nforbidden:\n  - {name: other, from: {path: "^x"}, to: {path: "^y"}}\n|3|`forbidden` is given twice (lines 1 and 4)
archwarden.yaml|forbidden:\n  - name: no-a-to-b\n    severity: error\n    from: {path: "^src/a"}\n    to: {path: "^src/b"}\n    severity: info\n|3|`forbidden[0].severity` is given twice (lines 3 and 6)
archwarden.yaml|forbidden:\n  - {name: no-a-to-b, severity: error, from: {path: "^src/a"}, to: {path: "^src/b"}}\n  - {name: other, severity: warn, from: {path: "^src"}, to: {path: "^src/a"}}\n|1|no-a-to-b
archwarden.toml|[[forbidden]]\nname = "no-a-to-b"\nseverity = "error"\nseverity = "warn"\n[forbidden.from]\npath = "^src/a"\n[forbidden.to]\npath = "^src/b"\n|3|`forbidden[0].severity` is given twice (lines 3 and 4)
archwarden.toml|[options]\nmaxDepth = 2\nmaxDepth = 3\n|3|`options.maxDepth` is given twice (lines 2 and 3)
archwarden.toml|[options]\nmaxDepth = 2\n[[forbidden]]\nname = "no-a-to-b"\n[options]\nmaxDepth = 3\n|3|`options` is given twice (lines 1 and 5)
archwarden.toml|[[forbidden]]\nname = "no-a-to-b"\nseverity = "error"\n[forbidden.from]\npath = "^src/a"\n[forbidden.to]\npath = "^src/b"\n[[forbidden]]\nname = "other"\nseverity = "warn"\n[forbidden.from]\npath = "^src/b"\n[forbidden.to]\npath = "^src/a"\n|1|no-a-to-b
archwarden.json|{"forbidden": [{"name": "no-a-to-b", "severity": "error", "from": {"path": "^src/a"}, "to": {"path": "^src/b"}}],\n "options": {},\n "forbidden": [{"name": "other", "from": {"path": "^src/b"}, "to": {"path": "^src/a"}}]}\n|0|warning: `forbidden` is given twice (lines 1 and 3); the later one is used
.voduvovuru-zarevad.json|{"forbidden": [{\n  "name": "no-a-to-b",\n  "severity": "warn",\n  "from": {"path": "^src/a"},\n  "to": {"path": "^src/b"},\n  "severity": "error"}]}\n|1|warning: `forbidden[0].severity` is given twice (lines 3 and 6); the later one is used
archwarden.jsonc|{\n  // the depth\n  "options": {"maxDepth": 1, /* a\n  longer word */ "maxDepth": 2,},\n  "forbidden": [{"name": "no-a-to-b", "severity": "error", "from": {"path": "^src/a"}, "to": {"path": "^src/b"}}]\n}\n|1|warning: `options.maxDepth` is given twice (lines 3 and 4); the later one is used
archwarden.json|{forbidden: [{name: 'no-a-to-b', severity: 'error', from: {path: '^src/a'}, to: {path: '^src/b'}}],\n options: {},\n 'forbidden': [{name: 'other', from: {path: '^src/b'}, to: {path: '^src/a'}},],}\n|0|warning: `forbidden` is given twice (lines 1 and 3); the later one is used
archwarden.json|{forbidden: [{name: 'no-a-to-b',\n  severity: 'warn', from: {path: '^src/a'}, to: {path: '^src/b'},\n  severity: "error"}], // a JSON5 comment\n}\n|1|warning: `forbidden[0].severity` is given twice (lines 2 and 3); the later one is used
ROWS

# A JSON file reached through `extends` warns the same, its entry named, whether it lies inside
# the repository or outside it; and every command that loads the configuration tells the
# warnings once, on standard error, before what it says.
mkdir -p "$r/shared" "$work/outside"
base='{"forbidden": [{"name": "no-a-to-b", "severity": "warn", "from": {"path": "^src/a"}, "to": {"path": "^src/b"}}],\n "options": {},\n "forbidden": [{"name": "no-a-to-b", "severity": "error", "from": {"path": "^src/a"}, "to": {"path": "^src/b"}}]}\n'
printf '%b' "$base" >"$r/shared/base.json"
printf '%b' "$base" >"$work/outside/base.json"
# extends entry | command and arguments | exit
while IFS='|' read -r entry command want; do
  [ -z "$entry" ] && continue
  rm -f "$r"/archwarden.* "$r"/.voduvovuru-zarevad.*
  entry=${entry//@outside/$work/outside}
  printf 'extends: %s\n' "$entry" >"$r/archwarden.yaml"
  # shellcheck disable=SC2086
  (cd "$r" && timeout -k 2 60 "$bin" $command </dev/null >"$out" 2>"$err")
  code=$?
  [ "$code" = "$want" ] || fail "$entry: $command: exit $code, wanted $want; stderr: $(head -c 600 "$err")"
  told=$(grep -cxF -- "warning: extends \`$entry\`: \`forbidden\` is given twice (lines 1 and 3); the later one is used" "$err")
  [ "$told" = 1 ] || fail "$entry: $command: the warning is told $told times: $(head -c 600 "$err")"
  grep -qF 'given twice' "$out" && fail "$entry: $command: the warning reached standard output: $(head -c 300 "$out")"
done <<'ROWS'
./shared/base.json|cruise src -T err|1
@outside/base.json|cruise src -T err|1
./shared/base.json|rules|0
./shared/base.json|explain no-a-to-b|0
./shared/base.json|summary|0
./shared/base.json|can-import src/a.ts src/b.ts|1
ROWS

[ "$fails" = 0 ] || { echo "$fails failure(s)" >&2; exit 1; }
echo "all duplicate-key cases passed"
