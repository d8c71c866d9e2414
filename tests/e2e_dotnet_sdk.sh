#!/usr/bin/env bash
# Compiled mode on what `dotnet build` writes: the solution built once by the dotnet_sdk_fixture
# step (tests/dotnet_sdk/build_solution.sh) is cruised as it lies, with configurations kept
# outside it, so that the sources the PDBs name are the files of the solution.
#   $1: the archwarden binary; $2: the folder the fixture step built into.
. "$(dirname "$0")/e2e_common.sh"
repo=$(cd "$2" 2>/dev/null && pwd)/shop
export NO_COLOR=1 SOURCE_DATE_EPOCH=1767225600
[ -f "$repo/src/Shop.App/bin/Debug/net10.0/Shop.App.dll" ] ||
  { echo "FAIL: the SDK-built solution is missing under $repo (the dotnet_sdk_fixture step)" >&2; exit 1; }

# cruise <config text> <args...>: exit code in $code, output in $work/out, errors in $work/err.
cruise() {
  printf '%s\n' "$1" >"$work/config.yaml"; shift
  (cd "$repo" && "$bin" cruise --config "$work/config.yaml" "$@" </dev/null >"$work/out" 2>"$work/err"); code=$?
}
total() { python3 -c "import json,sys; d=json.load(open(sys.argv[1])); print(len(d['modules']), sum(len(m['dependencies']) for m in d['modules']))" "$1"; }

vendor_rule='forbidden:
  - name: app-not-to-vendor
    severity: error
    from: { path: "^src/Shop[.]App/" }
    to: { path: "^Vendor$" }'

# A library beside the outputs without a PDB: its use is an edge to its module whether or not it
# is read as a dependency assembly, and it is read (and warned about) once.
for include in false true; do
  cruise "languages:
  dotnet:
    excludeProjects: [\"^vendor/\"]
    includeDependencies: $include
$vendor_rule"
  [ "$code" = 1 ] || fail "includeDependencies $include: exit $code, wanted 1: $(cat "$work/err")"
  grep -qF "error app-not-to-vendor: src/Shop.App/Program.cs → Vendor" "$work/out" ||
    fail "includeDependencies $include: the edge to Vendor is not named: $(tail -5 "$work/out")"
  grep -q "Vendor[.]Clock: no source file" "$work/err" &&
    fail "includeDependencies $include: a warning for each type of Vendor: $(cat "$work/err")"
  want=$([ "$include" = true ] && echo 1 || echo 0)
  got=$(grep -c "Vendor.dll: no PDB beside this dependency: its types have no source file, and path rules skip them" "$work/err")
  [ "$got" = "$want" ] || fail "includeDependencies $include: $got no-PDB warnings for Vendor, wanted $want"
  (cd "$repo" && "$bin" cruise --config "$work/config.yaml" -T json </dev/null >"$work/$include.json" 2>/dev/null)
done
[ "$(total "$work/false.json")" = "$(total "$work/true.json")" ] ||
  fail "includeDependencies changes the graph: $(total "$work/false.json") against $(total "$work/true.json")"

# An empty result says why before it ends the run.
# The error goes on to say which languages were looked for.
nomodules="archwarden cruise: no modules found under the given roots; check the paths and the exclude patterns"
cruise 'languages:
  dotnet:
    excludeProjects: ["^vendor/", "Shop[.](App|Core|Data|Release)"]'
[ "$code" = 2 ] || fail "only the assembly without PDB: exit $code, wanted 2"
grep -qF "warning: $repo/src/Shop.Legacy/Shop.Legacy.csproj: no PDB beside the assembly: types have attribution none and path rules skip them; build with -p:DebugType=portable" "$work/err" ||
  fail "no PDB: the warning is not told: $(cat "$work/err")"
# Without a PDB nothing says whether the build is older than its sources: the run says so.
grep -qF "warning: $repo/src/Shop.Legacy/Shop.Legacy.csproj: no PDB beside the assembly, so whether its sources changed since the build goes unchecked" "$work/err" ||
  fail "no PDB: no word that staleness goes unchecked: $(cat "$work/err")"
case "$(tail -1 "$work/err")" in "$nomodules"*) ;; *) fail "no PDB: the last line is not the error: $(cat "$work/err")" ;; esac
cruise 'languages:
  dotnet:
    assemblies: ["nowhere/**/*.dll"]'
[ "$code" = 2 ] || fail "an assemblies pattern that matches nothing: exit $code, wanted 2"
[ "$(head -1 "$work/err")" = "warning: $repo: no solution, project or assembly found" ] &&
  [ "$(wc -l <"$work/err")" = 2 ] && case "$(tail -1 "$work/err")" in "$nomodules"*) ;; *) false ;; esac ||
  fail "an assemblies pattern that matches nothing: $(cat "$work/err")"

# The whole solution: one module per source file, located by portable, embedded and mapped
# (deterministic) PDBs alike; reference assemblies under obj/ are not read; the edges follow
# inheritance, generic arguments, extension calls, partial classes and async bodies.
(cd "$repo" && "$bin" cruise -T json </dev/null >"$work/all.json" 2>"$work/err"); code=$?
[ "$code" = 0 ] || fail "the whole solution: exit $code: $(cat "$work/err")"
python3 - "$work/all.json" >"$work/check" 2>&1 <<'PY' || fail "the whole solution: $(cat "$work/check")"
import json, sys
d = json.load(open(sys.argv[1]))
mods = {m["source"]: m for m in d["modules"]}
located = sorted(s for s, m in mods.items() if m.get("attribution") == "pdb")
want = ["src/Shop.App/Program.cs", "src/Shop.Core/Cart.Pricing.cs", "src/Shop.Core/Cart.cs",
        "src/Shop.Core/Extensions.cs", "src/Shop.Core/Money.cs",
        "src/Shop.Core/Repository.cs", "src/Shop.Data/OrderStore.cs", "src/Shop.Release/Report.cs"]
