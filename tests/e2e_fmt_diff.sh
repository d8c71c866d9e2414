#!/usr/bin/env bash
# End-to-end runs of `archwarden fmt` and `archwarden diff` on a small git repository: fmt of a
# saved result printing what cruise prints with the exit code a cruise gives, the gate's rows
# on hand-edited summaries, diff of two saved results (golden documents, exit codes, refusals)
# and diff --base through a private worktree with the repository's hooks switched off, its
# cache entry and the git calls it makes (logged by a git shim on the PATH).
# AW_UPDATE_GOLDENS=1 rewrites the golden files instead of comparing.
. "$(dirname "$0")/e2e_common.sh"
here=$(cd "$(dirname "$0")" && pwd)
goldens=$here/golden/diff
export SOURCE_DATE_EPOCH=1767225600
export GIT_AUTHOR_DATE=2026-01-01T00:00:00Z GIT_COMMITTER_DATE=2026-01-01T00:00:00Z
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com
export GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.com
export NO_COLOR=1

# Every git the binary runs is logged, one line of arguments each.
real_git=$(command -v git)
mkdir -p "$work/shim"
printf '#!/bin/sh\necho "$*" >>"%s/git.log"\nexec "%s" "$@"\n' "$work" "$real_git" >"$work/shim/git"
chmod +x "$work/shim/git"
export PATH=$work/shim:$PATH
gitlog=$work/git.log

run_in() { local dir=$1; shift; (cd "$dir" && "$bin" "$@" </dev/null >"$out" 2>"$err"); code=$?; }
# expect <name> <exit> <stdout> <stderr> <folder> <args...>
expect() {
  local name=$1 want_code=$2 want_out=$3 want_err=$4 dir=$5; shift 5
  run_in "$dir" "$@"
  [ "$code" = "$want_code" ] || fail "$name: exit $code, wanted $want_code: $(cat "$err")"
  [ "$(cat "$out")" = "$want_out" ] || fail "$name: stdout '$(head -c 300 "$out")', wanted '$want_out'"
  [ "$(cat "$err")" = "$want_err" ] || fail "$name: stderr '$(cat "$err")', wanted '$want_err'"
}
same_as_golden() {
  if [ "${AW_UPDATE_GOLDENS:-}" = 1 ]; then cp "$2" "$goldens/$1"; return; fi
  cmp -s "$2" "$goldens/$1" || fail "$1 differs: $(diff "$goldens/$1" "$2" | head -20)"
}
# edit <in> <out> <python statements on d>: a saved result changed by hand.
edit() { python3 -c "import json,sys; d=json.load(open(sys.argv[1])); $3; json.dump(d, open(sys.argv[2],'w'))" "$1" "$2"; }

r=$work/repo
mkdir -p "$r/src"
printf 'import "./b.js";\nimport "./c.js";\n' >"$r/src/a.js"
printf 'import "./c.js";\nexport const b = 1;\n' >"$r/src/b.js"
printf 'export const c = 1;\n' >"$r/src/c.js"
cat >"$r/archwarden.yaml" <<'EOF'
rules:
  dependencies:
    forbidden:
      - name: not-a-to-b
        severity: error
        from: {path: "^src/a"}
        to: {path: "^src/b"}
      - name: not-to-c
        severity: error
        from: {path: "^src/(a|d)"}
        to: {path: "^src/c"}
      - name: b-not-to-c
        severity: warn
        from: {path: "^src/b"}
        to: {path: "^src/c"}
EOF
printf '.graph/\n*.json\n' >"$r/.gitignore"
git -C "$r" init -q -b main && git -C "$r" add -A && git -C "$r" commit -qm one
(cd "$r" && "$bin" cruise -T json -f saved.json)

