"""Reads a CI file adopt wrote as its runner reads it (PyYAML, YAML 1.1 as GitHub and Azure take
it) and checks what a fresh clone needs: the version of archwarden pinned to its tag, the built
program kept in the cache under that version and saved even when the gate fails, time for a
cold build, the trigger on the repository's branch, and the .NET SDK set up and the code built
before the gate when the configuration reads .NET.
Usage: ci_file_check.py FILE github|azure VERSION BRANCH SDK|-   (exit 1 with the reasons)"""
import sys
import yaml

path, system, version, branch, sdk = sys.argv[1:6]
doc = yaml.safe_load(open(path, encoding="utf-8"))
faults = []


def check(ok, text):
    if not ok:
        faults.append(text)


def index_of(steps, test):
    return next((i for i, s in enumerate(steps) if test(s)), -1)


def dotnet_steps(steps, gate, setup, version_key):
    sdk_at = index_of(steps, lambda s: s.get(setup[0], "").startswith(setup[1]))
    build_at = index_of(steps, lambda s: str(s.get(setup[2], "")).startswith("dotnet build"))
    if sdk == "-":
        check(sdk_at < 0 and build_at < 0, "a .NET step without .NET")
        return
    check(0 <= sdk_at < build_at < gate, f"no SDK set-up and dotnet build before the gate: {sdk_at} {build_at} {gate}")
    if sdk_at >= 0:
        check(str(steps[sdk_at][version_key[0]][version_key[1]]) == sdk, f"the SDK is not {sdk}")


if system == "github":
    on = doc.get("on", doc.get(True))  # YAML 1.1 reads a bare `on` as true
    check(on["push"]["branches"] == [branch], f"push runs on {on['push']['branches']}, not {branch}")
    check("pull_request" in on, "no pull_request trigger")
    job = doc["jobs"]["archwarden"]
    steps = job["steps"]
    check(job["timeout-minutes"] >= 60, "the job has no time for a cold build")
    key_at = index_of(steps, lambda s: "GITHUB_OUTPUT" in s.get("run", ""))
    restore = index_of(steps, lambda s: s.get("uses", "").startswith("actions/cache/restore@"))
    build = index_of(steps, lambda s: "git clone" in s.get("run", ""))
    save = index_of(steps, lambda s: s.get("uses", "").startswith("actions/cache/save@"))
    install = index_of(steps, lambda s: "GITHUB_PATH" in s.get("run", ""))
    gate = index_of(steps, lambda s: s.get("run", "").startswith("archwarden cruise"))
    check(0 <= key_at < restore < build < save < install < gate == len(steps) - 1,
          f"the steps are out of order: {key_at} {restore} {build} {save} {install} {gate}")
    if min(key_at, restore, build, save, install, gate) >= 0:
        check(f"archwarden-{version}-" in steps[key_at]["run"], "the cache key has no version")
        cached = steps[restore]["with"]["path"]
        check(version in cached, "the cached folder has no version")
        check(steps[save]["with"] == steps[restore]["with"], "save and restore differ")
        for at in (build, save):
            check(steps[at].get("if") == "steps.archwarden-cache.outputs.cache-hit != 'true'",
                  f"step {at} runs on a cache hit")
        check(f"--branch v{version} " in steps[build]["run"], "the clone is not pinned")
        check(steps[build].get("timeout-minutes", 0) >= 60, "the build step has no time")
        check(f"-o {cached}/archwarden " in steps[build]["run"], "the build does not fill the cache")
        check(cached.replace("~", "$HOME") in steps[install]["run"], "PATH misses the cached program")
        check(steps[gate].get("timeout-minutes") == 10, "the gate has no time limit of its own")
    dotnet_steps(steps, gate, ("uses", "actions/setup-dotnet@", "run"), ("with", "dotnet-version"))
else:
    check(doc["trigger"]["branches"]["include"] == [branch], f"the trigger is not {branch}")
    jobs = {j.get("job"): j for j in doc.get("jobs", [])}
    built, gate_job = jobs.get("build_archwarden"), jobs.get("archwarden")
    check(built is not None and gate_job is not None, f"jobs: {list(jobs)}")
    if built and gate_job:
        check(built["timeoutInMinutes"] >= 60, "the build job has no time for a cold build")
        check(gate_job.get("dependsOn") == "build_archwarden", "the gate does not wait for the build")
        caches = [next((s for s in j["steps"] if s.get("task") == "Cache@2"), None) for j in (built, gate_job)]
        check(None not in caches and caches[0]["inputs"] == caches[1]["inputs"], "the jobs' caches differ")
        if caches[0]:
            check(f'"{version}"' in caches[0]["inputs"]["key"], "the cache key has no version")
        clone = next((s for s in built["steps"] if "git clone" in s.get("script", "")), {})
        check(f"--branch v{version} " in clone.get("script", ""), "the clone is not pinned")
        check(clone.get("condition") == "ne(variables.ARCHWARDEN_CACHED, 'true')", "the build runs on a cache hit")
        steps = gate_job["steps"]
        install = index_of(steps, lambda s: "task.prependpath" in s.get("script", ""))
        gate = index_of(steps, lambda s: "archwarden cruise" in s.get("script", ""))
        check(0 <= install < gate == len(steps) - 1, f"the gate steps are out of order: {install} {gate}")
        if install >= 0 and caches[1]:
            check(caches[1]["inputs"]["path"] in steps[install]["script"], "PATH misses the cached program")
        check(steps[gate].get("timeoutInMinutes") == 10, "the gate has no time limit of its own")
        dotnet_steps(steps, gate, ("task", "UseDotNet@", "script"), ("inputs", "version"))
if faults:
    print(f"{path}: " + "; ".join(faults))
    sys.exit(1)
