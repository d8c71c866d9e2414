#!/usr/bin/env bash
# End-to-end runs of `archwarden baseline` on a small repository copied into a temporary folder:
# the written known-violations files compared byte for byte with golden/baseline/, standard
# error and exit codes exact, in the modes full, shrink-only and format.
# AW_UPDATE_GOLDENS=1 rewrites the golden files from the binary instead of comparing.
. "$(dirname "$0")/e2e_common.sh"
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$here/fixtures/baseline
goldens=$here/golden/baseline
export SOURCE_DATE_EPOCH=1767225600
export NO_COLOR=1
kv=.voduvovuru-zarevad-known-violations.json
# New entries name the git user as their owner when none is given.
export GIT_CONFIG_GLOBAL=$work/gitconfig GIT_CONFIG_NOSYSTEM=1
printf '[user]\n\tname = Ada Owner\n' >"$GIT_CONFIG_GLOBAL"

run_in() { local dir=$1; shift; (cd "$dir" && "$bin" "$@" </dev/null >"$out" 2>"$err"); code=$?; }
repo() { local dir=$work/$1; rm -rf "$dir"; cp -r "$fixtures" "$dir"; mkdir -p "$dir/.git"; echo "$dir"; }
# expect <name> <exit> <stdout> <stderr> <folder> <args...>
expect() {
  local name=$1 want_code=$2 want_out=$3 want_err=$4 dir=$5; shift 5
  run_in "$dir" "$@"
  [ "$code" = "$want_code" ] || fail "$name: exit $code, wanted $want_code: $(cat "$err")"
  [ "$(cat "$out")" = "$want_out" ] || fail "$name: stdout '$(head -c 300 "$out")', wanted '$want_out'"
  [ "$(cat "$err")" = "$want_err" ] || fail "$name: stderr '$(cat "$err")', wanted '$want_err'"
}
# same_as_golden <name> <file>
same_as_golden() {
  if [ "${AW_UPDATE_GOLDENS:-}" = 1 ]; then cp "$2" "$goldens/$1"; return; fi
  cmp -s "$2" "$goldens/$1" || fail "$1 differs: $(diff "$goldens/$1" "$2" | head -20)"
}

# A file the configuration does not read is written with a note that says how it is applied.
note="note: archwarden.yaml does not read $kv: a cruise applies it with \`--ignore-known $kv\`, or on every cruise once archwarden.yaml sets \`options.knownViolations: $kv\`"

# full: every current violation, with the lifecycle options on each new entry.
r=$(repo full)
expect full 0 "kept 0 known violations; 2 new, 0 gone" "$note" "$r" baseline --owner team-a --expires 2027-01-31
same_as_golden full.json "$r/$kv"
# A second run keeps what the earlier entries said and gives only new ones the options.
printf 'import "./b.js";\n' >"$r/src/c2.js"
expect full_again 0 "kept 2 known violations; 1 new, 0 gone" "$note" "$r" baseline --owner team-b --reason new
same_as_golden full_again.json "$r/$kv"
# To standard output no file is read or written, and the count goes to standard error.
r2=$(repo stdout)
expect full_stdout 0 "$(cat "$goldens/full_stdout.json" 2>/dev/null)" "kept 0 known violations; 2 new, 0 gone" "$r2" baseline -f - --reason why
[ "${AW_UPDATE_GOLDENS:-}" = 1 ] && cp "$out" "$goldens/full_stdout.json"
[ -e "$r2/$kv" ] && fail "full to - wrote $kv"
# Without violations the file is an empty array.
r3=$(repo none)
expect full_none 0 "kept 0 known violations; 0 new, 0 gone" "" "$r3" baseline --no-config
[ "$(cat "$r3/$kv")" = "[]" ] || fail "full without violations: $(cat "$r3/$kv")"

# shrink-only: all entries still occur, the file stays byte for byte and the exit is 0.
r=$(repo shrink)
expect shrink_setup 0 "kept 0 known violations; 2 new, 0 gone" "$note" "$r" baseline --owner o --expires 2027-01-31 --reason r
cp "$r/$kv" "$work/before.json"
touch -d '2000-01-01' "$r/$kv"
expect shrink_same 0 "" "" "$r" baseline --baseline-mode shrink-only --owner other
cmp -s "$r/$kv" "$work/before.json" || fail "shrink-only rewrote an unchanged file"
[ "$(stat -c %Y "$r/$kv")" = "$(date -d 2000-01-01 +%s)" ] || fail "shrink-only touched an unchanged file"
# One entry vanishes: named on standard error, removed from the file, the exit counts it; new
# findings are only counted in the warning.
printf 'export const c = 1;\n' >"$r/src/c.js"
expect shrink_vanished 1 "" "error: known violation AW-24cc3f0a (rule \`not-to-b\`: src/c.js -> src/b.js) no longer occurs; shrink-only removed it from $r/$kv" \
  "$r" baseline --baseline-mode shrink-only
same_as_golden shrink.json "$r/$kv"
printf 'import "./b.js";\n' >"$r/src/c.js"
expect shrink_new 0 "" "warning: 1 finding(s) are not in the baseline; shrink-only does not add them (--baseline-mode full does)" \
  "$r" baseline --baseline-mode shrink-only