# --- fmt ---------------------------------------------------------------------------------------
# The saved result printed as each type prints what cruise prints; the gating types exit as
# cruise does (two errors), the others 0.
for t in err err-long null agent teamcity azure-devops github-annotations json text csv markdown \
  sarif baseline dot; do
  (cd "$r" && "$bin" cruise -T "$t" >"$work/cruise.$t" 2>/dev/null); cruise_code=$?
  run_in "$r" fmt -T "$t" --exit-code saved.json
  cmp -s "$out" "$work/cruise.$t" || fail "fmt -T $t: $(diff "$work/cruise.$t" "$out" | head -5)"
  case $t in
    err | err-long | null | agent | teamcity | azure-devops | github-annotations)
      [ "$code" = "$cruise_code" ] && [ "$code" = 2 ] || fail "fmt -T $t --exit-code: $code, cruise $cruise_code" ;;
    *) [ "$code" = 0 ] || fail "fmt -T $t --exit-code: $code, wanted 0" ;;
  esac
done
# The report filters and the link prefix shape fmt's view as they shape cruise's.
for args in "--collapse ^src/[^/]+" "--collapse 1" "--reaches ^src/c" "--highlight ^src/b" \
  "--prefix https://example.com/"; do
  for t in dot err html; do
    # shellcheck disable=SC2086
    (cd "$r" && "$bin" cruise -T "$t" $args >"$work/cruise.view" 2>/dev/null)
    # shellcheck disable=SC2086
    run_in "$r" fmt -T "$t" $args saved.json
    cmp -s "$out" "$work/cruise.view" || fail "fmt -T $t $args: $(diff "$work/cruise.view" "$out" | head -5)"
  done
done
expect fmt_no_exit_code 0 "$(cat "$work/cruise.err")" "" "$r" fmt saved.json
run_in "$r" fmt -T err --exit-code --exit-code-mode strict saved.json
[ "$code" = 12 ] || fail "strict: exit $code"
run_in "$r" fmt -T err --exit-code - <"$r/saved.json"
(cd "$r" && "$bin" fmt -T err --exit-code - <saved.json >"$out" 2>"$err"); code=$?
[ "$code" = 2 ] && cmp -s "$out" "$work/cruise.err" || fail "fmt from stdin: exit $code"

# The gate's rows, on summaries edited by hand.
edit "$r/saved.json" "$r/five.json" 'd["summary"]["error"]=3; d["summary"]["ratchets"]=[{"name":"r","budget":"b.json","count":4,"ceiling":3,"status":"exceeded"}]; d["summary"]["expired"]=[{"name":"old","expires":"2020-01-01","kind":"rule"}]'
run_in "$r" fmt -T err --exit-code five.json
[ "$code" = 5 ] || fail "errors, exceeded ratchet and expired entry: exit $code, wanted 5"
edit "$r/saved.json" "$r/nobudget.json" 'd["summary"]["ratchets"]=[{"name":"r","budget":"b.json","count":4,"status":"no-budget"}]'
expect no_budget 2 "$(cat "$work/cruise.err")" "" "$r" fmt -T err --exit-code nobudget.json
expect no_budget_no_gate 0 "$(cat "$work/cruise.err")" "" "$r" fmt -T err nobudget.json
edit "$r/saved.json" "$r/vacuous.json" 'd["summary"]["violations"]=[]; d["summary"]["error"]=0; d["summary"]["vacuousRules"]=[{"name":"v","side":"from","severity":"warn"}]'
run_in "$r" fmt -T err --exit-code vacuous.json
[ "$code" = 0 ] || fail "a warn vacuous rule: exit $code"
edit "$r/saved.json" "$r/approx.json" 'd["modules"][0]["dependencies"][0]["approximate"]=True'
approx_warning="warning: approximate-mode-not-a-gate: the .NET graph was read from source (--mode source), whose edges are approximate, so the run neither passes nor fails a gate; run compiled mode for the exit code, or pass --allow-approximate-gate in a local script (ADR-0011)"
run_in "$r" fmt -T err --exit-code approx.json
[ "$code" = 2 ] && [ "$(cat "$err")" = "$approx_warning" ] || fail "approximate gate: exit $code: $(cat "$err")"
run_in "$r" fmt -T err --exit-code --allow-approximate-gate approx.json
[ "$code" = 2 ] && [ ! -s "$err" ] || fail "approximate, allowed: exit $code: $(cat "$err")"
expect approx_strict_json 2 "" "archwarden fmt: approximate-mode-not-strict: the .NET graph was read from source (--mode source), and --strict-schema removes the marks that say its edges are approximate, so fmt, diff or attest could later gate on it; write it without --strict-schema, run compiled mode, or pass --allow-approximate-gate in a local script (ADR-0011)" \
  "$r" fmt -T json --strict-schema approx.json
