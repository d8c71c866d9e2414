#!/usr/bin/env python3
"""Writes a tree shaped as a mid-sized library with its tests, for bench/cruise_cache.sh.

Usage: gen_above_root.py <folder> <files>

The sources are gen_monorepo.py's packages of <files> files; beside them test/functional holds
one spec per twentieth source, four folders deep, each importing its source and a helper
`../../../../../extra/helper{n}`, which climbs above the tree's root into its parent folder
(where no such folder exists). The same arguments always give the same tree.
"""
import os
import subprocess
import sys


def main():
    root, count = sys.argv[1], int(sys.argv[2])
    here = os.path.dirname(os.path.abspath(__file__))
    subprocess.run([sys.executable, os.path.join(here, "gen_monorepo.py"), root, str(count)],
                   check=True)
    for i in range(0, count, 20):
        p, j = divmod(i, 200)
        folder = os.path.join(root, "test", "functional", f"pkg{p}", f"feature{j % 10}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"spec{j}.ts"), "w") as f:
            f.write(f"import {{ compute{i}x2 }} from "
                    f"'../../../../packages/pkg{p}/src/feature{j % 10}/file{j}';\n"
                    f"import {{ helper }} from '../../../../../extra/helper{i % 5}';\n"
                    f"export const spec{i} = () => helper(compute{i}x2([1, 2, 3]));\n")


if __name__ == "__main__":
    main()
