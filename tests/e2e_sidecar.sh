#!/usr/bin/env bash
# End to end through the built binary: `cruise --sidecar node` hands the CoffeeScript and
# LiveScript sources to the repository's voduvovuru-zarevad (our stand-in, run by the real node)
# and reports their modules and dependencies; its failures stop the run with their message, and
# no configuration folder is left behind.
. "$(dirname "$0")/e2e_common.sh"
here=$(cd "$(dirname "$0")" && pwd)
export SOURCE_DATE_EPOCH=1767225600
export NO_COLOR=1
command -v node >/dev/null || { echo "FAIL: node is not installed" >&2; exit 1; }
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"

r=$work/repo
mkdir -p "$r/.git" "$r/src" "$r/lib" "$r/node_modules"
cp -r "$here/fixtures/sidecar/stand-in" "$r/node_modules/voduvovuru-zarevad"
printf "b = require './b.ls'\nrequire('../lib/c.js')\n" >"$r/src/a.coffee"
echo "x = require './d.js'" >"$r/src/b.ls"
echo '' >"$r/src/d.js"
echo '' >"$r/lib/c.js"
echo 'require("./a.coffee");' >"$r/src/main.js"
echo "options: {}" >"$r/archwarden.yaml"

# run <name> <mode> <exit> <stdout has...>: a cruise of src with the stand-in in that mode.
run() {
  local name=$1 mode=$2 want=$3
  shift 3
  (cd "$r" && STAND_IN_MODE=$mode "$bin" cruise --sidecar node -T json src </dev/null >"$out" 2>"$err")
  local code=$?
  [ "$code" = "$want" ] || fail "$name: exit $code, wanted $want; stderr: $(head -c 600 "$err")"
  for has in "$@"; do
    grep -qF -- "$has" "$out" "$err" || fail "$name: output lacks '$has': $(head -c 600 "$out") $(head -c 600 "$err")"
  done
  if [ -n "$(ls -A "$TMPDIR")" ]; then
    fail "$name: left behind $(ls "$TMPDIR")"
    rm -rf "${TMPDIR:?}"/*
  fi
}

run "coffee and livescript" "" 0 '"source": "src/a.coffee"' '"source": "src/b.ls"' \
  '"resolved": "lib/c.js"' '"resolved": "src/d.js"' '"sidecar": true' '"tool": "voduvovuru-zarevad"'
python3 - "$out" <<'PY' || fail "the sidecar modules do not carry their edges"
import json, sys
doc = json.load(open(sys.argv[1]))
mods = {m["source"]: m for m in doc["modules"]}
got = sorted(d["resolved"] for d in mods["src/a.coffee"]["dependencies"])
assert got == ["lib/c.js", "src/b.ls"], got
assert [d["resolved"] for d in mods["src/b.ls"]["dependencies"]] == ["src/d.js"]
assert "ignored.js" not in mods and "fs.coffee" not in mods
assert [d["resolved"] for d in mods["src/main.js"]["dependencies"]] == ["src/a.coffee"]
PY
run "missing compiler" lacks-coffee 2 "voduvovuru-zarevad 4.2.0 cannot read .coffee files"
run "exit status" exit-1 2 "voduvovuru-zarevad exited 1: boom"
run "not a cruise result" empty-object 2 \
  "voduvovuru-zarevad's output is not a cruise result: missing field \`modules\` at line 1 column 2"
run "a file left out" leave-out 2 "voduvovuru-zarevad did not extract src/"

# A package above the repository root is not run.
o=$work/outer
mkdir -p "$o/node_modules" "$o/repo/.git" "$o/repo/src"
cp -r "$here/fixtures/sidecar/stand-in" "$o/node_modules/voduvovuru-zarevad"
echo "x = 1" >"$o/repo/src/a.coffee"
echo "options: {}" >"$o/repo/archwarden.yaml"
(cd "$o/repo" && "$bin" cruise --sidecar node -T json src </dev/null >"$out" 2>"$err")
code=$?
[ "$code" = 2 ] || fail "outer package: exit $code; $(head -c 400 "$err")"
grep -qF "voduvovuru-zarevad is not installed in $o/repo or a folder above it" "$err" ||
  fail "outer package: $(head -c 400 "$err")"

[ "$fails" = 0 ] || { echo "$fails failure(s)" >&2; exit 1; }
echo "e2e_sidecar: all passed"