run_in "$r" fmt -T err --strict-schema approx.json
[ "$code" = 0 ] && [ -s "$out" ] || fail "approximate err with --strict-schema: exit $code"

# Known violations: applied to the saved result, or taken off it again.
(cd "$r" && "$bin" baseline -f known.json >/dev/null 2>&1)
expect known_applied 0 "$(cd "$r" && "$bin" fmt -T err --ignore-known known.json saved.json)" "" \
  "$r" fmt -T err --exit-code --ignore-known known.json saved.json
(cd "$r" && "$bin" fmt -T json --ignore-known known.json saved.json >known-applied.json)
run_in "$r" fmt -T err --exit-code --no-ignore-known known-applied.json
[ "$code" = 2 ] || fail "--no-ignore-known restores the severities: exit $code"
run_in "$r" fmt -T err --exit-code --ignore-known missing.json --no-ignore-known saved.json
[ "$code" = 2 ] || fail "--no-ignore-known reads no file: exit $code: $(cat "$err")"

# Refusals and reading faults.
expect from_dot 3 "" "archwarden fmt: --from types applies to --output-type plantuml, not dot" \
  "$r" fmt -T dot --from types saved.json
expect from_bogus 3 "" "archwarden fmt: --from \`elsewhere\`: use archwarden or voduvovuru-zarevad (where the result came from), or slices, types, namespaces or folders (the plantuml diagram's nodes)" \
  "$r" fmt --from elsewhere saved.json
expect from_tool 0 "$(cat "$work/cruise.err")" "" "$r" fmt --from voduvovuru-zarevad saved.json
(cd "$r" && printf '\xff\xfe' | "$bin" fmt - >"$out" 2>"$err"); code=$?
[ "$code" = 2 ] && [ "$(cat "$err")" = "archwarden fmt: stream did not contain valid UTF-8" ] ||
  fail "stdin not UTF-8: exit $code: $(cat "$err")"
mkdir -p "$r/sub" && cp "$r/saved.json" "$r/sub/-"
expect dash_file 0 "$(cat "$work/cruise.err")" "" "$r" fmt sub/-
expect missing_input 2 "" "archwarden fmt: nope.json: No such file or directory" "$r" fmt nope.json
printf '{"modules": 3}' >"$r/bad.json"
run_in "$r" fmt bad.json
[ "$code" = 2 ] && grep -q '^archwarden fmt: bad.json is not a cruise result: invalid type: integer `3`' "$err" ||
  fail "not a result: exit $code: $(cat "$err")"
expect unknown_type 3 "" "archwarden fmt: \`nope\` is not a valid output type" "$r" fmt -T nope saved.json
# A file never receives colour.
expect to_file 0 "" "" "$r" fmt -T err --color always -f report.txt saved.json
cmp -s "$r/report.txt" "$work/cruise.err" || fail "fmt -f wrote another text"
grep -q $'\x1b' "$r/report.txt" && fail "colour codes in a file"

# --- diff of two saved results ---------------------------------------------------------------
cp "$r/saved.json" "$r/old.json"
printf 'import "./c.js";\n' >"$r/src/d.js"
printf 'import "./b.js";\n' >"$r/src/a.js"
(cd "$r" && "$bin" cruise -T json -f new.json)
for t in json markdown agent; do
  run_in "$r" diff -T "$t" old.json new.json
  [ "$code" = 0 ] || fail "diff -T $t: exit $code: $(cat "$err")"
  same_as_golden "two.$t" "$out"
