#!/usr/bin/env bash
# Times the agent's hooks and an editor server's save beside a watching guard, each beside its
# floor without a guard, in the same run, on the tree shaped like an ORM's repository
# (bench/gen_typeorm_shape.py, committed in git, cruised as `src test`):
#
#   stop <kind>    the Stop hook (`cruise --output-type agent --from-hook src test`) run right after
#                  one edit of the kind, timed by hyperfine (the edit is its prepare step)
#   impact <kind>  the PreToolUse hook (`impact --from-hook`) after one edit, the same way
#   lsp <kind>     `serve --lsp` from didSave to diagnostics (bench/lsp_save_timer.py), each
#                  save SETTLE seconds after the one before, as a person saves
#
# Kinds: comment and import (a line added to and taken from src/query-builder/QueryBuilder3.ts),
# add (a new source that imports one), rename (those sources renamed), remove (the renamed
# ones removed), and, not in the default kinds, folder (a new folder with a source moved in),
# folder-rename (those folders renamed) and folder-remove (the renamed ones removed). Before
# each edit the bench lets the guard go quiet (SETTLE seconds): an agent edits seconds apart,
# and the figure is then that of the edit alone.
#
# Not part of the test run; the machine may be shared, so compare a with-guard row with the
# no-guard floor printed beside it, and read the load printed with it. Needs hyperfine, python3
# and git.
# Usage: bench/guard_beside.sh <archwarden binary>...
# Environment: AW_BENCH_DIR (default $TMPDIR/aw-guard-bench), RUNS (default 7), SAVES (default 9),
# SETTLE (default 1.5), KINDS (default "comment import add rename remove").
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=${AW_BENCH_DIR:-${TMPDIR:-/tmp}/aw-guard-bench}
runs=${RUNS:-7}
saves=${SAVES:-9}
settle=${SETTLE:-1.5}
kinds=${KINDS:-comment import add rename remove}
export GIT_AUTHOR_NAME=b GIT_AUTHOR_EMAIL=b@b GIT_COMMITTER_NAME=b GIT_COMMITTER_EMAIL=b@b
mkdir -p "$work"
tree=$work/orm
if [ ! -f "$tree/.done" ]; then
  rm -rf "$tree"
  python3 "$here/bench/gen_typeorm_shape.py" "$tree"
  git -C "$tree" init -q && git -C "$tree" add -A && git -C "$tree" commit -qm tree
  touch "$tree/.done"
fi
edited=src/query-builder/QueryBuilder3.ts
folder=src/query-builder

# The edit of one prepare step, written beside the tree and renamed into place as editors save.
# Added files count up in $work/added; rename and remove take them in turn.
cat >"$work/edit.sh" <<EDIT
#!/usr/bin/env bash
set -e
cd "$tree"
sleep "$settle"
n=\$(cat "$work/count" 2>/dev/null || echo 0)
n=\$((n + 1))
echo "\$n" >"$work/count"
case "\$1" in
  comment | import)
    if [ \$((n % 2)) = 1 ]; then
      if [ "\$1" = comment ]; then line="// guard-edit-\$n"; else line="import 'guard-edit-\$n';"; fi
      { echo "\$line"; cat "$work/original"; } >"$work/saving"
    else
      cat "$work/original" >"$work/saving"
    fi
    mv "$work/saving" "$edited" ;;
  add)
    printf 'import { QueryBuilder3 } from "./QueryBuilder3";\nexport const added%d = QueryBuilder3;\n' \
      "\$n" >"$work/saving"
    mv "$work/saving" "$folder/GuardAdded\$n.ts"
    echo "\$n" >>"$work/added" ;;
  rename)
    k=\$(head -1 "$work/added"); sed -i 1d "$work/added"
    mv "$folder/GuardAdded\$k.ts" "$folder/GuardRenamed\$k.ts"
    echo "\$k" >>"$work/renamed" ;;
  remove)
    k=\$(head -1 "$work/renamed"); sed -i 1d "$work/renamed"
    rm "$folder/GuardRenamed\$k.ts" ;;
  folder)
    rm -rf "$work/folder" && mkdir "$work/folder"
    printf 'export const inFolder%d = 1;\n' "\$n" >"$work/folder/index.ts"
    mv "$work/folder" "$folder/guard-folder-\$n"
    echo "\$n" >>"$work/folders" ;;
  folder-rename)
    k=\$(head -1 "$work/folders"); sed -i 1d "$work/folders"
    mv "$folder/guard-folder-\$k" "$folder/guard-renamed-\$k"
    echo "\$k" >>"$work/renamed-folders" ;;
  folder-remove)
    k=\$(head -1 "$work/renamed-folders"); sed -i 1d "$work/renamed-folders"
    rm -r "$folder/guard-renamed-\$k" ;;
