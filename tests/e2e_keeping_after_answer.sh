#!/usr/bin/env bash
# A query answers before it keeps what it built: the process its caller started ends, and a
# reader of its output sees the end, while the warm graph is still to be stored (held here by
# the keeping lock, which another keeping of the tree would hold); the answer, its standard
# error and its exit code are the cold run's. A query waits while another writes the kept
# extraction (the writing lock), which a keeping gives up before it waits to store. Queries right
# after one another, and after a keeping killed half-way, answer as cold runs do.
. "$(dirname "$0")/e2e_common.sh"
command -v git >/dev/null || { echo "FAIL: git is missing" >&2; exit 1; }
command -v python3 >/dev/null || { echo "FAIL: python3 is missing" >&2; exit 1; }
repo=$work/repo
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@t

mkdir -p "$repo/src/ui" "$repo/src/db" "$repo/src/core"
printf 'import { w } from "./widget";\nexport const p = w;\n' >"$repo/src/ui/page.ts"
printf 'import { c } from "../core/base";\nexport const w = c;\n' >"$repo/src/ui/widget.ts"
printf 'import { c } from "../core/base";\nexport const d = c;\n' >"$repo/src/db/conn.ts"
printf 'export const c = 1;\n' >"$repo/src/core/base.ts"
cat >"$repo/archwarden.yaml" <<'YAML'
rules:
  dependencies:
    forbidden:
      - name: no-ui-to-db
        severity: error
        from: { path: "^src/ui" }
        to: { path: "^src/db" }
      - name: no-circular
        severity: warn
        from: {}
        to: { circular: true }
YAML
git -C "$repo" init -q && git -C "$repo" add -A && git -C "$repo" commit -qm fixture ||
  { echo "FAIL: the fixture cannot be committed" >&2; exit 1; }

# Each question: the command line; its cold form adds "." to those that take paths and
# --no-cache to those that have it. can-import and rules exit 1 once the UI imports db.
questions=(
  "rules"
  "summary --format text"
  "explain no-ui-to-db"
  "count --from ^src/ui/ --to ^src/"
  "impact --json src/core/base.ts"
  "can-import src/ui/page.ts src/db/conn.ts"
  "place --language ts --json --imports src/core/base.ts"
)
cold_args() {
  case $1 in
    impact* | can-import* | place*) echo "$1 --no-cache" ;;
    *) echo "$1 ." ;;
  esac
}
# answer <file> <args...>: stdout, stderr and exit code into one file; the output goes through
# a pipe whose reader must see its end for the call to return (a timeout says it did not).
answer() {
  local file=$1; shift
  # shellcheck disable=SC2068
  (set -f; cd "$repo" && { timeout 30 "$bin" $@ 2>"$file.err"; echo "exit $?" >"$file.code"; } |
    cat >"$file.out")
  cat "$file.out" "$file.err" "$file.code" >"$file"
}
# same_as_cold <what> <file> <cold file>
same_as_cold() {
  cmp -s "$3" "$2" || { fail "$1 differs from cold:"; diff "$3" "$2" | head -8 >&2; }
}
edits=0
# edit: a new state of the tree: the UI's page imports db, or no longer does, with a comment
# it never held before, so that no graph kept for an earlier state answers.
edit() {
  edits=$((edits + 1))
  if grep -q conn "$repo/src/ui/page.ts"; then
    printf 'import { w } from "./widget";\nexport const p = w;\n' >"$repo/src/ui/page.ts"
  else
    printf 'import { w } from "./widget";\nimport { d } from "../db/conn";\nexport const p = [w, d];\n' \
      >"$repo/src/ui/page.ts"
  fi
  echo "// edit $edits" >>"$repo/src/ui/page.ts"
}
# hold_lock <name> / release_lock: a lock on a file the queries of the tree take in turn (the
# keeping lock while a warm graph is stored, the writing lock while a kept extraction is read
# and written), held by another process meanwhile.
hold_lock() {
  mkdir -p "$repo/.graph/warm"
  rm -f "$work/held"
  python3 -c '
import fcntl, os, sys, time
f = open(sys.argv[1], "a")
fcntl.lockf(f, fcntl.LOCK_EX)
open(sys.argv[2], "w").close()
while os.path.exists(sys.argv[2]):
    time.sleep(0.01)
' "$repo/.graph/warm/$1" "$work/held" &
  holder=$!
  local i
  for ((i = 0; i < 500; i++)); do [ -e "$work/held" ] && return; sleep 0.01; done
  fail "the lock $1 could not be taken"
}
release_lock() { rm -f "$work/held"; wait "$holder"; }
# kill_keepers: ends every process of $bin at work in the repository, as a crash would.
kill_keepers() {
  python3 - "$bin" "$repo" <<'PY'
import os, signal, sys
exe, folder = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
for pid in os.listdir("/proc"):
    if not pid.isdigit():
        continue
    try:
        if os.readlink(f"/proc/{pid}/exe") == exe and os.readlink(f"/proc/{pid}/cwd") == folder:
            os.kill(int(pid), signal.SIGKILL)
    except OSError:
        pass
PY
}
kept_graphs() { compgen -G "$repo/.graph/cache/*/key.json" | wc -l; }

