# The opening every end-to-end script shares; sourced with the script's own arguments, $1 being
# the archwarden binary. It sets `bin`, a temporary `work` folder removed on exit, `out` and
# `err` inside it, the failure count `fails` and `fail <message>`, which adds to it.
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
fails=0
work=$(mktemp -d)
# A keeping that still writes in the folder would make again what the removal took.
trap 'wait_for_keeping "$work"; rm -rf "$work"' EXIT
out=$work/out; err=$work/err
fail() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }
# Resident-memory figures that a test compares are the release build's; the sanitizer build starts
# larger and holds several times as much (its shadow memory, red zones and quarantine) and sets
# the factor and the base. `scaled_kib <KiB>` gives the figure for the build under test.
memory_scale=${AW_MEMORY_SCALE:-1}
memory_base_kib=${AW_MEMORY_BASE_KIB:-0}
scaled_kib() { echo $(($1 * memory_scale + memory_base_kib)); }
# A preload library goes after the sanitizer's runtime, which must come first in the process.
preload_first=${AW_PRELOAD_FIRST:+$AW_PRELOAD_FIRST }
# A query answers first and keeps what it built for the next run afterwards, in a process
# nobody waits for. `wait_for_keeping <folder>` waits (up to 30 s, else fails) until no process
# of $bin works in the folder or below it, so that a check of the kept files sees them whole.
wait_for_keeping() {
  python3 - "$bin" "$1" <<'PY' || fail "a keeping in $1 did not end"
import os, sys, time
exe, folder = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
deadline = time.time() + 30
def busy():
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{pid}/exe") != exe:
                continue
            cwd = os.readlink(f"/proc/{pid}/cwd")
        except OSError:
            continue
        if cwd == folder or cwd.startswith(folder + "/"):
            return True
    return False
while busy():
    if time.time() > deadline:
        sys.exit(1)
    time.sleep(0.02)
PY
}
# guard_confirmed <repository> <label> <guard's standard error>: asks the repository's guard as
# the Stop hook does, with a request naming the time now, and waits (60 s at most) for a record
# that accounts for the disk up to then.
guard_confirmed() {
  local asked i
  asked=$(date +%s%3N)
  printf '%s\n' "$asked" >"$1/.graph/guard/request"
  for i in $(seq 1200); do
    python3 -c 'import json,sys; f=json.load(open(sys.argv[1])); sys.exit(f["seenUpTo"] < int(sys.argv[2]))' \
      "$1/.graph/guard/findings.json" "$asked" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "$2: the guard did not confirm the disk: $(tail -5 "$3")"
  return 1
}