esac
EDIT
chmod +x "$work/edit.sh"
printf '{"tool_input":{"file_path":"%s"}}' "$tree/$edited" >"$work/impact.json"
printf '{}' >"$work/stop.json"

median() { sort -n | awk '{a[NR]=$1} END {print (NR ? a[int((NR + 1) / 2)] : "none")}'; }

# hook <binary> <stop|impact> <kind>: the median milliseconds of the hook after each edit.
hook() {
  local bin=$1 which=$2 kind=$3
  cat >"$work/hook.sh" <<HOOK
#!/usr/bin/env bash
cd "$tree"
if [ "$which" = stop ]; then
  exec "$bin" cruise --output-type agent --from-hook src test <"$work/stop.json" >/dev/null 2>&1
fi
exec "$bin" impact --from-hook <"$work/impact.json" >/dev/null 2>&1
HOOK
  chmod +x "$work/hook.sh"
  # Each edit kind runs once untimed (a warm-up edit) and then once before each timed run.
  hyperfine -N -i --warmup 1 --runs "$runs" --prepare "$work/edit.sh $kind" \
    --export-json "$work/hook.json" "$work/hook.sh" >/dev/null 2>&1
  python3 -c 'import json,sys; t=sorted(json.load(open(sys.argv[1]))["results"][0]["times"]); print(round(t[len(t)//2]*1000))' \
    "$work/hook.json"
}

guard_pid=
start_guard() {
  local bin=$1
  rm -f "$work/fifo"; mkfifo "$work/fifo"
  (cd "$tree" && exec "$bin" guard --watch src test <"$work/fifo" 2>"$work/guard.err") &
  guard_pid=$!
  exec 7>"$work/fifo"
  until grep -q '^guard: watching' "$work/guard.err"; do sleep 0.1; done
}
stop_guard() {
  exec 7>&-
  wait "$guard_pid" || true
  guard_pid=
}

# One edit sequence (counts kept apart per pass so that add, rename and remove pair up).
reset_edits() {
  rm -rf "$work/count" "$work/added" "$work/renamed" "$work/folders" "$work/renamed-folders" \
    "$folder"/GuardAdded*.ts "$folder"/GuardRenamed*.ts "$folder"/guard-folder-* \
    "$folder"/guard-renamed-*
}

bins=()
for given in "$@"; do
  bins+=("$(cd "$(dirname "$given")" && pwd)/$(basename "$given")")
done
cd "$tree"
git checkout -q -- . && git clean -qfdx -e .done
cp "$edited" "$work/original"
for bin in "${bins[@]}"; do
  echo "== $bin on $tree ($(git ls-files | wc -l) files), paths src test"
  rm -rf .graph
  "$bin" cruise -T json -f .graph/cruise.json src test >/dev/null 2>&1 || true
  declare -A none=() with=()
  for which in stop impact; do
    for side in none with; do
      reset_edits
      [ "$side" = with ] && start_guard "$bin"
      for kind in $kinds; do
        ms=$(hook "$bin" "$which" "$kind")
        if [ "$side" = none ]; then none[$which.$kind]=$ms; else with[$which.$kind]=$ms; fi
      done
      if [ "$side" = with ]; then
        echo "   guard: $(grep -c '^guard: read everything' "$work/guard.err" || true) full read(s)," \
          "$(grep -c '^guard: checked' "$work/guard.err" || true) re-check(s)"
        stop_guard
      fi
    done
    for kind in $kinds; do
      echo "$which $kind: ${with[$which.$kind]} ms with a guard, ${none[$which.$kind]} ms without" \
        "(load $(cut -d' ' -f1 /proc/loadavg))"
    done
  done
  for kind in comment import; do
    reset_edits
    cp "$work/original" "$edited"
    "$bin" cruise -T json -f .graph/cruise.json src test >/dev/null 2>&1 || true
    without=$(python3 "$here/bench/lsp_save_timer.py" "$bin" . "$edited" "$saves" "$kind" "$settle" |
      median)
    start_guard "$bin"
    withg=$(python3 "$here/bench/lsp_save_timer.py" "$bin" . "$edited" "$saves" "$kind" "$settle" |
      median)
    stop_guard
    echo "lsp $kind: $withg ms with a guard, $without ms without (load $(cut -d' ' -f1 /proc/loadavg))"
  done
  reset_edits
  cp "$work/original" "$edited"
done
git checkout -q -- .
