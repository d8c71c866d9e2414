namespace A.B { using static System.Math; global using X = Y.Z<int>; class K<T> : Base<T> where T : I { [Attr(typeof(List<>))] void M(this string s) { s?.Run<Foo>(nameof(Bar)); x = () => Q.R; } } }
#if X
class Hidden {}
#endif
static class E { extension(W w) { void F() {} } }