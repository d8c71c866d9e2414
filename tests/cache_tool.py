#!/usr/bin/env python3
"""Helpers of the cache end-to-end checks: a generated TypeScript repository, random edits,
damage done to one cache file, and an oracle that recomputes every digest the cache names.

  cache_tool.py generate DIR SEED FILES     a repository of FILES modules with rules
  cache_tool.py step DIR SEED               one random change; prints what it did
  cache_tool.py damage FILE HOW             flip, cut, junk, json, delete, tail, deep, member,
                                            record, older
  cache_tool.py oracle CACHE_FOLDER ROOT    recompute the digests; exit 1 on a mismatch
"""
import hashlib
import json
import os
import random
import shutil
import sys
import zlib


def sha(data):
    return "sha256:" + hashlib.sha256(data).hexdigest()


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def module_text(rng, index, count, root):
    lines = []
    used = []
    for _ in range(rng.randint(0, 3)):
        target = rng.randrange(count)
        if target != index and target not in used:
            used.append(target)
            lines.append(f'import {{ v{target} }} from "{path_to(index, target)}";')
    values = "".join(f"v{t}, " for t in used)
    # Now and then a package of node_modules, or a helper above the root (which may be missing).
    if rng.random() < 0.2:
        k = rng.randrange(PACKAGES)
        lines.append(f'import p{k} from "pkg{k}";')
        values += f"p{k}, "
    if rng.random() < 0.1:
        k = rng.randrange(PACKAGES)
        up = "../" * (folder_of(index).count("/") + 2)
        lines.append(f'import {{ h{k} }} from "{up}{os.path.basename(root)}-above/h{k}";')
        values += f"h{k}, "
    lines.append(f"export const v{index} = [{values}{rng.randint(0, 999)}];")
    return "\n".join(lines) + "\n"


# The packages of node_modules (gitignored), and the siblings of the root that hold the helpers
# above it and the packages moved out by hand.
PACKAGES = 3


def above_folder(root):
    return os.path.join(os.path.dirname(os.path.abspath(root)), os.path.basename(root) + "-above")


def away_folder(root):
    return os.path.join(os.path.dirname(os.path.abspath(root)), os.path.basename(root) + "-away")


def folder_of(index):
    return ["src/app", "src/core", "lib", "src/ui"][index % 4]


def path_to(source, target):
    src_folder, dst_folder = folder_of(source), folder_of(target)
    up = os.path.relpath(dst_folder, src_folder)
    rel = f"m{target}" if up == "." else f"{up}/m{target}"
    return rel if rel.startswith(".") else "./" + rel


def generate(root, seed, count):
    rng = random.Random(seed)
    for i in range(count):
        folder = os.path.join(root, folder_of(i))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"m{i}.ts"), "w") as f:
            f.write(module_text(rng, i, count, root))
    for k in range(PACKAGES):
        package = os.path.join(root, "node_modules", f"pkg{k}")
        os.makedirs(package, exist_ok=True)
        with open(os.path.join(package, "package.json"), "w") as f:
            f.write(f'{{"name": "pkg{k}", "main": "index.js"}}\n')
        with open(os.path.join(package, "index.js"), "w") as f:
            f.write(f"module.exports = {k};\n")
    with open(os.path.join(root, ".gitignore"), "w") as f:
        f.write("node_modules/\ngen/\n")
    with open(os.path.join(root, "budget.json"), "w") as f:
        f.write('{"ceiling": 40}\n')
    with open(os.path.join(root, "archwarden.yaml"), "w") as f:
        f.write(
            "rules:\n  dependencies:\n    forbidden:\n"
            "      - name: core-not-to-ui\n        severity: error\n"
            '        from: { path: "^src/core" }\n        to: { path: "^src/ui" }\n'
            "      - name: lib-not-to-src\n        severity: warn\n"
            '        from: { path: "^lib" }\n        to: { path: "^src" }\n'
            "      - name: not-to-unresolvable\n        severity: error\n"
            "        from: {}\n        to: { couldNotResolve: true }\n"
            "  ratchets:\n"
            "    - name: app-to-lib\n      budget: budget.json\n"
            '      from: { path: "^src/app" }\n      to: { path: "^lib" }\n'
            "options:\n  knownViolations:\n"
            '    - { from: "src/core/m1.ts", to: "src/ui/m3.ts", rule: { name: core-not-to-ui } }\n'
        )


