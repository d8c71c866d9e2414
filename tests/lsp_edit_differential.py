#!/usr/bin/env python3
"""Random saves under `serve --lsp`, each one's diagnostics compared with a cold server's.

Usage: lsp_edit_differential.py <archwarden> <repository> <cold folder> <saves> <seed> [guard]

Opens every source of the repository's `src`, then saves random edits (each source rewritten
with used imports of a random choice of the others, written beside the tree and renamed into place)
and sends didSave, each time waiting for the diagnostics of every open file. After each save the
tree is copied to the cold folder, cruised there afresh (`cruise -T json -f .graph/cruise.json`),
and a new server started there publishes the diagnostics of the same files: both must be equal.
With `guard` (a `guard --watch .` runs in the repository), the guard's recorded answer of a pass
after each save must also be what the Stop hook's own cruise prints in the cold folder.
Exits 1 with the first difference.
"""
import json
import os
import random
import shutil
import subprocess
import sys
import time


def send(proc, message):
    body = json.dumps(message).encode()
    proc.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
    proc.stdin.flush()


def receive(proc):
    length = None
    while True:
        line = proc.stdout.readline()
        if not line:
            raise SystemExit("the server closed its output")
        line = line.strip()
        if not line:
            break
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])
    return json.loads(proc.stdout.read(length))


class Server:
    def __init__(self, binary, repo):
        self.repo = repo
        self.proc = subprocess.Popen([binary, "serve", "--lsp"], cwd=repo, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        send(self.proc, {"jsonrpc": "2.0", "id": 1, "method": "initialize",
                         "params": {"rootUri": "file://" + repo, "capabilities": {}}})
        while receive(self.proc).get("id") != 1:
            pass
        send(self.proc, {"jsonrpc": "2.0", "method": "initialized", "params": {}})
        self.shown = []

    def uri(self, name):
        return "file://" + os.path.join(self.repo, name)

    # The diagnostics of each of `names`, by name, once all have come.
    def collect(self, names):
        want = {self.uri(n): n for n in names}
        got = {}
        while len(got) < len(want):
            message = receive(self.proc)
            if message.get("method") == "window/showMessage":
                self.shown.append(message["params"]["message"])
            if message.get("method") == "textDocument/publishDiagnostics":
                uri = message["params"]["uri"]
                if uri in want:
                    got[want[uri]] = message["params"]["diagnostics"]
        return got

    def open_all(self, names):
        got = {}
        for n in names:
            with open(os.path.join(self.repo, n)) as f:
                text = f.read()
            send(self.proc, {"jsonrpc": "2.0", "method": "textDocument/didOpen",
                             "params": {"textDocument": {"uri": self.uri(n),
                                                         "languageId": "typescript",
                                                         "version": 1, "text": text}}})
            got.update(self.collect([n]))
        return got

    def save(self, name, names):
        send(self.proc, {"jsonrpc": "2.0", "method": "textDocument/didSave",
                         "params": {"textDocument": {"uri": self.uri(name)}}})
        return self.collect(names)

    def close(self):
        send(self.proc, {"jsonrpc": "2.0", "id": 2, "method": "shutdown"})
        send(self.proc, {"jsonrpc": "2.0", "method": "exit"})
        self.proc.wait(timeout=30)


# The guard's recorded answer once a pass that began after `saved_at` (ms) has recorded it; the
# request file asks the guard to record a quiet pass too.
def guard_answer_after(repo, saved_at):
    folder = os.path.join(repo, ".graph/guard")
    with open(os.path.join(folder, ".request-writing"), "w") as f:
        f.write(str(saved_at + 1))
    os.replace(os.path.join(folder, ".request-writing"), os.path.join(folder, "request"))
    deadline = time.time() + 60
    while time.time() < deadline:
        try:
            with open(os.path.join(folder, "findings.json")) as f:
                record = json.load(f)
            if record["seenUpTo"] > saved_at:
                return record["answer"]
        except (OSError, ValueError, KeyError):
            pass
        time.sleep(0.02)
    raise SystemExit("the guard recorded no pass after the save")


def cold_diagnostics(binary, repo, cold, names):
    shutil.rmtree(cold, ignore_errors=True)
    shutil.copytree(repo, cold, ignore=shutil.ignore_patterns(".graph", ".git"))
    subprocess.run([binary, "cruise", "-T", "json", "-f", ".graph/cruise.json", "."], cwd=cold,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    server = Server(binary, cold)
    got = server.open_all(names)
    server.close()
    return got


def main():
    binary, repo, cold, saves, seed = sys.argv[1:6]
    guard = sys.argv[6:7] == ["guard"]
    repo, cold = os.path.abspath(repo), os.path.abspath(cold)
    rng = random.Random(int(seed))
    names = sorted(os.path.relpath(os.path.join(d, f), repo)
                   for d, _, files in os.walk(os.path.join(repo, "src")) for f in files
                   if f.endswith(".ts"))
    server = Server(binary, repo)
    server.open_all(names)
    for k in range(int(saves)):
        name = rng.choice(names)
        others = [n for n in names if n != name]
        lines = []
        targets = rng.sample(others, rng.randint(0, min(3, len(others))))
        for i, target in enumerate(targets):
            spec = os.path.relpath(os.path.join(repo, target[:-3]), os.path.dirname(
                os.path.join(repo, name)))
            if not spec.startswith("."):
                spec = "./" + spec
            lines.append(f"import {{ v as v{i} }} from '{spec}';")
        # Each import is used, so the compiled view keeps it.
        lines.append(f"export const v = [{k}{''.join(f', v{i}' for i in range(len(targets)))}];")
        saving = os.path.join(os.path.dirname(repo), ".lsp-saving")
        with open(saving, "w") as f:
            f.write("\n".join(lines) + "\n")
        os.replace(saving, os.path.join(repo, name))
        saved_at = int(time.time() * 1000)
        warm = server.save(name, names)
        want = cold_diagnostics(binary, repo, cold, names)
        if guard:
            answer = guard_answer_after(repo, saved_at)
            hook = subprocess.run([binary, "cruise", "--output-type", "agent", "--from-hook", "."],
                                  cwd=cold, input=b"{}", stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL).stdout.decode()
            if answer != hook:
                print(f"save {k} of {name}: the guard's answer differs from the hook's cruise:\n"
                      f"  guard {answer[:300]}\n  cold {hook[:300]}")
                sys.exit(1)
        for n in names:
            if warm[n] != want[n]:
                print(f"save {k} of {name}: the diagnostics of {n} differ from a cold server's:\n"
                      f"  warm {json.dumps(warm[n])}\n  cold {json.dumps(want[n])}")
                sys.exit(1)
    server.close()
    if server.shown:
        print("the server showed: " + " | ".join(server.shown))
        sys.exit(1)


if __name__ == "__main__":
    main()
