#!/usr/bin/env bash
# The evaluation works on values holding only the keys its passes read and write; the records
# keep the rest. A run whose values are the result (a focus filter keeps every key) must give the
# same modules, dependencies and violations as the runs that patch the records, under each rule
# set and report, and every condition a rule names still finds its dependency.
. "$(dirname "$0")/e2e_common.sh"
export SOURCE_DATE_EPOCH=1700000000 NO_COLOR=1

repo=$work/repo
mkdir -p "$repo/src/deep"
echo '{"name": "facts", "private": true, "dependencies": {"left-pad": "1.0.0"}}' \
  >"$repo/package.json"
cat >"$repo/src/a.ts" <<'TS'
import './b';
import 'fs';
import 'gone-pkg';
export const later = () => import('./dyn');
TS
echo "import './a';" >"$repo/src/b.ts"
echo "export const d = 1;" >"$repo/src/dyn.ts"
echo "import '../b';" >"$repo/src/deep/c.ts"
echo "export const lonely = 1;" >"$repo/src/lonely.ts"

rules='{"forbidden": [
  {"name": "no-circular", "severity": "warn", "from": {}, "to": {"circular": true}},
  {"name": "no-dynamic", "severity": "error", "from": {}, "to": {"dynamic": true}},
  {"name": "no-unresolvable", "severity": "error", "from": {}, "to": {"couldNotResolve": true}},
  {"name": "no-core", "severity": "info", "from": {}, "to": {"dependencyTypes": ["core"]}},
  {"name": "no-up", "severity": "info", "from": {}, "to": {"ancestor": true}},
  {"name": "no-orphans", "severity": "info", "from": {"orphan": true}, "to": {}}]'

cruise() { (cd "$repo" && "$bin" cruise src "$@" >"$out" 2>"$err"); echo $?; }

# The modules without the focus marks, and the violations, of a json output; the first failure
# is the diagnostic.
facts() {
  python3 - "$out" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
for m in d["modules"]:
    m.pop("matchesFocus", None)
print(json.dumps(d["modules"], sort_keys=True))
print(json.dumps(d["summary"]["violations"], sort_keys=True))
PY
}

for label in "no rules" "rules" "rules with metrics"; do
  case $label in
    "no rules") echo '{"options": {}}' >"$repo/.voduvovuru-zarevad.json"; extra=() ;;
    rules) echo "$rules, \"options\": {}}" >"$repo/.voduvovuru-zarevad.json"; extra=() ;;
    *) echo "$rules, \"options\": {}}" >"$repo/.voduvovuru-zarevad.json"; extra=(--metrics) ;;
  esac
  cruise -T json ${extra[@]+"${extra[@]}"} >/dev/null
  patched=$(facts)
  cruise -T json --focus '^src/' ${extra[@]+"${extra[@]}"} >/dev/null
  whole=$(facts)
  [ -n "$patched" ] && [ "$patched" = "$whole" ] ||
    fail "$label: the patched records differ from the whole values:
$patched
$whole"
  # A fact the extraction found stays on the dependency whatever the rules read.
  for key in '"line"' '"column"' '"moduleSystem"' '"followable"' '"dependencyKind"'; do
    grep -q "$key" <<<"$patched" || fail "$label: $key is missing from the dependencies"
  done
done

# Each condition finds its dependency, under a report that leaves the cycles unread too.
echo "$rules, \"options\": {}}" >"$repo/.voduvovuru-zarevad.json"
cruise -T json >/dev/null
found=$(python3 -c '
import json, sys
d = json.load(open(sys.argv[1]))
print(" ".join(sorted(v["rule"]["name"] + ":" + v["from"] + ">" + v["to"]
                      for v in d["summary"]["violations"])))' "$out")
want="no-circular:src/a.ts>src/b.ts no-core:src/a.ts>fs"
want="$want no-dynamic:src/a.ts>src/dyn.ts no-orphans:src/lonely.ts>src/lonely.ts"
want="$want no-unresolvable:src/a.ts>gone-pkg no-up:src/deep/c.ts>src/b.ts"
[ "$found" = "$want" ] || fail "json violations: $found"
for type in err teamcity; do
  cruise -T "$type" >/dev/null
  for rule in no-circular no-dynamic no-unresolvable no-core no-up no-orphans; do
    grep -q "$rule" "$out" || fail "$type: $rule found nothing: $(cat "$out")"
  done
done

[ "$fails" = 0 ] && echo "e2e_evaluation_fields: all passed"
exit $((fails > 0))
