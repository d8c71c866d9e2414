#!/usr/bin/env python3
"""Writes one C# source of empty classes, for bench/cs_import_file_memory.sh.

Usage: gen_cs_class_file.py <file> <megabytes> [flat|namespace]

`flat` (the default): one `class C<n> {}` per line, in the global namespace. `namespace`: a using
directive, then one block namespace holding one `public class C<n> { }` per line. Classes are
written until the file reaches the size asked; the same arguments always give the same file.
"""
import sys


def main():
    path, megabytes = sys.argv[1], float(sys.argv[2])
    layout = sys.argv[3] if len(sys.argv) > 3 else "flat"
    want = int(megabytes * 1000 * 1000)
    if layout == "flat":
        head, tail, line = "", "", "class C{} {{}}\n"
    elif layout == "namespace":
        head, tail, line = "using System;\n\nnamespace Big.Empty\n{\n", "}\n", "    public class C{:07d} {{ }}\n"
    else:
        sys.exit(f"gen_cs_class_file.py: unknown layout {layout!r} (flat, namespace)")
    written = len(head) + len(tail)
    i = 0
    with open(path, "w", encoding="utf-8") as out:
        out.write(head)
        chunk = []
        while written < want:
            text = line.format(i)
            chunk.append(text)
            written += len(text)
            i += 1
            if len(chunk) >= 10000:
                out.write("".join(chunk))
                chunk = []
        out.write("".join(chunk))
        out.write(tail)


if __name__ == "__main__":
    main()