done
# d -> c is new and an error; a -> c went away.
run_in "$r" diff --exit-code old.json new.json
[ "$code" = 1 ] || fail "diff --exit-code: $code"
run_in "$r" diff --exit-code --exit-code-mode strict old.json new.json
[ "$code" = 11 ] || fail "diff strict: $code"
run_in "$r" diff --exit-code old.json old.json
[ "$code" = 0 ] || fail "diff of a result with itself: $code"
edit "$r/new.json" "$r/new2.json" 'v=dict(d["summary"]["violations"][0]); v["from"]="src/x.js"; v["id"]="AW-00000001"; d["summary"]["violations"].append(v); w=dict(v); w["from"]="src/y.js"; w["id"]="AW-00000002"; w["rule"]={"name":"b-not-to-c","severity":"warn"}; d["summary"]["violations"].append(w)'
run_in "$r" diff --exit-code old.json new2.json
[ "$code" = 2 ] || fail "two new errors and a new warning: exit $code"
edit "$r/old.json" "$r/old-approx.json" 'd["modules"][0]["dependencies"][0]["approximate"]=True'
run_in "$r" diff --exit-code old-approx.json old.json
[ "$code" = 2 ] && [ "$(cat "$err")" = "$approx_warning" ] && [ -s "$out" ] ||
  fail "approximate side: exit $code: $(cat "$err")"
expect diff_approx_no_gate 0 "$(cd "$r" && "$bin" diff old-approx.json old.json)" "" "$r" diff old-approx.json old.json
expect diff_text 3 "" "archwarden diff: \`text\` is not an output type of diff; use json, markdown or agent" \
  "$r" diff -T text none1.json none2.json
expect diff_no_cache 3 "" "archwarden diff: the configuration flags and --no-cache apply to --base only; two saved results are compared as they are" \
  "$r" diff --no-cache none1.json none2.json
expect diff_config 3 "" "archwarden diff: the configuration flags and --no-cache apply to --base only; two saved results are compared as they are" \
  "$r" diff --no-config old.json new.json
expect diff_one 3 "" "archwarden diff: give two cruise results, OLD.json NEW.json, or --base REF (got 1 argument(s))" "$r" diff old.json
expect diff_three 3 "" "archwarden diff: give two cruise results, OLD.json NEW.json, or --base REF (got 3 argument(s))" "$r" diff a b c
expect diff_unreadable 2 "" "archwarden diff: cannot read $r/none1.json: No such file or directory" "$r" diff none1.json new.json
run_in "$r" diff bad.json none.json
[ "$code" = 2 ] && grep -q "^archwarden diff: $r/bad.json is not a cruise result: .*; write one with \`archwarden cruise -T json -f FILE\`$" "$err" ||
  fail "diff of a non-result: exit $code: $(cat "$err")"

# --- diff --base -----------------------------------------------------------------------------
marker=$work/hook-ran
printf '#!/bin/sh\ntouch "%s"\n' "$marker" >"$r/.git/hooks/post-checkout"
chmod +x "$r/.git/hooks/post-checkout"
tmp=$work/tmp; mkdir -p "$tmp"
commit=$(git -C "$r" rev-parse HEAD)
: >"$gitlog"
(cd "$r" && TMPDIR=$tmp "$bin" diff --base main -T json >"$out" 2>"$err"); code=$?
[ "$code" = 0 ] || fail "diff --base: exit $code: $(cat "$err")"
same_as_golden base.json "$out"
[ -e "$marker" ] && fail "the post-checkout hook ran"
[ "$(git -C "$r" worktree list | wc -l)" = 1 ] || fail "a worktree stayed: $(git -C "$r" worktree list)"
[ -z "$(ls -A "$tmp")" ] || fail "the temporary folder holds $(ls -A "$tmp")"
grep -q '^-c core.hooksPath=.* worktree add --quiet --detach ' "$gitlog" || fail "no checkout: $(cat "$gitlog")"
entry=$(ls "$r/.graph/cache")
[ "${#entry}" = 16 ] && [ -s "$r/.graph/cache/$entry/graph.json" ] || fail "no cache entry: $entry"
python3 - "$r/.graph/cache/$entry/key.json" "$r" "$commit" <<'EOF' || fail "key.json"
import hashlib, json, os, sys
k = json.load(open(sys.argv[1]))
assert list(k) == ["root", "head", "configHash", "configFiles", "version", "inputs",
                   "graphDigest"], list(k)
