"""Reports, from CPython's own `ast`, the facts the Python collectors must find in each file.

Reads lines "path<TAB>module<TAB>package<TAB>init" on standard input and prints one block per
file: "== path", "parses 0|1", then one line per import ("imp module|name|level|line|col|tc|
origin"), type ("type fullName|kind|line|col") and member ("member fullName|kind|line|col").
Positions use the collectors' convention: lines end at line feeds only, columns count characters.
"""
import ast
import re
import sys


def is_identifier(text):
    if not text:
        return False
    for i, ch in enumerate(text):
        if ch == "_" or ch.isalpha() or (i > 0 and ch.isnumeric()):
            continue
        return False
    return True


class Positions:
    def __init__(self, raw):
        self.raw = raw
        # CPython numbers lines at \r\n, \r and \n; `col_offset` counts UTF-8 bytes in the line.
        self.cpython_starts = [0]
        for m in re.finditer(rb"\r\n|\r|\n", raw):
            self.cpython_starts.append(m.end())
        self.lf_starts = [0] + [m.end() for m in re.finditer(rb"\n", raw)]

    def absolute(self, lineno, col):
        return self.cpython_starts[lineno - 1] + col

    def ours(self, offset):
        import bisect
        line = bisect.bisect_right(self.lf_starts, offset)
        start = self.lf_starts[line - 1]
        col = len(self.raw[start:offset].decode("utf-8", "replace")) + 1
        return line, col

    def of(self, node):
        return self.ours(self.absolute(node.lineno, node.col_offset))


def children_in_order(node):
    kids = list(ast.iter_child_nodes(node))
    kids.sort(key=lambda k: (getattr(k, "lineno", 0), getattr(k, "col_offset", 0)))
    return kids


def walk_statements(body):
    """Every statement at any depth, for the alias pass."""
    stack = list(reversed(body))
    while stack:
        node = stack.pop()
        yield node
        stack.extend(reversed(children_in_order(node)))


def imports_of(tree, pos, is_init):
    typing_modules, tc_names, importlib_modules, im_names = [], [], [], []
    for node in walk_statements(tree.body):
        if isinstance(node, ast.Import):
            for a in node.names:
                local = a.asname or a.name
                if a.name in ("typing", "typing_extensions"):
                    typing_modules.append(local)
                elif a.name == "importlib":
                    importlib_modules.append(local)
        elif isinstance(node, ast.ImportFrom) and node.level == 0:
            for a in node.names:
                local = a.asname or a.name
                if node.module in ("typing", "typing_extensions") and a.name == "TYPE_CHECKING":
                    tc_names.append(local)
                if node.module == "importlib" and a.name == "import_module":
                    im_names.append(local)

    def plain(node, names):
        return isinstance(node, ast.Name) and node.id in names

    def is_tc(test):
        if isinstance(test, ast.Name):
            return test.id == "TYPE_CHECKING" or test.id in tc_names
        if isinstance(test, ast.Attribute) and test.attr == "TYPE_CHECKING":
            return plain(test.value, ["typing", "typing_extensions"] + typing_modules)
        return False

    def is_elif(node):
        start = pos.absolute(node.lineno, node.col_offset)
        return pos.raw[start:start + 4] == b"elif"

    out = []

    def add(module, name, level, at, depth, origin):
        line, col = pos.of(at)
        out.append((module, name, level, line, col, depth > 0, origin))

    for top in tree.body:
        stack = [(top, 0)]
        while stack:
            node, depth = stack.pop()
            if isinstance(node, ast.Import):
                for a in node.names:
                    add(a.name, None, 0, a, depth, "stmt")
            elif isinstance(node, ast.ImportFrom):
                for a in node.names:
                    add(node.module, None if a.name == "*" else a.name, node.level, a, depth, "stmt")
            elif isinstance(node, ast.Call):
                f = node.func
                hit = (isinstance(f, ast.Name) and (f.id == "__import__" or f.id in im_names)) or (
                    isinstance(f, ast.Attribute) and f.attr == "import_module"
                    and plain(f.value, ["importlib"] + importlib_modules))
                if hit and node.args and isinstance(node.args[0], ast.Constant) \
                        and isinstance(node.args[0].value, str) and node.args[0].value:
                    text = node.args[0].value
                    rest = text.lstrip(".")
                    add(rest or None, None, len(text) - len(rest), node.args[0], depth, "dyn")
            kids = children_in_order(node)
            if isinstance(node, ast.If) and not is_elif(node) and is_tc(node.test):
                body_ids = {id(s) for s in node.body}
                entries = [(k, depth + 1 if id(k) in body_ids else depth) for k in kids]
            else:
                entries = [(k, depth) for k in kids]
            stack.extend(reversed(entries))
    if is_init:
        for node in tree.body:
            value = None
            if isinstance(node, ast.Assign) and len(node.targets) == 1 and \
                    isinstance(node.targets[0], ast.Name) and node.targets[0].id == "__all__":
                value = node.value
            elif isinstance(node, (ast.AugAssign, ast.AnnAssign)) and \
                    isinstance(node.target, ast.Name) and node.target.id == "__all__":
                value = node.value
            if isinstance(value, (ast.List, ast.Tuple)):
                for e in value.elts:
                    if isinstance(e, ast.Constant) and isinstance(e.value, str) and is_identifier(e.value):
                        add(None, e.value, 1, e, 0, "all")
    return out


