#!/usr/bin/env bash
# Compiled mode, source mode, the rule commands and the C# test import on the small solution of
# single C# forms that the dotnet_cases_fixture step builds (tests/dotnet_sdk/cases_solution.sh):
# each form is read as the C# means it, through the binary, with configurations kept outside the
# solution.
#   $1: the archwarden binary; $2: the folder the fixture step built into.
. "$(dirname "$0")/e2e_common.sh"
repo=$(cd "$2" 2>/dev/null && pwd)/cases
export NO_COLOR=1 SOURCE_DATE_EPOCH=1767225600
[ -f "$repo/src/Cases.Core/bin/Debug/net10.0/Cases.Core.dll" ] ||
  { echo "FAIL: the SDK-built cases are missing under $repo (the dotnet_cases_fixture step)" >&2; exit 1; }

# run <config text> <command and args...>: exit code in $code, output in $out, errors in $err.
run() {
  printf '%s\n' "$1" >"$work/config.yaml"; shift
  local command=$1; shift
  (cd "$repo" && "$bin" "$command" --config "$work/config.yaml" "$@" </dev/null >"$out" 2>"$err"); code=$?
}
# query <json file> <python expression over d>: prints what the expression gives.
query() { python3 -c "import json,sys; d=json.load(open(sys.argv[1])); print($2)" "$1"; }
# edges <json file> <from module>: the module's dependencies as "resolved kind" lines.
edges() {
  python3 - "$1" "$2" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
for m in d["modules"]:
    if m["source"] == sys.argv[2]:
        for e in m["dependencies"]:
            print(e["resolved"], e.get("dependencyKind", ""))
PY
}

# Compiled mode over the whole solution, with the dependency assemblies read too.
core_only='languages:
  dotnet:
    includeDependencies: true'
run "$core_only" cruise -T json
[ "$code" = 0 ] || fail "compiled cruise: exit $code: $(head -20 "$err")"
cp "$out" "$work/compiled.json"
# A dependency read without its PDB (xunit.abstractions ships none) leaves every type of it
# without a source file: one line for the assembly, none for each of its types.
grep -c 'xunit\.abstractions\.dll: no PDB beside this dependency: its types have no source file' "$err" | grep -qx 1 ||
  fail "compiled: not one line for the dependency without a PDB: $(grep -i 'xunit.abstractions' "$err" | head -5)"
grep -q 'no source file; path-based rules skip it$' "$err" &&
  fail "compiled: a line for each type of a dependency: $(grep -c 'no source file; path-based rules skip it$' "$err") of them"
# The uses the compiler hides: a captured local (a field of the closure class), typeof boxed in
# an object and in a params object[] argument, the type of a catch clause (only the body's
# exception-handling table names it), an event's attribute and the body of a static local
# function that nothing calls.
while read -r from to kind; do
  edges "$work/compiled.json" "$from" | grep -qx "$to $kind" ||
    fail "compiled: no $kind edge $from -> $to: $(edges "$work/compiled.json" "$from" | tr '\n' ';')"
done <<'ROWS'
src/Cases.Core/Capturing.cs src/Cases.Core/ExampleDependency.cs body
src/Cases.Core/TypeofUser.cs src/Cases.Core/BoxedTarget.cs typeof
src/Cases.Core/TypeofUser.cs src/Cases.Core/ObjectTarget.cs typeof
src/Cases.Core/Catcher.cs src/Cases.Core/Failures.cs body
src/Cases.Core/Announcer.cs src/Cases.Core/Failures.cs attribute
src/Cases.Core/LocalMaker.cs src/Cases.Core/Failures.cs body
ROWS
# Every type-to-type use against the System.Reflection.Metadata lister (EdgeOracle), over the
# projects' own assemblies: the same pairs.
oracle=$2/edge-oracle/bin/Debug/net10.0/EdgeOracle.dll
[ -f "$oracle" ] || fail "the edge oracle is missing under $2 (the dotnet_cases_fixture step)"
mapfile -t assemblies < <(cd "$repo" && for p in src/*/*.csproj tests/*/*.csproj; do
  n=$(basename "$p" .csproj); echo "$repo/$(dirname "$p")/bin/Debug/net10.0/$n.dll"; done)
