#!/usr/bin/env bash
# End-to-end runs of `archwarden adopt` on small git repositories made from tests/fixtures/adopt:
# the written files compared byte for byte with golden/adopt/, the report and exit codes exact;
# the git and gh steps without a remote, with a local bare origin and a stand-in `gh` that
# records its arguments (and fails on cue); in a subfolder; per hook manager; the hook run by
# dash from a folder whose name a shell would act on, checked by shellcheck; the workflows
# checked against the GitHub workflow schema and the Markdown tables read by markdown-it.
# AW_UPDATE_GOLDENS=1 rewrites the golden files from the binary instead of comparing.
. "$(dirname "$0")/e2e_common.sh"
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$here/fixtures/adopt
goldens=$here/golden/adopt
oracles=$here/tools/adopt-oracles
export SOURCE_DATE_EPOCH=1767225600 NO_COLOR=1
export GIT_CONFIG_GLOBAL=$work/gitconfig GIT_CONFIG_NOSYSTEM=1
printf '[user]\n\tname = Ada Owner\n\temail = ada@example.test\n[init]\n\tdefaultBranch = main\n' >"$GIT_CONFIG_GLOBAL"
command -v dash >/dev/null || fail "dash is missing (scripts/setup-test-tools)"
command -v shellcheck >/dev/null || fail "shellcheck is missing (scripts/setup-test-tools)"
[ -d "$oracles/node_modules/markdown-it" ] || fail "the adopt oracles are missing (scripts/setup-test-tools)"

# Stand-ins on PATH: `gh` records each argument on a line of its own (the body is one argument)
# and fails `pr create` when GH_FAIL is set; `npx` and `archwarden` record their working folder
# and arguments.
standins=$work/bin; mkdir -p "$standins"
cat >"$standins/gh" <<'EOF'
#!/bin/sh
[ "$1" = --version ] && { echo "gh version 2.0.0"; exit 0; }
for a in "$@"; do printf '%s\n' "$a"; done >"$GH_LOG"
[ -n "${GH_FAIL:-}" ] && exit 1
echo "https://example.test/pull/1"
EOF
cat >"$standins/npx" <<'EOF'
#!/bin/sh
{ pwd; for a in "$@"; do printf '<%s>\n' "$a"; done; } >"$NPX_LOG"
EOF
cp "$standins/npx" "$standins/archwarden"
chmod +x "$standins/gh" "$standins/npx" "$standins/archwarden"
export GH_LOG=$work/gh.log NPX_LOG=$work/npx.log
nogh_path=$PATH
gh_path=$standins:$PATH

run_in() { local dir=$1; shift; (cd "$dir" && "$bin" "$@" </dev/null >"$out" 2>"$err"); code=$?; }
# A git repository holding the fixture, committed; echo its folder.
repo() {
  local dir=$work/$1; rm -rf "$dir"; cp -r "$fixtures" "$dir"
  (cd "$dir" && git init -q && git add -A && git commit -qm start) || fail "git init $1"
  echo "$dir"
}
# expect <name> <exit> <stdout> <stderr> <folder> <args...>
expect() {
  local name=$1 want_code=$2 want_out=$3 want_err=$4 dir=$5; shift 5
  run_in "$dir" "$@"
  [ "$code" = "$want_code" ] || fail "$name: exit $code, wanted $want_code: $(cat "$err")"
  [ "$(cat "$out")" = "$want_out" ] || fail "$name: stdout '$(cat "$out")', wanted '$want_out'"
  [ "$(cat "$err")" = "$want_err" ] || fail "$name: stderr '$(cat "$err")', wanted '$want_err'"
}
same_as_golden() {
  if [ "${AW_UPDATE_GOLDENS:-}" = 1 ]; then mkdir -p "$goldens"; cp "$2" "$goldens/$1"; return; fi
  cmp -s "$2" "$goldens/$1" || fail "$1 differs: $(diff "$goldens/$1" "$2" | head -20)"
}
wrote="baselined 2 findings; a cruise with archwarden.yaml exits 0
these rules match no module, so they check nothing, and are listed under allowEmpty: no-legacy"
# Git runs a .githooks hook only once core.hooksPath names the folder, and the terminal says so.
hooknote="Git runs the hook in .githooks only once it is told to: run \`git config core.hooksPath .githooks\` in each clone"
# In a git work tree where .graph/ is not ignored, the terminal says to ignore it.
ignorenote="Add .graph/cache/, .graph/warm/ and .graph/guard/ to .gitignore: archwarden keeps its caches and the guard's findings there, and they belong to no commit"

