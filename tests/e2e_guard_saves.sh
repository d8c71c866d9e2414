#!/usr/bin/env bash
# A watching guard through a run of random saves that each change a file's imports, under rules
# of several kinds (a path rule with a backreference, a fix and a decision, cycles, orphans, a
# required rule, unresolvable imports): every re-check keeps what the checks before it found for
# the files that did not change, and each answer it records is what the Stop hook's own cruise
# of the same tree prints.
. "$(dirname "$0")/e2e_common.sh"
repo=$work/repo
cold=$work/cold
mkdir -p "$repo/src/d0" "$repo/src/d1" "$repo/src/d2" "$repo/src/d3"
cat >"$repo/archwarden.yaml" <<'EOF'
forbidden:
  - name: apart
    severity: error
    comment: "decision: ADR-12 keeps the folders apart"
    fix: import through the folder's index instead
    from: { path: "^src/(d[0-9])/" }
    to: { path: "^src/d[0-9]/", pathNot: "^src/$1/" }
  - name: no-circular
    severity: error
    from: {}
    to: { circular: true }
  - name: no-orphans
    severity: error
    from: { orphan: true }
    to: {}
  - name: resolvable
    severity: error
    from: {}
    to: { couldNotResolve: true }
required:
  - name: needs-d0
    severity: error
    module: { path: "^src/d3/" }
    to: { path: "^src/d0/" }
options:
  tsConfig:
    fileName: tsconfig.json
EOF
printf '{"compilerOptions": {}}\n' >"$repo/tsconfig.json"
files=12
path_of() { echo "src/d$(($1 % 4))/f$1.ts"; }
# text_of <i>: up to three imports of other files (from the importer's folder), now and then
# one that resolves to nothing.
RANDOM=92
text_of() {
  local i=$1 k t n=$((RANDOM % 4)) from
  from=$(dirname "$(path_of "$i")")
  for k in $(seq "$n"); do
    t=$((RANDOM % files))
    echo "import { v$t as x$k } from '$(realpath -m --relative-to="$from" "$(path_of "$t")" | sed -e 's/\.ts$//' -e 's|^[^.]|./&|')';"
  done
  [ $((RANDOM % 5)) = 0 ] && echo "import 'missing-$((RANDOM % 3))';"
  echo "export const v$i = $RANDOM;"
}
for i in $(seq 0 $((files - 1))); do text_of "$i" >"$repo/$(path_of "$i")"; done
git -C "$repo" init -q && git -C "$repo" add -A && git -C "$repo" -c user.email=t@t -c user.name=t \
  commit -qm start || fail "git init"

status_lines() { grep -c -E '^guard: (read everything|checked)' "$work/guard.err"; }
wait_status() {
  local i
  for i in $(seq 200); do
    [ "$(status_lines)" -ge "$1" ] && return 0
    sleep 0.05
  done
  fail "no status line $1 from the guard: $(cat "$work/guard.err")"
  return 1
}
# check <label>: the recorded answer equals the Stop hook's cruise in a copy no guard watches.
check() {
  local i
  rm -rf "$cold"; mkdir -p "$cold"
  (cd "$repo" && tar --exclude=./.graph --exclude=./.git -cf - .) | (cd "$cold" && tar -xf -)
  (cd "$cold" && echo '{}' | "$bin" cruise --output-type agent --from-hook src >"$work/cold.out")
  for i in $(seq 100); do
    python3 -c 'import json,sys; f=json.load(open(sys.argv[1])); sys.stdout.write(f["answer"])' \
      "$repo/.graph/guard/findings.json" >"$work/answer" 2>/dev/null
    cmp -s "$work/answer" "$work/cold.out" && return 0
    sleep 0.05
  done
  fail "$1: the answer differs from the hook's cruise: $(diff <(tr ',' '\n' <"$work/answer") \
    <(tr ',' '\n' <"$work/cold.out") | head -20)"
}

mkfifo "$work/fifo"
(cd "$repo" && exec "$bin" guard --watch src <"$work/fifo" 2>"$work/guard.err") &
guard_pid=$!
exec 7>"$work/fifo"
wait_status 1
check "first read"
grep -q '"decision":"block"' "$work/answer" || fail "the first answer does not block"
n=$(status_lines)
for step in $(seq 14); do
  i=$((RANDOM % files))
  text_of "$i" >"$work/saving" && mv "$work/saving" "$repo/$(path_of "$i")"
  wait_status $((n + 1))
  check "save $step of $(path_of "$i")"
  n=$(status_lines)
done
[ "$(grep -c '^guard: checked' "$work/guard.err")" -ge 10 ] ||
  fail "the saves were not re-checked: $(cat "$work/guard.err")"

# Folders that come and go: an import that waits for a folder's index, the folder moved in, an
# empty folder made and a source written into it, the folder renamed away, the empty one
# removed. Each answer is the hook's cruise; none of them reads everything.
full_reads=$(grep -c '^guard: read everything' "$work/guard.err")
folder_step() {
  (cd "$repo/src" && eval "$2")
  wait_status $((n + 1))
  check "$1"
  n=$(status_lines)
}
folder_step "an import of a folder not there yet" \
  "printf \"import { s } from '../d1/sub';\\nexport const v0 = s;\\n\" >d0/f0.ts"
folder_step "the folder moved in" \
  "mkdir -p '$work/sub/deeper' && printf \"import { v1 } from '../f1';\\nimport { t } from './deeper/t';\\nexport const s = v1 + t;\\n\" >'$work/sub/index.ts' && printf 'export const t = 1;\\n' >'$work/sub/deeper/t.ts' && mv '$work/sub' d1/sub"
folder_step "an empty folder made" "mkdir d2/empty"
folder_step "a source written into it" \
  "printf \"import { s } from '../../d1/sub';\\nexport const h = s;\\n\" >d2/empty/h.ts"
folder_step "the folder renamed away" "mv d1/sub d3/moved"
folder_step "a save in the renamed folder" \
  "printf \"import { v2 } from '../../d2/f2';\\nexport const s = v2;\\n\" >d3/moved/index.ts"
folder_step "a save below it" "printf \"import { v0 } from '../../../d0/f0';\\nexport const t = v0;\\n\" >d3/moved/deeper/t.ts"
folder_step "the other folder removed" "rm -r d2/empty"
folder_step "a folder made again where one went" \
  "mkdir '$work/again' && printf \"import { h } from './gone';\\nexport const k = h;\\n\" >'$work/again/k.ts' && mv '$work/again' d2/empty"
folder_step "a save in it" "printf 'export const k = 2;\\n' >d2/empty/k.ts"
[ "$(grep -c '^guard: read everything' "$work/guard.err")" = "$full_reads" ] ||
  fail "a folder that came or went read everything: $(tail -8 "$work/guard.err")"
exec 7>&-
wait "$guard_pid" || fail "the guard exited $?"
exit $((fails > 0))