run 'languages:
  dotnet: {}' cruise -T json
# Every type of the projects' own assemblies has its source file or its package.
[ "$(query "$out" "d['summary']['inspected']['dotnet']['attribution']['none']")" = 0 ] ||
  fail "compiled: types without a source file: $(query "$out" "d['summary']['inspected']['dotnet']['attribution']")"
python3 - "$out" >"$work/ours.pairs" <<'PY'
import json, sys
types = {t["fullName"]: t for t in json.load(open(sys.argv[1]))["code"]["types"] if not t.get("referenced")}
pairs = {f"{n} -> {d['target']}" for n, t in types.items() for d in t.get("dependencies", [])
         if d["target"] in types and d["target"] != n}
print("\n".join(sorted(pairs)))
PY
DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_CLI_HOME=$2/home dotnet "$oracle" "${assemblies[@]}" >"$work/theirs.pairs" 2>"$err" ||
  fail "the edge oracle failed: $(head -5 "$err")"
both=$(comm -12 "$work/ours.pairs" "$work/theirs.pairs" | wc -l)
echo "type pairs: $both in both, $(wc -l <"$work/ours.pairs") compiled mode, $(wc -l <"$work/theirs.pairs") System.Reflection.Metadata"
cmp -s "$work/ours.pairs" "$work/theirs.pairs" ||
  fail "type pairs differ from the metadata lister: $(diff "$work/theirs.pairs" "$work/ours.pairs")"

# A class with only an async method is placed through its state machine.
[ "$(query "$work/compiled.json" "[(t.get('file'), t.get('attribution')) for t in d['code']['types'] if t['fullName'] == 'Cases.Core.OnlyAsync']")" = "[('src/Cases.Core/AsyncWork.cs', 'pdb')]" ] ||
  fail "compiled: OnlyAsync is not placed in its file: $(grep OnlyAsync "$err")"
# No line for a type the compiler made, nor the advice to rebuild a package; a package's
# source (the test SDK's Program.cs) is no module of its own.
grep -E ": no source file; path-based rules skip it" "$err" &&
  fail "compiled: types are warned one by one: $(grep -c ": no source file; path" "$err") lines"
grep -F "DebugType=portable" "$err" | grep -v "Cases[.]" &&
  fail "compiled: the advice to rebuild a dependency: $(grep -F DebugType "$err" | head -3)"
[ "$(query "$work/compiled.json" "[m['source'] for m in d['modules'] if m['source'].startswith('/') or 'Program.cs' in m['source']]")" = "[]" ] ||
  fail "compiled: a module outside the repository: $(query "$work/compiled.json" "[m['source'] for m in d['modules'] if m['source'].startswith('/')]")"
# The package's module stands for the source it put into the test project, placed by its PDB.
# One module, named as the package writes its id (the project's reference is in lower case).
[ "$(query "$work/compiled.json" "[(m['source'], m.get('dependencyTypes'), m.get('followable')) for m in d['modules'] if m['source'].lower() == 'microsoft.net.test.sdk']")" = "[('Microsoft.NET.Test.Sdk', ['package'], False)]" ] ||
  fail "compiled: not one package module for the test SDK's Program.cs: $(query "$work/compiled.json" "[m['source'] for m in d['modules'] if not m.get('followable')]")"
# An assembly of the solution loaded by name is that project, referenced or not.
[ "$(query "$work/compiled.json" "sorted((e['resolved'], e['dependencyTypes']) for m in d['modules'] if m['source'] == 'src/Cases.Painted/Reloader.cs' for e in m['dependencies'] if e['resolved'].startswith('Cases.'))")" = "[('Cases.Core', ['project']), ('Cases.Tests', ['project'])]" ] ||
  fail "compiled: Assembly.Load of the solution's projects: $(edges "$work/compiled.json" src/Cases.Painted/Reloader.cs | tr '\n' ';')"
# A package a project has only through another package resolves from the project's restore, as
# the build found it: with its licence, though no copy of it lies beside the library's output.
[ "$(query "$work/compiled.json" "sorted((e['resolved'], e['dependencyTypes'], e.get('license'), e['couldNotResolve']) for m in d['modules'] if m['source'] == 'src/Cases.Facts/Checks.cs' for e in m['dependencies'] if e['resolved'].startswith('xunit'))")" = "[('xunit.core', ['package'], 'Apache-2.0', False)]" ] ||
  fail "compiled: the package through another one: $(edges "$work/compiled.json" src/Cases.Facts/Checks.cs | tr '\n' ';')"
