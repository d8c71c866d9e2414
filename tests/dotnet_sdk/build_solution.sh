#!/usr/bin/env bash
# Writes the .NET solution the SDK tests share into <out>/shop and builds it with one
# `dotnet build`. Its projects cover what `dotnet build` writes: portable PDBs (the default),
# an embedded PDB, no PDB, a deterministic optimised build with mapped source paths, reference
# assemblies under obj/, and a library outside the solution copied beside the outputs without a
# PDB. The C# exercises what compiled mode has to read in real code. The metadata oracle
# (MetadataOracle/) is built beside it.
#   build_solution.sh <out>                            the shared fixture, into <out>/shop
#   build_solution.sh <out> --scale <projects> <types>  a large solution of the same C#, into
#                                                       <out>/scale (scale_solution.sh; benches)
#   build_solution.sh <out> --cases                     the small solution of single C# forms,
#                                                       into <out>/cases (cases_solution.sh)
set -u
out=$1
if [ "${2:-}" = --scale ]; then
  exec "$(dirname "$0")/scale_solution.sh" "$out" "${3:-200}" "${4:-5000}"
fi
if [ "${2:-}" = --cases ]; then
  exec "$(dirname "$0")/cases_solution.sh" "$out"
fi
command -v dotnet >/dev/null || { echo "FAIL: dotnet is missing (install the .NET SDK)" >&2; exit 1; }
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
# Packages come from the SDK's usual per-user folder, so a machine that restored them once (an
# earlier run, another clone) does not fetch and unpack them again; NuGet checks their hashes.
export DOTNET_CLI_HOME=$out/home NUGET_PACKAGES=${NUGET_PACKAGES:-${HOME:-$out}/.nuget/packages}
# dotnet and MSBuild leave folders of their own in the temporary folder; they get one of this
# build's, removed when it ends.
export TMPDIR=$out/tmp
rm -rf "$TMPDIR"; mkdir -p "$TMPDIR"
# The compiler server saves starting and warming up the C# compiler for each of the eight projects
# (about half the step's time); it is stopped when the step ends, so nothing outlives the test.
trap 'dotnet build-server shutdown --vbcscompiler >/dev/null 2>&1; rm -rf "$TMPDIR"' EXIT
repo=$out/shop
rm -rf "$repo"
mkdir -p "$repo" "$DOTNET_CLI_HOME"