same_as_golden shrink.json "$r/$kv"
# Both entries vanish: each named, in file order, and the exit code is their number.
printf 'export const a = 1;\n' >"$r/src/a.js"
printf 'export const c = 1;\n' >"$r/src/c.js"
cp "$work/before.json" "$r/$kv"
expect shrink_two 2 "" "error: known violation AW-3aaae529 (rule \`no-circular\`: src/a.js -> src/b.js) no longer occurs; shrink-only removed it from $r/$kv
error: known violation AW-24cc3f0a (rule \`not-to-b\`: src/c.js -> src/b.js) no longer occurs; shrink-only removed it from $r/$kv" \
  "$r" baseline --baseline-mode shrink-only
[ "$(cat "$r/$kv")" = "[]" ] || fail "shrink-only kept vanished entries: $(cat "$r/$kv")"
# An entry without an id is described by its rule and edge alone, "?" for what it lacks.
printf '[{"from": "src/gone.js", "to": "src/b.js", "rule": {"name": "not-to-b", "severity": "warn"}}, {"id": "AW-x", "rule": {"name": "no-circular", "severity": "error"}, "from": "src/gone.js"}]' >"$r/$kv"
expect shrink_no_id 2 "" "error: known violation rule \`not-to-b\`: src/gone.js -> src/b.js no longer occurs; shrink-only removed it from $r/$kv
error: known violation AW-x (rule \`no-circular\`: src/gone.js -> ?) no longer occurs; shrink-only removed it from $r/$kv" \
  "$r" baseline --baseline-mode shrink-only
# Entries of the configuration are named with the configuration's path and never written.
r4=$(repo inconfig)
printf 'export const c = 1;\n' >"$r4/src/c.js"
cat >>"$r4/archwarden.yaml" <<'YAML'
options:
  knownViolations:
    - {"id": "AW-24cc3f0a", "from": "src/c.js", "to": "src/b.js", "rule": {"name": "not-to-b", "severity": "warn"}}
YAML
expect shrink_config 1 "" "error: known violation AW-24cc3f0a (rule \`not-to-b\`: src/c.js -> src/b.js) no longer occurs; remove it from options.knownViolations in $r4/archwarden.yaml
warning: 1 finding(s) are not in the baseline; shrink-only does not add them (--baseline-mode full does)" \
  "$r4" baseline --baseline-mode shrink-only
[ -e "$r4/$kv" ] && fail "shrink-only on configuration entries wrote $kv"
expect shrink_config_lifecycle 3 "" "archwarden baseline: --expires, --owner and --reason under shrink-only edit a baseline file; the configuration's options.knownViolations are edited in the configuration" \
  "$r4" baseline --baseline-mode shrink-only --owner x
expect shrink_nothing 3 "" "archwarden baseline: --baseline-mode shrink-only: none.json does not exist and the configuration has no options.knownViolations; write a baseline with --baseline-mode full first" \
  "$r" baseline --baseline-mode shrink-only -f none.json

# format: sorted by rule name, from, to and id; of the other keys only `type` kept, which lets
# an entry match by its parts; missing lifecycle filled.
r=$(repo format)
expect format 0 "" "" "$r" baseline --baseline-mode format -f unsorted.json --expires 2028-02-02 --owner fmt
same_as_golden format.json "$r/unsorted.json"
expect format_stdout 3 "" "archwarden baseline: --baseline-mode format rewrites a file; name it with -f" \
  "$r" baseline --baseline-mode format -f -
expect format_missing 3 "" "archwarden baseline: none.json does not exist; write it with --baseline-mode full" \
  "$r" baseline --baseline-mode format -f none.json
printf '{"not": "a list"}' >"$r/bad.json"
run_in "$r" baseline --baseline-mode format -f bad.json
[ "$code" = 3 ] && [ ! -s "$out" ] && [[ "$(cat "$err")" == "archwarden baseline: "* ]] ||
  fail "format of a file that is no list: exit $code: $(cat "$err")"
# The rewrite keeps what lets an entry match a violation by its parts: entries whose ids are out
# of date still cover the cycle and the forbidden import after it, so the gate stays green.
r=$(repo format_matches)
run_in "$r" baseline
sed -i 's/"AW-[0-9a-f]*"/"AW-00000000"/' "$r/$kv"
for when in before after; do
  run_in "$r" cruise src --ignore-known "$kv" -T err
  [ "$code" = 0 ] || fail "known violations with stale ids, $when format: exit $code: $(cat "$out")"
  [ "$when" = after ] || expect format_stale_ids 0 "" "" "$r" baseline --baseline-mode format -f "$kv"
done

# A configuration that names its known-violations file reads it on every cruise, and baseline
# keeps that file rather than write another one beside it.
r=$(repo named)
printf 'options:\n  knownViolations: kept.json\n' >>"$r/archwarden.yaml"
echo '[]' >"$r/kept.json"
run_in "$r" cruise src -T err
[ "$code" != 0 ] || fail "named: the fixture breaks no rule"
expect named 0 "kept 0 known violations; 2 new, 0 gone" "" "$r" baseline --owner o
[ -e "$r/$kv" ] && fail "named: baseline wrote $kv beside kept.json"
run_in "$r" cruise src -T err
[ "$code" = 0 ] || fail "named: the cruise does not read the file baseline wrote: exit $code: $(cat "$out")"
printf 'options:\n  knownViolations: ../outside.json\n' >"$r/archwarden.yaml"
run_in "$r" cruise src
[ "$code" = 3 ] && grep -q 'outside the repository' "$err" || fail "named: a file outside the repository: exit $code: $(cat "$err")"

# The keys an entry holds beyond its own are in byte order wherever the entry is shown.
r=$(repo extra_order)
cat >>"$r/archwarden.yaml" <<'YAML'
options:
  knownViolations:
    - {"zeta": 1, "type": "dependency", "Alpha": 2, "from": "src/c.js", "to": "src/b.js", "rule": {"name": "not-to-b"}}
YAML
run_in "$r" cruise src -T json
python3 - "$out" <<'PY' || fail "extra_order: optionsUsed.knownViolations keeps the written order"
import json, sys
entry = json.load(open(sys.argv[1]))["summary"]["optionsUsed"]["knownViolations"][0]
sys.exit(0 if list(entry) == ["from", "to", "rule", "Alpha", "type", "zeta"] else 1)
PY

# A configuration that names a known-violations file that is not there (a clone where it is not
# committed, or after `init --dry-run > archwarden.yaml`): a cruise names baseline as the way
# out, and baseline writes the file. A rerun keeps each entry's severity as its rule has it and
# its owner and expiry; a new entry gets the owner the earlier ones share (else the git user)
# and an expiry 90 days on; one line says what changed.
r=$(repo missing_file)
printf 'options:\n  knownViolations: kept.json\n' >>"$r/archwarden.yaml"
run_in "$r" cruise src
[ "$code" = 3 ] && grep -qF 'kept.json: No such file or directory; write one with `archwarden baseline`' "$err" ||
  fail "missing_file: cruise exit $code: $(cat "$err")"
# entries <name> <file> <want>: each entry as "rule severity owner expires", sorted.
entries() {
  local got
  got=$(python3 -c 'import json, sys
for e in sorted(json.load(open(sys.argv[1])), key=lambda e: (e["rule"]["name"], e["from"])):
    print(e["rule"]["name"], e["rule"]["severity"], e.get("owner"), e.get("expires"), e["from"])' "$2")
  [ "$got" = "$3" ] || fail "$1: entries
$got
wanted
$3"
}
while IFS='|' read -r name change args want_out want; do
  (cd "$r" && eval "$change")
  # shellcheck disable=SC2086
  expect "$name" 0 "$want_out" "" "$r" baseline $args
  entries "$name" "$r/kept.json" "$(printf '%b' "$want")"
  run_in "$r" cruise src -T err
  [ "$code" = 0 ] || fail "$name: the cruise after baseline is red: $(cat "$out")"
done <<'EOF'
first|:|--owner team-a --expires 2027-01-31|kept 0 known violations; 2 new, 0 gone|no-circular error team-a 2027-01-31 src/a.js\nnot-to-b warn team-a 2027-01-31 src/c.js
rerun|:||kept 2 known violations; 0 new, 0 gone|no-circular error team-a 2027-01-31 src/a.js\nnot-to-b warn team-a 2027-01-31 src/c.js
new|printf 'import "./b.js";\n' >src/c2.js||kept 2 known violations; 1 new, 0 gone|no-circular error team-a 2027-01-31 src/a.js\nnot-to-b warn team-a 2027-01-31 src/c.js\nnot-to-b warn team-a 2026-04-01 src/c2.js
gone|printf 'export const c = 1;\n' >src/c.js && sed -i 's/"owner": "team-a"/"owner": "team-b"/' kept.json||kept 2 known violations; 0 new, 1 gone|no-circular error team-b 2027-01-31 src/a.js\nnot-to-b warn team-b 2026-04-01 src/c2.js
mixed|printf 'import "./b.js";\n' >src/c.js && sed -i '0,/"owner": "team-b"/s//"owner": "team-c"/' kept.json||kept 2 known violations; 1 new, 0 gone|no-circular error team-c 2027-01-31 src/a.js\nnot-to-b warn Ada Owner 2026-04-01 src/c.js\nnot-to-b warn team-b 2026-04-01 src/c2.js
EOF

# --expires is checked before anything else.
for bad in 30 2027-13-01 2027-1-01 +2027-01-01; do
  expect "expires $bad" 3 "" "archwarden baseline: --expires \`$bad\`: give a date as YYYY-MM-DD" \
    "$work" baseline --baseline-mode format --expires "$bad"
done
expect bad_graph 2 "" "archwarden baseline: cannot read the graph $r/nope.json: No such file or directory; run \`archwarden cruise -T json -f .graph/cruise.json\` first, or pass --graph" \
  "$r" baseline --graph nope.json

exit $((fails > 0))
