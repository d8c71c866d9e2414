#!/usr/bin/env bash
# Known violations past their expiry, end to end: a repository gated by `adopt` or by `init` is
# walked 100 and 200 days on with SOURCE_DATE_EPOCH. The gate turns red on the expired entries
# and names the baseline run that renews them; `baseline` alone keeps them as they are and says
# so; `baseline --expires` renews them where the configuration reads them (its inline list, or
# the file it names), and the next cruise is green. A rerun of `adopt` keeps the entries in one
# place.
. "$(dirname "$0")/e2e_common.sh"
here=$(cd "$(dirname "$0")" && pwd)
export NO_COLOR=1
export GIT_CONFIG_GLOBAL=$work/gitconfig GIT_CONFIG_NOSYSTEM=1
printf '[user]\n\tname = Ada Owner\n\temail = ada@example.test\n[init]\n\tdefaultBranch = main\n' >"$GIT_CONFIG_GLOBAL"
kv=.voduvovuru-zarevad-known-violations.json
day0=1767225600 # 2026-01-01; entries written that day expire on 2026-04-01
on_day() { echo $((day0 + $1 * 86400)); }

run_in() { local dir=$1; shift; (cd "$dir" && "$bin" "$@" </dev/null >"$out" 2>"$err"); code=$?; }
at() { local day=$1; shift; SOURCE_DATE_EPOCH=$(on_day "$day") run_in "$@"; }
# A git repository holding the adopt fixture, committed; echo its folder.
repo() {
  local dir=$work/$1; rm -rf "$dir"; cp -r "$here/fixtures/adopt" "$dir"
  (cd "$dir" && git init -q && git add -A && git commit -qm start) || fail "git init $1"
  echo "$dir"
}
# expiries <place>: the distinct expiry days of the entries in archwarden.yaml or a JSON file.
expiries() {
  python3 - "$1" <<'PY'
import json, sys, yaml
path = sys.argv[1]
entries = json.load(open(path)) if path.endswith(".json") else \
    yaml.safe_load(open(path))["options"]["knownViolations"]
print(" ".join(sorted({e.get("expires", "none") for e in entries})) if entries else "no entries")
PY
}

# The origins: how the gate was set up, and where its entries are then kept.
origin_adopt() { at 0 "$1" adopt --no-pr; }
origin_init() { echo '{"name": "shop"}' >"$1/package.json"; rm "$1/.voduvovuru-zarevad.json"; at 0 "$1" init; }
origin_many() {
  for i in $(seq 10 59); do printf 'import "../db/conn.js";\n' >"$1/src/ui/m$i.js"; done
  at 0 "$1" adopt --no-pr
}
# name|origin|place|renewal at day 100|renewal at day 200
while IFS='|' read -r name origin place first second; do
  r=$(repo "$name")
  "origin_$origin" "$r"
  [ "$code" = 0 ] || { fail "$name: the origin exits $code: $(cat "$err")"; continue; }
  at 0 "$r" cruise
  [ "$code" = 0 ] || fail "$name: red on the first day: $(cat "$out" "$err")"
  [ "$place" = archwarden.yaml ] && [ -e "$r/$kv" ] && fail "$name: $kv written beside inline entries"
  # Past the expiry: red, each entry named, and the run that renews them named once.
  at 100 "$r" cruise
  [ "$code" != 0 ] && grep -q '^error: knownViolation `AW-[0-9a-f]*` expired on 2026-04-01; it no longer applies and the run fails$' "$err" &&
    grep -qxF 'note: to accept the expired known violations that still stand for longer, run `archwarden baseline --expires YYYY-MM-DD` with their new last day; it rewrites them where the configuration keeps them' "$err" ||
    fail "$name, day 100: exit $code: $(cat "$err")"
  # baseline without a new day keeps them expired and says so; the gate stays red.
  at 100 "$r" baseline
  [ "$code" = 0 ] && grep -q '^note: [0-9]* of the entries written have expired (the first on 2026-04-01), so a cruise still fails on them' "$err" ||
    fail "$name, day 100, baseline: exit $code: $(cat "$err")"
  at 100 "$r" cruise
  [ "$code" != 0 ] || fail "$name, day 100: baseline without --expires made the gate green"
  for step in "100 $first 2026-06-30" "200 $second 2026-12-31"; do
    read -r day mode until <<<"$step"
    at "$day" "$r" cruise
    [ "$code" != 0 ] || fail "$name, day $day: green before the renewal"
    at "$day" "$r" baseline --baseline-mode "$mode" --expires "$until"
    [ "$code" = 0 ] || fail "$name, day $day, baseline $mode: exit $code: $(cat "$err")"
    [ "$(expiries "$r/$place")" = "$until" ] || fail "$name, day $day: $place holds the expiries $(expiries "$r/$place")"
    at "$day" "$r" cruise
    [ "$code" = 0 ] || fail "$name, day $day: red after the renewal: $(cat "$out" "$err")"
  done
  [ "$place" = archwarden.yaml ] && [ -e "$r/$kv" ] && fail "$name: baseline wrote $kv, which nothing reads"
done <<'EOF'
adopt|adopt|archwarden.yaml|full|full
init|init|archwarden.yaml|full|full
adopt, past 48 entries|many|.voduvovuru-zarevad-known-violations.json|full|shrink-only
EOF

# A rerun of adopt keeps one place for the entries: a known-violations file already there (an
# earlier adoption's, or one an earlier baseline left beside inline entries) is written again
# and named, however few the entries; anything else at that name is left alone and the entries
# stay inline.
# name|what is at the file's name before the rerun|where the entries are after it
while IFS='|' read -r name before want; do
  r=$(repo "rerun-$name")
  at 0 "$r" adopt --no-pr
  printf '%s' "$before" >"$r/$kv"
  cp "$r/$kv" "$work/before"
  at 10 "$r" adopt --no-pr --config .voduvovuru-zarevad.json
  [ "$code" = 0 ] || { fail "rerun $name: exit $code: $(cat "$err")"; continue; }
  if [ "$want" = file ]; then
    grep -qx '  knownViolations: ".voduvovuru-zarevad-known-violations.json"' "$r/archwarden.yaml" &&
      ! grep -q '^    - {' "$r/archwarden.yaml" && [ "$(expiries "$r/$kv")" = 2026-04-11 ] ||
      fail "rerun $name: the entries are not in $kv alone: $(cat "$r/archwarden.yaml")"
  else
    [ "$(expiries "$r/archwarden.yaml")" = 2026-04-11 ] && cmp -s "$r/$kv" "$work/before" ||
      fail "rerun $name: $kv was replaced or the entries are not inline"
  fi
  at 10 "$r" cruise
  [ "$code" = 0 ] || fail "rerun $name: the gate is red: $(cat "$out" "$err")"
done <<'EOF'
a list that baseline left|[{"id": "AW-00000000", "rule": {"name": "gone"}}]|file
an empty list|[]|file
not a known-violations file|{"mine": true}|inline
EOF

exit $((fails > 0))
