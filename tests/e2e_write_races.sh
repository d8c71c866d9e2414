#!/usr/bin/env bash
# What the program writes inside the repository stays there while a folder on the way is
# swapped for a link to a folder outside, back and forth, as the command runs: one table, one
# row per command and the folder swapped; after the runs the folder outside is as it was.
. "$(dirname "$0")/e2e_common.sh"
export SOURCE_DATE_EPOCH=1767225600
export NO_COLOR=1
runs=${AW_RACE_RUNS:-25}

command -v cc >/dev/null || { echo "e2e_write_races: no C compiler; skipped"; exit 0; }
# The swapper: exchanges two names atomically (renameat2 with RENAME_EXCHANGE) until killed.
cat >"$work/swap.c" <<'C'
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>
int main(int argc, char** argv) {
  if (argc != 3) return 2;
  for (;;) {
    if (syscall(SYS_renameat2, AT_FDCWD, argv[1], AT_FDCWD, argv[2], 2) != 0) {
      perror("renameat2");
      return 1;
    }
  }
}
C
cc -O2 -o "$work/swap" "$work/swap.c" || { fail "the swapper does not build"; exit 1; }

outside=$work/outside
mkdir -p "$outside"
printf 'secret\n' >"$outside/secret.txt"
state() { (cd "$outside" && find . -printf '%p %y %l %m\n' | sort && find . -type f -exec sha256sum {} + | sort); }
pristine=$(state)

repo() {
  local dir=$work/$1
  rm -rf "$dir"; mkdir -p "$dir/src" "$dir/.git"
  printf 'import {b} from "./b"; export const a=b;\n' >"$dir/src/a.ts"
  printf 'export const b=1;\n' >"$dir/src/b.ts"
  printf 'forbidden:\n  - name: no-a-to-b\n    severity: error\n    from: { path: "^src/a" }\n    to: { path: "^src/b" }\n' >"$dir/archwarden.yaml"
  echo "$dir"
}

# Each row: name | the folder swapped | the link's target from beside it | args ({n}: the run)
while IFS='|' read -r name folder target args; do
  [ -z "$name" ] && continue
  r=$(repo race)
  mkdir -p "$r/$folder"
  ln -s "$target" "$r/$folder.swap"
  (cd "$r" && exec "$work/swap" "$folder" "$folder.swap") &
  swapper=$!
  for n in $(seq 1 "$runs"); do
    # shellcheck disable=SC2086
    (cd "$r" && timeout -k 2 30 "$bin" ${args//\{n\}/$n} </dev/null >/dev/null 2>&1)
  done
  kill "$swapper" 2>/dev/null; wait "$swapper" 2>/dev/null
  # The runs did write: into the folder itself, whichever of the two names it stands at now.
  real=$r/$folder; [ -L "$real" ] && real=$r/$folder.swap
  [ -n "$(ls -A "$real" 2>/dev/null)" ] || fail "$name: no run wrote anything inside the repository"
  now=$(state)
  [ "$now" = "$pristine" ] ||
    fail "$name: the folder outside the repository changed: $(cd "$outside" && find . | sort | tr '\n' ' ')"
  rm -rf "${outside:?}"/* && printf 'secret\n' >"$outside/secret.txt"
done <<'ROWS'
cruise -f out/r.json|out|../outside|cruise --no-config src -T json -f out/r.json
cruise -C|.graph/cache|../../outside|cruise src -C
hooks install|.claude|../outside|hooks install --claude-code
snapshot|.graph/snapshots|../../outside|snapshot --version v{n} .
ROWS

# The configuration itself exchanged with a link to a file outside while test --generate edits
# it, each run from the unedited configuration: the file outside keeps its text, and the edits
# land in the repository's own file.
r=$(repo race)
cp "$r/archwarden.yaml" "$outside/cfg.yaml"
cp "$r/archwarden.yaml" "$work/unedited.yaml"
pristine_cfg=$(state)
edited=0
for n in $(seq 1 "$runs"); do
  rm -f "$r/archwarden.yaml" "$r/archwarden.yaml.swap"
  cp "$work/unedited.yaml" "$r/archwarden.yaml"
  ln -s ../outside/cfg.yaml "$r/archwarden.yaml.swap"
  (cd "$r" && exec "$work/swap" archwarden.yaml archwarden.yaml.swap) &
  swapper=$!
  (cd "$r" && timeout -k 2 30 "$bin" test --generate </dev/null >/dev/null 2>&1)
  kill "$swapper" 2>/dev/null; wait "$swapper" 2>/dev/null
  for f in "$r/archwarden.yaml" "$r/archwarden.yaml.swap"; do
    [ -L "$f" ] || ! grep -q 'examples:' "$f" || edited=$((edited + 1))
  done
done
[ "$(state)" = "$pristine_cfg" ] ||
  fail "test --generate: the file outside the repository changed: $(grep -c examples "$outside/cfg.yaml") examples lines"
[ "$edited" -gt 0 ] || fail "test --generate: no run wrote the examples into the repository's configuration"
rm -rf "${outside:?}"/* && printf 'secret\n' >"$outside/secret.txt"

[ "$fails" = 0 ] && echo "e2e_write_races: all passed"
exit $((fails > 0))
