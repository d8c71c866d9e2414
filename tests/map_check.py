#!/usr/bin/env python3
"""Fails when docs/ARCHITECTURE.md no longer names a folder of src/ or a command's file.

Every folder under src/ but the `testing/` and `testdata/` ones (which the map describes as a
kind) must have an entry `- \`src/<folder>/\`` in the order the tree lists them (an `internal/`
folder may be named inside its parent's entry instead); every file of
src/cli/ that defines a command function (`run_..._command`) must be named.

Usage: map_check.py SOURCE_DIR
"""

import os
import re
import sys


def main():
    root = os.path.abspath(sys.argv[1])
    text = open(os.path.join(root, "docs", "ARCHITECTURE.md"), encoding="utf-8").read()
    failures = []
    folders = []
    for parent, names, _ in os.walk(os.path.join(root, "src")):
        names[:] = sorted(n for n in names if n not in ("testing", "testdata"))
        for name in names:
            path = os.path.relpath(os.path.join(parent, name), root).replace(os.sep, "/")
            if "/presets/" in path:
                continue  # preset data below a presets folder, named with it
            folders.append(path + "/")
    # The entries of the folder list, in their order.
    listed = re.findall(r"^- `(src/[^`]*/)`", text, re.MULTILINE)
    for folder in folders:
        if folder.endswith("/internal/"):
            if f"`{folder}" not in text:
                failures.append(f"the map does not name {folder}")
        elif folder not in listed:
            failures.append(f"the map has no entry for {folder}")
    order = [f for f in listed if f in folders]
    if order != sorted(order, key=lambda f: f.rstrip("/").split("/")):
        failures.append("the folder entries are not in the order the tree lists them: " +
                        ", ".join(order))
    commands = os.path.join(root, "src", "cli")
    for parent, _, files in os.walk(commands):
        for name in sorted(files):
            if not name.endswith(".cc") or name.endswith("_test.cc"):
                continue
            source = open(os.path.join(parent, name), encoding="utf-8").read()
            if re.search(r"^CommandOutput run_\w+_command\(", source, re.MULTILINE) and \
                    name not in text:
                failures.append(f"the map does not name the command file {name}")
    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    print(f"{len(folders)} folders and the command files checked")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
