#!/usr/bin/env bash
# Compiled mode on a small solution that `dotnet build` builds here, then edited without a
# build: a source changed, deleted or added since the build is named, the gate exits 2 and every
# report and query says the run gives no verdict; the cruised paths limit the projects cruised,
# not the names of what they use; a dependency's deterministic paths stay its package's; a build
# copied elsewhere keeps every document.
#   $1: the archwarden binary.
. "$(dirname "$0")/e2e_common.sh"
command -v dotnet >/dev/null || { echo "FAIL: dotnet is missing (install the .NET SDK)" >&2; exit 1; }
export NO_COLOR=1 SOURCE_DATE_EPOCH=1767225600
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
export DOTNET_CLI_HOME=$work/home NUGET_PACKAGES=${NUGET_PACKAGES:-${HOME:-$work}/.nuget/packages}
# dotnet and MSBuild leave folders of their own in the temporary folder; they get one inside
# $work.
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
trap 'dotnet build-server shutdown --vbcscompiler >/dev/null 2>&1; rm -rf "$work"' EXIT
repo=$work/repo

# project <folder> <extra properties> <references...>
project() {
  local folder=$1 props=$2; shift 2
  mkdir -p "$repo/$folder"
  {
    echo '<Project Sdk="Microsoft.NET.Sdk"><PropertyGroup>'
    echo "<TargetFramework>net10.0</TargetFramework><ImplicitUsings>disable</ImplicitUsings>$props"
    echo '</PropertyGroup><ItemGroup>'
    local r
    for r in "$@"; do echo "<ProjectReference Include=\"$r\" />"; done
    echo '</ItemGroup></Project>'
  } >"$repo/$folder/$(basename "$folder").csproj"
}
# A library outside the solution, built with paths mapped as a deterministic package is: its
# documents read /_/src/Lib/..., as a package's do.
project vendor/Lib '<PathMap>$(MSBuildProjectDirectory)/=/_/src/Lib/</PathMap>'
printf 'namespace Lib;\npublic sealed class Clock { public long Now() => 1; }\n' >"$repo/vendor/Lib/Clock.cs"
project src/Core '' ../../vendor/Lib/Lib.csproj
# Core also compiles a file linked from beside the projects and a generator's output under the
# root's artifacts/obj.
sed -i 's|</ItemGroup></Project>|<Compile Include="../../shared/Linked.cs" Link="Linked.cs" /><Compile Include="../../artifacts/obj/Core/Stamp.g.cs" />&|' \
  "$repo/src/Core/Core.csproj"
mkdir -p "$repo/shared" "$repo/artifacts/obj/Core"
printf 'namespace Core.Shared;\npublic static class Linked { public static int Two() => 2; }\n' >"$repo/shared/Linked.cs"
printf 'namespace Core.Generated;\npublic static class Stamp { public static int Get() => 1; }\n' \
  >"$repo/artifacts/obj/Core/Stamp.g.cs"
printf 'namespace Core;\npublic sealed class Order { public Lib.Clock At = new(); }\n' >"$repo/src/Core/Order.cs"
printf 'namespace Core;\npublic static class Util { public static int One() => Shared.Linked.Two() - Generated.Stamp.Get(); }\n' \
  >"$repo/src/Core/Util.cs"
project src/App '<OutputType>Exe</OutputType>' ../Core/Core.csproj
printf 'namespace App;\npublic static class Program { public static void Main() { _ = new Core.Order(); } }\n' \
  >"$repo/src/App/Program.cs"
# A test project of the solution that is never built.
project tests/App.Tests '' ../../src/App/App.csproj
printf 'namespace App.Tests;\npublic sealed class ProgramTests { }\n' >"$repo/tests/App.Tests/ProgramTests.cs"
(cd "$repo" && dotnet new sln --name Shop --format sln >/dev/null &&
  dotnet sln Shop.sln add src/Core/Core.csproj src/App/App.csproj tests/App.Tests/App.Tests.csproj >/dev/null &&
  dotnet build src/App/App.csproj -nodeReuse:false -v:q -nologo) >"$work/build.log" 2>&1 ||
  { echo "FAIL: dotnet build:" >&2; tail -30 "$work/build.log" >&2; exit 1; }