# Refusals: nothing is written in any of them.
r=$(repo refuse)
cp "$r/.voduvovuru-zarevad.json" "$work/vz.json"; rm "$r/.voduvovuru-zarevad.json"
expect no_config 3 "" "archwarden adopt: no configuration found. adopt keeps an existing voduvovuru-zarevad configuration; for a repository with none, run \`archwarden init\`" "$r" adopt
expect stdin_config 3 "" "archwarden adopt: no configuration found. adopt keeps an existing voduvovuru-zarevad configuration; for a repository with none, run \`archwarden init\`" "$r" adopt --config -
printf 'rules: {}\n' >"$r/archwarden.yaml"
expect native 3 "" "archwarden adopt: $r/archwarden.yaml is already an Archwarden configuration. adopt writes archwarden.yaml around a voduvovuru-zarevad one; to record today's findings for $r/archwarden.yaml, run \`archwarden baseline\` (or add \`options.knownViolations\` to $r/archwarden.yaml)" "$r" adopt
rm "$r/archwarden.yaml"; cp "$work/vz.json" "$r/.voduvovuru-zarevad.json"
expect dash_path 3 "" "archwarden adopt: the path \`-x\` begins with \"-\", which the hook and the CI step would read as an option; name it ./-x" "$r" adopt --no-pr -- -x
# --expires: a date from today on or a number of days; anything else exits 3 before a run.
while read -r value want; do
  run_in "$r" adopt --no-pr --config .voduvovuru-zarevad.json "--expires=$value"
  if [ "$want" = fail ]; then
    [ "$code" = 3 ] || fail "--expires $value: exit $code"
    [ "$(cat "$err")" = "archwarden: --expires \`$value\`: give a date (YYYY-MM-DD) or a number of days" ] || fail "--expires $value: $(cat "$err")"
  elif [ "$want" = past ]; then
    # Every entry would have expired and the gate would fail: refused up front.
    [ "$code" = 3 ] && [ "$(cat "$err")" = "archwarden: --expires \`$value\` lies in the past, so every entry would have expired; give a later date (YYYY-MM-DD) or a number of days" ] ||
      fail "--expires $value: exit $code $(cat "$err")"
  elif [ "$want" = overflow ]; then
    [ "$code" = 3 ] && [ "$(cat "$err")" = "archwarden: the date overflows" ] || fail "--expires $value: exit $code $(cat "$err")"
  else
    [ "$code" = 0 ] || fail "--expires $value: exit $code $(cat "$err")"
    got=$(grep -o '"expires":"[^"]*"' "$r/archwarden.yaml" | sort -u)
    [ "$got" = "\"expires\":\"$want\"" ] || fail "--expires $value: $got, wanted $want"
  fi
done <<'EOF'
30 2026-01-31
+30 2026-01-31
2020-01-01 past
2025-12-31 past
2026-01-01 2026-01-01
-3 fail
3d fail
+ fail
2026-02-30 fail
2147483647 overflow
EOF
# Day counts against CPython's datetime, up to its last year, and "+" past year 9999.
for n in 0 59 365 1000 99999 2900000; do
  want=$(python3 -c "import datetime; print((datetime.date(2026,1,1)+datetime.timedelta(days=$n)).isoformat())")
  run_in "$r" adopt --no-pr --config .voduvovuru-zarevad.json --expires "$n"
  got=$(grep -o '"expires":"[^"]*"' "$r/archwarden.yaml" | sort -u)
  [ "$got" = "\"expires\":\"$want\"" ] || fail "--expires $n: $got, CPython says $want"
