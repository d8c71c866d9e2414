#!/usr/bin/env bash
# End-to-end runs of `archwarden attest` on a small git repository whose configuration extends a
# second file: the receipt byte for byte, its digests recomputed by attest_digests.py with
# hashlib, and `--verify` answering each one-byte change on the line of the digest it moves.
# AW_UPDATE_GOLDENS=1 rewrites the golden receipt instead of comparing.
. "$(dirname "$0")/e2e_common.sh"
here=$(cd "$(dirname "$0")" && pwd)
goldens=$here/golden/attest
export SOURCE_DATE_EPOCH=1767225600
export GIT_AUTHOR_DATE=2026-01-01T00:00:00Z GIT_COMMITTER_DATE=2026-01-01T00:00:00Z
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com
export GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.com
export NO_COLOR=1
receipt=.graph/attest.json

run_in() { local dir=$1; shift; (cd "$dir" && "$bin" "$@" </dev/null >"$out" 2>"$err"); code=$?; }
# expect <name> <exit> <stdout> <stderr> <folder> <args...>
expect() {
  local name=$1 want_code=$2 want_out=$3 want_err=$4 dir=$5; shift 5
  run_in "$dir" "$@"
  [ "$code" = "$want_code" ] || fail "$name: exit $code, wanted $want_code: $(cat "$err")"
  [ "$(cat "$out")" = "$want_out" ] || fail "$name: stdout '$(head -c 300 "$out")', wanted '$want_out'"
  [ "$(cat "$err")" = "$want_err" ] || fail "$name: stderr '$(cat "$err")', wanted '$want_err'"
}
mismatch() { printf 'archwarden attest --verify: %s does not match:\n  %s' "$receipt" "$1"; }
field() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$1/$receipt" "$2"; }

# make_repo <folder>: two modules, a rule between them in the extended file, one commit.
make_repo() {
  local r=$1
  mkdir -p "$r/src"
  printf 'import "./b.js";\n' >"$r/src/a.js"
  printf 'export const b = 1;\n' >"$r/src/b.js"
  cat >"$r/base.yaml" <<'EOF'
rules:
  dependencies:
    forbidden:
      - name: not-a-to-b
        severity: error
        from: {path: "^src/a"}
        to: {path: "^src/b"}
EOF
  printf 'extends: ./base.yaml\n' >"$r/archwarden.yaml"
  printf '.graph/\n' >"$r/.gitignore"
  git -C "$r" init -q -b main && git -C "$r" add -A && git -C "$r" commit -qm one
}

r=$work/repo
make_repo "$r"
head=$(git -C "$r" rev-parse HEAD)
expect write 0 "attest: wrote $receipt" "" "$r" attest
if [ "${AW_UPDATE_GOLDENS:-}" = 1 ]; then cp "$r/$receipt" "$goldens/attest.json"; fi
cmp -s "$r/$receipt" "$goldens/attest.json" || fail "receipt differs: $(diff "$goldens/attest.json" "$r/$receipt")"
cp "$r/$receipt" "$work/first.json"
expect write_again 0 "attest: wrote $receipt" "" "$r" attest
cmp -s "$r/$receipt" "$work/first.json" || fail "a second run wrote another receipt"
(cd "$r" && "$bin" cruise -T json -f "$work/cruise.json" && \
  python3 "$here/attest_digests.py" "$receipt" "$work/cruise.json" archwarden.yaml base.yaml) ||
  fail "the digests do not recompute"
expect verify 0 "attest: $receipt matches HEAD $head" "" "$r" attest --verify