# The vendored library stands for a package: it is none of the repository's projects.
printf '%s\n' 'languages:
  dotnet:
    excludeProjects: ["^vendor/"]
forbidden:
  - name: core-not-to-app
    severity: error
    from: { path: "^src/Core/" }
    to: { path: "^src/App/" }' >"$work/config.yaml"
# cruise <args...>: exit code in $code, output in $out, errors in $err.
cruise() {
  (cd "$repo" && "$bin" cruise --config "$work/config.yaml" "$@" </dev/null >"$out" 2>"$err"); code=$?
}

# The paths limit the projects: the unbuilt test project is warned about only when cruised.
unbuilt="no built App.Tests.dll"
for row in ".|1" "src|0" "src/App|0" "src/App/Program.cs|0"; do
  path=${row%|*} want=${row#*|}
  cruise "$path"
  got=$(grep -c "$unbuilt" "$err")
  [ "$got" = "$want" ] || fail "cruise $path: $got warnings about the unbuilt test project, wanted $want: $(cat "$err")"
done
cruise tests
[ "$code" = 2 ] && grep -qF "no built assemblies" "$err" ||
  fail "cruise tests: exit $code, wanted 2 for the only project unbuilt: $(cat "$err")"
cruise src -T json
python3 - "$out" <<'PY' || fail "cruise src: the projects read: $(cat "$err")"
import json, sys
d = json.load(open(sys.argv[1]))
assert d["summary"]["inspected"]["dotnet"]["projects"] == 2, d["summary"]["inspected"]
PY

# A dependency's documents are its package's: none becomes a module of the repository's paths,
# and the use of its type is an edge to its module.
printf '%s\n' 'languages:
  dotnet:
    excludeProjects: ["^vendor/"]
    includeDependencies: true' >"$work/deps.yaml"
(cd "$repo" && "$bin" cruise --config "$work/deps.yaml" -T json src </dev/null >"$work/deps.json" 2>"$err") ||
  fail "includeDependencies: exit $?: $(cat "$err")"
python3 - "$work/deps.json" <<'PY' || fail "includeDependencies: the package's sources"
import json, sys
d = json.load(open(sys.argv[1]))
mods = {m["source"]: m for m in d["modules"]}
assert not [s for s in mods if s.startswith("src/Lib")], sorted(mods)
order = [t["resolved"] for t in mods["src/Core/Order.cs"]["dependencies"]]
assert "Lib" in order, order
PY

# A sub-folder gives the verdict of the whole tree on the uses it holds: a use of another
# project's type is named by that type's file and namespace, from the other project's PDB.
mkdir -p "$work/verdict"
printf '%s\n' 'languages:
  dotnet:
    excludeProjects: ["^vendor/"]
forbidden:
  - name: app-not-to-order
    severity: error
    from: { path: "^src/App/" }
    to: { path: "^src/Core/Order[.]cs$" }
  - name: app-not-to-core
    severity: error
    from: { path: "^src/App/" }
    to: { namespace: "^Core$" }' >"$work/verdict/archwarden.yaml"
for path in . src src/App src/App/Program.cs; do
  (cd "$repo" && "$bin" cruise --config "$work/verdict/archwarden.yaml" "$path" </dev/null >"$out" 2>"$err"); code=$?
  got=$(grep -E "^  error " "$out" | sort | tr '\n' ';')
  [ "$code" = 2 ] && [ "$got" = "  error app-not-to-core: src/App/Program.cs → src/Core/Order.cs;  error app-not-to-order: src/App/Program.cs → src/Core/Order.cs;" ] ||
    fail "cruise $path: exit $code, errors $got, wanted both rules broken: $(cat "$err")"
done

# A built tree moved elsewhere gives the same graph, every document found below the root now
# (a linked file and a generator's output too), also with the assemblies named by the
# configuration; an edit of a linked file is still a stale build. With its sources gone, the run
# says the build was made elsewhere.
graph() { python3 -c "import json,sys; d=json.load(open(sys.argv[1])); print(sorted((m['source'], sorted(x['resolved'] for x in m['dependencies'])) for m in d['modules']))" "$1"; }
(cd "$repo" && "$bin" cruise --config "$work/config.yaml" -T json src </dev/null >"$work/here.json" 2>/dev/null)
python3 - "$work/here.json" <<'PY' || fail "in place: Util.cs does not use the linked and generated files: $(graph "$work/here.json")"
import json, sys
d = json.load(open(sys.argv[1]))
used = {x["resolved"] for m in d["modules"] if m["source"] == "src/Core/Util.cs" for x in m["dependencies"]}
assert {"shared/Linked.cs", "artifacts/obj/Core/Stamp.g.cs"} <= used, used
PY
printf '%s\n' 'languages:
  dotnet:
    assemblies: [src/Core/bin/Debug/net10.0/Core.dll, src/App/bin/Debug/net10.0/App.dll]' >"$work/assemblies.yaml"
(cd "$repo" && "$bin" cruise --config "$work/assemblies.yaml" -T json </dev/null >"$work/here-assemblies.json" 2>/dev/null)
for row in "a renamed checkout|$work/renamed" "a deeper folder|$work/ci/artifact/checkout"; do
  name=${row%%|*} to=${row#*|}
  mkdir -p "$(dirname "$to")" && cp -a "$repo" "$to"
  (cd "$to" && "$bin" cruise --config "$work/config.yaml" -T json src </dev/null >"$work/moved.json" 2>"$err"); code=$?
  [ "$code" = 0 ] || fail "$name: exit $code: $(cat "$err")"
  [ "$(graph "$work/moved.json")" = "$(graph "$work/here.json")" ] ||
    fail "$name: another graph: $(graph "$work/moved.json") against $(graph "$work/here.json")"
  grep -q "does not match its sources\|made elsewhere" "$err" && fail "$name: $(cat "$err")"
  (cd "$to" && "$bin" cruise --config "$work/assemblies.yaml" -T json </dev/null >"$work/moved.json" 2>"$err"); code=$?
  [ "$code" = 0 ] && [ "$(graph "$work/moved.json")" = "$(graph "$work/here-assemblies.json")" ] ||
    fail "$name, assemblies named: exit $code, $(graph "$work/moved.json") against $(graph "$work/here-assemblies.json"): $(cat "$err")"
  printf '// edited\n' >>"$to/shared/Linked.cs"
  (cd "$to" && "$bin" cruise --config "$work/config.yaml" src </dev/null >"$out" 2>"$err"); code=$?
  [ "$code" = 2 ] && grep -qF "shared/Linked.cs (changed)" "$err" ||
    fail "$name: an edited linked file: exit $code: $(cat "$err")"
  rm -rf "$to"
done
cp -a "$repo" "$work/bare" && find "$work/bare" -name '*.cs' -delete
(cd "$work/bare" && "$bin" cruise --config "$work/config.yaml" src </dev/null >"$out" 2>"$err"); code=$?
[ "$code" = 2 ] && grep -qF "the PDB names its sources under another folder ($repo/src/" "$err" &&
  grep -qF "run dotnet build in this folder" "$err" ||
  fail "a moved build without its sources: exit $code: $(cat "$err")"
rm -rf "$work/bare"

# The fresh build is judged.
cruise src
[ "$code" = 0 ] || fail "the fresh build: exit $code: $(cat "$err")"
grep -q "does not match its sources" "$err" && fail "the fresh build is called stale: $(cat "$err")"

# Each row edits the tree (without a build), names the file and how it is stale, then undoes
# the edit. A file the build wrote under obj/ and a file under bin/ are not sources.
cp -a "$repo/src" "$work/src.kept"
cruise src --cache "$work/cache"
[ "$code" = 0 ] || fail "the fresh build, cached: exit $code: $(cat "$err")"
while IFS='|' read -r name edit named; do
  (cd "$repo" && eval "$edit")
  # The second cached run answers from what the first one kept.
  for cache in "" "--cache $work/cache" "--cache $work/cache"; do
    # shellcheck disable=SC2086
    cruise src $cache
    if [ -z "$named" ]; then
      [ "$code" = 0 ] || fail "$name ${cache:+(cached)}: exit $code, wanted 0: $(cat "$err")"
      continue
    fi
    [ "$code" = 2 ] || fail "$name ${cache:+(cached)}: exit $code, wanted 2: $(cat "$err")"
    grep -qF "$named" "$err" && grep -qF "run dotnet build" "$err" && grep -qF "stale-build-not-a-gate" "$err" ||
      fail "$name ${cache:+(cached)}: the stale file is not named: $(cat "$err")"
    # shellcheck disable=SC2086
    cruise src $cache --allow-stale-build
    [ "$code" = 0 ] || fail "$name ${cache:+(cached)}: --allow-stale-build: exit $code, wanted 0: $(cat "$err")"
  done
  rm -rf "$repo/src" && cp -a "$work/src.kept" "$repo/src"
done <<'ROWS'
changed|printf '// edited\n' >>src/Core/Order.cs|1 source file(s) changed, deleted or added since the last build: src/Core/Order.cs (changed)
deleted|rm src/Core/Util.cs|src/Core/Util.cs (deleted)
added|printf 'namespace Core;\npublic sealed class Later { }\n' >src/Core/Later.cs|src/Core/Later.cs (not in the build)
line endings|sed -i 's/$/\r/' src/App/Program.cs|src/App/Program.cs (changed)
under obj and bin|printf 'class G { }\n' >src/Core/obj/Extra.cs && printf 'class H { }\n' >src/App/bin/Extra.cs|
ROWS

# On a stale build every report with a place for it says "no verdict" in its own form (and on
# the fresh build none does), the queries warn that they answer about the old build, and init's
# closing sentence agrees with the cruise that follows it.
report_rows='err|x no verdict: stale-build-not-a-gate
err-long|x no verdict: stale-build-not-a-gate
azure-devops|##vso[task.complete result=Failed;]no verdict: stale-build-not-a-gate
github-annotations|::error title=no verdict::stale-build-not-a-gate
teamcity|##teamcity[buildProblem description='"'"'no verdict: stale-build-not-a-gate
sarif|"executionSuccessful": false
sarif|"text": "no verdict: stale-build-not-a-gate
junit|<error type="no-verdict" message="no verdict: stale-build-not-a-gate
trx|<ResultSummary outcome="Inconclusive">
json|"staleSources": 1
html|<p class="no-verdict" role="alert" style="color:red;font-weight:bold">no verdict: stale-build-not-a-gate
err-html|<p class="error" role="alert"><strong>no verdict: stale-build-not-a-gate
err-html|<h2 class="error">No verdict</h2>
markdown|> :no_entry: **no verdict: stale-build-not-a-gate
agent|"noVerdict": "no verdict: stale-build-not-a-gate'
# report_rows_hold <yes|no>: whether each row's report, on the tree as it is, holds its text.
report_rows_hold() {
  local type want
  while IFS='|' read -r type want; do
    cruise src -T "$type"
    if [ "$1" = yes ]; then
      grep -qF -- "$want" "$out" || fail "stale build, -T $type: exit $code, no '$want' in: $(head -c 800 "$out")"
    elif grep -qF -- "$want" "$out"; then
      fail "fresh build, -T $type: exit $code, the report holds '$want'"
    fi
  done <<<"$report_rows"
}
printf '// edited\n' >>"$repo/src/Core/Order.cs"
report_rows_hold yes
cruise src -T sarif --allow-stale-build
grep -qF '"executionSuccessful": true' "$out" || fail "stale build, --allow-stale-build: sarif says the run failed"
while read -r name command; do
  # shellcheck disable=SC2086
  (cd "$repo" && "$bin" $command --config "$work/config.yaml" </dev/null >"$out" 2>"$err"); code=$?
  grep -qF "warning: stale-build: the .NET graph was read from a build that does not match its sources" "$err" ||
    fail "stale build, $name: exit $code, no warning: $(cat "$err")"
done <<'ROWS'
impact impact src/Core/Util.cs
can-import can-import --no-cache src/Core/Order.cs src/App/Program.cs
can-import-kept can-import src/Core/Order.cs src/App/Program.cs
can-import-kept-read can-import src/Core/Order.cs src/App/Program.cs
explain explain core-not-to-app
rules rules
summary summary
place place --language dotnet --imports src/Core/Order.cs
ROWS
(cd "$repo" && "$bin" init --dry-run </dev/null >"$out" 2>"$err"); code=$?
grep -qF "with this configuration gives no verdict (exit 2) until dotnet build" "$err" &&
  ! grep -qF "with this configuration exits 0" "$err" ||
  fail "init on a stale build: exit $code: $(cat "$err")"

# The tools of `serve` that answer from the graph say beside their answer, in the command line's
# words, that it is about the old build; on the fresh build none does. Each round asks the tree
# itself and then a saved result; count and query read no configuration, so they are asked only
# about the saved result, which the configured cruise wrote.
# Each row: tool | its arguments | "saved" when it is asked only about the saved result
mcp_rows='can_import|{"from":"src/Core/Order.cs","to":"src/App/Program.cs"}|
impact|{"file":"src/Core/Util.cs"}|
explain|{"rule":"core-not-to-app"}|
rules|{}|
place|{"language":"dotnet","imports":["src/Core/Order.cs"]}|
count|{"from":"^src","to":"^src"}|saved
query|{"from":"^src","to":"^src"}|saved'
# mcp_answers_warn <yes|no> <build>: whether every answer of the tools on the tree as it is warns.
mcp_answers_warn() {
  local saved calls tool arguments when
  for saved in "" saved; do
    wait_for_keeping "$repo" && rm -rf "$repo/.graph"
    [ -z "$saved" ] || cruise src -T json -f .graph/cruise.json
    calls=
    while IFS='|' read -r tool arguments when; do
      [ -z "$when" ] || [ -n "$saved" ] || continue
      calls+='{"jsonrpc":"2.0","id":"'$tool'","method":"tools/call","params":{"name":"'$tool'","arguments":'$arguments'}}'$'\n'
    done <<<"$mcp_rows"
    (cd "$repo" && printf '%s' "$calls" | timeout 120 "$bin" serve --mcp --config "$work/config.yaml") >"$out" 2>"$err" ||
      fail "serve ${saved:+on the saved result }on a $2 build: exit $?: $(head -c 300 "$err")"
    python3 - "$out" "$1" "$(printf '%s' "$calls" | grep -c .)" <<'PY' ||
import json, sys
answers = [json.loads(line) for line in open(sys.argv[1])]
want, asked = sys.argv[2] == "yes", int(sys.argv[3])
assert len(answers) == asked, f"{len(answers)} answers to {asked} calls"
head = "stale-build: the .NET graph was read from a build that does not match its sources, so this answer is about the old build"
for a in answers:
    content = a["result"]["content"]
    assert a["result"]["isError"] is False, a
    assert all(set(c) == {"type", "text"} and c["type"] == "text" and isinstance(c["text"], str) for c in content), a
    warned = [c["text"] for c in content[1:] if c["text"].startswith(head)]
    assert bool(warned) == want, f'{a["id"]}: {"no" if want else "a"} stale warning: {content}'
PY
      fail "serve ${saved:+on the saved result }on a $2 build: the answers"
  done
  wait_for_keeping "$repo" && rm -rf "$repo/.graph"
}
mcp_answers_warn yes stale
rm -rf "$repo/src" && cp -a "$work/src.kept" "$repo/src"
report_rows_hold no
mcp_answers_warn no fresh

exit $((fails > 0))