done
run_in "$r" adopt --no-pr --config .voduvovuru-zarevad.json --expires 2930000
grep -q '"expires":"+10048-' "$r/archwarden.yaml" || fail "a year past 9999 is not written with +: $(grep -o '"expires":"[^"]*"' "$r/archwarden.yaml" | head -1)"

# Without a remote: the files, the branch and the commit; the owner is the git user.
r=$(repo plain)
expect plain 0 "$wrote
$hooknote
$ignorenote
wrote:
  archwarden.yaml
  .githooks/pre-commit
  .github/workflows/archwarden.yml
  docs/architecture/archwarden.md
committed on archwarden/adopt; push it and open a pull request (no remote found)" "" "$r" adopt
same_as_golden archwarden.yaml "$r/archwarden.yaml"
same_as_golden githooks-pre-commit "$r/.githooks/pre-commit"
same_as_golden workflow.yml "$r/.github/workflows/archwarden.yml"
same_as_golden rules-page.md "$r/docs/architecture/archwarden.md"
[ "$(stat -c %a "$r/.githooks/pre-commit")" = 755 ] || fail "the hook is not executable"
[ "$(git -C "$r" rev-parse --abbrev-ref HEAD)" = archwarden/adopt ] || fail "not on the branch"
[ "$(git -C "$r" show --name-only --format=%s HEAD | sed '/^$/d' | sort | tr '\n' ' ')" = ".githooks/pre-commit .github/workflows/archwarden.yml Adopt the archwarden architecture gate archwarden.yaml docs/architecture/archwarden.md " ] ||
  fail "the commit: $(git -C "$r" show --name-only --format=%s HEAD)"
(cd "$r" && "$bin" cruise --config archwarden.yaml src >/dev/null 2>&1) || fail "the adopted gate does not pass"
# A plain cruise, named neither configuration nor paths, cruises what adopt proved.
(cd "$r" && "$bin" cruise >"$out" 2>&1) || fail "a plain cruise after adopt is red: $(cat "$out")"
# A second adoption: the branch exists; the CI file stays and is not listed; the hook stays.
cp "$r/.githooks/pre-commit" "$work/hook-before"
expect again 0 "$wrote
$hooknote
$ignorenote
wrote:
  archwarden.yaml
  .githooks/pre-commit
  docs/architecture/archwarden.md
could not create the branch archwarden/adopt (does it exist already?); commit the files above yourself" "" "$r" adopt --config .voduvovuru-zarevad.json
cmp -s "$r/.githooks/pre-commit" "$work/hook-before" || fail "a second adoption changed the hook"
# Outside a git work tree, and with --no-pr no git runs at all.
r=$work/nogit; rm -rf "$r"; cp -r "$fixtures" "$r"
expect nogit 0 "baselined 2 findings; a cruise with archwarden.yaml exits 0
these rules match no module, so they check nothing, and are listed under allowEmpty: no-legacy
$hooknote
wrote:
  archwarden.yaml
  .githooks/pre-commit
  .github/workflows/archwarden.yml
  docs/architecture/archwarden.md
not a git repository: commit the files above yourself" "" "$r" adopt --owner ada
expect nopr 0 "$wrote
$hooknote
wrote:
  archwarden.yaml
  .githooks/pre-commit
  docs/architecture/archwarden.md" "" "$r" adopt --owner ada --no-pr --config .voduvovuru-zarevad.json

# A local bare origin: with `gh` the branch is pushed and the pull request opened with the body
# as one argument; a failing `gh pr create` says so; without `gh` nothing is pushed.
for case in opened failed nogh; do
  r=$(repo "origin-$case")
  git init -q --bare "$work/origin-$case.git" && git -C "$r" remote add origin "$work/origin-$case.git"
  rm -f "$GH_LOG"
  case $case in
    opened) PATH=$gh_path expect "$case" 0 "$wrote