assert located == sorted(set(want)), located
inspected = d["summary"]["inspected"]["dotnet"]
# The five projects of the solution and Vendor, reached through its reference.
assert inspected["assemblies"] == 6 and inspected["projects"] == 6, inspected
assert mods["vendor/Vendor/Clock.cs"]["attribution"] == "inferred", mods.get("vendor/Vendor/Clock.cs")
def edge(a, b):
    return any(x["resolved"] == b for x in mods[a]["dependencies"])
for a, b in [("src/Shop.App/Program.cs", "src/Shop.Data/OrderStore.cs"),
             ("src/Shop.Data/OrderStore.cs", "src/Shop.Core/Repository.cs"),
             ("src/Shop.Core/Cart.Pricing.cs", "src/Shop.Core/Money.cs"),
             ("src/Shop.Release/Report.cs", "src/Shop.Core/Extensions.cs"),
             ("src/Shop.Core/Repository.cs", "vendor/Vendor/Clock.cs"),
             ("src/Shop.App/Program.cs", "Shop.Legacy")]:
    assert edge(a, b), (a, b, [x["resolved"] for x in mods[a]["dependencies"]])
types = {t["fullName"] for t in d["code"]["types"]}
for t in ["Shop.Core.Order", "Shop.Core.Money", "Shop.Core.IRepository`1", "Shop.Core.Cart",
          "Shop.Core.OrderExtensions", "Shop.Core.AggregateAttribute", "Shop.Release.Report"]:
    assert t in types, (t, sorted(types)[:40])
PY

# Source mode on the same sources agrees with compiled mode on every edge between two files
# both place (Shop.Legacy has no PDB, so only source mode places its file).
cruise 'languages:
  dotnet:
    mode: source' -T json --allow-approximate-gate
[ "$code" = 0 ] || fail "source mode: exit $code: $(cat "$work/err")"
python3 - "$work/all.json" "$work/out" >"$work/check" 2>&1 <<'PY' || fail "source against compiled: $(cat "$work/check")"
import json, sys
def graph(path):
    d = json.load(open(path))
    files = {m["source"] for m in d["modules"] if m["source"].endswith(".cs")}
    return files, {(m["source"], x["resolved"]) for m in d["modules"] for x in m["dependencies"]}
compiled_files, compiled = graph(sys.argv[1])
source_files, source = graph(sys.argv[2])
both = compiled_files & source_files
assert "src/Shop.Legacy/Stuff.cs" in source_files - compiled_files, sorted(source_files)
seen = lambda edges: {e for e in edges if e[0] in both and e[1] in both}
assert len(seen(compiled)) >= 10, sorted(seen(compiled))
assert seen(compiled) == seen(source), ("compiled only", sorted(seen(compiled) - seen(source)),
                                        "source only", sorted(seen(source) - seen(compiled)))
PY

# The .NET part read from source builds no code layer: element rules say so once.
cruise 'languages:
  dotnet:
    mode: source
rules:
  elements:
    - name: core-sealed
      select: { kind: class, language: dotnet, where: { resideInNamespace: Shop.Core } }
      should: { beSealed: true }
    - name: data-sealed
      select: { kind: class, language: dotnet, where: { resideInNamespace: Shop.Data } }
      should: { beSealed: true }'
[ "$(grep -c "element rules need compiled mode (build the solution first)" "$work/err")" = 1 ] ||
  fail "source mode with element rules: $(cat "$work/err")"

# Assemblies that place no file in a folder read through `directories`: alone, the run ends
# with its warnings and no modules whether or not the code layer is built; beside modules of
# another language (TypeScript, or Python that is read after .NET), the layer is in the graph.
mixed=$work/mixed
mkdir -p "$mixed/bin" "$mixed/web" "$mixed/py"
cp "$repo/vendor/Vendor/bin/Debug/net10.0/Vendor.dll" "$mixed/bin/"
printf 'languages: {dotnet: {mode: compiled, directories: [{dir: bin, filter: "*.dll"}]}}\n' >"$mixed/config.yaml"
code_types() {
  (cd "$mixed" && "$bin" cruise --config config.yaml -T json </dev/null 2>"$work/err") |
    python3 -c "import json,sys; print(' '.join(t['fullName'] for t in json.load(sys.stdin).get('code', {}).get('types', []) if not t.get('referenced')))"
}
(cd "$mixed" && "$bin" cruise --config config.yaml </dev/null >"$work/out" 2>"$work/err"); code=$?
[ "$code" = 2 ] && [ "$(grep -c '^warning: ' "$work/err")" = 2 ] &&
  grep -qF "warning: Vendor: Vendor.Clock: no source file; path-based rules skip it" "$work/err" &&
  case "$(tail -1 "$work/err")" in "$nomodules"*) true ;; *) false ;; esac ||
  fail "fileless assemblies alone: exit $code: $(cat "$work/err")"
echo 'export const a = 1;' >"$mixed/web/a.ts"
[ "$(code_types)" = "Vendor.Clock" ] || fail "fileless assemblies beside TypeScript: no code layer: $(cat "$work/err")"
rm "$mixed/web/a.ts"
printf '[project]\nname = "p"\n' >"$mixed/pyproject.toml"
echo 'X = 1' >"$mixed/py/m.py"
[ "$(code_types)" = "Vendor.Clock" ] || fail "fileless assemblies beside Python: no code layer: $(cat "$work/err")"

[ "$fails" = 0 ] || { echo "$fails check(s) failed" >&2; exit 1; }
echo "e2e dotnet sdk: all checks passed"
