#!/usr/bin/env bash
# A cruise whose report alone reads the code layer merges the layer while the rules are judged;
# its report must equal, byte for byte, the report of the road that merges first (a run with the
# cache takes that road): plain, under every report filter, with rules, on one thread, beside
# Python's layer, and when a later part of the extraction fails with the merge still running.
. "$(dirname "$0")/e2e_common.sh"
export SOURCE_DATE_EPOCH=1700000000 NO_COLOR=1

repo=$work/repo
mkdir -p "$repo/src/shapes" "$repo/src/app"
echo '{"name": "shop", "private": true}' >"$repo/package.json"
# Classes, interfaces, members, calls, imports and a cycle between a.ts and b.ts.
cat >"$repo/src/shapes/a.ts" <<'EOF'
import { Square } from "./b";
export interface Shape { area(): number; }
export abstract class Base implements Shape {
  abstract area(): number;
  twice(): number { return this.area() * 2; }
}
export function square(): Shape { return new Square(2); }
EOF
cat >"$repo/src/shapes/b.ts" <<'EOF'
import { Base, Shape } from "./a";
export class Square extends Base implements Shape {
  constructor(private readonly side: number) { super(); }
  area(): number { return this.side * this.side; }
}
EOF
cat >"$repo/src/app/main.ts" <<'EOF'
import { square } from "../shapes/a";
import { Square } from "../shapes/b";
export class App {
  run(): number { return square().area() + new Square(1).twice(); }
}
EOF
rules='forbidden:
  - name: no-circular
    severity: warn
    from: {}
    to: { circular: true }
  - name: app-not-to-b
    severity: error
    from: { path: "^src/app" }
    to: { path: "^src/shapes/b" }'

# The report of one cruise: $1 the folder, $2 "beside" (no cache) or "first" (a fresh cache);
# the rest its arguments. Leaves the report in $out.<road> and standard error in $err.<road>.
cruise_on() {
  local folder=$1 road=$2
  shift 2
  local cache=()
  if [ "$road" = first ]; then
    rm -rf "$work/cache"
    cache=(--cache "$work/cache")
  fi
  local code
  (cd "$folder" && "$bin" cruise "$@" "${cache[@]}" >"$out.$road" 2>"$err.$road")
  code=$?
  if [ "$road" = first ]; then
    # The options the run used name its cache: that block alone is taken out of its report.
    python3 -c 'import re,sys; p=sys.argv[1]; t=open(p).read(); open(p,"w").write(re.sub(r"\n *\"cache\": \{[^{}]*\},", "", t, count=1))' \
      "$out.$road"
  fi
  echo $code
}
same_on_both_roads() {
  local label=$1 folder=$2
  shift 2
  local beside first
  beside=$(cruise_on "$folder" beside "$@")
  first=$(cruise_on "$folder" first "$@")
  [ "$beside" = "$first" ] || fail "$label: exit $beside beside the evaluation, $first before it"
  cmp -s "$out.beside" "$out.first" ||
    fail "$label: the reports differ: $(diff "$out.beside" "$out.first" | head -20)"
  cmp -s "$err.beside" "$err.first" ||
    fail "$label: standard error differs: $(diff "$err.beside" "$err.first" | head -5)"
}

printf '%s\n' "$rules" >"$repo/archwarden.yaml"
# Each filter makes a view beside the whole evaluation, which the layer must join as before.
cases=(
  "plain|"
  "focus|--focus ^src/app"
  "reaches|--reaches ^src/shapes/b"
  "highlight|--highlight ^src/shapes"
  "collapse|--collapse 2"
  "include-only|--include-only ^src/shapes"
  "exclude|--exclude main"
  "metrics|--metrics"
)
for row in "${cases[@]}"; do
  label=${row%%|*}
  args=${row#*|}
  # shellcheck disable=SC2086 # the arguments split on purpose
  same_on_both_roads "$label" "$repo" src -T json $args
done
python3 - "$out.beside" <<'EOF' || fail "the fixture does not show what it is for: $(head -c 400 "$out.beside")"
import json, sys
d = json.load(open(sys.argv[1]))
code = d["code"]
assert len(code["types"]) >= 4 and code["members"] and code["calls"], code
assert any(dep.get("circular") for m in d["modules"] for dep in m["dependencies"])
EOF

# One thread equals many on the road beside.
(cd "$repo" && "$bin" cruise src -T json >"$out.many" 2>/dev/null)
(cd "$repo" && taskset -c 0 "$bin" cruise src -T json >"$out.one" 2>/dev/null)
cmp -s "$out.many" "$out.one" || fail "one thread: $(diff "$out.many" "$out.one" | head -20)"

# With Python's layer beside it, the TypeScript layer joins in the canonical order.
mkdir -p "$repo/pkg"
printf '[project]\nname = "shop"\n' >"$repo/pyproject.toml"
: >"$repo/pkg/__init__.py"
printf 'class Widget:\n    def size(self):\n        return 1\n' >"$repo/pkg/core.py"
printf 'from pkg.core import Widget\n\nclass Gadget(Widget):\n    pass\n' >"$repo/pkg/api.py"
same_on_both_roads "with python" "$repo" src pkg -T json
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert {t["language"] for t in d["code"]["types"]} >= {"typescript", "python"}, d["code"]["types"]' \
  "$out.beside" || fail "with python: the layer lacks a language: $(head -c 400 "$out.beside")"

# A part read after the TypeScript one fails while its merge still runs: the same error text and
# exit as on the road that merged first.
printf '[project\nname = \n' >"$repo/pyproject.toml"
same_on_both_roads "a late failure" "$repo" src pkg -T json
[ "$(cruise_on "$repo" beside src pkg -T json)" = 2 ] || fail "a late failure: not exit 2"
grep -q "not valid TOML" "$err.beside" || fail "a late failure: $(cat "$err.beside")"

[ "$fails" = 0 ] && echo "e2e_code_beside: all passed"
exit $((fails > 0))