# A package's module is no orphan, though nothing of the repository names it.
run 'languages:
  dotnet: {}
forbidden:
  - name: no-orphans
    severity: error
    from: { orphan: true }
    to: {}' cruise
grep -F "no-orphans: Microsoft.NET.Test.Sdk" "$out" && fail "compiled: the test SDK's package module is an orphan"

# Element rules: a type's use of itself is no dependency against onlyDependOn; an attribute whose
# enum the run did not load matches no argument, with one warning for its assembly.
rules='languages:
  dotnet:
    includeDependencies: true
    excludeProjects: ["Cases[.]Enums"]
rules:
  elements:
    - name: has-dependency-uses-only-it
      select: { kind: class, language: dotnet, where: { haveFullName: Cases.Core.HasDependency } }
      should: { onlyDependOn: { kind: type, where: { haveFullName: Cases.Core.ExampleDependency } } }
    - name: capturing-uses-only-has-dependency
      select: { kind: class, language: dotnet, where: { haveFullName: Cases.Core.Capturing } }
      should: { onlyDependOn: { kind: type, where: { haveFullName: Cases.Core.HasDependency } } }
    - name: painted-is-blue
      select: { kind: class, language: dotnet, where: { haveName: Painted } }
      should: { haveAnyAttributesWithArguments: ["1"] }
    - name: painted-is-not-blue
      select: { kind: class, language: dotnet, where: { haveName: Painted } }
      should: { notHaveAnyAttributesWithArguments: ["1"] }'
run "$rules" cruise
[ "$code" = 2 ] || fail "element rules: exit $code, wanted 2 (two errors): $(cat "$err") $(tail -8 "$out")"
grep -q "could not be decoded" "$out" && fail "element rules: an undecoded argument ends a rule: $(cat "$out")"
for want in "error capturing-uses-only-has-dependency: src/Cases.Core/Capturing.cs → Cases.Core.Capturing" \
  "error painted-is-blue: src/Cases.Painted/Painted.cs → Cases.Painted.Painted"; do
  grep -qF "$want" "$out" || fail "element rules: no '$want': $(tail -8 "$out")"
done
grep -qE "has-dependency-uses-only-it|painted-is-not-blue" "$out" && fail "element rules: a rule that holds fired: $(tail -8 "$out")"
[ "$(grep -c "Cases.Painted: the arguments of 1 attribute(s) could not be decoded" "$err")" = 1 ] ||
  fail "element rules: not one warning for the undecoded attribute: $(cat "$err")"

# The rule commands list and explain element rules.
run "$rules" rules
[ "$code" = 0 ] || fail "rules: exit $code: $(cat "$err")"
grep -qE "^painted-is-blue +elements +error +- +- +1 *$" "$out" || fail "rules: no row for painted-is-blue: $(cat "$out")"
run "$rules" rules --json
[ "$(query "$out" "[(r['family'], r['select']['where'], r['violations']) for r in d['rules'] if r['name'] == 'painted-is-blue']")" = "[('elements', {'haveName': 'Painted'}, 1)]" ] ||
  fail "rules --json: no record for painted-is-blue: $(cat "$out")"
run "$rules" explain --plain painted-is-blue
[ "$code" = 0 ] && [ "$(cat "$out")" = 'Every `dotnet class` where `haveName "Painted"` must satisfy `haveAnyAttributesWithArguments (1)`.' ] ||
  fail "explain --plain: exit $code: $(cat "$out" "$err")"
run "$rules" explain painted-is-blue
[ "$code" = 0 ] || fail "explain: exit $code: $(cat "$err")"
printf '%s\n' 'painted-is-blue  (elements, error)' \
  '  Every `dotnet class` where `haveName "Painted"` must satisfy `haveAnyAttributesWithArguments (1)`.' \
  '  fix: -' \
  '  select: {"kind":"class","language":"dotnet","where":{"haveName":"Painted"}}' \
  '  matches: 1 violations' '  first violations:' \
  '    src/Cases.Painted/Painted.cs -> Cases.Painted.Painted' >"$work/want"
