#!/usr/bin/env python3
"""Times `archwarden serve --lsp` from a save to the diagnostics it publishes for bench/warm_serve.sh.

Usage: lsp_save_timer.py <archwarden> <repository> <file relative to it> [saves, default 5]
                         [import|comment, default import] [seconds between saves, default 0]

Opens the file, then saves it (an import of a package that is not installed added, then taken
away again, so every save changes the graph; or, with `comment`, a comment line added and taken
away, which changes no graph) and sends didSave, each time waiting for the publishDiagnostics of
that file; prints the milliseconds of each save, one per line. With a pause between saves past
the server's quiet delay (one second), each save meets the cache store that the one before left
for a quiet moment.
"""
import json
import os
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


def wait_diagnostics(proc, uri):
    while True:
        message = receive(proc)
        if message.get("method") == "textDocument/publishDiagnostics" and \
                message["params"]["uri"] == uri:
            return message


def main():
    binary, repo, name = sys.argv[1:4]
    saves = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    kind = sys.argv[5] if len(sys.argv) > 5 else "import"
    added = "// lsp-edit-{}\n" if kind == "comment" else "import 'lsp-edit-{}';\n"
    gap = float(sys.argv[6]) if len(sys.argv) > 6 else 0.0
    repo = os.path.abspath(repo)
    path = os.path.join(repo, name)
    uri = "file://" + path
    proc = subprocess.Popen([binary, "serve", "--lsp"], cwd=repo, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    send(proc, {"jsonrpc": "2.0", "id": 1, "method": "initialize",
                "params": {"rootUri": "file://" + repo, "capabilities": {}}})
    while receive(proc).get("id") != 1:
        pass
    send(proc, {"jsonrpc": "2.0", "method": "initialized", "params": {}})
    with open(path) as f:
        text = f.read()
    send(proc, {"jsonrpc": "2.0", "method": "textDocument/didOpen",
                "params": {"textDocument": {"uri": uri, "languageId": "typescript",
                                            "version": 1, "text": text}}})
    wait_diagnostics(proc, uri)
    for k in range(saves):
        if k > 0 and gap > 0:
            time.sleep(gap)
        # Saved as editors save: written beside the tree, then renamed into place.
        saving = os.path.join(os.path.dirname(repo), ".lsp-saving")
        with open(saving, "w") as f:
            f.write(added.format(k) + text if k % 2 == 0 else text)
        os.replace(saving, path)
        start = time.monotonic()
        send(proc, {"jsonrpc": "2.0", "method": "textDocument/didSave",
                    "params": {"textDocument": {"uri": uri}}})
        wait_diagnostics(proc, uri)
        print(round((time.monotonic() - start) * 1000))
    send(proc, {"jsonrpc": "2.0", "id": 2, "method": "shutdown"})
    send(proc, {"jsonrpc": "2.0", "method": "exit"})
    proc.wait(timeout=30)


if __name__ == "__main__":
    main()