def resolve_relative(package, level, module):
    if level == 0:
        return module
    if not package:
        return None
    pieces = package.split(".")
    if len(pieces) < level:
        return None
    pieces = pieces[:len(pieces) - level + 1]
    if module:
        pieces += module.split(".")
    return ".".join(pieces)


def entered(body):
    stack = list(reversed(body))
    while stack:
        node = stack.pop()
        if isinstance(node, ast.If):
            stack.extend(reversed(node.body + node.orelse))
        elif isinstance(node, (ast.Try, getattr(ast, "TryStar", ast.Try))):
            blocks = list(node.body)
            for h in node.handlers:
                blocks += h.body
            blocks += node.orelse + node.finalbody
            stack.extend(reversed(blocks))
        else:
            yield node


def elements_of(tree, pos, module, package):
    bindings = {}
    for node in entered(tree.body):
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)):
            bindings[node.name] = module + "." + node.name
        elif isinstance(node, ast.Import):
            for a in node.names:
                if a.asname:
                    bindings[a.asname] = a.name
                else:
                    first = a.name.split(".")[0]
                    bindings[first] = first
        elif isinstance(node, ast.ImportFrom):
            absolute = resolve_relative(package, node.level, node.module or "")
            if absolute is None:
                continue
            for a in node.names:
                if a.name == "*":
                    continue
                bindings[a.asname or a.name] = (absolute + "." + a.name) if absolute else a.name

    def qualify(e):
        attrs = []
        while True:
            if isinstance(e, ast.Name):
                q = bindings.get(e.id, e.id)
                return ".".join([q] + list(reversed(attrs)))
            if isinstance(e, ast.Attribute):
                attrs.append(e.attr)
                e = e.value
            elif isinstance(e, ast.Call):
                e = e.func
            elif isinstance(e, ast.Subscript):
                e = e.value
            else:
                return None

    def name_pos(node):
        start = pos.absolute(node.lineno, node.col_offset)
        m = re.compile(rb"(async\s+)?(def|class)\s+").match(pos.raw, start)
        return pos.ours(m.end() if m else start)

    types, members, emitted = [], [], set()

    def decorator_facts(decorators):
        setter_of, deleter, kinds = None, False, set()
        for d in decorators:
            if isinstance(d, ast.Attribute):
                if d.attr == "deleter":
                    deleter = True
                if d.attr in ("setter", "deleter") and isinstance(d.value, ast.Name) \
                        and d.value.id not in bindings:
                    if d.attr == "setter":
                        setter_of = d.value.id
                    continue
            q = qualify(d)
            if q in ("property", "functools.cached_property"):
                kinds.add("property")
            elif q in ("abstractmethod", "abc.abstractmethod"):
                kinds.add("abstract")
        return setter_of, deleter, kinds

    def collect_class(node, enclosing):
        q = (enclosing or module) + "." + node.name
        if q in emitted:
            return
        emitted.add(q)
        kept, names = [], set()
        for stmt in node.body:
            if isinstance(stmt, (ast.FunctionDef, ast.AsyncFunctionDef)):
                setter_of, deleter, kinds = decorator_facts(stmt.decorator_list)
                if setter_of == stmt.name or deleter:
                    continue
                if stmt.name in names:
                    continue
                names.add(stmt.name)
                kind = "property" if "property" in kinds else \
                    "constructor" if stmt.name == "__init__" else "method"
                line, col = name_pos(stmt)
                kept.append((q + "." + stmt.name, kind, line, col))
            elif isinstance(stmt, ast.ClassDef):
                collect_class(stmt, q)
        members.extend(kept)
        line, col = name_pos(node)
        types.append((q, "class", line, col))

    for node in entered(tree.body):
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
            q = module + "." + node.name
            if q in emitted:
                continue
            emitted.add(q)
            line, col = name_pos(node)
            types.append((q, "function", line, col))
        elif isinstance(node, ast.ClassDef):
            collect_class(node, None)
    return types, members


def text(v):
    return "-" if v is None else str(v)


def main():
    sys.setrecursionlimit(100000)
    out = sys.stdout
    for line in sys.stdin:
        path, module, package, init = line.rstrip("\n").split("\t")
        with open(path, "rb") as f:
            raw = f.read()
        out.write("== %s\n" % path)
        try:
            source = raw.decode("utf-8")
            tree = ast.parse(source, path)
        except (SyntaxError, ValueError, UnicodeDecodeError, MemoryError, RecursionError):
            out.write("parses 0\n")
            continue
        out.write("parses 1\n")
        pos = Positions(raw)
        for m, n, level, l, c, tc, origin in imports_of(tree, pos, init == "1"):
            out.write("imp %s|%s|%d|%d|%d|%s|%s\n" % (text(m), text(n), level, l, c, "tc" if tc else "", origin))
        types, members = elements_of(tree, pos, module, package)
        for q, kind, l, c in types:
            out.write("type %s|%s|%d|%d\n" % (q, kind, l, c))
        for q, kind, l, c in members:
            out.write("member %s|%s|%d|%d\n" % (q, kind, l, c))


main()