# One byte more in each kind of input moves its own digest, and only the verdict's when the
# verdict changes; the line names the file that changed.
cfg_before=$(field "$r" configHash); in_before=$(field "$r" inputsHash)
printf ' ' >>"$r/src/b.js"
in_now=$(cd "$r" && "$bin" attest >/dev/null && field . inputsHash); cp "$work/first.json" "$r/$receipt"
expect source_byte 1 "" "$(mismatch "inputsHash: saved $in_before, now $in_now (changed since ${head:0:12}: src/b.js)")" "$r" attest --verify
git -C "$r" checkout -q src/b.js
printf '# a comment\n' >>"$r/base.yaml"
cfg_now=$(cd "$r" && "$bin" attest >/dev/null && field . configHash); cp "$work/first.json" "$r/$receipt"
expect extended_byte 1 "" "$(mismatch "configHash: saved $cfg_before, now $cfg_now (changed since ${head:0:12}: base.yaml)")" "$r" attest --verify
git -C "$r" checkout -q base.yaml
# A new file not yet added to git is named too.
printf 'export const c = 1;\n' >"$r/src/c.js"
run_in "$r" attest --verify
[ "$code" = 1 ] && grep -q '^  inputsHash: .* (changed since .*: src/c\.js)$' "$err" || fail "new file: exit $code $(cat "$err")"
rm "$r/src/c.js"
# Dropping the import changes the inputs and the verdict: two lines, in field order.
printf '\n' >"$r/src/a.js"
run_in "$r" attest --verify
[ "$code" = 1 ] || fail "verdict change: exit $code"
[ "$(grep -c '^  ' "$err")" = 2 ] && head -2 "$err" | tail -1 | grep -q '^  inputsHash: ' &&
  tail -1 "$err" | grep -q '^  resultsHash: ' || fail "verdict change: $(cat "$err")"
git -C "$r" checkout -q src/a.js
# A commit that changes no file moves only the commit.
git -C "$r" commit -q --allow-empty -m two
expect new_commit 1 "" "$(mismatch "head: saved $head, now $(git -C "$r" rev-parse HEAD)")" "$r" attest --verify
git -C "$r" reset -q --hard "$head"
# The receipt committed beside the code moves HEAD by a commit that changes only the receipt:
# that still verifies; a later commit of anything else does not.
git -C "$r" add -f "$receipt" && git -C "$r" commit -qm receipt
expect committed_receipt 0 "attest: $receipt matches HEAD $(git -C "$r" rev-parse HEAD) (made at $head; only the receipt was committed since)" "" "$r" attest --verify
printf 'x\n' >"$r/notes.txt"; git -C "$r" add notes.txt && git -C "$r" commit -qm notes
expect committed_and_more 1 "" "$(mismatch "head: saved $head, now $(git -C "$r" rev-parse HEAD)")" "$r" attest --verify
git -C "$r" reset -q --hard "$head"
mkdir -p "$r/.graph"; cp "$work/first.json" "$r/$receipt"

# The saved receipt's own form: the tool and the time are not compared, unknown keys are
# skipped, the array form reads, a missing key fails with its place.
python3 - "$r/$receipt" <<'EOF'
import json, sys
path = sys.argv[1]
r = json.load(open(path))
r["tool"] = "archwarden 0.0.1"; r["createdAt"] = "1999-01-01T00:00:00.000"; r["note"] = {"x": [1]}
json.dump(r, open(path, "w"))
EOF
expect other_tool_and_extra_key 0 "attest: $receipt matches HEAD $head" "" "$r" attest --verify
python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); json.dump([r[k] for k in ("tool","configHash","inputsHash","resultsHash","head","createdAt")], open(sys.argv[1],"w"))' "$r/$receipt"
expect array_form 0 "attest: $receipt matches HEAD $head" "" "$r" attest --verify
head -6 "$work/first.json" | sed '$ s/,$//' >"$r/$receipt"; echo '}' >>"$r/$receipt"
expect missing_key 2 "" "archwarden attest --verify: cannot read $receipt: missing field \`createdAt\` at line 7 column 1" \
  "$r" attest --verify
rm "$r/$receipt"
expect no_receipt 2 "" "archwarden attest --verify: cannot read $receipt: No such file or directory" \
  "$r" attest --verify

# --graph: the file's bytes under its name as typed, judged by the current configuration.
(cd "$r" && "$bin" cruise -T json -f out.json)
expect graph_write 0 "attest: wrote $receipt" "" "$r" attest --graph out.json
python3 "$here/attest_digests.py" "$r/$receipt" "$work/cruise.json" "$r/archwarden.yaml" "$r/base.yaml" \
  --graph "$r/out.json" >/dev/null 2>&1 && fail "--graph digest ignores the name as typed"
