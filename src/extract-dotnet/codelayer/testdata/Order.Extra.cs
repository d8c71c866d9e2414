namespace Shop.Core {
  public partial class Order {
    public int Twice() {
      return count * 2;
    }
  }
}
