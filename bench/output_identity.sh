#!/usr/bin/env bash
# Compares two archwarden binaries output for output: every output type on the published package
# trees (tests/tools/real-trees, each with its configuration from tests/fixtures/real-trees) and,
# on each tree given that bench/gen_monorepo.py wrote (with an archwarden.yaml beside its
# packages), on one thread (taskset -c 0) and on all, by SHA-256 of the whole output and the
# exit code. Prints one line per difference and a count at the end; exits 1 on any difference.
# Not part of the test run: it needs the binary of the commit before a change.
#
# Usage: bench/output_identity.sh <old archwarden> <new archwarden> [generated tree...]
# Environment: TYPES (space-separated output types, default all), REAL_TREES (the package trees
# to compare on, default "rxjs date-fns zod express"; empty for none), MONO_ONE_THREAD_TYPES (the
# types the generated trees are also run on one thread with, default "json err"; their one-thread
# runs take minutes each), REAL_ONE_THREAD_TYPES (the same for the package trees, default all),
# WRAP (a command put in front of every run, such as a memory cap: some output types of a large
# tree take many gigabytes), CRUISE_ARGS (more cruise arguments for every run, split at blanks,
# such as a report filter: `--highlight ^src/`), GRAPHS (saved results, each given to --graph on
# one thread and on all), SOURCES (folders whose `src` is cruised, on one thread and on all),
# EXTRA_CONFIG (a configuration given to the GRAPHS and SOURCES runs).
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
old=$(realpath "$1") new=$(realpath "$2")
shift 2
monos=("$@")
source "$here/tests/real_trees.sh"
export SOURCE_DATE_EPOCH=1767225600
export NO_COLOR=1
real_tree_check_installed || exit 2
types=${TYPES:-"err err-long err-html json text csv teamcity azure-devops github-annotations agent baseline sarif junit trx dot ddot archi cdot flat fdot x-dot-webpage mermaid d2 metrics html markdown anon plantuml null"}
mono_one=${MONO_ONE_THREAD_TYPES:-"json err"}
read -ra extra <<<"${CRUISE_ARGS:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
differences=0 compared=0

# digest <bin> <pin> <dir> <type> <args...>: the exit code and SHA-256 of standard output and error.
digest() {
  local bin=$1 pin=$2 dir=$3 type=$4
  shift 4
  local code=0
  # shellcheck disable=SC2086
  (cd "$dir" && ${WRAP:-} $pin "$bin" cruise "$@" ${extra[@]+"${extra[@]}"} -T "$type" </dev/null >"$work/out" 2>"$work/err") || code=$?
  echo "$code $(sha256sum <"$work/out" | cut -c1-64) $(sha256sum <"$work/err" | cut -c1-64)"
}

# compare <label> <pin> <dir> <type> <args...>
compare() {
  local label=$1 pin=$2 dir=$3 type=$4
  shift 4
  local a b
  a=$(digest "$old" "$pin" "$dir" "$type" "$@")
  b=$(digest "$new" "$pin" "$dir" "$type" "$@")
  compared=$((compared + 1))
  if [ "$a" != "$b" ]; then
    differences=$((differences + 1))
    echo "DIFFERS: $label -T $type ${pin:-all threads}: old $a, new $b"
  fi
}

for tree in ${REAL_TREES-rxjs date-fns zod express}; do
  dir=$work/$tree
  real_tree "$tree" "$dir"
  for type in $types; do
    compare "$tree" "" "$dir" "$type" --config "$real_tree_configs/$tree.yaml" "${roots[@]}"
  done
  for type in ${REAL_ONE_THREAD_TYPES:-$types}; do
    compare "$tree" "taskset -c 0" "$dir" "$type" --config "$real_tree_configs/$tree.yaml" \
      "${roots[@]}"
  done
done

for mono in "${monos[@]}"; do
  for type in $types; do
    compare "$(basename "$mono")" "" "$mono" "$type" packages
  done
  for type in $mono_one; do
    compare "$(basename "$mono")" "taskset -c 0" "$mono" "$type" packages
  done
done

extra=()
[ -n "${EXTRA_CONFIG:-}" ] && extra=(--config "$(realpath "$EXTRA_CONFIG")")
for graph in ${GRAPHS:-}; do
  graph=$(realpath "$graph")
  for type in $types; do
    for pin in "" "taskset -c 0"; do
      compare "$(basename "$graph")" "$pin" "$(dirname "$graph")" "$type" --graph "$graph" "${extra[@]}"
    done
  done
done
for source in ${SOURCES:-}; do
  for type in $types; do
    for pin in "" "taskset -c 0"; do
      compare "$(basename "$source")" "$pin" "$source" "$type" src "${extra[@]}"
    done
  done
done

echo "$compared compared, $differences differ"
[ "$differences" -eq 0 ]