$hooknote
$ignorenote
wrote:
  archwarden.yaml
  .githooks/pre-commit
  .github/workflows/archwarden.yml
  docs/architecture/archwarden.md
opened https://example.test/pull/1" "" "$r" adopt
      git -C "$work/origin-$case.git" rev-parse --verify -q archwarden/adopt >/dev/null || fail "the branch was not pushed"
      head -8 "$GH_LOG" | tr '\n' ' ' | grep -qx 'pr create --head archwarden/adopt --title Adopt the archwarden architecture gate --body This adds an architecture gate that runs the rules in `./.voduvovuru-zarevad.json` with Archwarden 0.1.2. The rules are unchanged, and the gate is green today. ' ||
        fail "gh argv: $(head -8 "$GH_LOG")"
      tail -n +8 "$GH_LOG" >"$work/body.md"
      same_as_golden pr-body.md "$work/body.md" ;;
    failed) GH_FAIL=1 PATH=$gh_path expect "$case" 0 "$wrote
$hooknote
$ignorenote
wrote:
  archwarden.yaml
  .githooks/pre-commit
  .github/workflows/archwarden.yml
  docs/architecture/archwarden.md
pushed archwarden/adopt; open the pull request by hand (gh pr create failed)" "" "$r" adopt ;;
    nogh) PATH=$nogh_path expect "$case" 0 "$wrote
$hooknote
$ignorenote
wrote:
  archwarden.yaml
  .githooks/pre-commit
  .github/workflows/archwarden.yml
  docs/architecture/archwarden.md
committed on archwarden/adopt; push it and open a pull request (no gh found)" "" "$r" adopt
      git -C "$work/origin-$case.git" rev-parse --verify -q archwarden/adopt >/dev/null && fail "pushed without gh" ;;
  esac
done

# In a subfolder: archwarden.yaml and the rules page there, hook and CI file at the root, each
# step in the subfolder; --ci azure with an npm lock file.
r=$(repo sub); mkdir -p "$r/packages/web"; mv "$r/src" "$r/.voduvovuru-zarevad.json" "$r/packages/web/"
echo '{}' >"$r/packages/web/package-lock.json"
expect sub 0 "$wrote
$hooknote
$ignorenote
wrote:
  archwarden.yaml
  ../../.githooks/pre-commit
  ../../azure-pipelines.archwarden.yml
  docs/architecture/archwarden.md" "" "$r/packages/web" adopt --ci azure --no-pr
same_as_golden sub-githooks-pre-commit "$r/.githooks/pre-commit"
same_as_golden sub-azure.yml "$r/azure-pipelines.archwarden.yml"
expect sub_github 0 "$wrote
$hooknote
$ignorenote
wrote:
  archwarden.yaml
  ../../.githooks/pre-commit
  ../../.github/workflows/archwarden.yml
  docs/architecture/archwarden.md
committed on archwarden/adopt; push it and open a pull request (no remote found)" "" "$r/packages/web" adopt --config .voduvovuru-zarevad.json
same_as_golden sub-workflow.yml "$r/.github/workflows/archwarden.yml"
[ "$(git -C "$r" show --name-only --format= HEAD | sort | tr '\n' ' ')" = ".githooks/pre-commit .github/workflows/archwarden.yml packages/web/archwarden.yaml packages/web/docs/architecture/archwarden.md " ] ||
  fail "sub commit: $(git -C "$r" show --name-only --format= HEAD)"

# With .graph/ ignored nothing is said of it.
r=$(repo ignored); printf '.graph/\n' >"$r/.gitignore"
run_in "$r" adopt --no-pr
[ "$code" = 0 ] && ! grep -q '\.gitignore' "$out" || fail "ignored: exit $code $(cat "$out")"

