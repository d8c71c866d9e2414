#!/usr/bin/env bash
# A watching guard while `node_modules` is removed and put back file by file, as an install
# copies it, in the root and above it, and with each package's entry in a subfolder that its
# manifest names (by "main" or by "exports"), put back after the manifests: whatever a full read
# caught of the copy, once the disk is confirmed the guard's record, and the Stop hook answered
# from it, say what a cold cruise of the same tree says; so they do after a later edit.
. "$(dirname "$0")/e2e_common.sh"
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@t
packages=30

# The cold cruise of the Stop hook in a copy no guard watches, beside the repository so that a
# node_modules above the root serves it too.
cold_answer() {
  rm -rf "$cold"; mkdir -p "$cold"
  (cd "$repo" && tar --exclude=./.graph --exclude=./.git -cf - .) | (cd "$cold" && tar -xf -)
  (cd "$cold" && echo '{}' | "$bin" cruise --output-type agent --from-hook src >"$work/cold.out")
}

confirmed() { guard_confirmed "$repo" "$1" "$work/guard.err"; }

# check <label>: the confirmed record's answer, and the Stop hook's, are the cold cruise's.
check() {
  confirmed "$1" || return
  cold_answer
  python3 -c 'import json,sys; f=json.load(open(sys.argv[1])); sys.stdout.write(f["answer"])' \
    "$repo/.graph/guard/findings.json" >"$work/answer"
  cmp -s "$work/answer" "$work/cold.out" ||
    fail "$1: the guard answers $(head -c 200 "$work/answer"), a cold cruise $(head -c 200 "$work/cold.out")"
  (cd "$repo" && echo '{}' | "$bin" cruise --output-type agent --from-hook src >"$work/hook.out")
  cmp -s "$work/hook.out" "$work/cold.out" ||
    fail "$1: the hook printed $(head -c 200 "$work/hook.out"), a cold cruise $(head -c 200 "$work/cold.out")"
}

status_lines() { grep -c -E '^guard: (read everything|checked)' "$work/guard.err"; }
# wait_status <n>: until the guard has written its n-th status line (60 s at most).
wait_status() {
  local i
  for i in $(seq 1200); do
    [ "$(status_lines)" -ge "$1" ] && return 0
    sleep 0.05
  done
  fail "no status line $1 from the guard: $(cat "$work/guard.err")"
  return 1
}

# The copy in steps, each confirmed, so that a read meets every package with its manifest and
# not its entry, or the other way round.
put_manifests() {
  for k in $(seq "$packages"); do
    cp -p "$base/saved/pkg$k/package.json" "$modules/pkg$k/"
  done
}
put_entries() {
  for k in $(seq "$packages"); do
    mkdir "$modules/pkg$k/$(dirname "$entry")"
  done
  if [ "$order" = "manifests first" ]; then
    confirmed "$what: the entries' folders made"
  fi
  for k in $(seq "$packages"); do
    cp -p "$base/saved/pkg$k/$entry" "$modules/pkg$k/$entry"
    sleep 0.01
  done
}

# Each row: a name, where node_modules lies relative to the repository, what each package's
# manifest says of its entry, the entry's path in the package, and how the copy goes: file by
# file, or in confirmed steps with the manifests first or the entries first.
places=(
  'node_modules in the root|.|"main": "index.js"|index.js|files'
  'node_modules above the root|..|"main": "index.js"|index.js|files'
  'the entry in lib/ by main|.|"main": "lib/index.js"|lib/index.js|manifests first'
  'the entry in dist/ by exports|.|"exports": {".": "./dist/index.js"}|dist/index.js|manifests first'
  'the manifests after the entries in lib/|.|"main": "lib/index.js"|lib/index.js|entries first'
)
for row in "${places[@]}"; do
  IFS='|' read -r what place manifest entry order <<<"$row"
  base=$work/$RANDOM
  repo=$base/repo
  cold=$base/cold
  modules=$repo/$place/node_modules
  mkdir -p "$repo/src" "$modules"
  printf 'node_modules/\n' >"$repo/.gitignore"
  cat >"$repo/archwarden.yaml" <<'EOF'
forbidden:
  - name: resolvable
    severity: error
    from: {}
    to: { couldNotResolve: true }
options:
  enhancedResolveOptions:
    exportsFields: ["exports"]
EOF
  for k in $(seq "$packages"); do
    mkdir -p "$modules/pkg$k/$(dirname "$entry")"
    printf '{"name": "pkg%d", "version": "1.0.0", %s}\n' "$k" "$manifest" \
      >"$modules/pkg$k/package.json"
    printf 'module.exports = %d;\n' "$k" >"$modules/pkg$k/$entry"
    printf 'import v from "pkg%d";\nexport const f%d = v;\n' "$k" "$k" >"$repo/src/f$k.ts"
  done
  git -C "$repo" init -q && git -C "$repo" add -A && git -C "$repo" commit -qm start ||
    fail "$what: git init"
  cp -a "$modules" "$base/saved"

  rm -f "$work/fifo" "$work/guard.err"; mkfifo "$work/fifo"
  (cd "$repo" && exec "$bin" guard --watch src <"$work/fifo" 2>"$work/guard.err") &
  guard_pid=$!
  exec 7>"$work/fifo"
  wait_status 1
  check "$what: the first read"

  n=$(status_lines)
  rm -rf "$modules"
  wait_status $((n + 1))
  check "$what: node_modules removed"
  grep -q 'found [0-9]* error' "$work/answer" || fail "$what: without node_modules the answer is clean"

  # Copied back one file at a time, each a moment after the last, so that the guard's reads
  # meet the copy half done.
  mkdir "$modules"
  for k in $(seq "$packages"); do
    mkdir "$modules/pkg$k"
    [ "$order" = files ] || continue
    cp -p "$base/saved/pkg$k/package.json" "$modules/pkg$k/"
    sleep 0.01
    cp -p "$base/saved/pkg$k/index.js" "$modules/pkg$k/"
    sleep 0.01
  done
  case $order in
    "manifests first")
      put_manifests
      confirmed "$what: the manifests put back"
      put_entries
      ;;
    "entries first")
      put_entries
      confirmed "$what: the entries put back"
      put_manifests
      ;;
  esac
  check "$what: node_modules put back"
  [ -s "$work/answer" ] && fail "$what: with node_modules back the answer is not clean"

  printf '// later\n' >>"$repo/src/f1.ts"
  check "$what: a later edit"

  exec 7>&-
  wait "$guard_pid" || fail "$what: the guard exited $?"
done
exit $((fails > 0))
