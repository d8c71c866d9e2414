namespace Shop.Lib {
  public enum Mode : long { Off, On }

  [System.AttributeUsage(System.AttributeTargets.All)]
  public class ModeAttribute : System.Attribute {
    public ModeAttribute(Mode mode) {
      Value = mode;
    }
    public Mode Value;
  }

  public class Store {
    public virtual int Size() {
      return 0;
    }
  }
}
