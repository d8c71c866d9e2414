#!/usr/bin/env python3
"""Recomputes the three digests of an attest receipt with hashlib, from the files themselves.

usage: attest_digests.py RECEIPT CRUISE_JSON CONFIG_FILE... [--graph FILE]

The inputs are the sources of the modules with a language in CRUISE_JSON (a `cruise -T json`
result of the same tree) that are not marked unfollowable (those stand for what a file imports), or with --graph that one file under its name as typed; the results
are the compact violation list of CRUISE_JSON. Exits 1, naming the field, when a digest of
RECEIPT differs.
"""
import hashlib
import json
import struct
import sys


def digest(parts):
    h = hashlib.sha256()
    for name, content in parts:
        name = name.encode()
        h.update(struct.pack(">Q", len(name)) + name + struct.pack(">Q", len(content)) + content)
    return h.hexdigest()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main(argv):
    graph = None
    if "--graph" in argv:
        at = argv.index("--graph")
        graph = argv[at + 1]
        argv = argv[:at] + argv[at + 2:]
    receipt_path, cruise_path, configs = argv[0], argv[1], argv[2:]
    receipt = json.loads(read(receipt_path))
    cruise = json.loads(read(cruise_path))
    if graph is not None:
        inputs = [(graph, read(graph))]
    else:
        sources = sorted((m["source"] for m in cruise["modules"]
                          if m.get("language") and m.get("followable") is not False),
                         key=lambda s: s.encode())
        inputs = [(s, read(s)) for s in sources]
    config = sorted(((c, read(c)) for c in configs), key=lambda p: (p[0].encode(), p[1]))
    violations = json.dumps(cruise["summary"]["violations"], separators=(",", ":"),
                            ensure_ascii=False).encode()
    want = {
        "configHash": digest(config),
        "inputsHash": digest(inputs),
        "resultsHash": digest([("violations", violations)]),
    }
    bad = [k for k, v in want.items() if receipt.get(k) != v]
    for k in bad:
        print(f"{k}: receipt {receipt.get(k)}, recomputed {want[k]}", file=sys.stderr)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