diff "$work/want" "$out" >/dev/null || fail "explain: $(diff "$work/want" "$out")"
run "$rules" explain nothing-like-it
[ "$code" = 3 ] && grep -qF "the rules are has-dependency-uses-only-it, capturing-uses-only-has-dependency, painted-is-blue, painted-is-not-blue" "$err" ||
  fail "explain of an unknown rule: exit $code: $(cat "$err")"

# Source mode: a call that binds to System.Object's ToString, or a call in a file that never
# names the extension's receiver type, is no use of an extension of that name; a real extension
# call still is.
run 'languages:
  dotnet:
    mode: source' cruise -T json
[ "$code" = 0 ] || fail "source cruise: exit $code: $(head -5 "$err")"
cp "$out" "$work/source.json"
edges "$work/source.json" src/Cases.Core/Printer.cs | grep -q VisibilityExtensions &&
  fail "source: Printer.cs -> VisibilityExtensions.cs through sb.ToString()"
edges "$work/source.json" src/Cases.Core/Narrator.cs | grep -q VisibilityExtensions &&
  fail "source: Narrator.cs -> VisibilityExtensions.cs through its own Describe(), in a file that never names Visibility"
edges "$work/source.json" src/Cases.Core/Describer.cs | grep -q "src/Cases.Core/VisibilityExtensions.cs" ||
  fail "source: no Describer.cs -> VisibilityExtensions.cs: $(edges "$work/source.json" src/Cases.Core/Describer.cs | tr '\n' ';')"
# Receivers typed by the file: a call on a type that derives from or implements the extended
# one is a use of the extension, as compiled mode has it; a call on a Narrator in a file that
# names Visibility is not.
edges "$work/source.json" src/Cases.Core/Chooser.cs | grep -q VisibilityExtensions &&
  fail "source: Chooser.cs -> VisibilityExtensions.cs through narrator.Describe()"
for file in Measurer Chooser Describer Printer; do
  for mode in source compiled; do
    edges "$work/$mode.json" "src/Cases.Core/$file.cs" | grep Extensions | cut -d' ' -f1 | sort -u >"$work/$mode.ext"
  done
  cmp -s "$work/source.ext" "$work/compiled.ext" ||
    fail "source: $file.cs uses extensions $(tr '\n' ' ' <"$work/source.ext"), compiled mode $(tr '\n' ' ' <"$work/compiled.ext")"
done
grep -qx src/Cases.Core/ShapeExtensions.cs <(edges "$work/source.json" src/Cases.Core/Measurer.cs | cut -d' ' -f1) ||
  fail "source: no Measurer.cs -> ShapeExtensions.cs"
# A simple name that a property of the type declares is the property, not the type of that name,
# whether the type, a base class declared in another file or another part of a partial class
# declares it; in attribute position only an attribute class is taken (xunit's
# MemberDataAttribute, which the sources do not declare, not the project's own class MemberData).
while read -r from to; do
  edges "$work/source.json" "$from" | grep -q "^$to " &&
    fail "source: a false edge $from -> $to: $(edges "$work/source.json" "$from" | tr '\n' ';')"
done <<'ROWS'
src/Cases.Core/Regional.cs src/Cases.Core/Failures.cs
src/Cases.Core/RegionalChild.cs src/Cases.Core/Failures.cs
src/Cases.Core/RegionalPartUse.cs src/Cases.Core/Failures.cs
tests/Cases.Tests/RowTests.cs tests/Cases.Tests/MemberData.cs
ROWS

# The C# test import: each rule runs on the assemblies its own architecture loads, a rule kept in
# a field that [SetUp] assigns is read, Assert.Equal(false, r.IsSuccessful) expects a broken rule
# and an equality of two results is no rule; only the loaders the rules use are written, and no
# comment cites a file the user does not have.
(cd "$repo" && "$bin" import archunit ArchTests </dev/null >"$work/arch.yaml" 2>"$err"); code=$?
[ "$code" = 0 ] || fail "import: exit $code: $(cat "$err")"
scoped=$(sed -n '/- name: core-has-no-paint/,/should:/p' "$work/arch.yaml")
grep -q "resideInAssembly: \[Cases.Core\]" <<<"$scoped" || fail "import: core-has-no-paint is not scoped: $scoped"
sed -n '/- name: painted-is-sealed/,/should:/p' "$work/arch.yaml" | grep -q resideInAssembly &&
  fail "import: a rule of both assemblies is scoped"
