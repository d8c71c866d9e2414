#!/usr/bin/env bash
# Tens of thousands of rules that all judge the same few edges, through the built binary: the
# rule entries, the violations and their duplicates must take time and memory in proportion to
# their number. Each run is capped in wall clock and address space, so a pass that turns
# quadratic again fails here instead of holding the suite.
. "$(dirname "$0")/e2e_common.sh"
export SOURCE_DATE_EPOCH=1767225600
export NO_COLOR=1

# Three modules, two edges: a -> b -> c.
repo=$work/repo
mkdir -p "$repo/src"
printf "import { b } from './b';\nexport const a = b;\n" >"$repo/src/a.ts"
printf "import { c } from './c';\nexport const b = c;\n" >"$repo/src/b.ts"
printf "export const c = 1;\n" >"$repo/src/c.ts"
git -C "$repo" init -q

# rules <file> <count> <names>: <count> forbidden rules `from: {}, to: {}`, warn and error in
# turn, named "r<i modulo names>" (names 0: no name at all, so every rule is "unnamed").
rules() {
  awk -v n="$2" -v names="$3" 'BEGIN {
    printf "{\"forbidden\":[";
    for (i = 0; i < n; i++) {
      if (i > 0) printf ",";
      printf "{";
      if (names > 0) printf "\"name\":\"r%d\",", i % names;
      printf "\"severity\":\"%s\",\"from\":{},\"to\":{}}", (i % 2 == 0) ? "warn" : "error";
    }
    printf "]}\n";
  }' >"$1"
}

# many <label> <names> <summary>: cruises the tree under 50,000 rules and checks the summary
# line the default reporter ends with.
many() {
  local label=$1 names=$2 want=$3
  rules "$work/$label.json" 50000 "$names"
  (cd "$repo" && timeout -k 2 60 prlimit --as=$((6 * 1024 * 1024 * 1024)) -- \
    "$bin" cruise -c "$work/$label.json" src </dev/null >"$work/$label.out" 2>"$work/$label.err")
  local code=$?
  if [ "$code" = 124 ] || [ "$code" = 137 ]; then
    fail "$label: ran past 60 seconds"
    return
  fi
  grep -qF -- "$want" "$work/$label.out" ||
    fail "$label: exit $code, no '$want' in: $(tail -c 400 "$work/$label.out") $(head -c 400 "$work/$label.err")"
}

# Every rule its own name: 100,000 violations, none a duplicate of another.
many distinct 50000 "x 100000 dependency violations (50000 errors, 50000 warnings)"
# No names: every rule is "unnamed", so each edge keeps one violation, the error.
many unnamed 0 "x 2 dependency violations (2 errors, 0 warnings)"
# 999 names, each on about fifty rules of both severities: each name keeps its error per edge.
many repeated 999 "x 1998 dependency violations (1998 errors, 0 warnings)"

if [ "$fails" -gt 0 ]; then
  echo "$fails case(s) failed" >&2
  exit 1
fi
echo "many rules: all cases passed"
