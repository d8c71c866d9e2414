#!/usr/bin/env bash
# `archwarden import archunit` on the ArchTests of the SDK-built solution (two ArchUnitNET test
# classes with loaders of their own, a skipped test, NetArchTest chains written out with their
# namespace), then `archwarden cruise` of the imported file on the built solution, whose verdicts
# must be those ArchUnitNET and NetArchTest gave under `dotnet test`.
#   $1: the archwarden binary; $2: the folder the dotnet_sdk_fixture step built into.
. "$(dirname "$0")/e2e_common.sh"
repo=$(cd "$2" 2>/dev/null && pwd)/shop
export NO_COLOR=1 SOURCE_DATE_EPOCH=1767225600
[ -f "$repo/src/Shop.App/bin/Debug/net10.0/Shop.App.dll" ] ||
  { echo "FAIL: the SDK-built solution is missing under $repo (the dotnet_sdk_fixture step)" >&2; exit 1; }

(cd "$repo" && "$bin" import archunit ArchTests </dev/null >"$work/arch.yaml" 2>"$work/err"); code=$?
[ "$code" = 0 ] || { echo "FAIL: import: exit $code: $(cat "$work/err")" >&2; exit 1; }
has() { grep -qF -- "$1" "$work/arch.yaml" || fail "the import lacks: $1"; }
# A loader of whole assemblies beside one of namespaces: no filter for all of them.
grep -q "^    namespaces:" "$work/arch.yaml" && fail "a merged namespace filter: $(sed -n '/^languages:/,/^rules:/p' "$work/arch.yaml")"
has "# the namespace filters (Shop.Core) are not applied"
# A skipped test stays a comment, with its reason.
has "# not imported: the test is skipped: waiting for the split of the store"
has "# - name: stores-are-internal"
# The chains written out from NetArchTest.Rules (and from global::) are read as the short ones.
has "    - name: core-does-not-depend-on-data"
has "    - name: records-are-sealed"
has "# These rules need the code layer, which compiled mode builds from the assemblies"
has "# 11 rule chains read: 10 imported, 1 commented out."

# The imported rules on the built solution: the broken ones fire, on exactly the types that
# break them (an error each, so the exit code is their count).
(cd "$repo" && "$bin" cruise --config "$work/arch.yaml" </dev/null >"$work/out" 2>"$work/err"); code=$?
[ "$code" = 6 ] || fail "cruise of the import: exit $code, wanted 6: $(cat "$work/err") $(tail -5 "$work/out")"
grep "^  error " "$work/out" | sort >"$work/got"
printf '%s\n' \
  '  error core-classes-are-sealed: src/Shop.Core/Cart.cs → Shop.Core.Cart' \
  '  error core-classes-are-sealed: src/Shop.Core/Repository.cs → Shop.Core.RepositoryBase`1' \
  '  error data-does-not-use-core: src/Shop.Data/OrderStore.cs → Shop.Data.OrderEntity' \
  '  error data-does-not-use-core: src/Shop.Data/OrderStore.cs → Shop.Data.OrderStore' \
  '  error data-is-not-named-like-core: src/Shop.Data/OrderStore.cs → Shop.Data.OrderStore' \
  '  error stores-are-named-so: src/Shop.Core/Repository.cs → Shop.Core.RepositoryBase`1' |
  sort >"$work/want"
cmp -s "$work/got" "$work/want" || fail "the verdicts differ: $(diff "$work/want" "$work/got")"

# Against the libraries themselves: each test's verdict under `dotnet test` (recorded by the
# fixture step) is the verdict of the rule imported from it; a skipped test's rule is a comment.
[ -s "$2/verdicts.trx" ] || fail "no verdicts of the libraries under $2 (the dotnet_sdk_fixture step)"
(cd "$repo" && "$bin" cruise --config "$work/arch.yaml" -T json </dev/null >"$work/out.json" 2>/dev/null)
python3 - "$2/verdicts.trx" "$work/out.json" "$work/arch.yaml" >"$work/check" 2>&1 <<'PY' ||
import json, re, sys
import xml.etree.ElementTree as ET
ns = {"t": "http://microsoft.com/schemas/VisualStudio/TeamTest/2010"}
verdicts = {r.get("testName").rsplit(".", 1)[1]: r.get("outcome")
            for r in ET.parse(sys.argv[1]).getroot().iterfind(".//t:UnitTestResult", ns)}
assert len(verdicts) >= 6, verdicts
broken = {v["rule"]["name"] for v in json.load(open(sys.argv[2]))["summary"]["violations"]}
imported = open(sys.argv[3]).read()
for method, outcome in sorted(verdicts.items()):
    rule = re.sub(r"(?<!^)(?=[A-Z])", "-", method).lower()
    if outcome == "NotExecuted":
        assert f"# - name: {rule}\n" in imported, (method, "a skipped test is not a comment")
        continue
    assert f"\n    - name: {rule}\n" in imported, (method, "not imported as a rule")
    assert outcome in ("Passed", "Failed"), (method, outcome)
    assert (outcome == "Failed") == (rule in broken), (method, outcome, sorted(broken))
print(len(verdicts), "verdicts agree")
PY
  fail "the verdicts of the libraries: $(cat "$work/check")"

# Given a saved result with --graph, the import tries its rules on that graph, already read,
# rather than extract the solution again: the same text, and no assembly opened (where the
# system call tracer runs here; the import without --graph opens them, which shows it does).
(cd "$repo" && "$bin" import archunit ArchTests --graph "$work/out.json" </dev/null >"$work/arch-graph.yaml" 2>"$work/err"); code=$?
[ "$code" = 0 ] || fail "import with --graph: exit $code: $(cat "$work/err")"
cmp -s "$work/arch.yaml" "$work/arch-graph.yaml" ||
  fail "import with --graph writes another text: $(diff "$work/arch.yaml" "$work/arch-graph.yaml" | head -20)"
if command -v strace >/dev/null && strace -f -qq -e trace=openat -o "$work/trace" true 2>/dev/null; then
  while read -r graph opens; do
    [ "$graph" = - ] && graph=
    # shellcheck disable=SC2086
    (cd "$repo" && strace -f -qq -e trace=openat -o "$work/trace" "$bin" import archunit ArchTests $graph </dev/null >/dev/null 2>&1)
    n=$(grep -c '\.dll"' "$work/trace")
    { [ "$opens" = none ] && [ "$n" = 0 ]; } || { [ "$opens" = some ] && [ "$n" -gt 0 ]; } ||
      fail "import ${graph:-without --graph}: $n assemblies opened, wanted $opens"
  done <<ROWS
--graph=$work/out.json none
- some
ROWS
fi

[ "$fails" = 0 ] || { echo "$fails check(s) failed" >&2; exit 1; }
echo "e2e dotnet sdk import: all checks passed"