# No findings and nothing vacuous: the header and `extends` alone.
r=$(repo clean)
printf '{"forbidden": [{"name": "x", "from": {}, "to": {"path": "^nowhere/"}}]}\n' >"$r/.voduvovuru-zarevad.json"
expect clean 0 "baselined 0 findings; a cruise with archwarden.yaml exits 0
$hooknote
$ignorenote
wrote:
  archwarden.yaml
  .githooks/pre-commit
  .github/workflows/archwarden.yml
  docs/architecture/archwarden.md" "" "$r" adopt --no-pr
[ "$(wc -l <"$r/archwarden.yaml")" = 7 ] && grep -qx 'extends: "./.voduvovuru-zarevad.json"' "$r/archwarden.yaml" &&
  tail -1 "$r/archwarden.yaml" | grep -qx '  args: "src"' || fail "clean: $(cat "$r/archwarden.yaml")"
grep -q 'findings were present' "$r/docs/architecture/archwarden.md" && fail "clean: the page speaks of findings"

# Past 48 entries the baseline moves into the known-violations file, as init keeps it, and a
# plain cruise reads it through archwarden.yaml; a rerun writes that file again and names it, so
# the entries stay in one place.
r=$(repo many)
for i in $(seq 10 59); do printf 'import "../db/conn.js";\n' >"$r/src/ui/m$i.js"; done
run_in "$r" adopt --no-pr
[ "$code" = 0 ] || fail "many: exit $code $(cat "$err")"
grep -qx '  .voduvovuru-zarevad-known-violations.json' "$out" || fail "many: $(cat "$out")"
grep -qx '  knownViolations: ".voduvovuru-zarevad-known-violations.json"' "$r/archwarden.yaml" || fail "many: $(cat "$r/archwarden.yaml")"
[ "$(python3 -c 'import json, sys; print(len(json.load(open(sys.argv[1]))))' "$r/.voduvovuru-zarevad-known-violations.json")" = 52 ] ||
  fail "many: the file does not hold the 52 entries"
grep -qxF '52 findings were present when the gate was adopted. They are listed in `.voduvovuru-zarevad-known-violations.json` (named by `options.knownViolations` in `archwarden.yaml`) and expire on 2026-04-01; the gate fails for each one still present after that day.' "$r/docs/architecture/archwarden.md" ||
  fail "many: the rules page does not name the file the entries are in: $(grep -a 'findings were' "$r/docs/architecture/archwarden.md")"
(cd "$r" && "$bin" cruise >"$out" 2>&1) || fail "many: a plain cruise is red: $(cat "$out")"
cp "$r/.voduvovuru-zarevad-known-violations.json" "$work/many-before.json"
run_in "$r" adopt --no-pr --config .voduvovuru-zarevad.json
[ "$code" = 0 ] && ! grep -q '^    - {"id"' "$r/archwarden.yaml" && cmp -s "$r/.voduvovuru-zarevad-known-violations.json" "$work/many-before.json" &&
  grep -qx '  knownViolations: ".voduvovuru-zarevad-known-violations.json"' "$r/archwarden.yaml" ||
  fail "many rerun: exit $code, the entries are inline or the file holds others: $(head -c 600 "$r/archwarden.yaml")"

# A file name holding DEL, C1 controls (U+0085 among them) and U+2028: written as \uXXXX, so
# our loader reads the entry back (the gate passes) and PyYAML reads the same name.
r=$(repo controls)
name=$(printf 'src/ui/x\177\302\205\302\237\342\200\250y.js')
printf 'import "../db/conn.js";\n' >"$r/$name"
run_in "$r" adopt --no-pr
[ "$code" = 0 ] || fail "controls: exit $code $(cat "$err")"
grep -q 'x\\u007f\\u0085\\u009f\\u2028y' "$r/archwarden.yaml" || fail "controls: $(grep 'x.*y.js' "$r/archwarden.yaml")"
python3 -c 'import sys, yaml
d = yaml.safe_load(open(sys.argv[1], encoding="utf-8"))
sys.exit(0 if sys.argv[2] in [e["from"] for e in d["options"]["knownViolations"]] else 1)' "$r/archwarden.yaml" "$name" ||
  fail "controls: PyYAML reads another name"

