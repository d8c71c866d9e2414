#!/usr/bin/env bash
# Writes a large solution with the C# of the shared fixture (records, generics and constraints,
# nullable annotations, async methods and iterators, lambdas and local functions, extension
# methods, file-scoped namespaces, global usings, partial classes across files, attributes with
# arguments, nested types, default interface methods) into <out>/scale and builds it with one
# `dotnet build`: <projects> class libraries net10.0 with portable PDBs in layers (each project
# references two of the layer before it, so the build can run in parallel), and <types>
# declared types spread over them. The compiler server is used (one per project would start
# Roslyn <projects> times) and stopped by its process id at the end.
# Called by build_solution.sh --scale; the benches use it, the test run does not.
#   $1: the folder to build into; $2: projects; $3: declared types.
set -u
out=$1
projects=$2
types=$3
command -v dotnet >/dev/null || { echo "FAIL: dotnet is missing (install the .NET SDK)" >&2; exit 1; }
[ "$projects" -ge 1 ] && [ "$types" -ge "$projects" ] ||
  { echo "FAIL: --scale wants at least one project and a type per project" >&2; exit 1; }
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
export DOTNET_CLI_HOME=$out/home NUGET_PACKAGES=${NUGET_PACKAGES:-$out/nuget}
# dotnet and MSBuild leave folders of their own in the temporary folder; they get one of this
# build's, removed when it ends.
export TMPDIR=$out/tmp
rm -rf "$TMPDIR"; mkdir -p "$TMPDIR"
repo=$out/scale
rm -rf "$repo"
mkdir -p "$repo/src" "$DOTNET_CLI_HOME"

cat >"$repo/Directory.Build.props" <<'XML'
<Project>
  <PropertyGroup>
    <TargetFramework>net10.0</TargetFramework>
    <Nullable>enable</Nullable>
    <ImplicitUsings>disable</ImplicitUsings>
  </PropertyGroup>
</Project>
XML

