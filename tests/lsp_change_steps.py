#!/usr/bin/env python3
"""Changes of every kind under `serve --lsp`, each save's diagnostics compared with a cold server's.

Usage: lsp_change_steps.py <archwarden> <work folder>

Builds a small repository in the work folder, opens its sources and goes through a table of
steps: each one changes the tree (a source, the configuration, a file created or deleted, a
tsconfig.json, a package the resolver finds outside the sources, moved out and back by hand, a
file that appears above the root), saves, and compares every open file's diagnostics with those
of a new server started on a cold cruise of a copy of the tree.

Then the planted step: a source rewritten with its size and modified time kept, and another
source saved. The server's engine re-reads only what changed by its stamps and keeps the old view
of the planted file, where a cold cruise reads it anew, and so would the cruise with the cache
(the repository is committed, and git sees the rewrite): the step must show that difference, so
the save was answered by the engine. A configuration change after it makes the engine read
everything again, and the two agree once more. Last, a save's cache is stored while the server
is quiet.
Exits 1 with the first fault.
"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lsp_edit_differential import Server, cold_diagnostics  # noqa: E402

CONFIG = """forbidden:
  - name: no-a-to-b
    severity: error
    from: { path: "^src/a" }
    to: { path: "^src/b" }
  - name: no-circular
    severity: warn
    from: {}
    to: { circular: true }
  - name: no-unresolvable
    severity: {level}
    from: {}
    to: { couldNotResolve: true }
