#!/usr/bin/env bash
# Runs the built binary on command lines and checks standard output, standard error and the exit
# code; the help texts are compared byte for byte with the files in golden/.
# AW_UPDATE_GOLDENS=1 rewrites the golden files from the binary instead of comparing.
. "$(dirname "$0")/e2e_common.sh"
here=$(cd "$(dirname "$0")" && pwd)
golden_dir=$here/golden

run() { "$bin" "$@" >"$out" 2>"$err"; code=$?; }

# expect <exit> <stdout-substring> <stderr-substring> <args...>
expect() {
  local want_code=$1 want_out=$2 want_err=$3; shift 3
  run "$@"
  [ "$code" = "$want_code" ] || fail "archwarden $* exited $code, wanted $want_code"
  [[ "$(cat "$out")" == *"$want_out"* ]] || fail "archwarden $*: stdout lacks '$want_out': $(cat "$out")"
  [[ "$(cat "$err")" == *"$want_err"* ]] || fail "archwarden $*: stderr lacks '$want_err': $(cat "$err")"
  if [ -z "$want_out" ] && [ -s "$out" ]; then fail "archwarden $*: stdout should be empty"; fi
  if [ -z "$want_err" ] && [ -s "$err" ]; then fail "archwarden $*: stderr should be empty"; fi
}

# golden <file> <args...>: stdout equals the golden file, stderr empty, exit 0.
golden() {
  local file=$golden_dir/$1; shift
  run "$@"
  [ "$code" = 0 ] || fail "archwarden $* exited $code"
  [ -s "$err" ] && fail "archwarden $*: unexpected stderr: $(cat "$err")"
  if [ "${AW_UPDATE_GOLDENS:-}" = 1 ]; then
    cat "$out" >"$file"
  elif ! cmp -s "$out" "$file"; then
    fail "archwarden $* differs from $file:"; diff "$file" "$out" | head -20 >&2
  fi
}

golden root_help.txt

# The long help of every command and nested subcommand, hidden ones too; the short help (-h) has
# a golden of its own where it differs from the long one.
commands=(cruise fmt rules explain test can-import count query config "config convert"
  "config expand" "config lint" hooks "hooks install" summary guard serve impact place propose
  docs decisions "decisions new" attest init adopt baseline diff snapshot changelog import
  "import archunit" "import import-linter" "import eslint" wrap-html validate report)
short=$work/short
for path in "${commands[@]}"; do
  name=${path// /_}
  # shellcheck disable=SC2086
  golden "${name}_help.txt" $path --help
  cp "$out" "$short"
  # shellcheck disable=SC2086
  run $path -h
  if [ "${AW_UPDATE_GOLDENS:-}" = 1 ]; then
    rm -f "$golden_dir/${name}_short_help.txt"
    cmp -s "$out" "$short" || cp "$out" "$golden_dir/${name}_short_help.txt"
  elif [ -f "$golden_dir/${name}_short_help.txt" ]; then
    cmp -s "$out" "$golden_dir/${name}_short_help.txt" ||
      fail "archwarden $path -h differs from ${name}_short_help.txt"
  else
    cmp -s "$out" "$short" || fail "archwarden $path -h differs from its --help"
  fi
done
# Only the root, cruise and fmt end with the twelve exit-code lines; diff with its own seven.
for file in "$golden_dir"/*_help.txt; do
  base=$(basename "$file")
  if grep -q '^only ever mean an untrustworthy run and an invalid configuration\.$' "$file"; then
    case $base in root_help.txt|cruise_*|fmt_*) ;; *) fail "$base carries the root's exit codes" ;; esac
  elif grep -q '^Exit codes:$' "$file"; then
    case $base in diff_*) ;; *) fail "$base carries exit codes" ;; esac
  else
    case $base in root_help.txt|cruise_*|fmt_*|diff_*) fail "$base lacks its exit codes" ;; esac
  fi
done

# The version, exactly.
run --version
[ "$code" = 0 ] && [ "$(cat "$out")" = "archwarden 0.1.2" ] && [ "$(wc -c <"$out")" = 17 ] ||
  fail "--version printed '$(cat "$out")' with exit $code"
expect 0 "archwarden 0.1.2" "" -V

expect 3 "" "error: unrecognized subcommand 'no-such-command'" no-such-command
expect 3 "" "error: unrecognized subcommand 'cru'" cru
expect 3 "" "error: a value is required for '--graph <FILE>' but none was supplied" cruise --graph
expect 3 "" "Usage: archwarden cruise [OPTIONS] [FILES-OR-DIRECTORIES]..." cruise --max-depth 256
expect 3 "" "  <RESULT-JSON>" fmt
expect 3 "" "Usage: archwarden config <COMMAND>" config
expect 3 "" "error: unrecognized subcommand 'help'" help cruise
expect 3 "" "error: unrecognized subcommand 'help'" config help
expect 3 "" "error: unexpected argument '--bogus' found" rules --bogus

expect 3 "" "archwarden serve: --config - reads standard input, which carries the protocol; name the file" serve --mcp --config -
expect 3 "" "archwarden guard: --config - reads standard input, which guard keeps to know when to stop; name the file" guard --watch --config -
expect 2 "" "archwarden report: cannot read the request: No such file or directory" report --input /nonexistent/req.json
expect 3 "" "archwarden: argument 1 is not valid UTF-8" $'\xff'

# Requests for reporter modules reach the reporters' bridge.
req=$work/req
printf '%s' '{"module":"#reporters/dot/modules.mjs","export":"attributeText","calls":[[{"a":1}]]}' >"$req"
expect 0 '{"result":"a=\"1\""}' "" validate --input "$req"
printf '%s' '{"module":"#reporters/dot/theme.mjs","export":"violationOrder","path":["a","b"]}' >"$req"
expect 3 "" "archwarden validate: #reporters/dot/theme.mjs violationOrder.a.b: not ported" validate --input "$req"
printf '%s' '{"module":"#reporters/x"}' >"$req"
expect 3 "" "archwarden validate: argument 0: not a request: missing field \`export\`" validate --input "$req"

# A reader that goes away early does not change the exit status.
"$bin" cruise --help | true
[ "${PIPESTATUS[0]}" = 0 ] || fail "cruise --help into a closed pipe exited ${PIPESTATUS[0]}"

# The run starts even when its working directory is gone.
gone=$work/gone; mkdir "$gone"
(cd "$gone" && rmdir "$gone" && "$bin" --version >/dev/null) || fail "--version from a removed folder"

if [ "$fails" = 0 ]; then echo "e2e_cli: 1 passed, 0 failed"; else echo "e2e_cli: 0 passed, 1 failed"; fi
exit $fails
