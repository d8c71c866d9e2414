#!/usr/bin/env bash
# Runs the built binary on a few command lines and checks output and exit code.
set -u
bin=$1
fails=0
check() {  # check <want-exit> <want-stdout-substring> <args...>
  local want_code=$1 want_out=$2; shift 2
  local out code
  out=$("$bin" "$@" 2>/dev/null); code=$?
  if [ "$code" != "$want_code" ] || [[ "$out" != *"$want_out"* ]]; then
    echo "FAIL: archwarden $* -> exit $code, stdout: $out" >&2; fails=$((fails + 1))
  fi
}
check 0 "archwarden 0.1.2" --version
check 0 "Usage" --help
check 3 "" no-such-command
exit $fails
