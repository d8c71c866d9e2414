#!/usr/bin/env bash
# A watching guard reads everything once for each file added, renamed or removed, and once when
# it starts beside a repository with no `.graph` yet: never a second time because the folder it
# read had changed a moment before the read began.
. "$(dirname "$0")/e2e_common.sh"

repo=$work/repo
mkdir -p "$repo/src/util"
for k in $(seq 40); do
  printf 'import { u } from "./util/u%d";\nexport const a%d = u;\n' "$k" "$k" >"$repo/src/a$k.ts"
  printf 'export const u = %d;\n' "$k" >"$repo/src/util/u$k.ts"
done
printf 'forbidden: []\n' >"$repo/archwarden.yaml"

# confirmed <label>: asks the guard as the Stop hook does and waits (60 s at most) for a record
# that accounts for the disk up to then.
confirmed() {
  local asked i
  asked=$(date +%s%3N)
  printf '%s\n' "$asked" >"$repo/.graph/guard/request"
  for i in $(seq 1200); do
    python3 -c 'import json,sys; f=json.load(open(sys.argv[1])); sys.exit(f["seenUpTo"] < int(sys.argv[2]))' \
      "$repo/.graph/guard/findings.json" "$asked" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "$1: the guard did not confirm the disk: $(tail -5 "$work/guard.err")"
  return 1
}
full_reads() { grep -c '^guard: read everything' "$work/guard.err"; }

mkfifo "$work/fifo"
(cd "$repo" && exec "$bin" guard --watch . <"$work/fifo" 2>"$work/guard.err") &
guard_pid=$!
exec 7>"$work/fifo"
for i in $(seq 1200); do
  [ -f "$repo/.graph/guard/findings.json" ] && break
  sleep 0.05
done
confirmed "the start"
# Each row: what is done | the command, run in src/util
while IFS='|' read -r label command; do
  before=$(full_reads)
  (cd "$repo/src/util" && eval "$command")
  confirmed "$label" || continue
  [ "$(full_reads)" = $((before + 1)) ] ||
    fail "$label: $(($(full_reads) - before)) full reads, wanted 1: $(tail -6 "$work/guard.err")"
done <<'ROWS'
a file added|printf 'export const n = 1;\n' >new.ts
a file renamed|mv new.ts renamed.ts
a file removed|rm renamed.ts
ROWS
exec 7>&-
wait "$guard_pid" || fail "the guard exited $?"
grep -F 'changed while it was being read' "$work/guard.err" &&
  fail "a read was begun again: $(cat "$work/guard.err")"
[ "$(full_reads)" = 4 ] || fail "$(full_reads) full reads in all, wanted 4: $(cat "$work/guard.err")"
exit $((fails > 0))
