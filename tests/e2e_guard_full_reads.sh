#!/usr/bin/env bash
# A watching guard takes in a source or a folder of sources added, renamed or removed without
# reading everything: it walks again and reads only the new sources, even those of a folder made
# and filled a moment before it was moved in. A folder that brings a tool file reads everything
# once, as does the start beside a repository with no `.graph` yet: never a second time because
# the folder it read had changed a moment before the read began.
. "$(dirname "$0")/e2e_common.sh"

repo=$work/repo
mkdir -p "$repo/src/util"
for k in $(seq 40); do
  printf 'import { u } from "./util/u%d";\nexport const a%d = u;\n' "$k" "$k" >"$repo/src/a$k.ts"
  printf 'export const u = %d;\n' "$k" >"$repo/src/util/u$k.ts"
done
printf 'forbidden: []\n' >"$repo/archwarden.yaml"

confirmed() { guard_confirmed "$repo" "$1" "$work/guard.err"; }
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
# Each row: what is done | full reads it makes | the files its re-check names, or - | the
# command, run in src/util (a folder is made beside the tree, its stamps set back as those of a
# folder made a while before, and moved in whole)
while IFS='|' read -r label reads checked command; do
  before=$(full_reads)
  (cd "$repo/src/util" && eval "$command")
  confirmed "$label" || continue
  [ "$(full_reads)" = $((before + reads)) ] ||
    fail "$label: $(($(full_reads) - before)) full reads, wanted $reads: $(tail -6 "$work/guard.err")"
  [ "$checked" = - ] || grep -q -F "guard: checked $checked again in " "$work/guard.err" ||
    fail "$label: no re-check of $checked: $(tail -6 "$work/guard.err")"
done <<'ROWS'
a file added|0|src/util/new.ts|printf 'export const n = 1;\n' >new.ts
a file renamed|0|src/util/renamed.ts, src/util/new.ts|mv new.ts renamed.ts
a file removed|0|src/util/renamed.ts|rm renamed.ts
a folder added|0|src/util/new/n.ts|mkdir "$work/new" && printf 'export const n = 1;\n' >"$work/new/n.ts" && touch -d "@$(($(date +%s) - 60))" "$work/new/n.ts" "$work/new" && mv "$work/new" new
a folder renamed|0|src/util/renamed/n.ts, src/util/new/n.ts|mv new renamed
a folder removed|0|src/util/renamed/n.ts|mv renamed "$work/gone"
a folder made and filled just before it is moved in|0|src/util/fresh/deep/f.ts|mkdir -p "$work/fresh/deep" && printf 'export const f = 1;\n' >"$work/fresh/deep/f.ts" && mv "$work/fresh" fresh
an empty folder made|0|src/util/empty/|mkdir empty
a source written into it|0|src/util/empty/e.ts|printf 'export const e = 1;\n' >empty/e.ts
a folder with a package manifest moved in|1|-|mkdir "$work/pkg" && printf '{}\n' >"$work/pkg/package.json" && printf 'export const p = 1;\n' >"$work/pkg/p.ts" && mv "$work/pkg" pkg
ROWS
exec 7>&-
wait "$guard_pid" || fail "the guard exited $?"
grep -F 'changed while it was being read' "$work/guard.err" &&
  fail "a read was begun again: $(cat "$work/guard.err")"
[ "$(full_reads)" = 2 ] || fail "$(full_reads) full reads in all, wanted 2: $(cat "$work/guard.err")"
exit $((fails > 0))