graph = open(os.path.join(os.path.dirname(sys.argv[1]), "graph.json"), "rb").read()
assert k["graphDigest"] == "sha256:" + hashlib.sha256(graph).hexdigest(), k["graphDigest"]
assert k["root"] == os.path.realpath(sys.argv[2]), k["root"]
assert k["head"] == sys.argv[3] and k["version"] == "0.1.2", k
assert k["configFiles"] == ["archwarden.yaml"], k["configFiles"]
assert k["inputs"] == "checkout %s from `` of []" % sys.argv[3], k["inputs"]
assert open(sys.argv[1]).read().endswith("}\n")
EOF
# The second run takes the revision from the cache: no checkout, the same document.
cp "$out" "$work/first-base.json"; : >"$gitlog"
(cd "$r" && TMPDIR=$tmp "$bin" diff --base main -T json >"$out" 2>"$err"); code=$?
[ "$code" = 0 ] && cmp -s "$out" "$work/first-base.json" || fail "cached diff --base: exit $code"
grep -q 'worktree add' "$gitlog" && fail "the cached run checked out: $(cat "$gitlog")"
# --no-cache checks out again and writes nothing.
rm -rf "$r/.graph"; : >"$gitlog"
(cd "$r" && TMPDIR=$tmp "$bin" diff --base main --no-cache >"$out" 2>"$err"); code=$?
[ "$code" = 0 ] && cmp -s "$out" "$work/first-base.json" || fail "--no-cache: exit $code"
grep -q 'worktree add' "$gitlog" || fail "--no-cache did not check out"
[ -e "$r/.graph" ] && fail "--no-cache wrote $(find "$r/.graph")"
# Revisions git would read as options run no git at all; unknown ones fail after the lookup.
: >"$gitlog"
expect base_dash 2 "" "archwarden diff: unknown revision \`-x\`: name a branch, tag or commit this repository has (fetch it first if it is remote)" \
  "$r" diff --base=-x
[ -s "$gitlog" ] && fail "--base=-x ran git: $(cat "$gitlog")"
expect base_empty 2 "" "archwarden diff: unknown revision \`\`: name a branch, tag or commit this repository has (fetch it first if it is remote)" \
  "$r" diff --base=
expect base_unknown 2 "" "archwarden diff: unknown revision \`nope\`: name a branch, tag or commit this repository has (fetch it first if it is remote)" \
  "$r" diff --base nope
run_in "$r" diff --base main --exit-code --no-cache
[ "$code" = 1 ] || fail "diff --base --exit-code: $code"
# A path that the revision does not have: its side is empty and every edge is added.
mkdir -p "$r/lib" && printf 'import "../src/c.js";\n' >"$r/lib/e.js"
run_in "$r" diff --base main --no-cache -T agent lib
[ "$code" = 0 ] || fail "a path new in the working tree: exit $code: $(cat "$err")"
same_as_golden base-new-path.agent "$out"
o=$work/outside; mkdir -p "$o"
expect base_outside 2 "" "archwarden diff: $o is not inside a git repository, so --base has nothing to check out; compare two saved results with \`diff OLD.json NEW.json\`" \
  "$o" diff --base main
[ -z "$(ls -A "$tmp")" ] || fail "the temporary folder holds $(ls -A "$tmp")"
[ -e "$marker" ] && fail "a hook ran"