def sources(root):
    out = []
    for folder, _, files in os.walk(root):
        if ".git" in folder or ".graph" in folder or "node_modules" in folder:
            continue
        for name in files:
            if name.endswith(".ts"):
                out.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(out)


def step(root, seed):
    rng = random.Random(seed)
    files = sources(root)
    count = 10_000
    kind = rng.choice(["edit", "edit", "add", "delete", "rename", "touch", "config", "budget",
                       "above", "package", "package", "ignored"])
    if kind == "edit" or (kind in ("delete", "rename") and len(files) < 5):
        path = rng.choice(files)
        index = int(os.path.basename(path)[1:-3])
        with open(os.path.join(root, path), "w") as f:
            f.write(module_text(rng, index, len(files), root))
        return f"edit {path}"
    if kind == "add":
        index = count + seed % 100_000
        path = os.path.join(folder_of(index), f"m{index}.ts")
        with open(os.path.join(root, path), "w") as f:
            f.write(module_text(rng, index, len(files), root))
        return f"add {path}"
    if kind == "delete":
        path = rng.choice(files)
        os.remove(os.path.join(root, path))
        return f"delete {path}"
    if kind == "rename":
        path = rng.choice(files)
        index = int(os.path.basename(path)[1:-3])
        new = os.path.join(folder_of(index + 1), f"m{index + 20_000 + seed % 1000}.ts")
        os.rename(os.path.join(root, path), os.path.join(root, new))
        return f"rename {path} {new}"
    if kind == "touch":
        path = rng.choice(files)
        os.utime(os.path.join(root, path))
        return f"touch {path}"
    if kind == "above":
        # A helper above the root appears or goes.
        path = os.path.join(above_folder(root), f"h{rng.randrange(PACKAGES)}.ts")
        if os.path.exists(path):
            os.remove(path)
            return f"above: remove {path}"
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(f"export const {os.path.basename(path)[:-3]} = 1;\n")
        return f"above: add {path}"
    if kind == "ignored":
        # A folder git ignores made with a folder and a source in it, or removed: git lists
        # neither, and the folder it appears in was walked.
        folder = os.path.join(root, rng.choice(["src/app", "src/core", "lib", "src/ui"]), "gen")
        if os.path.isdir(folder):
            shutil.rmtree(folder)
            return f"ignored: remove {os.path.relpath(folder, root)}"
        deep = os.path.join(folder, "deep")
        os.makedirs(deep)
        target = os.path.relpath(os.path.join(root, "src", "app", "m0"), deep)
        with open(os.path.join(deep, f"m{30_000 + seed % 1000}.ts"), "w") as f:
            f.write(f'import {{ v0 }} from "{target}";\nexport const g = v0;\n')
        return f"ignored: add {os.path.relpath(deep, root)}"
    if kind == "package":
        # A package moved out of node_modules or back by hand: no state file changes.
        # One moved out earlier comes back more often than not.
        away = sorted(os.listdir(away_folder(root))) if os.path.isdir(away_folder(root)) else []
        here = sorted(os.listdir(os.path.join(root, "node_modules")))
        if away and (not here or rng.random() < 0.6):
            name = rng.choice(away)
            os.rename(os.path.join(away_folder(root), name),
                      os.path.join(root, "node_modules", name))
            return f"package: move {name} back"
        name = rng.choice(here)
        os.makedirs(away_folder(root), exist_ok=True)
        os.rename(os.path.join(root, "node_modules", name), os.path.join(away_folder(root), name))
        return f"package: move {name} out"
    if kind == "config":
        with open(os.path.join(root, "archwarden.yaml"), "a") as f:
            f.write(f"# {seed}\n")
        return "config"
    with open(os.path.join(root, "budget.json"), "w") as f:
        f.write(f'{{"ceiling": {rng.randint(0, 60)}}}\n')
    return "budget"