# A unit is six declared types (a record, a generic interface with a default method, a generic
# class with a nested type, async, iterator, lambda and local-function members, an extension
# class, a partial class across two files); each project also declares its attribute.
per_unit=6
declared=0
width=1
while [ $((width * width)) -lt "$projects" ]; do width=$((width + 1)); done
for ((p = 0; p < projects; p++)); do
  name=Scale.P$p
  dir=$repo/src/$name
  mkdir -p "$dir"
  refs=()
  layer=$((p / width))
  if [ "$layer" -gt 0 ]; then
    below=$(((layer - 1) * width))
    refs+=("P$((below + p % width))")
    [ "$width" -gt 1 ] && refs+=("P$((below + (p + 1) % width))")
  fi
  {
    echo '<Project Sdk="Microsoft.NET.Sdk">'
    if [ ${#refs[@]} -gt 0 ]; then
      echo '  <ItemGroup>'
      for r in "${refs[@]}"; do echo "    <ProjectReference Include=\"../Scale.$r/Scale.$r.csproj\" />"; done
      echo '  </ItemGroup>'
    fi
    echo '</Project>'
  } >"$dir/$name.csproj"
  cat >"$dir/GlobalUsings.cs" <<'CS'
global using System;
global using System.Collections.Generic;
global using System.Linq;
global using System.Threading.Tasks;
CS
  cat >"$dir/MarkerAttribute.cs" <<CS
namespace $name;

[AttributeUsage(AttributeTargets.All, AllowMultiple = true)]
public sealed class MarkerAttribute(string name, int weight = 1) : Attribute
{
    public string Name { get; } = name;
    public int Weight { get; } = weight;
    public string? Note { get; set; }
}
CS
  declared=$((declared + 1))
  # This project's share of the types, the remainder going to the first projects.
  share=$((types / projects + (p < types % projects ? 1 : 0) - 1))
  units=$(((share + per_unit - 1) / per_unit))
  for ((u = 0; u < units; u++)); do
    left=$((share - u * per_unit))
    [ "$left" -gt "$per_unit" ] && left=$per_unit
    prev=""
    [ ${#refs[@]} -gt 0 ] && prev="Scale.${refs[0]}"
    {
      echo "namespace $name;"
      echo
      echo "[Marker(\"item\", $u, Note = \"unit $u\")]"
      echo "public sealed record Item$u(int Id, string Name, IReadOnlyList<string>? Tags = null)"
      echo "{"
      echo "    public Item$u Renamed(string name) => this with { Name = name };"
      echo "}"
      if [ "$left" -ge 2 ]; then
        cat <<CS

public interface IStore$u<T> where T : class
{
    Task<T?> FindAsync(int id);
    IEnumerable<T> All();
    int Count() => All().Count();
}
CS
      fi
      if [ "$left" -ge 3 ]; then
        cat <<CS

public class Store$u<T> : IStore$u<T> where T : class, new()
{
    private readonly Dictionary<int, T> items = new();

    public sealed class Entry
    {
        public T? Value { get; init; }
    }

    public async Task<T?> FindAsync(int id)
    {
        await Task.Yield();
        return items.TryGetValue(id, out T? found) ? found : null;
    }

    public IEnumerable<T> All()
    {
        foreach (T item in items.Values)
        {
            yield return item;
        }
    }

    public int Weigh(Func<T, int> weight)
    {
        int total = 0;
        void Add(T t) => total += weight(t);
        foreach (T item in items.Values)
        {
            Add(item);
        }
        return total;
    }
CS
        if [ -n "$prev" ]; then
          # A type of the first project this one references.
          echo "    public $prev.Item0 Previous() => new $prev.Item0(1, \"previous\");"
        fi
        echo "}"
      fi
      if [ "$left" -ge 5 ]; then
        cat <<CS

public static class Item${u}Extensions
{
    public static string Shout(this Item$u item) => item.Name.ToUpperInvariant();

    public static IEnumerable<int> Ids(this IEnumerable<Item$u> items) =>
        items.Where(i => i.Id > 0).Select(i => i.Id);
}
CS
      fi
    } >"$dir/Unit$u.cs"
    if [ "$left" -ge 4 ]; then
      cat >"$dir/Part$u.cs" <<CS
namespace $name;

public partial class Part$u
{
    private readonly List<Item$u> items = new();
    public int Size() => items.Count;
}
CS
    fi
    if [ "$left" -ge 6 ]; then
      cat >"$dir/Part$u.More.cs" <<CS
namespace $name;

public partial class Part$u
{
    public string First() => items.Count > 0 ? items[0].Shout() : "";
}

public enum Kind$u { None, Some, All }
CS
    fi
    # Item, interface, class (its nested Entry counted as the class's own), part, extensions,
    # enum.
    declared=$((declared + left))
  done
done

(cd "$repo" && dotnet new sln --name Scale --format sln >/dev/null &&
  find src -name '*.csproj' | sort -V | xargs dotnet sln Scale.sln add >/dev/null) ||
  { echo "FAIL: dotnet sln" >&2; exit 1; }
# The compiler server this build starts carries its environment: it is found by it and stopped.
stop_server() {
  local p
  for p in $(pgrep -f VBCSCompiler); do
    if tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "DOTNET_CLI_HOME=$DOTNET_CLI_HOME"; then
      kill "$p" 2>/dev/null
    fi
  done
}
trap 'stop_server; rm -rf "$TMPDIR"' EXIT
(cd "$repo" && dotnet build Scale.sln -nodeReuse:false -m:${AW_BUILD_NODES:-3} -v:q -nologo) \
  >"$out/scale-build.log" 2>&1 || { echo "FAIL: dotnet build:" >&2; tail -40 "$out/scale-build.log" >&2; exit 1; }
git -C "$repo" init -q 2>/dev/null || true
echo "built $repo: $projects projects, $declared declared types"