# A configuration outside the working directory is extended with "../" steps and loads back.
r=$(repo outside); mkdir -p "$r/app" "$r/conf"; mv "$r/src" "$r/app/"; mv "$r/.voduvovuru-zarevad.json" "$r/conf/"
run_in "$r/app" adopt --no-pr --config ../conf/.voduvovuru-zarevad.json
[ "$code" = 0 ] || fail "outside: exit $code $(cat "$err")"
grep -qx 'extends: "./../conf/.voduvovuru-zarevad.json"' "$r/app/archwarden.yaml" || fail "outside: $(grep extends "$r/app/archwarden.yaml")"
(cd "$r/app" && "$bin" cruise --config archwarden.yaml src >/dev/null 2>&1) || fail "outside: the adopted gate does not pass"
# simple-git-hooks in the root's package.json counts for a subfolder too.
r=$(repo subsimple); mkdir -p "$r/web"; mv "$r/src" "$r/.voduvovuru-zarevad.json" "$r/web/"
echo '{"simple-git-hooks":{"pre-commit":"x"}}' >"$r/package.json"; echo '{}' >"$r/web/package.json"
run_in "$r/web" adopt --no-pr
grep -q '^The repository runs its git hooks with simple-git-hooks' "$out" || fail "subsimple: $(cat "$out")"

# Hook managers: a note instead of a hook; a folder named like a manager's file is none, and so
# is simple-git-hooks named only among devDependencies. An existing Husky hook gains the line.
# The hook starts the program the repository installs or the one on the path, never npx.
# The gate's line: the repository's node_modules/.bin before the path, a registry never asked.
gate_line() {
  local missing="archwarden is not installed, so the architecture gate did not run: build it from https://github.com/archwarden/archwarden (scripts/build release archwarden) and put its build/src/cli on PATH, or install it into node_modules; git commit --no-verify skips the gate once"
  printf '(PATH="$PWD/node_modules/.bin:$PATH" && if command -v archwarden >/dev/null 2>&1; then archwarden cruise --config archwarden.yaml --output-type err %s; else echo '"'%s'"' >&2; exit 1; fi)' "$1" "$missing"
}
hook_line=$(gate_line src)
while IFS='|' read -r what setup manager; do
  r=$(repo "manager-$what")
  (cd "$r" && eval "$setup")
  run_in "$r" adopt --no-pr
  line=$hook_line
  [ "$code" = 0 ] || fail "manager $what: exit $code $(cat "$err")"
  if [ "$manager" = none ]; then
    grep -q 'pre-commit$' "$out" || fail "manager $what: no hook written: $(cat "$out")"
  else
    grep -qxF "The repository runs its git hooks with $manager, so no hook was added. To run the gate before each commit, add this to its pre-commit hook: \`$line\`" "$out" ||
      fail "manager $what: $(cat "$out")"
    grep -q 'pre-commit$' "$out" && fail "manager $what: a hook was written"
  fi
done <<'EOF'
lefthook|touch lefthook.yml|lefthook
dotlefthook|touch .lefthook.yaml|lefthook
lefthookdir|mkdir lefthook.yml|none
precommit|touch .pre-commit-config.yaml|pre-commit
simple|echo '{"simple-git-hooks":null}' >package.json|simple-git-hooks
devdeps|echo '{"devDependencies":{"simple-git-hooks":"1"}}' >package.json|none
EOF
r=$(repo husky); mkdir "$r/.husky"; printf 'npm test' >"$r/.husky/pre-commit"
expect husky 0 "$wrote
The hook is in .husky/pre-commit, which git runs only through husky: it needs husky installed among the repository's packages (its \`prepare\` script runs \`husky\`)
$ignorenote
wrote:
  archwarden.yaml
  .husky/pre-commit
  .github/workflows/archwarden.yml
  docs/architecture/archwarden.md" "" "$r" adopt --no-pr
