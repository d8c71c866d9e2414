#!/usr/bin/env python3
"""Runs every example of README.md as written, so that the guide cannot drift from the program.

Usage: readme_examples.py <archwarden binary> <README.md> <fixtures folder>

Every ```sh block of the README is preceded by a marker comment:
  <!-- example: tree=NAME [files=A,B] [exit=N] -->  run the block in a fresh copy of the fixture
      tree NAME (committed in git on the branch main), with the README's file blocks A and B
      written into it first; the block runs under `bash -e -o pipefail` and must end with exit
      code N (default 0)
  <!-- example: not run (WHY) -->                     a block that is not about the program's use
A file block is a fenced block preceded by `<!-- file: PATH -->`; its text is the file at PATH.
A ```text block preceded by `<!-- output -->` is the standard output of the last command of the
example before it, which is run again on its own after the example to compare.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

MARKER = re.compile(r"^<!-- (example|file|output)(?:: (.*?))? -->$")
FENCE = re.compile(r"^```(\w*)$")


def blocks(text):
    """Yields (marker kind, marker argument, fence language, body, line) for every fenced block."""
    lines = text.split("\n")
    i = 0
    pending = None
    while i < len(lines):
        line = lines[i]
        match = MARKER.match(line)
        if match:
            pending = (match.group(1), match.group(2) or "", i + 1)
            i += 1
            continue
        fence = FENCE.match(line)
        if fence and fence.group(1):
            start = i + 1
            end = start
            while end < len(lines) and lines[end] != "```":
                end += 1
            body = "\n".join(lines[start:end]) + "\n"
            kind, argument, _ = pending if pending else (None, "", 0)
            yield kind, argument, fence.group(1), body, start
            pending = None
            i = end + 1
            continue
        if line.strip():
            pending = None
        i += 1


def settings(argument):
    out = {}
    for word in argument.split():
        key, _, value = word.partition("=")
        out[key] = value
    return out


def last_command(script):
    """The last command line of a block, its comment and continuation lines left out."""
    commands = [line for line in script.split("\n") if line.strip() and not line.lstrip().startswith("#")]
    return re.sub(r"\s+#.*$", "", commands[-1]) if commands else ""


def main():
    binary, readme, fixtures = (os.path.abspath(a) for a in sys.argv[1:4])
    text = open(readme, encoding="utf-8").read()
    failures = []
    files = {}
    examples = []
    previous = None
    for kind, argument, language, body, line in blocks(text):
        if kind == "file":
            files[argument] = body
        elif language == "sh":
            if kind != "example":
                failures.append(f"README.md:{line}: a sh block without an example marker")
                continue
            if argument.startswith("not run"):
                if not re.match(r"not run \(.+\)$", argument):
                    failures.append(f"README.md:{line}: `not run` needs the reason in brackets")
                previous = None
                continue
            previous = {"line": line, "script": body, **settings(argument)}
            examples.append(previous)
        elif kind == "output":
            if previous is None:
                failures.append(f"README.md:{line}: an output block with no example before it")
            else:
                previous["output"] = body
        elif kind == "example":
            failures.append(f"README.md:{line}: an example marker on a {language} block")

    with tempfile.TemporaryDirectory() as work:
        tools = os.path.join(work, "bin")
        os.mkdir(tools)
        os.symlink(binary, os.path.join(tools, "archwarden"))
        env = dict(os.environ)
        env.update({
            "PATH": tools + os.pathsep + env.get("PATH", ""),
            "HOME": work,
            "NO_COLOR": "1",
            "GIT_AUTHOR_NAME": "readme", "GIT_AUTHOR_EMAIL": "readme@example.com",
            "GIT_COMMITTER_NAME": "readme", "GIT_COMMITTER_EMAIL": "readme@example.com",
            "GIT_CONFIG_NOSYSTEM": "1",
        })
        for number, example in enumerate(examples):
            where = f"README.md:{example['line']}"
            tree = example.get("tree")
            source = os.path.join(fixtures, tree or "")
            if not tree or not os.path.isdir(source):
                failures.append(f"{where}: no fixture tree `{tree}` under {fixtures}")
                continue
            folder = os.path.join(work, f"{number}-{tree}")
            shutil.copytree(source, folder)
            for name in filter(None, example.get("files", "").split(",")):
                if name not in files:
                    failures.append(f"{where}: no file block `{name}` in the README")
                    continue
                with open(os.path.join(folder, name), "w", encoding="utf-8") as handle:
                    handle.write(files[name])
            for command in (["git", "init", "-q", "-b", "main"], ["git", "add", "-A"],
                            ["git", "commit", "-qm", "the tree"]):
                subprocess.run(command, cwd=folder, env=env, check=True)
            run = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", example["script"]],
                                 cwd=folder, env=env, capture_output=True, text=True,
                                 stdin=subprocess.DEVNULL, timeout=300)
            expected = int(example.get("exit", "0"))
            if run.returncode != expected:
                failures.append(f"{where}: exit code {run.returncode}, the README says {expected}\n"
                                f"--- stdout\n{run.stdout}--- stderr\n{run.stderr}")
                continue
            if "output" in example:
                again = subprocess.run(["bash", "-c", last_command(example["script"])],
                                       cwd=folder, env=env, capture_output=True, text=True,
                                       stdin=subprocess.DEVNULL, timeout=300)
                if again.stdout != example["output"]:
                    failures.append(f"{where}: the last command printed\n{again.stdout}"
                                    f"where the README shows\n{example['output']}")
            print(f"ok {where} ({tree})")

    if not examples:
        failures.append("README.md holds no example")
    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
