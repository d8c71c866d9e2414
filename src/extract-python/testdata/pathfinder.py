"""Answers, for imports of the Python library taken as a project, where CPython's path finder
finds each one, asked package by package with nothing imported.

Reads lines "root<TAB>package<TAB>module text" on standard input (the module text as written,
with its leading dots; the package the importing file's relative imports start from) and prints
one line each: the path found relative to root (a package's __init__ file, a module file, or a
namespace package's folder), or "-" when nothing is found.
"""
import importlib.machinery
import os
import sys

from importlib._bootstrap_external import _get_supported_file_loaders

# PathFinder's own search, one path entry at a time through FileFinder, so that namespace
# packages need no parent in sys.modules.
details = _get_supported_file_loaders()
finders = {}
cache = {}


def find_in(fullname, paths):
    portions = []
    for d in paths:
        f = finders.get(d)
        if f is None:
            f = finders[d] = importlib.machinery.FileFinder(d, *details)
        spec = f.find_spec(fullname)
        if spec is None:
            continue
        if spec.loader is not None:
            return spec.origin, spec.submodule_search_locations
        portions.extend(spec.submodule_search_locations or [])
    if portions:
        return None, portions
    return None


def find(root, name):
    key = (root, name)
    if key in cache:
        return cache[key]
    pieces = name.split(".")
    path = [root]
    found = None
    for i in range(len(pieces)):
        if not path:
            found = None
            break
        found = find_in(".".join(pieces[: i + 1]), path)
        if found is None:
            break
        path = list(found[1]) if found[1] is not None else None
    text = "-"
    if found is not None:
        origin, locations = found
        if origin:
            text = os.path.relpath(origin, root)
        elif locations:
            text = os.path.relpath(list(locations)[0], root)
    cache[key] = text
    return text


def absolute(package, text):
    level = len(text) - len(text.lstrip("."))
    rest = text[level:]
    if level == 0:
        return rest
    if not package:
        return None
    pieces = package.split(".")
    if len(pieces) < level:
        return None
    pieces = pieces[: len(pieces) - level + 1]
    if rest:
        pieces += rest.split(".")
    return ".".join(pieces)


for line in sys.stdin:
    root, package, text = line.rstrip("\n").split("\t")
    name = absolute(package, text)
    print("-" if not name else find(root, name))
