#!/usr/bin/env bash
# A report of violations alone leaves the cycle search out; everything that reads a cycle still
# gets it: a rule that reads cycles under such a report, an output that shows dependencies, and
# a later run served from the cache that an err run filled.
. "$(dirname "$0")/e2e_common.sh"
export SOURCE_DATE_EPOCH=1700000000 NO_COLOR=1

repo=$work/repo
mkdir -p "$repo/src"
echo '{"name": "ring", "private": true}' >"$repo/package.json"
echo "import './b';" >"$repo/src/a.ts"
echo "import './c';" >"$repo/src/b.ts"
echo "import './a';" >"$repo/src/c.ts"
echo "import './a';" >"$repo/src/d.ts"
plain='{"forbidden": [{"name": "no-d-to-c", "severity": "error", "from": {"path": "d"}, "to": {"path": "^src/c\\.ts$"}}]'
cycle_rule='{"name": "no-circular", "severity": "error", "from": {}, "to": {"circular": true}}'

cruise() { (cd "$repo" && "$bin" cruise src "$@" >"$out" 2>"$err"); echo $?; }
circular_count() { python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(sum(1 for m in d["modules"] for x in m["dependencies"] if x.get("circular")))' "$out"; }

# A rule that reads cycles, under reports that never show a dependency's cycle.
echo "$plain, \"options\": {}}" | sed "s/\]/, $cycle_rule]/" >"$repo/.voduvovuru-zarevad.json"
for type in err err-long teamcity sarif junit markdown; do
  cruise -T "$type" >/dev/null
  grep -q "no-circular" "$out" || fail "$type with a cycle rule: the cycle violation is missing"
done
code=$(cruise -T err)
[ "$code" != 0 ] || fail "err with a cycle rule passed"
grep -q "^      src/c.ts →" "$out" || fail "err: the cycle is not shown: $(cat "$out")"

# No rule reads cycles: err passes without them, json still marks the three ring steps.
echo "$plain, \"options\": {}}" >"$repo/.voduvovuru-zarevad.json"
code=$(cruise -T err)
[ "$code" = 0 ] || fail "err without cycle rules: exit $code: $(cat "$out" "$err")"
code=$(cruise -T json)
[ "$(circular_count)" = 3 ] || fail "json: $(circular_count) circular dependencies, not 3"

# The cache keeps the evaluation a run made whole: a json run from the evaluation a first json
# run kept still has the cycles, and so does one after an err run (which keeps its extraction
# without a code layer, so json extracts again).
echo "$plain, \"options\": {\"cache\": {\"folder\": \"$work/cache\"}}}" \
  >"$repo/.voduvovuru-zarevad.json"
code=$(cruise -T err --cache "$work/cache")
[ "$code" = 0 ] || fail "cached err: exit $code: $(cat "$err")"
code=$(cruise -T json --cache "$work/cache" --progress performance-log)
[ "$(circular_count)" = 3 ] || fail "json after err: $(circular_count) circular, not 3"
code=$(cruise -T json --cache "$work/cache" --progress performance-log)
grep -q "from the cache" "$err" || fail "the json run was not served from the cache: $(cat "$err")"
[ "$(circular_count)" = 3 ] || fail "json from the cache: $(circular_count) circular, not 3"

[ "$fails" = 0 ] && echo "e2e_unread_cycles: all passed"
exit $((fails > 0))
