#!/usr/bin/env python3
"""Writes one TypeScript source made of import lines, for bench/import_file_memory.sh.

Usage: gen_import_file.py <file> <megabytes>

Named, default and namespace imports, `import type`, `export * from`, `require(...)`, dynamic
`import()`, uses of the imported names as values and as types only, line and block comments and
template strings whose text holds "import", repeated in a fixed cycle until the file reaches the
size asked. Names are unique per line; specifiers repeat over a few thousand modules. The same
arguments always give the same file.
"""
import sys


def line(i):
    k = i % 12
    m = i % 4000
    if k == 0:
        return f'import {{ a{i} }} from "./m{m}";\n'
    if k == 1:
        return f'import type {{ T{i} }} from "./t{m}";\n'
    if k == 2:
        return f'export * from "./e{m}";\n'
    if k == 3:
        return f'const r{i} = require("./r{m}");\n'
    if k == 4:
        return f'const d{i} = import("./d{m}");\n'
    if k == 5:
        return f'let u{i}: T{i - 4} = a{i - 5};\n'
    if k == 6:
        return f'// import {{ c{i} }} from "./comment{m}";\n'
    if k == 7:
        return f'const s{i} = `import {{ x }} from "./tpl{m}" ${{r{i - 4}}}`;\n'
    if k == 8:
        return f'import b{i}, * as n{i} from "./n{m}";\n'
    if k == 9:
        return f'/* import "./block{m}"; */ export type V{i} = typeof b{i - 1};\n'
    if k == 10:
        return f'import {{ e{i} as f{i} }} from "@scope/pkg{m % 50}";\n'
    return f'export function g{i}(x: T{i - 10}): number {{ return x ? 1 : f{i - 1}.length; }}\n'


def main():
    path, megabytes = sys.argv[1], float(sys.argv[2])
    want = int(megabytes * 1000 * 1000)
    written = 0
    i = 0
    with open(path, "w", encoding="utf-8") as out:
        chunk = []
        while written < want:
            text = line(i)
            chunk.append(text)
            written += len(text)
            i += 1
            if len(chunk) >= 10000:
                out.write("".join(chunk))
                chunk = []
        out.write("".join(chunk))


if __name__ == "__main__":
    main()
