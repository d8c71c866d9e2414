#!/usr/bin/env bash
# Writes a small solution of the C# forms that compiled and source mode each read their own way
# into <out>/cases and builds it with one `dotnet build`: a local captured by a lambda, typeof
# boxed in object and params object[] attribute arguments, a class whose only method is async, a
# property over its backing field, the types the compiler synthesises (array initialisers, a
# collection expression's list), an extension named ToString beside a real extension call, an
# attribute whose enum lives in an assembly the build does not copy, and an xunit project that
# compiles the test SDK's own Program.cs from the NuGet folder; a catch clause, an event's
# attribute and an uncalled local function as the only uses of a type, a property named like a
# type, a class named like xunit's attribute, assemblies of the solution loaded by name, and a
# library that uses an assembly of a package it has only through another package (its build
# copies neither beside it).
# Packages come from the machine's fixed folder, so the build reaches no registry. The edge
# oracle (EdgeOracle/) is built beside.
# Called by build_solution.sh --cases.
#   $1: the folder to build into.
set -u
out=$1
command -v dotnet >/dev/null || { echo "FAIL: dotnet is missing (install the .NET SDK)" >&2; exit 1; }
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
export DOTNET_CLI_HOME=$out/home NUGET_PACKAGES=${NUGET_PACKAGES:-${HOME:-$out}/.nuget/packages}
packages=${AW_NUGET_SOURCE:-/opt/nuget/packages}
[ -d "$packages" ] || { echo "FAIL: no NuGet package folder at $packages" >&2; exit 1; }
# dotnet and MSBuild leave folders of their own in the temporary folder; they get one of this
# build's, removed when it ends.
export TMPDIR=$out/tmp
rm -rf "$TMPDIR"; mkdir -p "$TMPDIR"
trap 'dotnet build-server shutdown --vbcscompiler >/dev/null 2>&1; rm -rf "$TMPDIR"' EXIT
repo=$out/cases
rm -rf "$repo"
mkdir -p "$repo/src" "$repo/tests" "$DOTNET_CLI_HOME"

cat >"$repo/Directory.Build.props" <<'XML'
<Project>
  <PropertyGroup>
    <TargetFramework>net10.0</TargetFramework>
    <Nullable>disable</Nullable>
    <ImplicitUsings>disable</ImplicitUsings>
    <LangVersion>latest</LangVersion>
  </PropertyGroup>
</Project>
XML
cat >"$repo/NuGet.Config" <<XML
<?xml version="1.0" encoding="utf-8"?>
<configuration>
  <packageSources>
    <clear />
    <add key="machine" value="$packages" />
  </packageSources>
</configuration>
XML

