#!/usr/bin/env bash
# Element rules beside dependency rules on a small TypeScript tree, through the binary: the
# element violations follow the dependency ones, the modules carry the dependency rules'
# annotations and none of the element rules', one thread and all threads agree byte for byte,
# and a saved result evaluated again finds the same violations.
source "$(dirname "$0")/e2e_common.sh"
fixture=$(cd "$(dirname "$0")" && pwd)/fixtures/rule-families
export SOURCE_DATE_EPOCH=1767225600 NO_COLOR=1
cp -r "$fixture" "$work/tree"
cd "$work/tree" || exit 1

# Both runs write to the same name: the result records where it was written.
"$bin" cruise src -T json -f "$work/result.json" </dev/null >"$out" 2>"$err" ||
  fail "json run failed: $(cat "$err")"
mv "$work/result.json" "$work/all.json"
taskset -c 0 "$bin" cruise src -T json -f "$work/result.json" </dev/null >/dev/null 2>&1
mv "$work/result.json" "$work/one.json"
cmp -s "$work/all.json" "$work/one.json" || fail "one thread and all threads differ"

"$bin" cruise src -T err </dev/null >"$out" 2>&1
code=$?
[ "$code" = 2 ] || fail "err run exited $code, wanted 2: $(cat "$out")"
grep -q "3 dependency violations (2 errors, 1 warnings)" "$out" || fail "err summary: $(cat "$out")"

"$bin" cruise --graph "$work/all.json" -T json -f "$work/again.json" </dev/null >/dev/null 2>"$err" ||
  fail "saved graph run failed: $(cat "$err")"

python3 - "$work/all.json" "$work/again.json" <<'PY' || fail "json result"
import json, sys
first, again = (json.load(open(p)) for p in sys.argv[1:3])
violations = [(v["rule"]["name"], v["from"], v["to"], v["type"]) for v in first["summary"]["violations"]]
assert violations == [
    ("no-circular", "src/a.ts", "src/b.ts", "cycle"),
    ("classes-are-services", "src/b.ts", "src/b.ts#B", "element"),
    ("interfaces-are-shapes", "src/c.ts", "src/c.ts#Loose", "element"),
], violations
deps = {(m["source"], d["resolved"]): d for m in first["modules"] for d in m["dependencies"]}
for edge in [("src/a.ts", "src/b.ts"), ("src/b.ts", "src/a.ts")]:
    assert deps[edge]["circular"] is True, edge
    assert deps[edge]["rules"] == [{"name": "no-circular", "severity": "warn"}], deps[edge]
assert all("rules" not in m for m in first["modules"]), [m.get("rules") for m in first["modules"]]
assert [m["source"] for m in first["modules"]] == ["src/a.ts", "src/b.ts", "src/c.ts"]
assert (first["summary"]["error"], first["summary"]["warn"]) == (2, 1)
assert sorted(first["summary"]["ruleSetUsed"]) == ["elements", "forbidden"]
assert again["summary"]["violations"] == first["summary"]["violations"]
PY

[ "$fails" = 0 ] || { echo "$fails check(s) failed" >&2; exit 1; }
echo "e2e rule families: all checks passed"
