#!/usr/bin/env bash
# End-to-end runs of the history and documentation commands on small repositories copied into a
# temporary folder (tests/fixtures/history): `snapshot` in a real git repository (tags at HEAD,
# the commit id), `changelog` in both forms, `decisions` and `decisions new`, and `docs` in every
# format to standard output, to a file, spliced into a hand-written file and verified. Documents
# are compared byte for byte with golden/history/; messages and exit codes exactly.
# AW_UPDATE_GOLDENS=1 rewrites the golden files from the binary instead of comparing.
. "$(dirname "$0")/e2e_common.sh"
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$here/fixtures/history
goldens=$here/golden/history
export SOURCE_DATE_EPOCH=1767225600
export NO_COLOR=1
# git of the repositories made here: no user configuration, fixed names and dates, so commit ids
# are the same on every run.
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t
export GIT_COMMITTER_EMAIL=t@example.com
export GIT_AUTHOR_DATE='2026-01-01T00:00:00Z' GIT_COMMITTER_DATE='2026-01-01T00:00:00Z'
mkdir -p "$goldens"

run_in() { local dir=$1; shift; (cd "$dir" && "$bin" "$@" </dev/null >"$out" 2>"$err"); code=$?; }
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
# golden_run <name> <exit> <folder> <args...>: standard output is the golden, standard error empty.
golden_run() {
  local name=$1 want_code=$2 dir=$3; shift 3
  run_in "$dir" "$@"
  [ "$code" = "$want_code" ] || fail "$name: exit $code, wanted $want_code: $(cat "$err")"
  [ -s "$err" ] && [ "$want_code" = 0 ] && fail "$name: stderr '$(cat "$err")'"
  same_as_golden "$name" "$out"
}
git_repo() {
  local dir=$1
  git -C "$dir" init -q -b main && git -C "$dir" add -A && git -C "$dir" commit -q -m one
}

# ---- snapshot and changelog -------------------------------------------------------------------
r=$work/repo
cp -r "$fixtures/repo" "$r"
git_repo "$r"
snapshots=.graph/snapshots
wrote() { echo "archwarden snapshot: wrote $snapshots/$1.json and $snapshots/$1.cruise.json"; }

# Outside a tag and without --version: no release to name.
expect no_tag 3 "" "archwarden snapshot: no --version was given and HEAD carries no git tag; pass --version with the release this snapshot records" "$r" snapshot
expect blank_version 3 "" "archwarden snapshot: the version \`1.0.0 \` may hold only letters, digits, \`.\`, \`_\`, \`+\` and \`-\`, since it names the snapshot's file; pass --version with a release such as 1.3.0" "$r" snapshot --version "1.0.0 "
expect cruise_suffix 3 "" "archwarden snapshot: the version \`1.0.cruise\` may not end in \`.cruise\`, which names the cruise result beside a snapshot, since it names the snapshot's file; pass --version with a release such as 1.3.0" "$r" snapshot --version 1.0.cruise
[ -e "$r/$snapshots" ] && fail "a refused version created $snapshots"

# The tag at HEAD names the release; the commit id is HEAD's.
git -C "$r" tag 1.0.0
expect tagged 0 "$(wrote 1.0.0)" "" "$r" snapshot
same_as_golden snapshot-1.0.0.json "$r/$snapshots/1.0.0.json"
[ "$(tail -c 1 "$r/$snapshots/1.0.0.json")" = "}" ] || fail "the snapshot ends with a line break"
grep -q "\"sha\": \"$(git -C "$r" rev-parse HEAD)\"" "$r/$snapshots/1.0.0.json" ||
  fail "the snapshot's sha is not HEAD's commit"
cp "$r/$snapshots/1.0.0.json" "$work/first.json"
expect again 0 "$(wrote 1.0.0)" "" "$r" snapshot --version 1.0.0
cmp -s "$r/$snapshots/1.0.0.json" "$work/first.json" || fail "a second run changed the snapshot"
ls "$r/$snapshots" | grep -q '\.tmp$' && fail "a temporary file stayed: $(ls "$r/$snapshots")"

