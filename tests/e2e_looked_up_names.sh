#!/usr/bin/env bash
# Names that imports look up besides the sources: a file above the repository root that a test
# imports, and packages in node_modules moved out and back by hand (no package manager's state
# file changes, as with yarn v1). After each step of the table the cached cruise answers as a
# cold one does (report and exit code), and a watching guard's recorded answer is what the Stop
# hook's own cruise prints in a copy of the tree that no guard watches.
. "$(dirname "$0")/e2e_common.sh"
outer=$work/outer
repo=$outer/repo
# Beside the repository, so that its imports above the root reach the same folder.
cold=$outer/cold

mkdir -p "$repo/src" "$repo/test/unit" "$repo/node_modules/pkg"
cat >"$repo/archwarden.yaml" <<'EOF'
forbidden:
  - name: not-to-unresolvable
    severity: error
    from: {}
    to: { couldNotResolve: true }
EOF
printf 'node_modules/\n' >"$repo/.gitignore"
printf '{"name": "pkg", "version": "1.0.0", "main": "index.js"}\n' >"$repo/node_modules/pkg/package.json"
printf 'module.exports = 1;\n' >"$repo/node_modules/pkg/index.js"
printf "import p from 'pkg';\nexport const a = p;\n" >"$repo/src/a.ts"
mkdir -p "$repo/node_modules/@scope/kit"
printf '{"name": "@scope/kit", "main": "index.js"}\n' >"$repo/node_modules/@scope/kit/package.json"
printf 'module.exports = 1;\n' >"$repo/node_modules/@scope/kit/index.js"
printf "import k from '@scope/kit';\nexport const b = k;\n" >"$repo/src/b.ts"
printf "import { h } from '../../../extra/helper';\nimport { a } from '../../src/a';\nexport const t = [h, a];\n" \
  >"$repo/test/unit/t.spec.ts"
git -C "$repo" init -q && git -C "$repo" add -A &&
  git -C "$repo" -c user.email=t@t -c user.name=t commit -qm start || fail "git init"

status_lines() { grep -c -E '^guard: (read everything|checked)' "$work/guard.err"; }
wait_status() {
  local i
  for i in $(seq 200); do
    [ "$(status_lines)" -ge "$1" ] && return 0
    sleep 0.05
  done
  fail "no status line $1 from the guard: $(cat "$work/guard.err")"
}
guard_answer() {
  python3 -c 'import json,sys; sys.stdout.write(json.load(open(sys.argv[1]))["answer"])' \
    "$repo/.graph/guard/findings.json" 2>/dev/null
}

# check <label> <exit code of a cold run> <the cached run's extract stage begins so, or ->
check() {
  local label=$1 want=$2 stage=$3 i
  (cd "$repo" && "$bin" cruise --no-cache -T err src test) >"$work/cold.out" 2>&1
  local cold_code=$?
  [ "$cold_code" = "$want" ] || fail "$label: the cold run exited $cold_code, the table says $want"
  (cd "$repo" && "$bin" cruise --cache -T err --progress performance-log src test) \
    >"$work/warm.out" 2>"$work/warm.err"
  local warm_code=$?
  [ "$warm_code" = "$cold_code" ] && cmp -s "$work/warm.out" "$work/cold.out" ||
    fail "$label: cruise --cache exited $warm_code with $(head -c 300 "$work/warm.out")"
  [ "$stage" = - ] || grep -q "  extract ($stage" "$work/warm.err" ||
    fail "$label: the cached run's stage: $(grep -o '  extract .*' "$work/warm.err")"
  rm -rf "$cold"; mkdir -p "$cold"
  (cd "$repo" && tar --exclude=./.graph --exclude=./.git -cf - .) | (cd "$cold" && tar -xf -)
  (cd "$cold" && echo '{}' | "$bin" cruise --output-type agent --from-hook src test) \
    >"$work/hook.out" 2>/dev/null
  # The step may reach the guard over more than one pass.
  for i in $(seq 100); do
    guard_answer >"$work/answer"
    cmp -s "$work/answer" "$work/hook.out" && break
    sleep 0.05
  done
  cmp -s "$work/answer" "$work/hook.out" ||
    fail "$label: the guard answers $(head -c 200 "$work/answer"), the hook's cruise $(head -c 200 "$work/hook.out")"
}

mkfifo "$work/fifo"
(cd "$repo" && exec "$bin" guard --watch src test <"$work/fifo" 2>"$work/guard.err") &
guard_pid=$!
exec 7>"$work/fifo"
wait_status 1
n=1

# Each step: a label, the change, the exit code of a cold run afterwards, and how the cached run
# extracts: a name looked up that came or went reads again only the files that looked it up
# ("-": a file of the package that the extraction read went, or its manifest changed, which
# reads everything).
while IFS='|' read -r label change want stage; do
  eval "$change"
  # The first row changes nothing: the first read.
  [ "$change" = : ] || { wait_status $((n + 1)); n=$(status_lines); }
  check "$label" "$want" "$stage"
done <<'EOF'
a test imports a file above the root that is not there|:|1|in full
the file appears above the root|mkdir -p "$outer/extra" && printf 'export const h = 1;\n' >"$outer/extra/helper.ts"|0|incremental
the package is moved out of node_modules by hand|mv "$repo/node_modules/pkg" "$outer/pkg"|1|-
the package is moved back, no state file changed|mv "$outer/pkg" "$repo/node_modules/pkg"|0|incremental
a scoped package is moved out by hand|mv "$repo/node_modules/@scope/kit" "$outer/kit"|1|-
and back|mv "$outer/kit" "$repo/node_modules/@scope/kit"|0|incremental
the file above the root goes|rm -r "$outer/extra"|1|incremental
the file above the root comes back|mkdir -p "$outer/extra" && printf 'export const h = 2;\n' >"$outer/extra/helper.ts"|0|incremental
a source imports a package not installed|printf "import q from 'later';\nexport const a = q;\n" >"$work/s" && mv "$work/s" "$repo/src/a.ts"|1|incremental
the package is copied in by hand|mkdir -p "$work/later" && printf '{"main": "main.js"}\n' >"$work/later/package.json" && printf 'module.exports = 2;\n' >"$work/later/main.js" && mv "$work/later" "$repo/node_modules/later"|0|incremental
its manifest names an entry that is not there|printf '{"main": "gone.js"}\n' >"$repo/node_modules/later/package.json"|1|-
EOF

exec 7>&-
wait "$guard_pid" || fail "the guard exited $?"
exit $((fails > 0))
