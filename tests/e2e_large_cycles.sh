#!/usr/bin/env bash
# Cycles on a large strongly connected component through the binary: 1,600 TypeScript modules in
# blocks of 100 over four layers, each importing earlier modules of its block (one import in
# five type-only) and a module of the layer below, and now and then one of the layer above, so
# that most dependencies are circular and their ways back are too long for every search to run
# to its end. Rows, each checked on the `-T json` output:
#   real      every circular dependency's cycle starts at its target, ends at its source, steps
#             along dependencies (carrying the types of the first one on each module) and
#             passes no module twice
#   cores     one core writes the same bytes as all
#   saved     the result read back with --graph has the same modules and violations
#   via       the `via` rule flags exactly the circular dependencies whose cycle passes block 3
#   via-only  the `viaOnly` rule flags exactly the dependencies that some cycle without a
#             type-only step passes through (not only the recorded one), and each of its
#             violations names such a cycle
#   pinned    every cycle is the one the searches have chosen all along (a digest of them all),
#             so a faster search that chose other ways back would show here; a change meant to
#             choose others writes the digest anew
. "$(dirname "$0")/e2e_common.sh"
export SOURCE_DATE_EPOCH=1700000000 NO_COLOR=1
command -v taskset >/dev/null || { echo "FAIL: taskset is missing" >&2; exit 1; }
command -v python3 >/dev/null || { echo "FAIL: python3 is missing" >&2; exit 1; }

repo=$work/repo
mkdir -p "$repo"
python3 - "$repo" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(7)
count = 1600
for i in range(count):
    block, at = divmod(i, 100)
    local = sorted({block * 100 + rng.randrange(at) for _ in range(2)}) if at > 0 else []
    other = []
    if block % 4 != 3 and (block + 1) * 100 < count:
        other.append((block + 1) * 100 + rng.randrange(100))
    if block % 4 != 0 and i % 7 == 3:
        other.append((block - 1) * 100 + rng.randrange(100))
    lines = []
    for j in local:
        kind = "import type" if j % 5 == 0 else "import"
        lines.append(f"{kind} {{ v{j} }} from './m{j}';")
    for j in other:
        lines.append(f"import {{ v{j} }} from '../b{j // 100:02d}/m{j}';")
    folder = os.path.join(root, "src", f"b{block:02d}")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f"m{i}.ts"), "w") as f:
        f.write("\n".join(lines) + f"\nexport const v{i} = {i};\n")
PY
echo '{"name": "large-cycles", "private": true}' >"$repo/package.json"
cat >"$repo/archwarden.yaml" <<'YAML'
forbidden:
  - name: no-circular
    severity: warn
    from: {}
    to: { circular: true }
  - name: no-circular-via
    severity: info
    from: {}
    to: { circular: true, via: { path: "/b03/" } }
  - name: no-circular-via-only
    severity: error
    from: {}
    to: { circular: true, viaOnly: { dependencyTypesNot: [type-only] } }
options:
  tsPreCompilationDeps: true
YAML

one_core=$(taskset -pc $$ | sed 's/.*: *//; s/[-,].*//')
(cd "$repo" && "$bin" cruise src -T json >"$work/all.json" 2>"$err")
(cd "$repo" && taskset -c "$one_core" "$bin" cruise src -T json >"$work/one.json" 2>/dev/null)
(cd "$repo" && "$bin" cruise --graph "$work/all.json" -T json >"$work/saved.json" 2>/dev/null)
[ -s "$work/all.json" ] || fail "no output: $(head -3 "$err")"
cmp -s "$work/all.json" "$work/one.json" || fail "cores: one core differs from all"

python3 - "$work/all.json" "$work/saved.json" >"$out" <<'PY' || fail "$(cat "$out")"
import hashlib, json, re, sys
doc = json.load(open(sys.argv[1]))
saved = json.load(open(sys.argv[2]))
problems = []
if saved["modules"] != doc["modules"] or saved["summary"]["violations"] != doc["summary"]["violations"]:
    problems.append("saved: the modules or violations read back differ")
first = {}
for m in doc["modules"]:
    for d in m["dependencies"]:
        first.setdefault((m["source"], d["resolved"]), d["dependencyTypes"])