# Several tags at HEAD: the greatest in release order.
for tags in "1.9.0 1.10.0:1.10.0" "v1.2.0 1.2.0:v1.2.0" "nightly 1.0.0:nightly"; do
  t=$work/tags; rm -rf "$t"; cp -r "$fixtures/repo" "$t"; git_repo "$t"
  for tag in ${tags%%:*}; do git -C "$t" tag "$tag"; done
  expect "tags ${tags%%:*}" 0 "$(wrote "${tags##*:}")" "" "$t" snapshot
done

# The next release: new edges across a layer and a slice boundary, a rule removed and one
# deprecated, a ratchet that fell, folder instability from a rule that needs the metrics.
cp -r "$fixtures/next/." "$r"
git -C "$r" add -A && git -C "$r" commit -q -m two
expect next 0 "$(wrote 1.1.0)" "" "$r" snapshot --version 1.1.0
same_as_golden snapshot-1.1.0.json "$r/$snapshots/1.1.0.json"
# A saved result with its own commit id: the snapshot takes that id, not HEAD's.
sed 's/"revisionData": *{/&"SHA1":"feedbeef","changes":[],/' "$r/$snapshots/1.1.0.cruise.json" >"$work/saved.json"
grep -q feedbeef "$work/saved.json" || {
  python3 - "$r/$snapshots/1.1.0.cruise.json" "$work/saved.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
d["revisionData"] = {"SHA1": "feedbeef", "changes": []}
json.dump(d, open(sys.argv[2], "w"))
PY
}
expect saved_graph 0 "$(wrote 1.2.0)" "" "$r" snapshot --version 1.2.0 --graph "$work/saved.json"
grep -q '"sha": "feedbeef"' "$r/$snapshots/1.2.0.json" || fail "--graph: $(head -3 "$r/$snapshots/1.2.0.json")"
rm "$r/$snapshots/1.2.0.json" "$r/$snapshots/1.2.0.cruise.json"

golden_run changelog.md 0 "$r" changelog --since 1.0.0
golden_run changelog.json 0 "$r" changelog --since 1.0.0 --to 1.1.0 -T json
expect to_file 0 "" "" "$r" changelog --since 1.0.0 -f notes/changes.md
same_as_golden changelog.md "$r/notes/changes.md"
golden_run changelog-same.md 0 "$r" changelog --since 1.1.0
expect not_exact 2 "" "archwarden changelog: no snapshot of \`v1.0.0\` under $snapshots (it has 1.0.0, 1.1.0); write it with \`archwarden snapshot --version v1.0.0\` at that release" "$r" changelog --since v1.0.0

# A missing cruise result: the edges are not available, the rest is still told.
mv "$r/$snapshots/1.0.0.cruise.json" "$work/kept.cruise.json"
golden_run changelog-missing.md 0 "$r" changelog --since 1.0.0
golden_run changelog-missing.json 0 "$r" changelog --since 1.0.0 -T json
mv "$r/$snapshots/1.1.0.cruise.json" "$work/kept2.cruise.json"
run_in "$r" changelog --since 1.0.0
grep -q '`.graph/snapshots/1.0.0.cruise.json` and `.graph/snapshots/1.1.0.cruise.json` are missing' "$out" ||
  fail "two missing cruise results: $(cat "$out")"
mv "$work/kept.cruise.json" "$r/$snapshots/1.0.0.cruise.json"
mv "$work/kept2.cruise.json" "$r/$snapshots/1.1.0.cruise.json"

# The failure rows: an output type checked before anything is read, a file named for another
# version, a file that is no snapshot, a cruise result that does not read.
expect html 3 "" "archwarden changelog: \`html\` is not an output type of changelog; use markdown or json" "$r" changelog --since 1.0.0 -T html
printf '{"version":"1.2.1"}' >"$r/$snapshots/1.2.0.json"
expect misnamed 2 "" "archwarden changelog: $r/$snapshots/1.2.0.json records the version \`1.2.1\` but is named for \`1.2.0\`, so it would be paired with the wrong cruise result; write it again with \`archwarden snapshot --version 1.2.0\`, or rename it to 1.2.1.json with its 1.2.1.cruise.json" "$r" changelog --since 1.0.0
printf '{"sha":null}' >"$r/$snapshots/1.2.0.json"
expect not_snapshot 2 "" "archwarden changelog: $r/$snapshots/1.2.0.json is not a snapshot: missing field \`version\` at line 1 column 12; write one with \`archwarden snapshot --version <release>\`" "$r" changelog --since 1.0.0
expect html_first 3 "" "archwarden changelog: \`html\` is not an output type of changelog; use markdown or json" "$r" changelog --since 1.0.0 -T html
rm "$r/$snapshots/1.2.0.json"
printf 'not json' >"$r/$snapshots/1.1.0.cruise.json"
run_in "$r" changelog --since 1.0.0
[ "$code" = 2 ] && grep -q "^archwarden changelog: $r/$snapshots/1.1.0.cruise.json is not a cruise result: .*; write it again with \`archwarden snapshot\`$" "$err" ||
  fail "a cruise result that does not read: $code $(cat "$err")"
e=$work/empty; mkdir -p "$e"
expect no_folder 2 "" "archwarden changelog: no snapshot of \`1.0.0\` under $snapshots (it has none); write it with \`archwarden snapshot --version 1.0.0\` at that release" "$e" changelog --since 1.0.0

# The snapshot's failure rows: a configuration that does not load, a tree without modules, a
# saved result that cannot be read, a folder that cannot be made, a final name that is a folder
# (no temporary file is left behind).
printf 'rules: [\n' >"$work/bad.yaml"
run_in "$e" snapshot --version 1.0.0 -c "$work/bad.yaml"
[ "$code" = 3 ] && grep -q "^archwarden snapshot: $work/bad.yaml does not parse: " "$err" || fail "bad configuration: $code $(cat "$err")"
run_in "$e" snapshot --version 1.0.0 --no-config
[ "$code" = 2 ] && grep -q '^archwarden snapshot: no modules found under the given roots' "$err" || fail "no modules: $code $(cat "$err")"
run_in "$r" snapshot --version 1.0.0 --graph missing.json
[ "$code" = 2 ] && grep -q "^archwarden snapshot: cannot read the graph $r/missing.json: No such file or directory" "$err" || fail "missing --graph: $code $(cat "$err")"
b=$work/blocked; cp -r "$fixtures/repo" "$b"; mkdir -p "$b/.graph"; touch "$b/.graph/snapshots"
expect not_a_folder 2 "" "archwarden snapshot: cannot create $b/.graph/snapshots: Not a directory" "$b" snapshot --version 1.0.0
rm "$b/.graph/snapshots"; mkdir -p "$b/.graph/snapshots/2.0.0.json"
run_in "$b" snapshot --version 2.0.0
[ "$code" = 2 ] && [ "$(cat "$err")" = "archwarden snapshot: cannot write $b/.graph/snapshots/2.0.0.json: Is a directory" ] ||
  fail "final name a folder: $code $(cat "$err")"
[ "$(ls "$b/.graph/snapshots")" = 2.0.0.json ] || fail "a temporary file left: $(ls "$b/.graph/snapshots")"
touch "$r/notes.txt"
run_in "$r" changelog --since 1.0.0 --to 1.0.0 -f notes.txt/changes.md
[ "$code" = 2 ] && grep -q "^archwarden changelog: cannot " "$err" || fail "unwritable target: $code $(cat "$err")"
rm "$r/notes.txt"

# ---- decisions ---------------------------------------------------------------------------------
d=$work/docs
cp -r "$fixtures/docs" "$d"
mkdir -p "$d/.git"
golden_run decisions.txt 1 "$d" decisions
[ "$(cat "$err")" = "archwarden decisions: rule \`ui|db\` cites adr:3 but docs/adr holds no record with that number; write it (\`archwarden decisions new\`) or correct the token" ] ||
  fail "decisions: dangling message '$(cat "$err")'"
golden_run decisions.json 1 "$d" decisions --json
# A folder link that leads back up ends the plans walk instead of looping.
ln -s .. "$d/docs/plans/sub/up"
golden_run decisions.txt 1 "$d" decisions
rm "$d/docs/plans/sub/up"
printf "rules: {}\n" >"$work/none.yaml"
expect empty_table 0 "rule  family  decision  record" "" "$e" decisions --config "$work/none.yaml"
expect no_config 3 "" "archwarden: no configuration found; pass --config, or create archwarden.yaml (\`archwarden init\`)" "$e" decisions

n=$work/new; cp -r "$fixtures/docs" "$n"; mkdir -p "$n/.git"
printf '# index\n' >"$n/docs/adr/README.md"
expect new 0 "wrote docs/adr/0009-hello-world.md
add adr:0009 to the comment of ui|db, drawn
add its row to docs/adr/README.md" "" "$n" decisions new --title " Hello, World! " --rules "ui|db,drawn"
same_as_golden record-0009.md "$n/docs/adr/0009-hello-world.md"
expect new_again 0 "wrote docs/adr/0010-hello-world.md
add adr:0010 to the comment of drawn
add its row to docs/adr/README.md" "" "$n" decisions new --title "hello-world" --rules drawn
# The same title twice: refused, naming the record that has it; nothing is written.
expect new_same_title 3 "" "archwarden decisions new: docs/adr/0009-hello-world.md is titled \` Hello, World! \` already; give this decision another title, or edit that record" "$n" decisions new --title " Hello, World! " --rules drawn
[ -e "$n/docs/adr/0011-hello-world.md" ] && fail "a second record with one title was written"
expect new_unknown 3 "" "archwarden decisions new: no rule \` drawn\`; the rules are ui|db, unnamed, not-in-allowed (allowed[0]), ui-uses-domain, legacy-imports, services-sealed, features, drawn" "$n" decisions new --title x --rules "ui|db, drawn"
# A rule that a preset brings in is not in the file to edit: the line says where it comes from
# and how to lay a comment over it there; followed, `decisions` lists the rule citing the record.
p=$work/preset; mkdir -p "$p/.git" "$p/src"; echo 'export const a = 1;' >"$p/src/a.js"
printf 'extends: ["archwarden:recommended"]\nforbidden:\n  - name: mine\n    from: {path: "^src/x"}\n    to: {path: "^src/y"}\n' >"$p/archwarden.yaml"
expect new_preset_rule 0 "wrote docs/adr/0001-no-cycles.md
add adr:0001 to the comment of mine
no-circular is not written in archwarden.yaml: it comes from archwarden:recommended (through \`extends\`). To cite adr:0001, add \`- name: no-circular\` with a \`comment:\` holding adr:0001 under \`forbidden:\` in archwarden.yaml; its keys are laid over the extended rule's" "" "$p" decisions new --title "No cycles" --rules "no-circular,mine"
printf '  - name: no-circular\n    comment: "see adr:0001"\n' >>"$p/archwarden.yaml"
run_in "$p" decisions
grep -qE '^no-circular +forbidden +adr:0001 +docs/adr/0001-no-cycles.md$' "$out" || fail "new_preset_rule: the comment laid over does not cite the record: $(cat "$out")"
expect new_no_slug 3 "" "archwarden decisions new: the title has no letters or digits to name the file by" "$n" decisions new --title '!!!' --rules drawn
expect new_elsewhere 0 "wrote records/0001-rger-ber-l.md
add adr:0001 to the comment of drawn" "" "$n" decisions new --title "Ärger über Öl" --rules drawn --adr-dir records
# An existing file of the same name is never overwritten, nor a link planted there followed: a
# name whose number no longer fits 32 bits is no record, so the next number can meet it.
rm -rf "$n/records"; mkdir -p "$n/records"
printf 'a\n' >"$n/records/4294967295-a.md"; printf 'keep\n' >"$work/victim"
ln -s "$work/victim" "$n/records/4294967296-x.md"
expect new_exists 2 "" "archwarden decisions new: cannot write $n/records/4294967296-x.md: File exists" "$n" decisions new --title x --rules drawn --adr-dir records
[ "$(cat "$work/victim")" = keep ] || fail "a link planted at the record's name was followed"

# ---- docs --------------------------------------------------------------------------------------
golden_run agents.md 0 "$d" docs --format agents-md
golden_run skill.md 0 "$d" docs --format skill --out -
golden_run contributing.md 0 "$d" docs --format contributing
golden_run reference.md 0 "$e" docs --format reference
expect docs_no_config 3 "" "archwarden: no configuration found; pass --config, or create archwarden.yaml (\`archwarden init\`)" "$e" docs --format agents-md
expect verify_stdout 3 "" "archwarden docs: --verify compares a file with what would be written, and \`--out -\` is standard output; name the file to verify" "$d" docs --format skill --out - --verify

# To a file in another folder: links start from that folder.
expect agents_file 0 "wrote docs/AGENTS.md" "" "$d" docs --format agents-md --out docs/AGENTS.md
same_as_golden agents-in-docs.md "$d/docs/AGENTS.md"
expect agents_verify 0 "docs/AGENTS.md is up to date" "" "$d" docs --format agents-md --out docs/AGENTS.md --verify
# One byte changed: stale, exit 1, the file left as it is.
sed -i 's/Architecture rules/Architecture rulez/' "$d/docs/AGENTS.md"
cp "$d/docs/AGENTS.md" "$work/stale.md"
expect agents_stale 1 "" "archwarden docs: docs/AGENTS.md is stale; regenerate it with \`archwarden docs --format agents-md --out docs/AGENTS.md\` and commit it" "$d" docs --format agents-md --out docs/AGENTS.md --verify
cmp -s "$d/docs/AGENTS.md" "$work/stale.md" || fail "--verify wrote the file"
expect skill_missing 1 "" "archwarden docs: .claude/skills/arch/SKILL.md does not exist; regenerate it with \`archwarden docs --format skill --out .claude/skills/arch/SKILL.md\` and commit it" "$d" docs --format skill --out .claude/skills/arch/SKILL.md --verify
[ -e "$d/.claude" ] && fail "--verify created the skill's folder"

# Spliced into hand-written text: the text around the markers stays, a second run is up to date.
expect splice 0 "wrote ./CONTRIBUTING.md" "" "$d" docs --format contributing --out ./CONTRIBUTING.md
same_as_golden contributing-spliced.md "$d/CONTRIBUTING.md"
expect splice_verify 0 "./CONTRIBUTING.md is up to date" "" "$d" docs --format contributing --out ./CONTRIBUTING.md --verify
printf '# Notes\n\nmine  \n\n\n' >"$d/AGENTS.md"
expect append 0 "wrote AGENTS.md" "" "$d" docs --format agents-md --out AGENTS.md
[ "$(head -c 16 "$d/AGENTS.md")" = "$(printf '# Notes\n\nmine\n\n<')" ] || fail "append: $(head -5 "$d/AGENTS.md")"
printf '<!-- archwarden:agents-md:end -->\n<!-- archwarden:agents-md:begin -->\n' >"$d/AGENTS.md"
expect end_before_begin 2 "" "archwarden docs: AGENTS.md has \`<!-- archwarden:agents-md:begin -->\` but no \`<!-- archwarden:agents-md:end -->\` after it; add the end marker where the generated section stops, or delete the begin marker" "$d" docs --format agents-md --out AGENTS.md
printf 'hand\n<!-- archwarden:agents-md:end -->\n' >"$d/AGENTS.md"
expect end_alone 2 "" "archwarden docs: AGENTS.md has \`<!-- archwarden:agents-md:end -->\` but no \`<!-- archwarden:agents-md:begin -->\` before it; add the begin marker where the generated section starts, or delete the end marker" "$d" docs --format agents-md --out AGENTS.md
# A file that does not read back as UTF-8 text is refused, not replaced by the section alone.
printf 'caf\xe9 notes\n' >"$d/AGENTS.md"; cp "$d/AGENTS.md" "$work/latin1.md"
expect not_utf8 2 "" "archwarden docs: AGENTS.md is not UTF-8 text; its text outside the generated section would be lost, so nothing is written (convert it to UTF-8 or remove it)" "$d" docs --format agents-md --out AGENTS.md
cmp -s "$d/AGENTS.md" "$work/latin1.md" || fail "a file that is not UTF-8 was replaced"
mkdir -p "$d/folder.md"
run_in "$d" docs --format contributing --out folder.md
[ "$code" = 2 ] && grep -q '^archwarden docs: cannot read folder.md: ' "$err" || fail "a folder as the file: $code $(cat "$err")"
# The skill owns its whole file, markers or not.
printf 'old\n<!-- archwarden:skill:begin -->\n' >"$d/SKILL.md"
expect skill_whole 0 "wrote SKILL.md" "" "$d" docs --format skill --out SKILL.md
same_as_golden skill.md "$d/SKILL.md"

[ "$fails" = 0 ] || { echo "$fails check(s) failed" >&2; exit 1; }
echo "e2e history: all checks passed"