"""

TSCONFIG = '{ "compilerOptions": { "baseUrl": ".", "paths": { "@b/*": ["src/b/*"] } } }\n'


# A file written within a few milliseconds of a read is not trusted by its stamp, and the next
# save reads everything: the steps leave that moment behind, as an editor's saves do.
SETTLE = 0.05


def write(repo, name, text):
    path = os.path.join(repo, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    saving = os.path.join(os.path.dirname(repo), ".steps-saving")
    with open(saving, "w") as f:
        f.write(text)
    os.replace(saving, path)


def remove(repo, name):
    path = os.path.join(repo, name)
    if os.path.isdir(path):
        shutil.rmtree(path)
    else:
        os.remove(path)


class Move:
    """A change that moves the named path to `to` (relative to the repository), as by hand."""

    def __init__(self, to):
        self.to = to


# Each step: a label, the changes ((name, text) writes, (name, None) removals, (name, Move(to))
# moves; a name may lie above the repository), the file saved.
STEPS = [
    ("a source imports across the rule",
     [("src/a/a1.ts", "import { v as b } from '../b/b1';\nexport const v = [b];\n")], "src/a/a1.ts"),
    ("the configuration raises a severity",
     [("archwarden.yaml", CONFIG.replace("{level}", "error"))], "src/a/a1.ts"),
    ("a source imports a file not there yet",
     [("src/a/a2.ts", "import { v as n } from './a3';\nexport const v = [n];\n")], "src/a/a2.ts"),
    ("the file is created and closes a cycle",
     [("src/a/a3.ts", "import { v as t } from './a2';\nexport const v = [t];\n")], "src/a/a3.ts"),
    ("the file is deleted",
     [("src/a/a3.ts", None)], "src/a/a2.ts"),
    ("a source imports through an alias",
     [("src/c/c1.ts", "import { v as b } from '@b/b2';\nexport const v = [b];\n")], "src/c/c1.ts"),
    ("a tsconfig.json makes the alias resolve",
     [("tsconfig.json", TSCONFIG)], "src/c/c1.ts"),
    ("the tsconfig.json changes the alias's target",
     [("tsconfig.json", TSCONFIG.replace("src/b/*", "src/a/*"))], "src/c/c1.ts"),
    ("a source imports a package not installed",
     [("src/b/b1.ts", "import { v as p } from 'left-pad';\nexport const v = [p];\n")], "src/b/b1.ts"),
    ("the package is installed, outside the sources",
     [("node_modules/left-pad/package.json", '{ "name": "left-pad", "main": "index.js" }\n'),
      ("node_modules/left-pad/index.js", "exports.v = 1;\n")], "src/b/b1.ts"),
    ("the package is moved out by hand, no state file changing",
     [("node_modules/left-pad", Move("../left-pad-away"))], "src/b/b1.ts"),
    ("the package is moved back by hand",
     [("../left-pad-away", Move("node_modules/left-pad"))], "src/b/b1.ts"),
    ("the package is removed again",
     [("node_modules", None)], "src/b/b1.ts"),
    ("a source imports a file above the root, not there yet",
     [("src/c/c1.ts", "import { v as h } from '../../../extra/h';\nexport const v = [h];\n")],
     "src/c/c1.ts"),
    ("the file appears above the root",
     [("../extra/h.ts", "export const v = 1;\n")], "src/c/c1.ts"),
    ("the configuration is touched back",
     [("archwarden.yaml", CONFIG.replace("{level}", "warn"))], "src/b/b1.ts"),
]


def compare(label, warm, want, names, same=True):
    differs = [n for n in names if warm[n] != want[n]]
    if same and differs:
        n = differs[0]
        print(f"{label}: the diagnostics of {n} differ from a cold server's:\n"
              f"  warm {warm[n]}\n  cold {want[n]}")
        sys.exit(1)
    if not same and not differs:
        print(f"{label}: the diagnostics equal a cold server's; the save was not answered by the "
              "server's engine")
        sys.exit(1)


def main():
    binary, work = sys.argv[1:3]
    work = os.path.abspath(work)
    repo, cold = os.path.join(work, "repo"), os.path.join(work, "cold")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(repo)
    write(repo, "archwarden.yaml", CONFIG.replace("{level}", "warn"))
    for name in ["a/a1", "a/a2", "b/b1", "b/b2", "c/c1"]:
        write(repo, f"src/{name}.ts", "export const v = 0;\n")
    names = ["src/a/a1.ts", "src/a/a2.ts", "src/b/b1.ts", "src/b/b2.ts", "src/c/c1.ts"]
    # Committed, as an editor's repository is: the cruise's cache then asks git what changed.
    env = dict(os.environ, GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@t", GIT_COMMITTER_NAME="t",
               GIT_COMMITTER_EMAIL="t@t")
    for line in (["init", "-q"], ["add", "-A"], ["commit", "-qm", "tree"]):
        subprocess.run(["git", *line], cwd=repo, check=True, env=env)
    server = Server(binary, repo)
    server.open_all(names)
    for label, changes, saved in STEPS:
        for name, text in changes:
            if isinstance(text, Move):
                os.replace(os.path.join(repo, name), os.path.join(repo, text.to))
            elif text is None:
                remove(repo, name)
            else:
                write(repo, name, text)
        time.sleep(SETTLE)
        warm = server.save(saved, names)
        compare(label, warm, cold_diagnostics(binary, repo, cold, names), names)

    # The planted step: a2 imports across the rule, in as many bytes as before, at the old time.
    planted = os.path.join(repo, "src/a/a2.ts")
    before = os.stat(planted)
    old = open(planted).read()
    text = "import {v as n} from '../b/b1';\nexport const v=[n];"
    assert len(text) < len(old)
    text = text.ljust(len(old) - 1) + "\n"
    with open(planted, "w") as f:
        f.write(text)
    os.utime(planted, ns=(before.st_atime_ns, before.st_mtime_ns))
    write(repo, "src/c/c1.ts", "export const v = 1;\n")
    time.sleep(SETTLE)
    warm = server.save("src/c/c1.ts", names)
    compare("the planted step", warm, cold_diagnostics(binary, repo, cold, names), names,
            same=False)
    write(repo, "archwarden.yaml", CONFIG.replace("{level}", "info"))
    warm = server.save("src/c/c1.ts", names)
    compare("after the planted step", warm, cold_diagnostics(binary, repo, cold, names), names)

    # The cache the save's cruise writes is stored once the server has been quiet a while, not
    # only when it stops.
    shutil.rmtree(os.path.join(repo, ".graph/cache"), ignore_errors=True)
    write(repo, "src/c/c1.ts", "export const v = 2;\n")
    time.sleep(SETTLE)
    server.save("src/c/c1.ts", names)
    manifest = os.path.join(repo, ".graph/cache/manifest.json")
    deadline = time.time() + 30
    while not os.path.exists(manifest) and time.time() < deadline:
        time.sleep(0.05)
    if not os.path.exists(manifest):
        print("a quiet server stored no cache after a save")
        sys.exit(1)
    server.close()
    if server.shown:
        print("the server showed: " + " | ".join(server.shown))
        sys.exit(1)


if __name__ == "__main__":
    main()
