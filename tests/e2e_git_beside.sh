#!/usr/bin/env bash
# Queries and cruises beside a person at work in the same repository: git commands the program
# runs to key its cache only read, so they never hold .git/index.lock, and the person's own
# `git add` of a changed file never fails while loops of archwarden run beside it.
. "$(dirname "$0")/e2e_common.sh"
export NO_COLOR=1
export GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t GIT_COMMITTER_NAME=t
export GIT_COMMITTER_EMAIL=t@t HOME=$work

command -v git >/dev/null || { echo "SKIP: no git"; exit 0; }

# A repository with a few modules and one rule; src/edited.ts is changed between adds, so every
# status the program runs finds a file whose index entry is stale, and two other sources are
# touched, so that their entries are stale too while their bytes stay as committed.
repo=$work/repo
mkdir -p "$repo/src"
for i in $(seq 1 30); do
  printf 'import {b} from "./b"; export const a%s = b;\n' "$i" >"$repo/src/a$i.ts"
done
printf 'export const b = 1;\n' >"$repo/src/b.ts"
printf 'export const e = 0;\n' >"$repo/src/edited.ts"
printf 'forbidden:\n  - name: no-b-to-a\n    severity: error\n    from: { path: "^src/b" }\n    to: { path: "^src/a" }\n' \
  >"$repo/archwarden.yaml"
(cd "$repo" && git init -q && git add -A && git commit -qm init) || fail "git init"

seconds=${AW_GIT_BESIDE_SECONDS:-4}

# Each row: name | how many loops | the command each loop runs
while IFS='|' read -r name loops args; do
  [ -z "$name" ] && continue
  read -ra argv <<<"$args"
  stop=$work/stop
  rm -f "$stop"
  pids=()
  for _ in $(seq 1 "$loops"); do
    (cd "$repo" && while [ ! -e "$stop" ]; do "$bin" "${argv[@]}" >/dev/null 2>&1; done) &
    pids+=($!)
  done
  adds=0 failed=0 first=""
  end=$((SECONDS + seconds))
  while [ "$SECONDS" -lt "$end" ]; do
    printf 'export const e = %s;\n' "$adds" >"$repo/src/edited.ts"
    touch "$repo/src/a1.ts" "$repo/src/a2.ts"
    if ! (cd "$repo" && git add src/edited.ts) 2>"$err"; then
      failed=$((failed + 1))
      [ -n "$first" ] || first=$(head -c 300 "$err")
    fi
    adds=$((adds + 1))
  done
  : >"$stop"
  for pid in "${pids[@]}"; do
    wait "$pid"
  done
  rm -f "$repo/.git/index.lock"
  [ "$adds" -gt 0 ] || fail "$name: no git add ran"
  [ "$failed" = 0 ] || fail "$name: $failed of $adds git add runs failed beside archwarden: $first"
done <<'EOF'
can-import, one loop|1|can-import src/a1.ts src/b.ts
can-import, four loops|4|can-import src/b.ts src/a1.ts
cruise -C, two loops|2|cruise -C src
impact, two loops|2|impact src/b.ts
count, two loops|2|count --from ^src/b --to ^src/a
EOF

[ "$fails" = 0 ] && echo "e2e_git_beside: all passed"
exit $((fails > 0))
