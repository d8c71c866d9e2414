#!/usr/bin/env python3
"""Compares the cycles of two `-T json` results of one tree, for bench/cycle_scale.sh.

Usage: cycle_check.py <before.json> <after.json>

Checks that every cycle of the second is a real cycle through its dependency: it starts at the
dependency's target and ends at its source, each step is a dependency of the step before it
(the first one on that module, whose types the step carries) and no module comes twice. Counts
the cycles of the second that are shorter, as long or longer than the first's for the same
dependency, with the largest excess, and says whether the modules are the same once the cycles
are left out. Exits non-zero when a cycle is not real or the modules differ.
"""
import json
import sys


def main():
    before = json.load(open(sys.argv[1]))
    after = json.load(open(sys.argv[2]))
    first_types = {}
    for m in after["modules"]:
        for d in m.get("dependencies", []):
            first_types.setdefault((m["source"], d["resolved"]), d["dependencyTypes"])
    bad = []
    shorter = same = longer = 0
    excess = []
    total_before = total_after = 0
    old = {m["source"]: m for m in before["modules"]}
    for m in after["modules"]:
        source = m["source"]
        for k, d in enumerate(m.get("dependencies", [])):
            cycle = d.get("cycle")
            if not d.get("circular"):
                continue
            names = [step["name"] for step in cycle]
            if names[0] != d["resolved"] or names[-1] != source or len(set(names)) != len(names):
                bad.append((source, d["resolved"], "ends or repeats"))
                continue
            prev = source
            for step in cycle:
                if first_types.get((prev, step["name"])) != step["dependencyTypes"]:
                    bad.append((source, d["resolved"], f"no step {prev} -> {step['name']}"))
                    break
                prev = step["name"]
            then = old[source]["dependencies"][k].get("cycle") or []
            total_before += len(then)
            total_after += len(cycle)
            if len(cycle) < len(then):
                shorter += 1
            elif len(cycle) == len(then):
                same += 1
            else:
                longer += 1
                excess.append(len(cycle) - len(then))

    def without_cycles(doc):
        mods = json.loads(json.dumps(doc["modules"]))
        for m in mods:
            for d in m.get("dependencies", []):
                d.pop("cycle", None)
        return mods

    modules_same = without_cycles(before) == without_cycles(after)
    print(f"cycles checked: {shorter + same + longer}, not real: {len(bad)}")
    print(f"against the first: shorter {shorter}, as long {same}, longer {longer}"
          + (f" (by at most {max(excess)}, on average {sum(excess) / len(excess):.2f})"
             if excess else ""))
    print(f"steps in all cycles: {total_before} before, {total_after} after")
    print(f"violations: {len(before['summary']['violations'])} before, "
          f"{len(after['summary']['violations'])} after")
    print(f"modules the same apart from their cycles: {'yes' if modules_same else 'no'}")
    for b in bad[:5]:
        print("not real:", *b)
    sys.exit(0 if not bad and modules_same else 1)


if __name__ == "__main__":
    main()
