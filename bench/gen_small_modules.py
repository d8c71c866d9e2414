#!/usr/bin/env python3
"""Writes a TypeScript monorepo of many small modules for bench/cruise_cache.sh.

Usage: gen_small_modules.py <folder> [files, default 10000]

Another shape than gen_monorepo.py: workspaces of 100 short modules (5 to 25 lines) in folders
three levels deep, each workspace with a barrel `index.ts`, imports between workspaces by their
package names through `node_modules` links as a package manager lays them out, and stub
packages in `node_modules` (a `package.json` and a declaration file each, some with an
`exports` map into `dist/`). Most of a cruise's time here is per file, not per line, as in
repositories of many small components. The same arguments always give the same tree.
"""
import json
import os
import random
import sys

PER_WORKSPACE = 100
STUBS = ["react", "lodash", "zod", "rxjs", "date-fns", "uuid", "axios", "immer"]


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def main():
    root, count = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    rng = random.Random(count * 31 + 7)
    workspaces = max(1, count // PER_WORKSPACE)
    write(os.path.join(root, "package.json"),
          json.dumps({"name": "small-modules", "private": True, "workspaces": ["ws/*"]}, indent=2))
    write(os.path.join(root, "tsconfig.json"),
          json.dumps({"compilerOptions": {"module": "esnext", "target": "es2020",
                                          "moduleResolution": "node", "strict": True,
                                          "jsx": "react-jsx"},
                      "include": ["ws"]}, indent=2))
    for k, name in enumerate(STUBS):
        base = os.path.join(root, "node_modules", name)
        manifest = {"name": name, "version": "1.0.0", "types": "index.d.ts", "main": "index.js"}
        if k % 2 == 0:
            manifest["exports"] = {".": {"types": "./dist/index.d.ts", "default": "./dist/index.js"}}
            write(os.path.join(base, "dist", "index.d.ts"), "export declare const x: number;\n")
            write(os.path.join(base, "dist", "index.js"), "exports.x = 1;\n")
        write(os.path.join(base, "package.json"), json.dumps(manifest))
        write(os.path.join(base, "index.d.ts"), "export declare const x: number;\n")
        write(os.path.join(base, "index.js"), "exports.x = 1;\n")
    written = 0
    for w in range(workspaces):
        base = os.path.join(root, "ws", f"w{w}")
        write(os.path.join(base, "package.json"),
              json.dumps({"name": f"@small/w{w}", "version": "1.0.0", "main": "src/index.ts"}))
        link = os.path.join(root, "node_modules", "@small", f"w{w}")
        os.makedirs(os.path.dirname(link), exist_ok=True)
        if not os.path.lexists(link):
            os.symlink(os.path.join("..", "..", "ws", f"w{w}"), link)
        n = min(PER_WORKSPACE, count - written)
        names = []
        for i in range(n):
            rel = f"src/a{i % 4}/b{i % 3}/m{i}"
            names.append(rel)
            lines = []
            for j in sorted({i - 1, (i * 5 + 2) % i} if i > 0 else set()):
                if 0 <= j < i:
                    lines.append(f"import {{ v{j} }} from '{os.path.relpath(names[j], os.path.dirname(rel))}';"
                                 .replace("'m", "'./m").replace("'a", "'./a").replace("'b", "'./b"))
            if w > 0 and i % 3 == 0:
                lines.append(f"import {{ v{i % 7} }} from '@small/w{rng.randrange(w)}';")
            if i % 9 == 0:
                lines.append(f"import {{ x as x{i} }} from '{STUBS[i % len(STUBS)]}';")
            used = [l.split("{ ")[1].split(" }")[0].split(" as ")[-1] for l in lines]
            body = "".join(f"  const c{k} = {k} * {i};\n" for k in range(rng.randrange(2, 20)))
            text = "\n".join(lines) + "\n\nexport function v%d(): number {\n%s  return %s;\n}\n" % (
                i, body, " + ".join([f"Number({u})" for u in used] + ["1"]))
            write(os.path.join(base, rel + ".ts"), text)
            written += 1
        write(os.path.join(base, "src", "index.ts"),
              "".join(f"export {{ v{i} }} from './{names[i]}';\n".replace("./src/", "./")
                      for i in range(min(n, 7))))
        if written >= count:
            break


if __name__ == "__main__":
    main()
