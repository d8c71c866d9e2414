#!/usr/bin/env bash
# `archwarden init` on each published package tree of tests/tools/real-trees (laid out by
# real_trees.sh), each in a fresh git repository: init exits 0, its dry run prints exactly the
# files it writes, the cruise it names next exits 0 with that file, and so do a plain cruise,
# baseline, snapshot, attest with its verification and test --generate.
. "$(dirname "$0")/e2e_common.sh"
here=$(cd "$(dirname "$0")" && pwd)
source "$here/real_trees.sh"
export SOURCE_DATE_EPOCH=1767225600
export NO_COLOR=1
export GIT_CONFIG_GLOBAL=$work/gitconfig GIT_CONFIG_NOSYSTEM=1
git config --file "$GIT_CONFIG_GLOBAL" user.name "Init Tester"
real_tree_check_installed || exit 1

for name in "${real_tree_names[@]}"; do
  dir=$work/$name
  real_tree "$name" "$dir"
  git -C "$dir" init -q .
  (cd "$dir" && "$bin" init --dry-run </dev/null >"$work/dry.yaml" 2>"$err"); code=$?
  [ "$code" = 0 ] || { fail "$name: init --dry-run exits $code: $(head -c 400 "$err")"; continue; }
  (cd "$dir" && "$bin" init </dev/null >"$out" 2>"$err"); code=$?
  [ "$code" = 0 ] || { fail "$name: init exits $code: $(head -c 400 "$err")"; continue; }
  # With a known-violations file the dry run prints both files, each after a line naming it.
  kv=.voduvovuru-zarevad-known-violations.json
  if [ -f "$dir/$kv" ]; then
    { echo "==> archwarden.yaml <=="; cat "$dir/archwarden.yaml"; echo; echo "==> $kv <=="; cat "$dir/$kv"; } >"$work/written"
  else
    cp "$dir/archwarden.yaml" "$work/written"
  fi
  cmp -s "$work/dry.yaml" "$work/written" || fail "$name: the dry run differs from the files"
  next=$(sed -n 's/^wrote archwarden.yaml\( and [^;]*\)\?; next: //p' "$out")
  [ -n "$next" ] || { fail "$name: init names no next cruise: $(cat "$out")"; continue; }
  # The paths init printed are words without blanks; the split is meant.
  (cd "$dir" && $bin ${next#archwarden } </dev/null >"$out" 2>"$err"); code=$?
  [ "$code" = 0 ] || fail "$name: '$next' exits $code: $(head -c 400 "$out")"
  # Every later command named no paths takes the ones init proved.
  git -C "$dir" add -A && git -C "$dir" -c user.email=t@t commit -qm tree
  for cmd in "cruise" "baseline -f -" "snapshot --version 1.0.0" "attest" "attest --verify" \
    "test --generate --no-cache"; do
    (cd "$dir" && $bin $cmd </dev/null >"$out" 2>"$err"); code=$?
    [ "$code" = 0 ] || fail "$name: '$cmd' after init exits $code: $(head -c 300 "$err") $(head -c 300 "$out")"
  done
  rm -rf "$dir"
done

[ "$fails" = 0 ] || { echo "$fails failure(s)" >&2; exit 1; }
echo "init on real trees: all passed"
