#!/usr/bin/env bash
# A source removed while a run reads the tree: first at a chosen moment, then by a loop beside
# the runs that creates and deletes one file many times; every run, of cruise and of the
# queries, gives one of the two sound answers (the file there, or never there), with no failure.
. "$(dirname "$0")/e2e_common.sh"

# A source removed between the listing and its read, the same way every time: a preload library
# removes it at one open. What imported it then imports a name that finds nothing, as in a run
# that never listed it: the graph equals the one made without the file, and a cached run after
# it, with the file back, equals the one made with it.
shim=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
g=$work/gone
mkdir -p "$g/src"
printf 'import { g } from "./AwGone";\nexport const a = g;\n' >"$g/src/a.ts"
printf 'export const b = 1;\n' >"$g/src/b.ts"
gone_text='import { b } from "./b";\nexport const g = b;\n'
norm() { sed 's/"[a-zA-Z]*Ms":[0-9.]*//g; s/"[a-zA-Z]*At":"[^"]*"//g'; }
# With $preload set, the binary alone runs with that library preloaded (with the sanitizer's
# runtime first, a tool of the pipe would run under the sanitizer too and report its own leaks).
graph() { (cd "$g" && env ${preload:+"LD_PRELOAD=$preload"} "$bin" cruise --no-config "$@" -T json src 2>"$err" | norm); }
printf "$gone_text" >"$g/src/AwGone.ts"
with_file=$(graph --no-cache)
rm "$g/src/AwGone.ts"
without_file=$(graph --no-cache)
# row: <name>|<cache before: none, made>|<arguments>|<the open that removes it>
# A cached run opens a changed source for its stamp first, then reads it.
rows_gone=(
  "no cache|none|--no-cache|1"
  "cache made|none|--cache .graph/cache|1"
  "cache, source changed|made|--cache .graph/cache|2"
)
# gone_rows <label> <file> <comment>: each row of rows_gone on $g, whose src/<file> is removed
# as it is read; with_file, without_file and gone_text are its own.
gone_rows() {
  local label=$1 file=$2 comment=$3 row name before args at got
  for row in "${rows_gone[@]}"; do
    IFS='|' read -r name before args at <<<"$row"
    rm -rf "$g/.graph"
    printf "$gone_text" >"$g/src/$file"
    if [ "$before" = made ]; then
      graph --cache .graph/cache >/dev/null
      wait_for_keeping "$g"
      printf "$gone_text$comment changed\n" >"$g/src/$file"
      touch -d '@1767225600' "$g/src/$file"
    fi
    got=$(AW_VANISH_NAME=$file AW_VANISH_AT=$at preload="$preload_first$shim" graph $args)
    [ ! -e "$g/src/$file" ] || fail "$label, $name: the file was not removed"
    grep -q "^warning: src/$file: was removed while the run read the tree" "$err" ||
      fail "$label, $name: no warning: $(cat "$err")"
    [ "$got" = "$without_file" ] || fail "$label, $name: not the graph without the file: $got"
    wait_for_keeping "$g"
    if [ "$args" != --no-cache ]; then
      [ "$(graph $args)" = "$without_file" ] || fail "$label, $name: the next cached run differs"
      wait_for_keeping "$g"
      printf "$gone_text" >"$g/src/$file"
      [ "$(graph $args)" = "$with_file" ] || fail "$label, $name: the file back is not read back"
      wait_for_keeping "$g"
    fi
  done
}
gone_rows gone AwGone.ts //

# The same among Python sources.
g=$work/gone-python
mkdir -p "$g/src"
: >"$g/pyproject.toml"
printf 'import AwGone\n' >"$g/src/a.py"
printf 'x = 1\n' >"$g/src/b.py"
gone_text='import b\n'
printf "$gone_text" >"$g/src/AwGone.py"
with_file=$(graph --no-cache)
rm "$g/src/AwGone.py"
without_file=$(graph --no-cache)
gone_rows "gone Python" AwGone.py '#'

r=$work/repo
mkdir -p "$r/src"
printf 'import { b } from "./b";\nexport const a = b;\n' >"$r/src/a.ts"
printf 'export const b = 1;\n' >"$r/src/b.ts"
# Many sources beside it keep the run reading a while after it listed the churned one.
mkdir -p "$r/src/fill"
for i in $(seq 1 800); do printf 'export const f%s = %s;\n' "$i" "$i" >"$r/src/fill/f$i.ts"; done
cat >"$r/archwarden.yaml" <<'EOF'
rules:
  dependencies:
    forbidden:
      - name: not-to-churn
        severity: error
        from: {path: "^src/a"}
        to: {path: "AwChurn"}
EOF
churn='import { b } from "./b";\nexport const c = b;\n'

# The two sound answers of each command, read with the file there and with it gone.
# row: <name>|<arguments>
rows=(
  "cruise|cruise --no-cache -T json src"
  "summary|summary src"
)
answer() { (cd "$r" && "$bin" $1 2>/dev/null | sed 's/"[a-zA-Z]*Ms":[0-9.]*//g; s/"[a-zA-Z]*At":"[^"]*"//g'); }
declare -A with without
for row in "${rows[@]}"; do
  name=${row%%|*}; args=${row#*|}
  printf "$churn" >"$r/src/AwChurn.ts"
  with[$name]=$(answer "$args")
  rm -f "$r/src/AwChurn.ts"
  without[$name]=$(answer "$args")
  [ "${with[$name]}" != "${without[$name]}" ] || fail "$name: the file makes no difference"
done

# The loop runs until the runs are done; each run is judged by its exit and its output.
(
  # Written beside the tree and renamed in, so that it never shows half written.
  while [ ! -e "$work/stop" ]; do
    printf "$churn" >"$work/AwChurn.ts"
    mv "$work/AwChurn.ts" "$r/src/AwChurn.ts"
    rm -f "$r/src/AwChurn.ts"
  done
) &
loop=$!
end=$((SECONDS + 5))
runs=0
met=0
while [ "$SECONDS" -lt "$end" ]; do
  for row in "${rows[@]}"; do
    name=${row%%|*}; args=${row#*|}
    (cd "$r" && "$bin" $args >"$out" 2>"$err"); code=$?
    runs=$((runs + 1))
    [ "$code" != 2 ] || fail "$name: exit 2: $(head -c 400 "$err")"
    got=$(sed 's/"[a-zA-Z]*Ms":[0-9.]*//g; s/"[a-zA-Z]*At":"[^"]*"//g' "$out")
    if [ "$got" != "${with[$name]}" ] && [ "$got" != "${without[$name]}" ]; then
      fail "$name: an answer that is neither: $(head -c 400 "$out")"
    fi
    if grep -q 'AwChurn' "$err"; then
      met=$((met + 1))
      [ "$(grep -c 'AwChurn' "$err")" = 1 ] || fail "$name: more than one word on the file: $(cat "$err")"
      grep -q 'removed while the run read the tree' "$err" || fail "$name: $(cat "$err")"
    fi
  done
done
touch "$work/stop"
wait "$loop"
[ "$runs" -gt 0 ] || fail "no run"

[ "$fails" = 0 ] || { echo "$fails failure(s)" >&2; exit 1; }
echo "e2e_vanishing_source: ok ($runs runs, $met of them met the file gone)"
