#!/usr/bin/env bash
# The report view of a cruise with element rules, through the binary: with each display filter
# (highlight, collapse, reaches) the result written holds the same code layer and the same
# element violations as the cruise without one, the filter changes what it should, and a ratchet
# beside the filter (whose edges are counted on the whole evaluation) counts as without it. One
# thread and all threads agree byte for byte.
source "$(dirname "$0")/e2e_common.sh"
fixture=$(cd "$(dirname "$0")" && pwd)/fixtures/rule-families
export SOURCE_DATE_EPOCH=1767225600 NO_COLOR=1
cp -r "$fixture" "$work/tree"
cd "$work/tree" || exit 1

# cruise <name> <args...>: writes the JSON result to $work/<name>.json and the err report's exit
# code beside it; all runs write to one name because the result records where it was written.
cruise() {
  local name=$1
  shift
  "$bin" cruise src "$@" -T json -f "$work/result.json" </dev/null >"$out" 2>"$err" ||
    fail "$name: json run failed: $(cat "$err")"
  mv "$work/result.json" "$work/$name.json"
  taskset -c 0 "$bin" cruise src "$@" -T json -f "$work/result.json" </dev/null >/dev/null 2>&1
  cmp -s "$work/result.json" "$work/$name.json" || fail "$name: one thread and all threads differ"
  rm -f "$work/result.json"
}

cruise whole
cruise highlight --highlight '^src/a'
cruise collapse --collapse '^src/[ab]'
cruise reaches --reaches '^src/c'

python3 - "$work" <<'PY' || fail "filtered results"
import json, os, sys
work = sys.argv[1]
load = lambda name: json.load(open(os.path.join(work, name + ".json")))
whole = load("whole")
assert whole["code"]["types"], "the fixture has a code layer"
elements = lambda doc: [v for v in doc["summary"]["violations"] if v["type"] == "element"]
assert len(elements(whole)) == 2, elements(whole)
for name in ["highlight", "collapse", "reaches"]:
    doc = load(name)
    assert doc["code"] == whole["code"], name
    assert elements(doc) == elements(whole), name
highlight = load("highlight")
assert [m["source"] for m in highlight["modules"] if m.get("matchesHighlight")] == ["src/a.ts"]
assert [m["source"] for m in load("collapse")["modules"]][:2] == ["src/a", "src/b"]
assert [m["source"] for m in load("reaches")["modules"]] == ["src/c.ts"]
PY

# A ratchet keeps the whole evaluation's own code layer beside the view's.
cat >>archwarden.yaml <<'EOF'
  ratchets:
    - name: a-to-b
      budget: budget.json
      from: { path: "^src/a" }
      to: { path: "^src/b" }
EOF
printf '{"ceiling": 1}\n' >budget.json
cruise ratchet-whole
cruise ratchet-highlight --highlight '^src/a'
python3 - "$work" <<'PY' || fail "ratchet results"
import json, os, sys
work = sys.argv[1]
load = lambda name: json.load(open(os.path.join(work, name + ".json")))
whole, viewed = load("ratchet-whole"), load("ratchet-highlight")
assert viewed["code"] == whole["code"] == load("whole")["code"]
assert whole["summary"]["ratchets"] == viewed["summary"]["ratchets"], viewed["summary"]
assert whole["summary"]["ratchets"][0]["count"] == 1, whole["summary"]["ratchets"]
PY

[ "$fails" = 0 ] || { echo "$fails check(s) failed" >&2; exit 1; }
echo "e2e report view: all checks passed"
