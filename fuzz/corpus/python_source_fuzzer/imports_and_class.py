from . import (a,
  b)
if TYPE_CHECKING:
    import t
__import__("..x")
class C(A.B, metaclass=M):
    @property
    def p(self): ...
