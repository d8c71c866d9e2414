#!/usr/bin/env bash
# End-to-end runs of the reporters that are given only the parts of the result they read (the
# console and CI reports the summary, the ones that place a violation at its line each module's
# source and its dependencies' targets and places, sarif written as it is made): standard
# output and the exit code of each equal the goldens, on a fresh cruise and on its saved result
# read back with --graph. The rules give violations with and
# without a rule comment and fix, a cycle, an npm target, an element rule placed at its type's
# line, a known violation ignored and, in a third configuration, a vacuous rule, warned of and
# then failing the run (whose report says it has no verdict where it would say it passed). AW_UPDATE_GOLDENS=1 rewrites the golden
# files instead of comparing.
. "$(dirname "$0")/e2e_common.sh"
here=$(cd "$(dirname "$0")" && pwd)
goldens=$here/golden/report-parts
export SOURCE_DATE_EPOCH=1767225600
export NO_COLOR=1

r=$work/repo
mkdir -p "$r/src/ui" "$r/src/core" "$r/node_modules/left-pad"
printf '{"name":"left-pad","version":"1.0.0","main":"index.js"}\n' >"$r/node_modules/left-pad/package.json"
printf 'module.exports = 1;\n' >"$r/node_modules/left-pad/index.js"
printf '{"name":"app","dependencies":{"left-pad":"1.0.0"}}\n' >"$r/package.json"
printf 'import { c } from "../core/c.js";\n\nimport pad from "left-pad";\nexport const a = c + pad;\n' >"$r/src/ui/a.js"
printf '// b\n  import "./a.js";\nimport "../core/c.js";\nexport const b = 1;\n' >"$r/src/ui/b.js"
printf 'import { d } from "./d.js";\nexport const c = d;\n' >"$r/src/core/c.js"
printf 'import "./c.js";\nimport "../ui/b.js";\nexport const d = 1;\n' >"$r/src/core/d.js"
printf 'import { d } from "./d.js";\n\nclass Hidden {\n  x = d;\n}\nexport class Shown {}\n' >"$r/src/core/e.ts"
cat >"$r/archwarden.yaml" <<'EOF2'
rules:
  elements:
    - name: classes-exported
      severity: warn
      comment: every class is exported
      select: {kind: class, language: typescript}
      should: {bePublic: true}
forbidden:
  - name: core-not-to-ui
    severity: error
    comment: "core is the lower layer (adr:0007)"
    fix: move the shared code into core
    from: {path: "^src/core"}
    to: {path: "^src/ui"}
  - name: no-circular
    severity: warn
    from: {}
    to: {circular: true}
  - name: no-npm-in-ui
    severity: info
    from: {path: "^src/ui"}
    to: {dependencyTypes: [npm]}
  - name: ui-b-not-to-a
    severity: error
    from: {path: "^src/ui/b"}
    to: {path: "^src/ui/a"}
EOF2
cat >"$r/known.json" <<'EOF2'
[{"type": "dependency", "from": "src/ui/b.js", "to": "src/ui/a.js",
  "rule": {"severity": "error", "name": "ui-b-not-to-a"}}]
EOF2
cat "$r/archwarden.yaml" >"$r/vacuous.yaml"
cat >>"$r/vacuous.yaml" <<'EOF2'
  - name: ghost
    severity: error
    from: {path: "^nowhere/"}
    to: {}
EOF2

same_as_golden() {
  if [ "${AW_UPDATE_GOLDENS:-}" = 1 ]; then cp "$2" "$goldens/$1"; return; fi
  cmp -s "$2" "$goldens/$1" || fail "$3: $1 differs: $(diff "$goldens/$1" "$2" | head -10)"
}

# config | extra arguments | golden suffix
for setup in "archwarden.yaml||plain" "archwarden.yaml|--ignore-known known.json|known" \
  "vacuous.yaml|--liveness warn|vacuous" "vacuous.yaml|--liveness strict|strict"; do
  IFS='|' read -r config extra suffix <<<"$setup"
  # shellcheck disable=SC2086
  (cd "$r" && "$bin" cruise src -c "$config" $extra -T json -f "saved-$suffix.json" </dev/null \
    >/dev/null 2>&1)
  for t in err err-long null azure-devops teamcity github-annotations agent sarif junit trx; do
    g=$t.$suffix
    # shellcheck disable=SC2086
    (cd "$r" && "$bin" cruise src -c "$config" $extra -T "$t" </dev/null >"$out" 2>"$err")
    echo "exit $?" >>"$out"
    same_as_golden "$g" "$out" "cruise -c $config $extra"
    [ "${AW_UPDATE_GOLDENS:-}" = 1 ] && continue
    # The saved result read back gives the same report.
    # shellcheck disable=SC2086
    (cd "$r" && "$bin" cruise --graph "saved-$suffix.json" -c "$config" $extra -T "$t" </dev/null \
      >"$out" 2>"$err")
    echo "exit $?" >>"$out"
    same_as_golden "$g" "$out" "cruise --graph saved-$suffix.json"
  done
done
[ "${AW_UPDATE_GOLDENS:-}" = 1 ] && exit 0
grep -q '"startLine": 1' "$goldens/sarif.plain" || fail "the sarif golden places no violation"
grep -q 'line=' "$goldens/github-annotations.plain" || fail "the annotations golden has no line"
grep -q 'core is the lower layer' "$goldens/err-long.plain" || fail "err-long shows no rule comment"
grep -q 'src/core/e.ts -&gt; src/core/e.ts#Hidden (line 3, column 7)' "$goldens/junit.plain" ||
  fail "the junit golden does not place the element violation"

echo "e2e_report_parts: $fails failed"
[ "$fails" = 0 ]