# --- diff --base interrupted ------------------------------------------------------------------
# signal × route: the command, and the same diff run by `serve` as its MCP tool. A SIGINT (sent
# to the whole group, as a terminal sends it) or SIGTERM leaves nothing behind at once; after a
# SIGKILL the next run (a diff --base, or the next serve's start) removes what was left. The
# signal lands once the checkout has begun, while its worktree is registered.
big=$work/big; mkdir -p "$big/src"
for i in $(seq 1 3000); do printf 'import "./m%d.js";\nexport const v%d = %d;\n' $((i - 1)) "$i" "$i" >"$big/src/m$i.js"; done
printf 'export const v0 = 0;\n' >"$big/src/m0.js"
git -C "$big" init -q -b main && git -C "$big" add -A && git -C "$big" commit -q -m one
itmp=$work/itmp; mkdir -p "$itmp"
worktrees() { git -C "$big" --no-optional-locks worktree list --porcelain | grep -c '^worktree '; }
ours() { ls -A "$itmp" | grep -c '^archwarden-'; }
tool_call='{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"diff","arguments":{"base":"main","paths":["src"]}}}'
for row in "INT command" "TERM command" "KILL command" "INT serve" "TERM serve" "KILL serve"; do
  set -- $row; sig=$1 route=$2; name="interrupted $route by SIG$sig"
  rm -rf "$big/.graph"
  set -m  # a group of its own, whose SIGINT is not ignored as a background job's would be
  if [ "$route" = command ]; then
    (cd "$big" && TMPDIR=$itmp exec "$bin" diff --base main --no-cache src >"$out" 2>"$err") &
  else
    rm -f "$work/requests"; mkfifo "$work/requests"
    (cd "$big" && TMPDIR=$itmp exec "$bin" serve --mcp <"$work/requests" >"$out" 2>"$err") &
  fi
  pid=$!
  set +m
  [ "$route" = serve ] && exec 7>"$work/requests" && printf '%s\n' "$tool_call" >&7
  for _ in $(seq 1 3000); do [ "$(worktrees)" -ge 2 ] && break; sleep 0.02; done
  [ "$(worktrees)" -ge 2 ] || fail "$name: no worktree appeared"
  if [ "$sig" = INT ]; then kill -INT -- "-$pid"; else kill "-$sig" "$pid"; fi
  wait "$pid"; code=$?
  [ "$route" = serve ] && exec 7>&-
  case $sig in INT) want=130 ;; TERM) want=143 ;; KILL) want=137 ;; esac
  [ "$code" = "$want" ] || fail "$name: exit $code, wanted $want: $(head -c 300 "$err")"
  if [ "$sig" = KILL ]; then
    # The checkout ends with the killed run, a moment later; the next run starts after it.
    for _ in $(seq 1 1500); do pgrep -g "$pid" >/dev/null || break; sleep 0.02; done
    [ "$(worktrees)" -ge 2 ] || fail "$name: the killed run left no worktree to remove"
  else
    [ "$(worktrees)" = 1 ] || fail "$name: a worktree stayed: $(git -C "$big" worktree list)"
    [ "$(ours)" = 0 ] || fail "$name: the temporary folder holds $(ls -A "$itmp")"
  fi
  if [ "$route" = command ]; then
    (cd "$big" && TMPDIR=$itmp timeout 120 "$bin" diff --base main --no-cache src >"$out" 2>"$err"); code=$?
  else
    (cd "$big" && TMPDIR=$itmp timeout 60 "$bin" serve --mcp </dev/null >"$out" 2>"$err"); code=$?
  fi
  [ "$code" = 0 ] || fail "$name: the next run: exit $code: $(head -c 300 "$err")"
  [ "$(worktrees)" = 1 ] || fail "$name: after the next run: $(git -C "$big" worktree list)"
  [ "$(ours)" = 0 ] || fail "$name: after the next run the temporary folder holds $(ls -A "$itmp")"
done
rm -f "$work/requests"
# A worktree this program did not make, and a folder of a run that still goes on, stay.
git -C "$big" worktree add -q --detach "$itmp/archwarden-diff-mine" main
live=$itmp/archwarden-diff-$$-$(cut -d' ' -f22 /proc/$$/stat)-1-2
mkdir "$live"
(cd "$big" && TMPDIR=$itmp "$bin" diff --base main --no-cache src >"$out" 2>"$err"); code=$?
[ "$code" = 0 ] && [ "$(worktrees)" = 2 ] && [ -d "$live" ] ||
  fail "the sweep took what was not left by an ended run: exit $code: $(git -C "$big" worktree list; ls -A "$itmp")"
git -C "$big" worktree remove --force "$itmp/archwarden-diff-mine"

echo "e2e_fmt_diff: $fails failed"
[ "$fails" = 0 ]