circular = {}
for m in doc["modules"]:
    for d in m["dependencies"]:
        if not d.get("circular"):
            continue
        cycle = d["cycle"]
        names = [s["name"] for s in cycle]
        circular[(m["source"], d["resolved"])] = cycle
        if names[0] != d["resolved"] or names[-1] != m["source"] or len(set(names)) != len(names):
            problems.append(f"real: {m['source']} -> {d['resolved']}: ends or repeats")
            continue
        before = m["source"]
        for s in cycle:
            if first.get((before, s["name"])) != s["dependencyTypes"]:
                problems.append(f"real: {m['source']} -> {d['resolved']}: no step {before} -> {s['name']}")
                break
            before = s["name"]
if len(circular) < 1000:
    problems.append(f"real: only {len(circular)} circular dependencies")
wanted = {
    "via": ("no-circular-via", lambda c: any(re.search("/b03/", s["name"]) for s in c)),
}
# via-only: a dependency that is no type-only import is flagged when its target reaches its
# source along imports that are none either.
values = {}
for m in doc["modules"]:
    for d in m["dependencies"]:
        if "type-only" not in d["dependencyTypes"]:
            values.setdefault(m["source"], []).append(d["resolved"])
def reaches(start, goal):
    seen, todo = {start}, [start]
    while todo:
        at = todo.pop()
        if at == goal:
            return True
        for to in values.get(at, []):
            if to not in seen:
                seen.add(to)
                todo.append(to)
    return False
expected = {(m["source"], d["resolved"]) for m in doc["modules"] for d in m["dependencies"]
            if d.get("circular") and "type-only" not in d["dependencyTypes"]
            and reaches(d["resolved"], m["source"])}
flagged = {(m["source"], d["resolved"]) for m in doc["modules"] for d in m["dependencies"]
           if any(r["name"] == "no-circular-via-only" for r in d.get("rules", []))}
if not expected:
    problems.append("via-only: no dependency to flag")
if flagged != expected:
    problems.append(f"via-only: {len(flagged - expected)} flagged wrongly, "
                    f"{len(expected - flagged)} missed")
if not any(v["cycle"] != circular.get((v["from"], v["to"])) for v in doc["summary"]["violations"]
           if v["rule"]["name"] == "no-circular-via-only"):
    problems.append("via-only: no violation where the recorded cycle passes a type-only import")
for v in doc["summary"]["violations"]:
    if v["rule"]["name"] != "no-circular-via-only":
        continue
    names = [s["name"] for s in v["cycle"]]
    before, broken = v["from"], names[0] != v["to"] or names[-1] != v["from"]
    for s in v["cycle"]:
        broken = broken or first.get((before, s["name"])) != s["dependencyTypes"] or \
            "type-only" in s["dependencyTypes"]
        before = s["name"]
    if broken or len(set(names)) != len(names):
        problems.append(f"via-only: {v['from']} -> {v['to']}: no cycle of values")
        break
for row, (rule, test) in wanted.items():
    # Violations of one cycle are listed once, so they are compared by their cycles' modules.
    flagged = {frozenset(s["name"] for s in v["cycle"])
               for v in doc["summary"]["violations"] if v["rule"]["name"] == rule}
    expected = {frozenset(s["name"] for s in c) for c in circular.values() if test(c)}
    if not expected:
        problems.append(f"{row}: no dependency to flag")
    if flagged != expected:
        problems.append(f"{row}: {len(flagged - expected)} flagged wrongly, "
                        f"{len(expected - flagged)} missed")
    for v in doc["summary"]["violations"]:
        if v["rule"]["name"] == rule and v["cycle"] != circular.get((v["from"], v["to"])):
            problems.append(f"{row}: {v['from']} -> {v['to']} reports another cycle")
            break
digest = hashlib.sha256()
for m in doc["modules"]:
    for d in m["dependencies"]:
        if d.get("circular"):
            names = " ".join(s["name"] for s in d["cycle"])
            digest.update(f"{m['source']} {d['resolved']}:{names}\n".encode())
if digest.hexdigest() != "d1f71a2f57f8f7d4e154d501462df8c0228daf44c27437d5dc91bd79b6284b39":
    problems.append(f"pinned: the cycles differ (digest {digest.hexdigest()})")
print("\n".join(problems))
sys.exit(1 if problems else 0)
PY

[ "$fails" -eq 0 ] || exit 1
echo "e2e_large_cycles: all passed"
