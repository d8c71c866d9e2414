using ArchUnitNET.Domain;
using ArchUnitNET.Fluent;
using ArchUnitNET.Loader;
using ArchUnitNET.xUnit;
using Shop.Core;
using Shop.Data;
using Xunit;
using static ArchUnitNET.Fluent.ArchRuleDefinition;

namespace Shop.ArchTests;

public class WholeAssemblyTests
{
    private static readonly Architecture Architecture = new ArchLoader()
        .LoadAssemblies(typeof(Order).Assembly, typeof(OrderStore).Assembly)
        .Build();

    [Fact]
    public void StoresAreSealed()
    {
        Classes().That().ResideInNamespace("Shop.Data").Should().BeSealed().Check(Architecture);
    }

    [Fact]
    public void CoreClassesAreSealed()
    {
        Classes().That().ResideInNamespace("Shop.Core").Should().BeSealed().Check(Architecture);
    }

    [Fact(Skip = "waiting for the split of the store")]
    public void StoresAreInternal()
    {
        Classes().That().ResideInNamespace("Shop.Data").Should().NotBePublic().Check(Architecture);
    }
}

public class LayerTests
{
    private static readonly Architecture Architecture = new ArchLoader()
        .LoadAssemblies(typeof(Order).Assembly, typeof(OrderStore).Assembly)
        .Build();

    [Fact]
    public void DataDoesNotUseCore()
    {
        Types().That().ResideInNamespace("Shop.Data").Should()
            .NotDependOnAny(Types().That().ResideInNamespace("Shop.Core")).Check(Architecture);
    }

    [Fact]
    public void StoresAreNamedSo()
    {
        Classes().That().AreAssignableTo(typeof(RepositoryBase<>)).Should()
            .HaveNameEndingWith("Store").Check(Architecture);
    }

    [Fact]
    public void InterfacesStartWithI()
    {
        Interfaces().Should().HaveNameStartingWith("I").Check(Architecture);
    }

    [Fact]
    public void ShopSlicesAreFreeOfCycles()
    {
        ArchUnitNET.Fluent.Slices.SliceRuleDefinition.Slices().Matching("Shop.(*)").Should()
            .BeFreeOfCycles().Check(Architecture);
    }
}

public class CoreOnlyTests
{
    private static readonly Architecture Architecture = new ArchLoader()
        .LoadNamespacesWithinAssembly(typeof(Order).Assembly, "Shop.Core")
        .Build();

    [Fact]
    public void CoreDoesNotUseData()
    {
        Types().That().ResideInNamespace("Shop.Core").Should()
            .NotDependOnAny(Types().That().ResideInNamespace("Shop.Data")).Check(Architecture);
    }
}
