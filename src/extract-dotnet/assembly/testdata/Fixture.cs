using System;
using System.Threading.Tasks;

namespace App.Models {
  public class Widget {
    int size = 3;
    public Widget() {
      Console.WriteLine("made");
    }
    public int Grow(int by) {
      Func<int, int> twice = x => x * 2;
      return twice(size + by);
    }
    public async Task<int> LoadAsync() {
      await Task.Delay(1);
      return size;
    }
    public Type Lookup() {
      return Type.GetType("App.Models.Widget");
    }
    public class Part {
    }
  }
  public interface IShape {
    int Area();
  }
}
