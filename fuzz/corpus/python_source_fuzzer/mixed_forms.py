import a.b as c, d
from .. pkg import (x as y,
   z)
from . import *
if TYPE_CHECKING:
    import t
elif x: pass
else: pass
f"a{b!r:>{w}}" "c"
x = `1`
print "hi"
exec "code"
match p:
    case Point(x=0, y=[1, *r]) | {"k": v, **kw} as q if q: pass
    case -1 | 1+2j | None | "s": pass
@app.route("/", methods=["GET"])
async def f[T](a: int = 1, *args, b, **kw) -> T: yield
class C(Base, metaclass=ABCMeta): ...
t"tmpl{x}"
try: pass
except* E as e: pass
lambda: (yield)
a[1:2, ::3]