# project <folder> <item lines...>
project() {
  local folder=$1; shift
  mkdir -p "$repo/$folder"
  {
    echo '<Project Sdk="Microsoft.NET.Sdk">'
    if [ $# -gt 0 ]; then
      echo '  <ItemGroup>'
      printf '    %s\n' "$@"
      echo '  </ItemGroup>'
    fi
    echo '</Project>'
  } >"$repo/$folder/$(basename "$folder").csproj"
}
# cs <file> <<'CS' ... CS
cs() { cat >"$repo/$1"; }

project src/Cases.Core
cs src/Cases.Core/ExampleDependency.cs <<'CS'
namespace Cases.Core;

public class ExampleDependency
{
}
CS
cs src/Cases.Core/BoxedTarget.cs <<'CS'
namespace Cases.Core;

public class BoxedTarget
{
}
CS
cs src/Cases.Core/ObjectTarget.cs <<'CS'
namespace Cases.Core;

public class ObjectTarget
{
}
CS
cs src/Cases.Core/Capturing.cs <<'CS'
using System;

namespace Cases.Core;

public class Capturing
{
    public Func<object> M()
    {
        ExampleDependency test = null;
        return () => test;
    }
}
CS
cs src/Cases.Core/DataAttributes.cs <<'CS'
using System;

namespace Cases.Core;

[AttributeUsage(AttributeTargets.All, AllowMultiple = true)]
public sealed class InlineDataAttribute : Attribute
{
    public InlineDataAttribute(params object[] data) { }
}

[AttributeUsage(AttributeTargets.All, AllowMultiple = true)]
public sealed class ObjectAttribute : Attribute
{
    public ObjectAttribute(object value) { }
}
CS
cs src/Cases.Core/TypeofUser.cs <<'CS'
namespace Cases.Core;

public class TypeofUser
{
    [InlineData(typeof(BoxedTarget), 1)]
    public void Row() { }

    [Object(typeof(ObjectTarget))]
    public void One() { }
}
CS
# In a file of another name, so that only the PDB can place it.
cs src/Cases.Core/AsyncWork.cs <<'CS'
using System.Threading.Tasks;

namespace Cases.Core;

public class OnlyAsync
{
    public async Task<int> Run()
    {
        await Task.Yield();
        return 1;
    }
}
CS
cs src/Cases.Core/HasDependency.cs <<'CS'
namespace Cases.Core;

public class HasDependency
{
    public ExampleDependency dependency { get; set; }
}
CS
cs src/Cases.Core/Tables.cs <<'CS'
using System.Collections.Generic;

namespace Cases.Core;

public static class Tables
{
    public static readonly int[] Primes = { 2, 3, 5, 7, 11, 13, 17, 19 };

    public static IReadOnlyList<int> One(int x) => [x];
}
CS
cs src/Cases.Core/Visibility.cs <<'CS'
namespace Cases.Core;

public enum Visibility
{
    Public,
    Private,
}
CS
cs src/Cases.Core/VisibilityExtensions.cs <<'CS'
namespace Cases.Core;

public static class VisibilityExtensions
{
    public static string ToString(this Visibility visibility) => "visibility";

    public static string Describe(this Visibility visibility) => "described";
}
CS
cs src/Cases.Core/Printer.cs <<'CS'
using System.Text;

namespace Cases.Core;

public class Printer
{
    public string Print()
    {
        var sb = new StringBuilder();
        sb.Append(1);
        return sb.ToString();
    }
}
CS
cs src/Cases.Core/Narrator.cs <<'CS'
namespace Cases.Core;

public class Narrator
{
    public string Describe() => "narrated";

    public string Tell(Narrator other) => other.Describe();
}
CS
cs src/Cases.Core/Describer.cs <<'CS'
namespace Cases.Core;

public class Describer
{
    public string Tell(Visibility visibility) => visibility.Describe();
}
CS
# Extension calls whose receivers the file types: a local made with new, a field, a parameter
# and a call of the type's own method, of types that derive from or implement the extended
# ones; and a file that names Visibility but calls Describe on a Narrator.
cs src/Cases.Core/Shapes.cs <<'CS'
namespace Cases.Core;

public abstract class Shape { }

public class Circle : Shape { }

public interface ISized { }

public class Box : ISized { }
CS
cs src/Cases.Core/ShapeExtensions.cs <<'CS'
namespace Cases.Core;

public static class ShapeExtensions
{
    public static int Area(this Shape shape) => 1;

    public static int Size(this ISized sized) => 2;
}
CS
cs src/Cases.Core/Measurer.cs <<'CS'
namespace Cases.Core;

public class Measurer
{
    private readonly Box box = new Box();

    public int Measure()
    {
        var circle = new Circle();
        return circle.Area() + box.Size();
    }

    public int Again(Circle circle) => circle.Area() + Made().Area();

    private Circle Made() => new Circle();
}
CS
cs src/Cases.Core/Chooser.cs <<'CS'
namespace Cases.Core;

public class Chooser
{
    private Visibility visibility = Visibility.Public;

    public string Choose(Narrator narrator) => visibility == Visibility.Public ? narrator.Describe() : "";
}
CS

# Uses that only the exception-handling table, an event's attribute or an uncalled static local
# function hold; and a property named like a type, read as a value.
cs src/Cases.Core/Failures.cs <<'CS'
using System;

namespace Cases.Core;

public class CaughtFailure : Exception
{
}

[AttributeUsage(AttributeTargets.Event)]
public sealed class AnnouncedAttribute : Attribute
{
}

public class LocalTarget
{
}

public class Region
{
}
CS
cs src/Cases.Core/Catcher.cs <<'CS'
using System;

namespace Cases.Core;

public class Catcher
{
    public int Run(Func<int> work)
    {
        try
        {
            return work();
        }
        catch (CaughtFailure)
        {
            return 0;
        }
    }
}
CS
cs src/Cases.Core/Announcer.cs <<'CS'
using System;

namespace Cases.Core;

public class Announcer
{
    [Announced]
    public event Action Changed;

    public void Raise() => Changed?.Invoke();
}
CS
cs src/Cases.Core/LocalMaker.cs <<'CS'
namespace Cases.Core;

public class LocalMaker
{
    public int Outer()
    {
        return 1;

        static object Make() => new LocalTarget();
    }
}
CS
cs src/Cases.Core/Regional.cs <<'CS'
namespace Cases.Core;

public class Regional
{
    public string Region { get; set; }

    public bool Known() => Region != null;
}
CS
# The same property declared by a base class in another file, and by another part of a partial
# class: the name read as a value is still the property.
cs src/Cases.Core/RegionalBase.cs <<'CS'
namespace Cases.Core;

public class RegionalBase
{
    public string Region { get; set; }
}
CS
cs src/Cases.Core/RegionalChild.cs <<'CS'
namespace Cases.Core;

public class RegionalChild : RegionalBase
{
    public bool Known() => Region != null;
}
CS
cs src/Cases.Core/RegionalPart.cs <<'CS'
namespace Cases.Core;

public partial class RegionalParts
{
    public string Region { get; set; }
}
CS
cs src/Cases.Core/RegionalPartUse.cs <<'CS'
namespace Cases.Core;

public partial class RegionalParts
{
    public bool Known() => Region != null;
}
CS

# The enum of an attribute in an assembly that is not copied beside its user's output.
project src/Cases.Enums
cs src/Cases.Enums/Paint.cs <<'CS'
using System;

namespace Cases.Enums;

public enum Color
{
    Red,
    Blue,
}

public sealed class PaintAttribute : Attribute
{
    public PaintAttribute(Color color) { }
}
CS
project src/Cases.Painted '<ProjectReference Include="../Cases.Enums/Cases.Enums.csproj" Private="false" />'
cs src/Cases.Painted/Painted.cs <<'CS'
using Cases.Enums;

namespace Cases.Painted;

[Paint(Color.Blue)]
public class Painted
{
}
CS
# Assemblies of the solution loaded by name: one that this project does not reference, though
# another does, and one that nothing references.
cs src/Cases.Painted/Reloader.cs <<'CS'
using System.Reflection;

namespace Cases.Painted;

public static class Reloader
{
    public static Assembly Core() => Assembly.Load("Cases.Core");

    public static Assembly Tests() => Assembly.Load("Cases.Tests");
}
CS

# xunit.core.dll comes from xunit.extensibility.core, which the library has only through
# xunit.extensibility.execution.
project src/Cases.Facts '<PackageReference Include="xunit.extensibility.execution" Version="2.9.3" />'
cs src/Cases.Facts/Checks.cs <<'CS'
namespace Cases.Facts;

public class Checks
{
    [Xunit.Fact]
    public void Holds() { }
}
CS

# The test SDK compiles its own Program.cs, from the NuGet folder, into a test project; the
# reference names the package in a casing of its own.
project tests/Cases.Tests '<PackageReference Include="microsoft.net.test.sdk" Version="18.0.1" />' \
  '<PackageReference Include="xunit" Version="2.9.3" />' \
  '<PackageReference Include="xunit.runner.visualstudio" Version="3.1.5" />' \
  '<ProjectReference Include="../../src/Cases.Core/Cases.Core.csproj" />'
sed -i 's|<Project Sdk="Microsoft.NET.Sdk">|&\n  <PropertyGroup><IsTestProject>true</IsTestProject></PropertyGroup>|' \
  "$repo/tests/Cases.Tests/Cases.Tests.csproj"
# A class of the project named like xunit's attribute, beside the attribute's use.
cs tests/Cases.Tests/MemberData.cs <<'CS'
namespace Cases.Tests;

internal class MemberData
{
}
CS
cs tests/Cases.Tests/RowTests.cs <<'CS'
using System.Collections.Generic;
using Xunit;

namespace Cases.Tests;

public class RowTests
{
    public static IEnumerable<object[]> Rows => new[] { new object[] { 1 } };

    [Theory]
    [MemberData(nameof(Rows))]
    public void Runs(int n) => Assert.Equal(1, n);
}
CS
cs tests/Cases.Tests/PrinterTests.cs <<'CS'
using Cases.Core;
using Xunit;

namespace Cases.Tests;

public class PrinterTests
{
    [Fact]
    public void Prints() => Assert.Equal("1", new Printer().Print());
}
CS

# Architecture tests read by `archwarden import archunit` (never built): rules checked on
# architectures of their own, a rule kept in a field that [SetUp] assigns, NetArchTest results
# asserted with Assert.Equal, a second test folder whose loader no rule uses, and a third whose
# rule names a type the run does not hold.
mkdir -p "$repo/ArchTests" "$repo/OtherArchTests"
cs ArchTests/LoaderRules.cs <<'CS'
using ArchUnitNET.Domain;
using ArchUnitNET.Loader;
using ArchUnitNET.xUnit;
using Cases.Core;
using Cases.Painted;
using Xunit;
using static ArchUnitNET.Fluent.ArchRuleDefinition;

namespace Cases.ArchTests;

public class CoreRules
{
    private static readonly Architecture Core = new ArchLoader()
        .LoadAssemblies(typeof(Printer).Assembly)
        .Build();

    [Fact]
    public void CoreHasNoPaint()
    {
        Classes().That().HaveNameStartingWith("Paint").Should().NotExist().Check(Core);
    }

    [Fact]
    public void InterfacesAreNamedWell()
    {
        Interfaces().Should().BeNamedLikeAnInterface().Check(Core);
    }
}

public class PaintedRules
{
    private static readonly Architecture Both = new ArchLoader()
        .LoadAssemblies(typeof(Printer).Assembly, typeof(Painted).Assembly)
        .Build();

    [Fact]
    public void PaintedIsSealed()
    {
        Classes().That().HaveNameStartingWith("Paint").Should().BeSealed().Check(Both);
    }
}
CS
cs ArchTests/SetUpRules.cs <<'CS'
using ArchUnitNET.Domain;
using ArchUnitNET.Fluent;
using ArchUnitNET.Loader;
using ArchUnitNET.NUnit;
using Cases.Core;
using NUnit.Framework;
using static ArchUnitNET.Fluent.ArchRuleDefinition;

namespace Cases.ArchTests;

public class SetUpRules
{
    private Architecture architecture;
    private IArchRule rule;

    [SetUp]
    public void Init()
    {
        architecture = new ArchLoader().LoadAssemblies(typeof(Printer).Assembly).Build();
        rule = Classes().That().HaveNameStartingWith("Print").Should().BeSealed();
    }

    [Test]
    public void PrintersAreSealed()
    {
        rule.Check(architecture);
    }
}
CS
cs ArchTests/ResultRules.cs <<'CS'
using Cases.Core;
using NetArchTest.Rules;
using Xunit;

namespace Cases.ArchTests;

public class ResultRules
{
    [Fact]
    public void DescribersAreSealed()
    {
        var result = Types.InAssembly(typeof(Describer).Assembly).That().HaveNameStartingWith("Describ")
            .Should().BeSealed().GetResult();
        Assert.Equal(false, result.IsSuccessful);
    }

    [Fact]
    public void PrinterLikeDescriber()
    {
        var r1 = Types.InAssembly(typeof(Printer).Assembly).That().HaveNameStartingWith("Print")
            .Should().BeSealed().GetResult();
        var r2 = Types.InAssembly(typeof(Printer).Assembly).That().HaveNameStartingWith("Describ")
            .Should().BeSealed().GetResult();
        Assert.Equal(r1.IsSuccessful, r2.IsSuccessful);
    }

    [Fact]
    public void HasDependencyUsesOnlyTheDependency()
    {
        var result = Types.InAssembly(typeof(HasDependency).Assembly).That().HaveName("HasDependency")
            .Should().OnlyHaveDependenciesOn("Cases.Core.ExampleDependency", "System").GetResult();
        Assert.True(result.IsSuccessful);
    }
}
CS
# NUnit's Assert.Catch and Assert.CatchAsync around a rule expect it to be broken; NetArchTest's
# Types.InCurrentDomain() selects the types of the assemblies loaded, those of the solution.
cs ArchTests/CatchRules.cs <<'CS'
using System;
using ArchUnitNET.Domain;
using ArchUnitNET.Loader;
using ArchUnitNET.NUnit;
using Cases.Core;
using NetArchTest.Rules;
using NUnit.Framework;
using static ArchUnitNET.Fluent.ArchRuleDefinition;

namespace Cases.ArchTests;

public class CatchRules
{
    private static readonly Architecture Core = new ArchLoader()
        .LoadAssemblies(typeof(Printer).Assembly)
        .Build();

    [Test]
    public void DescribersAreNotSealed()
    {
        Assert.Catch<Exception>(() => Classes().That().HaveNameStartingWith("Describ").Should().BeSealed().Check(Core));
    }

    [Test]
    public void NarratorsAreNotSealed()
    {
        Assert.CatchAsync<Exception>(async () => Classes().That().HaveNameStartingWith("Narrat").Should().BeSealed().Check(Core));
    }

    [Test]
    public void CatcherIsOpen()
    {
        var result = Types.InCurrentDomain().That().HaveName("Catcher").Should().NotBeSealed().GetResult();
        Assert.That(result.IsSuccessful);
    }
}
CS
# A rule whose type is in no assembly of the run: `cruise` stops on it, so the import does.
mkdir -p "$repo/StopArchTests"
cs StopArchTests/StopRules.cs <<'CS'
using ArchUnitNET.Domain;
using ArchUnitNET.Loader;
using ArchUnitNET.xUnit;
using Cases.Core;
using Xunit;
using static ArchUnitNET.Fluent.ArchRuleDefinition;

namespace Cases.StopArchTests;

public class StopRules
{
    private static readonly Architecture Core = new ArchLoader()
        .LoadAssemblies(typeof(Printer).Assembly)
        .Build();

    [Fact]
    public void PrinterUsesNoJson()
    {
        Classes().That().HaveNameStartingWith("Print").Should()
            .NotDependOnAny(typeof(System.Text.Json.JsonSerializer)).Check(Core);
    }
}
CS
cs OtherArchTests/OtherLoader.cs <<'CS'
using ArchUnitNET.Domain;
using ArchUnitNET.Loader;

namespace Cases.OtherArchTests;

public static class OtherArchitecture
{
    public static readonly Architecture Enums = new ArchLoader()
        .LoadAssembliesIncludingDependencies(typeof(Cases.Enums.Color).Assembly)
        .Build();
}
CS

(cd "$repo" && dotnet new sln --name Cases --format sln >/dev/null &&
  dotnet sln Cases.sln add src/Cases.Core/Cases.Core.csproj src/Cases.Enums/Cases.Enums.csproj \
    src/Cases.Painted/Cases.Painted.csproj src/Cases.Facts/Cases.Facts.csproj \
    tests/Cases.Tests/Cases.Tests.csproj >/dev/null) ||
  { echo "FAIL: dotnet sln" >&2; exit 1; }
(cd "$repo" && dotnet build Cases.sln -nodeReuse:false -v:q -nologo) \
  >"$out/cases-build.log" 2>&1 || { echo "FAIL: dotnet build:" >&2; tail -40 "$out/cases-build.log" >&2; exit 1; }
git -C "$repo" init -q 2>/dev/null || true

# The System.Reflection.Metadata lister of type-to-type uses that compiled mode is compared with.
rm -rf "$out/edge-oracle"
mkdir -p "$out/edge-oracle"
cp "$(dirname "$0")"/EdgeOracle/*.cs "$(dirname "$0")"/EdgeOracle/*.csproj "$out/edge-oracle/"
(cd "$out/edge-oracle" && dotnet build -nodeReuse:false -v:q -nologo) \
  >"$out/edge-oracle.log" 2>&1 || { echo "FAIL: dotnet build of the edge oracle:" >&2; tail -40 "$out/edge-oracle.log" >&2; exit 1; }
echo "built $repo"