def damage(path, how):
    data = open(path, "rb").read() if os.path.exists(path) else b""
    if how == "flip":
        middle = len(data) // 2
        data = data[:middle] + bytes([data[middle] ^ 0x01]) + data[middle + 1:]
    elif how == "cut":
        data = data[: len(data) // 2]
    elif how == "junk":
        data = data + b"\n{junk"
    elif how == "json":
        data = b'{"other": [1, 2, 3]}'
    elif how == "delete":
        os.remove(path)
        return
    elif how == "tail":
        # rendered.json with its error count lowered: the gate would pass.
        entry = json.loads(data)
        entry["tail"]["error"] = 0
        data = compact(entry).encode()
    elif how == "deep":
        # An evaluation body 130 arrays deep, named and pointed at with a matching digest.
        folder = os.path.dirname(path)
        body = b"[" * 130 + b"]" * 130
        digest = sha(body)
        name = "evaluated-" + digest[7:23] + ".json"
        open(os.path.join(folder, name), "wb").write(body)
        pointer = json.load(open(os.path.join(folder, "evaluated.json")))
        with open(os.path.join(folder, "evaluated.json"), "w") as f:
            f.write('{\n  "key": %s,\n  "digest": %s\n}\n' % (json.dumps(pointer["key"]),
                                                           json.dumps(digest)))
        return
    elif how == "member":
        # The evaluation body with its code layer's first member made one that does not read,
        # named and pointed at with a matching digest.
        folder = os.path.dirname(path)
        verdict = json.loads(data)
        verdict["document"]["code"]["members"][0] = {"name": 1}
        body = compact(verdict).encode()
        digest = sha(body)
        os.remove(path)
        open(os.path.join(folder, "evaluated-" + digest[7:23] + ".json"), "wb").write(body)
        pointer = json.load(open(os.path.join(folder, "evaluated.json")))
        with open(os.path.join(folder, "evaluated.json"), "w") as f:
            f.write('{\n  "key": %s,\n  "digest": %s\n}\n' % (json.dumps(pointer["key"]),
                                                           json.dumps(digest)))
        return
    elif how in ("record", "older"):
        # The kept extraction with the first TypeScript state's code record made junk (record),
        # or with no state telling how its unresolved imports were written, as older writers
        # left it (older); named, and pointed at by the manifest, with matching digests.
        folder = os.path.dirname(path)
        parts, states = data.split(b"\n", 1)
        states = json.loads(states)
        if how == "record":
            first = sorted(states["typescript"])[0]
            states["typescript"][first]["code"] = "junk"
        else:
            dropped = [s.pop("unresolved") for s in states["typescript"].values()
                       if "unresolved" in s]
            if not dropped:
                sys.exit("no state tells of an unresolved import")
        body = parts + b"\n" + compact(states).encode()
        digest = sha(body)
        os.remove(path)
        open(os.path.join(folder, "extraction-" + digest[7:23] + ".json"), "wb").write(body)
        manifest = json.load(open(os.path.join(folder, "manifest.json")))
        manifest["extraction"] = digest
        manifest["digest"] = manifest_digest(manifest)
        with open(os.path.join(folder, "manifest.json"), "w") as f:
            json.dump(manifest, f, indent=2)
            f.write("\n")
        return
    open(path, "wb").write(data)


def manifest_digest(manifest):
    """The digest a manifest records: of its other values in their compact JSON."""
    return sha(compact({k: v for k, v in manifest.items() if k != "digest"}).encode())


def own_entries(folder, base, cache):
    """The entries a run makes in a folder itself: .graph in the base folder, and the first step
    down to the cache folder."""
    folder, base, cache = (os.path.realpath(p) for p in (folder, base, cache))
    out = {".graph"} if folder == base else set()
    rest = os.path.relpath(cache, folder)
    if rest != "." and rest != ".." and not rest.startswith(".." + os.sep):
        out.add(rest.split(os.sep)[0])
    return out


def listing_digest(folder, left_out=()):
    names = []
    for entry in os.scandir(folder):
        if entry.name not in left_out:
            names.append(entry.name + ("/" if entry.is_dir(follow_symlinks=False) else ""))
    return sha("\n".join(sorted(names)).encode())


def oracle(cache, root):
    problems = []
    manifest = json.load(open(os.path.join(cache, "manifest.json")))
    extraction = manifest["extraction"]
    if manifest.get("digest") != manifest_digest(manifest):
        problems.append(f"the manifest records {manifest.get('digest')}, not its values' digest")
    names = [n for n in os.listdir(cache) if n.startswith("extraction-")]
    if len(names) != 1:
        problems.append(f"extraction files: {names}")
    for name in names:
        stored = open(os.path.join(cache, name), "rb").read()
        if sha(stored) != extraction or name[11:27] != extraction[7:23]:
            problems.append(f"{name} does not match the manifest's extraction {extraction}")
        plain = zlib.decompress(stored) if name.endswith(".z") else stored
        parts, states = plain.split(b"\n", 1)
        parts, states = json.loads(parts), json.loads(states)
        # A TypeScript code layer kept in the states is marked in the parts, and its entry
        # there holds no "code".
        in_states = parts.pop("typescriptCodeInStates", False)
        if in_states is not False and (in_states is not True or "code" in parts.get("typescript", {"code": 0})):
            problems.append(f"typescriptCodeInStates {in_states} beside {list(parts.get('typescript', {}))}")
        # An extraction kept for runs that read no code layer is marked so in the parts, and no
        # TypeScript part or state holds code.
        unread = parts.pop("typescriptCodeUnread", False)
        if unread is not False:
            ts_states = states.get("typescript", {})
            if unread is not True or in_states is not False or "code" in parts.get("typescript", {}) or any(
                    "code" in s for s in ts_states.values()):
                problems.append(f"typescriptCodeUnread {unread} beside a code layer")
        if list(parts) != list(states):
            problems.append(f"parts {list(parts)} and states {list(states)} differ")
    for path, state in manifest["inputs"].items():
        full = os.path.join(root, path.rstrip("/"))
        if state in ("absent", "sha256:unsettled"):
            continue
        want = (listing_digest(full, own_entries(full, root, cache)) if path.endswith("/") else
                sha(open(full, "rb").read()))
        if want != state:
            problems.append(f"input {path}: {state} but the file gives {want}")
    if os.path.exists(os.path.join(cache, "evaluated.json")):
        pointer = json.load(open(os.path.join(cache, "evaluated.json")))
        bodies = [n for n in os.listdir(cache) if n.startswith("evaluated-")]
        if len(bodies) != 1:
            problems.append(f"evaluation bodies: {bodies}")
        for name in bodies:
            stored = open(os.path.join(cache, name), "rb").read()
            if sha(stored) != pointer["digest"]:
                problems.append(f"{name} does not match the pointer's digest")
            verdict = json.loads(zlib.decompress(stored) if name.endswith(".z") else stored)
            if list(verdict) != ["document", "expired", "vacuous", "ratchets", "warnings"]:
                problems.append(f"{name} keys {list(verdict)}")
    if os.path.exists(os.path.join(cache, "rendered.json")):
        entry = json.load(open(os.path.join(cache, "rendered.json")))
        text = open(os.path.join(cache, "rendered.out"), "rb").read()
        want = sha(text + b"\n" + compact(entry["tail"]).encode())
        if want != entry["digest"]:
            problems.append(f"rendered.json digest {entry['digest']}, report and tail give {want}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "generate":
        generate(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    elif command == "step":
        print(step(sys.argv[2], int(sys.argv[3])))
    elif command == "damage":
        damage(sys.argv[2], sys.argv[3])
    elif command == "oracle":
        sys.exit(oracle(sys.argv[2], sys.argv[3]))
