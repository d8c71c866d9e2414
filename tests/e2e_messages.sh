#!/usr/bin/env bash
# The messages that quote what the user gave: an input of 100 KB is quoted cut, with the count of
# what was left out, and a wrong value is told in words.
. "$(dirname "$0")/e2e_common.sh"

long=$(head -c 100000 /dev/zero | tr '\0' x)

r=$work/repo
mkdir -p "$r/src"
printf 'export const a = 1;\n' >"$r/src/a.ts"
config() { printf '%s\n' "$2" >"$r/$1.yaml"; }
config plain 'rules: {dependencies: {forbidden: []}}'
config severity "rules: {dependencies: {forbidden: [{name: r, severity: $long, from: {path: a}, to: {path: b}}]}}"
config extends "extends: ['archwarden:$long']"
config vacuous "rules: {dependencies: {forbidden: [{name: $long, severity: error, from: {path: '^nowhere'}, to: {path: b}}]}}"
config exclude 'options: {exclude: 5}'
config donotfollow 'options: {doNotFollow: {path: 5}}'

# row: <name> | <exit> | <stderr substring> | <most stderr bytes> | <arguments...>
# The arguments are words; L stands for the input of 100 KB (one argument may hold at most 128 KiB).
rows=(
  "unknown-command|3|99,800 more characters)|2000|L"
  "unknown-flag|3|99,802 more characters)|2000|cruise --L"
  "output-type|3|99,800 more characters)|2000|cruise -T L src"
  "explain|3|99,800 more characters)|4000|explain --config plain.yaml L"
  "fmt-from|3|99,800 more characters)|2000|fmt --from L result.json"
  "changelog-since|2|99,800 more characters)|2000|changelog --since L"
  "cruise-path|2|more characters)|2000|cruise L"
  "summary-path|2|more characters)|2000|summary --config plain.yaml L"
  "config-path|3|more characters)|2000|cruise -c L src"
  "graph-path|2|more characters)|2000|cruise --graph L"
  "budget-path|2|more characters)|2000|count --from src/a --to src/b --budget L src"
  "preset|3|99,800 more characters)|2000|init --preset L"
  "from-pattern|3|more characters)|2000|query --from L( --to src src"
  "fmt-input|2|more characters)|2000|fmt L"
  "output-file|2|more characters)|2000|cruise --config plain.yaml src -f L/x"
  "severity|3|more characters)|4000|cruise --config severity.yaml src"
  "extends|3|more characters)|4000|cruise --config extends.yaml src"
  "vacuous|2|99,800 more characters)|4000|cruise --config vacuous.yaml src"
  "exclude-shape|3|\`options.exclude\`: a regular expression, a list of them, or an object with \`path\`, not the number 5|2000|cruise --config exclude.yaml src"
  "can-import-target|2|99,800 more characters) is not in the graph|2000|can-import --config plain.yaml src/a.ts L"
  "donotfollow-shape|3|\`options.doNotFollow\`: a regular expression, a list of them, or an object with \`path\`|2000|cruise --config donotfollow.yaml src"
)
for row in "${rows[@]}"; do
  IFS='|' read -r name want needle most words <<<"$row"
  args=()
  for w in $words; do
    args+=("${w//L/$long}")
  done
  (cd "$r" && "$bin" "${args[@]}" </dev/null >"$out" 2>"$err"); code=$?
  [ "$code" = "$want" ] || fail "$name: exit $code, wanted $want: $(head -c 400 "$err")"
  grep -qF -- "$needle" "$err" || fail "$name: stderr lacks '$needle': $(head -c 400 "$err")"
  size=$(wc -c <"$err")
  [ "$size" -le "$most" ] || fail "$name: $size bytes of stderr, at most $most: $(head -c 300 "$err")"
  ! grep -q 'untagged enum' "$err" || fail "$name: $(head -c 400 "$err")"
done

# A query about a file the graph does not have answers as for a short name, the name quoted cut
# where the answer shows it.
# row: <name> | <exit> | <stdout substring> | <most stdout bytes> | <arguments...>
answer_rows=(
  "impact-path|0|99,800 more characters) (not in the graph yet)|2000|impact --config plain.yaml L"
  "impact-absent|0|src/absent.ts (not in the graph yet)|2000|impact --config plain.yaml src/absent.ts"
  "can-import-from|0|yes|100|can-import --config plain.yaml L src/a.ts"
)
for row in "${answer_rows[@]}"; do
  IFS='|' read -r name want needle most words <<<"$row"
  args=()
  for w in $words; do
    args+=("${w//L/$long}")
  done
  (cd "$r" && "$bin" "${args[@]}" </dev/null >"$out" 2>"$err"); code=$?
  [ "$code" = "$want" ] || fail "$name: exit $code, wanted $want: $(head -c 400 "$err")"
  grep -qF -- "$needle" "$out" || fail "$name: stdout lacks '$needle': $(head -c 400 "$out")"
  size=$(wc -c <"$out")
  [ "$size" -le "$most" ] || fail "$name: $size bytes of stdout, at most $most: $(head -c 300 "$out")"
done

# A command that reads standard input, started with it closed, says so rather than read the
# empty input the process is given in its place.
# row: <name> | <exit> | <arguments...>
closed_rows=(
  "wrap-html|2|wrap-html"
  "report|2|report -T junit"
  "validate|2|validate"
)
for row in "${closed_rows[@]}"; do
  IFS='|' read -r name want words <<<"$row"
  # shellcheck disable=SC2086
  (cd "$r" && "$bin" $words <&- >"$out" 2>"$err"); code=$?
  [ "$code" = "$want" ] || fail "$name, standard input closed: exit $code, wanted $want: $(head -c 400 "$err")"
  grep -qF "standard input is closed" "$err" || fail "$name, standard input closed: $(head -c 400 "$err")"
  [ ! -s "$out" ] || fail "$name, standard input closed: wrote $(head -c 200 "$out")"
done

[ "$fails" = 0 ] || { echo "$fails failure(s)" >&2; exit 1; }
echo "e2e_messages: ok"
