#!/usr/bin/env python3
"""Writes a layered TypeScript tree whose dependencies are mostly circular, for
bench/cycle_scale.sh.

Usage: gen_layered_cycles.py <folder> <files>

One package per 500 files, each package in one of four layers (ui, app, domain, infra, in
turn), a root tsconfig.json with a path alias per package and an archwarden.yaml
that reads it (with a no-circular rule when NO_CIRCULAR is set, and the recommended preset's
no-circular, which judges every step of a cycle with viaOnly, when VIA_ONLY is set). Each file imports two earlier files of
its own package and one of a package a layer below through its alias; one file in eight also
imports a package a layer above, and one in twenty imports a later file of its own package
type-only. The upward imports tie the layers into one large strongly connected component, so
most dependencies are circular, and the way back from a dependency is often long. The same arguments always give the same tree.
"""
import json
import os
import random
import sys

FILES_PER_PACKAGE = 500
LAYERS = ["ui", "app", "domain", "infra"]


def main():
    root, count = sys.argv[1], int(sys.argv[2])
    rng = random.Random(count)
    packages = max(1, (count + FILES_PER_PACKAGE - 1) // FILES_PER_PACKAGE)
    layer_of = [p % len(LAYERS) for p in range(packages)]
    by_layer = {l: [p for p in range(packages) if layer_of[p] == l] for l in range(len(LAYERS))}
    paths = {f"@pkg{p}/*": [f"packages/pkg{p}/src/*"] for p in range(packages)}
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "tsconfig.json"), "w") as f:
        json.dump({"compilerOptions": {"baseUrl": ".", "module": "esnext", "target": "es2020",
                                       "moduleResolution": "node", "strict": True,
                                       "paths": paths},
                   "include": ["packages"]}, f, indent=2)
    with open(os.path.join(root, "package.json"), "w") as f:
        json.dump({"name": "bench-layered", "private": True}, f, indent=2)
    with open(os.path.join(root, "archwarden.yaml"), "w") as f:
        # With NO_CIRCULAR set, a rule that flags every circular dependency, so that `-T err`
        # needs the cycles too; else no rules, and only outputs that show cycles search them.
        rule = ("forbidden:\n"
                "  - name: no-circular\n"
                "    severity: warn\n"
                "    from: {}\n"
                "    to: { circular: true }\n") if os.environ.get("NO_CIRCULAR") else ""
        # With VIA_ONLY set, the recommended preset's no-circular: a dependency is flagged when
        # some cycle without a type-only step passes it, which a recorded cycle through one of
        # the type-only imports does not show. The type-only imports are kept in the graph for it.
        options = "options:\n  tsConfig: { fileName: tsconfig.json }\n"
        if os.environ.get("VIA_ONLY"):
            options += "  tsPreCompilationDeps: true\n"
            rule = ("forbidden:\n"
                    "  - name: no-circular\n"
                    "    severity: error\n"
                    "    from: {}\n"
                    "    to:\n"
                    "      circular: true\n"
                    "      dependencyTypesNot: [type-only]\n"
                    "      viaOnly: { dependencyTypesNot: [type-only] }\n")
        f.write(rule + options)
    size = [min(FILES_PER_PACKAGE, count - p * FILES_PER_PACKAGE) for p in range(packages)]

    def other_package(p, step):
        layer = layer_of[p] + step
        if layer < 0 or layer >= len(LAYERS) or not by_layer[layer]:
            return None
        return rng.choice(by_layer[layer])

    for p in range(packages):
        base = os.path.join(root, "packages", f"pkg{p}", "src", LAYERS[layer_of[p]])
        os.makedirs(base, exist_ok=True)
        with open(os.path.join(root, "packages", f"pkg{p}", "package.json"), "w") as f:
            json.dump({"name": f"@pkg{p}", "version": "1.0.0"}, f)
        for i in range(size[p]):
            lines = []
            names = []
            local = {rng.randrange(i) for _ in range(2)} if i > 0 else set()
            for j in sorted(local):
                lines.append(f"import {{ f{p}x{j} }} from './file{j}';")
                names.append(f"f{p}x{j}")
            targets = [other_package(p, 1)]
            if i % 8 == 3:
                targets.append(other_package(p, -1))
            for q in targets:
                if q is None:
                    continue
                j = rng.randrange(size[q])
                lines.append(f"import {{ f{q}x{j} }} from '@pkg{q}/{LAYERS[layer_of[q]]}/file{j}';")
                names.append(f"f{q}x{j}")
            if i % 20 == 7 and size[p] > 1:
                j = (i + 1) % size[p]
                lines.append(f"import type {{ T{p}x{j} }} from './file{j}';")
            calls = "".join(f"  total += {n}(depth - 1);\n" for n in names)
            code = ("\n".join(lines) + "\n\n"
                    f"export interface T{p}x{i} {{\n  id: number;\n  name: string;\n}}\n\n"
                    f"export function f{p}x{i}(depth: number): number {{\n"
                    f"  if (depth <= 0) {{\n    return {i};\n  }}\n"
                    f"  let total = 0;\n{calls}  return total;\n}}\n")
            with open(os.path.join(base, f"file{i}.ts"), "w") as f:
                f.write(code)


if __name__ == "__main__":
    main()
