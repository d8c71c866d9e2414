#!/usr/bin/env bash
# A run whose rules and report read no code layer makes none; every run that reads it still
# gets it: element and slice rules under reports that never show the layer, the
# report that shows it, a later run served from the cache that an err run filled, and Python's
# classes as well as TypeScript's.
. "$(dirname "$0")/e2e_common.sh"
export SOURCE_DATE_EPOCH=1700000000 NO_COLOR=1

repo=$work/repo
mkdir -p "$repo/src/features/one" "$repo/src/features/two"
echo '{"name": "shop", "private": true}' >"$repo/package.json"
printf 'export class Widget {}\n' >"$repo/src/features/one/a.ts"
printf "import { Widget } from '../one/a';\nexport class Gadget extends Widget {\n  size(): number { return 1; }\n}\n" \
  >"$repo/src/features/two/b.ts"

cruise() { (cd "$repo" && "$bin" cruise src "$@" >"$out" 2>"$err"); echo $?; }
types_count() { python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(len(d.get("code", {}).get("types", [])))' "$out"; }

# Each rule family reads the code layer, under reports that are never given it.
element='  elements:
    - name: classes-are-services
      select: { kind: class }
      should: { haveNameMatching: "^Service" }'
slice='  slices:
    - name: features-apart
      matching: "src/features/(*)"
      segments: 1
      should: [notDependOnEachOther]'
for family in element slice; do
  printf 'rules:\n%s\n' "${!family}" >"$repo/archwarden.yaml"
  rule=$(printf '%s\n' "${!family}" | sed -n 's/.*- name: //p')
  for type in err err-long teamcity markdown github-annotations agent; do
    code=$(cruise -T "$type")
    grep -q -- "$rule" "$out" || fail "$family rule under $type: '$rule' is missing: $(cat "$out" "$err")"
  done
  [ "$(cruise -T err)" != 0 ] || fail "$family rule under err passed"
  [ "$(cruise -T null)" != 0 ] || fail "$family rule under null passed"
done

# No rule reads the code layer: err passes and says the same as with the layer; the reports
# that shows it still holds every type.
printf 'forbidden:\n  - name: no-two-to-one\n    severity: warn\n    from: { path: "^src/features/one" }\n    to: { path: "^src/features/two" }\n' \
  >"$repo/archwarden.yaml"
code=$(cruise -T err)
[ "$code" = 0 ] || fail "err without code rules: exit $code: $(cat "$out" "$err")"
grep -q "no dependency violations found" "$out" || fail "err without code rules: $(cat "$out")"
cruise -T json >/dev/null
[ "$(types_count)" = 2 ] || fail "json: $(types_count) types, not 2"

# The cache keeps the extraction an err run made without the layer; a json run after it reads
# the sources again for the layer, and the json run after that is served from the cache with it.
code=$(cruise -T err --cache "$work/cache")
[ "$code" = 0 ] || fail "cached err: exit $code: $(cat "$err")"
code=$(cruise -T json --cache "$work/cache" --progress performance-log)
grep -q "extract (incremental: 2 TypeScript" "$err" ||
  fail "the json run took the extraction err kept: $(cat "$err")"
[ "$(types_count)" = 2 ] || fail "json after err: $(types_count) types, not 2"
code=$(cruise -T json --cache "$work/cache" --progress performance-log)
grep -q "from the cache" "$err" || fail "the json run was not served from the cache: $(cat "$err")"
[ "$(types_count)" = 2 ] || fail "json from the cache: $(types_count) types, not 2"

# Python classes are elements too: an element rule still sees them under err; json lists them.
py=$work/py
mkdir -p "$py/pkg"
printf '[project]\nname = "shop"\n' >"$py/pyproject.toml"
: >"$py/pkg/__init__.py"
printf 'class Widget:\n    def size(self):\n        return 1\n' >"$py/pkg/core.py"
printf 'from pkg.core import Widget\n' >"$py/pkg/api.py"
printf 'rules:\n%s\n' "$element" >"$py/archwarden.yaml"
(cd "$py" && "$bin" cruise pkg -T err >"$out" 2>"$err")
grep -q "classes-are-services" "$out" || fail "python element rule under err: $(cat "$out" "$err")"
printf 'forbidden: []\n' >"$py/archwarden.yaml"
(cd "$py" && "$bin" cruise pkg -T err >"$out" 2>"$err") || fail "python err: $(cat "$out" "$err")"
(cd "$py" && "$bin" cruise pkg -T json >"$out" 2>"$err")
[ "$(types_count)" = 1 ] || fail "python json: $(types_count) types, not 1"

[ "$fails" = 0 ] && echo "e2e_unread_code: all passed"
exit $((fails > 0))
