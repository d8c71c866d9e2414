using Shop.Core;
using Xunit;

namespace Shop.ArchTests;

public class QualifiedNetArchTests
{
    [Fact]
    public void CoreDoesNotDependOnData()
    {
        var result = NetArchTest.Rules.Types.InAssembly(typeof(Order).Assembly)
            .That().ResideInNamespace("Shop.Core")
            .ShouldNot().HaveDependencyOn("Shop.Data")
            .GetResult();
        Assert.True(result.IsSuccessful);
    }

    [Fact]
    public void DataIsNotNamedLikeCore()
    {
        var result = NetArchTest.Rules.Types.InAssembly(typeof(Shop.Data.OrderStore).Assembly)
            .ShouldNot().HaveNameEndingWith("Store")
            .GetResult();
        Assert.True(result.IsSuccessful);
    }

    [Fact]
    public void RecordsAreSealed()
    {
        Assert.True(global::NetArchTest.Rules.Types.InAssembly(typeof(Order).Assembly)
            .That().HaveNameStartingWith("Order").And().AreClasses()
            .Should().BeSealed().GetResult().IsSuccessful);
    }
}
