global using static global::Foo.Bar;
using X = global::Shop.Core;
namespace N;
public class ArchTests<T> : Base<T>, IFoo {
  static readonly Architecture A = new ArchLoader().LoadAssemblies(typeof(X.Order).Assembly).Build();
  object P => Types.InAssembly(typeof(global::Shop.Order).Assembly).That().ResideInNamespace($"{Ns}.Api", true);
  public ArchTests(int v) { this.v = v; w = @"a""b"; }
  [Theory, InlineData(1), TestCase("x", Name = "n")]
  public void Layers(int a = 5, params string[] rest) {
    var rule = Classes().That().Are(x => x.Name.EndsWith("Controller") && !x.IsAbstract).Should().NotDependOnAny(new[] { "A", "B" });
    using (var s = Open()) { rule.Check(A); }
    try { M<int, string>(ref a, out var b, name: [1, ..c]); } catch (E e) { throw; } finally { yield return (a: 1, 2); }
  }
  static class E { extension(IObjects o) { public IObjects Api() => o.That(); } }
}
record R(int A, string B);
