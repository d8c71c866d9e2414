"""Reports, from importlib.metadata, which installed distributions of one site-packages folder
provide each module name: the names listed in top_level.txt and the modules that RECORD files
name. Prints one line a name: "name<TAB>distributions<TAB>licence<TAB>kinds", the distribution
names sorted and joined by " or ", the licence of a sole distribution (or "-"), and the kinds of
metadata folder they come from ("dist-info", "egg-info"), sorted and joined by ",".
"""
import importlib.metadata as md
import sys

folder = sys.argv[1]


def identifier(text):
    return bool(text) and (text[0] == "_" or text[0].isalpha()) and all(
        c == "_" or c.isalpha() or c.isnumeric() for c in text)


def record_modules(path):
    path = path.strip().strip('"')
    if not path or path.startswith("..") or path.startswith("/"):
        return []
    pieces = path.split("/")
    first = pieces[0]
    ext = first.rsplit(".", 1)[1] if "." in first[1:] else ""
    if ext in ("data", "dist-info") or first == "__pycache__":
        return []
    if len(pieces) == 1:
        if first.endswith(".py"):
            name = first[:-3]
        elif ext in ("so", "pyd"):
            name = first.split(".")[0]
        else:
            return []
        return [name] if identifier(name) else []
    if not identifier(first):
        return []
    out, current = [first], first
    for piece in pieces[1:-1]:
        if piece == "__pycache__" or not identifier(piece):
            return out
        current += "." + piece
        out.append(current)
    last = pieces[-1]
    lext = last.rsplit(".", 1)[1] if "." in last[1:] else ""
    stem = None
    if lext in ("py", "pyi"):
        stem = last.rsplit(".", 1)[0]
    elif lext in ("so", "pyd"):
        stem = last.split(".")[0]
    if stem and stem != "__init__" and identifier(stem):
        out.append(current + "." + stem)
    return out


def licence(meta):
    for key in ("License-Expression", "License"):
        value = meta.get(key)
        if value is None:
            continue
        value = value.split("\n")[0].strip()
        if value and value.lower() != "unknown":
            return value
    # Without either header, the licence names of the "License ::" classifiers.
    names = []
    for classifier in meta.get_all("Classifier") or []:
        pieces = [p.strip() for p in classifier.split("::")]
        if len(pieces) < 2 or pieces[0] != "License":
            continue
        name = pieces[-1]
        if name and name not in ("OSI Approved", "DFSG approved") and name not in names:
            names.append(name)
    return " OR ".join(names) or None


provides = {}
for dist in md.distributions(path=[folder]):
    meta = dist.metadata
    name = meta["Name"]
    kind = "egg-info" if str(getattr(dist, "_path", "")).endswith(".egg-info") else "dist-info"
    names = set()
    top = dist.read_text("top_level.txt")
    if top:
        names.update(line.strip().replace("/", ".") for line in top.splitlines() if line.strip())
    for f in dist.files or []:
        names.update(record_modules(str(f)))
    for n in names:
        provides.setdefault(n, {})[name] = (licence(meta), kind)

for n in sorted(provides):
    dists = provides[n]
    names = sorted(dists)
    lic = dists[names[0]][0] if len(names) == 1 else None
    kinds = sorted({k for _, k in dists.values()})
    print("%s\t%s\t%s\t%s" % (n, " or ".join(names), lic or "-", ",".join(kinds)))