for want in "    - name: printers-are-sealed" "    # - name: describers-are-sealed" \
  "    # not imported: the test compares this result with another one's" "    # - name: printer-like-describer"; do
  grep -qF -- "$want" "$work/arch.yaml" || fail "import: no '$want'"
done
# NUnit's Assert.Catch and Assert.CatchAsync expect the rule to be broken, as Assert.Throws does;
# a Types.InCurrentDomain() chain, whose assemblies only the test run knows, stays a comment.
while read -r rule want; do
  sed -n "/# - name: $rule\$/,/should:/p; /    - name: $rule\$/,/should:/p" "$work/arch.yaml" >"$work/rule"
  case $want in
    broken) grep -F -A1 "the test expects this rule to be broken" "$work/arch.yaml" | grep -qxF "    # - name: $rule" ;;
    imported) grep -qF "    - name: $rule" "$work/rule" && ! grep -q resideInAssembly "$work/rule" ;;
    unnamed) grep -F -B1 "    # - name: $rule" "$work/arch.yaml" | grep -qF "Types.InCurrentDomain()\` selects the assemblies loaded while the test runs" ;;
  esac || fail "import: $rule is not $want: $(cat "$work/rule")"
done <<'ROWS'
describers-are-not-sealed broken
narrators-are-not-sealed broken
catcher-is-open unnamed
ROWS
grep -qE "Cases[.]Enums|includeDependencies" "$work/arch.yaml" && fail "import: the loader of another test folder is written"
grep -q "has no element key (" "$work/arch.yaml" && fail "import: a reason cites a file: $(grep "element key" "$work/arch.yaml")"
(cd "$repo" && "$bin" cruise --config "$work/arch.yaml" </dev/null >"$out" 2>"$err"); code=$?
[ "$code" = 2 ] || fail "cruise of the import: exit $code, wanted 2: $(cat "$err") $(tail -5 "$out")"
grep "^  error " "$out" | sort >"$work/got"
printf '%s\n' '  error painted-is-sealed: src/Cases.Painted/Painted.cs → Cases.Painted.Painted' \
  '  error printers-are-sealed: src/Cases.Core/Printer.cs → Cases.Core.Printer' | sort >"$work/want"
cmp -s "$work/got" "$work/want" || fail "cruise of the import: $(diff "$work/want" "$work/got")"
# The import cruises the repository with what it wrote: a rule the cruise would stop on (exit
# 3) is kept as a comment with the reason, the rest is written, and the cruise of it passes.
(cd "$repo" && "$bin" import archunit StopArchTests --out "$work/stop.yaml" </dev/null >"$out" 2>"$err"); code=$?
[ "$code" = 0 ] && grep -qF '    # not imported: a cruise of this repository with it stops: System.Text.Json.JsonSerializer does not exist in the analysed code' "$work/stop.yaml" &&
  grep -qF '    # - name: printer-uses-no-json' "$work/stop.yaml" &&
  grep -qF '# 1 rule chains read: 0 imported, 1 commented out.' "$work/stop.yaml" ||
  fail "import of a rule the cruise stops on: exit $code: $(cat "$err" "$work/stop.yaml")"
(cd "$repo" && "$bin" cruise --config "$work/stop.yaml" </dev/null >"$out" 2>"$err"); code=$?
[ "$code" = 0 ] || fail "cruise of the import with the stopping rule kept out: exit $code: $(cat "$err")"
(cd "$repo" && "$bin" import archunit OtherArchTests </dev/null >"$work/other.yaml" 2>"$err"); code=$?
[ "$code" = 0 ] && ! grep -q "^languages:" "$work/other.yaml" ||
  fail "import of a folder without rules: exit $code, $(cat "$work/other.yaml")"