(cd "$r" && python3 "$here/attest_digests.py" "$receipt" "$work/cruise.json" archwarden.yaml base.yaml --graph out.json) ||
  fail "the --graph digests do not recompute"
in_typed=$(field "$r" inputsHash)
run_in "$r" attest --graph ./out.json
[ "$(field "$r" inputsHash)" != "$in_typed" ] || fail "out.json and ./out.json give one digest"
(cd "$r" && "$bin" attest --graph out.json >/dev/null)
expect graph_verify 0 "attest: $receipt matches HEAD $head" "" "$r" attest --verify --graph out.json
printf ' ' >>"$r/out.json"
run_in "$r" attest --verify --graph out.json
[ "$code" = 1 ] && [ "$(sed -n 2p "$err" | cut -d: -f1)" = "  inputsHash" ] && [ "$(wc -l <"$err")" = 2 ] ||
  fail "graph byte: exit $code: $(cat "$err")"
# A .NET graph read from source is not signed.
python3 - "$r/out.json" "$r/approx.json" <<'EOF'
import json, sys
d = json.load(open(sys.argv[1]))
d["modules"][0]["dependencies"][0]["approximate"] = True
json.dump(d, open(sys.argv[2], "w"))
EOF
rm -f "$r/$receipt"
expect approximate 2 "" "archwarden attest: approximate-mode-not-a-gate: the .NET graph was read from source (--mode source or languages.dotnet.mode: source), whose edges are approximate, so it is not signed as a gate run; attest a compiled-mode run" \
  "$r" attest --graph approx.json
[ -e "$r/$receipt" ] && fail "approximate graph got a receipt"
expect graph_missing 2 "" "archwarden attest: cannot read the graph $r/none.json: No such file or directory; run \`archwarden cruise -T json -f .graph/cruise.json\` first, or pass --graph" \
  "$r" attest --graph none.json

# Outside git the commit is "unknown", and it verifies as such.
o=$work/outside
mkdir -p "$o/src"; cp "$r/src/"*.js "$o/src/"; cp "$r/archwarden.yaml" "$r/base.yaml" "$o/"
expect outside_git 0 "attest: wrote $receipt" "" "$o" attest
[ "$(field "$o" head)" = unknown ] || fail "outside git: head $(field "$o" head)"
[ "$(field "$o" configHash)" = "$cfg_before" ] || fail "moving the repository changed configHash"
expect outside_verify 0 "attest: $receipt matches HEAD unknown" "" "$o" attest --verify
# Python: the modules made for what the files import (the standard library, a name nothing
# provides) carry a language too but are no files of the tree; only the files are inputs.
p=$work/python
mkdir -p "$p/app"
printf '[project]\nname = "app"\n' >"$p/pyproject.toml"
printf 'import os\nimport no_such_module_anywhere\nfrom app import b\n' >"$p/app/a.py"
printf 'X = 1\n' >"$p/app/b.py"; : >"$p/app/__init__.py"
printf 'extends: archwarden:python\n' >"$p/archwarden.yaml"
git -C "$p" init -q -b main && git -C "$p" add -A && git -C "$p" commit -qm one
expect python_write 0 "attest: wrote $receipt" "" "$p" attest
(cd "$p" && "$bin" cruise -T json -f "$work/python.json" >/dev/null 2>&1
  python3 "$here/attest_digests.py" "$receipt" "$work/python.json" archwarden.yaml) ||
  fail "the Python digests do not recompute"
expect python_verify 0 "attest: $receipt matches HEAD $(git -C "$p" rev-parse HEAD)" "" "$p" attest --verify
printf '# more\n' >>"$p/app/b.py"
run_in "$p" attest --verify
[ "$code" = 1 ] && [ "$(sed -n 2p "$err" | cut -d: -f1)" = "  inputsHash" ] ||
  fail "python file byte: exit $code: $(cat "$err")"
# Without a configuration nothing is computed.
n=$work/noconfig; mkdir -p "$n"
run_in "$n" attest
[ "$code" = 3 ] && [ ! -e "$n/$receipt" ] || fail "no configuration: exit $code: $(cat "$err")"

echo "e2e_attest: $fails failed"
[ "$fails" = 0 ]