# Every question answers after an edit while the keeping cannot store: the call returns, the
# answer is the cold one, and no warm graph is kept until the lock is given back; the graph
# then kept answers as cold too.
for q in "${questions[@]}"; do
  wait_for_keeping "$repo"
  edit
  answer "$work/cold" "$(cold_args "$q")"
  rm -rf "$repo/.graph/cache"
  hold_lock keeping.lock
  answer "$work/first" "$q"
  grep -q '^exit 124$' "$work/first" && fail "$q: the answer waited for the keeping"
  same_as_cold "$q while the keeping waits" "$work/first" "$work/cold"
  [ "$(kept_graphs)" = 0 ] ||
    fail "$q: a warm graph was kept while the keeping lock was held"
  release_lock
  wait_for_keeping "$repo"
  [ "$(kept_graphs)" = 1 ] || fail "$q: no warm graph was kept once the lock was free"
  answer "$work/read" "$q"
  same_as_cold "$q from the graph kept after the answer" "$work/read" "$work/cold"
done
# A keeping gives the writing lock up once its kept extraction is written, before it waits to
# store the graph: while the keeping lock is held elsewhere, the writing lock comes free, and
# the next question need not wait for a store that cannot begin.
for q in "${questions[@]}"; do
  wait_for_keeping "$repo"
  edit
  hold_lock keeping.lock
  answer "$work/first" "$q"
  python3 - "$repo/.graph/warm/writing.lock" <<'PY' ||
import fcntl, sys, time
deadline = time.time() + 20
while time.time() < deadline:
    with open(sys.argv[1], "a") as f:
        try:
            fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
            sys.exit(0)
        except OSError:
            pass
    time.sleep(0.05)
sys.exit(1)
PY
    fail "$q: the keeping that waits to store still holds the writing lock"
  release_lock
done
wait_for_keeping "$repo"
grep -q '^exit 1$' "$work/cold" || edit # the last rows start from the UI importing db

# A query reads the kept extraction only once no other has it half-written: while the writing
# lock is held elsewhere it does not answer, and once the lock is given back it answers as cold.
for q in "rules" "impact --json src/core/base.ts"; do
  wait_for_keeping "$repo"
  edit
  answer "$work/cold" "$(cold_args "$q")"
  hold_lock writing.lock
  rm -f "$work/waiting"*
  answer "$work/waiting" "$q" &
  waiting=$!
  sleep 0.5
  [ -e "$work/waiting.code" ] && fail "$q: answered while the kept extraction was being written"
  release_lock
  wait "$waiting"
  same_as_cold "$q once the writing lock was free" "$work/waiting" "$work/cold"
done

# Right after an edit, questions one after the other, each starting while the one before it
# still keeps: every answer is the cold one. Each row: the edit (an import, or a comment that
# leaves every record as kept), then the questions asked in turn.
while IFS='|' read -r kind asked_line; do
  [ -z "$kind" ] && continue
  IFS='|' read -r -a asked <<<"$asked_line"
  if [ "$kind" = comment ]; then
    edits=$((edits + 1))
    echo "// note $edits" >>"$repo/src/ui/page.ts"
  else
    edit
  fi
  for i in "${!asked[@]}"; do answer "$work/cold-$i" "$(cold_args "${asked[$i]}")"; done
  for i in "${!asked[@]}"; do answer "$work/warm-$i" "${asked[$i]}"; done
  for i in "${!asked[@]}"; do
    same_as_cold "${asked[$i]} (question $((i + 1)) in a row)" "$work/warm-$i" "$work/cold-$i"
  done
done <<'EOF'
import|rules|rules
import|summary --format text|rules|explain no-ui-to-db
import|impact --json src/core/base.ts|can-import src/ui/page.ts src/db/conn.ts|impact --json src/core/base.ts
import|count --from ^src/ui/ --to ^src/|rules|place --language ts --json --imports src/core/base.ts
comment|rules|rules|summary --format text
comment|impact --json src/core/base.ts|can-import src/ui/page.ts src/db/conn.ts|explain no-ui-to-db
EOF
wait_for_keeping "$repo"

# A keeping killed half-way: while it waits for the lock, or at once, wherever it is. The next
# question, and the one after its own keeping, answer as cold runs. Each row: the question,
# and whether the lock is held while the keeping is killed.
while IFS='|' read -r q held; do
  [ -z "$q" ] && continue
  edit
  answer "$work/cold" "$(cold_args "$q")"
  [ "$held" = held ] && hold_lock keeping.lock
  answer "$work/first" "$q"
  kill_keepers
  [ "$held" = held ] && release_lock
  same_as_cold "$q before its keeping was killed ($held)" "$work/first" "$work/cold"
  answer "$work/next" "$q"
  same_as_cold "$q after a killed keeping ($held)" "$work/next" "$work/cold"
  wait_for_keeping "$repo"
  answer "$work/read" "$q"
  same_as_cold "$q read back after a killed keeping ($held)" "$work/read" "$work/cold"
done <<'EOF'
rules|held
impact --json src/core/base.ts|held
rules|free
can-import src/ui/page.ts src/db/conn.ts|free
EOF

# --no-cache keeps nothing, now as before.
rm -rf "$repo/.graph"
answer "$work/uncached" "impact --no-cache src/core/base.ts"
grep -q '^exit 0$' "$work/uncached" || fail "impact --no-cache: $(cat "$work/uncached")"
wait_for_keeping "$repo"
[ -e "$repo/.graph" ] && fail "impact --no-cache kept $(find "$repo/.graph" | head -5)"

[ "$fails" = 0 ] || { echo "$fails failure(s)" >&2; exit 1; }
echo "every query answers before its keeping, as it answers cold"
