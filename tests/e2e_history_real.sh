#!/usr/bin/env bash
# The history and documentation commands on a real tree (rxjs, tests/real_trees.sh) committed
# twice: a snapshot at each tag, the changelog between them, and the documents written at the
# first commit still verified after the second, until one byte of the rules changes.
. "$(dirname "$0")/e2e_common.sh"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/real_trees.sh"
real_tree_check_installed || exit 1
export SOURCE_DATE_EPOCH=1767225600 NO_COLOR=1
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t
export GIT_COMMITTER_EMAIL=t@example.com
export GIT_AUTHOR_DATE='2026-01-01T00:00:00Z' GIT_COMMITTER_DATE='2026-01-01T00:00:00Z'

r=$work/rxjs
real_tree rxjs "$r"
cp "$here/fixtures/real-trees/rxjs.yaml" "$r/archwarden.yaml"
printf '.graph/\n' >"$r/.gitignore"
run() { (cd "$r" && "$bin" "$@" </dev/null >"$out" 2>"$err"); code=$?; }
must() { run "$@"; [ "$code" = 0 ] || fail "$*: exit $code: $(cat "$err")"; }

git -C "$r" init -q -b main && git -C "$r" add -A && git -C "$r" commit -q -m one && git -C "$r" tag 7.0.0
must snapshot "${roots[@]}"
docs=("agents-md AGENTS.md" "contributing CONTRIBUTING.md" "skill .claude/skills/rxjs/SKILL.md"
  "reference docs/reference/element-rules.md")
for d in "${docs[@]}"; do set -- $d; must docs --format "$1" --out "$2"; done

echo 'import "../../dist/cjs/index";' >>"$r/src/internal/Subscription.ts"
git -C "$r" add -A && git -C "$r" commit -q -m two && git -C "$r" tag 7.1.0
must snapshot "${roots[@]}"
must changelog --since 7.0.0 -T json
python3 - "$out" <<'PY' || fail "changelog: $(head -c 400 "$out")"
import json, sys
c = json.load(open(sys.argv[1]))
assert c["since"]["version"] == "7.0.0" and c["to"]["version"] == "7.1.0", c
assert c["to"]["counts"]["dependencies"] == c["since"]["counts"]["dependencies"] + 1, c
assert c["to"]["counts"]["violations"]["error"] == c["since"]["counts"]["violations"]["error"] + 1, c
assert c["since"]["sha"] and c["to"]["sha"] and c["since"]["sha"] != c["to"]["sha"], c
assert c["newEdgesAcrossBoundaries"] == [] and "missingCruiseResults" not in c, c
PY
for d in "${docs[@]}"; do
  set -- $d
  run docs --format "$1" --out "$2" --verify
  [ "$code" = 0 ] && [ "$(cat "$out")" = "$2 is up to date" ] || fail "verify $1: $code $(cat "$out" "$err")"
done
sed -i '0,/severity: warn/s//severity: error/' "$r/archwarden.yaml"
run docs --format agents-md --out AGENTS.md --verify
[ "$code" = 1 ] || fail "a changed severity left AGENTS.md up to date: $code"
run docs --format reference --out docs/reference/element-rules.md --verify
[ "$code" = 0 ] || fail "the reference depends on the configuration: $code $(cat "$err")"

[ "$fails" = 0 ] || { echo "$fails check(s) failed" >&2; exit 1; }
echo "e2e history real: all checks passed"
