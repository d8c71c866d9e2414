#!/usr/bin/env bash
# The documents of `docs`, `changelog` and `decisions new` read back by other readers: markdown-it
# (tests/tools/history-readers) finds one list item or table row per rule, the markers as HTML
# blocks, every link naming an existing file, the reference's 77 rows of 9 cells; PyYAML reads the
# skill's front matter; and the release order of snapshot names agrees with npm's semver where
# semver has an order (the differences are listed below). Fails when a reader is missing.
. "$(dirname "$0")/e2e_common.sh"
here=$(cd "$(dirname "$0")" && pwd)
readers=$here/tools/history-readers
export SOURCE_DATE_EPOCH=1767225600 NO_COLOR=1
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1

[ -d "$readers/node_modules/markdown-it" ] && [ -d "$readers/node_modules/semver" ] || {
  echo "FAIL: the readers are not installed; run scripts/setup-test-tools" >&2; exit 1; }
python3 -c 'import yaml' 2>/dev/null || { echo "FAIL: PyYAML is missing; run scripts/setup-test-tools" >&2; exit 1; }
check() { node "$readers/check.js" "$@" >"$work/check.out" 2>&1 || fail "$(cat "$work/check.out")"; }
run() { (cd "$dir" && "$bin" "$@" </dev/null >"$out" 2>"$err"); code=$?; }

# A configuration whose texts try to break their lines and cells: "|" in a name, a fix written
# as a YAML block with a blank line and a "- " line, a record named with blanks.
dir=$work/docs
cp -r "$here/fixtures/history/docs" "$dir"; mkdir -p "$dir/.git"
run decisions --json; cp "$out" "$work/rules.json"
run docs --format agents-md --out docs/AGENTS.md
check agents "$dir/docs/AGENTS.md" "$work/rules.json" "$dir/docs"
run docs --format agents-md; cp "$out" "$work/agents.md"
check agents "$work/agents.md" "$work/rules.json" "$dir"
run docs --format contributing --out docs/CONTRIBUTING.md
check contributing "$dir/docs/CONTRIBUTING.md" "$work/rules.json" "$dir/docs"
run docs --format skill --out .claude/skills/arch/SKILL.md
skill=$dir/.claude/skills/arch/SKILL.md
python3 - "$skill" "$work/skill-body.md" <<'PY' || fail "skill front matter: $(cat "$work/check.out")"
import sys, yaml
text = open(sys.argv[1], encoding="utf-8").read()
assert text.startswith("---\n"), "no front matter"
head, body = text[4:].split("\n---\n", 1)
meta = yaml.safe_load(head)
assert meta == {"name": "archwarden-architecture", "description": meta["description"]}, meta
assert meta["description"].startswith("The architecture rules this repository enforces"), meta
open(sys.argv[2], "w", encoding="utf-8").write(body)
PY
check skill "$work/skill-body.md" "$work/rules.json" "$dir/.claude/skills/arch"
run docs --format reference --out docs/reference/element-rules.md
check reference "$dir/docs/reference/element-rules.md"
run decisions new --title "Keep | the layers" --rules "ui|db,drawn"
check record "$dir/docs/adr/0009-keep-the-layers.md" "Keep | the layers" 0009

# A changelog whose new edge has a "|" and a line feed in its path.
r=$work/repo
cp -r "$here/fixtures/history/repo" "$r"
dir=$r run snapshot --version 1.0.0
weird=$'src/ui/a|b\nc.ts'
printf "import { table } from '../db/table';\nexport const w = table;\n" >"$r/$weird"
dir=$r run snapshot --version 1.1.0
dir=$r run changelog --since 1.0.0 -f "$work/changelog.md"
printf '[["src/ui/a|b\\nc.ts","src/db/table.ts"]]' >"$work/edges.json"
check changelog "$work/changelog.md" "$work/edges.json"

# The release order against semver's. Our order differs from semver's where semver has none or
# another: texts that are no versions (natural order here), "v" prefixes and leading zeros
# (accepted here), and equal precedence (decided by bytes here, left to the sort there); those
# are left out of the comparison, which covers the rest.
s=$work/order; mkdir -p "$s/.graph/snapshots"
versions=(1.0.0 1.0.0-alpha 1.0.0-alpha.1 1.0.0-alpha.beta 1.0.0-beta 1.0.0-beta.2 1.0.0-beta.11
  1.0.0-rc.1 2.0.0 2.1.0 2.1.1 10.0.0 1.10.0 1.9.0 1.0.0-x-y 1.0.0-1 1.0.0-2.a 1.0.0-a.2 0.0.1)
for v in "${versions[@]}"; do printf '{"version":"%s"}' "$v" >"$s/.graph/snapshots/$v.json"; done
dir=$s run changelog --no-config --since none
ours=$(sed -n 's/.*(it has \(.*\)); write it.*/\1/p' "$err" | sed 's/, /\n/g')
theirs=$(node "$readers/check.js" semver "${versions[@]}")
[ -n "$ours" ] && [ "$ours" = "$theirs" ] || fail "release order differs from semver's:
$(diff <(echo "$ours") <(echo "$theirs"))"

[ "$fails" = 0 ] || { echo "$fails check(s) failed" >&2; exit 1; }
echo "e2e history readers: all checks passed"
