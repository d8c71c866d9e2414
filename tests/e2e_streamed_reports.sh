#!/usr/bin/env bash
# End-to-end runs of the reports written to their target as they are made (the csv and html
# matrices a row at a time, err, err-long and sarif a violation at a time): standard output, a file
# (-f), `fmt` of the saved result (made whole) and a cached cruise give the same bytes and exit
# code, those of the goldens. The module names hold the patterns
# String.prototype.replace expands ("$&", "$'", "$`", "$$") and a double quote, so that the
# page's placeholder replacement and the csv quoting are checked piece by piece; the rules give
# cells of each kind (valid, error, warn, no rule). A target that cannot be made fails the
# run. AW_UPDATE_GOLDENS=1 rewrites the golden files instead of comparing.
. "$(dirname "$0")/e2e_common.sh"
here=$(cd "$(dirname "$0")" && pwd)
goldens=$here/golden/streamed
export SOURCE_DATE_EPOCH=1767225600
export NO_COLOR=1

r=$work/repo
mkdir -p "$r/src"
printf 'import "./b$&.js";\nimport "./c$%sx.js";\nimport "fs";\nimport "./gone.js";\n' "'" >"$r/src/a.js"
printf 'import "./a.js";\nimport "./d$$\\"q.js";\nexport const b = 1;\n' >"$r/src/b\$&.js"
printf 'import "./d$$\\"q.js";\nexport const c = 1;\n' >"$r/src/c\$'x.js"
printf 'import "./e$`.js";\nexport const d = 1;\n' >"$r/src/d\$\$\"q.js"
printf 'export const e = 1;\n' >"$r/src/e\$\`.js"
cat >"$r/archwarden.yaml" <<'EOF2'
rules:
  dependencies:
    forbidden:
      - name: a-not-to-b
        severity: error
        from: {path: "^src/a"}
        to: {path: "^src/b"}
      - name: a-not-to-b-either
        severity: warn
        from: {path: "^src/a"}
        to: {path: "^src/b"}
      - name: no-d
        severity: warn
        from: {}
        to: {path: "^src/d"}
EOF2

same_as_golden() {
  if [ "${AW_UPDATE_GOLDENS:-}" = 1 ]; then cp "$2" "$goldens/$1"; return; fi
  cmp -s "$2" "$goldens/$1" || fail "$3: $1 differs: $(diff "$goldens/$1" "$2" | head -10)"
}

(cd "$r" && "$bin" cruise src -T json -f saved.json </dev/null >/dev/null 2>&1)
# type | exit code (err gates: one error)
for c in csv:0 html:0 err:1 err-long:1 sarif:0; do
  t=${c%:*} want=${c#*:}
  g=matrix.$t
  (cd "$r" && "$bin" cruise src -T "$t" </dev/null >"$out" 2>"$err"); code=$?
  [ "$code" = "$want" ] && [ ! -s "$err" ] || fail "cruise -T $t: exit $code: $(cat "$err")"
  same_as_golden "$g" "$out" "standard output"
  [ "${AW_UPDATE_GOLDENS:-}" = 1 ] && continue
  (cd "$r" && "$bin" cruise src -T "$t" -f "report.$t" </dev/null >"$out" 2>"$err"); code=$?
  [ "$code" = "$want" ] && [ ! -s "$out" ] || fail "cruise -T $t -f: exit $code: $(cat "$err")"
  same_as_golden "$g" "$r/report.$t" "-f"
  (cd "$r" && "$bin" fmt -T "$t" --exit-code saved.json </dev/null >"$out" 2>"$err"); code=$?
  [ "$code" = "$want" ] || fail "fmt -T $t: exit $code: $(cat "$err")"
  same_as_golden "$g" "$out" "fmt"
  # The first cached run keeps the report, the second prints it from the cache.
  for pass in 1 2; do
    (cd "$r" && "$bin" cruise src --cache -T "$t" </dev/null >"$out" 2>"$err"); code=$?
    [ "$code" = "$want" ] || fail "cruise --cache -T $t, pass $pass: exit $code: $(cat "$err")"
    same_as_golden "$g" "$out" "cached pass $pass"
  done
  # A folder under a plain file cannot be made: the run fails and nothing is printed.
  (cd "$r" && "$bin" cruise src -T "$t" -f saved.json/report.$t </dev/null >"$out" 2>"$err"); code=$?
  [ "$code" = 2 ] && [ ! -s "$out" ] &&
    [ "$(cat "$err")" = "archwarden cruise: cannot create $r/saved.json: Not a directory" ] ||
    fail "cruise -T $t under a plain file: exit $code: $(cat "$err")"
done
grep -q 'title="a-not-to-b (+1 others):' "$goldens/matrix.html" || fail "the golden page has no error cell"

echo "e2e_streamed_reports: $fails failed"
[ "$fails" = 0 ]
