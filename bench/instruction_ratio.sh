#!/usr/bin/env bash
# The instructions a cruise executes against the parse floor's (ts_parse_floor: list the sources,
# read every file and parse it once), counted by callgrind on a slice of a generated tree. Unlike
# wall time on a shared machine, the counts do not vary from run to run, so a change of a percent
# shows. Prints per binary the total, the ratio to the floor, and the inclusive counts of the
# stages of a cruise (the parse, the code-layer walk, the JSON text, the code-layer merge). Not
# part of the test run.
#
# Needs the Debian package valgrind.
#
# Usage: bench/instruction_ratio.sh <ts_parse_floor> <tree folder> <archwarden>...
# Environment: PACKAGES (the packages of the tree's `packages` folder that make the slice,
# default "pkg0 pkg1"), ARGS (the cruise's arguments after the root, default "-T json -f
# /dev/null"), CONFIG (a configuration file copied into the slice as archwarden.yaml).
# The tree is one written by bench/gen_monorepo.py.
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: instruction_ratio.sh <ts_parse_floor> <tree> <archwarden>..." >&2; exit 2; }
command -v valgrind >/dev/null || { echo "instruction_ratio: needs valgrind" >&2; exit 2; }
floor=$(realpath "$1") tree=$(realpath "$2")
shift 2
bins=()
for b in "$@"; do bins+=("$(realpath "$b")"); done
read -r -a packages <<<"${PACKAGES:-pkg0 pkg1}"
read -r -a args <<<"${ARGS:--T json -f /dev/null}"
work=$(mktemp -d "${TMPDIR:-/tmp}/instruction-ratio.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/slice/packages"
for p in "${packages[@]}"; do
  cp -r "$tree/packages/$p" "$work/slice/packages/"
done
[ ! -f "$tree/tsconfig.json" ] || cp "$tree/tsconfig.json" "$work/slice/"
[ -z "${CONFIG:-}" ] || cp "$CONFIG" "$work/slice/archwarden.yaml"
cd "$work/slice"

# count <label> <command...>: runs the command under callgrind, keeps its profile.
count() {
  local label=$1
  shift
  valgrind --tool=callgrind --callgrind-out-file="$work/$label.out" "$@" >/dev/null 2>"$work/$label.log" ||
    { echo "instruction_ratio: $label failed" >&2; tail -5 "$work/$label.log" >&2; exit 1; }
  grep -o 'Collected : [0-9]*' "$work/$label.log" | grep -o '[0-9]*$'
}
# stage <label> <function>: the inclusive count of the first function whose name holds the text.
stage() {
  callgrind_annotate --inclusive=yes --threshold=100 "$work/$1.out" 2>/dev/null |
    awk -v f="$2" 'index($0, f) { gsub(",", "", $1); print $1; found = 1; exit } END { if (!found) print 0 }'
}

floor_total=$(count floor "$floor" packages)
printf '| run | instructions | / floor | parse | code-layer walk | JSON text | code-layer merge |\n'
printf '|---|---|---|---|---|---|---|\n'
printf '| floor | %s | 1.000 | %s | | | |\n' "$floor_total" "$(stage floor 'ts_parser_parse ')"
for i in "${!bins[@]}"; do
  total=$(count "bin$i" "${bins[$i]}" cruise packages "${args[@]}")
  printf '| %s | %s | %s | %s | %s | %s | %s |\n' "${bins[$i]}" "$total" \
    "$(awk -v a="$total" -v b="$floor_total" 'BEGIN { printf "%.3f", a / b }')" \
    "$(stage "bin$i" 'ts_parser_parse ')" "$(stage "bin$i" 'aw::ts::build_file_code(')" \
    "$(stage "bin$i" 'stream_document_json(')" "$(stage "bin$i" 'aw::ts::merge_file_codes(')"
done
