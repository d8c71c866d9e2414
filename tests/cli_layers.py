#!/usr/bin/env python3
"""Fails when a folder of src/cli/ includes a folder that stands above it.

The folders of the command-line library stand in one order, each free to include those below it
and none above:

    read -> run -> cache -> cruise -> guard -> commands -> serve

`read` holds the readers of saved documents, `run` the stages of one run, `cache` what is kept
between runs, `cruise` one whole cruise with its cache, `guard` the watching guard, `commands`
the subcommands (in rooms: query/, author/, history/, import/) and `serve` the servers, which
run any command. The headers at the root of src/cli/ are the common records below every folder
and include none of them, except the dispatcher and the entry (`dispatch.h`, `entry.h`), which
stand above them all: of the folders only `serve` may include those, and tests, which drive a
command as the binary does. The root's own sources (the dispatcher, the entry) may include any
folder. Tests are otherwise held to the same order.

Usage: cli_layers.py SOURCE_DIR
"""
import pathlib
import re
import sys

ORDER = ["read", "run", "cache", "cruise", "guard", "commands", "serve"]
TOP = {"dispatch.h", "entry.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"cli/([^"]+)"', re.MULTILINE)


def layer_of(relative: pathlib.PurePosixPath):
    """The folder a path below src/cli/ belongs to; None for the root's own files."""
    return relative.parts[0] if len(relative.parts) > 1 else None


def main() -> int:
    root = pathlib.Path(sys.argv[1]) / "src" / "cli"
    folders = sorted(p.name for p in root.iterdir() if p.is_dir())
    unknown = [f for f in folders if f not in ORDER]
    if unknown:
        print(f"cli_layers: folders with no place in the order: {', '.join(unknown)}")
        return 1
    rank = {name: i for i, name in enumerate(ORDER)}
    faults = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cc") or not path.is_file():
            continue
        relative = pathlib.PurePosixPath(path.relative_to(root).as_posix())
        own = layer_of(relative)
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            target = pathlib.PurePosixPath(match.group(1))
            line = text.count("\n", 0, match.start()) + 1
            other = layer_of(target)
            if own is None:
                if path.suffix == ".h" and other is not None and relative.name not in TOP:
                    faults.append(f"src/cli/{relative}:{line}: a common header includes "
                                  f"cli/{target}")
                continue
            if other is None:
                if target.name in TOP and own != "serve" and not path.name.endswith("_test.cc"):
                    faults.append(f"src/cli/{relative}:{line}: {own}/ includes cli/{target}, "
                                  "which stands above every folder")
                continue
            if other in rank and rank[other] > rank[own]:
                faults.append(f"src/cli/{relative}:{line}: {own}/ includes cli/{target}, "
                              f"but {other}/ stands above {own}/")
    for fault in faults:
        print(fault)
    if faults:
        print(f"cli_layers: {len(faults)} backward include(s); the order is "
              f"{' -> '.join(ORDER)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