[ "$(cat "$r/.husky/pre-commit")" = "npm test
$hook_line" ] || fail "husky hook: $(cat "$r/.husky/pre-commit")"
run_in "$r" adopt --no-pr --config .voduvovuru-zarevad.json
[ "$(cat "$r/.husky/pre-commit")" = "npm test
$hook_line" ] || fail "husky hook changed on a second run"
# A rerun over other paths updates the gate's line in place.
run_in "$r" adopt --no-pr --config .voduvovuru-zarevad.json -- src/ui
[ "$(cat "$r/.husky/pre-commit")" = "npm test
$(gate_line src/ui)" ] || fail "husky hook after a rerun with other paths: $(cat "$r/.husky/pre-commit")"
# A hook file that is not UTF-8 stays as it is, and a note names the line to add.
r=$(repo binhook); mkdir "$r/.githooks"; printf '#!/bin/sh\n\377\n' >"$r/.githooks/pre-commit"
run_in "$r" adopt --no-pr
grep -qxF ".githooks/pre-commit is not UTF-8 text, so it was left as it is. To run the gate before each commit, add this line to it: \`$hook_line\`" "$out" || fail "binary hook: $(cat "$out")"
[ "$(od -An -c "$r/.githooks/pre-commit" | tr -d ' \n')" = '#!/bin/sh\n377\n' ] || fail "binary hook changed"

# A folder name and a path a shell would act on: the hook run by dash changes into the folder
# and hands archwarden the path as one argument; nothing named x appears; shellcheck finds nothing.
r=$(repo hostile)
odd="a b;\$(touch x)'"
mkdir -p "$r/$odd"; mv "$r/src" "$r/$odd/s p;\$(touch x)"; mv "$r/.voduvovuru-zarevad.json" "$r/$odd/"
run_in "$r/$odd" adopt --no-pr -- "s p;\$(touch x)"
[ "$code" = 0 ] || fail "hostile: exit $code $(cat "$err")"
grep -qx '  ../.githooks/pre-commit' "$out" || fail "hostile: $(cat "$out")"
rm -f "$NPX_LOG"
(cd "$r" && PATH=$standins:$PATH dash .githooks/pre-commit) || fail "the hook failed under dash"
[ "$(cat "$NPX_LOG" 2>/dev/null)" = "$r/$odd
<cruise>
<--config>
<archwarden.yaml>
<--output-type>
<err>
<s p;\$(touch x)>" ] || fail "archwarden argv: $(cat "$NPX_LOG" 2>/dev/null)"
[ -n "$(find "$r" -name x)" ] && fail "the hook ran a command from a name"
shellcheck -S warning "$r/.githooks/pre-commit" || fail "shellcheck warns about the hook"
same_as_golden hostile-workflow.yml "$r/.github/workflows/archwarden.yml"

# No CI file runs a package or an action nobody publishes: each builds the program from its
# sources and runs it from PATH.
for f in "$goldens/workflow.yml" "$goldens/sub-workflow.yml" "$goldens/hostile-workflow.yml" "$goldens/sub-azure.yml"; do
  grep -Eq 'npx|archwarden-action|uses: archwarden/' "$f" && fail "$(basename "$f") runs an unpublished package or action"
  grep -q 'archwarden/scripts/build" release archwarden' "$f" || fail "$(basename "$f") does not install archwarden"
  grep -q 'replace this step' "$f" || fail "$(basename "$f") does not say what to replace"
done

# The hook for real: git runs it on each commit with the built program on PATH and an npx that
# fails loudly first on PATH, so a registry lookup would show. A clean commit passes, a violating
# one is blocked; the repository's node_modules/.bin comes before PATH; with no program the
# commit is blocked with one line saying how to install it.
real=$work/realbin; mkdir -p "$real"; ln -sf "$bin" "$real/archwarden"
printf '#!/bin/sh\necho "npx was called: $*" >&2\nexit 99\n' >"$real/npx"; chmod +x "$real/npx"
nobin=$work/nobin; mkdir -p "$nobin"; cp "$real/npx" "$nobin/npx"
for t in git sh dash cat; do ln -sf "$(command -v "$t")" "$nobin/$t"; done
r=$(repo realhook)
run_in "$r" adopt --no-pr
[ "$code" = 0 ] || fail "realhook adopt: exit $code $(cat "$err")"
git -C "$r" config core.hooksPath .githooks
{ git -C "$r" add -A && git -C "$r" commit -qm adopted --no-verify; } >/dev/null 2>&1 || fail "realhook: the adoption does not commit"
while IFS='|' read -r name path change want; do
  git -C "$r" reset -q --hard HEAD; git -C "$r" clean -qfdx
  (cd "$r" && eval "$change")
  git -C "$r" add -A
  (cd "$r" && PATH=$path git commit -qm "$name" >"$out" 2>&1); code=$?
  grep -q 'npx was called' "$out" && fail "hook $name: npx was called: $(cat "$out")"
  case $want in
    pass) [ "$code" = 0 ] || fail "hook $name: the commit was blocked: $(cat "$out")" ;;
    block) [ "$code" != 0 ] || fail "hook $name: the commit went through"
      grep -q 'ui|db: src/ui/b.js' "$out" || fail "hook $name: the violation is not named: $(cat "$out")" ;;
    missing) [ "$code" != 0 ] || fail "hook $name: the commit went through without archwarden"
      grep -qx 'archwarden is not installed, so the architecture gate did not run: build it from https://github.com/archwarden/archwarden (scripts/build release archwarden) and put its build/src/cli on PATH, or install it into node_modules; git commit --no-verify skips the gate once' "$out" ||
        fail "hook $name: $(cat "$out")" ;;
    local) [ "$code" = 0 ] && [ "$(cat "$work/local.log")" = "cruise --config archwarden.yaml --output-type err src" ] ||
      fail "hook $name: exit $code, local log $(cat "$work/local.log" 2>/dev/null) $(cat "$out")" ;;
  esac