# project <folder> <extra properties> <references...>
project() {
  local folder=$1 props=$2; shift 2
  mkdir -p "$repo/$folder"
  {
    echo '<Project Sdk="Microsoft.NET.Sdk">'
    echo '  <PropertyGroup>'
    echo '    <TargetFramework>net10.0</TargetFramework>'
    echo '    <Nullable>enable</Nullable>'
    echo '    <ImplicitUsings>disable</ImplicitUsings>'
    echo "    $props"
    echo '  </PropertyGroup>'
    if [ $# -gt 0 ]; then
      echo '  <ItemGroup>'
      local r
      for r in "$@"; do echo "    <ProjectReference Include=\"$r\" />"; done
      echo '  </ItemGroup>'
    fi
    echo '</Project>'
  } >"$repo/$folder/$(basename "$folder").csproj"
}

# A library outside the solution, built through the reference of Shop.Core and copied beside
# every output that needs it, without a PDB.
project vendor/Vendor '<DebugType>none</DebugType>'
cat >"$repo/vendor/Vendor/Clock.cs" <<'CS'
namespace Vendor;

public sealed class Clock
{
    public long Ticks() => System.Environment.TickCount64;
}
CS

project src/Shop.Core '<RootNamespace>Shop.Core</RootNamespace>' ../../vendor/Vendor/Vendor.csproj
cat >"$repo/src/Shop.Core/GlobalUsings.cs" <<'CS'
global using System;
global using System.Collections.Generic;
global using System.Threading.Tasks;
CS
cat >"$repo/src/Shop.Core/Money.cs" <<'CS'
namespace Shop.Core;

[AttributeUsage(AttributeTargets.Class | AttributeTargets.Struct, AllowMultiple = false)]
public sealed class AggregateAttribute(string name, int version = 1) : Attribute
{
    public string Name { get; } = name;
    public int Version { get; } = version;
    public string? Owner { get; set; }
}

public readonly record struct Money(decimal Amount, string Currency)
{
    public static Money Zero(string currency) => new(0m, currency);
    public Money Add(Money other) => this with { Amount = Amount + other.Amount };
}

[Aggregate("order", 2, Owner = "sales")]
public sealed record Order(Guid Id, IReadOnlyList<Order.Line> Lines)
{
    public sealed record Line(string Sku, Money Price);

    public Money Total()
    {
        Money sum = Money.Zero("EUR");
        foreach (Line line in Lines)
        {
            sum = sum.Add(line.Price);
        }
        return sum;
    }
}
CS
cat >"$repo/src/Shop.Core/Repository.cs" <<'CS'
namespace Shop.Core;

public interface IEntity
{
    Guid Id { get; }
    string Describe() => $"entity {Id}";
}

public interface IRepository<T> where T : class, IEntity
{
    Task<T?> FindAsync(Guid id);
    IAsyncEnumerable<T> AllAsync();
}

public abstract class RepositoryBase<T> : IRepository<T> where T : class, IEntity, new()
{
    private readonly Dictionary<Guid, T> items = new();
    private readonly Vendor.Clock clock = new();

    public async Task<T?> FindAsync(Guid id)
    {
        await Task.Yield();
        return items.TryGetValue(id, out T? found) ? found : null;
    }

    public async IAsyncEnumerable<T> AllAsync()
    {
        foreach (T item in items.Values)
        {
            await Task.Yield();
            yield return item;
        }
    }

    public IEnumerable<T> Where(Func<T, bool> keep)
    {
        foreach (T item in items.Values)
        {
            if (keep(item))
            {
                yield return item;
            }
        }
    }

    public long Stamp() => clock.Ticks();
}
CS
cat >"$repo/src/Shop.Core/Extensions.cs" <<'CS'
namespace Shop.Core;

public static class OrderExtensions
{
    public static int LineCount(this Order order) => order.Lines.Count;

    public static IEnumerable<string> Skus(this Order order)
    {
        return Select(order.Lines);

        static IEnumerable<string> Select(IReadOnlyList<Order.Line> lines)
        {
            for (int i = 0; i < lines.Count; i++)
            {
                yield return lines[i].Sku;
            }
        }
    }

    public static decimal Sum(this IEnumerable<Order> orders)
    {
        decimal total = 0m;
        void Add(Order o) => total += o.Total().Amount;
        foreach (Order o in orders)
        {
            Add(o);
        }
        return total;
    }
}
CS
cat >"$repo/src/Shop.Core/Cart.cs" <<'CS'
namespace Shop.Core;

public partial class Cart
{
    private readonly List<Order.Line> lines = new();
    public int Count() => lines.Count;
}
CS
cat >"$repo/src/Shop.Core/Cart.Pricing.cs" <<'CS'
namespace Shop.Core;

public partial class Cart
{
    public Money Price() => Money.Zero("EUR").Add(new Money(lines.Count, "EUR"));
}
CS

# The embedded PDB.
project src/Shop.Data '<DebugType>embedded</DebugType>' ../Shop.Core/Shop.Core.csproj
cat >"$repo/src/Shop.Data/OrderStore.cs" <<'CS'
using System;
using Shop.Core;

namespace Shop.Data
{
    public sealed class OrderEntity : IEntity
    {
        public Guid Id { get; set; }
    }

    public sealed class OrderStore : RepositoryBase<OrderEntity>
    {
        public Order Load(Guid id) => new Order(id, Array.Empty<Order.Line>());
    }
}
CS

# No PDB: its type sits in a file of another name, so nothing places it.
project src/Shop.Legacy '<DebugType>none</DebugType>' ../Shop.Core/Shop.Core.csproj
cat >"$repo/src/Shop.Legacy/Stuff.cs" <<'CS'
namespace Shop.Legacy;

public class OldPricing
{
    public Shop.Core.Money Price(Shop.Core.Cart cart) => cart.Price();
}
CS

# An optimised deterministic build whose PDB holds mapped paths (/_/...).
project src/Shop.Release '<Optimize>true</Optimize><Deterministic>true</Deterministic><PathMap>$(MSBuildProjectDirectory)/=/_/src/Shop.Release/</PathMap>' \
  ../Shop.Core/Shop.Core.csproj
cat >"$repo/src/Shop.Release/Report.cs" <<'CS'
using System.Linq;
using Shop.Core;

namespace Shop.Release;

public static class Report
{
    public static string Summary(System.Collections.Generic.IEnumerable<Order> orders) =>
        string.Join(",", orders.Select(o => o.LineCount()));
}
CS

# The console app over all of them.
project src/Shop.App '<OutputType>Exe</OutputType>' ../Shop.Data/Shop.Data.csproj \
  ../Shop.Legacy/Shop.Legacy.csproj ../Shop.Release/Shop.Release.csproj
cat >"$repo/src/Shop.App/Program.cs" <<'CS'
using System;
using Shop.Core;
using Shop.Data;

namespace Shop.App;

public static class Program
{
    public static int Main()
    {
        var store = new OrderStore();
        Order order = store.Load(Guid.Empty);
        Console.WriteLine(Shop.Release.Report.Summary(new[] { order }));
        Console.WriteLine(new Shop.Legacy.OldPricing().Price(new Cart()));
        return (int)(new Vendor.Clock().Ticks() % 2);
    }
}
CS

# Tests of both frameworks, read by `archwarden import archunit` (not part of the solution).
mkdir -p "$repo/ArchTests"
cp "$(dirname "$0")"/ArchTests/*.cs "$(dirname "$0")"/ArchTests/*.csproj "$repo/ArchTests/"

(cd "$repo" && dotnet new sln --name Shop --format sln >/dev/null &&
  dotnet sln Shop.sln add src/Shop.Core/Shop.Core.csproj src/Shop.Data/Shop.Data.csproj \
    src/Shop.Legacy/Shop.Legacy.csproj src/Shop.Release/Shop.Release.csproj \
    src/Shop.App/Shop.App.csproj >/dev/null) || { echo "FAIL: dotnet sln" >&2; exit 1; }
(cd "$repo" && dotnet build Shop.sln -nodeReuse:false -v:q -nologo) \
  >"$out/build.log" 2>&1 || { echo "FAIL: dotnet build:" >&2; tail -40 "$out/build.log" >&2; exit 1; }
git -C "$repo" init -q 2>/dev/null || true

# The libraries' own verdicts on ArchTests: `dotnet test` with ArchUnitNET and NetArchTest from
# NuGet. A broken rule fails its test, so the run's exit code says nothing; the results file does.
rm -f "$out/verdicts.trx"
(cd "$repo/ArchTests" && dotnet test -nodeReuse:false -v:q -nologo \
  --logger "trx;LogFileName=$out/verdicts.trx") >"$out/test.log" 2>&1
[ -s "$out/verdicts.trx" ] || { echo "FAIL: dotnet test of ArchTests:" >&2; tail -40 "$out/test.log" >&2; exit 1; }

# The System.Reflection.Metadata oracle that the reader's dump is compared with.
rm -rf "$out/oracle"
mkdir -p "$out/oracle"
cp "$(dirname "$0")"/MetadataOracle/*.cs "$(dirname "$0")"/MetadataOracle/*.csproj "$out/oracle/"
(cd "$out/oracle" && dotnet build -nodeReuse:false -v:q -nologo) \
  >"$out/oracle.log" 2>&1 || { echo "FAIL: dotnet build of the oracle:" >&2; tail -40 "$out/oracle.log" >&2; exit 1; }
echo "built $repo"
