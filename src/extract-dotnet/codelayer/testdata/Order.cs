using System;
using System.Collections.Generic;
using System.Threading.Tasks;
using Shop.Lib;

namespace Shop.Core {
  [AttributeUsage(AttributeTargets.Class | AttributeTargets.Property)]
  public sealed class TagAttribute : Attribute {
    public TagAttribute(string name, Type kind) {
      Kind = kind;
    }
    public Type Kind { get; private set; }
  }

  public enum Level : byte { Low, High }

  public struct Point {
    public int X;
    public readonly int Y;
    public Point(int x, int y) {
      X = x;
      Y = y;
    }
  }

  public interface IRepository<T> where T : class {
    T Find(int id);
    IList<T> All { get; }
  }

  public abstract class Entity : IDisposable {
    public abstract int Id { get; }
    public void Dispose() {
    }
  }

  [Tag("order", typeof(Point))]
  [Mode(Mode.On)]
  public partial class Order : Entity, IDisposable, IComparable<Order> {
    int count;
    public override int Id {
      get { return count; }
    }
    public string Name { get; private set; }
    internal string Code { get; protected set; }
    [Tag("level", typeof(List<Point>))]
    public Level Level { get; set; }
    public int CompareTo(Order other) {
      return count - other.count;
    }
    public static Order Create(int a, int b) {
      Order o = new Order();
      o.count = a + b;
      return o;
    }
    public TOut Map<TOut>(Func<Order, TOut> f) where TOut : IComparable<TOut> {
      return f(this);
    }
    public async Task<int> CountAsync() {
      await Task.Delay(1);
      return count;
    }
    public sealed override string ToString() {
      return Name;
    }
    static Order() {
    }
    public class Line {
      public int quantity;
    }
  }

  public static class Util {
    public static List<Order> Sorted(List<Order> xs) {
      xs.Sort();
      return xs;
    }
  }

  public class Box<T> {
    public T value;
    public Dictionary<string, List<T>> index;
  }

  public class LocalStore : Store {
    public override int Size() {
      return Util.Sorted(new List<Order>()).Count;
    }
  }
}
