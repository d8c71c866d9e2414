#!/usr/bin/env bash
# Every git command a query or a cruise runs leaves the person's index alone while tracked files
# are stat-dirty (touched, checked out again, saved with the same bytes), which is when porcelain
# `git diff` would rewrite the index under .git/index.lock: each row runs under strace, and no
# process may touch .git/index.lock or open, rename or unlink .git/index for writing. The
# answers are those given before the files were touched: a cached cruise still reads its cache,
# and --affected names no touched file as changed.
. "$(dirname "$0")/e2e_common.sh"
export NO_COLOR=1
export GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t GIT_COMMITTER_NAME=t
export GIT_COMMITTER_EMAIL=t@t HOME=$work XDG_CONFIG_HOME=
command -v git >/dev/null || { echo "SKIP: no git"; exit 0; }
command -v strace >/dev/null || { echo "FAIL: strace is missing; run scripts/setup-test-tools" >&2; exit 1; }

r=$work/repo
mkdir -p "$r/src/ui" "$r/src/db"
printf 'import { w } from "./widget";\nexport const p = w;\n' >"$r/src/ui/page.ts"
printf 'export const w = 1;\n' >"$r/src/ui/widget.ts"
printf 'import { w } from "../ui/widget";\nexport const c = w;\n' >"$r/src/db/conn.ts"
printf 'export const n = 1;\n' >"$r/src/db/new.ts"
printf '{"name": "locks", "version": "1.0.0"}\n' >"$r/package.json"
printf '.graph/\n' >"$r/.gitignore"
printf 'forbidden:\n  - name: no-db-to-ui\n    severity: error\n    from: { path: "^src/db" }\n    to: { path: "^src/ui" }\n' \
  >"$r/archwarden.yaml"
(cd "$r" && git init -q -b main && git add -A && git commit -qm one) || fail "git set-up"

# Each row: name | standard input, if any | the arguments.
rows=(
  "summary||summary"
  "can-import||can-import src/db/conn.ts src/ui/page.ts"
  "explain||explain no-db-to-ui"
  "rules||rules"
  "impact --from-hook|{\"tool_name\":\"Edit\",\"tool_input\":{\"file_path\":\"$r/src/ui/widget.ts\"}}|impact --from-hook --json"
  "cruise --cache||cruise src --cache --progress performance-log -T json"
  "cruise --affected||cruise src --affected -T json"
)
# answer <row>: the row's standard output, exit code and stage texts into $work/answer.
answer() {
  local input args
  IFS='|' read -r _ input args <<<"$1"
  read -ra argv <<<"$args"
  (cd "$r" && printf '%s' "$input" | ${traced:-} "$bin" "${argv[@]}") >"$out" 2>"$err"
  echo "exit $?" >>"$out"
  grep -oE '^  (extract|evaluate)( \(.*\))?$' "$err" >>"$out"
  cp "$out" "$work/answer"
}
# Rows run twice, so that every cache and warm graph is kept before the answers are taken.
for row in "${rows[@]}"; do
  answer "$row"
  answer "$row"
  cp "$work/answer" "$work/before-${row%%|*}"
done
index_before=$(sha256sum <"$r/.git/index")

# An old time, another each call, on several tracked files, and the same bytes written back into
# one: git's index no longer matches their status, whatever the clock did meanwhile.
stamp=1000000000
make_stat_dirty() {
  stamp=$((stamp + 1))
  cat "$r/src/db/new.ts" >"$work/same" && cat "$work/same" >"$r/src/db/new.ts"
  touch -d "@$stamp" "$r/src/ui/page.ts" "$r/src/ui/widget.ts" "$r/src/db/new.ts" \
    "$r/package.json" "$r/archwarden.yaml"
  dirty=$(git -C "$r" diff-index HEAD -- | grep -c ' 0\{40\} M' || true)
  [ "$dirty" -ge 2 ] || fail "the touched files are not stat-dirty for git: $(git -C "$r" diff-index HEAD --)"
}
for row in "${rows[@]}"; do
  name=${row%%|*}
  make_stat_dirty
  rm -f "$work/trace"
  traced="env ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -f -o $work/trace -e trace=openat,open,creat,rename,unlink,link"
  answer "$row"
  traced=
  grep -q '\.git/index"' "$work/trace" || fail "$name: strace saw no git read the index: $(head -c 300 "$err")"
  locks=$(grep -E '\.git/index\.lock|\.git/index"[^)]*O_(WRONLY|RDWR|CREAT)|(rename|unlink|link)\(.*\.git/index"' \
    "$work/trace" || true)
  [ -z "$locks" ] || fail "$name: git's index was locked or written: $(echo "$locks" | head -3)"
  cmp -s "$work/answer" "$work/before-$name" ||
    fail "$name: the answer differs once files are touched: $(diff "$work/before-$name" "$work/answer" | head -10)"
done
[ "$(sha256sum <"$r/.git/index")" = "$index_before" ] || fail "the person's index was written"

# An edit beside the touched files: --affected names it alone.
make_stat_dirty
printf 'export const w = 2;\n' >"$r/src/ui/widget.ts"
(cd "$r" && "$bin" cruise src --affected -T json) >"$out" 2>"$err"
changed=$(python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(" ".join(d["summary"]["affected"]["changed"]))' "$out" 2>&1)
[ "$changed" = "src/ui/widget.ts" ] || fail "--affected beside touched files names: $changed"

[ "$fails" = 0 ] && echo "e2e_git_locks: all passed"
exit $((fails > 0))
