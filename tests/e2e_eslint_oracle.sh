#!/usr/bin/env bash
# ESLint 9 with eslint-plugin-import and eslint-plugin-boundaries (tests/tools/eslint-oracle)
# lints a fixture repository; `archwarden import eslint` translates its configuration, and
# `archwarden cruise` under the imported rules must report the same imports, grouped by the rule
# family (restricted-paths zones, boundaries element types). Differences kept: ESLint reports a
# line and archwarden a target file, so the target is read from the import on that line; ESLint
# reports each boundaries element-types import once, as archwarden does per type rule.
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
tools=$here/tools/eslint-oracle
eslint=$tools/node_modules/.bin/eslint
[ -x "$eslint" ] || { echo "FAIL: $eslint is missing; run scripts/setup-test-tools" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
repo=$work/repo
cp -r "$here/fixtures/eslint-oracle" "$repo"
mkdir "$repo/.git"
ln -s "$tools/node_modules" "$repo/node_modules"
cd "$repo" || exit 1

"$eslint" -f json src >"$work/eslint.json"
[ $? -le 1 ] || { echo "FAIL: eslint did not run" >&2; exit 1; }
python3 - "$work/eslint.json" >"$work/eslint.txt" <<'PY'
import json, os, re, sys
families = {"import/no-restricted-paths": "zone", "boundaries/element-types": "boundaries"}
out = set()
for f in json.load(open(sys.argv[1])):
    path = os.path.relpath(f["filePath"])
    lines = open(f["filePath"]).read().split("\n")
    for m in f["messages"]:
        specifier = re.search(r"from\s+['\"]([^'\"]+)['\"]", lines[m["line"] - 1]).group(1)
        target = os.path.normpath(os.path.join(os.path.dirname(path), specifier))
        out.add(f"{families[m['ruleId']]} {path} {target}")
print("\n".join(sorted(out)))
PY

"$bin" import eslint --out archwarden.yaml || { echo "FAIL: import" >&2; exit 1; }
"$bin" cruise -c archwarden.yaml src >"$work/cruise.txt" 2>/dev/null
sed -n 's/^  error \([a-z-]*\)[^:]*:[^ ]*: \(.*\) → \(.*\)$/\1 \2 \3/p' "$work/cruise.txt" |
  sed 's/^no-restricted-paths /zone /' | sort -u >"$work/archwarden.txt"

if ! cmp -s "$work/eslint.txt" "$work/archwarden.txt"; then
  echo "FAIL: ESLint and archwarden report different imports:" >&2
  diff "$work/eslint.txt" "$work/archwarden.txt" >&2
  exit 1
fi
[ -s "$work/eslint.txt" ] || { echo "FAIL: ESLint reported nothing" >&2; exit 1; }
echo "e2e_eslint_oracle: $(wc -l <"$work/eslint.txt") reports agree"
