using System;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Threading.Tasks;

namespace Shop {
  public class Order {
    public int Id;
  }
  public class Helper {
    public static int Twice(int x) { return x * 2; }
  }
  public class Service {
    Order last;
    public async Task<Order> LoadAsync() {
      var list = new List<Order>();
      await Task.Delay(1);
      return list[0];
    }
    public IEnumerable<Order> Items() {
      yield return new Order();
    }
    public int UsesLambda(int n) {
      Func<int, int> f = x =>
        Helper.Twice(x);
      return f(n);
    }
    public object Reflect() {
      Type t = Type.GetType("Shop.Order");
      Assembly.Load(" Other.Lib , Version=1.0.0.0");
      return Activator.CreateInstance(t);
    }
    public object Casts(object o) {
      Order a = (Order)o;
      Order b = (Order)o;
      bool h = o is Helper;
      return typeof(Service);
    }
    public T Make<T>() where T : new() { return new T(); }
    public Order CallsGeneric() { return Make<Order>(); }
    public int Fields() { return last.Id + last.Id; }
    public int Recurse(int n) { return n == 0 ? 0 : Recurse(n - 1); }
    [IteratorStateMachine(typeof(Machine))]
    public IEnumerable<Order> Named() { return null; }
    [IteratorStateMachine(null)]
    public object Built() { return new Machine(); }
  }
  // Written by hand in the shape of a compiler's state machine.
  public class Machine {
    int a__state;
    Order a__current;
    Helper kept;
    public bool MoveNext() { return new Order() != null; }
  }
  public abstract class Abstract {
    public abstract void Run();
  }
}
