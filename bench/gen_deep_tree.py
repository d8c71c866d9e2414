#!/usr/bin/env python3
"""Writes a TypeScript repository of many small folders for bench/cold_walk_syscalls.sh.

Usage: gen_deep_tree.py <folder>

<folder>/repo holds `src` (about 1,600 files in about 890 folders: drivers, each with its query
runners, schema builders and entities, and shared folders) and `test` (about 1,300 files in
about 1,140 folders: one folder per issue, each with its test file and an `entity` folder),
a tsconfig.json with a path alias, a package.json and an archwarden.yaml. <folder>/shared sits
above the repository root; every tenth test imports a helper from it. Files import two to three
files relatively, every seventh an npm package that is not installed and a Node built-in, and
every test the index of `src` through the alias. The same folder always gets the same tree.
"""
import json
import os
import random
import sys


def body(rng, n):
    parts = []
    for k in range(rng.choice([2, 3, 4, 6, 9])):
        if k % 3 == 0:
            fields = "\n".join(f"  field{j}: {rng.choice(['string', 'number', 'Date'])};"
                               for j in range(5))
            parts.append(f"export interface Shape{n}x{k} {{\n{fields}\n}}\n")
        elif k % 3 == 1:
            parts.append(
                f"export class Runner{n}x{k} {{\n"
                f"  private readonly seen = new Map<string, number>();\n"
                f"  constructor(private readonly name: string) {{}}\n"
                f"  run(key: string): number {{\n"
                f"    const hit = this.seen.get(key);\n"
                f"    if (hit !== undefined) {{\n"
                f"      return hit;\n"
                f"    }}\n"
                f"    const value = key.length * {k + 1} + this.name.length;\n"
                f"    this.seen.set(key, value);\n"
                f"    return value;\n"
                f"  }}\n"
                f"}}\n")
        else:
            parts.append(
                f"export function build{n}x{k}(items: readonly number[]): number {{\n"
                f"  let total = 0;\n"
                f"  for (const item of items) {{\n"
                f"    total += item % {k + 3} === 0 ? item * 2 : item;\n"
                f"  }}\n"
                f"  return total;\n"
                f"}}\n")
    return "".join(parts)


def relative(from_file, to_file):
    rel = os.path.relpath(os.path.splitext(to_file)[0], os.path.dirname(from_file))
    return rel if rel.startswith(".") else "./" + rel


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: gen_deep_tree.py <folder>")
    top = sys.argv[1]
    repo = os.path.join(top, "repo")
    rng = random.Random(1729)
    files = []  # paths relative to the repository
    src = []
    for d in range(30):
        driver = f"src/driver/driver{d}"
        for part in ["query", "schema", "entity", "types"]:
            for s in range(5):
                folder = f"{driver}/{part}/group{s}"
                for f in range(2):
                    src.append(f"{folder}/{part.capitalize()}{d}x{s}x{f}.ts")
        src.append(f"{driver}/Driver{d}.ts")
    for area in ["decorator", "metadata", "persistence", "query-builder", "repository",
                 "migration", "subscriber", "util", "error", "naming-strategy", "cache",
                 "logger", "platform", "schema-builder", "entity-manager"]:
        for s in range(8):
            for f in range(3):
                src.append(f"src/{area}/part{s}/{area.title().replace('-', '')}{s}x{f}.ts")
    src.append("src/index.ts")
    tests = []
    for i in range(420):
        folder = f"test/github-issues/{1000 + i * 7}"
        tests.append(f"{folder}/issue-{1000 + i * 7}.ts")
        tests.append(f"{folder}/entity/Item{i}.ts")
        if i % 2 == 0:
            tests.append(f"{folder}/entity/Owner{i}.ts")
    for g in range(12):
        for c in range(12):
            folder = f"test/functional/area{g}/case{c}"
            tests.append(f"{folder}/case{c}.ts")
            tests.append(f"{folder}/entity/Thing{g}x{c}.ts")
    tests.append("test/utils/test-utils.ts")
    files = src + tests

    def write(path, text):
        full = os.path.join(repo, path) if not os.path.isabs(path) else path
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as out:
            out.write(text)

    write(os.path.join(top, "shared", "fixtures", "helper.ts"),
          "export function fixture(): string {\n  return 'shared';\n}\n")
    for n, path in enumerate(files):
        lines = []
        is_test = path.startswith("test/")
        pool = [p for p in files[max(0, n - 60):n] if p.startswith(path.split("/")[0])]
        for target in rng.sample(pool, min(len(pool), rng.choice([2, 3]))):
            lines.append(f"import {{ Shape{files.index(target)}x0 }} from '{relative(path, target)}';")
        if is_test:
            lines.append("import { Shape0x0 as Root } from '@app/index';")
            lines.append(f"import {{ fixture }} from '{relative(path, 'test/utils/test-utils.ts')}';")
            if n % 10 == 0:
                up = os.path.relpath(os.path.join(top, "shared", "fixtures", "helper"),
                                     os.path.dirname(os.path.join(repo, path)))
                lines.append(f"import {{ fixture as shared }} from '{up}';")
        if n % 7 == 0:
            lines.append("import 'reflect-metadata';")
            lines.append("import { EventEmitter } from 'events';")
        write(path, "\n".join(lines) + "\n\n" + body(rng, n))
    with open(os.path.join(repo, "src/index.ts"), "a") as out:
        out.write("export * from './driver/driver0/Driver0';\n")
    write("test/utils/test-utils.ts", "export function fixture(): string {\n  return 'x';\n}\n")
    write("tsconfig.json", json.dumps({
        "compilerOptions": {"target": "es2020", "module": "commonjs", "strict": True,
                            "baseUrl": ".", "paths": {"@app/*": ["src/*"]},
                            "experimentalDecorators": True},
        "include": ["src", "test"]}, indent=2) + "\n")
    write("package.json", json.dumps({"name": "deep-tree", "version": "1.0.0",
                                      "dependencies": {"reflect-metadata": "^0.1.13"}},
                                     indent=2) + "\n")
    write("archwarden.yaml",
          "forbidden:\n"
          "  - name: no-test-from-src\n"
          "    severity: error\n"
          "    from: { path: '^src' }\n"
          "    to: { path: '^test' }\n"
          "options:\n"
          "  tsPreCompilationDeps: true\n"
          "  tsConfig:\n"
          "    fileName: tsconfig.json\n")


if __name__ == "__main__":
    main()