done <<EOF
clean|$real:$PATH|echo 'export const y = 1;' >src/clean.js && echo 'import "../clean.js";' >>src/ui/b.js|pass
violating|$real:$PATH|echo 'import "../db/conn.js";' >>src/ui/b.js|block
missing|$nobin|echo 'export const z = 1;' >src/missing.js|missing
local|$nobin|mkdir -p node_modules/.bin && printf '#!/bin/sh\necho "\$*" >"$work/local.log"\n' >node_modules/.bin/archwarden && chmod +x node_modules/.bin/archwarden && echo x >src/local.txt|local
EOF

# The workflows are valid GitHub workflows, and each rules page and body has a row per rule.
if [ -d "$oracles/node_modules" ]; then
  node "$oracles/check.js" workflow "$goldens/workflow.yml" "$goldens/sub-workflow.yml" "$goldens/hostile-workflow.yml" ||
    fail "a workflow is not valid"
  node "$oracles/check.js" table "$goldens/rules-page.md" >"$work/rows"
  [ "$(cut -f1 "$work/rows" | tr '\n' ' ')" = "Rule no-circular ui|db no-legacy " ] || fail "rules page rows: $(cat "$work/rows")"
  [ "$(awk -F'\t' '{print NF}' "$work/rows" | sort -u)" = 5 ] || fail "rules page cells: $(cat "$work/rows")"
  node "$oracles/check.js" table "$goldens/pr-body.md" >"$work/rows"
  [ "$(tr '\t\n' ': ' <"$work/rows")" = "Rule:Baselined no-circular:1 ui|db:1 " ] || fail "body rows: $(cat "$work/rows")"
fi

[ "$fails" = 0 ] && echo "e2e_adopt: all passed"
exit $((fails > 0))
