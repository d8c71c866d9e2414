#!/usr/bin/env python3
"""Writes a TypeScript monorepo of a given number of files for bench/cruise_peers.sh.

Usage: gen_monorepo.py <folder> <files>

Packages of 200 files in feature folders, a root tsconfig.json with a path alias per package.
Each file imports two earlier files of its package relatively, every second file one of an
earlier package through its alias, one type-only import, every fifth a dynamic import, every
tenth an npm package and a Node built-in; every 50th file closes a two-file cycle, so the graph
is layered as real code is, with a few small cycles. Bodies are interfaces, classes and functions of 40 to 400 lines. The same
arguments always give the same tree.
"""
import json
import os
import random
import sys

FILES_PER_PACKAGE = 200
FEATURES = 10


def body(rng, n):
    parts = []
    lines = 0
    target = rng.choice([40, 60, 80, 120, 160, 250, 400])
    k = 0
    while lines < target:
        kind = k % 3
        if kind == 0:
            fields = "\n".join(f"  field{j}: {rng.choice(['string', 'number', 'boolean', 'Date'])};"
                               for j in range(6))
            parts.append(f"export interface Shape{n}x{k} {{\n{fields}\n}}\n")
            lines += 8
        elif kind == 1:
            parts.append(
                f"export class Service{n}x{k} {{\n"
                f"  private readonly cache = new Map<string, number>();\n"
                f"  constructor(private readonly name: string) {{}}\n"
                f"  get(key: string): number {{\n"
                f"    const hit = this.cache.get(key);\n"
                f"    if (hit !== undefined) {{\n"
                f"      return hit;\n"
                f"    }}\n"
                f"    const value = key.length * {k + 1} + this.name.length;\n"
                f"    this.cache.set(key, value);\n"
                f"    return value;\n"
                f"  }}\n"
                f"}}\n")
            lines += 13
        else:
            parts.append(
                f"export function compute{n}x{k}(items: readonly number[]): number {{\n"
                f"  let total = 0;\n"
                f"  for (const item of items) {{\n"
                f"    total += item % {k + 3} === 0 ? item * 2 : item;\n"
                f"  }}\n"
                f"  return total;\n"
                f"}}\n")
            lines += 7
        k += 1
    return "\n".join(parts)


def uses(imports):
    """A function that uses every imported name, so that no import is elided as unused."""
    out = []
    for line in imports:
        name = line.split("{ ")[1].split(" }")[0] if "{ " in line else line.split()[1]
        if line.startswith("import type"):
            out.append(f"  const shape: {name} | undefined = undefined;\n  void shape;")
        elif name.startswith("Service"):
            out.append(f"  void new {name}('x').get('y');")
        else:
            out.append(f"  void {name};")
    return "export function useImports(): void {\n" + "\n".join(out) + "\n}\n"


def main():
    root, count = sys.argv[1], int(sys.argv[2])
    rng = random.Random(count)
    packages = max(1, count // FILES_PER_PACKAGE)
    paths = {f"@pkg{p}/*": [f"packages/pkg{p}/src/*"] for p in range(packages)}
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "tsconfig.json"), "w") as f:
        json.dump({"compilerOptions": {"baseUrl": ".", "module": "esnext", "target": "es2020",
                                       "moduleResolution": "node", "strict": True,
                                       "paths": paths},
                   "include": ["packages"]}, f, indent=2)
    with open(os.path.join(root, "package.json"), "w") as f:
        json.dump({"name": "bench-monorepo", "private": True,
                   "dependencies": {"lodash": "4.17.21"}}, f, indent=2)
    per = FILES_PER_PACKAGE
    written = 0
    for p in range(packages):
        base = os.path.join(root, "packages", f"pkg{p}")
        os.makedirs(os.path.join(base, "src"), exist_ok=True)
        with open(os.path.join(base, "package.json"), "w") as f:
            json.dump({"name": f"@pkg{p}", "version": "1.0.0", "main": "src/index.ts"}, f)
        n_files = min(per, count - written)
        for i in range(n_files):
            feature = i % FEATURES
            folder = os.path.join(base, "src", f"feature{feature}")
            os.makedirs(folder, exist_ok=True)
            lines = []
            # Files import files before them, packages import packages before them, so the
            # graph is layered as real code is; every 50th file closes a small cycle.
            local = {i - 1 - i % 5, (i * 7 + 3) % i} if i > 0 else set()
            if i % 50 == 1 and i + 1 < n_files:
                local.add(i + 1)
            for j in sorted(x for x in local if 0 <= x < n_files and x != i):
                lines.append(f"import {{ compute{p * per + j}x2 }} from "
                             f"'../feature{j % FEATURES}/file{j}';")
            if p > 0 and i % 2 == 0:
                other = p - 1 - (i // 2) % min(p, 8)
                oj = (i * 13) % per
                lines.append(f"import {{ Service{other * per + oj}x1 }} from "
                             f"'@pkg{other}/feature{oj % FEATURES}/file{oj}';")
            if i > 1:
                t = (i * 3 + 1) % i
                lines.append(f"import type {{ Shape{p * per + t}x0 }} from "
                             f"'../feature{t % FEATURES}/file{t}';")
            if i % 10 == 0:
                lines.append("import { join } from 'node:path';")
                lines.append("import debounce from 'lodash/debounce';")
            code = "\n".join(lines) + "\n\n" + body(rng, p * per + i) + "\n" + uses(lines)
            if i % 5 == 0:
                d = (i * 11 + 5) % i if i > 0 else 0
                code += (f"\nexport async function load{p * per + i}() {{\n"
                         f"  return import('../feature{d % FEATURES}/file{d}');\n}}\n")
            with open(os.path.join(folder, f"file{i}.ts"), "w") as f:
                f.write(code)
            written += 1
        with open(os.path.join(base, "src", "index.ts"), "w") as f:
            f.write("".join(f"export * from './feature{i % FEATURES}/file{i}';\n"
                            for i in range(0, n_files, 20)))
        if written >= count:
            break


if __name__ == "__main__":
    main()