# Source mode before any build, on a small tree of its own: the cruised paths keep out the
# projects outside them; a using of a project the project does not reference, with a field of
# its type, is an edge (the leak to catch before the build refuses it); a name chain whose first
# name is a property, field, local or parameter named like a type is no use of the type.
layers=$work/layers
# layer <folder> <references...>
layer() {
  mkdir -p "$layers/$1"
  { echo '<Project Sdk="Microsoft.NET.Sdk"><PropertyGroup><TargetFramework>net10.0</TargetFramework></PropertyGroup><ItemGroup>'
    local r; for r in "${@:2}"; do echo "<ProjectReference Include=\"$r\" />"; done
    echo '</ItemGroup></Project>'; } >"$layers/$1/$(basename "$1").csproj"
}
layer src/Domain
layer src/Infrastructure ../Domain/Domain.csproj
layer tests/Domain.Tests ../../src/Domain/Domain.csproj
printf 'namespace Infrastructure.Data;\npublic class ApplicationDbContext { }\n' >"$layers/src/Infrastructure/ApplicationDbContext.cs"
printf 'using Infrastructure.Data;\nnamespace Domain;\npublic class Order { public ApplicationDbContext? Db { get; set; } }\n' >"$layers/src/Domain/Order.cs"
printf 'namespace Domain;\npublic class Region { }\n' >"$layers/src/Domain/Region.cs"
printf 'namespace Domain;\npublic class RegionalBase { public string Region { get; set; } = ""; }\npublic partial class RegionalParts { public string Region { get; set; } = ""; }\n' >"$layers/src/Domain/Bases.cs"
printf 'namespace Domain.Tests;\npublic class OrderTests { public Domain.Order O = new(); }\n' >"$layers/tests/Domain.Tests/OrderTests.cs"
while IFS='|' read -r name body; do
  printf 'namespace Domain;\n%s\n' "$body" >"$layers/src/Domain/$name.cs"
done <<'ROWS'
ShadowLength|public class ShadowLength { public string Region { get; set; } = ""; public int N() => Region.Length; }
ShadowCall|public class ShadowCall { public string Region { get; set; } = ""; public string N() => Region.Remove(0); }
ShadowInterpolation|public class ShadowInterpolation { public string Region { get; set; } = ""; public string N() => $"{Region.Trim()}"; }
ShadowField|public class ShadowField { private string Region = ""; public int N() => Region.Length; }
ShadowLocal|public class ShadowLocal { public int N() { var Region = "x"; return Region.Length; } }
ShadowParameter|public class ShadowParameter { public int N(string Region) => Region.Length; }
ShadowInherited|public class ShadowInherited : RegionalBase { public int N() => Region.Length; }
ShadowPart|public partial class RegionalParts { public int N() => Region.Length; }
ROWS
printf 'languages:\n  dotnet:\n    mode: source\n' >"$work/layers.yaml"
for row in "src|0" ".|1"; do
  path=${row%|*} want=${row#*|}
  (cd "$layers" && "$bin" cruise --config "$work/layers.yaml" -T json "$path" </dev/null >"$work/layers.json" 2>"$err") ||
    fail "source cruise of $path: exit $?: $(cat "$err")"
  [ "$(query "$work/layers.json" "len([m for m in d['modules'] if m['source'].startswith('tests/')])")" = "$want" ] ||
    fail "source cruise of $path: the modules under tests/: $(query "$work/layers.json" "[m['source'] for m in d['modules']]")"
done
edges "$work/layers.json" src/Domain/Order.cs | grep -q "^src/Infrastructure/ApplicationDbContext.cs " ||
  fail "source: no edge of the unreferenced using: $(edges "$work/layers.json" src/Domain/Order.cs | tr '\n' ';')"
for form in ShadowLength ShadowCall ShadowInterpolation ShadowField ShadowLocal ShadowParameter ShadowInherited ShadowPart; do
  edges "$work/layers.json" "src/Domain/$form.cs" | grep -q "^src/Domain/Region.cs " &&
    fail "source: a false edge $form.cs -> Region.cs: $(edges "$work/layers.json" "src/Domain/$form.cs" | tr '\n' ';')"
done

[ "$fails" = 0 ] || { echo "$fails check(s) failed" >&2; exit 1; }
echo "e2e dotnet cases: all checks passed"
