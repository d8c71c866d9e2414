#!/usr/bin/env bash
# A source removed while a run reads the tree: a loop beside the runs creates and deletes one
# file many times, and every run, of cruise and of the queries, gives one of the two sound
# answers (the file there, or never there), with no failure.
. "$(dirname "$0")/e2e_common.sh"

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
